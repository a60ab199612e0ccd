#pragma once
// The display-list writer: every command the game's code appends to a display
// list goes through here.
//
//   dl::emit(rdram, 0xE7000000u, 0);            // a pipe sync at the cursor
//   dl::emit(rdram, 0x01030040u, dl::physical(matrix));
//   ...
//   dl::close_list(rdram);                      // full sync, end of list
//   dl::report_dropped();                       // once per frame, at submit
//
// Commands are two words {w0, w1} written at the game's cursor (the word
// frame::dl_cursor), which then moves on by 8. While the cursor lies in one of
// the two frame display-list buffers, the buffer's last 16 bytes are kept for
// the closing full sync and end command: a command that would reach into them
// is dropped and counted instead, so a frame that outgrows its buffer can
// never run into the other buffer (which the renderer may still be reading)
// and always ends properly. The game's own budgets (vertex counts) do not
// count commands, so this is the only bound on the list. A cursor outside both
// buffers (a list the game builds elsewhere in its memory, whose owner checks
// its own end) is written as it is.
//
// Only the game's main thread writes display lists.

#include <cstdint>

namespace korvalis::dl {

// Appends {w0, w1} at the cursor; dropped and counted when the cursor's
// buffer has no room left before its closing commands.
void emit(std::uint8_t* rdram, std::uint32_t w0, std::uint32_t w1);

// Appends the list's end: a full sync and the end command. In a frame buffer
// they always fit (at the latest in the 16 bytes kept for them).
void close_list(std::uint8_t* rdram);

// Commands dropped since the last report. When there were any, says so once on
// standard error ("[korvalis] display list full: ...") and starts counting
// again; returns how many.
std::uint32_t report_dropped();

// Where a command may no longer be written in the buffer holding `cursor`
// (its end less the closing commands), or 0 when the cursor lies in neither
// frame buffer.
std::uint32_t command_limit(std::uint32_t cursor);

// A console address (KSEG0) as the commands carry it: physical.
constexpr std::uint32_t physical(std::uint32_t address) {
    return address & 0x1FFFFFFFu;
}

} // namespace korvalis::dl
