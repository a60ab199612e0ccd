// The UI's render context against a recording renderer application: the
// construction and its exits, the settings mapping, every slot, the MSAA
// level, and the texture-pack actions with their drain.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "nucleon/graphics_config.h"
#include "nucleon/runtime_state.h"
#include "nucleon/vi.h"
#include "ostrel/settings/renderer_hooks.h"
#include "talvex/config.h"
#include "talvex/mod_interface.h"
#include "talvexui/process_state.h"
#include "talvexui/renderer_context.h"
#include "talvexui/ui_app.h"

namespace talvexui::renderer {
namespace {

using nucleon::renderer::GraphicsConfig;
using vantil::RenderFormat;
using vantil::RenderSampleCounts;
using User = Ostrel::UserConfiguration;
using GraphicsAPI = User::GraphicsAPI;

// Records every call as text, in order, and answers with settable values.
// The settings are its own records, as the renderer application's are; what
// they held when the renderer read them (set-up) or took them over (the two
// updates) is kept.
class FakeApplication : public RendererApplication {
public:
    // Keeps the addresses it is given, not copies. The VI registers above all must stay a pointer,
    // so that updateScreen can log what they hold at the time of each call.
    FakeApplication(void* window_, std::uint8_t* rdram_, nucleon::ViRegisters& vi_) : window(window_), rdram(rdram_), vi(&vi_) {}

    // Hands out the live record, so the context writes its settings straight into it. Tests that
    // care when a write happened compare the copies taken in setup and in the two update calls
    // instead.
    User& userConfig() override { return user; }
    Ostrel::EnhancementConfiguration& enhancementConfig() override { return enhancements; }
    SetupResult setup(std::uint32_t threadId) override {
        // The UI's hooks are in the renderer's slots before its set-up.
        hooksInstalledAtSetup = Ostrel::getInitHook() == &talvexui::init_hook && Ostrel::getFrameHook() == &talvexui::frame_hook &&
            Ostrel::getShutdownHook() == &talvexui::shutdown_hook;
        userAtSetup = user;
        enhancementsAtSetup = enhancements;
        log("setup", threadId);
        return result;
    }
    // Starts false, so the check on it also fails when setup is never reached.
    bool hooksInstalledAtSetup = false;
    GraphicsAPI chosenGraphicsAPI() const override { return api; }
    bool sampleLocationsSupported() const override { return sampleLocations; }
    // Splits by format: D32_FLOAT gets the depth mask and each other format the colour mask, so a
    // test can make the two differ.
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override {
        return format == RenderFormat::D32_FLOAT ? depthCounts : colorCounts;
    }
    void setFullScreen(bool fullScreen) override { log("setFullScreen", fullScreen); }
    // Copies the record at the moment of the call. Had the context filled it only afterwards, the
    // copy would still hold the old values and the test would fail.
    void updateUserConfiguration(bool resolutionChanged) override {
        userHandedOver = user;
        log("updateUserConfiguration", resolutionChanged);
    }
    void updateEnhancementConfiguration() override {
        enhancementsHandedOver = enhancements;
        log("updateEnhancementConfiguration");
    }
    void updateMultisampling() override { log("updateMultisampling"); }
    // The parameter hides the member of the same name, hence the this-> in the comparison. The
    // start address is logged in hex, the end in decimal.
    void processDisplayLists(std::uint8_t* rdram, std::uint32_t start, std::uint32_t end, bool isHLE) override {
        EXPECT_EQ(rdram, this->rdram);
        log("processDisplayLists", hex(start), end, isHLE);
    }
    // Reads through the pointer at call time, so the logged origin and width show whether the
    // context refreshed its registers before this call or only after it.
    void updateScreen() override { log("updateScreen", hex(vi->origin), vi->width); }
    void end() override { log("end"); }
    void resetRSP() override { log("resetRSP"); }
    void startDisplayListTimer() override { log("startDisplayListTimer"); }
    double endDisplayListTimer() override {
        log("endDisplayListTimer");
        return 1.5;
    }
    void setColorImage(std::uint32_t format, std::uint32_t size, std::uint32_t width, std::uint32_t address) override {
        log("setColorImage", format, size, width, hex(address));
    }
    void setOtherMode(std::uint32_t high, std::uint32_t low) override { log("setOtherMode", hex(high), hex(low)); }
    void fillRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry) override { log("fillRect", ulx, uly, lrx, lry); }
    void fullSync() override { log("fullSync"); }
    void loadUCodeGBI(std::uint32_t text, std::uint32_t data) override { log("loadUCodeGBI", hex(text), hex(data)); }
    std::uint32_t displayRefreshRate() const override { return refreshRate; }
    std::uint32_t swapChainHeight() const override { return height; }
    void clearReplacements() override { log("clearReplacements"); }
    // Logs all directories in one line, in the order given. A "?" marks an entry whose second part
    // is not empty, so an expectation without one also asserts that this part is empty.
    // generic_string keeps the separators as "/" on each platform.
    void loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories) override {
        std::string text = "loadReplacementDirectories";
        for (const auto& directory : directories) {
            text += " " + directory.first.generic_string() + (directory.second.empty() ? "" : "?");
        }
        calls.push_back(text);
    }

