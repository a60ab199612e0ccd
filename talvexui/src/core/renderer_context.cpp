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

using nucleon::renderer::AspectRatioOption;
using nucleon::renderer::GraphicsApiOption;
using nucleon::renderer::GraphicsConfig;
using nucleon::renderer::HighPrecisionFramebufferOption;
using nucleon::renderer::HudPlacementOption;
using nucleon::renderer::MsaaOption;
using nucleon::renderer::RefreshRateOption;
using nucleon::renderer::ResolutionOption;
using nucleon::renderer::WindowModeOption;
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

// The runtime's api_option as the renderer's graphics API; values past them
// count as Auto.
UserConfiguration::GraphicsAPI graphics_api_for(std::int32_t api_option) {
    // Braced conversion keeps an unlisted number as it is, so it reaches the default branch
    // instead of failing.
    switch (GraphicsApiOption {api_option}) {
    case GraphicsApiOption::D3D12:
        return UserConfiguration::GraphicsAPI::D3D12;
    case GraphicsApiOption::Vulkan:
        return UserConfiguration::GraphicsAPI::Vulkan;
    case GraphicsApiOption::Metal:
        return UserConfiguration::GraphicsAPI::Metal;
    default:
        return UserConfiguration::GraphicsAPI::Automatic;
    }
}

// The renderer's graphics API in the runtime's numbering.
GraphicsApiOption runtime_api_for(UserConfiguration::GraphicsAPI api) {
    // An API outside the four names would also come back as Auto here, which is why the
    // constructor tests is_known_api before it calls this.
    switch (api) {
    case UserConfiguration::GraphicsAPI::D3D12:
        return GraphicsApiOption::D3D12;
    case UserConfiguration::GraphicsAPI::Vulkan:
        return GraphicsApiOption::Vulkan;
    case UserConfiguration::GraphicsAPI::Metal:
        return GraphicsApiOption::Metal;
    case UserConfiguration::GraphicsAPI::Automatic:
        break;
    }
    return GraphicsApiOption::Auto;
}

// Automatic counts as known, since the renderer may report it. The switch has no default, so a
// number without a name falls through to false.
bool is_known_api(UserConfiguration::GraphicsAPI api) {
    switch (api) {
    case UserConfiguration::GraphicsAPI::D3D12:
    case UserConfiguration::GraphicsAPI::Vulkan:
    case UserConfiguration::GraphicsAPI::Metal:
    case UserConfiguration::GraphicsAPI::Automatic:
        return true;
    }
    return false;
}

// Any window mode other than Fullscreen, an unknown number included, means windowed.
bool is_fullscreen(const GraphicsConfig& config) {
    return WindowModeOption {config.wm_option} == WindowModeOption::Fullscreen;
}

// The next three carry the renderer's own numbers; a number past the
// renderer's names (no settings file holds one) gives the renderer's default.
UserConfiguration::AspectRatio aspect_ratio_for(std::int32_t ar_option) {
    switch (AspectRatioOption {ar_option}) {
    case AspectRatioOption::Expand:
        return UserConfiguration::AspectRatio::Expand;
    case AspectRatioOption::Manual:
        return UserConfiguration::AspectRatio::Manual;
    default:
        return UserConfiguration::AspectRatio::Original;
    }
}

UserConfiguration::Antialiasing antialiasing_for(std::int32_t msaa_option) {
    switch (MsaaOption {msaa_option}) {
    case MsaaOption::MSAA2X:
        return UserConfiguration::Antialiasing::MSAA2X;
    case MsaaOption::MSAA4X:
        return UserConfiguration::Antialiasing::MSAA4X;
    case MsaaOption::MSAA8X:
        return UserConfiguration::Antialiasing::MSAA8X;
    default:
        return UserConfiguration::Antialiasing::None;
    }
}

// Only the mode is chosen here. The rate for Manual travels separately, as refreshRateTarget in
// fill_user_configuration.
UserConfiguration::RefreshRate refresh_rate_for(std::int32_t rr_option) {
    switch (RefreshRateOption {rr_option}) {
    case RefreshRateOption::Display:
        return UserConfiguration::RefreshRate::Display;
    case RefreshRateOption::Manual:
        return UserConfiguration::RefreshRate::Manual;
    default:
        return UserConfiguration::RefreshRate::Original;
    }
}

