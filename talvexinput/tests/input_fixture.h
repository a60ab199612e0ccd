/*
 * Isolates a test from the ones before it by giving it a private temp folder and resetting the
 * library's process-wide input state. SetUp points the application folder there before the test
 * body runs, so load() writes and parses a config file that belongs to this test alone. TearDown
 * resets the same state again and deletes the folder. A fixture that overrides either method has
 * to call the base version too.
 */
#pragma once
// A fresh input store (as at process start) in a fresh application folder.

#include "talvexinput/input_config.h"
#include "talvexinput/input_state.h"
#include "talvexinput/players.h"
#include "talvexinput/profiles.h"

#include "talvex/game_registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace input_test {

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    // The stream closes on return, so a reader that opens the path next finds the complete text.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite, test name and process id make the folder unique, so test processes running side
        // by side do not share one.
        folder_ = std::filesystem::temp_directory_path() /
            (std::string("talvexinput_") + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(::getpid()));
        // A run that died before TearDown may have left a folder under a reused process id.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        talvex::set_app_folder_path(folder_);
        talvexinput::test_hooks::reset_input_state();
        // Keyboard resets depend on this count, so a value left by another test would change their
        // result.
        talvexinput::test_hooks::set_active_player_count(0);
    }
    void TearDown() override {
        talvexinput::test_hooks::reset_input_state();
        talvexinput::test_hooks::set_active_player_count(0);
        std::filesystem::remove_all(folder_);
    }

    std::filesystem::path config_path() const { return talvexinput::get_input_config_path(); }
    std::filesystem::path backup_path() const { return folder_ / "controls.json.bak"; }

    // Writes "controls.json" and loads it into the fresh store.
    bool load(const std::string& text) {
        write_text(config_path(), text);
        return talvexinput::load_input_config(config_path());
    }

    std::filesystem::path folder_;
};

} // namespace input_test

// Printed by gtest in failure messages.
namespace talvexinput {
// It has to live in the namespace of InputField, because gtest finds PrintTo by argument-dependent
// lookup.
inline void PrintTo(const InputField& field, std::ostream* out) {
    *out << "{" << field.input_type << ", " << field.input_id << "}";
}
} // namespace talvexinput
