#pragma once
// The controller manager's words: the controllers and accessories found on
// the four ports, their pak handles, the pad state block that every read
// fills, the manager's queues and thread, rumble; the gameplay input's words;
// and the data of the console SDK routines kept in the same block of the
// game image. Port n is bit 1 << n of the bit patterns and entry n of every
// per-port table.

#include <cstdint>

namespace korvalis::game::controllers {

inline constexpr std::uint32_t port_count = 4;

// u8 bit patterns.
inline constexpr std::uint32_t controller_bits = 0x8013D9D0u; // a controller answers (written by controller init)
inline constexpr std::uint32_t accessory_bits = 0x8013D9D1u;  // an accessory is plugged in (written by the pak presence test)

// The pak handle of each port: the console SDK's 104-byte pak record, also
// its rumble handle.
namespace pak_handle {
inline constexpr std::uint32_t base = 0x8013D9D8u;
inline constexpr std::uint32_t size = 104;
constexpr std::uint32_t at(std::uint32_t n) {
    return base + size * n;
}
} // namespace pak_handle

// The pad state block: the four pad read records that get-read-data fills,
// then five arrays of one word per pad.
inline constexpr std::uint32_t pad_state_block = 0x8013DBA0u;
namespace pad_read {
inline constexpr std::uint32_t buttons = 0x0; // u16
inline constexpr std::uint32_t stick_x = 0x2; // s8
inline constexpr std::uint32_t stick_y = 0x3; // s8
inline constexpr std::uint32_t error = 0x4;   // u8
inline constexpr std::uint32_t size = 6;
constexpr std::uint32_t at(std::uint32_t n) {
    return pad_state_block + size * n;
}
} // namespace pad_read
// s32 stick x and y of pad n at stick_x_words + 4·n and stick_y_words + 4·n.
inline constexpr std::uint32_t stick_x_words = 0x8013DBB8u;
inline constexpr std::uint32_t stick_y_words = 0x8013DBC8u;
// u32 console buttons of pad n (button_* below) at <array> + 4·n: as read,
// as read the time before, and newly pressed in the last read.
inline constexpr std::uint32_t button_words = 0x8013DBD8u;
inline constexpr std::uint32_t previous_button_words = 0x8013DBE8u;
inline constexpr std::uint32_t pressed_button_words = 0x8013DBF8u;
// s16: buttons of the last pad a read converted.
inline constexpr std::uint32_t last_buttons_half = 0x80143440u;

// The console's controller buttons.
inline constexpr std::uint32_t button_a = 0x8000, button_b = 0x4000, button_z = 0x2000, button_start = 0x1000;
inline constexpr std::uint32_t button_d_up = 0x0800, button_d_down = 0x0400, button_d_left = 0x0200, button_d_right = 0x0100;
inline constexpr std::uint32_t button_l = 0x0020, button_r = 0x0010;
inline constexpr std::uint32_t button_c_up = 0x0008, button_c_down = 0x0004, button_c_left = 0x0002, button_c_right = 0x0001;

// Message queues of capacity 1 with their one message slot. The serial queue
// receives message 1 at every serial-interface event; the request queue
// carries rumble requests to the controller thread; the lock queue holds one
// token while the controller lock is free.
inline constexpr std::uint32_t request_queue = 0x80141210u;
inline constexpr std::uint32_t serial_queue = 0x80141228u;
inline constexpr std::uint32_t serial_queue_slot = 0x80141240u;
inline constexpr std::uint32_t request_queue_slot = 0x80141244u;
inline constexpr std::uint32_t lock_queue_slot = 0x80143424u;
inline constexpr std::uint32_t lock_queue = 0x80143428u;
inline constexpr std::uint32_t lock_created_word = 0x8008D504u; // u32: 1 once the lock queue exists
inline constexpr std::uint32_t serial_event_message = 1;

// The controller thread.
inline constexpr std::uint32_t thread_record = 0x80141248u;
inline constexpr std::uint32_t thread_id = 8;
inline constexpr std::uint32_t thread_priority = 15;

// The controller status records that controller init writes, one per port;
// the controller thread's 8 KB stack ends where they begin.
inline constexpr std::uint32_t status_records = 0x801433F8u;
inline constexpr std::uint32_t thread_stack_top = status_records;
namespace status_record {
inline constexpr std::uint32_t type = 0x0;   // u16; bit 0x0004 on a standard controller
inline constexpr std::uint32_t status = 0x2; // u8; bit 0: an accessory is inserted
inline constexpr std::uint32_t error = 0x3;  // u8
inline constexpr std::uint32_t size = 4;
} // namespace status_record
// A second set of status records, for the pak probe of the save code.
inline constexpr std::uint32_t probe_status_records = 0x80143790u;

// Rumble.
inline constexpr std::uint32_t motor_state_words = 0x80143408u;        // u32 per port: 1 after a start, 0 after a stop
inline constexpr std::uint32_t rumble_available_words = 0x8008D4E4u;   // u32 per port: 1 once its rumble init succeeded
inline constexpr std::uint32_t rumble_accumulator_words = 0x8008D4F4u; // s32 per port
inline constexpr std::uint32_t rumble_level_word = 0x8008D510u;        // s32
// The one request record every rumble request fills.
namespace rumble_request {
inline constexpr std::uint32_t base = 0x80143418u;
inline constexpr std::uint32_t command = 0x0; // s16: 1 start, 0 stop
inline constexpr std::uint32_t port = 0x4;    // s32
} // namespace rumble_request
// Formats handed to the debug print when a rumble pak is found.
inline constexpr std::uint32_t rumble_found_format = 0x80095BB0u;
inline constexpr std::uint32_t reprobe_rumble_format = 0x80095BC8u;

// The gameplay input's words.
inline constexpr std::uint32_t connected_pad_mask = 0x8007C334u; // u32: the bit pattern of the last read
inline constexpr std::uint32_t view_toggle_word = 0x8007CCA0u;   // u32: 0 or 1
inline constexpr std::uint32_t z_offset_y_word = 0x800CA570u;    // s32
inline constexpr std::uint32_t z_offset_x_word = 0x800CA574u;    // s32
// The mapping sets of the input records: 14 entries of 8 bytes each.
inline constexpr std::uint32_t mapping_sets = 0x800739D0u;
inline constexpr std::uint32_t mapping_set_size = 112;

// The game buttons of the gameplay input: two groups of four directions,
// Start, A and B.
inline constexpr std::uint32_t game_left = 0x0001, game_right = 0x0002, game_up = 0x0004, game_down = 0x0008;
inline constexpr std::uint32_t game_second_left = 0x0010, game_second_right = 0x0020, game_second_up = 0x0040, game_second_down = 0x0080;
inline constexpr std::uint32_t game_start = 0x0100, game_a = 0x0800, game_b = 0x1000;

// Data of the console SDK's serial-interface routines.
inline constexpr std::uint32_t pif_buffer = 0x80194FA0u;      // 64 bytes
inline constexpr std::uint32_t pif_status_word = 0x80194FDCu; // u32, the buffer's last word
inline constexpr std::uint32_t max_controllers = 0x80194FE1u; // u8
inline constexpr std::uint32_t pif_buffer_size = 64;

} // namespace korvalis::game::controllers
