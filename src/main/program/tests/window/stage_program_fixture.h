#pragma once
// What the tests of the stage program (stage/korvalis64_stage.cpp) share:
// starting it on a stage image in the fixture's home, the launcher's start
// row, the driver's output lines, and quitting through the close prompt.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "program_window_fixture.h"

namespace program_test {

// How much work (the program's CPU time, see WaitBudget) the game may do for
// one step of its flow: the longest runs the 1,250 frames of the high-score
// table, and lavapipe builds the pipelines of each new scene on the frame's
// thread, minutes of CPU under the sanitizers.
constexpr auto flow_bound = 3600s;

// The rows of the quit prompt's title and message in the 1600 x 900 window.
constexpr Rows prompt_text_rows {340, 450, 900};

// The game frames let run after an input the UI took over a held game (a
// press in the settings, the quit prompt opening). The UI draws with the
// game's frames (a held game's picture stands still, the UI's too) and takes
// its input when it next draws: the input is given while the game is held,
// so the frames let run after it all come after it, and the game gets no
// input while the UI takes it, so what it does in these frames is the same
// in every run. A frame's picture reaches the window with a later retrace,
// and the frames right after a hold may run on retraces that queued up
// meanwhile (eight at most), with one picture for them: with ten frames, at
// least two pictures come after the input.
constexpr std::uint64_t frames_per_press = 10;

// How many grabs in a row must be equal before a held game's picture is
// taken as the held frame's when no golden tells (a picture written for a
// person to look at): the window shows the held frame a little after the
// driver said it held, once the renderer drew it, and a frame before it may
// stand still meanwhile. The grabs slow down with the machine as the
// renderer does, so a count, not a time, covers that wait at any load.
constexpr int settled_grabs = 30;

// A band of rows of a picture: from `first` up to `end`.
struct RowBand {
    std::uint32_t first = 0, end = 0;
};

// The frame of a driver line that ends in "@<frame>"; nothing without one.
inline std::optional<std::uint64_t> frame_of(const std::optional<std::string>& line) {
    const std::size_t at = line ? line->rfind(" @") : std::string::npos;
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return std::stoull(line->substr(at + 2));
}

// What the driver says of the UI ("ui"): whether a UI context (the
// settings, a prompt) takes the input, and whether a binding capture waits.
struct UiState {
    bool capturing = false;
    bool capture = false;
    bool operator==(const UiState&) const = default;
};

// Asks the driver until the UI is in `wanted`. The pad's buttons reach the
// UI through the main thread's event loop and the UI's own queue, which it
// works through when it next draws: what a press did shows some frames of
// the window later, however long those take. The bound only ends a program
// that stopped drawing.
inline ::testing::AssertionResult wait_for_ui(ProgramProcess& program, UiState wanted) {
    WaitBudget left = program.budget(picture_bound);
    std::string last;
    while (!program.ran_out(left, "the UI's state")) {
        if (!program.send("ui")) {
            return ::testing::AssertionFailure() << "the program no longer reads its input";
        }
        const std::optional<std::string> line = program.wait_for_line("[ui] ", picture_bound);
        if (!line) {
            return ::testing::AssertionFailure() << "the driver did not say what the UI does";
        }
        last = *line;
        const UiState now {line->find("capturing 1") != std::string::npos, line->find("capture 1") != std::string::npos};
        if (now == wanted) {
            return ::testing::AssertionSuccess();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ::testing::AssertionFailure() << "the UI never came to capturing " << wanted.capturing << " capture " << wanted.capture
                                         << "; last: " << last;
}

class StageProgramTest : public ProgramWindowTest {
protected:
    // Writes the image as a halfword-swapped dump in the home (as some dumps
    // store it) and returns its path.
    fs::path write_dump(const std::vector<std::uint8_t>& rom) {
        const fs::path dump = home / "stage.v64";
        const std::vector<std::uint8_t> swapped = halfword_swapped(rom);
        std::ofstream(dump, std::ios::binary)
            .write(reinterpret_cast<const char*>(swapped.data()), static_cast<std::streamsize>(swapped.size()));
        return dump;
    }

    // The cheapest renderer options (the game's own resolution and frame
    // rate) as the user's settings in the home.
    void write_cheapest_graphics() {
        fs::create_directories(app_folder());
        std::ofstream(app_folder() / "graphics.json") << R"({"res_option": "Original", "rr_option": "Original", "msaa_option": "None"})";
    }

    // The stage program on stage `stage` ("c", "d"), its file dialogs
    // answering with `dump`; like every program of the run it shares the
    // run's shader cache (ProgramWindowTest::start), so that a second start
    // reuses the first's pipelines.
    std::unique_ptr<ProgramProcess> start_stage(
        const fs::path& dump, const char* stage, std::vector<std::pair<std::string, std::string>> environment = {}) {
        environment.insert(environment.begin(), {{"TALVEX_STAGE_ROM", dump.string()}, {"TALVEX_STAGE_IMAGE", stage}});
        return start(STAGE_EXECUTABLE, std::move(environment));
    }

    // The launcher shows and its start row ("Load ROM" or "Start Game")
    // takes the focus.
    void focus_the_start_row(ProgramProcess& program) {
        ASSERT_TRUE(program.wait_for_window("Korvalis 64: Talvexed", window_bound)) << said(program);
        ASSERT_TRUE(program.wait_for_picture(0.5, picture_bound)) << said(program);
        ASSERT_TRUE(focus_row(program, "Down", start_row, 4)) << "the start row never took the focus" << said(program);
    }

    // Waits for the next output line that starts with `prefix`; the line, or
    // a failure naming what was waited for.
    static std::string expect_line(ProgramProcess& program, const std::string& prefix, std::chrono::milliseconds bound = flow_bound) {
        const std::optional<std::string> line = program.wait_for_line(prefix, bound);
        EXPECT_TRUE(line.has_value()) << "no line \"" << prefix << "\"" << said(program);
        return line.value_or("");
    }

    // Asks to close the window with the game held: at frame `held_at`, where
    // the caller holds it, or else at the next frame (whose number then
    // depends on when the request arrives). The request waits until the
    // held frame was presented (a request in the middle of a frame was seen
    // lost). The main thread opens the prompt when it takes the request,
    // while the game stands; the game is then let go a fixed number of
    // frames, with which the prompt is drawn, and held again, so the picture
    // written is the same in every run that holds at the same frame (the
    // game behind the prompt gets no input). Quit ends the program with
    // status 0.
    void quit_through_the_prompt(
        ProgramProcess& program, const std::string& picture_name, std::optional<std::uint64_t> held_at = std::nullopt) {
        if (!held_at) {
            ASSERT_TRUE(program.send("hold now"));
            held_at = frame_of(expect_line(program, "[held] now"));
            ASSERT_TRUE(held_at.has_value()) << said(program);
        }
        ASSERT_FALSE(program.wait_for_still(10, picture_bound).empty()) << "the held game's picture never stood still" << said(program);
        program.request_close();
        ASSERT_TRUE(wait_for_ui(program, {.capturing = true, .capture = false})) << "the close request opened no prompt" << said(program);
        const std::string until = std::to_string(*held_at + frames_per_press);
        ASSERT_TRUE(program.send("hold " + until) && program.send("resume")) << said(program);
        ASSERT_FALSE(expect_line(program, "[held] " + until).empty());
        // The prompt's title and message (its bright text in the stage's
        // golden of it) show over whatever the game draws.
        const vantil::test::Image golden = vantil::test::readPng(golden_path("stage_quit_prompt"));
        const vantil::test::Image text = still_text_mask(golden, prompt_text_rows);
        EXPECT_TRUE(wait_until_shown(
            program, [&](const vantil::test::Image& picture) { return close_to(picture, golden, golden_tolerance, &text); }, picture_bound))
            << "the quit prompt never showed" << said(program);
        const vantil::test::Image shown = program.wait_for_still(settled_grabs, picture_bound);
        ASSERT_FALSE(shown.empty()) << "the prompt's picture never stood still" << said(program);
        vantil::test::writePng(vantil::test::outputPath(picture_name + ".png"), shown);
        ASSERT_TRUE(program.send("resume")) << said(program);
        // Left moves the focus to Quit (the first may only leave the mouse
        // mode the prompt opened in; another keeps it there); each key is
        // taken before the next, as frames pass. The frames after the hold
        // may build a scene's pipelines (right after a restart, the front
        // end's), so the first key's frames have the flow's bound.
        for (int presses = 0; presses < 3; ++presses) {
            program.press_key("Left");
            ASSERT_TRUE(program.wait_for_frames(2, presses == 0 ? flow_bound : key_bound)) << said(program);
        }
        program.press_key("Return");
        EXPECT_EQ(program.wait_for_exit(exit_bound), 0) << said(program);
    }

    // The frame the driver holds at `point` (asked for with "hold <point>")
    // against the golden `name`, compared whole: the game's frames are
    // counted, its two sine routines answer 0 in the backdrop pass, the pad's
    // buttons are applied between two frames (and taken by SDL's pump before
    // the next frame reads them), and at a hold the driver makes the game's
    // frame wait, so the held frame is the last one stepped and it is the
    // same picture in every run. The window presents it a little after the
    // driver said it held (at the video interface's next retrace): a picture
    // that stood still may still be the frame before, so it is grabbed again
    // until it matches the golden or the bound has passed. `kept`, when
    // given, receives the picture. The game is let go after, unless
    // `stays_held_at` is given: it then stays held, and receives the frame.
    void held_picture(ProgramProcess& program, const std::string& point, const std::string& name, vantil::test::Image* kept = nullptr,
        std::uint64_t* stays_held_at = nullptr) {
        const std::optional<std::uint64_t> frame = frame_of(expect_line(program, "[held] " + point));
        ASSERT_TRUE(frame.has_value()) << said(program);
        vantil::test::Image held = program.wait_for_still(10, picture_bound);
        ASSERT_FALSE(held.empty()) << "the held game's picture never stood still at " << point << said(program);
        const std::string golden = golden_path(name);
        if (!updating_goldens() && fs::exists(golden)) {
            const vantil::test::Image expected = vantil::test::readPng(golden);
            wait_until_shown(
                program,
                [&](const vantil::test::Image& picture) {
                    held = picture;
                    return close_to(picture, expected, golden_tolerance);
                },
                picture_bound);
        }
        if (kept != nullptr) {
            *kept = held;
        }
        capture_held(program, name, held);
        EXPECT_TRUE(vantil::test::matchesGolden(held, golden, "program_" + name, {.tolerance = golden_tolerance}))
            << "at the hold point " << point;
        if (stays_held_at != nullptr) {
            *stays_held_at = *frame;
            return;
        }
        ASSERT_TRUE(program.send("resume"));
    }

    // With TALVEX_CAPTURE_DIR set (scripts/repeat-tests.sh), the held
    // picture is written there as program_<name>.png before any comparison,
    // and the program's output so far as program_<name>.log: the driver's
    // lines carry the frame of every flow, score and lives change, so two
    // runs whose pictures differ show where they parted.
    static void capture_held(const ProgramProcess& program, const std::string& name, const vantil::test::Image& held) {
        const char* capture = std::getenv("TALVEX_CAPTURE_DIR");
        if (capture == nullptr || *capture == '\0') {
            return;
        }
        fs::create_directories(capture);
        vantil::test::writePng((fs::path(capture) / ("program_" + name + ".png")).string(), held);
        std::ofstream(fs::path(capture) / ("program_" + name + ".log")) << program.output();
    }

    // The rows of the attract frame where the attract actors stand.
    static constexpr RowBand attract_actor_rows {120, 820};

    // The share of the pixels in `rows` that stand apart from the backdrop's
    // colour (read at the picture's top left corner) by more than a fifth of
    // full scale in some channel.
    static double share_off_backdrop(const vantil::test::Image& picture, RowBand rows) {
        const vantil::test::Rgba backdrop = picture.at(0, 0);
        const std::uint32_t end = std::min(rows.end, picture.height);
        std::uint64_t off = 0, all = 0;
        for (std::uint32_t y = rows.first; y < end; ++y) {
            for (std::uint32_t x = 0; x < picture.width; ++x, ++all) {
                const vantil::test::Rgba p = picture.at(x, y);
                const auto apart = [](std::uint8_t a, std::uint8_t b) { return (a > b ? a - b : b - a) > 51; };
                off += apart(p[0], backdrop[0]) || apart(p[1], backdrop[1]) || apart(p[2], backdrop[2]) ? 1 : 0;
            }
        }
        return all == 0 ? 0.0 : static_cast<double>(off) / static_cast<double>(all);
    }

    // Loads the dump through the launcher's start row ("Load ROM", answered
    // by the file dialog), then starts the game ("Start Game") and waits for
    // the driver's first frame.
    void load_and_start(ProgramProcess& program, const fs::path& stored) {
        ASSERT_NO_FATAL_FAILURE(focus_the_start_row(program));
        ASSERT_TRUE(load_the_rom(program, stored)) << said(program);
        program.press_key("Return");
        ASSERT_FALSE(expect_line(program, "[driver] pad attached", picture_bound).empty());
    }
};

} // namespace program_test
