// Small routines the whole sound driver shares: the nested driver lock, the
// memory request that has nothing to give, the tick rate, the tempo's stream
// increment, the reader and writer of the streams' variable-length delta
// times, and the id checks the ROM's tables reach through pointers.
#include "audio/driver.h"

#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game::audio;
namespace by_address = korvalis::by_address;

namespace {

// The 7-bit groups of `value`, least significant first; returns how many
// there are (1-5).
std::uint32_t quantity_groups(std::uint32_t value, std::uint8_t (&groups)[korvalis::audio::driver::max_quantity_bytes]) {
    std::uint32_t n = 0;
    do {
        groups[n++] = static_cast<std::uint8_t>(value & 0x7Fu);
        value >>= 7;
    } while (value != 0);
    return n;
}

} // namespace

// sound_lock(): the driver lock. Only the outermost level disables
// interrupts (and keeps the bit it found); game threads run one at a time,
// so the depth needs no atomic update.
TALVEX_ROUTINE(sound_lock) {
    const std::uint32_t depth = load_u32(rdram, lock_depth);
    store_u32(rdram, lock_depth, depth + 1);
    if (depth == 0) {
        store_u32(rdram, saved_interrupts, call(rdram, ctx, by_address::disable_interrupts).v0_u32());
    }
}

// sound_unlock(): the outermost level gives the saved interrupt bit back.
TALVEX_ROUTINE(sound_unlock) {
    const std::uint32_t depth = load_u32(rdram, lock_depth) - 1;
    if (depth != 0) {
        store_u32(rdram, lock_depth, depth);
        return;
    }
    store_u32(rdram, lock_depth, 0);
    call(rdram, ctx, by_address::restore_interrupts, load_u32(rdram, saved_interrupts));
}

// sound_alloc_stub(size) -> 0: the driver has no memory of its own.
TALVEX_ROUTINE(sound_alloc_stub) {
    (void)rdram;
    ret_u32(ctx, 0);
}

// driver_rate() -> driver ticks a second.
TALVEX_ROUTINE(driver_rate) {
    (void)rdram;
    ret_u32(ctx, driver_rate_hz);
}

// tick_increment(rate, division, tempo) -> stream ticks per driver tick in
// 16.16.
TALVEX_ROUTINE(tick_increment) {
    (void)rdram;
    ret_u32(ctx, korvalis::audio::driver::stream_increment(a0(ctx), a1(ctx), a2(ctx)));
}

// read_varlen(address, value word) -> the address after the quantity; the
// value goes to the word. At most 5 bytes are read (see read_quantity).
TALVEX_ROUTINE(read_varlen) {
    std::uint32_t value = 0;
    const std::uint32_t after = korvalis::audio::driver::read_quantity(rdram, a0(ctx), value);
    store_u32(rdram, a1(ctx), value);
    ret_u32(ctx, after);
}

// varlen_write(destination, value) -> the address after the quantity
// written, most significant group first.
TALVEX_ROUTINE(varlen_write) {
    std::uint32_t at = a0(ctx);
    std::uint8_t groups[korvalis::audio::driver::max_quantity_bytes];
    for (std::uint32_t n = quantity_groups(a1(ctx), groups); n > 0; --n) {
        store_u8(rdram, at++, static_cast<std::uint8_t>(groups[n - 1] | (n > 1 ? 0x80u : 0u)));
    }
    ret_u32(ctx, at);
}

// varlen_size(value) -> its length as a variable-length quantity (1-5).
TALVEX_ROUTINE(varlen_size) {
    (void)rdram;
    std::uint8_t groups[korvalis::audio::driver::max_quantity_bytes];
    ret_u32(ctx, quantity_groups(a0(ctx), groups));
}

// sound_id_check(id, a1, a2) -> sound_id_valid(id).
TALVEX_ROUTINE(sound_id_check) {
    call(rdram, ctx, sound_id_valid, a0(ctx));
}

// bank_loaded_check(a0, a1) -> driver_bank_loaded().
TALVEX_ROUTINE(bank_loaded_check) {
    call(rdram, ctx, driver_bank_loaded);
}

// sound_id_pair_check(first, second) -> both ids valid.
TALVEX_ROUTINE(sound_id_pair_check) {
    const std::uint32_t second = a1(ctx);
    if (call(rdram, ctx, sound_id_valid, a0(ctx)).v0_u32() == 0) {
        ret_u32(ctx, 0);
        return;
    }
    call(rdram, ctx, sound_id_valid, second);
}