    // The fold writes a space before each argument, and boolalpha spells out bools: log("setup",
    // 77) becomes "setup 77" and log("setFullScreen", true) becomes "setFullScreen true". The
    // expected texts depend on this exact spacing.
    template <typename... Args>
    void log(const char* name, Args... args) {
        std::ostringstream text;
        text << std::boolalpha << name;
        ((text << " " << args), ...);
        calls.push_back(text.str());
    }
    // Lower case without padding: 0x123456 gives "0x123456" and 0 gives "0x0".
    static std::string hex(std::uint32_t value) {
        std::ostringstream text;
        text << "0x" << std::hex << value;
        return text.str();
    }

    void* window = nullptr;
    std::uint8_t* rdram = nullptr;
    nucleon::ViRegisters* vi = nullptr;
    User user;
    Ostrel::EnhancementConfiguration enhancements;
    User userAtSetup;
    Ostrel::EnhancementConfiguration enhancementsAtSetup;
    User userHandedOver;
    Ostrel::EnhancementConfiguration enhancementsHandedOver;
    SetupResult result = SetupResult::Success;
    GraphicsAPI api = GraphicsAPI::Vulkan;
    bool sampleLocations = false;
    RenderSampleCounts colorCounts = RenderSampleCounts::COUNT_1;
    RenderSampleCounts depthCounts = RenderSampleCounts::COUNT_1;
    std::uint32_t refreshRate = 0;
    std::uint32_t height = 0;
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

// Swaps the services for recording ones and builds the context on demand. Calls are kept in two
// lists, the application's own and `events` for the services; take_calls joins them. A test sets
// `prepare` and stores its graphics config before create(), because the constructor already uses
// both.
class RendererContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        nucleon::test_hooks::reset_runtime_state();
        talvexui::test_hooks::reset_process_state();
        RendererContextServices& services = renderer_context_services();
        // Drops whatever an earlier test put into the shared services before the fixture's own
        // functions go in.
        services = {};
        // Runs inside the context's constructor. `prepare` is applied before the application is
        // handed back, so its answers are in place by the time setup and the capability queries
        // are called.
        services.create_application = [this](void* window, std::uint8_t* memory, nucleon::ViRegisters& vi) {
            auto created = std::make_unique<FakeApplication>(window, memory, vi);
            application = created.get();
            if (prepare) {
                prepare(*application);
            }
            // Service calls made before the application existed move to the front of its list,
            // which keeps them in order. Later ones stay in `events`, and take_calls puts them
            // after the application's calls whatever their real order was.
            application->calls.insert(application->calls.begin(), events.begin(), events.end());
            events.clear();
            return created;
        };
        services.set_msaa_support = [this](bool supported) {
            events.push_back(std::string("set_msaa_support ") + (supported ? "true" : "false"));
        };
        services.update_refresh_rate_descriptions = [this](
                                                        std::uint32_t rate) { events.push_back("refresh rate " + std::to_string(rate)); };
    }
    // The context goes first, while the state it was built on is still there; then the two resets
    // run in the reverse order of SetUp.
    void TearDown() override {
        context.reset();
        talvexui::test_hooks::reset_process_state();
        nucleon::test_hooks::reset_runtime_state();
    }

    // Creates the context; `application` then records its calls.
    void create(bool developerMode = false, PresentationMode mode = PresentationMode::PresentEarly) {
        // The 77 comes back as the argument of setup ("setup 77"), and the address of
        // window_object as the application's window. On a repeated create() the new context is
        // built before the assignment destroys the old one.
        context = std::make_unique<OstrelContext>(rdram, nucleon::WindowHandle {&window_object, 77}, mode, developerMode);
    }
    // The calls since the last look, those of the services included.
    Calls take_calls() {
        // Needs an application, so it must not be called when create_application was empty. Both
        // lists are emptied, so the next look starts from nothing.
        Calls calls = application->calls;
        calls.insert(calls.end(), events.begin(), events.end());
        application->calls.clear();
        events.clear();
        return calls;
    }

    // The fake only compares this address and reads nothing through it, so a few bytes are enough.
    std::uint8_t rdram[16] = {};
    int window_object = 0;
    // Stays set until a test replaces it, and so applies to each application made by a later
    // create().
    std::function<void(FakeApplication&)> prepare;
    // Not owned: the unique_ptr is handed to the context's constructor. It points to the
    // application made last, and is null until one has been made.
    FakeApplication* application = nullptr;
    std::vector<std::string> events;
    std::unique_ptr<OstrelContext> context;
};

