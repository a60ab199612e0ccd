#pragma once
// A binding changed during play, as a user with a controller changes it: in
// running play the pad's Back button opens the settings, the right shoulder
// button moves through the tabs to Controls, the D-pad moves the focus to
// the second binding of the "Left" row, A starts the capture, the pad's
// left-stick press is the new binding, and Back closes the settings, which
// writes "controls.json". The left-stick press moved nothing before; after
// the change it walks the player left.
//
// Through the stage driver's commands (stage/stage_driver.h): "press" for
// each button, "pad" and "report" to hold one and read the player's x.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "program_window_fixture.h"

namespace program_test {

// The input changed, the profile it lives in, and the button given to it:
// the left stick's press, which the default bindings leave free.
constexpr const char* rebound_input = "X_AXIS_NEG";
constexpr const char* rebound_profile = "controller_sp";
constexpr const char* new_button = "leftstick";
constexpr int new_button_id = 7; // SDL's game-controller button number
// How many frames the button is held to see the player walk; how many
// walks may be cut short by a life lost; the lives the step gives player 1.
constexpr int walk_frames = 20;
constexpr int max_walks = 5;
constexpr int step_lives = 9;

// Presses a pad button for one frame and waits until the program took it
// and drew two more frames. (A frame that shows something new waits for
// lavapipe to build its pipelines: the bounds are the pictures'.)
inline ::testing::AssertionResult press_pad(ProgramProcess& program, const std::string& button) {
    if (!program.send("press " + button)) {
        return ::testing::AssertionFailure() << "the program no longer reads its input";
    }
    if (!program.wait_for_line("[pressed] " + button + " ", picture_bound)) {
        return ::testing::AssertionFailure() << "the press of " << button << " never ended";
    }
    if (!program.wait_for_frames(2, key_bound)) {
        return ::testing::AssertionFailure() << "no frames after the press of " << button;
    }
    return ::testing::AssertionSuccess();
}

// Whether the settings show, on their General tab: the bright text of the
// golden the launcher's settings test keeps, down to the panel's end (the
// hints below it differ in play).
inline bool shows_settings(const vantil::test::Image& picture) {
    static const vantil::test::Image golden = vantil::test::readPng(golden_path("settings_modal"));
    static const vantil::test::Image text = still_text_mask(golden, Rows {0, 850, 900});
    return close_to(picture, golden, golden_tolerance, &text);
}

// Player 1 at the next frame boundary, from the driver's report.
struct PlayerReport {
    std::int64_t x = 0;
    std::int64_t lives = 0;
    bool running = false; // in running play, where the pad moves the player
};

inline std::optional<PlayerReport> player_report(ProgramProcess& program) {
    if (!program.send("report")) {
        return std::nullopt;
    }
    const std::optional<std::string> line = program.wait_for_line("[player] x ", picture_bound);
    if (!line) {
        return std::nullopt;
    }
    PlayerReport report;
    std::istringstream words(line->substr(std::string("[player] ").size()));
    std::string word;
    while (words >> word) {
        if (word == "x") {
            words >> report.x;
        } else if (word == "lives") {
            words >> report.lives;
        } else if (word == "running") {
            words >> word;
            report.running = word == "1";
        }
    }
    return report;
}

// How far the player's x moved while `button` was held for `walk_frames`
// frames (a report a frame), and whether the player could walk all that
// time: running play at every report, no life lost. Nothing when a report
// never came.
struct Walk {
    std::int64_t moved = 0;
    bool in_play = true;
};

inline std::optional<Walk> moved_while_held(ProgramProcess& program, const std::string& button) {
    if (!program.send("pad " + button + " down")) {
        return std::nullopt;
    }
    // The first report comes at the boundary that applies the button.
    const std::optional<PlayerReport> from = player_report(program);
    std::optional<PlayerReport> to = from;
    Walk walk;
    for (int frame = 0; frame < walk_frames && to; ++frame) {
        walk.in_play = walk.in_play && to->running;
        to = player_report(program);
    }
    if (!program.send("pad " + button + " up") || !from || !to) {
        return std::nullopt;
    }
    walk.in_play = walk.in_play && to->running && to->lives == from->lives;
    walk.moved = to->x - from->x;
    return walk;
}

// Waits, a report a frame, until the game is in running play: the game runs
// on while the settings are open, and a life lost there leaves the player
// without control until the next wave set-up has run (about 110 frames).
inline bool wait_for_running_play(ProgramProcess& program) {
    constexpr int bound_frames = 600;
    for (int frame = 0; frame < bound_frames; ++frame) {
        const std::optional<PlayerReport> report = player_report(program);
        if (!report) {
            return false;
        }
        if (report->running) {
            return true;
        }
    }
    return false;
}

// The bindings of `input` in the profile keyed `profile` of a controls file,
// as "type:id" pairs; empty when the file, profile or input is missing.
inline std::vector<std::string> bindings_in(
    const std::filesystem::path& controls_file, const std::string& profile, const std::string& input) {
    std::ifstream in(controls_file);
    const nlohmann::json root = nlohmann::json::parse(in, nullptr, false);
    std::vector<std::string> found;
    if (root.is_discarded() || !root.contains("profiles") || !root["profiles"].is_array()) {
        return found;
    }
    for (const nlohmann::json& entry : root["profiles"]) {
        if (entry.value("key", "") != profile || !entry.contains("mappings") || !entry["mappings"].contains(input)) {
            continue;
        }
        for (const nlohmann::json& field : entry["mappings"][input]) {
            found.push_back(std::to_string(field.value("input_type", -1)) + ":" + std::to_string(field.value("input_id", -1)));
        }
    }
    return found;
}

// What the changed binding looks like in the controls file: the left stick's
// left kept in the first slot, the button in the second.
inline std::vector<std::string> rebound_bindings() {
    return {"4:-1", "3:" + std::to_string(new_button_id)};
}

// The step, from running play with the driver's script stopped (the
// settings take the pad's buttons while they are open, and the game gets
// none): the left-stick press moves nothing, the binding is changed through
// the settings, and then the press walks the player left. The pictures of
// the settings as the step saw them are written as test output.
inline void rebind_during_play(ProgramProcess& program, const std::filesystem::path& app_folder) {
    const auto said = [&] { return "\n---- the program's output ----\n" + program.output(); };
    const auto picture = [&](const std::string& name) {
        vantil::test::writePng(vantil::test::outputPath("program_rebind_" + name + ".png"), program.grab());
    };
    // The game plays on while the settings are open, and its enemies take
    // the player's lives: enough of them that the game is not over before
    // the walks.
    ASSERT_TRUE(program.send("lives " + std::to_string(step_lives))) << said();
    const std::optional<Walk> before = moved_while_held(program, new_button);
    ASSERT_TRUE(before.has_value()) << "no reports of the player" << said();
    ASSERT_EQ(before->moved, 0) << "the left-stick press moved the player before it was bound" << said();

    // Back opens the settings over the game.
    ASSERT_FALSE(shows_settings(program.grab())) << "the settings show before they were opened" << said();
    ASSERT_TRUE(press_pad(program, "back")) << said();
    ASSERT_TRUE(wait_until_shown(program, shows_settings, picture_bound)) << "the settings never showed over the game" << said();
    picture("opened");
    // General, Graphics, Controls.
    for (int tab = 0; tab < 2; ++tab) {
        ASSERT_TRUE(press_pad(program, "rightshoulder")) << said();
    }
    picture("controls");
    // Down from the tabs to the rows: Up, Down, Left; right to its second
    // binding.
    for (int row = 0; row < 3; ++row) {
        ASSERT_TRUE(press_pad(program, "dpdown")) << said();
        picture("down" + std::to_string(row));
    }
    ASSERT_TRUE(press_pad(program, "dpright")) << said();
    picture("focused");
    ASSERT_TRUE(press_pad(program, "a")) << said();
    picture("recording");
    ASSERT_TRUE(press_pad(program, new_button)) << said();
    picture("bound");
    // Back closes the settings; leaving the Controls tab writes the binding.
    ASSERT_TRUE(press_pad(program, "back")) << said();
    const std::filesystem::path controls_file = app_folder / "controls.json";
    EXPECT_TRUE(wait_until_shown(
        program,
        [&](const vantil::test::Image&) { return bindings_in(controls_file, rebound_profile, rebound_input) == rebound_bindings(); },
        picture_bound))
        << "closing the settings did not write the changed binding: "
        << ::testing::PrintToString(bindings_in(controls_file, rebound_profile, rebound_input)) << said();
    picture("closed");
    // The walk counts only when the player could walk all through it: a
    // life lost on the way means another walk once play runs again.
    std::optional<Walk> after;
    for (int walk = 0; walk < max_walks && (!after || !after->in_play); ++walk) {
        ASSERT_TRUE(wait_for_running_play(program)) << "the game never came back to running play" << said();
        after = moved_while_held(program, new_button);
        ASSERT_TRUE(after.has_value()) << "no reports of the player" << said();
    }
    ASSERT_TRUE(after->in_play) << "the player lost a life in each of " << max_walks << " walks" << said();
    EXPECT_LT(after->moved, 0) << "the new binding did not walk the player left" << said();
}

} // namespace program_test
