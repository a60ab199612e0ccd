#pragma once
// The display-list writer: every command the game's code appends to a display
// list goes through here.
//
//   dl::emit(rdram, 0xE7000000u, 0);            // a pipe sync at the cursor
//   dl::emit(rdram, 0x01030040u, dl::physical(matrix));
//   ...
//   dl::emit_all(rdram, {{0xB6000000u, 0x00060000u}, {0xB7000000u, 0x00000205u}});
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

#include "translated/game/frame.h"

#include "talvex/guest_memory.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <span>

namespace korvalis::dl {

// One command as the list holds it.
struct Command {
    std::uint32_t w0;
    std::uint32_t w1;
};

namespace detail {

// The closing full sync and end command.
inline constexpr std::uint32_t closing_bytes = 16;

// How many commands may still be written at `cursor`: up to the limit of the
// frame buffer holding it, unbounded outside both.
inline std::uint32_t room(std::uint32_t cursor) {
    for (const std::uint32_t buffer : game::frame::dl_buffers) {
        const std::uint32_t offset = cursor - buffer;
        if (offset < game::frame::dl_buffer_size) {
            constexpr std::uint32_t usable = game::frame::dl_buffer_size - closing_bytes;
            return offset < usable ? (usable - offset + 7) / 8 : 0;
        }
    }
    return std::numeric_limits<std::uint32_t>::max();
}

// The slow paths: counting dropped commands, and a run that does not fit whole.
void count_dropped(std::uint32_t commands);
void emit_part(std::uint8_t* rdram, std::span<const Command> commands);

} // namespace detail

// Appends {w0, w1} at the cursor; dropped and counted when the cursor's
// buffer has no room left before its closing commands. Inline: draw routines
// call it for every command.
inline void emit(std::uint8_t* rdram, std::uint32_t w0, std::uint32_t w1) {
    const std::uint32_t cursor = talvex::load_u32(rdram, game::frame::dl_cursor);
    if (detail::room(cursor) == 0) [[unlikely]] {
        detail::count_dropped(1);
        return;
    }
    talvex::store_u32(rdram, cursor, w0);
    talvex::store_u32(rdram, cursor + 4, w1);
    talvex::store_u32(rdram, game::frame::dl_cursor, cursor + 8);
}

// Appends the commands in order, exactly as one emit each would (those past
// the room left are dropped and counted), but checks the room once and
// copies the run in one piece: words live in host order at their addresses,
// so a run of {w0, w1} pairs is the list's bytes as they are.
inline void emit_all(std::uint8_t* rdram, std::span<const Command> commands) {
    static_assert(sizeof(Command) == 8);
    const std::uint32_t cursor = talvex::load_u32(rdram, game::frame::dl_cursor);
    if (commands.size() > detail::room(cursor)) [[unlikely]] {
        detail::emit_part(rdram, commands);
        return;
    }
    const auto bytes = static_cast<std::uint32_t>(commands.size() * sizeof(Command));
    std::memcpy(talvex::host_ptr(rdram, cursor), commands.data(), bytes);
    talvex::store_u32(rdram, game::frame::dl_cursor, cursor + bytes);
}
inline void emit_all(std::uint8_t* rdram, std::initializer_list<Command> commands) {
    emit_all(rdram, std::span<const Command>(commands.begin(), commands.size()));
}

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
