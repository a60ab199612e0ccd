// The attract loop and the name entry on real sequences: the stage C image
// in guest memory, the real game_frame_step driven frame by frame with the
// clock advancing 25 units a frame, the real sequences, cache, objects,
// instances and camera; the text objects and the fade are the harness's
// model, and the routines not translated yet their neighbour fakes.
#include "flow/flow_test.h"
#include "harness/boot_c.h"
#include "harness/neighbours.h"
#include "harness/text_objects.h"

#include "translated/game/boot.h"
#include "translated/game/camera.h"
#include "translated/game/clock.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/rendering.h"
#include "translated/game/sequences.h"
#include "translated/game/text_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace flow_test;
using namespace korvalis::game;
using harness::boot_c::Caption;
using harness::boot_c::Scene;
namespace address_of = korvalis::address_of;
namespace boot_c = harness::boot_c;
namespace model = harness::text_objects;
namespace scene_record = sequences::scene_record;
namespace scene_actor = sequences::scene_actor;
namespace scene_caption = sequences::scene_caption;
namespace cache_slot = sequences::cache_slot;
namespace render_instance = rendering::render_instance;

constexpr std::int32_t loop_frame_time = 25;
constexpr std::int32_t loop_frame_ms = 33;

// The sequence frame the attract routine computes for `frame` (time / 256) against the
// loop: a pass past the loop end goes back to the loop start while passes
// are left, else the last frame holds.
std::int32_t looped(const Scene& s, std::int32_t f) {
    if (f < s.loop_end) {
        return f;
    }
    const std::int32_t span = s.loop_end - s.loop_start;
    return f / span < s.loop_count ? s.loop_start + f % span : s.loop_end - 1;
}

// The run (1, 2, ...) after which sequence_timer first gives 1.
std::int32_t end_run(const Scene& s) {
    const std::int32_t last = s.loop_end + std::max(s.loop_count - 1, 0) * (s.loop_end - s.loop_start + 1);
    const std::int32_t per_run = s.rate * loop_frame_time;
    return (last * 256 + per_run - 1) / per_run;
}

