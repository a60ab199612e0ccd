// The three base exports, reached by name through the export table as mods
// reach them.
#include "shell/base_exports.h"

#include "nucleon/events.h"
#include "nucleon/graphics_config.h"
#include "nucleon/renderer_context.h"
#include "nucleon/runtime_state.h"
#include "talvex/core_state.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace talvex;

std::int32_t g_width = 0;
std::int32_t g_height = 0;

void fake_window_size(std::int32_t* width, std::int32_t* height) {
    *width = g_width;
    *height = g_height;
}

class BaseExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        talvex::test_hooks::reset_core_state();
        nucleon::test_hooks::reset_runtime_state();
        shell::register_base_exports();
        shell::set_window_size_query(fake_window_size);
        memory_ = GuestMemory::reserve();
        ASSERT_TRUE(memory_);
    }
    void TearDown() override {
        shell::set_window_size_query(nullptr);
        talvex::test_hooks::reset_core_state();
        nucleon::test_hooks::reset_runtime_state(); // drops the posted configuration updates too
    }

    static void set_options(std::int32_t ar_option, std::int32_t rr_option, std::int32_t rr_manual_value = 0) {
        nucleon::renderer::GraphicsConfig config;
        config.ar_option = ar_option;
        config.rr_option = rr_option;
        config.rr_manual_value = rr_manual_value;
        nucleon::renderer::store_graphics_config(config);
    }

    // Calls an export found by its name.
    void call(const char* name, cpu_context& ctx) {
        translated_func* func = overlays::find_export(name);
        ASSERT_NE(func, nullptr) << name;
        func(memory_.rdram(), &ctx);
    }

    GuestMemory memory_;
};

TEST_F(BaseExportsTest, WindowResolutionWritesBothSignedWords) {
    constexpr std::uint32_t width_at = 0x80200000u;
    constexpr std::uint32_t height_at = 0x80200010u;
    const struct {
        std::int32_t width, height;
        bool have_query;
    } cases[] = {
        {1600, 900, true},
        {3840, 2160, true},
        {0, 0, true}, // a minimised window
        {1600, 900, false}, // no query set yet: 0 x 0
    };
    for (const auto& c : cases) {
        g_width = c.width;
        g_height = c.height;
        shell::set_window_size_query(c.have_query ? fake_window_size : nullptr);
        store_u32(memory_.rdram(), width_at, 0xDEADBEEFu);
        store_u32(memory_.rdram(), height_at, 0xDEADBEEFu);
        cpu_context ctx;
        set_arg(&ctx, 0, width_at);
        set_arg(&ctx, 1, height_at);
        call("talvex_get_window_resolution", ctx);
        const std::int32_t expected_width = c.have_query ? c.width : 0;
        const std::int32_t expected_height = c.have_query ? c.height : 0;
        EXPECT_EQ(load_s32(memory_.rdram(), width_at), expected_width);
        EXPECT_EQ(load_s32(memory_.rdram(), height_at), expected_height);
    }
}

TEST_F(BaseExportsTest, AspectRatioExpandsOnlyToAWiderWindow) {
    const float own = 4.0f / 3.0f;
    const struct {
        std::int32_t ar_option;
        std::int32_t width, height;
        float expected;
    } cases[] = {
        {0, 1920, 1080, own},                  // "Original" even in a wide window
        {1, 1920, 1080, 1920.0f / 1080.0f},    // "Expand" in a wide window
        {1, 1000, 1000, own},                  // "Expand" in a narrower window
        {1, 640, 480, own},                    // the same ratio
        {1, 1600, 0, own},                     // no height: nothing to expand to
        {2, 1920, 1080, own},                  // other values: the own ratio
    };
    for (const auto& c : cases) {
        set_options(c.ar_option, 0);
        g_width = c.width;
        g_height = c.height;
        cpu_context ctx;
        set_f12(&ctx, own);
        ctx.f[0].fl = -1.0f;
        call("talvex_get_target_aspect_ratio", ctx);
        EXPECT_FLOAT_EQ(ctx.f[0].fl, c.expected) << c.ar_option << " " << c.width << "x" << c.height;
        EXPECT_TRUE(std::isfinite(ctx.f[0].fl));
    }
}

TEST_F(BaseExportsTest, TargetFramerateFollowsTheRefreshRateOption) {
    const struct {
        std::int32_t rr_option;
        std::int32_t manual;
        std::int32_t frames;
        std::int64_t expected;
    } cases[] = {
        {0, 0, 1, 60},
        {0, 0, 2, 30},
        {0, 0, 3, 20},
        {0, 0, 7, 8},     // integer division
        {0, 0, 0, 60},    // no division by zero
        {0, 0, -2, -30},  // a negative count divides as signed, sign-extended
        {0, 0, std::numeric_limits<std::int32_t>::min(), 0},
        {1, 0, 2, 60},    // the display's rate: 60 before the renderer reports one
        {2, 120, 2, 120}, // the manual rate whatever a0 says
        {2, 144, 0, 144},
        {5, 120, 2, 30},  // an unknown value counts as "Original"
    };
    for (const auto& c : cases) {
        set_options(0, c.rr_option, c.manual);
        cpu_context ctx;
        set_arg(&ctx, 0, static_cast<std::uint32_t>(c.frames));
        ctx.r[r_v0] = 0x5555;
        call("talvex_get_target_framerate", ctx);
        EXPECT_EQ(static_cast<std::int64_t>(ctx.r[r_v0]), c.expected) << c.rr_option << " " << c.frames;
    }
    EXPECT_EQ(nucleon::display_refresh_rate(), 60u);
}

} // namespace
