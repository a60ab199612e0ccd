#pragma once
// Between the parts of the game's DEFLATE decoder (raw RFC 1951 streams):
// where its state lives in guest memory, the layout of its lookup tables, and
// the two limits the host keeps beside the game's state.
//
// Lookup tables are arrays of 8-byte entries in the caller's work area:
//   byte +0  kind: 0..13 extra bits of a length or distance base, 15 end of
//            block, 16 literal (or code-length symbol), 17..30 a link to a
//            second-level table of (kind - 16) index bits, 98 no code here,
//            99 a code that stands for nothing
//   byte +1  bits of the code this entry consumes (for a link: the bits of
//            the first level)
//   word +4  the value: literal, symbol or base value, or the address of the
//            second-level table for a link
// A table is indexed by the next bits of the stream, least significant bit
// first; every code shorter than the index width fills all entries that
// share its bits.

#include "talvex/cpu_context.h"

#include <cstdint>
#include <string_view>

namespace korvalis::inflate {

// ---- Decoder state (32-bit words of guest memory) ------------------------
inline constexpr std::uint32_t read_pointer = 0x80192BD0u;
inline constexpr std::uint32_t write_pointer = 0x80192BD4u;
inline constexpr std::uint32_t cartridge_next = 0x80192BD8u;
inline constexpr std::uint32_t input_buffer = 0x80192BDCu;
inline constexpr std::uint32_t input_left = 0x80192BE0u;
inline constexpr std::uint32_t source_kind = 0x80192BE4u; // 1 guest memory, 0 cartridge
inline constexpr std::uint32_t cartridge_flag = 0x80192BE8u;
inline constexpr std::uint32_t output_limit = 0x80192BECu; // 0xFFFFFFFF: no limit
inline constexpr std::uint32_t window_base = 0x80192BF0u;
inline constexpr std::uint32_t window_position = 0x80192BF4u;
inline constexpr std::uint32_t area_start = 0x80192BF8u;
inline constexpr std::uint32_t area_next = 0x80192BFCu;
inline constexpr std::uint32_t fixed_literal_bits = 0x80192C00u;
inline constexpr std::uint32_t fixed_distance_bits = 0x80192C04u;
inline constexpr std::uint32_t bit_buffer = 0x80192C08u;
inline constexpr std::uint32_t bit_count = 0x80192C0Cu;
inline constexpr std::uint32_t fixed_lengths = 0x801931A8u;   // 288 words
inline constexpr std::uint32_t dynamic_lengths = 0x80193628u; // 320 words
inline constexpr std::uint32_t fixed_literal_table = 0x8008DA40u;
inline constexpr std::uint32_t fixed_distance_table = 0x8008DA44u;

// ---- Constant tables of the game image (RFC 1951 values) ------------------
inline constexpr std::uint32_t code_length_order = 0x8008DA48u; // 19 words
inline constexpr std::uint32_t length_base = 0x8008DA94u;       // 31 halfwords
inline constexpr std::uint32_t length_extra = 0x8008DAD4u;      // 31 halfwords
inline constexpr std::uint32_t distance_base = 0x8008DB14u;     // 30 halfwords
inline constexpr std::uint32_t distance_extra = 0x8008DB50u;    // 30 halfwords

// ---- Sizes ----------------------------------------------------------------
inline constexpr std::uint32_t source_memory = 1;
inline constexpr std::uint32_t source_cartridge = 0;
inline constexpr std::uint32_t piece_size = 65536;           // one cartridge read
inline constexpr std::uint32_t min_area_cartridge = 89536;   // input buffer + tables
inline constexpr std::uint32_t min_area_memory = 24000;      // tables
inline constexpr std::uint32_t window_size = 32768;
inline constexpr std::uint32_t entry_size = 8;
inline constexpr std::uint32_t max_symbols = 288;
inline constexpr std::uint32_t max_code_bits = 15;
inline constexpr std::uint32_t base_table_values = 30;

// ---- Entry kinds ----------------------------------------------------------
inline constexpr std::uint32_t kind_end_of_block = 15;
inline constexpr std::uint32_t kind_literal = 16;
inline constexpr std::uint32_t kind_no_code = 98;
inline constexpr std::uint32_t kind_nothing = 99;

// ---- Results ----------------------------------------------------------------
inline constexpr std::uint32_t result_ok = 0;
inline constexpr std::uint32_t result_no_work_area = 1;
inline constexpr std::uint32_t result_incomplete = 2;
inline constexpr std::uint32_t result_stored_length = 3;
inline constexpr std::uint32_t result_too_many_codes = 4;
inline constexpr std::uint32_t result_block_type = 5;
inline constexpr std::uint32_t result_over_subscribed = 6;
inline constexpr std::uint32_t result_nothing_code = 7;
inline constexpr std::uint32_t result_bad_repeat = 8;
inline constexpr std::uint32_t result_limit = 9; // internal: the output limit was reached

// ---- Limits the host keeps --------------------------------------------------
// The game's state has no word for either; both are set by inflate_setup for
// the call in progress (one decoding at a time, as for the state words).
struct HostLimits {
    std::uint32_t output_start = 0; // the destination: no copy reaches before it
    std::uint32_t area_end = 0;     // end of the work area (bounded by guest memory)
};
HostLimits& host_limits();

// Ends the call through the game's fatal stop with "inflate: <text>". The
// fixed tables are forgotten first, so that a later call from another thread
// never finds tables of a work area it does not own.
[[noreturn]] void stop(std::uint8_t* rdram, cpu_context* ctx, std::string_view text);

} // namespace korvalis::inflate