std::string lowered(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

float channel_f(std::int32_t track, std::int32_t frame, int c) {
    const std::int32_t clamped = std::clamp(frame, 0, boot_c::track_frames - 1);
    return std::bit_cast<float>(boot_c::track_frame(track, clamped)[static_cast<std::size_t>(c)]);
}
std::int32_t channel_i(std::int32_t track, std::int32_t frame, int c) {
    const std::int32_t clamped = std::clamp(frame, 0, boot_c::track_frames - 1);
    return static_cast<std::int32_t>(boot_c::track_frame(track, clamped)[static_cast<std::size_t>(c)]);
}

class AttractLoopTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        boot_c::definition_image().load(rdram);
        // Every routine not translated yet stands in as its neighbour fake
        // (the text objects are the model), and so does the fade (the
        // model, traced); the rest is real.
        for (const harness::Neighbour* n : harness::all_neighbours()) {
            if (harness::routine_folder(n->address).empty()) {
                fake_neighbour(n->address);
            }
        }
        fake_neighbours({address_of::text_object_create, address_of::text_object_show, address_of::text_object_destroy,
            address_of::text_objects_clear_all, address_of::text_object_modify, address_of::text_object_get_flags,
            address_of::text_object_set_string, address_of::text_object_get_position, address_of::text_object_update_substring,
            address_of::text_object_animate});
        // The frame's engine-base ends, as the flow tests stand them in: the
        // clock advances 25 units (33 ms) a frame, the pads are scripted,
        // the frame's submission and the scene's drawing are left out.
        fake_routine("clock_step", address_of::clock_step, 0, [this](std::uint8_t*, cpu_context*) {
            image.word(clock::frame_time, loop_frame_time);
            image.word(clock::game_time, image.read_word(clock::game_time) + loop_frame_time);
            image.word(clock::now_word, image.read_word(clock::now_word) + loop_frame_ms);
        });
        fake_routine("input_read_buttons", address_of::input_read_buttons, 1, [this](std::uint8_t*, cpu_context*) {
            const std::uint32_t b = pads.empty() ? 0u : pads.front();
            if (!pads.empty()) {
                pads.erase(pads.begin());
            }
            image.word(flow::game_record::field(players::input_record::pressed_copy), b);
            image.word(flow::game_record::field(players::input_record::held_buttons), 0);
        });
        fake_routine("run_control_action", address_of::run_control_action, 2);
        fake_routine("frame_end_entry", address_of::frame_end_entry, 0);
        // Sounds are checked as calls: no audio thread runs here.
        fake_neighbour(address_of::play_sfx);
        // With no submission there is no frame list either: the scene pass,
        // the HUD and the notice, which write the list, are left out with it.
        fake_routine("draw_scene_entry", address_of::draw_scene_entry, 0);
        fake_neighbours({address_of::hud_text, address_of::draw_status_notice});
        fake_neighbours(
            {address_of::fade_start, address_of::fade_in, address_of::fade_out, address_of::fade_step, address_of::fade_cancel});
        fake_routine("frame_timer_restart", address_of::frame_timer_restart, 0);
        // The stage C image has no screen records yet: the menu routines the
        // front end and the editor reach through their addresses stand in as
        // before, and so does the caption callback the loop counts.
        for (const std::uint32_t a : {address_of::menu_open_screen, address_of::menu_update, address_of::menu_draw,
                 address_of::menu_pak_entry, address_of::controls_preview_step, address_of::menu_model_create,
                 address_of::menu_model_remove, address_of::scene_caption_leave}) {
            fake_neighbour_indirect(a);
        }

        // What game_init leaves that the loop needs: the cache and scene
        // record cleared, the object pool free, the editor's strips, the
        // camera, and the boot file's definitions.
        call(render_init_stand_in);
        call(sequence_init);
        call_at(address_of::objects_mark_all_free);
        call(message_text_init, harness::Args().arg(0));
        call_at(address_of::camera_setup);
        call_at(address_of::definitions_enable);
        call_at(address_of::definitions_reset);
        call_at(address_of::definitions_boot_load, harness::Args().arg(boot::game_init_argument));
        image.word(clock::game_time, 1000);
        image.word(clock::now_word, 5000);
        clear_trace();
    }

    std::int32_t word(std::uint32_t a) const { return image.read_s32(a); }
    float read_float(std::uint32_t a) const { return std::bit_cast<float>(image.read_word(a)); }
    std::int32_t state() const { return word(flow::game_state_words::state); }
    std::int32_t phase() const { return word(flow::game_state_words::phase); }
    void frame() {
        clear_trace();
        call(game_frame_step);
    }
    Lines traced(std::string_view name) const {
        Lines out;
        for (const std::string& l : trace()) {
            if (l.rfind(std::string(name) + "(", 0) == 0) {
                out.push_back(l);
            }
        }
        return out;
    }
    // The cache's occupied slots: slot -> resource id.
    std::map<std::uint32_t, std::int32_t> cache() const {
        std::map<std::uint32_t, std::int32_t> out;
        for (std::uint32_t n = 0; n < cache_slot::count; ++n) {
            if (word(cache_slot::at(n) + cache_slot::in_use) != 0) {
                out[n] = word(cache_slot::at(n) + cache_slot::key);
            }
        }
        return out;
    }

    // Plays the sequence of the current attract state from its set-up frame
    // to its end, checking every frame against the scene's description.
    void play_scene(const Scene& s) {
        SCOPED_TRACE("state " + std::to_string(s.state));
        ASSERT_EQ(state(), s.state);
        ASSERT_EQ(phase(), 0);
        frame(); // the set-up
        ASSERT_EQ(phase(), 1);
        // A fade at frame 0 runs in sequence_start.
        Lines expected_fades;
        std::set<std::size_t> fades_done, sounds_done;
        for (std::size_t k = 0; k < s.fades.size(); ++k) {
            if (s.fades[k].frame == 0) {
                expected_fades.push_back(fade_line(s, k));
                fades_done.insert(k);
            }
        }
        EXPECT_EQ(traced("fade_start"), expected_fades) << "a frame-0 fade runs in the set-up";
        const std::int32_t chosen = word(scene_record::base + scene_record::chosen_camera_track);
        ASSERT_GE(chosen, 0);
        ASSERT_LT(chosen, std::max<std::int32_t>(1, static_cast<std::int32_t>(s.camera_tracks.size())));
        const std::int32_t ends = end_run(s);
        for (std::int32_t run = 1;; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const std::int32_t time = (run - 1) * s.rate * loop_frame_time;
            const std::int32_t f = looped(s, time / 256);
            frame();
            // The last run's poses are gone with the stop: its objects are
            // removed and its captions destroyed.
            const bool ended = run >= ends;
            // Actors: each instance at its track's channels for its frame.
            for (std::size_t i = 0; i < s.actors.size() && !ended; ++i) {
                const std::uint32_t object = image.read_word(scene_actor::at(static_cast<std::uint32_t>(i)) + scene_actor::object);
                ASSERT_NE(object, 0u) << "actor " << i;
                check_pose(object, s.actors[i].track, f);
            }
            // The camera: the chosen track's channels at F.
            if (!s.camera_tracks.empty() && !ended) {
                check_camera(s, s.camera_tracks[static_cast<std::size_t>(chosen)], f);
            }
            // Captions: placed from their tracks.
            for (std::size_t c = 0; c < s.captions.size() && !ended; ++c) {
                check_caption(s.captions[c], word(scene_caption::at(static_cast<std::uint32_t>(c)) + scene_caption::text_object), f);
            }
            // Sounds once at their frames; fades at theirs.
            Lines sounds;
            if (s.state == 1 && run == 1 && first_attract) {
                sounds.push_back("play_sfx(7, 0, 1, 0)");
            }
            for (std::size_t k = 0; k < s.sounds.size(); ++k) {
                if (s.sounds[k].second <= f && sounds_done.insert(k).second) {
                    sounds.push_back(harness::line("play_sfx", {static_cast<std::uint32_t>(s.sounds[k].first), 0, 1, 0}));
                }
            }
            EXPECT_EQ(sorted(traced("play_sfx")), sorted(sounds));
            Lines fades;
            for (std::size_t k = 0; k < s.fades.size(); ++k) {
                if (s.fades[k].frame <= f && fades_done.insert(k).second) {
                    fades.push_back(fade_line(s, k));
                }
            }
            EXPECT_EQ(traced("fade_start"), fades);
            // State 2's caption callback when the time passes two thirds of
            // the main length.
            if (s.state == 2) {
                const std::int32_t at = (2 * s.loop_end) / 3 * 256;
                const bool passes = time < at && at <= time + s.rate * loop_frame_time;
                EXPECT_EQ(traced("scene_caption_leave").size(), passes ? 1u : 0u);
                if (passes) {
                    const std::int32_t caption = word(scene_caption::at(0) + scene_caption::text_object);
                    EXPECT_NE(model::record(caption).flags & model::flag_scatter, 0u) << "the first caption scatters";
                }
            }
            if (!ended) {
                ASSERT_EQ(state(), s.state) << "the timer gives 1 only after run " << ends;
                ASSERT_EQ(phase(), 1);
                continue;
            }
            // The end: stopped (the fade cancelled), released, and the
            // attract advance to the next state's set-up.
            EXPECT_EQ(word(scene_record::base + scene_record::timer_result), 1);
            EXPECT_EQ(traced("fade_cancel").size(), 1u);
            EXPECT_EQ(state(), s.state + 1);
            EXPECT_EQ(phase(), 0);
            break;
        }
        EXPECT_EQ(sounds_done.size(), s.sounds.size());
        EXPECT_EQ(fades_done.size(), s.fades.size());
        // Only the caption tracks stay in the cache.
        for (const Caption& c : s.captions) {
            caption_tracks.insert(c.track);
        }
        std::set<std::int32_t> held;
        for (const auto& [slot, id] : cache()) {
            held.insert(id);
        }
        EXPECT_EQ(held, caption_tracks) << "after the stop and the release";
        if (s.state == 1) {
            first_attract = false;
        }
    }
    std::string fade_line(const Scene& s, std::size_t k) const {
        const boot_c::Fade& fd = s.fades[k];
        const std::uint32_t colour = scene_record::base + scene_record::fades +
            sequences::scene_fade::size * static_cast<std::uint32_t>(k) + sequences::scene_fade::colour;
        return harness::line("fade_start",
            {colour, static_cast<std::uint32_t>(fd.level),
                static_cast<std::uint32_t>((sequences::fade_full * s.rate) / (fd.duration * 256))});
    }
    static Lines sorted(Lines l) {
        std::sort(l.begin(), l.end());
        return l;
    }

    void check_pose(std::uint32_t object, std::int32_t track, std::int32_t f) {
        const auto instance = static_cast<std::uint32_t>(image.read_half(object + objects::object_record::instance));
        const std::uint32_t r = render_instance::at(instance);
        const std::uint32_t definition = image.read_word(object + objects::object_record::definition);
        const std::uint8_t kind = image.read_byte(definition + 2);
        ASSERT_TRUE(kind != sequences::kind_spinning && kind != sequences::kind_raised_a && kind != sequences::kind_raised_b);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(read_float(r + render_instance::position + 4 * static_cast<std::uint32_t>(c)), channel_f(track, f, c))
                << "position " << c << " at frame " << f;
        }
        // The posing gives the y setter a quarter turn minus channel 4,
        // which keeps a quarter turn minus its argument: channel 4 again.
        const std::int32_t angles[3] = {channel_i(track, f, 3), 0x400 - (0x400 - channel_i(track, f, 4)), channel_i(track, f, 5)};
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(word(r + render_instance::integer_angle + 4 * static_cast<std::uint32_t>(c)), angles[c] & 0xFFD)
                << "angle " << c << " at frame " << f;
        }
    }

    void check_camera(const Scene& s, std::int32_t track, std::int32_t f) {
        namespace cam = camera::camera_record;
        namespace ints = camera::camera_integers;
        const bool flat = s.state == sequences::camera_state_flat;
        const float target[3] = {channel_f(track, f, 0), flat ? 0.0f : channel_f(track, f, 1), channel_f(track, f, 2)};
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(read_float(cam::field(cam::point + 4 * static_cast<std::uint32_t>(c))), target[c])
                << "camera target " << c << " at frame " << f;
        }
        const std::int32_t angles[3] = {flat ? 0 : -channel_i(track, f, 3), channel_i(track, f, 4) + 2048, channel_i(track, f, 5)};
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(word(ints::field(ints::angles + 4 * static_cast<std::uint32_t>(c))), angles[c] & 0xFFD)
                << "camera angle " << c << " at frame " << f;
        }
    }

    void check_caption(const Caption& c, std::int32_t handle, std::int32_t f) {
        ASSERT_GE(handle, 0);
        const model::Record& r = model::record(handle);
        ASSERT_TRUE(r.in_use);
        EXPECT_EQ(r.text, model::font_digits(lowered(c.words)));
        const float s = read_float(sequences::caption_scale);
        const auto place = [&](int channel) { return static_cast<std::int32_t>(s * channel_f(c.track, f, channel) / 1400.0f); };
        EXPECT_EQ(r.position, (std::array<std::int32_t, 3> {place(0), place(2), -place(1)})) << "caption at frame " << f;
        EXPECT_EQ(
            r.angles, (std::array<std::int32_t, 3> {channel_i(c.track, f, 3) + 2048, channel_i(c.track, f, 4), channel_i(c.track, f, 5)}));
        EXPECT_EQ(r.spacing, static_cast<std::int32_t>(c.param_a * 0.5));
        EXPECT_EQ(r.colour, c.param_b);
    }

    // The table display of state 8, every frame until it ends the sequence.
    void play_table() {
        SCOPED_TRACE("state 8");
        const Scene& s = boot_c::scene(8);
        constexpr std::int32_t newest = 3;
        image.word(text_entry::highlight_row_word, newest);
        frame(); // the set-up
        ASSERT_EQ(phase(), 1);
        const std::int32_t start = word(text_entry::table_start_word);
        EXPECT_EQ(start, word(clock::game_time));
        for (std::int32_t run = 1;; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const std::int32_t f = looped(s, (run - 1) * s.rate * loop_frame_time / 256);
            frame();
            const std::int32_t t = word(clock::game_time) - start;
            if (t >= text_entry::display_time) {
                EXPECT_EQ(state(), 1) << "the table ends at 15001, then attract 1";
                EXPECT_EQ(t - loop_frame_time < text_entry::display_time, true);
                for (std::uint32_t r = 0; r < text_entry::score_entry::count; ++r) {
                    EXPECT_EQ(word(flow::high_score_table + text_entry::score_entry::size * r + text_entry::score_entry::handle), -1);
                }
                break;
            }
            ASSERT_EQ(state(), 8);
            check_camera(s, s.camera_tracks[0], f);
            const std::int32_t o = std::min(t, text_entry::slide_time) - text_entry::slide_time;
            std::int32_t row = 0;
            for (const boot_c::RowGroup& g : boot_c::row_groups()) {
                for (std::int32_t c = 0; c < g.rows; ++c, ++row) {
                    const std::int32_t x = g.x + c * g.x_step;
                    const std::int32_t y = g.y + (c + 3) * g.y_step + (30 * g.y_step * o) / 10000;
                    const std::int32_t handle = word(flow::high_score_table +
                        text_entry::score_entry::size * static_cast<std::uint32_t>(row) + text_entry::score_entry::handle);
                    ASSERT_GE(handle, 0);
                    const model::Record& r = model::record(handle);
                    EXPECT_EQ(r.position, (std::array<std::int32_t, 3> {x * 60000 / 1400, g.param * 60000 / 1400, y * 60000 / 1400}))
                        << "row " << row << " at t " << t;
                    EXPECT_EQ(r.base_size, row == newest ? 160 : 120) << "row " << row;
                    const boot_c::Score& e = boot_c::high_scores()[static_cast<std::size_t>(row)];
                    const std::string score = std::to_string(e.score);
                    const std::string text =
                        (row < 9 ? " " : "") + std::to_string(row + 1) + " " + std::string(8 - score.size(), ' ') + score + " " + e.name;
                    EXPECT_EQ(r.text, y >= -60 && y <= 70 ? model::font_digits(lowered(text)) : "-") << "row " << row << " at y " << y;
                }
            }
        }
    }

    std::vector<std::uint32_t> pads;
    std::set<std::int32_t> caption_tracks;
    bool first_attract = true;
};

