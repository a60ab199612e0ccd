// Sound instance control: starting sounds, and pausing, resuming, stopping,
// re-parameterising and inspecting them by sound id, by the caller's handle
// or all at once. The changing operations mark the instances under the
// driver lock and queue a command (types 6-11 and 14); the worker acts on
// the marked instances in the next driver tick. Queries act at once.
#include "audio/driver.h"

#include "translated/game/routines.h"

#include "talvex/overlays.h"
#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game::audio;
using korvalis::audio::driver::bank_is_loaded;
using korvalis::audio::driver::call_type_entry;
using korvalis::audio::driver::for_each_instance;
using korvalis::audio::driver::for_each_listed_channel;
using korvalis::audio::driver::instance_flags;
using korvalis::audio::driver::LockScope;
using korvalis::audio::driver::pop_command_arg;
using korvalis::audio::driver::queue_command;

namespace {

void ic_mark(std::uint8_t* rdram, std::uint32_t instance, std::uint8_t set, std::uint8_t clear = 0) {
    store_u8(rdram, instance + sound_instance::flags, static_cast<std::uint8_t>((instance_flags(rdram, instance) | set) & ~clear));
}
bool ic_has_id(std::uint8_t* rdram, std::uint32_t instance, std::uint32_t id) {
    return static_cast<std::int32_t>(load_s16(rdram, instance + sound_instance::sound_id)) == static_cast<std::int32_t>(id);
}
bool ic_has_handle(std::uint8_t* rdram, std::uint32_t instance, std::uint32_t handle) {
    return load_u32(rdram, instance + sound_instance::handle) == handle;
}
bool ic_id_valid(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t id) {
    return call(rdram, ctx, sound_id_valid, id).v0_u32() != 0;
}

// The worker's walk: every in-use instance that `matches` and carries
// `mark` loses the mark and `each` runs on each of its channels (with the
// channel's list value).
template <class Match, class Each>
void ic_work_marked(std::uint8_t* rdram, std::uint8_t mark, Match&& matches, Each&& each) {
    for_each_instance(rdram, [&](std::uint32_t instance, std::uint32_t) {
        if ((instance_flags(rdram, instance) & mark) == 0 || !matches(instance)) {
            return;
        }
        ic_mark(rdram, instance, 0, mark);
        for_each_listed_channel(rdram, instance, [&](std::uint32_t channel) { each(instance, channel); });
    });
}

// The sound-table entry of the id.
std::uint32_t ic_entry_of(std::uint8_t* rdram, std::uint32_t id) {
    return load_u32(rdram, bank_header_copy + bank_header::sound_table) + sound_entry::size * id;
}

// sound_play and sound_play_with_params: a start with no hold. The sound
// table exists only while a bank is loaded.
std::uint32_t ic_play(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t id, std::uint32_t handle, std::uint32_t block) {
    if (!bank_is_loaded(rdram) || load_u32(rdram, driver_state_ptr) == 0) {
        return 0;
    }
    GuestStackFrame frame(rdram, ctx, 0, 1);
    return frame.call(sound_start, ic_entry_of(rdram, id), id, handle, 0u, block).v0_u32();
}

// sound_list_ids / sound_list_handles: each distinct value once.
std::uint32_t ic_list(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t array, bool handles) {
    if (!bank_is_loaded(rdram)) {
        return 0;
    }
    LockScope lock(rdram, ctx);
    std::uint32_t written = 0;
    for_each_instance(rdram, [&](std::uint32_t instance, std::uint32_t) {
        const std::uint32_t value = handles
            ? load_u32(rdram, instance + sound_instance::handle)
            : static_cast<std::uint32_t>(static_cast<std::int32_t>(load_s16(rdram, instance + sound_instance::sound_id)));
        for (std::uint32_t i = 0; i < written; ++i) {
            if (load_u32(rdram, array + 4 * i) == value) {
                return;
            }
        }
        store_u32(rdram, array + 4 * written, value);
        ++written;
    });
    return written;
}

template <class Match>
std::uint32_t ic_count(std::uint8_t* rdram, cpu_context* ctx, Match&& matches) {
    LockScope lock(rdram, ctx);
    std::uint32_t n = 0;
    for_each_instance(rdram, [&](std::uint32_t instance, std::uint32_t) { n += matches(instance) ? 1 : 0; });
    return n;
}

} // namespace

// channel_resume(channel, instance): a paused channel runs again.
TALVEX_ROUTINE(channel_resume) {
    const std::uint32_t channel = a0(ctx);
    const std::uint32_t instance = a1(ctx);
    const std::uint8_t flags = load_u8(rdram, channel + sound_channel::flags);
    if ((flags & channel_flag::paused) == 0) {
        return;
    }
    store_u8(rdram, channel + sound_channel::flags, static_cast<std::uint8_t>(flags & ~(channel_flag::muted | channel_flag::paused)));
    const std::uint8_t running = static_cast<std::uint8_t>(load_u8(rdram, instance + sound_instance::channels_running) + 1);
    store_u8(rdram, instance + sound_instance::channels_running, running);
    if (running != 0) {
        store_u8(rdram, instance + sound_instance::running, 1);
    }
}

