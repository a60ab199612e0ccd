// The graphics configuration, the target frame rate and the graphics API
// names, without any thread.
#include "nucleon/events.h"
#include "nucleon/graphics_config.h"
#include "nucleon/renderer_context.h"
#include "nucleon/runtime_state.h"
#include "nucleon/tasks.h"

#include <gtest/gtest.h>

#include <variant>

namespace {

using namespace nucleon;

class GraphicsConfiguration : public ::testing::Test {
protected:
    void SetUp() override { nucleon::test_hooks::reset_runtime_state(); }
    void TearDown() override { nucleon::test_hooks::reset_runtime_state(); }
    // Update actions waiting in the graphics queue (taken out).
    int pending_updates() {
        int n = 0;
        GraphicsAction action;
        while (nucleon::test_hooks::take_graphics_action(action)) {
            EXPECT_TRUE(std::holds_alternative<UpdateConfigAction>(action));
            ++n;
        }
        return n;
    }
};

TEST_F(GraphicsConfiguration, StartsZeroedAndEveryStorePostsAnUpdate) {
    EXPECT_EQ(renderer::get_graphics_config(), renderer::GraphicsConfig {});
    renderer::GraphicsConfig config;
    config.developer_mode = true;
    config.res_option = 1;
    config.wm_option = 1;
    config.hr_option = 2;
    config.api_option = 2;
    config.ar_option = 1;
    config.msaa_option = 3;
    config.rr_option = 2;
    config.hpfb_option = 1;
    config.rr_manual_value = 144;
    config.ds_option = 2;
    renderer::store_graphics_config(config);
    renderer::store_graphics_config(config); // the same again still posts
    EXPECT_EQ(renderer::get_graphics_config(), config);
    EXPECT_EQ(pending_updates(), 2);
}

TEST_F(GraphicsConfiguration, TargetFramerateFollowsTheRefreshRateOption) {
    const struct {
        std::int32_t rr_option;
        std::int32_t manual;
        std::uint32_t default_rate;
        std::uint32_t expected;
    } cases[] = {
        {0, 120, 30, 30},  // the caller's default
        {1, 120, 30, 60},  // the display's rate: 60 before the renderer reports one
        {2, 120, 30, 120}, // the manual rate whatever the default
        {2, 0, 30, 0},
        {3, 120, 20, 20},  // values the runtime does not know: the default
        {-1, 120, 20, 20},
    };
    for (const auto& c : cases) {
        renderer::GraphicsConfig config;
        config.rr_option = c.rr_option;
        config.rr_manual_value = c.manual;
        renderer::store_graphics_config(config);
        EXPECT_EQ(get_target_framerate(c.default_rate), c.expected) << c.rr_option << " " << c.manual;
    }
}

TEST(GraphicsApiNames, BuiltInNamesWithoutTheShellsCallback) {
    renderer::store_renderer_callbacks({});
    const struct {
        std::int32_t code;
        const char* name;
    } cases[] = {
        {0, "Auto"}, {1, "D3D12"}, {2, "Vulkan"}, {3, "Metal"}, {7, "[Unknown graphics API]"}, {-1, "[Unknown graphics API]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(renderer::get_graphics_api_name(static_cast<GraphicsApi>(c.code)), c.name) << c.code;
    }
}

} // namespace