// The colour format table by option number is Automatic, High, Standard and
// then the number 3, which the renderer has no name for and draws with the
// standard format; numbers past it count as Automatic.
constexpr std::int32_t unnamed_color_format = 3;

UserConfiguration::InternalColorFormat color_format_for(std::int32_t hpfb_option) {
    switch (HighPrecisionFramebufferOption {hpfb_option}) {
    case HighPrecisionFramebufferOption::Auto:
        return UserConfiguration::InternalColorFormat::Automatic;
    case HighPrecisionFramebufferOption::On:
        return UserConfiguration::InternalColorFormat::High;
    case HighPrecisionFramebufferOption::Off:
        return UserConfiguration::InternalColorFormat::Standard;
    default:
        // The number is passed through by value because there is no enumerator to return for it. 3
        // stays 3, while 4 or -1 becomes Automatic.
        return hpfb_option == unnamed_color_format ? UserConfiguration::InternalColorFormat {unnamed_color_format}
                                                   : UserConfiguration::InternalColorFormat::Automatic;
    }
}

} // namespace

// Overwrites the settings in place, both at construction and on each change. It leaves graphicsAPI
// and developerMode alone, so the values the constructor gives them survive later updates.
void fill_user_configuration(UserConfiguration& user, const GraphicsConfig& config) {
    // A downsampling option of 0 or less counts as 1.
    const std::int32_t ds = std::max(config.ds_option, 1);
    switch (ResolutionOption {config.res_option}) {
    case ResolutionOption::Original:
        // Original is expressed as a Manual multiplier so that downsampling can apply to it. With
        // ds 2 the image is drawn at 2 times and reduced by 2, which gives the original size
        // again.
        user.resolution = UserConfiguration::Resolution::Manual;
        user.resolutionMultiplier = ds;
        user.downsampleMultiplier = ds;
        break;
    case ResolutionOption::Original2x:
        user.resolution = UserConfiguration::Resolution::Manual;
        // The multiplier carries both factors: with ds 2 it is 4.0, and the reduction by 2 leaves
        // twice the original size.
        user.resolutionMultiplier = 2.0 * ds;
        user.downsampleMultiplier = ds;
        break;
    default: // Auto
        // The scale follows the window, so ds_option has no effect here. resolutionMultiplier
        // keeps its earlier value, which resolution_scale_for reads only in Manual mode.
        user.resolution = UserConfiguration::Resolution::WindowIntegerScale;
        user.downsampleMultiplier = 1;
        break;
    }
    switch (HudPlacementOption {config.hr_option}) {
    case HudPlacementOption::Clamp16x9:
        user.extAspectRatio = UserConfiguration::AspectRatio::Manual;
        // Floating-point operands matter: 16 / 9 in integers would give 1. The other placements
        // leave this target untouched.
        user.extAspectTarget = 16.0 / 9.0;
        break;
    case HudPlacementOption::Expand:
        user.extAspectRatio = UserConfiguration::AspectRatio::Expand;
        break;
    default:
        user.extAspectRatio = UserConfiguration::AspectRatio::Original;
        break;
    }
    user.aspectRatio = aspect_ratio_for(config.ar_option);
    user.antialiasing = antialiasing_for(config.msaa_option);
    user.refreshRate = refresh_rate_for(config.rr_option);
    user.refreshRateTarget = config.rr_manual_value;
    user.internalColorFormat = color_format_for(config.hpfb_option);
    user.displayBuffering = 1;
}

