#pragma once
// Host-side helpers shared by the file, resource and decompression routines:
// a fatal stop with a message made by the host and checks of guest ranges that
// come from the ROM's data.

#include "talvex/cpu_context.h"
#include "talvex/translated.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace korvalis::files {

// Ends the calling game thread through the game's fatal stop (error_print)
// with `text` as the whole report. Used where the game itself would go on
// with a null or out-of-range result (a failed allocation, a table that does
// not fit): the text names the routine and the problem. The report is cut to
// 200 characters, well inside the stop's own buffer.
[[noreturn]] void stop_with_message(std::uint8_t* rdram, cpu_context* ctx, std::string_view text);

// printf-style text for stop_with_message.
[[gnu::format(printf, 1, 2)]] std::string message(const char* format, ...);

// The zero-terminated string at `address`, at most `limit` characters; empty
// when the address is not in usable guest memory.
std::string guest_string(std::uint8_t* rdram, std::uint32_t address, std::uint32_t limit = 64);

// Whether [address, address + size) lies in usable guest memory, with the
// size computed in 64 bits so that no product wraps.
bool guest_range_ok(std::uint32_t address, std::uint64_t size);

} // namespace korvalis::files