// From attract_restart: states 1 to 4 play their sequences to their loop
// ends, the front end takes over, the table (entered as the menu's next
// function enters it) slides in and ends, and a second loop leaves the cache
// as the first did.
TEST_F(AttractLoopTest, TheAttractLoopPlaysOnRealSequences) {
    call(attract_restart);
    std::map<std::uint32_t, std::int32_t> after_first;
    for (int loop = 0; loop < 2; ++loop) {
        SCOPED_TRACE("loop " + std::to_string(loop));
        for (const std::int32_t s : {1, 2, 3, 4}) {
            play_scene(boot_c::scene(s));
            if (HasFatalFailure()) {
                return;
            }
        }
        ASSERT_EQ(state(), flow::state_front_end);
        frame();
        frame();
        ASSERT_EQ(state(), flow::state_front_end);
        if (loop == 1) {
            EXPECT_EQ(cache(), after_first) << "the second loop's tracks are hits";
            break; // its table plays as the first one did
        }
        after_first = cache();
        // menu_next_high_scores: handled word 0xFFFF, state 8, phase 0.
        image.word(flow::game_record::field(flow::game_record::handled), 0xFFFF);
        image.word(flow::game_state_words::state, 8);
        image.word(flow::game_state_words::phase, 0);
        play_table();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(state(), 1);
    }
}

