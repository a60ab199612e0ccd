// The backdrop pass and its layers: which layer each kind draws (negative
// kinds as their absolute value, none past 10 while the projection, render
// mode and view rotation handling stay), the colour modes (white and black
// bands whatever the mode, black for a mode outside 0-2), the short layer in
// play with the view toggle, the noise grid's colours, the wave mesh's even
// mix at vertex 0, the feedback strips' source in the previous frame, a
// refused budget, and every kind's list as golden text at a 4:3 window.
#include "harness/display_lists.h"
#include "rendering/effect_lists.h"

#include "native_hooks/settings.h"
#include "translated/game/clock.h"
#include "translated/game/controllers.h"
#include "translated/game/flow.h"
#include "translated/game/frame.h"
#include "translated/game/sequences.h"

#include <algorithm>
#include <string>

namespace {

using namespace korvalis::game;
using namespace rendering_tests;
using harness::Args;
namespace address_of = korvalis::address_of;

// The layer area at a 4:3 window: the pass's 19200 and 14400 (11000 in play
// with the view toggle) widened by 6%.
constexpr std::int32_t width_4_3 = 20351;
constexpr std::int32_t height_4_3 = 15263;
constexpr std::int32_t short_height_4_3 = 11659;
constexpr std::int32_t layer_depth = 32000;

// Colour A and colour B of the level (colour mode 2).
constexpr std::int32_t level_a[3] = {200, 100, 50};
constexpr std::int32_t level_b[3] = {10, 20, 255};

constexpr ListCommand projection_marker {0x00000000u, 0x00000400u};
constexpr ListCommand frame_projection_marker {0x00000000u, 0x00000001u};

class BackdropLayersTest : public EffectListTest {
protected:
    void SetUp() override {
        EffectListTest::SetUp();
        native_hooks::test_hooks::reset_native_hooks();
        // The overlay projection and the frame's projection as markers in
        // the list, so that the layer's place between them shows;
        // hud_matrix_identity resets the view rotation as the real one does.
        fake_routine("hud_matrix_identity", address_of::hud_matrix_identity, 0, [this](std::uint8_t*, cpu_context*) {
            for (std::uint32_t k = 0; k < 9; ++k) {
                image.word(camera::view_rotation_matrix + 4 * k, k % 4 == 0 ? 0x8000u : 0u);
            }
        });
        fake_routine("hud_projection_setup", address_of::hud_projection_setup, 1,
            [this](std::uint8_t*, cpu_context*) { append(projection_marker); });
        fake_routine("emit_frame_projection", address_of::emit_frame_projection, 0,
            [this](std::uint8_t*, cpu_context*) { append(frame_projection_marker); });
        image.word(clock::frame_time, 50).word(rendering::backdrop_clock, 1000);
        const std::uint32_t pair[] = {sequences::backdrop_colour_a, sequences::backdrop_colour_c, sequences::backdrop_colour_e,
            sequences::backdrop_colour_b, sequences::backdrop_colour_d, sequences::backdrop_colour_f};
        for (std::uint32_t k = 0; k < 3; ++k) {
            image.word(pair[k], static_cast<std::uint32_t>(level_a[k])).word(pair[3 + k], static_cast<std::uint32_t>(level_b[k]));
        }
        colour_mode(2);
        // The framebuffers as the boot leaves them; frame 0 is being drawn.
        image.word(frame::framebuffer_words, frame::framebuffers[0]).word(frame::framebuffer_words + 4, frame::framebuffers[1]);
        image.word(frame::framebuffer_index_word, 0);
        // A view rotation the pass must give back.
        for (std::uint32_t k = 0; k < 9; ++k) {
            image.word(camera::view_rotation_matrix + 4 * k, 0x1000u + k);
        }
    }

    void append(ListCommand c) {
        const std::uint32_t at = image.read_word(frame::dl_cursor);
        image.words(at, {c.first, c.second});
        image.word(frame::dl_cursor, at + 8);
    }
    void colour_mode(std::int32_t m) { image.word(rendering::backdrop_colour_mode, static_cast<std::uint32_t>(m)); }
    void kind(std::int32_t k) { image.word(rendering::backdrop_kind, static_cast<std::uint32_t>(k)); }