// channel_pause(channel, instance): a running channel is paused and muted.
TALVEX_ROUTINE(channel_pause) {
    const std::uint32_t channel = a0(ctx);
    const std::uint32_t instance = a1(ctx);
    const std::uint8_t flags = load_u8(rdram, channel + sound_channel::flags);
    if ((flags & channel_flag::paused) != 0) {
        return;
    }
    store_u8(rdram, channel + sound_channel::flags, static_cast<std::uint8_t>(flags | channel_flag::muted | channel_flag::paused));
    const std::uint8_t running = load_u8(rdram, instance + sound_instance::channels_running);
    store_u8(rdram, instance + sound_instance::channels_running, static_cast<std::uint8_t>(running - 1));
    if (running == 1) {
        store_u8(rdram, instance + sound_instance::running, 0);
    }
}

// sound_pause_by_id(id, mode): marks the id's instances and queues command 6.
TALVEX_ROUTINE(sound_pause_by_id) {
    const std::uint32_t id = a0(ctx);
    const std::uint32_t mode = a1(ctx);
    if (!ic_id_valid(rdram, ctx, id)) {
        return;
    }
    LockScope lock(rdram, ctx);
    for_each_instance(rdram, [&](std::uint32_t instance, std::uint32_t) {
        if (ic_has_id(rdram, instance, id)) {
            ic_mark(rdram, instance, instance_flag::pause_pending);
        }
    });
    queue_command(rdram, ctx, command::pause_by_id, {{id, 4}, {mode, 4}});
}

TALVEX_ROUTINE(cmd_pause_by_id) {
    const std::uint32_t id = pop_command_arg(rdram, ctx, 4);
    const std::uint32_t mode = pop_command_arg(rdram, ctx, 4);
    call(rdram, ctx, do_pause_by_id, id, mode);
}

// do_pause_by_id(id, mode): every channel of the marked instances paused;
// mode 1 also silences each after its pause.
TALVEX_ROUTINE(do_pause_by_id) {
    const std::uint32_t id = a0(ctx);
    const std::uint32_t mode = a1(ctx);
    if (!ic_id_valid(rdram, ctx, id)) {
        return;
    }
    LockScope lock(rdram, ctx);
    ic_work_marked(
        rdram, instance_flag::pause_pending, [&](std::uint32_t instance) { return ic_has_id(rdram, instance, id); },
        [&](std::uint32_t instance, std::uint32_t channel) {
            call(rdram, ctx, channel_pause, channel, instance);
            if (mode == 1) {
                call_type_entry(rdram, ctx, channel, type_slot::silence);
            }
        });
}

// sound_resume_by_id(id): marks the id's instances and queues command 7.
TALVEX_ROUTINE(sound_resume_by_id) {
    const std::uint32_t id = a0(ctx);
    if (!ic_id_valid(rdram, ctx, id)) {
        return;
    }
    LockScope lock(rdram, ctx);
    for_each_instance(rdram, [&](std::uint32_t instance, std::uint32_t) {
        if (ic_has_id(rdram, instance, id)) {
            ic_mark(rdram, instance, instance_flag::resume_pending);
        }
    });
    queue_command(rdram, ctx, command::resume_by_id, {{id, 4}});
}

TALVEX_ROUTINE(cmd_resume_by_id) {
    call(rdram, ctx, do_resume_by_id, pop_command_arg(rdram, ctx, 4));
}

TALVEX_ROUTINE(do_resume_by_id) {
    const std::uint32_t id = a0(ctx);
    if (!ic_id_valid(rdram, ctx, id)) {
        return;
    }
    LockScope lock(rdram, ctx);
    ic_work_marked(
        rdram, instance_flag::resume_pending, [&](std::uint32_t instance) { return ic_has_id(rdram, instance, id); },
        [&](std::uint32_t instance, std::uint32_t channel) { call(rdram, ctx, channel_resume, channel, instance); });
}

// sound_pause_all(mode, capture mask): marks every instance and queues
// command 8.
TALVEX_ROUTINE(sound_pause_all) {
    const std::uint32_t mode = a0(ctx);
    const std::uint32_t mask = a1(ctx);
    if (!bank_is_loaded(rdram)) {
        return;
    }
    LockScope lock(rdram, ctx);
    for_each_instance(rdram, [&](std::uint32_t instance, std::uint32_t) { ic_mark(rdram, instance, instance_flag::pause_pending); });
    queue_command(rdram, ctx, command::pause_all, {{mode, 4}, {mask, 4}});
}

