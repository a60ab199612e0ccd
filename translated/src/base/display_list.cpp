// The display-list writer (display_list.h).
#include "display_list.h"
#include "host_state_internal.h"

#include "translated/game/frame.h"

#include "talvex/guest_memory.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace korvalis::dl {

using namespace korvalis::game;

namespace {

constexpr std::uint32_t full_sync = 0xE9000000u;
constexpr std::uint32_t end_list = 0xB8000000u;

void write_at(std::uint8_t* rdram, std::uint32_t at, std::uint32_t w0, std::uint32_t w1) {
    talvex::store_u32(rdram, at, w0);
    talvex::store_u32(rdram, at + 4, w1);
    talvex::store_u32(rdram, frame::dl_cursor, at + 8);
}

} // namespace

std::uint32_t command_limit(std::uint32_t cursor) {
    for (const std::uint32_t buffer : frame::dl_buffers) {
        if (cursor >= buffer && cursor - buffer < frame::dl_buffer_size) {
            return buffer + frame::dl_buffer_size - detail::closing_bytes;
        }
    }
    return 0;
}

namespace detail {

void count_dropped(std::uint32_t commands) {
    // Only the main thread writes lists; the count is atomic so that a report
    // on another thread reads it whole.
    korvalis::detail::host_state().dropped_commands.fetch_add(commands, std::memory_order_relaxed);
}

void emit_part(std::uint8_t* rdram, std::span<const Command> commands) {
    const std::uint32_t cursor = talvex::load_u32(rdram, frame::dl_cursor);
    const std::uint32_t fitting = room(cursor);
    count_dropped(static_cast<std::uint32_t>(commands.size() - fitting));
    if (fitting != 0) {
        std::memcpy(talvex::host_ptr(rdram, cursor), commands.data(), fitting * sizeof(Command));
        talvex::store_u32(rdram, frame::dl_cursor, cursor + fitting * static_cast<std::uint32_t>(sizeof(Command)));
    }
}

} // namespace detail

void close_list(std::uint8_t* rdram) {
    std::uint32_t cursor = talvex::load_u32(rdram, frame::dl_cursor);
    const std::uint32_t limit = command_limit(cursor);
    // Only a cursor set past the limit by hand lies beyond it: the list then
    // ends at the limit.
    if (limit != 0 && cursor > limit) {
        cursor = limit;
    }
    write_at(rdram, cursor, full_sync, 0);
    write_at(rdram, cursor + 8, end_list, 0);
}

std::uint32_t report_dropped() {
    const std::uint32_t dropped = korvalis::detail::host_state().dropped_commands.exchange(0, std::memory_order_relaxed);
    if (dropped != 0) {
        std::fprintf(stderr, "[korvalis] display list full: %u command%s dropped in this frame\n", dropped, dropped == 1 ? "" : "s");
        std::fflush(stderr);
    }
    return dropped;
}

} // namespace korvalis::dl
