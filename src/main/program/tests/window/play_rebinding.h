#pragma once
// A binding changed during play, as a user with a controller changes it: in
// running play the pad's Back button opens the settings, the right shoulder
// button moves through the tabs to Controls, the D-pad moves the focus to
// the second binding of the "Left" row, A starts the capture, the pad's
// left-stick press is the new binding, and Back closes the settings, which
// writes "controls.json". The left-stick press moved nothing before; after
// the change it walks the player left.
//
// Through the stage driver's commands (stage/stage_driver.h): the game only
// runs the frames it is let go for ("hold <frame>", "resume"): a walk's, and
// a fixed number after each press made while it is held; "press" for each
// button, "pad" and "report" to hold one and read the player's x, "ui" to
// learn what the UI made of the presses.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "stage_program_fixture.h"

namespace program_test {

// The input changed, the profile it lives in, and the button given to it:
// the left stick's press, which the default bindings leave free.
constexpr const char* rebound_input = "X_AXIS_NEG";
constexpr const char* rebound_profile = "controller_sp";
constexpr const char* new_button = "leftstick";
constexpr int new_button_id = 7; // SDL's game-controller button number
// How many frames the button is held to see the player walk.
constexpr std::uint64_t walk_frames = 20;

// Whether the settings show, on their General tab: the bright text of the
// golden the launcher's settings test keeps, down to the panel's end (the
// hints below it differ in play).
inline bool shows_settings(const vantil::test::Image& picture) {
    static const vantil::test::Image golden = vantil::test::readPng(golden_path("settings_modal"));
    static const vantil::test::Image text = still_text_mask(golden, Rows {0, 850, 900});
    return close_to(picture, golden, golden_tolerance, &text);
}

// Presses a pad button while the game is held at `held`, lets the game run
// `frames_per_press` frames and holds it again; the frame it is held at.
inline std::optional<std::uint64_t> press_and_step(ProgramProcess& program, const std::string& button, std::uint64_t held) {
    const std::string until = std::to_string(held + frames_per_press);
    if (!program.send("press " + button) || !program.wait_for_line("[pressed] " + button + " ", picture_bound) ||
        !program.send("hold " + until) || !program.send("resume")) {
        return std::nullopt;
    }
    return frame_of(program.wait_for_line("[held] " + until + " ", flow_bound));
}

// Player 1 at the held frame, from the driver's report.
struct PlayerReport {
    std::int64_t x = 0;
    std::int64_t lives = 0;
    bool running = false; // in running play, where the pad moves the player
    std::uint64_t frame = 0;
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
    report.frame = frame_of(line).value_or(0);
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

// From the game held at `held` (a frame number), `button` held down for
// `walk_frames` frames; the game is held again after them. How far the
// player's x moved, whether the player could walk all that time (running
// play at both ends, no life lost), and the frame it is held at. Nothing
// when a report or the hold never came.
struct Walk {
    std::int64_t moved = 0;
    bool in_play = true;
    std::uint64_t held = 0;
};

inline std::optional<Walk> moved_while_held(ProgramProcess& program, const std::string& button, std::uint64_t held) {
    const std::optional<PlayerReport> from = player_report(program);
    const std::string until = std::to_string(held + walk_frames);
    if (!from || !program.send("pad " + button + " down") || !program.send("hold " + until) || !program.send("resume")) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> held_again = frame_of(program.wait_for_line("[held] " + until + " ", flow_bound));
    const std::optional<PlayerReport> to = held_again ? player_report(program) : std::nullopt;
    // Let go at the frame the game goes on from.
    if (!to || !program.send("pad " + button + " up")) {
        return std::nullopt;
    }
    Walk walk;
    walk.in_play = from->running && to->running && to->lives == from->lives;
    walk.moved = to->x - from->x;
    walk.held = *held_again;
    return walk;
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

// The step, from running play held at frame `held` with the driver's script
// stopped: the left-stick press moves nothing, the binding is changed
// through the settings, each press made while the game stands and followed
// by a fixed number of frames, and then the press walks the player left.
// Every frame the game steps is one it was let go for, so the step is the
// same at any speed. The game stays held at the step's last frame, which
// `held` then names. The pictures of the settings as the step saw them are
// written as test output.
inline void rebind_during_play(ProgramProcess& program, const std::filesystem::path& app_folder, std::uint64_t& held) {
    const auto said = [&] { return "\n---- the program's output ----\n" + program.output(); };
    const auto picture = [&](const std::string& name) {
        const vantil::test::Image held_picture = program.wait_for_still(settled_grabs, picture_bound);
        ASSERT_FALSE(held_picture.empty()) << "the held game's picture never stood still (" << name << ")" << said();
        vantil::test::writePng(vantil::test::outputPath("program_rebind_" + name + ".png"), held_picture);
    };
    const std::optional<Walk> before = moved_while_held(program, new_button, held);
    ASSERT_TRUE(before.has_value()) << "no reports of the player" << said();
    ASSERT_TRUE(before->in_play) << "the player could not walk before the binding was changed" << said();
    ASSERT_EQ(before->moved, 0) << "the left-stick press moved the player before it was bound" << said();

    // Back opens the settings over the game.
    std::uint64_t at = before->held;
    const auto press = [&](const std::string& button) {
        const std::optional<std::uint64_t> next = press_and_step(program, button, at);
        at = next.value_or(at);
        return next.has_value();
    };
    ASSERT_FALSE(shows_settings(program.grab())) << "the settings show before they were opened" << said();
    ASSERT_TRUE(press("back")) << said();
    ASSERT_TRUE(wait_for_ui(program, {.capturing = true, .capture = false})) << "Back did not open the settings" << said();
    ASSERT_TRUE(wait_until_shown(program, shows_settings, picture_bound)) << "the settings never showed over the game" << said();
    picture("opened");
    // General, Graphics, Controls.
    for (int tab = 0; tab < 2; ++tab) {
        ASSERT_TRUE(press("rightshoulder")) << said();
    }
    picture("controls");
    // Down from the tabs to the rows: Up, Down, Left; right to its second
    // binding.
    for (int row = 0; row < 3; ++row) {
        ASSERT_TRUE(press("dpdown")) << said();
        picture("down" + std::to_string(row));
    }
    ASSERT_TRUE(press("dpright")) << said();
    picture("focused");
    // A starts the capture. The next button is bound only once the UI has
    // started it: one that reaches the main thread before is the UI's.
    ASSERT_TRUE(press("a")) << said();
    ASSERT_TRUE(wait_for_ui(program, {.capturing = true, .capture = true})) << "A did not start the capture" << said();
    picture("recording");
    ASSERT_TRUE(press(new_button)) << said();
    ASSERT_TRUE(wait_for_ui(program, {.capturing = true, .capture = false})) << "the press did not end the capture" << said();
    picture("bound");
    // Back closes the settings; leaving the Controls tab writes the binding.
    ASSERT_TRUE(press("back")) << said();
    ASSERT_TRUE(wait_for_ui(program, {.capturing = false, .capture = false})) << "Back did not close the settings" << said();
    const std::filesystem::path controls_file = app_folder / "controls.json";
    EXPECT_TRUE(wait_until_shown(
        program,
        [&](const vantil::test::Image&) { return bindings_in(controls_file, rebound_profile, rebound_input) == rebound_bindings(); },
        picture_bound))
        << "closing the settings did not write the changed binding: "
        << ::testing::PrintToString(bindings_in(controls_file, rebound_profile, rebound_input)) << said();
    picture("closed");
    // The game goes on from the frame it was held at.
    const std::optional<Walk> after = moved_while_held(program, new_button, at);
    ASSERT_TRUE(after.has_value()) << "no reports of the player" << said();
    ASSERT_TRUE(after->in_play) << "the player could not walk after the binding was changed" << said();
    EXPECT_LT(after->moved, 0) << "the new binding did not walk the player left" << said();
    held = after->held;
}

} // namespace program_test