TEST_F(RendererContextTest, ConstructionInstallsTheHooksMapsTheSettingsAndSetsUp) {
    GraphicsConfig config;
    // The stored record must be in place before create(). Options 1 and 2 here give a multiplier
    // of 2 x 2 = 4.0 with downsampling 2, wm_option 1 gives full screen, and msaa_option 2 gives
    // MSAA4X.
    config.res_option = 1;
    config.ds_option = 2;
    config.wm_option = 1;
    config.api_option = 2; // Vulkan
    config.msaa_option = 2;
    config.hpfb_option = 1;
    nucleon::renderer::store_graphics_config(config);
    prepare = [](FakeApplication& app) {
        app.api = GraphicsAPI::Vulkan;
        app.sampleLocations = true;
        // Colour goes up to 8 samples but depth only to 4. Only what both masks hold counts, which
        // is why the level expected below is 2 and not 3.
        app.colorCounts =
            RenderSampleCounts::COUNT_1 | RenderSampleCounts::COUNT_2 | RenderSampleCounts::COUNT_4 | RenderSampleCounts::COUNT_8;
        app.depthCounts = RenderSampleCounts::COUNT_1 | RenderSampleCounts::COUNT_2 | RenderSampleCounts::COUNT_4;
    };
    // Developer mode comes in as a constructor argument; the stored config above leaves its own
    // field alone, yet the record at set-up must have it on.
    create(true, PresentationMode::PresentEarly);

    ASSERT_NE(application, nullptr);
    EXPECT_TRUE(application->hooksInstalledAtSetup);
    // The order of the first two is real: full screen is set only once set-up has succeeded. The
    // last entry comes from the services' list and is joined on behind them.
    EXPECT_EQ(take_calls(), (Calls {"setup 77", "setFullScreen true", "set_msaa_support true"}));
    EXPECT_TRUE(context->valid());
    EXPECT_EQ(context->get_setup_result(), 0u);
    EXPECT_EQ(context->get_chosen_api(), 2u);
    EXPECT_EQ(get_max_msaa_level(), 2);

    // What the application is made over: the host's window and guest memory
    // (the VI registers are the context's copy, see the screen updates).
    EXPECT_EQ(application->window, &window_object);
    EXPECT_EQ(application->rdram, rdram);
    EXPECT_NE(application->vi, nullptr);

    // The application's records as its set-up read them, construction-only
    // items included; the rest keep the renderer's defaults.
    User expected;
    expected.graphicsAPI = GraphicsAPI::Vulkan;
    expected.developerMode = true;
    expected.resolution = User::Resolution::Manual;
    expected.resolutionMultiplier = 4.0;
    expected.downsampleMultiplier = 2;
    expected.antialiasing = User::Antialiasing::MSAA4X;
    expected.internalColorFormat = User::InternalColorFormat::High;
    expected.displayBuffering = 1;
    expected.refreshRateTarget = 0; // rr_manual_value
    EXPECT_EQ(application->userAtSetup, expected);
    Ostrel::EnhancementConfiguration enhancements;
    enhancements.presentationMode = PresentationMode::PresentEarly;
    // Both flags are switched on by the context itself; nothing in the config asks for them. The
    // records are compared as a whole, so a further enhancement changed from its default would
    // also fail the test.
    enhancements.forceBranch = true;
    enhancements.scaleLOD = true;
    EXPECT_EQ(application->enhancementsAtSetup, enhancements);
}

TEST_F(RendererContextTest, SetUpFailureLeavesAnInvalidContextWithTheResult) {
    // The chosen number follows the API alone: Automatic is 0, D3D12 1, Vulkan 2 and Metal 3. It
    // is reported even though set-up failed, so the caller can still tell which API was tried.
    const struct {
        SetupResult result;
        GraphicsAPI api;
        std::uint32_t chosen;
    } cases[] = {
        {SetupResult::DynamicLibrariesNotFound, GraphicsAPI::D3D12, 1},
        {SetupResult::InvalidGraphicsAPI, GraphicsAPI::Metal, 3},
        {SetupResult::GraphicsAPINotFound, GraphicsAPI::Automatic, 0},
        {SetupResult::GraphicsDeviceNotFound, GraphicsAPI::Vulkan, 2},
    };
    for (const auto& c : cases) {
        // Capturing the loop's case by reference is fine here, because create() runs the function
        // within the same pass.
        prepare = [&](FakeApplication& app) {
            app.result = c.result;
            app.api = c.api;
        };
        create();
        EXPECT_FALSE(context->valid());
        EXPECT_EQ(context->get_setup_result(), static_cast<std::uint32_t>(c.result));
        EXPECT_EQ(context->get_chosen_api(), c.chosen);
        // Nothing after set-up: no full screen, no MSAA support report.
        EXPECT_EQ(events, Calls {}) << static_cast<int>(c.result);
    }
}

TEST_F(RendererContextTest, WithoutARendererApplicationTheApiIsNotInitialised) {
    // Empties the slot that SetUp filled, so no fake is made and `application` stays null. The
    // constructor must cope by printing a line and reporting result 3, not by calling an empty
    // function, which would throw.
    renderer_context_services().create_application = nullptr;
    testing::internal::CaptureStderr();
    create();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No renderer application is available.\n");
    EXPECT_FALSE(context->valid());
    EXPECT_EQ(context->get_setup_result(), 3u);
}

using RendererContextDeathTest = RendererContextTest;

// The alias gives the same fixture a suite name ending in DeathTest, and GoogleTest runs such
// suites before the others. The threadsafe style starts the test binary again for each check, so
// the child goes through SetUp and the assignments here by itself.
TEST_F(RendererContextDeathTest, UnknownSetUpResultOrApiEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    prepare = [](FakeApplication& app) { app.result = static_cast<SetupResult>(5); };
    // The pattern is a regular expression: the escaped question mark matches a literal one, while
    // a bare one would only make the backtick before it optional.
    EXPECT_EXIT(create(), testing::ExitedWithCode(1), "Unhandled `Ostrel::Application::SetupResult` \\?\n");
    // Each application starts with the result Success, so this second exit can only come from the
    // API number and not from the result set above.
    prepare = [](FakeApplication& app) { app.api = static_cast<GraphicsAPI>(4); };
    EXPECT_EXIT(create(), testing::ExitedWithCode(1), "Unhandled `Ostrel::UserConfiguration::GraphicsAPI` \\?\n");
}

