#pragma once
// The control actions: fourteen button sequences of game buttons
// (controllers.h) that the recogniser watches in the input records, each
// carrying out an action when it completes. The sequences come from the
// control-settings file's pool of button masks and from definition commands.

#include <cstdint>

namespace korvalis::game::controls {

inline constexpr std::uint32_t action_count = 14;

// The pool of button masks: 400 s16, copied from the control-settings file,
// given out to the actions in stretches.
inline constexpr std::uint32_t sequence_pool = 0x8009E590u;
inline constexpr std::uint32_t sequence_pool_entries = 400;
inline constexpr std::uint32_t settings_file_bytes = 800;    // what the load copies into the pool
inline constexpr std::uint32_t pool_used_word = 0x8009E588u; // s32: entries given out
inline constexpr std::uint32_t settings_file_name = 0x800903A0u;

// Words the load clears; action 3 sets the first to 1 (action 1 sets the
// front end's demo-loop word, flow.h).
inline constexpr std::uint32_t unlock_word = 0x8009E574u;
inline constexpr std::uint32_t cleared_word = 0x8009E584u;

// The recogniser's state, shared by every input record: per action its
// progress (s16: elements matched, -1 after a reset) and its timer (s16,
// counting down by the frame's time step), and the buttons of the last run.
inline constexpr std::uint32_t progress = 0x8009E9E0u; // 14 s16
inline constexpr std::uint32_t timers = 0x8009E9FCu;   // 14 s16
inline constexpr std::uint32_t previous_buttons_word = 0x80097648u;
inline constexpr std::uint32_t newly_pressed_word = 0x8009764Cu;
inline constexpr std::int32_t step_window = 1000; // time units between two presses of a sequence

// An action's record.
inline constexpr std::uint32_t action_records = 0x8009EE08u;
namespace control_action {
inline constexpr std::uint32_t arg4 = 0x04; // u32: the defining command's arguments 4, 2, 5, 6
inline constexpr std::uint32_t arg2 = 0x08;
inline constexpr std::uint32_t arg5 = 0x0C;
inline constexpr std::uint32_t arg6 = 0x10;
inline constexpr std::uint32_t length = 0x14;   // s32: masks in the sequence
inline constexpr std::uint32_t sequence = 0x18; // u32: address of the s16 masks, 0 = not defined
inline constexpr std::uint32_t size = 28;
constexpr std::uint32_t at(std::uint32_t i) {
    return action_records + size * i;
}
} // namespace control_action

// Actions whose sequences are fixed in the game image: {action, length, masks}.
struct FixedSequence {
    std::uint32_t action;
    std::int32_t length;
    std::uint32_t masks;
};
inline constexpr std::uint32_t action1_sequence = 0x80073A48u;
inline constexpr std::uint32_t action12_sequence = 0x80073A80u;
inline constexpr std::uint32_t action13_sequence = 0x80073A78u;
inline constexpr FixedSequence fixed_sequences[] = {{1, 24, action1_sequence}, {12, 4, action12_sequence}, {13, 3, action13_sequence}};

// Button names: 14 addresses of name strings, entry k naming game button
// 1 << k.
inline constexpr std::uint32_t button_names = 0x80075994u;
inline constexpr std::uint32_t button_count = 14;
inline constexpr std::uint32_t binding_name_buffer = 108;

// Texts of the game image, and the word the unknown-name report carries.
inline constexpr std::uint32_t unknown_button_message = 0x800903ACu; // name, word
inline constexpr std::uint32_t unknown_button_report_word = 0x800759B0u;
inline constexpr std::uint32_t pool_full_message = 0x800903C8u;    // used, length, 400
inline constexpr std::uint32_t unknown_name_message = 0x80090370u; // name

} // namespace korvalis::game::controls
