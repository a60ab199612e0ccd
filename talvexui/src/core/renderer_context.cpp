// The UI's render context over the renderer application: construction and
// its two exits, the settings mapping, and the per-frame slots. The
// texture-pack queue and its drain are in texture_packs.cpp.

#include "talvexui/renderer_context.h"
#include "talvexui/ui_app.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "nucleon/base/errors.h"
#include "state/renderer_state.h"

namespace talvexui::renderer {

namespace {

using nucleon::renderer::GraphicsConfig;
using Ostrel::UserConfiguration;

// Kept in the UI's process state (state/renderer_state.h).
std::atomic<std::int32_t>& max_msaa_level = detail::renderer_state().max_msaa_level;

// The console addresses in a task record are KSEG0 addresses; the renderer
// takes physical ones.
constexpr std::uint32_t physical_address_mask = 0x3FFFFFF;

// The placeholder frame: a 320 x 240 16-bit colour image filled whole in
// fill-cycle mode.
constexpr std::uint32_t placeholder_width = 320;
constexpr std::uint32_t placeholder_other_mode_high = 0x382C30;

// The renderer's graphics API in the runtime's numbering (Auto 0, D3D12 1,
// Vulkan 2, Metal 3).
constexpr std::uint32_t runtime_api_numbers[] = {1, 2, 3, 0};

// The runtime's api_option (Auto 0, D3D12 1, Vulkan 2, Metal 3) as the
// renderer's graphics API; values past them count as Auto.
UserConfiguration::GraphicsAPI graphics_api_for(std::int32_t api_option) {
    return api_option >= 1 && api_option <= 3 ? static_cast<UserConfiguration::GraphicsAPI>(api_option - 1)
                                              : UserConfiguration::GraphicsAPI::Automatic;
}

bool same_options(const GraphicsConfig& a, const GraphicsConfig& b) {
    return a.developer_mode == b.developer_mode && a.res_option == b.res_option && a.wm_option == b.wm_option &&
        a.hr_option == b.hr_option && a.api_option == b.api_option && a.ar_option == b.ar_option && a.msaa_option == b.msaa_option &&
        a.rr_option == b.rr_option && a.hpfb_option == b.hpfb_option && a.rr_manual_value == b.rr_manual_value &&
        a.ds_option == b.ds_option;
}

} // namespace

void fill_user_configuration(UserConfiguration& user, const GraphicsConfig& config) {
    // A downsampling option of 0 or less counts as 1.
    const std::int32_t ds = std::max(config.ds_option, 1);
    switch (config.res_option) {
    case 0: // Original
        user.resolution = UserConfiguration::Resolution::Manual;
        user.resolutionMultiplier = ds;
        user.downsampleMultiplier = ds;
        break;
    case 1: // Original 2x
        user.resolution = UserConfiguration::Resolution::Manual;
        user.resolutionMultiplier = 2.0 * ds;
        user.downsampleMultiplier = ds;
        break;
    default: // Auto
        user.resolution = UserConfiguration::Resolution::WindowIntegerScale;
        user.downsampleMultiplier = 1;
        break;
    }
    switch (config.hr_option) {
    case 1:
        user.extAspectRatio = UserConfiguration::AspectRatio::Manual;
        user.extAspectTarget = 16.0 / 9.0;
        break;
    case 2:
        user.extAspectRatio = UserConfiguration::AspectRatio::Expand;
        break;
    default:
        user.extAspectRatio = UserConfiguration::AspectRatio::Original;
        break;
    }
    // These options carry the renderer's own numbers.
    user.aspectRatio = static_cast<UserConfiguration::AspectRatio>(config.ar_option);
    user.antialiasing = static_cast<UserConfiguration::Antialiasing>(config.msaa_option);
    user.refreshRate = static_cast<UserConfiguration::RefreshRate>(config.rr_option);
    user.refreshRateTarget = config.rr_manual_value;
    // Auto, on, off; the table's fourth entry keeps its number. Values past
    // the table (the settings never store one) count as Auto.
    constexpr std::uint32_t color_formats[] = {2, 1, 0, 3};
    user.internalColorFormat = config.hpfb_option >= 0 && config.hpfb_option < 4
        ? static_cast<UserConfiguration::InternalColorFormat>(color_formats[config.hpfb_option])
        : UserConfiguration::InternalColorFormat::Automatic;
    user.displayBuffering = 1;
}

std::int32_t msaa_level_for(bool sampleLocations, vantil::RenderSampleCounts colorCounts, vantil::RenderSampleCounts depthCounts) {
    using vantil::RenderSampleCounts;
    if (!sampleLocations) {
        return 0;
    }
    const RenderSampleCounts shared = colorCounts & depthCounts;
    if (!hasAny(shared, RenderSampleCounts::COUNT_2)) {
        return 0;
    }
    if (!hasAny(shared, RenderSampleCounts::COUNT_4)) {
        return 1;
    }
    return hasAny(shared, RenderSampleCounts::COUNT_8) ? 3 : 2;
}

float resolution_scale_for(const UserConfiguration& user, std::uint32_t swapChainHeight) {
    switch (user.resolution) {
    case UserConfiguration::Resolution::Manual:
        return static_cast<float>(user.resolutionMultiplier);
    case UserConfiguration::Resolution::WindowIntegerScale:
        // The whole multiples of the console's 240 lines that fill the
        // swap chain.
        if (swapChainHeight == 0) {
            return 1.0f;
        }
        return static_cast<float>(std::max<std::uint64_t>(1, (std::uint64_t(swapChainHeight) + 239) / 240));
    default:
        return 1.0f;
    }
}

std::int32_t get_max_msaa_level() {
    return max_msaa_level.load(std::memory_order_relaxed);
}

void test_hooks::set_max_msaa_level(std::int32_t level) {
    max_msaa_level.store(level, std::memory_order_relaxed);
}

OstrelContext::OstrelContext(std::uint8_t* rdram_, nucleon::WindowHandle window, PresentationMode presentationMode, bool developerMode)
    : rdram(rdram_) {
    RendererContextServices& services = renderer_context_services();
    install_renderer_hooks();

    if (!services.create_application || (app = services.create_application(window.window, rdram, viRegisters)) == nullptr) {
        fprintf(stderr, "No renderer application is available.\n");
        setupResult = static_cast<std::uint32_t>(SetupResult::GraphicsAPINotFound);
        chosenApi = 0;
        return;
    }

    const GraphicsConfig config = nucleon::renderer::get_graphics_config();
    UserConfiguration& user = app->userConfig();
    fill_user_configuration(user, config);
    // Read by the renderer at set-up only, so set here and never on a change.
    user.graphicsAPI = graphics_api_for(config.api_option);
    user.developerMode = developerMode;
    Ostrel::EnhancementConfiguration& enhancements = app->enhancementConfig();
    enhancements.forceBranch = true;
    enhancements.scaleLOD = true;
    enhancements.presentationMode = presentationMode;

    const SetupResult result = app->setup(window.thread_id);
    if (static_cast<std::uint32_t>(result) > static_cast<std::uint32_t>(SetupResult::GraphicsDeviceNotFound)) {
        fprintf(stderr, "Unhandled `Ostrel::Application::SetupResult` ?\n");
        NUCLEON_FATAL_EXIT(1);
    }
    setupResult = static_cast<std::uint32_t>(result);
    const std::uint32_t api = static_cast<std::uint32_t>(app->chosenGraphicsAPI());
    if (api >= std::size(runtime_api_numbers)) {
        fprintf(stderr, "Unhandled `Ostrel::UserConfiguration::GraphicsAPI` ?\n");
        NUCLEON_FATAL_EXIT(1);
    }
    chosenApi = runtime_api_numbers[api];

    if (result != SetupResult::Success) {
        app.reset();
        return;
    }

    app->setFullScreen(config.wm_option == 1);
    const bool sampleLocations = app->sampleLocationsSupported();
    std::int32_t level = 0;
    if (sampleLocations) {
        level = msaa_level_for(true, app->getSampleCountsSupported(vantil::RenderFormat::R8G8B8A8_UNORM),
            app->getSampleCountsSupported(vantil::RenderFormat::D32_FLOAT));
    }
    max_msaa_level.store(level, std::memory_order_relaxed);
    if (services.set_msaa_support) {
        services.set_msaa_support(sampleLocations);
    }
}

OstrelContext::~OstrelContext() = default;

bool OstrelContext::valid() const {
    return app != nullptr;
}

std::uint32_t OstrelContext::get_setup_result() const {
    return setupResult;
}

std::uint32_t OstrelContext::get_chosen_api() const {
    return chosenApi;
}

bool OstrelContext::update_config(const GraphicsConfig& oldConfig, const GraphicsConfig& newConfig) {
    if (same_options(oldConfig, newConfig) || !app) {
        return false;
    }
    if (oldConfig.wm_option != newConfig.wm_option) {
        app->setFullScreen(newConfig.wm_option == 1);
    }
    fill_user_configuration(app->userConfig(), newConfig);
    const bool resolutionChanged = oldConfig.res_option != newConfig.res_option || oldConfig.ar_option != newConfig.ar_option ||
        oldConfig.ds_option != newConfig.ds_option || oldConfig.msaa_option != newConfig.msaa_option;
    app->updateUserConfiguration(resolutionChanged);
    if (oldConfig.msaa_option != newConfig.msaa_option) {
        app->updateMultisampling();
    }
    return true;
}

void OstrelContext::enable_present_early() {
    if (!app) {
        return;
    }
    app->enhancementConfig().presentationMode = PresentationMode::PresentEarly;
    app->updateEnhancementConfiguration();
}

void OstrelContext::send_dl(const nucleon::OSTask& task) {
    if (!app) {
        return;
    }
    drain_texture_pack_actions();
    app->resetRSP();
    app->loadUCodeGBI(task.ucode() & physical_address_mask, task.ucode_data() & physical_address_mask);
    app->processDisplayLists(rdram, task.data_ptr() & physical_address_mask, 0, true);
}

void OstrelContext::send_dummy_workload(std::uint32_t framebuffer) {
    if (!app) {
        return;
    }
    app->startDisplayListTimer();
    app->setColorImage(0, 2, placeholder_width, framebuffer);
    app->setOtherMode(placeholder_other_mode_high, 0);
    app->fillRect(0, 0, 1280, 960);
    app->fullSync();
    app->endDisplayListTimer();
}

void OstrelContext::update_screen() {
    if (!app) {
        return;
    }
    const std::uint32_t rate = app->displayRefreshRate();
    if (rate != lastRefreshRate && rate != 0) {
        if (const auto& update = renderer_context_services().update_refresh_rate_descriptions) {
            update(rate);
        }
    }
    lastRefreshRate = rate;
    viRegisters = nucleon::get_vi_registers();
    app->updateScreen();
}

void OstrelContext::shutdown() {
    if (app) {
        app->end();
    }
}

std::uint32_t OstrelContext::get_display_framerate() {
    return app ? app->displayRefreshRate() : 0;
}

float OstrelContext::get_resolution_scale() {
    return app ? resolution_scale_for(app->userConfig(), app->swapChainHeight()) : 1.0f;
}

std::unique_ptr<nucleon::RendererContext> create_render_context(
    std::uint8_t* rdram, nucleon::WindowHandle window, PresentationMode presentationMode, bool developerMode) {
    return std::make_unique<OstrelContext>(rdram, window, presentationMode, developerMode);
}

RendererContextServices& renderer_context_services() {
    return detail::renderer_state().services;
}

} // namespace talvexui::renderer