TEST(GraphicsConfigMapping, ResolutionAndDownsampling) {
    using Resolution = User::Resolution;
    // For res 0 and 1 the multiplier is (res + 1) times the downsampling, and a downsampling below
    // 1 counts as 1: res 1 with ds 4 gives 2 x 4 = 8.0, res 0 with ds -3 gives 1.0. Other res
    // values, negative ones included, pick WindowIntegerScale and put the downsampling at 1.
    const struct {
        std::int32_t res, ds;
        Resolution resolution;
        double multiplier;
        std::int32_t downsample;
    } cases[] = {
        {0, 0, Resolution::Manual, 1.0, 1},
        {0, -3, Resolution::Manual, 1.0, 1},
        {1, 0, Resolution::Manual, 2.0, 1},
        {1, 4, Resolution::Manual, 8.0, 4},
        {0, 3, Resolution::Manual, 3.0, 3},
        {2, 4, Resolution::WindowIntegerScale, 7.5, 1},
        {-1, 2, Resolution::WindowIntegerScale, 7.5, 1},
    };
    for (const auto& c : cases) {
        User user;
        user.resolutionMultiplier = 7.5; // Auto leaves it
        // A value that no case expects, so a downsampling left unwritten is caught.
        user.downsampleMultiplier = 9;
        GraphicsConfig config;
        config.res_option = c.res;
        config.ds_option = c.ds;
        fill_user_configuration(user, config);
        EXPECT_EQ(user.resolution, c.resolution) << c.res << " " << c.ds;
        EXPECT_EQ(user.resolutionMultiplier, c.multiplier) << c.res << " " << c.ds;
        EXPECT_EQ(user.downsampleMultiplier, c.downsample) << c.res << " " << c.ds;
    }
}

TEST(GraphicsConfigMapping, AspectColourFormatAndPassThroughNumbers) {
    using AspectRatio = User::AspectRatio;
    // Only option 1 writes the target, as 16 / 9. The other rows expect the 0.5 planted
    // beforehand, which shows that the field is left alone. Option 3 is past the known ones and
    // falls back to Original.
    const struct {
        std::int32_t hr;
        AspectRatio ext;
        double target;
    } aspects[] = {{0, AspectRatio::Original, 0.5}, {1, AspectRatio::Manual, 1.7777777777777777}, {2, AspectRatio::Expand, 0.5},
        {3, AspectRatio::Original, 0.5}};
    for (const auto& c : aspects) {
        User user;
        user.extAspectTarget = 0.5;
        GraphicsConfig config;
        config.hr_option = c.hr;
        fill_user_configuration(user, config);
        EXPECT_EQ(user.extAspectRatio, c.ext) << c.hr;
        EXPECT_EQ(user.extAspectTarget, c.target) << c.hr;
    }
    // Indexed by hpfb_option, and compared as plain numbers because the two sides count
    // differently: option 0 gives format 2, option 1 gives 1, option 2 gives 0 and option 3 gives
    // 3.
    const std::uint32_t formats[] = {2, 1, 0, 3};
    for (std::int32_t hpfb = 0; hpfb < 4; ++hpfb) {
        User user;
        GraphicsConfig config;
        config.hpfb_option = hpfb;
        fill_user_configuration(user, config);
        EXPECT_EQ(static_cast<std::uint32_t>(user.internalColorFormat), formats[hpfb]) << hpfb;
    }
    User user;
    // These two are planted so that they contradict the config below, which has developer mode off
    // and api_option 2 for Vulkan. Both must survive the call, since it is also used for changes
    // at run time.
    user.developerMode = true;
    user.graphicsAPI = GraphicsAPI::D3D12;
    GraphicsConfig config;
    config.hpfb_option = 9; // past the table
    config.ar_option = 2;
    config.msaa_option = 3;
    config.rr_option = 2;
    config.rr_manual_value = 144;
    config.api_option = 2;
    config.developer_mode = false;
    fill_user_configuration(user, config);
    EXPECT_EQ(user.internalColorFormat, User::InternalColorFormat::Automatic);
    EXPECT_EQ(user.aspectRatio, User::AspectRatio::Manual);
    EXPECT_EQ(user.antialiasing, User::Antialiasing::MSAA8X);
    EXPECT_EQ(user.refreshRate, User::RefreshRate::Manual);
    EXPECT_EQ(user.refreshRateTarget, 144);
    // Comes out as 1 although no config option set here asks for it.
    EXPECT_EQ(user.displayBuffering, 1);
    // Construction-only items stay.
    EXPECT_TRUE(user.developerMode);
    EXPECT_EQ(user.graphicsAPI, GraphicsAPI::D3D12);
}

// A number past the renderer's own names (no settings file holds one) gives
// the renderer's default, never a value outside its enums.
TEST(GraphicsConfigMapping, NumbersPastTheRenderersNamesGiveItsDefaults) {
    // The first row holds the lowest number past each range: the last accepted ones are ar 2, msaa
    // 3 and rr 2. The other rows cover negative and far larger numbers.
    const struct { std::int32_t ar, msaa, rr; } cases[] = {{3, 4, 3}, {-1, -1, -1}, {1000, 1000, 1000}};
    for (const auto& c : cases) {
        User user;
        // The record starts away from the defaults, so a mapping that merely left a bad number's
        // field untouched would fail.
        user.aspectRatio = User::AspectRatio::Expand;
        user.antialiasing = User::Antialiasing::MSAA4X;
        user.refreshRate = User::RefreshRate::Manual;
        GraphicsConfig config;
        config.ar_option = c.ar;
        config.msaa_option = c.msaa;
        config.rr_option = c.rr;
        fill_user_configuration(user, config);
        EXPECT_EQ(user.aspectRatio, User::AspectRatio::Original) << c.ar;
        EXPECT_EQ(user.antialiasing, User::Antialiasing::None) << c.msaa;
        EXPECT_EQ(user.refreshRate, User::RefreshRate::Original) << c.rr;
    }
}