// State 12 as its set-up leaves it for a new top score: scripted pads type
// "cab" (with a delete on the way) and end it; the name lands in row 0, the
// entry goes on to the table's message, and each leave waits for the edited
// text's spin to end by itself.
TEST_F(AttractLoopTest, ANewTopScoreTypesTheNameThenTheMessage) {
    const std::uint32_t player = players::player_record::at(0);
    image.word(player + text_entry::player_table_row, 0);
    image.word(text_entry::entry_record::base + text_entry::entry_record::player, player);
    // The set-up's steps after a qualifying insertion.
    image.word(flow::game_record::field(flow::game_record::handled), 0xFFFF);
    image.word(flow::game_state_words::state, 12);
    call(sequence_start,
        harness::Args()
            .arg(flow::name_entry_sequence)
            .arg(0)
            .arg(static_cast<std::uint32_t>(-100))
            .arg(100)
            .arg(static_cast<std::uint32_t>(-70)));
    call(message_text_update, harness::Args().arg(0).arg(0));
    image.word(flow::game_state_words::phase, 1);

    constexpr std::uint32_t next = 0x2, previous = 0x1, select = 0x10;
    const auto press = [&](std::uint32_t b, int times) {
        for (int i = 0; i < times; ++i) {
            pads.push_back(b);
            pads.push_back(0);
        }
    };
    const auto run_pads = [&] {
        while (!pads.empty()) {
            frame();
            ASSERT_EQ(state(), 12);
        }
    };
    // "a" -> "c", select; "a", select; "d", select; back to delete, select
    // (the cursor returns to the "d"); "b", select; back to end, select.
    press(next, 2), press(select, 1);
    press(previous, 2), press(select, 1);
    press(next, 3), press(select, 1);
    press(previous, 5), press(select, 1);
    press(previous, 2), press(select, 1);
    press(previous, 2), press(select, 1);
    const std::int32_t edited = word(text_entry::entry_record::base + text_entry::entry_record::edited);
    run_pads();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(image.read_string(player + text_entry::player_name, 10), "cab");
    EXPECT_NE(model::record(edited).flags & model::flag_spin, 0u) << "the edited text leaves with its spin";
    // The leave wait: the spin ends by itself, then the message entry.
    int waited = 0;
    while (((image.read_byte(text_entry::entry_record::base + text_entry::entry_record::state) & text_entry::mode_mask) >>
               text_entry::mode_shift) == 0) {
        frame();
        ASSERT_LT(++waited, 40);
    }
    EXPECT_GT(waited, 3) << "the spin lasts while the wave passes the glyphs";
    EXPECT_EQ(image.read_string(flow::high_score_table + text_entry::score_entry::name, 10), "cab") << "the name in row 0";
    EXPECT_EQ(image.read_string(flow::high_score_title, 20), "m");
    EXPECT_EQ(word(flow::fade_level_word), 0) << "row 0 asks for the message without a fade";

    // The message: "m" -> "h", select; "i", select; back to end, select.
    press(previous, 5), press(select, 1);
    press(next, 1), press(select, 1);
    press(previous, 9), press(select, 1);
    run_pads();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(image.read_string(flow::high_score_title, 20), "hi");
    EXPECT_LT(word(flow::fade_level_word), 0) << "the message's end fades out";
    waited = 0;
    while (state() == 12 && phase() == 1 && word(scene_record::base + scene_record::timer_result) == 0) {
        frame();
        ASSERT_LT(++waited, 40);
    }
    EXPECT_GT(waited, 0);
    EXPECT_EQ(word(scene_record::base + scene_record::timer_result), 1) << "the entry's end ends the sequence";
    EXPECT_EQ(traced("menu_model_remove").size(), 1u);
    EXPECT_EQ(word(flow::fade_level_word), 0) << "the stop cancels the fade";
    EXPECT_EQ(model::live(), std::vector<std::int32_t> {}) << "every text of the editor is gone";
}

} // namespace
