/*
 * Turns the UI's calls on the seam into calls and field accesses on one owned Ostrel::Application,
 * keeping no copy of the settings. Control starts in connect_renderer_application(), which stores
 * a factory; the factory runs the constructor, where toCore and toConfiguration translate the UI's
 * start-up records. Settings then travel in two steps: a setter writes configuration fields, and a
 * separate update call tells the application. Queries of the device and the shared queue resources
 * answer false, NONE or 0 while those objects are null, whereas calls through the state,
 * interpreter and texture cache need them to exist already.
 */
#pragma once
// Connects the UI's render context to the renderer application: the
// renderer's adapter of the `RendererApplication` seam over
// `Ostrel::Application`, and the factory that makes one. Header-only, like
// native_file_dialogs.h: the UI library links no part of the renderer
// application, so the program, which links both (talvexui and ostrel_app),
// calls connect_renderer_application() once at start-up, before the Gfx
// Thread creates the render context.
//
// Every call forwards to the object its seam comment names (the
// application, its State, interpreter, shared queue state, texture cache or
// device); numbers the two sides share (API, resolution, aspect, colour
// format, presentation mode, set-up result) are the same on both.

#include <memory>
#include <utility>
#include <vector>

#include "ostrel/application.h"
#include "ostrel/gpu_texture_cache.h"
#include "ostrel/interpreter.h"
#include "ostrel/queue_shared_state.h"
#include "ostrel/state.h"
#include "talvexui/renderer_application.h"

namespace talvexui::renderer {

class OstrelApplication final : public RendererApplication {
public:
    // Both records are converted to the renderer's own types before the application is built, so
    // the UI's references need to last only for this call. The services are taken by value and
    // moved on, which leaves the caller's copy intact.
    OstrelApplication(const ApplicationCore& core, const ApplicationConfiguration& configuration, Ostrel::Application::Services services)
        : app(std::make_unique<Ostrel::Application>(toCore(core), toConfiguration(configuration), std::move(services))) {}

    // Not part of the seam: for callers that hold the concrete type. The reference is valid only
    // as long as this adapter lives.
    Ostrel::Application& application() { return *app; }

    // Builds a fresh snapshot from userConfig on each call; changing the returned value affects
    // nothing until it is passed to setUserSettings. Enumerations are carried over by number with
    // no range check, so reordering an enum on one side would silently change the meaning of a
    // setting.
    UserSettings getUserSettings() const override {
        const Ostrel::UserConfiguration& user = app->userConfig;
        UserSettings settings;
        settings.graphicsAPI = static_cast<GraphicsAPI>(user.graphicsAPI);
        settings.resolution = static_cast<Resolution>(user.resolution);
        settings.displayBuffering = user.displayBuffering;
        settings.antialiasing = static_cast<std::uint32_t>(user.antialiasing);
        settings.resolutionMultiplier = user.resolutionMultiplier;
        settings.downsampleMultiplier = user.downsampleMultiplier;
        settings.aspectRatio = static_cast<std::uint32_t>(user.aspectRatio);
        // The seam types this one as an enum but carries aspectRatio above as a plain number;
        // setUserSettings casts both back to the same renderer enum.
        settings.extAspectRatio = static_cast<AspectRatio>(user.extAspectRatio);
        settings.extAspectTarget = user.extAspectTarget;
        settings.refreshRate = static_cast<std::uint32_t>(user.refreshRate);
        settings.refreshRateTarget = user.refreshRateTarget;
        settings.internalColorFormat = static_cast<std::uint32_t>(user.internalColorFormat);
        settings.developerMode = user.developerMode;
        return settings;
    }
    // The reverse of getUserSettings, field for field: a setting added to one must be added to the
    // other or it is lost on a round trip. It writes into the existing configuration, so renderer
    // fields not named here keep their values. Nothing is notified; that is left to
    // updateUserConfiguration.
    void setUserSettings(const UserSettings& settings) override {
        using User = Ostrel::UserConfiguration;
        User& user = app->userConfig;
        user.graphicsAPI = static_cast<User::GraphicsAPI>(settings.graphicsAPI);
        user.resolution = static_cast<User::Resolution>(settings.resolution);
        user.displayBuffering = settings.displayBuffering;
        user.antialiasing = static_cast<User::Antialiasing>(settings.antialiasing);
        user.resolutionMultiplier = settings.resolutionMultiplier;
        user.downsampleMultiplier = settings.downsampleMultiplier;
        user.aspectRatio = static_cast<User::AspectRatio>(settings.aspectRatio);
        user.extAspectRatio = static_cast<User::AspectRatio>(settings.extAspectRatio);
        user.extAspectTarget = settings.extAspectTarget;
        user.refreshRate = static_cast<User::RefreshRate>(settings.refreshRate);
        user.refreshRateTarget = settings.refreshRateTarget;
        user.internalColorFormat = static_cast<User::InternalColorFormat>(settings.internalColorFormat);
        user.developerMode = settings.developerMode;
    }
    EnhancementSettings getEnhancementSettings() const override {
        const Ostrel::EnhancementConfiguration& enhancement = app->enhancementConfig;
        EnhancementSettings settings;
        settings.presentationMode = static_cast<PresentationMode>(enhancement.presentationMode);
        settings.forceBranch = enhancement.forceBranch;
        settings.scaleLOD = enhancement.scaleLOD;
        return settings;
    }
    // Only stores the three values; updateEnhancementConfiguration is the separate call that tells
    // the application about them.
    void setEnhancementSettings(const EnhancementSettings& settings) override {
        Ostrel::EnhancementConfiguration& enhancement = app->enhancementConfig;
        enhancement.presentationMode = static_cast<Ostrel::EnhancementConfiguration::PresentationMode>(settings.presentationMode);
        enhancement.forceBranch = settings.forceBranch;
        enhancement.scaleLOD = settings.scaleLOD;
    }