TEST_F(RendererContextTest, ApiAndPresentationModeAtConstruction) {
    // Options 4 and -1 lie outside the table on either side and fall back to Automatic.
    const struct {
        std::int32_t option;
        GraphicsAPI api;
    } cases[] = {{0, GraphicsAPI::Automatic}, {1, GraphicsAPI::D3D12}, {2, GraphicsAPI::Vulkan}, {3, GraphicsAPI::Metal},
        {4, GraphicsAPI::Automatic}, {-1, GraphicsAPI::Automatic}};
    for (const auto& c : cases) {
        GraphicsConfig config;
        config.api_option = c.option;
        // Stored anew for each pass, because the API is taken from the stored config during
        // construction; `application` then points to the newest fake.
        nucleon::renderer::store_graphics_config(config);
        create(false, PresentationMode::Console);
        EXPECT_EQ(application->userAtSetup.graphicsAPI, c.api) << c.option;
        EXPECT_FALSE(application->userAtSetup.developerMode);
        EXPECT_EQ(application->enhancementsAtSetup.presentationMode, PresentationMode::Console);
    }
}

TEST_F(RendererContextTest, UpdateConfigAppliesOnlyRealChanges) {
    create();
    // Throws away the calls made by the construction, so that the comparisons below see only those
    // of update_config.
    take_calls();
    GraphicsConfig base;
    base.msaa_option = 1;
    base.rr_manual_value = 60;

    // Equal records: nothing.
    EXPECT_FALSE(context->update_config(base, base));
    EXPECT_EQ(take_calls(), Calls {});

    GraphicsConfig msaa = base;
    msaa.msaa_option = 2;
    EXPECT_TRUE(context->update_config(base, msaa));
    // The argument true says that the resolution changed, which a new MSAA option counts as. The
    // settings are handed over first and the multisampling is updated after them.
    EXPECT_EQ(take_calls(), (Calls {"updateUserConfiguration true", "updateMultisampling"}));
    // The application's record was filled before it was handed over.
    EXPECT_EQ(application->userHandedOver.antialiasing, User::Antialiasing::MSAA4X);

    // The record still holds MSAA4X from the step before and now goes back to what option 1 gives,
    // yet no updateMultisampling is expected: `base` and `rate` agree on msaa_option.
    GraphicsConfig rate = base;
    rate.rr_manual_value = 144;
    EXPECT_TRUE(context->update_config(base, rate));
    EXPECT_EQ(take_calls(), (Calls {"updateUserConfiguration false"}));
    EXPECT_EQ(application->userHandedOver.refreshRateTarget, 144);

    GraphicsConfig windowed = base;
    windowed.wm_option = 1;
    EXPECT_TRUE(context->update_config(base, windowed));
    // The window mode is switched before the settings are handed over, and by itself is not a
    // change of resolution.
    EXPECT_EQ(take_calls(), (Calls {"setFullScreen true", "updateUserConfiguration false"}));

    // Developer mode alone is a change; so are the other options that
    // change the resolution.
    GraphicsConfig developer = base;
    developer.developer_mode = true;
    EXPECT_TRUE(context->update_config(base, developer));
    EXPECT_EQ(take_calls(), (Calls {"updateUserConfiguration false"}));
    for (auto field : {&GraphicsConfig::res_option, &GraphicsConfig::ar_option, &GraphicsConfig::ds_option}) {
        GraphicsConfig changed = base;
        // The 2 has to differ from the default of each of the three fields, otherwise the records
        // would be equal and the call would return false.
        changed.*field = 2;
        EXPECT_TRUE(context->update_config(base, changed));
        EXPECT_EQ(take_calls(), (Calls {"updateUserConfiguration true"}));
    }
    // The construction-only settings are not touched by a change.
    GraphicsConfig api = base;
    api.api_option = 1;
    // Planted by hand: api_option 1 would map to D3D12, so finding Vulkan afterwards proves that
    // the field was not written. The call still returns true, as the records do differ.
    application->user.graphicsAPI = GraphicsAPI::Vulkan;
    EXPECT_TRUE(context->update_config(base, api));
    EXPECT_EQ(application->user.graphicsAPI, GraphicsAPI::Vulkan);
}