TALVEX_ROUTINE(cmd_pause_all) {
    const std::uint32_t mode = pop_command_arg(rdram, ctx, 4);
    const std::uint32_t mask = pop_command_arg(rdram, ctx, 4);
    call(rdram, ctx, do_pause_all, mode, mask);
}

// do_pause_all(mode, capture mask): mode 1 silences each channel before
// its pause, inside one note capture.
TALVEX_ROUTINE(do_pause_all) {
    const std::uint32_t mode = a0(ctx);
    const std::uint32_t mask = a1(ctx);
    if (!bank_is_loaded(rdram)) {
        return;
    }
    LockScope lock(rdram, ctx);
    if (mode == 1) {
        call(rdram, ctx, note_capture_begin, mask);
    }
    ic_work_marked(
        rdram, instance_flag::pause_pending, [](std::uint32_t) { return true; },
        [&](std::uint32_t instance, std::uint32_t channel) {
            if (mode == 1) {
                call_type_entry(rdram, ctx, channel, type_slot::silence);
            }
            call(rdram, ctx, channel_pause, channel, instance);
        });
    if (mode == 1) {
        call(rdram, ctx, note_capture_end);
    }
}

// sound_resume_all(replay): marks every instance and queues command 9.
TALVEX_ROUTINE(sound_resume_all) {
    const std::uint32_t replay = a0(ctx);
    if (!bank_is_loaded(rdram)) {
        return;
    }
    LockScope lock(rdram, ctx);
    for_each_instance(rdram, [&](std::uint32_t instance, std::uint32_t) { ic_mark(rdram, instance, instance_flag::resume_pending); });
    queue_command(rdram, ctx, command::resume_all, {{replay, 4}});
}

TALVEX_ROUTINE(cmd_resume_all) {
    call(rdram, ctx, do_resume_all, pop_command_arg(rdram, ctx, 4));
}

// do_resume_all(replay): every channel resumed; with replay the notes
// captured for the sound and channel start again on it.
TALVEX_ROUTINE(do_resume_all) {
    const std::uint32_t replay = a0(ctx);
    if (!bank_is_loaded(rdram)) {
        return;
    }
    LockScope lock(rdram, ctx);
    ic_work_marked(
        rdram, instance_flag::resume_pending, [](std::uint32_t) { return true; },
        [&](std::uint32_t instance, std::uint32_t channel) {
            call(rdram, ctx, channel_resume, channel, instance);
            if (replay != 0) {
                const std::uint32_t id =
                    static_cast<std::uint32_t>(static_cast<std::int32_t>(load_s16(rdram, instance + sound_instance::sound_id)));
                call(rdram, ctx, note_capture_replay, id, std::uint32_t {load_u8(rdram, channel + sound_channel::index)}, channel);
            }
        });
}

// sound_play(id, handle) -> instance index + 1, or 0 (no bank, an invalid
// id, nothing free).
TALVEX_ROUTINE(sound_play) {
    ret_u32(ctx, ic_play(rdram, ctx, a0(ctx), a1(ctx), 0));
}

TALVEX_ROUTINE(sound_play_with_params) {
    ret_u32(ctx, ic_play(rdram, ctx, a0(ctx), a1(ctx), a2(ctx)));
}

// sound_set_params(handle, block): queues command 11 with the block's 20
// bytes.
TALVEX_ROUTINE(sound_set_params) {
    const std::uint32_t handle = a0(ctx);
    const std::uint32_t block = a1(ctx);
    LockScope lock(rdram, ctx);
    GuestStackFrame frame(rdram, ctx, 8);
    call(rdram, ctx, command_push, std::uint32_t {command::set_params});
    store_u32(rdram, frame.data(), handle);
    call(rdram, ctx, command_push_args, frame.data(), 4u);
    call(rdram, ctx, command_push_args, block, channel_params::size);
}

TALVEX_ROUTINE(cmd_set_params) {
    const std::uint32_t handle = pop_command_arg(rdram, ctx, 4);
    GuestStackFrame frame(rdram, ctx, channel_params::size);
    call(rdram, ctx, command_pop_args, frame.data(), channel_params::size);
    call(rdram, ctx, do_set_params, handle, frame.data());
}

// do_set_params(handle, block): the block posted to every channel of the
// handle's instances.
TALVEX_ROUTINE(do_set_params) {
    const std::uint32_t handle = a0(ctx);
    const std::uint32_t block = a1(ctx);
    if (!bank_is_loaded(rdram)) {
        return;
    }
    LockScope lock(rdram, ctx);
    for_each_instance(rdram, [&](std::uint32_t instance, std::uint32_t) {
        if (!ic_has_handle(rdram, instance, handle)) {
            return;
        }
        for_each_listed_channel(rdram, instance, [&](std::uint32_t channel) {
            if (block != 0) {
                call(rdram, ctx, channel_post_params, channel, block);
            }
        });
    });
}

