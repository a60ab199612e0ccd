#pragma once
// Connects the UI's render context to the renderer application: the
// renderer's adapter of the `RendererApplication` seam over
// `Ostrel::Application`, and the factory that makes one. Header-only, in the
// target talvexui_ostrel, which links both talvexui and ostrel_app: the UI
// library itself links no part of the renderer application, so the program
// calls connect_renderer_application() once at start-up, before the Gfx
// Thread creates the render context.
//
// Every call forwards to the object its seam comment names (the
// application, its State, interpreter, shared queue state, texture cache or
// device). The settings are the application's own records, handed out by
// reference; the set-up results are numbered alike on both sides.

#include <memory>
#include <utility>
#include <vector>

#include "nucleon/vi.h"
#include "ostrel/app/application.h"
#include "ostrel/interpreter/interpreter.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/render/gpu_texture_cache.h"
#include "ostrel/render/queue_shared_state.h"
#include "talvexui/renderer_application.h"

namespace talvexui::renderer {

class OstrelApplication final : public RendererApplication {
public:
    OstrelApplication(void* window, std::uint8_t* rdram, nucleon::ViRegisters& vi, Ostrel::Application::Services services)
        : app(std::make_unique<Ostrel::Application>(makeCore(window, rdram, vi), configuration(), std::move(services))) {}

    Ostrel::Application& application() { return *app; }

    // The UI's path: the data folder found under the renderer's id, and no
    // "ostrel.json": the graphics settings come from the runtime's
    // GraphicsConfig alone, through the render context.
    static Ostrel::ApplicationConfiguration configuration() {
        Ostrel::ApplicationConfiguration made;
        made.appId = L"ostrel";
        made.appDataPath.clear();
        made.detectDataPath = true;
        made.useConfigurationFile = false;
        return made;
    }

    Ostrel::UserConfiguration& userConfig() override { return app->userConfig; }
    Ostrel::EnhancementConfiguration& enhancementConfig() override { return app->enhancementConfig; }

    SetupResult setup(std::uint32_t threadId) override { return static_cast<SetupResult>(app->setup(threadId)); }
    Ostrel::UserConfiguration::GraphicsAPI chosenGraphicsAPI() const override { return app->chosenGraphicsAPI; }
    bool sampleLocationsSupported() const override { return app->device != nullptr && app->device->getCapabilities().sampleLocations; }
    vantil::RenderSampleCounts getSampleCountsSupported(vantil::RenderFormat format) const override {
        return app->device != nullptr ? app->device->getSampleCountsSupported(format) : vantil::RenderSampleCounts::NONE;
    }

    void setFullScreen(bool fullScreen) override { app->setFullScreen(fullScreen); }
    void updateUserConfiguration(bool resolutionChanged) override { app->updateUserConfiguration(resolutionChanged); }
    void updateEnhancementConfiguration() override { app->updateEnhancementConfiguration(); }
    void updateMultisampling() override { app->updateMultisampling(); }
    void processDisplayLists(std::uint8_t* rdram, std::uint32_t dlStartAddress, std::uint32_t dlEndAddress, bool isHLE) override {
        app->processDisplayLists(rdram, dlStartAddress, dlEndAddress, isHLE);
    }
    void updateScreen() override { app->updateScreen(); }
    void end() override { app->end(); }

    void resetRSP() override { app->state->rsp->reset(); }
    void startDisplayListTimer() override { app->state->startDisplayListTimer(); }
    double endDisplayListTimer() override { return app->state->endDisplayListTimer(); }
    void setColorImage(std::uint32_t format, std::uint32_t size, std::uint32_t width, std::uint32_t address) override {
        app->state->rdp->setColorImage(
            static_cast<std::uint8_t>(format), static_cast<std::uint8_t>(size), static_cast<std::uint16_t>(width), address);
    }
    void setOtherMode(std::uint32_t high, std::uint32_t low) override { app->state->rdp->setOtherMode(high, low); }
    void fillRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry) override {
        app->state->rdp->fillRect(ulx, uly, lrx, lry);
    }
    void fullSync() override { app->state->fullSync(); }
    void loadUCodeGBI(std::uint32_t textAddress, std::uint32_t dataAddress) override {
        app->interpreter->loadUCodeGBI(textAddress, dataAddress, true);
    }

    // Read without the shared state's lock, as the render context does.
    std::uint32_t displayRefreshRate() const override {
        return app->sharedQueueResources != nullptr ? app->sharedQueueResources->displayRefreshRate : 0;
    }
    std::uint32_t swapChainHeight() const override {
        return app->sharedQueueResources != nullptr ? app->sharedQueueResources->swapChainHeight : 0;
    }

    void clearReplacements() override { app->textureCache->clearReplacements(); }
    // The whole list at once, in mod order: the later pack wins.
    void loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories) override {
        std::vector<Ostrel::ReplacementDirectory> packs;
        packs.reserve(directories.size());
        for (const ReplacementDirectory& directory : directories) {
            packs.push_back({directory.first.wstring(), directory.second});
        }
        app->textureCache->loadReplacementDirectories(packs);
    }

private:
    static void noInterruptCheck() {}

    // The application's host record: the host's window, guest memory, this
    // object's register blocks and the context's VI registers.
    Ostrel::Application::Core makeCore(void* window, std::uint8_t* rdram, nucleon::ViRegisters& vi) {
        Ostrel::Application::Core core;
        core.window = window;
        core.header = header;
        core.rdram = rdram;
        core.dmem = dmem;
        core.imem = imem;
        std::uint32_t** const registerPointers[] = {&core.miIntrReg, &core.dpcStartReg, &core.dpcEndReg, &core.dpcCurrentReg,
            &core.dpcStatusReg, &core.dpcClockReg, &core.dpcBufbusyReg, &core.dpcPipebusyReg, &core.dpcTmemReg};
        for (std::size_t i = 0; i < std::size(registerPointers); ++i) {
            *registerPointers[i] = &registers[i];
        }
        core.viStatusReg = &vi.status;
        core.viOriginReg = &vi.origin;
        core.viWidthReg = &vi.width;
        core.viIntrReg = &vi.intr;
        core.viCurrentReg = &vi.current;
        core.viBurstReg = &vi.burst;
        core.viVSyncReg = &vi.v_sync;
        core.viHSyncReg = &vi.h_sync;
        core.viLeapReg = &vi.leap;
        core.viHStartReg = &vi.h_start;
        core.viVStartReg = &vi.v_start;
        core.viVBurstReg = &vi.v_burst;
        core.viXScaleReg = &vi.x_scale;
        core.viYScaleReg = &vi.y_scale;
        core.checkInterrupts = &noInterruptCheck;
        return core;
    }

    // The console's registers that only the renderer reads and writes, kept
    // for the application's lifetime (declared before it, so destroyed after
    // it): its header block, the RSP data and instruction memories, the MI
    // interrupt register followed by the eight DPC registers.
    std::uint8_t header[64] = {};
    std::uint8_t dmem[4096] = {};
    std::uint8_t imem[4096] = {};
    std::uint32_t registers[9] = {};
    std::unique_ptr<Ostrel::Application> app;
};

// Installs the factory of the renderer application into the render
// context's services; `services` are the application's (tests replace the
// render interface).
inline void connect_renderer_application(Ostrel::Application::Services services = Ostrel::Application::defaultServices()) {
    renderer_context_services().create_application = [services = std::move(services)](
                                                         void* window, std::uint8_t* rdram, nucleon::ViRegisters& vi) {
        return std::make_unique<OstrelApplication>(window, rdram, vi, services);
    };
}

} // namespace talvexui::renderer
