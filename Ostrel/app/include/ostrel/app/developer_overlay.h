#pragma once
// Developer windows drawn on top of every presented frame.
//
// In developer mode F1 creates an Inspector and a second F1 destroys it. It
// lives in a slot of the present queue, under that queue's mutex, and the
// present thread records its windows over the game picture each frame. The GUI
// library keeps its state in a single global context, so one Inspector can
// live at a time and each one starts a fresh context. Keyboard and mouse
// come through SDL when there is an SDL window; with only a native window
// the windows see no input. The draw data goes through vantil with a
// renderer kept here: a single pipeline, the font atlas bound as the only
// texture, vertex and index buffers that grow and are never shrunk. No
// Direct3D 12 programs are built for it, so on that API nothing shows.
//
// Threads: windows are built between newFrame and endFrame on the graphics
// thread, recorded by draw on the present thread, and fed events from the
// window's thread; `mutex` stops draw from reading a frame still being built.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "ostrel/render/gpu_present_queue.h"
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

    // Where the GUI library saves window positions ("ostrel-imgui.ini" in
    // the data folder); the path is stored once for all later Inspectors.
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
