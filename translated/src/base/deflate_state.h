#pragma once
// Between the parts of the game's DEFLATE decoder (raw RFC 1951 streams):
// its sizes and results, and the two limits the host keeps beside the game's
// state. Where the state and the tables live, and the layout of the lookup
// tables, are game data (translated/game/inflate.h).

#include "talvex/cpu_context.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace korvalis::inflate {

// ---- Sizes ----------------------------------------------------------------
inline constexpr std::uint32_t source_memory = 1;
inline constexpr std::uint32_t source_cartridge = 0;
inline constexpr std::uint32_t piece_size = 65536;           // one cartridge read
inline constexpr std::uint32_t min_area_cartridge = 89536;   // input buffer + tables
inline constexpr std::uint32_t min_area_memory = 24000;      // tables
inline constexpr std::uint32_t window_size = 32768;
inline constexpr std::uint32_t max_symbols = 288;
inline constexpr std::uint32_t max_code_bits = 15;
inline constexpr std::uint32_t base_table_values = 30;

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
// A lookup table inflate_build_tables made: its address, first-level bits,
// and the end of the area its levels occupy.
struct BuiltTable {
    std::uint32_t table = 0; // 0: no table
    std::uint32_t bits = 0;
    std::uint32_t end = 0;
};

// The game's state has no word for any of these; inflate_setup sets them for
// the call in progress (one decoding at a time, as for the state words). Kept
// in the translated game's host-side record (host_state_internal.h).
struct HostLimits {
    std::uint32_t output_start = 0; // the destination: no copy reaches before it
    std::uint32_t area_end = 0;     // end of the work area (bounded by guest memory)
    // The tables built during the call whose area has not been handed out
    // again. Such a table holds its code's entry at every index that starts
    // with the code's bits, so a lookup may use bits fetched ahead of need
    // and finds what the byte-at-a-time lookup finds: the decoder's fast loop
    // reads only these.
    std::array<BuiltTable, 8> built_tables {};
};
HostLimits& host_limits();

// True when `table` is a built table of `bits` first-level bits.
bool is_built_table(std::uint32_t table, std::uint32_t bits);

// Ends the call through the game's fatal stop with "inflate: <text>". The
// fixed tables are forgotten first, so that a later call from another thread
// never finds tables of a work area it does not own.
[[noreturn]] void stop(std::uint8_t* rdram, cpu_context* ctx, std::string_view text);

} // namespace korvalis::inflate
