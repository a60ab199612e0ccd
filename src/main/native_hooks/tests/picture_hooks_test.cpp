// The hooks that fit the 4:3 picture to the window, the boot ROM word, the
// near plane and the play-mode selection.
#include "native_hooks/hooks.h"
#include "native_hooks/settings.h"

#include "nucleon/graphics_config.h"
#include "nucleon/runtime_state.h"
#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"
#include "talvex/translated.h"
#include "translated/game/camera.h"

#include <gtest/gtest.h>

namespace {

using namespace korvalis::game;

// The size source is a plain function that carries no data, so configure passes the window size to
// it through these globals.
int g_width = 0;
int g_height = 0;
void window_size(int* w, int* h) {
    *w = g_width;
    *h = g_height;
}

// ar_option 1 = "Expand"; hr_option 0 "Original", 1 "Clamp16x9", 2 follows the window.
void configure(std::int32_t ar_option, std::int32_t hr_option, int width, int height) {
    // Starts from a default configuration each time, so options set by an earlier case do not
    // carry over.
    nucleon::renderer::GraphicsConfig config;
    config.ar_option = ar_option;
    config.hr_option = hr_option;
    nucleon::renderer::store_graphics_config(config);
    g_width = width;
    g_height = height;
}

// Resets the shared hook and runtime state both before and after each test, since the hook record
// lives for the whole process.
class PictureHooks : public ::testing::Test {
protected:
    void SetUp() override {
        nucleon::test_hooks::reset_runtime_state();
        native_hooks::test_hooks::reset_native_hooks();
        // Must follow the reset, which clears the source; without it every aspect factor would be
        // 1.
        native_hooks::set_window_size_source(window_size);
    }
    void TearDown() override {
        native_hooks::test_hooks::reset_native_hooks();
        nucleon::test_hooks::reset_runtime_state();
    }
};

// The rows with options 0 and 2 use the same wide window as the 64:27 row, so only the option can
// account for their factor of 1.
TEST_F(PictureHooks, TheAspectFactorFollowsTheWindowOnlyWhenExpanding) {
    const struct {
        std::int32_t ar;
        int w, h;
        float f;
    } cases[] = {
        {0, 2560, 1080, 1.0f},       // "Original"
        {1, 2560, 1080, 1.7777778f}, // 64:27
        {1, 1920, 1080, 1.3333333f},
        {1, 640, 480, 1.0f},
        {1, 480, 640, 1.0f}, // narrower than 4:3: never below 1
        {1, 640, 0, 1.0f},   // no height
        {2, 2560, 1080, 1.0f},
    };
    for (const auto& c : cases) {
        configure(c.ar, 0, c.w, c.h);
        EXPECT_FLOAT_EQ(native_hooks::aspect_factor(), c.f) << c.ar << " " << c.w << "x" << c.h;
    }
    // Without a source the height stays 0, so even the expanding option gives 1.
    native_hooks::set_window_size_source(nullptr);
    configure(1, 0, 2560, 1080);
    EXPECT_EQ(native_hooks::aspect_factor(), 1.0f) << "no window size known yet";
}

TEST_F(PictureHooks, LayersWidenByTheFixedFactorAndNeverPast32000) {
    // Single precision: 19200 × 1.06 is 20351.998, truncated.
    configure(0, 0, 2560, 1080);
    EXPECT_EQ(widescreen_layer_scale_begin(19200), 20351);
    // In exact arithmetic 14400 × 1.06 is 15264; the single-precision product falls just below,
    // and truncation gives 15263.
    EXPECT_EQ(widescreen_layer_scale_x(14400), 15263);
    EXPECT_EQ(widescreen_layer_div_x(32000), 32000) << "divisor 1";

    configure(1, 0, 2560, 1080);
    // The widened 36181 exceeds the limit, so the width is cut to 32000 and the divisor is kept
    // for the two calls below.
    EXPECT_EQ(widescreen_layer_scale_begin(19200), 32000);
    // divisor = 19200 × 1.06 × 1.7777778 / 32000 ≈ 1.1307
    EXPECT_EQ(widescreen_layer_div_x(32000), 28301);
    // 14400 × 1.06 / 1.1307 gives 13500: the position shrinks by the same divisor as the width.
    EXPECT_EQ(widescreen_layer_scale_x(14400), 13500);
    // The next pass takes its own divisor.
    configure(1, 0, 1920, 1080);
    // 19200 × 1.06 × 1.3333 is about 27136, under the limit, so the divisor returns to 1 and the
    // next line sees 32000 unchanged.
    EXPECT_EQ(widescreen_layer_scale_begin(19200), 27135);
    EXPECT_EQ(widescreen_layer_div_x(32000), 32000);
}

// Each list is one text pass, and its order matters because a glyph is compared with the one
// before it. At 21:9 the clamped shift is 0.3333 × 124.9 = 41.63, truncated to 41, so 100 lands on
// 141.
TEST_F(PictureHooks, HudGlyphsAwayFromTheCentreMoveOutwardsInRuns) {
    struct Glyph {
        std::int32_t x, y, placed;
    };
    const struct {
        const char* name;
        std::int32_t hr;
        int w, h;
        std::vector<Glyph> glyphs;
    } cases[] = {
        {"Clamp16x9 on 21:9: shift 41.63", 1, 2560, 1080, {{100, 10, 141}, {-100, 20, -141}, {20, 30, 20}, {40, -78, 40}}},
        {"Original: no shift", 0, 2560, 1080, {{100, 10, 100}, {-100, 10, -100}}},
        {"following the window: (1.7778 - 1) × 124.9 = 97.1", 2, 2560, 1080, {{100, 10, 197}, {-36, 11, -133}}},
        {"a run of glyphs 8 apart keeps its first shift, into the centre too", 1, 2560, 1080,
            {{-44, 5, -85}, {-36, 5, -77}, {-28, 5, -69}, {-20, 5, -61}}},
        {"runs go both ways; another line or step starts afresh", 1, 2560, 1080,
            {{44, 5, 85}, {36, 5, 77}, {28, 6, 28}, {36, 6, 36}, {46, 6, 87}, {30, 6, 30}}},
        {"the fixed glyph starts a run that carries no shift", 1, 2560, 1080, {{40, -78, 40}, {48, -78, 48}, {56, -78, 56}}},
        {"the centre is -35 ... 35", 1, 2560, 1080, {{35, 1, 35}, {-35, 2, -35}, {36, 3, 77}, {-36, 4, -77}}},
        {"x = 0 would shift left but lies in the centre", 1, 2560, 1080, {{0, 1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configure(1, c.hr, c.w, c.h);
        // Also ends the run left by the previous case, so a case's first glyph is judged on its
        // own.
        hud_text_shift_begin();
        for (const Glyph& g : c.glyphs) {
            EXPECT_EQ(hud_text_shift_x(g.x, g.y), g.placed) << "glyph at (" << g.x << ", " << g.y << ")";
        }
        hud_text_shift_end();
        EXPECT_EQ(hud_text_shift_x(100, 0), 100) << "off after the text";
    }
}

TEST_F(PictureHooks, BeginEndsAGlyphRun) {
    configure(1, 1, 2560, 1080);
    hud_text_shift_begin();
    EXPECT_EQ(hud_text_shift_x(-36, 0), -77);
    hud_text_shift_begin();
    // -28 is one glyph advance from -36 on the same line, so a surviving run would have placed it
    // at -69.
    EXPECT_EQ(hud_text_shift_x(-28, 0), -28) << "a new text pass: no run to continue";
}

// Adds guest memory for the hooks that read or write game words; each test reserves its own.
class GuestHooks : public PictureHooks {
protected:
    void SetUp() override {
        // The base set-up comes first, so the hook state is already reset if the reservation fails
        // and the assertion returns early.
        PictureHooks::SetUp();
        memory_ = talvex::GuestMemory::reserve();
        ASSERT_TRUE(memory_);
        rdram_ = memory_.rdram();
    }
    talvex::GuestMemory memory_;
    std::uint8_t* rdram_ = nullptr;
};

// Results are truncated toward zero: -1200 gives -999, not -1000. In the row with both factors,
// 1200 / (1.7778 × 1.9 × 1.2) is 296.05, giving 296, while the vertical scale ignores the window
// and stays 704.
TEST_F(GuestHooks, ModelTestsScaleByAspectAndTheFirstPersonView) {
    const struct {
        std::int32_t ar;
        bool first_person;
        std::int32_t a, aspect, fov;
    } cases[] = {
        {0, false, 1200, 999, 1200}, // "Original": only the fixed 1.2 (999.99994)
        {1, false, 1200, 562, 1200}, // 1200 / (1.7778 × 1.2)
        {0, true, 1200, 526, 704},   // 1200 / (1.9 × 1.2); 1200 / (1.42 × 1.2)
        {1, true, 1200, 296, 704},
        {0, false, -1200, -999, -1200},
    };
    for (const auto& c : cases) {
        configure(c.ar, 0, 2560, 1080);
        talvex::store_u32(rdram_, camera::first_person_active_word, static_cast<std::uint32_t>(c.first_person ? 1 : 0));
        EXPECT_EQ(model_aspect_scale(rdram_, c.a), c.aspect) << c.ar << " " << c.first_person;
        EXPECT_EQ(model_fov_scale(rdram_, c.a), c.fov) << c.ar << " " << c.first_person;
    }
}

TEST_F(GuestHooks, TheNearPlaneIs25InTheFirstPersonViewAtTheCallersSixteenthStackByte) {
    cpu_context ctx;
    const std::uint32_t sp = 0x80300000u;
    // The register is wider than an address, so the stack pointer is stored sign-extended.
    ctx.r[talvex::r_sp] = talvex::sext32(sp);
    talvex::store_f32(rdram_, sp + 16, 100.0f);
    // With the first-person word still zero, the call must leave the caller's value of 100 alone.
    first_person_near_plane(rdram_, &ctx);
    EXPECT_EQ(talvex::load_f32(rdram_, sp + 16), 100.0f);
    talvex::store_u32(rdram_, camera::first_person_active_word, static_cast<std::uint32_t>(1));
    first_person_near_plane(rdram_, &ctx);
    EXPECT_EQ(talvex::load_f32(rdram_, sp + 16), 25.0f);
    // The words on either side still read zero, showing that only the one at offset 16 was
    // written.
    EXPECT_EQ(talvex::load_f32(rdram_, sp + 12), 0.0f);
    EXPECT_EQ(talvex::load_f32(rdram_, sp + 20), 0.0f);
}

TEST_F(GuestHooks, TheBootRomWordIsBigEndianAndZeroPastTheImage) {
    // The image has ten bytes, so offset 6 is the last at which a whole word fits.
    talvex::set_rom({0x80, 0x37, 0x12, 0x40, 0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02});
    const std::uint32_t d = 0x80200000u;
    const struct {
        std::uint32_t address;
        std::uint32_t word;
    } cases[] = {
        {0xB0000000u, 0x80371240u},
        {0xB0000004u, 0xDEADBEEFu},
        {0x10000005u, 0xADBEEF01u}, // any segment: the offset is the low 28 bits
        {0xB0000006u, 0xBEEF0102u}, // the last whole word
        {0xB0000007u, 0u},          // runs past the end
        {0xBFFFFFFFu, 0u},
    };
    for (const auto& c : cases) {
        // The filler makes an untouched destination visible: past the end the hook has to store 0,
        // not skip the store.
        talvex::store_u32(rdram_, d, 0x55555555u);
        EXPECT_EQ(read_rom_word_hook(rdram_, c.address, d), 0);
        EXPECT_EQ(talvex::load_u32(rdram_, d), c.word) << std::hex << c.address;
    }
    // Leaves an empty image, so later tests do not read these ten bytes.
    talvex::set_rom({});
}

TEST_F(PictureHooks, PlayModeSelectTurnsTwoPlayersIntoSimultaneousPlayWhenChosen) {
    // The reset in the set-up leaves the setting off, so every mode must come back unchanged.
    for (std::int32_t mode : {0, 1, 2, 3}) {
        EXPECT_EQ(two_player_mode_select(mode), mode);
    }
    native_hooks::set_simultaneous_two_player(true);
    EXPECT_EQ(two_player_mode_select(1), 3);
    EXPECT_EQ(two_player_mode_select(0), 0);
    EXPECT_EQ(two_player_mode_select(2), 2);
    // Here the mode is set directly: the flag follows the mode passed in, not the setting, which
    // is still on when mode 1 clears it.
    two_player_mode_set(3);
    EXPECT_TRUE(simultaneous_play_active());
    two_player_mode_set(1);
    EXPECT_FALSE(simultaneous_play_active());
}

// Each call returns the value it replaces: first the 0 left by the reset, then 0.5. Storing a
// value does not by itself make analog aiming active.
TEST_F(PictureHooks, TheAimValueIsExchanged) {
    EXPECT_EQ(analog_aim_set_value(0.5f), 0.0f);
    EXPECT_EQ(analog_aim_set_value(-1.0f), 0.5f);
    EXPECT_FALSE(analog_aim_active());
}

} // namespace