// Gives the level as a power of two: 0 for no multisampling, 1 for 2 samples, 2 for 4 and 3 for 8.
// Colour and depth must both support a count for it to qualify.
std::int32_t msaa_level_for(bool sampleLocations, vantil::RenderSampleCounts colorCounts, vantil::RenderSampleCounts depthCounts) {
    using vantil::RenderSampleCounts;
    if (!sampleLocations) {
        return 0;
    }
    // For example, colour counts of 2, 4 and 8 with depth counts of 2 and 4 share 2 and 4, so the
    // result is level 2.
    const RenderSampleCounts shared = colorCounts & depthCounts;
    // The levels are climbed without gaps: if 2 samples are not shared the answer is 0, even when
    // 4 or 8 are.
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
        // Adding 239 rounds the division up: 240 lines give 1, 241 give 2, and 1080 give 1319 /
        // 240 = 5. The sum is done in 64 bits so that a very large height cannot wrap round.
        return static_cast<float>(std::max<std::uint64_t>(1, (std::uint64_t(swapChainHeight) + 239) / 240));
    default:
        return 1.0f;
    }
}

// Relaxed order is enough because the level is a single number and no other data is published
// through it. It belongs to the process, not to one context.
std::int32_t get_max_msaa_level() {
    return max_msaa_level.load(std::memory_order_relaxed);
}

// Writes the same value the constructor does, so a context set up successfully afterwards replaces
// it.
void test_hooks::set_max_msaa_level(std::int32_t level) {
    max_msaa_level.store(level, std::memory_order_relaxed);
}

// A failed setup does not throw. It leaves app null, and the caller learns of it from valid() and
// get_setup_result().
OstrelContext::OstrelContext(std::uint8_t* rdram_, nucleon::WindowHandle window, PresentationMode presentationMode, bool developerMode)
    : rdram(rdram_) {
    RendererContextServices& services = renderer_context_services();
    install_renderer_hooks();

    // A missing factory and a factory that returns null are handled alike. Setup never runs in
    // that case, so both result fields are filled in by hand before returning.
    if (!services.create_application || (app = services.create_application(window.window, rdram, viRegisters)) == nullptr) {
        fprintf(stderr, "No renderer application is available.\n");
        setupResult = static_cast<std::uint32_t>(SetupResult::GraphicsAPINotFound);
        chosenApi = 0;
        return;
    }

    // One snapshot serves the whole constructor, so the settings given to setup and the window
    // mode applied afterwards come from the same configuration.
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
    // The test relies on GraphicsDeviceNotFound being the highest known result. The unsigned cast
    // also makes a negative value large, so it is rejected too.
    if (static_cast<std::uint32_t>(result) > static_cast<std::uint32_t>(SetupResult::GraphicsDeviceNotFound)) {
        fprintf(stderr, "Unhandled `Ostrel::Application::SetupResult` ?\n");
        NUCLEON_FATAL_EXIT(1);
    }
    setupResult = static_cast<std::uint32_t>(result);
    // Read before the result is examined, because a failed setup destroys the application below
    // and the chosen API is still reported then.
    const UserConfiguration::GraphicsAPI api = app->chosenGraphicsAPI();
    if (!is_known_api(api)) {
        fprintf(stderr, "Unhandled `Ostrel::UserConfiguration::GraphicsAPI` ?\n");
        NUCLEON_FATAL_EXIT(1);
    }
    // Stored in the runtime's numbering, the one api_option uses, not the renderer's own.
    chosenApi = static_cast<std::uint32_t>(nucleon::renderer::option_number(runtime_api_for(api)));

    if (result != SetupResult::Success) {
        // With app null, valid() turns false and the per-frame calls return early. setupResult and
        // chosenApi stay readable.
        app.reset();
        return;
    }

    app->setFullScreen(is_fullscreen(config));
    const bool sampleLocations = app->sampleLocationsSupported();
    std::int32_t level = 0;
    // Without sample locations the level is 0 whatever the counts are, so the formats are not
    // queried.
    if (sampleLocations) {
        level = msaa_level_for(true, app->getSampleCountsSupported(vantil::RenderFormat::R8G8B8A8_UNORM),
            app->getSampleCountsSupported(vantil::RenderFormat::D32_FLOAT));
    }
    // Stored before the callback below, so a callback that asks for the maximum level gets the new
    // one. A failed setup does not reach this point and leaves the earlier level in place.
    max_msaa_level.store(level, std::memory_order_relaxed);
    if (services.set_msaa_support) {
        services.set_msaa_support(sampleLocations);
    }
}