    SetupResult setup(std::uint32_t threadId) override { return static_cast<SetupResult>(app->setup(threadId)); }
    // Reads the application's own chosen value, which is kept apart from the
    // userConfig.graphicsAPI that getUserSettings reports, so the two can differ.
    GraphicsAPI chosenGraphicsAPI() const override { return static_cast<GraphicsAPI>(app->chosenGraphicsAPI); }
    // The null test must come first: it short-circuits, so a query without a device answers false
    // instead of dereferencing null.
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
    // Forwards the call without releasing `app`; the application object itself is destroyed with
    // this adapter.
    void end() override { app->end(); }

    void resetRSP() override { app->state->rsp->reset(); }
    void startDisplayListTimer() override { app->state->startDisplayListTimer(); }
    double endDisplayListTimer() override { return app->state->endDisplayListTimer(); }
    // The seam passes 32-bit numbers, but format and size are cut to 8 bits and width to 16, while
    // the address stays whole. A width of 320 arrives as 320; 65536 would wrap to 0.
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
        // The last argument is fixed to true here, since the seam offers the UI no choice of it.
        app->interpreter->loadUCodeGBI(textAddress, dataAddress, true);
    }

    // Read without the shared state's lock, as the render context does.
    std::uint32_t displayRefreshRate() const override {
        // Zero stands for "not known yet" while the shared resources are null, so callers must not
        // divide by the result unchecked.
        return app->sharedQueueResources != nullptr ? app->sharedQueueResources->displayRefreshRate : 0;
    }
    std::uint32_t swapChainHeight() const override {
        return app->sharedQueueResources != nullptr ? app->sharedQueueResources->swapChainHeight : 0;
    }

    void clearReplacements() override { app->textureCache->clearReplacements(); }
    // Loads the directories one at a time in list order. It does not clear what was loaded before,
    // so replacing a set takes clearReplacements first; an empty list does nothing.
    void loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories) override {
        for (const ReplacementDirectory& directory : directories) {
            app->textureCache->loadReplacementDirectory({directory.first.wstring(), directory.second});
        }
    }

private:
    // Static because it runs in the constructor's initialiser list, before `app` exists. The two
    // Core types are unrelated, so members are matched by hand: one added to both sides but not
    // here would not reach the renderer, and the compiler would not complain.
    static Ostrel::Application::Core toCore(const ApplicationCore& core) {
        Ostrel::Application::Core made;
        made.window = core.window;
        made.header = core.header;
        made.rdram = core.rdram;
        made.dmem = core.dmem;
        made.imem = core.imem;
        made.miIntrReg = core.miIntrReg;
        made.dpcStartReg = core.dpcStartReg;
        made.dpcEndReg = core.dpcEndReg;
        made.dpcCurrentReg = core.dpcCurrentReg;
        made.dpcStatusReg = core.dpcStatusReg;
        made.dpcClockReg = core.dpcClockReg;
        made.dpcBufbusyReg = core.dpcBufbusyReg;
        made.dpcPipebusyReg = core.dpcPipebusyReg;
        made.dpcTmemReg = core.dpcTmemReg;
        made.viStatusReg = core.viStatusReg;
        made.viOriginReg = core.viOriginReg;
        made.viWidthReg = core.viWidthReg;
        made.viIntrReg = core.viIntrReg;
        made.viCurrentReg = core.viCurrentReg;
        made.viBurstReg = core.viBurstReg;
        made.viVSyncReg = core.viVSyncReg;
        made.viHSyncReg = core.viHSyncReg;
        made.viLeapReg = core.viLeapReg;
        made.viHStartReg = core.viHStartReg;
        made.viVStartReg = core.viVStartReg;
        made.viVBurstReg = core.viVBurstReg;
        made.viXScaleReg = core.viXScaleReg;
        made.viYScaleReg = core.viYScaleReg;
        made.checkInterrupts = core.checkInterrupts;
        return made;
    }
    static Ostrel::ApplicationConfiguration toConfiguration(const ApplicationConfiguration& configuration) {
        Ostrel::ApplicationConfiguration made;
        made.appId = configuration.appId;
        made.appDataPath = configuration.appDataPath;
        made.detectDataPath = configuration.detectDataPath;
        made.useConfigurationFile = configuration.useConfigurationFile;
        return made;
    }

    // Sole owner of the application. The constructor fills it and no method reseats it, which is
    // why the methods use it without a null check.
    std::unique_ptr<Ostrel::Application> app;
};

// Installs the factory of the renderer application into the render
// context's services; `services` are the application's (tests replace the
// render interface).
inline void connect_renderer_application(Ostrel::Application::Services services = Ostrel::Application::defaultServices()) {
    // The services are moved into the closure once, but each application made gets its own copy of
    // them, so the factory can run more than once. Connecting again replaces the stored factory
    // and leaves applications already made untouched.
    renderer_context_services().create_application = [services = std::move(services)](const ApplicationCore& core,
                                                         const ApplicationConfiguration& configuration) {
        return std::make_unique<OstrelApplication>(core, configuration, services);
    };
}

} // namespace talvexui::renderer
