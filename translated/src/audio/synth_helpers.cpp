// The synthesizer's host-side helpers: the bounded command path, calls
// through the filters' stored routine addresses and the checked allocation
// of the creation steps.
#include "audio/synth.h"

#include "base/file_helpers.h"
#include "host_state_internal.h"
#include "translated/game/routines.h"
#include "translated/synth_seams.h"

#include "talvex/overlays.h"

#include <atomic>

using namespace talvex;
using namespace korvalis::game::audio;

namespace {

// The frame being built on this thread (audio_frame_build runs on the audio
// thread; filters pulled outside a frame write unbounded).
struct Bound {
    bool active = false;
    // Kept in 64 bits so that neither the end of the list nor the end of a command can wrap around
    // for high 32-bit addresses.
    std::uint64_t limit = 0;
    bool overflowed = false;
};
thread_local Bound t_bound;

} // namespace

namespace korvalis::audio {

void set_command_list_capacity(std::uint32_t commands) {
    // Relaxed order is enough because the number stands alone. audio_frame_build reads it once per
    // frame, so a change applies from a later frame.
    korvalis::detail::host_state().command_capacity.store(commands, std::memory_order_relaxed);
}

std::uint32_t command_list_capacity() {
    return korvalis::detail::host_state().command_capacity.load(std::memory_order_relaxed);
}

std::uint32_t emit(std::uint8_t* rdram, std::uint32_t cmd, std::uint32_t w0, std::uint32_t w1) {
    // A command may end exactly at the limit: with a list at 0x80100000 and capacity 2, the limit
    // is 0x80100010, so commands at +0 and +8 fit and one at +16 is refused.
    if (t_bound.active && std::uint64_t {cmd} + 8 > t_bound.limit) {
        t_bound.overflowed = true;
        return cmd;
    }
    store_u32(rdram, cmd, w0);
    store_u32(rdram, cmd + 4, w1);
    return cmd + 8;
}

ListBound::ListBound(std::uint32_t list, std::uint32_t capacity)
    : saved_active_(t_bound.active), saved_limit_(t_bound.limit), saved_overflowed_(t_bound.overflowed) {
    // The initializers above must have saved the outer bound before this overwrites it.
    t_bound = {true, std::uint64_t {list} + 8 * std::uint64_t {capacity}, false};
}

ListBound::~ListBound() {
    // Also restores the outer overflow mark, so an overflow in an inner bound does not leak out.
    t_bound = {saved_active_, saved_limit_, saved_overflowed_};
}

bool ListBound::overflowed() const {
    return t_bound.overflowed;
}

void ListBound::clear_overflow() {
    // The limit stays in force; audio_frame_build clears the mark after moving its list end back
    // to the chunk's start.
    t_bound.overflowed = false;
}

std::uint32_t pull_filter(
    std::uint8_t* rdram, cpu_context* ctx, std::uint32_t filter, std::uint32_t pos, std::int32_t n, std::int32_t time, std::uint32_t cmd) {
    // Reserves one stack argument: four go in registers and `cmd` is the fifth.
    GuestStackFrame frame(rdram, ctx, 0, 1);
    translated_func* pull = get_function(static_cast<std::int32_t>(load_u32(rdram, filter + synth_filter::pull)));
    return frame.call(pull, filter, pos, n, time, cmd).v0_u32();
}

void set_filter_param(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t filter, std::uint32_t id, std::uint32_t value) {
    translated_func* handler = get_function(static_cast<std::int32_t>(load_u32(rdram, filter + synth_filter::param)));
    call(rdram, ctx, handler, filter, id, value);
}

std::uint32_t alloc_for_creation(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t heap, std::uint32_t count, std::uint32_t size,
    const char* routine, const char* request) {
    GuestStackFrame frame(rdram, ctx, 0, 1);
    // The heap is the third argument, so two zeros precede it and `size` goes on the stack.
    const std::uint32_t block = frame.call(audio_heap_alloc, 0u, 0u, heap, count, size).v0_u32();
    // synth_create uses the address unchecked, so zero must not get past here.
    if (block == 0) {
        files::stop_with_message(rdram, ctx,
            files::message("%s: the audio heap at 0x%08X has no room for %s (%u x %u bytes)", routine, heap, request, count, size));
    }
    return block;
}

} // namespace korvalis::audio
