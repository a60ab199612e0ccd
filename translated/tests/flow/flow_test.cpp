#include "flow/flow_test.h"

#include "harness/game_data.h"
#include "translated/game/debug.h"

#include <algorithm>
#include <cstdio>

namespace flow_test {

namespace address_of = korvalis::address_of;
using namespace korvalis::game;

// Pads to eight uppercase digits, so 0x100 becomes "0x00000100". Expected trace lines are compared
// as text, so the width and letter case matter. The result has ten characters and a terminator,
// which fits the 16-byte buffer.
std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

void FlowTest::SetUp() {
    TranslatedTest::SetUp();
    fake_all_neighbours();
    // The menu and page routines the state machine, game init, the editor
    // and the save menus reach through their addresses: traced stand-ins, so that a frame's trace
    // shows them (their own tests call the game's routines directly).
    for (const std::uint32_t a : {address_of::menu_open_screen, address_of::menu_leave_screen, address_of::menu_update,
             address_of::menu_draw, address_of::menu_init, address_of::menu_pak_entry, address_of::controls_preview_step,
             address_of::options_reset, address_of::list_screen_build, address_of::list_items_set_labels, address_of::credits_page_fill,
             address_of::ending_page_fill, address_of::menu_model_create, address_of::menu_model_remove}) {
        fake_neighbour_indirect(a);
    }
    // Routines of the engine base and the object code, traced and idle.
    const struct {
        // The name is the text that starts the trace line, and the filters match on it.
        const char* name;
        std::uint32_t address;
        // How many arguments the trace line prints: 1 gives "camera_init_nop(1)", while 0 gives
        // "clock_init()".
        int args;
    } traced[] = {
        {"input_read_buttons", address_of::input_read_buttons, 1},
        {"run_control_action", address_of::run_control_action, 2},
        {"clock_step", address_of::clock_step, 0},
        {"frame_timer_restart", address_of::frame_timer_restart, 0},
        {"gfx_select_microcode", address_of::gfx_select_microcode, 1},
        {"frame_end_entry", address_of::frame_end_entry, 0},
        {"debug_step_if", address_of::debug_step_if, 1},
        {"frame_debug_nop", address_of::frame_debug_nop, 0},
        {"objects_clear_scene", address_of::objects_clear_scene, 0},
        {"objects_run_behaviours", address_of::objects_run_behaviours, 0},
        {"objects_update", address_of::objects_update, 0},
        {"objects_sweep_removed", address_of::objects_sweep_removed, 0},
        {"objects_mark_all_free", address_of::objects_mark_all_free, 0},
        {"collision_table_init", address_of::collision_table_init, 0},
        {"debug_flush_nop", address_of::debug_flush_nop, 0},
        {"clock_init", address_of::clock_init, 0},
        {"sfx_init_nop", address_of::sfx_init_nop, 0},
        {"camera_setup", address_of::camera_setup, 0},
        {"camera_init_nop", address_of::camera_init_nop, 1},
        {"control_settings_load", address_of::control_settings_load, 0},
        {"release_file", address_of::release_file, 1},
        {"definitions_enable", address_of::definitions_enable, 0},
        {"definitions_reset", address_of::definitions_reset, 0},
        {"definitions_boot_load", address_of::definitions_boot_load, 1},
        {"register_definitions", address_of::register_definitions, 0},
        {"input_init_nop", address_of::input_init_nop, 0},
        {"definst_nop", address_of::definst_nop, 0},
        {"defload_nop", address_of::defload_nop, 0},
        {"definitions_prepare_level", address_of::definitions_prepare_level, 1},
        {"init_defs_done_nop", address_of::init_defs_done_nop, 0},
        {"input_records_init", address_of::input_records_init, 0},
        {"pause_notify_nop", address_of::pause_notify_nop, 1},
        {"pak_check", address_of::pak_check, 0},
        {"camera_update", address_of::camera_update, 2},
    };
    for (const auto& t : traced) {
        fake_routine(t.name, t.address, t.args);
    }
    image.word(flow::last_check_sum_word, 0xFFFFFFFFu);
    harness::game_data::write_all(image);
    // Written after the game data, so that this short format is what a stop finds in memory.
    image.string(debug::fatal_stop_format, "%s"); // a stop reads as the report itself
}

// With an empty list nothing is filtered out and the whole trace comes back; the order of the
// lines is kept.
Lines FlowTest::trace_without(std::initializer_list<std::string_view> names) const {
    Lines out;
    for (const std::string& line : trace()) {
        // Searching backwards from position 0 makes this a "starts with" test. The added bracket
        // makes the name match whole: "camera_init" does not match "camera_init_nop(1)".
        if (std::none_of(names.begin(), names.end(), [&](std::string_view n) { return line.rfind(std::string(n) + "(", 0) == 0; })) {
            out.push_back(line);
        }
    }
    return out;
}

// The complement of trace_without for the same names; an empty list gives no lines.
Lines FlowTest::trace_of(std::initializer_list<std::string_view> names) const {
    Lines out;
    for (const std::string& line : trace()) {
        if (std::any_of(names.begin(), names.end(), [&](std::string_view n) { return line.rfind(std::string(n) + "(", 0) == 0; })) {
            out.push_back(line);
        }
    }
    return out;
}

// The casts keep the bit pattern, so a negative state or phase reads back unchanged through the
// signed word().
void FlowTest::set_state(std::int32_t s, std::int32_t p) {
    image.word(flow::game_state_words::state, static_cast<std::uint32_t>(s));
    image.word(flow::game_state_words::phase, static_cast<std::uint32_t>(p));
}

// Reads a full signed word, so a stored 0xFFFF comes back as 65535 and not as -1.
std::int32_t FlowTest::handled() const {
    return word(flow::game_record::field(flow::game_record::handled));
}

} // namespace flow_test