    // One pass from a fresh list and budget, no render mode current.
    void pass() {
        restart_list();
        budget_used(0);
        image.word(rendering::render_mode_current, 0xFFFFFFFFu);
        call(draw_backdrop_layers);
    }
    // The list between the two projection markers.
    ListCommands layer_commands() const {
        ListCommands out;
        bool inside = false;
        for (const ListCommand& c : list()) {
            if (c == frame_projection_marker) {
                break;
            }
            if (inside) {
                out.push_back(c);
            }
            inside = inside || c == projection_marker;
        }
        return out;
    }
    std::int32_t view_width() const { return image.read_s32(rendering::backdrop_view_width); }
    std::int32_t view_height() const { return image.read_s32(rendering::backdrop_view_height); }
    void rgb_at(std::int32_t v, std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
        EXPECT_EQ(vbyte(v, 12), r) << "vertex " << v;
        EXPECT_EQ(vbyte(v, 13), g) << "vertex " << v;
        EXPECT_EQ(vbyte(v, 14), b) << "vertex " << v;
    }
};

TEST_F(BackdropLayersTest, KindsByAbsoluteValueAndNoneBeyondTen) {
    kind(3);
    pass();
    const std::string three = list_text();
    EXPECT_EQ(budget_total(), frame_base + 189) << "kind 3 is the 10 x 4 grid";
    kind(-3);
    pass();
    EXPECT_EQ(list_text(), three);

    for (const std::int32_t k : {11, -11}) {
        SCOPED_TRACE(k);
        clear_trace();
        kind(k);
        pass();
        EXPECT_EQ(trace(), (harness::Lines {"hud_matrix_identity()", "hud_projection_setup(400)", "emit_frame_projection()"}));
        EXPECT_EQ(budget_total(), frame_base) << "no layer";
        const ListCommands all = list();
        ASSERT_GE(all.size(), 3u);
        EXPECT_EQ(all.front(), projection_marker);
        EXPECT_EQ(all.back(), frame_projection_marker);
        EXPECT_EQ(image.read_s32(rendering::render_mode_current), 2);
        for (std::uint32_t i = 0; i < 9; ++i) {
            EXPECT_EQ(image.read_word(camera::view_rotation_matrix + 4 * i), 0x1000u + i) << "the view rotation comes back";
        }
        EXPECT_EQ(image.read_s32(rendering::backdrop_clock), 1000 + 50 * (k == 11 ? 3 : 4)) << "the clock still runs";
    }
}

TEST_F(BackdropLayersTest, TheLayerIsShortOnlyInPlayWithTheViewToggle) {
    const struct {
        std::uint32_t toggle;
        std::int32_t state, height;
    } rows[] = {{1, flow::state_play, short_height_4_3}, {1, flow::state_front_end, height_4_3}, {0, flow::state_play, height_4_3}};
    kind(4);
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.toggle << ", " << row.state);
        image.word(controllers::view_toggle_word, row.toggle).word(flow::game_state_words::state, static_cast<std::uint32_t>(row.state));
        pass();
        EXPECT_EQ(view_width(), width_4_3);
        EXPECT_EQ(view_height(), row.height);
        EXPECT_EQ(vx(frame_base + 1, 1), row.height) << "the gradient's top edge";
        EXPECT_EQ(vx(frame_base + 1, 2), layer_depth);
    }
}

TEST_F(BackdropLayersTest, ColourModesAndTheFixedBands) {
    // Kind 4's vertex 1 is colour A, vertex 0 colour B. The clock is 1050
    // in the pass: mode 0's sines of 2800, 1680 and 4200, mode 1's of 350,
    // 1562 and 525.
    struct Row {
        std::int32_t mode;
        std::uint8_t a[3], b[3];
    };
    const Row rows[] = {
        {2, {200, 100, 50}, {10, 20, 255}},
        {0, {36, 80, 68}, {0, 0, 255}},
        {1, {39, 84, 85}, {0, 0, 0}},
        {3, {0, 0, 0}, {0, 0, 0}}, // outside 0-2: black, like colour B
        {-1, {0, 0, 0}, {0, 0, 0}},
    };
    kind(4);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        colour_mode(row.mode);
        image.word(rendering::backdrop_clock, 1000);
        pass();
        rgb_at(frame_base + 1, row.a[0], row.a[1], row.a[2]);
        rgb_at(frame_base + 0, row.b[0], row.b[1], row.b[2]);
    }
    // Kinds 9 and 10 are white and black whatever the mode.
    for (const std::int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        colour_mode(mode);
        kind(9);
        pass();
        for (std::int32_t v = 0; v < 12; ++v) {
            rgb_at(frame_base + v, 255, 255, 255);
        }
        kind(10);
        pass();
        for (std::int32_t v = 0; v < 12; ++v) {
            rgb_at(frame_base + v, 0, 0, 0);
        }
    }
}

