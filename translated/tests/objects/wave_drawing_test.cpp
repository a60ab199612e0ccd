// The frame driver's drawing mode over a played wave: each frame in play
// draws the scene (the play code's draw tail) before the status line, then
// the notice, the fade and the frame end, whose submitted list the driver
// keeps.
#include "harness/wave_play.h"

#include "translated/game/frame.h"

#include <algorithm>
#include <string>

namespace {

using namespace harness::wave_play;

class WaveDrawingTest : public WavePlay {
protected:
    void describe_wave(harness::WaveBuilder& w) override {
        w.group({.kind = waves::kind_trickle, .type = 1, .cls = class_enemy, .amount = 1, .count = 2});
    }
    void define_enemies() override {
        definitions.define(class_enemy, 1, address_of::behaviour_idle_spare).score(100).health(300).radius_source(30);
    }
};

TEST_F(WaveDrawingTest, EachFrameDrawsInTheGamesOrderAndSubmitsItsList) {
    EXPECT_EQ(driver->last_display_list().start, 0u) << "nothing submitted before the first frame";
    driver->drawing(true);
    image.word(frame::dl_cursor, frame::dl_buffers[0]).word(frame::dl_start, frame::dl_buffers[0]);
    begin();
    // The intro's frames draw no status line: the frames checked are in play.
    ASSERT_TRUE(run_until([&] { return driver->substate() == flow::play_running; }, 10));
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        clear_trace();
        const std::uint32_t start = image.read_word(frame::dl_start);
        const std::uint32_t cursor = image.read_word(frame::dl_cursor);
        frame();
        const harness::Lines t = trace();
        const auto at = [&](std::string_view prefix) {
            return std::find_if(t.begin(), t.end(), [&](const std::string& l) { return l.starts_with(prefix); }) - t.begin();
        };
        const auto scene = at("draw_scene_entry(");
        const auto status = at("hud_text(");
        const auto notice = at("draw_status_notice(");
        const auto fade = at("fade_step(");
        ASSERT_LT(scene, static_cast<std::ptrdiff_t>(t.size()));
        EXPECT_LT(scene, status);
        EXPECT_LT(status, notice);
        EXPECT_LT(notice, fade);
        EXPECT_LT(fade, static_cast<std::ptrdiff_t>(t.size()));
        // The list the frame end submitted: the frame's commands and the
        // closing full sync and end.
        EXPECT_EQ(driver->last_display_list().start, start);
        EXPECT_EQ(driver->last_display_list().end, cursor + 16);
        EXPECT_EQ(image.read_word(cursor + 8), 0xB8000000u);
        EXPECT_NE(image.read_word(frame::dl_start), start) << "the next frame's list is the other buffer";
    }
}

} // namespace
