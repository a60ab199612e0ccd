#pragma once
// The game's save on the controller pak of port 0: one note of 4096 bytes,
// and the words of the layer that probes the pak, opens, reads, writes and
// deletes notes and names them. The save block itself and the access word are
// in flow.h; the pak handles in controllers.h.

#include <cstdint>

namespace korvalis::game::pak {

// The game's note.
inline constexpr std::uint32_t company_code = 0x3951;  // "9Q"
inline constexpr std::uint32_t game_code = 0x4E4B5645; // "NKVE"
inline constexpr std::uint32_t note_size = 4096;
// Names (strings of the game image, converted to pak codes before use) and
// extensions (four bytes, passed as they are): for the first search, the
// creation and the search after it.
inline constexpr std::uint32_t search_name = 0x8009561Cu;
inline constexpr std::uint32_t search_extension = 0x80095624u;
inline constexpr std::uint32_t create_name = 0x80095628u;
inline constexpr std::uint32_t create_extension = 0x80095630u;
inline constexpr std::uint32_t research_name = 0x80095634u;
inline constexpr std::uint32_t research_extension = 0x8009563Cu;

inline constexpr std::uint32_t open_note_word = 0x8013DB78u;  // s32: the open note's number
inline constexpr std::uint32_t encoded_name = 0x8013DC10u;    // the pak-coded name
inline constexpr std::uint32_t open_call_count = 0x8008D350u; // s32: calls of pak_open_save

// The note table of the last probe: 16 note state records and their status
// words (0 used, 5 free).
inline constexpr std::uint32_t note_count = 16;
inline constexpr std::uint32_t note_states = 0x80143450u;
namespace note_state {
inline constexpr std::uint32_t length = 0x00;       // u32: bytes
inline constexpr std::uint32_t game_code = 0x04;    // u32
inline constexpr std::uint32_t company_code = 0x08; // u16
inline constexpr std::uint32_t extension = 0x0A;    // 4 bytes
inline constexpr std::uint32_t name = 0x0E;         // 16 bytes, pak codes
inline constexpr std::uint32_t name_size = 16;
inline constexpr std::uint32_t size = 32;
constexpr std::uint32_t at(std::uint32_t i) {
    return note_states + size * i;
}
} // namespace note_state
inline constexpr std::uint32_t note_status_words = 0x80143650u; // s32 per note

// Display text: the decoded name (256 bytes), the table of display characters
// of the pak codes 15..65, and the note text's format (text, extension
// character).
inline constexpr std::uint32_t decoded_name = 0x80143690u;
inline constexpr std::uint32_t decoded_name_size = 256;
inline constexpr std::uint32_t display_characters = 0x8008D520u;
inline constexpr std::uint32_t note_text_format = 0x80095BE0u;
inline constexpr std::uint32_t page_bytes = 256;

// Pak character codes.
inline constexpr std::uint8_t code_space = 15;
inline constexpr std::uint8_t code_digit_0 = 16;
inline constexpr std::uint8_t code_letter_a = 26;
inline constexpr std::uint8_t first_display_code = 15;
inline constexpr std::uint8_t last_display_code = 65;

// The redetection's report format (debug_printf).
inline constexpr std::uint32_t reprobe_format = 0x800955F0u;

} // namespace korvalis::game::pak