// sound_status(handle) -> 1 none, 2 paused, 3 running (the last instance
// with the handle decides).
TALVEX_ROUTINE(sound_status) {
    const std::uint32_t handle = a0(ctx);
    if (!bank_is_loaded(rdram)) {
        ret_u32(ctx, 1);
        return;
    }
    std::uint32_t status = 1;
    {
        LockScope lock(rdram, ctx);
        for_each_instance(rdram, [&](std::uint32_t instance, std::uint32_t) {
            if (ic_has_handle(rdram, instance, handle)) {
                status = load_u8(rdram, instance + sound_instance::running) == 0 ? 2 : 3;
            }
        });
    }
    ret_u32(ctx, status);
}

// sound_stop_common(handle, with release, release): marks the handle's
// instances for stopping (a pending pause or resume cancelled) and queues
// command 10 (handle) or 14 (release, handle).
TALVEX_ROUTINE(sound_stop_common) {
    const std::uint32_t handle = a0(ctx);
    const std::uint32_t with_release = a1(ctx);
    const std::uint32_t release = a2(ctx);
    if (!bank_is_loaded(rdram)) {
        return;
    }
    LockScope lock(rdram, ctx);
    for_each_instance(rdram, [&](std::uint32_t instance, std::uint32_t) {
        if (ic_has_handle(rdram, instance, handle)) {
            ic_mark(rdram, instance, instance_flag::stop_pending, instance_flag::pause_pending | instance_flag::resume_pending);
        }
    });
    if (with_release != 0) {
        queue_command(rdram, ctx, command::stop_release, {{release, 4}, {handle, 4}});
    } else {
        queue_command(rdram, ctx, command::stop, {{handle, 4}});
    }
}

TALVEX_ROUTINE(sound_stop) {
    call(rdram, ctx, sound_stop_common, a0(ctx), 0u, 0u);
}

TALVEX_ROUTINE(sound_stop_release) {
    call(rdram, ctx, sound_stop_common, a0(ctx), 1u, a1(ctx));
}

TALVEX_ROUTINE(cmd_stop) {
    call(rdram, ctx, do_stop, pop_command_arg(rdram, ctx, 4), 0u, 0u);
}

TALVEX_ROUTINE(cmd_stop_release) {
    const std::uint32_t release = pop_command_arg(rdram, ctx, 4);
    const std::uint32_t handle = pop_command_arg(rdram, ctx, 4);
    call(rdram, ctx, do_stop, handle, 1u, release);
}

// do_stop(handle, with release, release): the stop entry of every channel
// of the handle's stop-pending instances, under a temporary release time
// when asked.
TALVEX_ROUTINE(do_stop) {
    const std::uint32_t handle = a0(ctx);
    const std::uint32_t with_release = a1(ctx);
    const std::uint32_t release = a2(ctx);
    if (!bank_is_loaded(rdram)) {
        return;
    }
    LockScope lock(rdram, ctx);
    if (load_u8(rdram, driver_state_record + driver_state::instances_in_use) == 0) {
        return;
    }
    std::uint32_t kept = 0;
    if (with_release != 0) {
        kept = call(rdram, ctx, release_time_get).v0_u32();
        call(rdram, ctx, release_time_set, release);
    }
    ic_work_marked(
        rdram, instance_flag::stop_pending, [&](std::uint32_t instance) { return ic_has_handle(rdram, instance, handle); },
        [&](std::uint32_t, std::uint32_t channel) { call_type_entry(rdram, ctx, channel, type_slot::stop); });
    if (with_release != 0) {
        call(rdram, ctx, release_time_set, kept);
    }
}

TALVEX_ROUTINE(sound_count_by_id) {
    const std::uint32_t id = a0(ctx);
    if (!ic_id_valid(rdram, ctx, id)) {
        ret_u32(ctx, 0);
        return;
    }
    ret_u32(ctx, ic_count(rdram, ctx, [&](std::uint32_t instance) { return ic_has_id(rdram, instance, id); }));
}

TALVEX_ROUTINE(sound_list_ids) {
    ret_u32(ctx, ic_list(rdram, ctx, a0(ctx), false));
}

TALVEX_ROUTINE(sound_count_by_handle) {
    const std::uint32_t handle = a0(ctx);
    if (!bank_is_loaded(rdram)) {
        ret_u32(ctx, 0);
        return;
    }
    ret_u32(ctx, ic_count(rdram, ctx, [&](std::uint32_t instance) { return ic_has_handle(rdram, instance, handle); }));
}

TALVEX_ROUTINE(sound_list_handles) {
    ret_u32(ctx, ic_list(rdram, ctx, a0(ctx), true));
}