OstrelContext::~OstrelContext() = default;

// Tells whether setup succeeded. It stays true after shutdown(), which ends the application but
// does not release it.
bool OstrelContext::valid() const {
    return app != nullptr;
}

std::uint32_t OstrelContext::get_setup_result() const {
    return setupResult;
}

std::uint32_t OstrelContext::get_chosen_api() const {
    return chosenApi;
}

// Returns false when nothing differs or there is no application, and true once the new settings
// are handed over. A change of api_option alone also returns true, though the running renderer
// keeps its API.
bool OstrelContext::update_config(const GraphicsConfig& oldConfig, const GraphicsConfig& newConfig) {
    if (oldConfig == newConfig || !app) {
        return false;
    }
    // Applied only when the mode itself differs, so other changes do not touch the window.
    if (oldConfig.wm_option != newConfig.wm_option) {
        app->setFullScreen(is_fullscreen(newConfig));
    }
    fill_user_configuration(app->userConfig(), newConfig);
    // These four options make up the flag passed to the renderer. A change to HUD placement,
    // refresh rate or colour format alone passes false.
    const bool resolutionChanged = oldConfig.res_option != newConfig.res_option || oldConfig.ar_option != newConfig.ar_option ||
        oldConfig.ds_option != newConfig.ds_option || oldConfig.msaa_option != newConfig.msaa_option;
    app->updateUserConfiguration(resolutionChanged);
    // Runs after the new antialiasing value has been written and handed over, so the renderer does
    // not rebuild from the old one.
    if (oldConfig.msaa_option != newConfig.msaa_option) {
        app->updateMultisampling();
    }
    return true;
}

// Replaces the presentation mode given at construction. update_config does not write that field,
// so the change outlasts later settings changes.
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
    // Queued texture-pack actions are applied before the list is processed, so they do not land in
    // the middle of one.
    drain_texture_pack_actions();
    app->resetRSP();
    // The mask drops the segment bits: 0x80123456 becomes 0x123456, an offset from the start of
    // rdram.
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
    // Rectangle coordinates are in quarter pixels: 1280 / 4 = 320 and 960 / 4 = 240, the size of
    // the placeholder image.
    app->fillRect(0, 0, 1280, 960);
    app->fullSync();
    app->endDisplayListTimer();
}

void OstrelContext::update_screen() {
    if (!app) {
        return;
    }
    const std::uint32_t rate = app->displayRefreshRate();
    // The callback runs only on a change to a known rate; 0 means the rate is not known.
    if (rate != lastRefreshRate && rate != 0) {
        if (const auto& update = renderer_context_services().update_refresh_rate_descriptions) {
            update(rate);
        }
    }
    // A 0 is remembered as well, so the sequence 60, 0, 60 reports 60 again when it returns.
    lastRefreshRate = rate;
    // Copied just before the update, so the member holds the current registers when the renderer
    // runs.
    viRegisters = nucleon::get_vi_registers();
    app->updateScreen();
}

// The application object is kept until destruction, so app is still non-null after this call.
void OstrelContext::shutdown() {
    if (app) {
        app->end();
    }
}

std::uint32_t OstrelContext::get_display_framerate() {
    return app ? app->displayRefreshRate() : 0;
}

// Reads the live settings and the current swap chain height, so the answer follows update_config
// and window resizing. Without an application it is 1.
float OstrelContext::get_resolution_scale() {
    return app ? resolution_scale_for(app->userConfig(), app->swapChainHeight()) : 1.0f;
}

// The pointer is non-null even when setup failed, so the caller must check valid() on the result.
std::unique_ptr<nucleon::RendererContext> create_render_context(
    std::uint8_t* rdram, nucleon::WindowHandle window, PresentationMode presentationMode, bool developerMode) {
    return std::make_unique<OstrelContext>(rdram, window, presentationMode, developerMode);
}

// Returns the one shared set of callbacks. create_application and set_msaa_support must be in
// place before a context is constructed, while update_refresh_rate_descriptions is looked up again
// at each rate change.
RendererContextServices& renderer_context_services() {
    return detail::renderer_state().services;
}

} // namespace talvexui::renderer