TEST_F(RendererContextTest, FrameSlots) {
    prepare = [](FakeApplication& app) { app.refreshRate = 0; };
    create();
    take_calls();

    nucleon::OSTask task;
    // The guest_task constants are byte offsets, hence the division by 4 to index 32-bit words.
    task.words[nucleon::guest_task::ucode / 4] = 0x80123456;
    task.words[nucleon::guest_task::ucode_data / 4] = 0xA4001000;
    task.words[nucleon::guest_task::data_ptr / 4] = 0x80345678;
    context->send_dl(task);
    // Addresses lose their upper bits on the way: 0x80123456 becomes 0x123456. With 0xA4001000
    // becoming 0x1000, bit 26 must be cleared as well; dropping just the top three bits would
    // leave 0x4001000. The RSP is reset before the microcode is loaded, and the list runs last.
    EXPECT_EQ(take_calls(), (Calls {"resetRSP", "loadUCodeGBI 0x123456 0x1000", "processDisplayLists 0x345678 0 true"}));

    context->send_dummy_workload(0x80700000);
    // The timer encloses the whole workload, and fullSync comes after the fill. Unlike the
    // addresses in send_dl, this one is passed on with its upper bits in place.
    EXPECT_EQ(take_calls(),
        (Calls {"startDisplayListTimer", "setColorImage 0 2 320 0x80700000", "setOtherMode 0x382c30 0x0", "fillRect 0 0 1280 960",
            "fullSync", "endDisplayListTimer"}));

    // The context was created with PresentEarly already, so this also shows that the hand-over
    // takes place when the mode does not change.
    context->enable_present_early();
    EXPECT_EQ(take_calls(), Calls {"updateEnhancementConfiguration"});
    EXPECT_EQ(application->enhancementsHandedOver.presentationMode, PresentationMode::PresentEarly);

    context->shutdown();
    EXPECT_EQ(take_calls(), Calls {"end"});
}

TEST_F(RendererContextTest, ScreenUpdatesPassTheRefreshRateOnWhenItChanges) {
    create();
    take_calls();
    // Rates as the present thread reports them, and the texts the settings
    // get: only a change to a known (non-zero) rate.
    const struct {
        std::uint32_t rate;
        Calls calls;
    } steps[] = {
        {0, {"updateScreen 0x0 0"}},
        {60, {"updateScreen 0x0 0", "refresh rate 60"}},
        {60, {"updateScreen 0x0 0"}},
        {0, {"updateScreen 0x0 0"}},
        {60, {"updateScreen 0x0 0", "refresh rate 60"}},
        {144, {"updateScreen 0x0 0", "refresh rate 144"}},
    };
    for (const auto& step : steps) {
        application->refreshRate = step.rate;
        context->update_screen();
        EXPECT_EQ(take_calls(), step.calls) << step.rate;
        // The getter follows each step, 0 included, even where the settings are told nothing.
        EXPECT_EQ(context->get_display_framerate(), step.rate);
    }
    // The renderer reads the VI registers the runtime last presented, copied
    // before each update into the registers the application was made over.
    nucleon::ViRegisters presented;
    presented.origin = 0x100000;
    presented.width = 320;
    nucleon::test_hooks::set_presented_vi_registers(presented);
    // The rate is still 144 from the last step, so no refresh-rate entry joins the call. Origin
    // and width can only appear if the copy was made before updateScreen.
    context->update_screen();
    EXPECT_EQ(take_calls(), Calls {"updateScreen 0x100000 320"});
}

TEST(ResolutionScale, ByModeAndHeight) {
    User settings;
    settings.resolution = User::Resolution::WindowIntegerScale;
    // The height is divided by 240, rounded up and kept at 1 or more: 721 gives 4, 1080 gives 4.5
    // and so 5, 0 gives 1. The largest height guards the rounding: adding 239 in 32 bits would
    // wrap round to 238 and end at 1 instead of 17895698.
    const struct {
        std::uint32_t height;
        float scale;
    } heights[] = {{720, 3.0f}, {721, 4.0f}, {240, 1.0f}, {100, 1.0f}, {0, 1.0f}, {1080, 5.0f}, {0xFFFFFFFF, 17895698.0f}};
    for (const auto& c : heights) {
        EXPECT_EQ(resolution_scale_for(settings, c.height), c.scale) << c.height;
    }
    settings.resolution = User::Resolution::Manual;
    // The manual mode returns the multiplier as it is, without rounding and whatever the height.
    // Original ignores both and gives 1, although the multiplier is still 2.5 at that point.
    settings.resolutionMultiplier = 2.5;
    EXPECT_EQ(resolution_scale_for(settings, 720), 2.5f);
    settings.resolution = User::Resolution::Original;
    EXPECT_EQ(resolution_scale_for(settings, 720), 1.0f);
}

TEST_F(RendererContextTest, ResolutionScaleReadsTheLiveSettings) {
    prepare = [](FakeApplication& app) { app.height = 721; };
    GraphicsConfig config;
    config.res_option = 2; // Auto
    nucleon::renderer::store_graphics_config(config);
    create();
    // Auto with a height of 721 rounds up to 4.
    EXPECT_EQ(context->get_resolution_scale(), 4.0f);
    GraphicsConfig manual = config;
    manual.res_option = 1;
    manual.ds_option = 3;
    // The height stays at 721. Options 1 and 3 make the multiplier 2 x 3 = 6, so the new scale
    // shows that it is worked out from the current settings at each call and not kept from
    // construction.
    context->update_config(config, manual);
    EXPECT_EQ(context->get_resolution_scale(), 6.0f);
}