TEST_F(BackdropLayersTest, NoiseColoursStayBelow64AtHalfAlpha) {
    random_values({63, 64, 127, 0x7FFFFFFF, 5, 0});
    kind(2);
    pass();
    EXPECT_EQ(budget_total(), frame_base + 121);
    EXPECT_EQ(cursor(), frame_base + 121);
    EXPECT_EQ(randoms_drawn(), 3u * 121);
    // Green, blue, then red of each vertex: 63, 0, 63 for the first.
    rgb_at(frame_base, 63, 63, 0);
    rgb_at(frame_base + 1, 0, 63, 5);
    for (std::int32_t v = 0; v < 121; ++v) {
        for (const int byte : {12, 13, 14}) {
            ASSERT_LT(vbyte(frame_base + v, byte), 64) << "vertex " << v;
        }
        ASSERT_EQ(vbyte(frame_base + v, 15), 128) << "vertex " << v;
    }
    EXPECT_EQ(vx(frame_base, 0), -width_4_3 / 5 * 5) << "the corner cell's left edge";
    EXPECT_EQ(vx(frame_base + 120, 1), height_4_3 / 5 * 5);
    EXPECT_EQ(count_of(0xBF), 200u) << "two triangles per cell";
}

TEST_F(BackdropLayersTest, WaveVertexZeroIsTheEvenMix) {
    for (const std::int32_t clock : {0, 777, -123456}) {
        SCOPED_TRACE(clock);
        image.word(rendering::backdrop_clock, static_cast<std::uint32_t>(clock));
        kind(0);
        pass();
        EXPECT_EQ(image.read_byte(rendering::backdrop_wave_weights), 128);
        rgb_at(frame_base, 105, 60, 152);
    }
    EXPECT_EQ(cursor(), frame_base) << "the wave mesh leaves the cursor at its first vertex";
    EXPECT_EQ(budget_total(), frame_base + 16);
}

TEST_F(BackdropLayersTest, FeedbackStripsSampleThePreviousFrameMirrored) {
    kind(-6);
    pass();
    EXPECT_EQ(image.read_s32(rendering::backdrop_feedback_depth), 21000);
    EXPECT_EQ(budget_total(), frame_base + 320);
    std::vector<std::uint32_t> sources;
    for (const auto& [w0, w1] : layer_commands()) {
        if (w0 == 0xFD100000u) {
            sources.push_back(w1);
        }
    }
    ASSERT_EQ(sources.size(), 80u);
    // The left half's first strip: the bottom row of the other framebuffer,
    // 160 pixels before its start (the strip is drawn mirrored).
    EXPECT_EQ(sources[0], (frame::framebuffers[1] + 2 * (320 * 234 - 160)) & ~7u);
    EXPECT_EQ(sources[40], frame::framebuffers[1] + 2 * 320 * 234);
    EXPECT_EQ(vx(frame_base, 0), -16000);
    EXPECT_EQ(vx(frame_base, 1), -12000);
    EXPECT_EQ(vx(frame_base, 2), 21000);
    EXPECT_EQ(vx(frame_base, 4), 320 << 6) << "texture s of the left bottom corner";

    kind(1);
    image.word(frame::framebuffer_index_word, 1);
    pass();
    EXPECT_EQ(image.read_s32(rendering::backdrop_feedback_depth), 31000);
    EXPECT_EQ(vx(frame_base, 2), 31000);
    const ListCommands commands = layer_commands();
    const auto first_image = std::find_if(commands.begin(), commands.end(), [](const ListCommand& c) { return c.first == 0xFD100000u; });
    ASSERT_NE(first_image, commands.end());
    EXPECT_EQ(first_image->second, (frame::framebuffers[0] + 2 * (320 * 234 - 160)) & ~7u) << "drawing frame 1 samples frame 0";
}

