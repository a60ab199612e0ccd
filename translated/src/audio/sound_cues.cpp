// Sound cues and timed sounds: every effect the game logic asks for goes
// through play_sfx with a cue id 0-116; the cue table (filled by a command
// of the definition files) marks the cues that pass the cue hook first. The
// timed sounds play a cue once the game clock has moved past a delay.
#include "translated/game/audio.h"
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::audio;
namespace by_address = korvalis::by_address;

namespace {

bool cue_timed_active(std::uint8_t* rdram, std::uint32_t entry) {
    return (load_u8(rdram, entry + timed_sound::flags) & timed_sound::active) != 0;
}

void cue_timed_set_active(std::uint8_t* rdram, std::uint32_t entry, bool on) {
    const std::uint8_t flags = load_u8(rdram, entry + timed_sound::flags);
    store_u8(rdram, entry + timed_sound::flags, static_cast<std::uint8_t>(on ? flags | timed_sound::active : flags & ~timed_sound::active));
}

} // namespace

// sfxscript_cue(command): command words 1-6 are the cue id and the words for
// +0x00, +0x04, +0x08, +0x10 and +0x0C of its entry. A command naming a cue
// outside the table is ignored (it would write over the data after it).
TALVEX_ROUTINE(sfxscript_cue) {
    const std::uint32_t command = a0(ctx);
    const std::uint32_t id = load_u32(rdram, command + 4);
    if (id >= static_cast<std::uint32_t>(sound_cue::count)) {
        return;
    }
    const std::uint32_t entry = sound_cue::at(id);
    store_u32(rdram, entry + sound_cue::word_a, load_u32(rdram, command + 8));
    store_u32(rdram, entry + sound_cue::word_b, load_u32(rdram, command + 12));
    store_u32(rdram, entry + sound_cue::word_c, load_u32(rdram, command + 16));
    store_u32(rdram, entry + sound_cue::word_e, load_u32(rdram, command + 20));
    store_u32(rdram, entry + sound_cue::hook, load_u32(rdram, command + 24));
}

// sfxscript_end(command): ends the definition file being run.
TALVEX_ROUTINE(sfxscript_end) {
    (void)ctx;
    store_u32(rdram, definitions::stop_flag, 1);
}

// play_sfx(cue, positional, value, unused) -> 1 for a cue of the table, else
// 0 (with a silent report). A positional cue goes to the positional hook and
// is not played.
TALVEX_ROUTINE(play_sfx) {
    const std::int32_t id = static_cast<std::int32_t>(a0(ctx));
    const std::uint32_t positional = a1(ctx);
    const std::uint32_t value = a2(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    if (id < 0 || id >= sound_cue::count) {
        call(rdram, ctx, by_address::debug_report, message_bad_cue, static_cast<std::uint32_t>(id));
        ret_u32(ctx, 0);
        return;
    }
    if (load_u32(rdram, sound_cue::at(static_cast<std::uint32_t>(id)) + sound_cue::hook) != 0) {
        call(rdram, ctx, by_address::sfx_hook_nop, id, positional, value, id);
    }
    if (positional != 0) {
        call(rdram, ctx, by_address::sfx_positional_nop, id);
    } else {
        call(rdram, ctx, sound_play_effect, id, value);
    }
    ret_u32(ctx, 1);
}

// timed_sfx_init() -> 1: no timed sound is pending.
TALVEX_ROUTINE(timed_sfx_init) {
    for (std::uint32_t i = 0; i < timed_sound::count; ++i) {
        cue_timed_set_active(rdram, timed_sound::at(i), false);
    }
    ret_u32(ctx, 1);
}

// timed_sfx_schedule(cue, a1, a2, a3; stack: delay) -> 1, or 0 (with a
// silent report) when all 15 are pending.
TALVEX_ROUTINE(timed_sfx_schedule) {
    const std::uint32_t delay = arg_u32(rdram, ctx, 4);
    for (std::uint32_t i = 0; i < timed_sound::count; ++i) {
        const std::uint32_t entry = timed_sound::at(i);
        if (cue_timed_active(rdram, entry)) {
            continue;
        }
        cue_timed_set_active(rdram, entry, true);
        store_u32(rdram, entry + timed_sound::cue, a0(ctx));
        store_u32(rdram, entry + timed_sound::arg1, a1(ctx));
        store_u32(rdram, entry + timed_sound::arg2, a2(ctx));
        store_u32(rdram, entry + timed_sound::arg3, a3(ctx));
        store_u32(rdram, entry + timed_sound::start, load_u32(rdram, clock::game_time));
        store_u32(rdram, entry + timed_sound::delay, delay);
        ret_u32(ctx, 1);
        return;
    }
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::debug_report, message_timed_full);
    ret_u32(ctx, 0);
}

// timed_sfx_update() -> 1 when a sound was played: every pending sound whose
// delay is below the clock's advance since it was scheduled (unsigned) plays
// and is done, in table order.
TALVEX_ROUTINE(timed_sfx_update) {
    GuestStackFrame frame(rdram, ctx, 0);
    std::uint32_t played = 0;
    for (std::uint32_t i = 0; i < timed_sound::count; ++i) {
        const std::uint32_t entry = timed_sound::at(i);
        if (!cue_timed_active(rdram, entry)) {
            continue;
        }
        const std::uint32_t elapsed = load_u32(rdram, clock::game_time) - load_u32(rdram, entry + timed_sound::start);
        if (load_u32(rdram, entry + timed_sound::delay) < elapsed) {
            call(rdram, ctx, play_sfx, load_u32(rdram, entry + timed_sound::cue), load_u32(rdram, entry + timed_sound::arg1),
                load_u32(rdram, entry + timed_sound::arg2), load_u32(rdram, entry + timed_sound::arg3));
            cue_timed_set_active(rdram, entry, false);
            played = 1;
        }
    }
    ret_u32(ctx, played);
}