TEST(MsaaLevel, FromTheSharedMasks) {
    using C = RenderSampleCounts;
    const C c1 = C::COUNT_1, c2 = C::COUNT_2, c4 = C::COUNT_4, c8 = C::COUNT_8;
    // Level n stands for 2^n samples, and the steps are climbed one at a time through what both
    // masks share. Without 2 samples the level is 0 even if 4 and 8 are there; with 1, 2 and 8 it
    // stops at 1. No sample locations means 0 whatever the masks say.
    const struct {
        bool locations;
        C color, depth;
        std::int32_t level;
    } cases[] = {
        {false, c1 | c2 | c4 | c8, c1 | c2 | c4 | c8, 0},
        {true, c1, c1, 0},
        {true, c1 | c2, c1 | c2 | c4, 1},
        {true, c1 | c2 | c4, c1 | c2 | c4 | c8, 2},
        {true, c1 | c2 | c4 | c8, c1 | c2 | c4 | c8, 3},
        {true, c1 | c4 | c8, c1 | c4 | c8, 0},
        {true, c1 | c2 | c8, c1 | c2 | c8, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(msaa_level_for(c.locations, c.color, c.depth), c.level)
            << c.locations << " " << static_cast<int>(c.color) << " " << static_cast<int>(c.depth);
    }
}

TEST_F(RendererContextTest, WithoutSampleLocationsTheLevelIsZero) {
    prepare = [](FakeApplication& app) {
        app.sampleLocations = false;
        // With sample locations these masks would give level 2, so the 0 comes from the missing
        // support alone. The settings are still told, with false.
        app.colorCounts = app.depthCounts = RenderSampleCounts::COUNT_1 | RenderSampleCounts::COUNT_2 | RenderSampleCounts::COUNT_4;
    };
    create();
    EXPECT_EQ(get_max_msaa_level(), 0);
    EXPECT_EQ(events.back(), "set_msaa_support false");
}

// ---- Texture packs -------------------------------------------------------------

class TexturePackTest : public RendererContextTest {
protected:
    void SetUp() override {
        // Must come first: the base set-up clears all services and would wipe out the ones added
        // below. create() comes last, when all of them are in place.
        RendererContextTest::SetUp();
        RendererContextServices& services = renderer_context_services();
        services.get_mod_order_index = [this](const std::string& id) {
            const auto found = positions.find(id);
            // -1 means that the mod has no known position; such packs are placed behind the
            // others.
            return found != positions.end() ? found->second : -1;
        };
        services.get_mod_path = [](const std::string& id) { return std::filesystem::path("mods") / id; };
        services.get_mod_config = [this](talvex::mods::ModContext&, const std::string& id) -> const talvex::config::Config* {
            const auto found = configs.find(id);
            // Null stands for a mod without a configuration, which leaves its pack on. Otherwise
            // the pointer goes into the map, whose entries keep their address when others are
            // added.
            return found != configs.end() ? &found->second : nullptr;
        };
        services.show_error_box = [this](const char* text) { errors.emplace_back(text); };
        create();
        take_calls();
    }

    // The texture cache's calls made by the drain at the next display list.
    Calls drain() {
        // An empty task is enough, as sending a display list is what works off the queued actions.
        // The other calls this causes, such as resetRSP, are filtered out below.
        context->send_dl(nucleon::OSTask {});
        Calls calls;
        for (const std::string& call : take_calls()) {
            // rfind with position 0 can match only at the very start, which makes it a prefix
            // test.
            if (call.rfind("loadReplacement", 0) == 0 || call == "clearReplacements") {
                calls.push_back(call);
            }
        }
        return calls;
    }

    // Makes the config on first use and returns the same one afterwards, so a test can add several
    // options to one mod.
    talvex::config::Config& config_of(const std::string& id) { return configs.try_emplace(id, "Mod Config", id, false).first->second; }

    std::map<std::string, std::int32_t> positions;
    std::map<std::string, talvex::config::Config> configs;
    std::vector<std::string> errors;
    talvex::mods::ModContext& mods = talvex::mods::mod_context();
};

TEST_F(TexturePackTest, EnablingLoadsThePackAndItsOptionSwitchesIt) {
    positions = {{"plain", 0}, {"off", 1}};
    EXPECT_EQ(drain(), Calls {}); // nothing queued, nothing handed over

    on_texture_pack_enabled(mods, "plain"); // no configuration at all
    EXPECT_EQ(drain(), Calls {"loadReplacementDirectories mods/plain"});

    config_of("off").add_bool_option(texture_pack_enable_option_id, "HD textures", "", false);
    on_texture_pack_enabled(mods, "off");
    // Loading a pack whose option is off still hands the list over again, just without that pack.
    EXPECT_EQ(drain(), Calls {"loadReplacementDirectories mods/plain"}); // loaded, but disabled

    enable_texture_pack("off"); // the mod's page turns it on
    // No second load is needed: the pack was already loaded and only had to be switched on. Its
    // place after "plain" comes from `positions`.
    EXPECT_EQ(drain(), Calls {"loadReplacementDirectories mods/plain mods/off"});

    on_texture_pack_disabled("plain");
    EXPECT_EQ(drain(), Calls {"loadReplacementDirectories mods/off"});
    disable_texture_pack("off");
    // With no pack left, the replacements are cleared instead of an empty list being loaded.
    EXPECT_EQ(drain(), Calls {"clearReplacements"});
}

TEST_F(TexturePackTest, OptionKindsDecideTheFirstState) {
    const std::vector<talvex::config::EnumOption> two = {{0, "Off"}, {1, "On"}};
    const std::vector<talvex::config::EnumOption> three = {{0, "Off"}, {1, "Low"}, {2, "High"}};
    config_of("bool-on").add_bool_option(texture_pack_enable_option_id, "", "", true);
    config_of("enum-on").add_enum_option(texture_pack_enable_option_id, "", "", two, 1);
    config_of("enum-off").add_enum_option(texture_pack_enable_option_id, "", "", two, 0);
    config_of("enum-three").add_enum_option(texture_pack_enable_option_id, "", "", three, 0);           // not a switch: stays on
    config_of("number").add_number_option(texture_pack_enable_option_id, "", "", 0, 1, 1, 0, false, 0); // likewise
    config_of("other-option").add_bool_option("hd", "", "", false);
    for (const char* id : {"bool-on", "enum-on", "enum-off", "enum-three", "number", "other-option"}) {
        // Taken before the next line inserts the id, so the first pack gets 0, the next 1, and the
        // expected order is that of the loop.
        const auto position = static_cast<std::int32_t>(positions.size());
        positions[id] = position;
        on_texture_pack_enabled(mods, id);
    }
    // Only "enum-off" is missing. An option of an unsuitable kind, or one under another id, leaves
    // its pack on.
    EXPECT_EQ(drain(), Calls {"loadReplacementDirectories mods/bool-on mods/enum-on mods/enum-three mods/number mods/other-option"});
    // Unsuitable options raise no error box while packs are loaded; EnableOptionKinds covers the
    // reporting that a caller can ask for.
    EXPECT_TRUE(errors.empty());
}

TEST_F(TexturePackTest, LoadAndUnloadInOneDrainClearTheReplacements) {
    on_texture_pack_enabled(mods, "a");
    on_texture_pack_disabled("a");
    // Both actions are worked off before anything is handed over, so the pack never shows up in a
    // list and there is one call, not two.
    EXPECT_EQ(drain(), Calls {"clearReplacements"});
    // A reorder alone hands the (empty) list over again.
    on_texture_packs_reordered();
    EXPECT_EQ(drain(), Calls {"clearReplacements"});
}

TEST_F(TexturePackTest, PacksFollowTheModOrderAndUnknownPositionsComeLast) {
    positions = {{"third", 3}, {"first", 1}};
    for (const char* id : {"third", "nowhere", "first"}) {
        on_texture_pack_enabled(mods, id);
    }
    // "nowhere" has position -1 and yet comes last; sorting by the bare number would have put it
    // first.
    EXPECT_EQ(drain(), Calls {"loadReplacementDirectories mods/first mods/third mods/nowhere"});
    positions = {{"third", 0}, {"first", 1}, {"nowhere", 2}};
    // The positions are looked up again for the new order, and no pack has to be loaded a second
    // time.
    on_texture_packs_reordered();
    EXPECT_EQ(drain(), Calls {"loadReplacementDirectories mods/third mods/first mods/nowhere"});
}

TEST_F(TexturePackTest, ActionsFromOtherThreadsReachTheDrain) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Captures t by value, since the loop changes it while the threads run. The ids t * 50 + i
        // run from 0 to 199 without repeats.
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                on_texture_pack_enabled(talvex::mods::mod_context(), "mod" + std::to_string(t * 50 + i));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const Calls calls = drain();
    ASSERT_EQ(calls.size(), 1u);
    // Each directory adds exactly one space to the logged line and the ids contain none, so the
    // number of spaces is the number of packs: 4 x 50 = 200. A lost action would lower it.
    EXPECT_EQ(std::count(calls[0].begin(), calls[0].end(), ' '), 200);
}