TEST_F(BackdropLayersTest, ARefusedBudgetKeepsTheLayersStateCommands) {
    for (const std::int32_t k : {0, 2, 4, 5}) {
        SCOPED_TRACE(k);
        kind(k);
        pass();
        const std::size_t full = layer_commands().size();
        restart_list();
        exhaust_budget();
        image.word(rendering::render_mode_current, 0xFFFFFFFFu);
        call(draw_backdrop_layers);
        EXPECT_EQ(cursor(), -1);
        EXPECT_EQ(budget_total(), frame_base + rendering::frame_vertex_budget + 1);
        const ListCommands state = layer_commands();
        EXPECT_LT(state.size(), full);
        for (const auto& [w0, w1] : state) {
            EXPECT_NE(w0 >> 24, 0x04u) << "no vertices loaded";
        }
        EXPECT_EQ(list().back(), frame_projection_marker);
    }
    // The wave mesh's state ends with its combiner.
    kind(0);
    restart_list();
    exhaust_budget();
    call(draw_backdrop_layers);
    EXPECT_EQ(layer_commands().back(), (ListCommand {0xFCFFFFFFu, 0xFFFE793Cu}));
}

TEST_F(BackdropLayersTest, EveryKindsList) {
    random_values({63, 64, 127, 0x7FFFFFFF, 5, 0});
    std::string all;
    for (std::int32_t k = 0; k <= 10; ++k) {
        kind(k);
        image.word(rendering::backdrop_clock, 1000);
        pass();
        const std::int32_t vertices = budget_total() - frame_base;
        all += "kind " + std::to_string(k) + ", " + std::to_string(vertices) + " vertices\n";
        all += shape_text(frame_base, vertices > 16 ? 4 : vertices);
    }
    harness::expect_golden("backdrop_layers", all);
}

TEST_F(BackdropLayersTest, TheUncalledLayers) {
    image.word(rendering::backdrop_view_width, static_cast<std::uint32_t>(width_4_3))
        .word(rendering::backdrop_view_height, static_cast<std::uint32_t>(height_4_3))
        .word(rendering::backdrop_clock, 1000);
    random_values({0x7F, 0x80, 3});
    std::string all = "square tunnel\n";
    restart_list();
    call(backdrop_draw_square_tunnel);
    EXPECT_EQ(budget_total(), frame_base + 48);
    all += shape_text(frame_base, 8);
    all += "rgb wave mesh (100, 255, 17)\n";
    restart_list();
    budget_used(0);
    call(backdrop_draw_rgb_wave_mesh, Args().arg(100).arg(255).arg(17));
    EXPECT_EQ(budget_total(), frame_base + 16);
    all += shape_text(frame_base, 16);
    harness::expect_golden("backdrop_uncalled_layers", all);
    // Vertex 0 of the rgb mesh: each channel's amplitude + its sine of 0 + 1.
    rgb_at(frame_base, 51, 128, 9);
    EXPECT_EQ(image.read_byte(rendering::backdrop_wave_weights + 16 * 3 + 10), 9) << "channel 2's multiplier is 3k";

    // The image copy: the loaded image into the framebuffer being drawn.
    image.word(frame::framebuffer_index_word, 1);
    image.word(rendering::fullscreen_image_ptr, 0);
    image.half(frame::framebuffers[1], 0x1234);
    call(backdrop_copy_image);
    EXPECT_EQ(image.read_half(frame::framebuffers[1]), 0x1234) << "nothing without an image";
    constexpr std::uint32_t source = 0x80400000u;
    image.half(source, 0xABCD).half(source + 153598, 0x4321);
    image.word(rendering::fullscreen_image_ptr, source);
    call(backdrop_copy_image);
    EXPECT_EQ(image.read_half(frame::framebuffers[1]), 0xABCD);
    EXPECT_EQ(image.read_half(frame::framebuffers[1] + 153598), 0x4321);
}

} // namespace
