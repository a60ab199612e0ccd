#pragma once
// The developer overlay: the immediate-mode windows of the State inspector
// drawn over each presented frame.
//
// The application creates it on F1 in developer mode and destroys it on the
// next F1, both under the present queue's inspector mutex; the present
// thread draws it into each frame (PresentInspector). One overlay context
// exists per process, so at most one Inspector at a time; a new one makes a
// new context. Input: the SDL2 back end for the SDL window; without one
// (a native window only) the overlay takes no input. Drawing: a small
// renderer of our own records the overlay's draw data through vantil (one
// pipeline, the font atlas as its one texture, vertex and index buffers
// that only grow); Direct3D 12 builds no programs for it, so there it draws
// nothing.
//
// Threads: the inspectors build a frame (newFrame .. endFrame) on the
// graphics thread, draw runs on the present thread, events arrive on the
// window's thread; `mutex` keeps a frame from being drawn while it is built.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "ostrel/gpu_present_queue.h"
#include "vantil/render_interface.h"

struct SDL_Window;
union SDL_Event;

namespace Ostrel {

class InspectorRenderer;

class Inspector final : public PresentInspector {
public:
    // `graphicsAPI`: 0 Direct3D 12, 1 Vulkan. A null `sdlWindow` leaves the
    // overlay without an input back end.
    Inspector(vantil::RenderDevice* device, vantil::RenderSwapChain* swapChain, std::uint32_t graphicsAPI, SDL_Window* sdlWindow);
    ~Inspector() override;
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    // The overlay's layout file ("ostrel-imgui.ini" in the data folder),
    // kept for the life of the process.
    static void setIniFilename(const std::filesystem::path& path);

    // Locks `mutex` and starts an overlay frame.
    void newFrame();
    // Finishes the frame's draw data and unlocks `mutex`.
    void endFrame();
    // Records the last finished frame into the command list (its framebuffer
    // set): PresentInspector.
    void draw(vantil::RenderCommandList* commandList) override;

    // True when the overlay claims the event: mouse events while it wants
    // the mouse, key events while it wants the keyboard.
    bool handleSdlEvent(const SDL_Event& event);
    // No native back end is built: nothing is claimed.
    bool handleWindowMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);

    vantil::RenderDevice* device;
    vantil::RenderSwapChain* swapChain;
    std::uint32_t graphicsAPI;
    SDL_Window* sdlWindow;
    std::recursive_mutex mutex;

private:
    std::unique_ptr<InspectorRenderer> renderer;
    bool frameFinished = false;
};

} // namespace Ostrel