TEST_F(TexturePackTest, EnableOptionKinds) {
    using talvex::config::ConfigOption;
    using talvex::config::ConfigOptionType;
    talvex::config::Config& config = config_of("kinds");
    config.add_bool_option(texture_pack_enable_option_id, "", "", false);
    // Held by value, because the same id is added again with another kind below and the lookup
    // then gives the newer option.
    const ConfigOption boolean = config.get_option_by_id(texture_pack_enable_option_id);
    config.add_enum_option(texture_pack_enable_option_id, "", "", {{0, "Off"}, {1, "On"}}, 0);
    const ConfigOption two = config.get_option_by_id(texture_pack_enable_option_id);
    config.add_enum_option(texture_pack_enable_option_id, "", "", {{0, "Off"}, {1, "Low"}, {2, "High"}}, 0);
    const ConfigOption three = config.get_option_by_id(texture_pack_enable_option_id);
    config.add_number_option(texture_pack_enable_option_id, "", "", 0, 1, 1, 0, false, 0);
    const ConfigOption number = config.get_option_by_id(texture_pack_enable_option_id);
    config.add_bool_option("hd_textures", "", "", false);
    const ConfigOption other = config.get_option_by_id("hd_textures");

    const std::string opening = "Mod has the special config option id for enabling an HD texture pack (\"_talvex_texture_pack_enabled\"), ";
    const struct {
        const ConfigOption& option;
        bool result;
        std::string error;
    } cases[] = {
        {boolean, true, ""},
        {two, true, ""},
        {three, false, opening + "but the config option doesn't have exactly 2 values."},
        {number, false, opening + "but the config option is not an enum."},
        {other, false, ""},
    };
    for (const auto& c : cases) {
        // Asking for a report changes only whether the text is shown, not the result. A different
        // option id is no error, so it gives false without a text either way.
        for (bool report : {false, true}) {
            errors.clear();
            EXPECT_EQ(is_texture_pack_enable_option(c.option, report), c.result) << c.option.id;
            EXPECT_EQ(errors, report && !c.error.empty() ? std::vector<std::string> {c.error} : std::vector<std::string> {});
        }
    }

    // Without an error box the text goes to standard output.
    renderer_context_services().show_error_box = nullptr;
    testing::internal::CaptureStdout();
    // The result is not needed here. The fallback text differs from the box's only in the prefix
    // and the line end.
    is_texture_pack_enable_option(number, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ERROR] " + opening + "but the config option is not an enum.\n");
}

} // namespace
} // namespace talvexui::renderer
