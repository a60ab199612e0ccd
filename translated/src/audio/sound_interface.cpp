// The game's sound interface: audio start-up (heap, driver configuration,
// manager, bank, directory, resident effects, audio thread), the audio
// thread that turns each retrace into one audio task, effects by effect
// number, music tracks with their restart, the volume setters and the thin
// driver entries the game calls by sound id.
#include "audio/driver.h"
#include "audio/synth.h"
#include "base/os_calls.h"

#include "translated/game/routines.h"
#include "translated/game/scheduler.h"

#include "nucleon/threads.h"
#include "talvex/translated.h"

#include <algorithm>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::audio;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;

namespace {

// Driver configuration words audio_init changes (flag bits of words 1-5, 7,
// 9 and 13 of the record form).
constexpr std::uint32_t sif_config_flags = 0x115F;
constexpr std::uint32_t sif_extra_dma_buffers = 8;
constexpr std::uint32_t sif_extra_dma_messages = 32;
constexpr std::uint32_t sif_extra_updates = 24;
constexpr std::uint32_t sif_extra_samples = 160;
constexpr std::uint32_t sif_channel_count = 48;
constexpr std::uint32_t sif_channel_list_len = 32;
constexpr std::uint32_t sif_command_list_length = 3072;
constexpr std::uint32_t sif_spare_block = 4;
constexpr std::uint32_t sif_slots_in_flight = 3;
constexpr std::uint32_t sif_running = 3; // sound_status_by_id: an instance runs

void sif_add(std::uint8_t* rdram, std::uint32_t word, std::uint32_t value) {
    store_u32(rdram, word, load_u32(rdram, word) + value);
}

std::uint32_t sif_take(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t size, const char* request) {
    return korvalis::audio::alloc_for_creation(rdram, ctx, audio_heap_record, 1, size, "audio_init", request);
}

void sif_free_work_block(std::uint8_t* rdram, cpu_context* ctx) {
    call(rdram, ctx, by_address::heap_free, load_u32(rdram, audio_work_buffer));
}

} // namespace

TALVEX_ROUTINE(sound_api_play) {
    call(rdram, ctx, sound_play_simple, a0(ctx));
}

TALVEX_ROUTINE(sound_api_stop_all) {
    call(rdram, ctx, sound_stop_all);
}

TALVEX_ROUTINE(sound_api_pause_all) {
    call(rdram, ctx, sound_pause_all, 1u, 3u);
}

TALVEX_ROUTINE(sound_api_resume_all) {
    call(rdram, ctx, sound_resume_all, 1u);
}

// sound_message_nop(format, ...): the driver's messages go nowhere.
TALVEX_ROUTINE(sound_message_nop) {
    (void)rdram;
    (void)ctx;
}

// sound_inflate_callback(kind, ROM base, offset, destination; stack: length)
// -> 0 when the DEFLATE data at ROM base + offset expanded into the
// destination, else -1. It needs the work block of the load in progress;
// without one (the game heap had no room) it fails rather than inflate
// through address 0.
TALVEX_ROUTINE(sound_inflate_callback) {
    const std::uint32_t work = load_u32(rdram, audio_work_buffer);
    if (work == 0) {
        ret_s32(ctx, -1);
        return;
    }
    const std::uint32_t source = a1(ctx) + a2(ctx);
    const std::uint32_t destination = a3(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t result =
        call(rdram, ctx, by_address::inflate_from_rom, source, destination, work, load_u32(rdram, audio_work_size)).v0_u32();
    ret_s32(ctx, result == 0 ? 0 : -1);
}

// audio_init(thread id and priority, retraces per audio frame): brings the
// audio up and starts the audio thread. Every audio-heap block goes through
// the creation path: a heap without room stops the game naming the request.
TALVEX_ROUTINE(audio_init) {
    const std::uint32_t thread = a0(ctx);
    const std::uint32_t retraces = a1(ctx);
    GuestStackFrame frame(rdram, ctx, driver_config::size + audio_mgr_config::size);
    const std::uint32_t config = frame.data();
    const std::uint32_t mgr = config + driver_config::size;

    store_u32(rdram, music_track_count, music_tracks);
    store_u32(rdram, audio_work_size, load_work_bytes);
    store_u32(rdram, audio_work_buffer, call(rdram, ctx, by_address::heap_alloc, load_work_bytes).v0_u32());
    call(rdram, ctx, driver_set_message_callback, address_of::sound_message_nop);
    call(rdram, ctx, driver_set_decompress_callback, address_of::sound_inflate_callback);

    call(rdram, ctx, driver_get_config, config);
    store_u32(rdram, config + driver_config::flags, sif_config_flags);
    sif_add(rdram, config + driver_config::dma_buffer_count, sif_extra_dma_buffers);
    sif_add(rdram, config + driver_config::dma_message_count, sif_extra_dma_messages);
    sif_add(rdram, config + driver_config::synth_update_count, sif_extra_updates);
    store_u32(rdram, config + driver_config::extra_samples, sif_extra_samples);
    store_u32(rdram, config + driver_config::channel_count, sif_channel_count);
    store_u32(rdram, config + driver_config::channel_list_len, sif_channel_list_len);
    call(rdram, ctx, driver_set_config, config);

    call(rdram, ctx, audio_heap_init, audio_heap_record, audio_heap_area, audio_heap_bytes);

    store_f32(rdram, mgr + audio_mgr_config::frames_per_second, retraces == 2 ? frames_per_second_two : frames_per_second_one);
    store_u32(rdram, mgr + audio_mgr_config::output_rate, output_rate_hz);
    store_u32(rdram, mgr + audio_mgr_config::list_length, sif_command_list_length);
    store_u32(rdram, mgr + audio_mgr_config::heap, audio_heap_record);
    store_u32(rdram, mgr + audio_mgr_config::sample_rom, sample_data_rom);
    store_u32(rdram, mgr + audio_mgr_config::effect_type, effect_type_game);
    store_u32(rdram, mgr + audio_mgr_config::custom_effect, 0);
    call(rdram, ctx, audio_mgr_create, mgr);

    const std::uint32_t bank_size = call(rdram, ctx, driver_bank_size, sound_bank_rom).v0_u32();
    const std::uint32_t bank = sif_take(rdram, ctx, bank_size, "the sound bank");
    call(rdram, ctx, driver_load_bank, sound_bank_rom, bank, bank_size);

    const std::uint32_t state = call(rdram, ctx, driver_get_state).v0_u32();
    const std::uint32_t table_size = call(rdram, ctx, sound_directory_size, state, sound_directory_rom).v0_u32();
    const std::uint32_t table = sif_take(rdram, ctx, table_size, "the sound directory");
    call(rdram, ctx, sound_directory_load, state, sound_directory_rom, 0u, table);

    const std::uint32_t effects_size = call(rdram, ctx, sound_range_stream_size, 0u, effect_count).v0_u32();
    const std::uint32_t effects = sif_take(rdram, ctx, effects_size, "the resident effect sounds");
    call(rdram, ctx, sound_range_stream_load, 0u, effect_count, effects);

    sif_take(rdram, ctx, sif_spare_block, "a spare word");

    korvalis::os::create_queue(rdram, ctx, audio_done_queue, audio_done_messages, audio_queue_slots);
    korvalis::os::create_queue(rdram, ctx, audio_frame_queue, audio_frame_messages, audio_queue_slots);
    korvalis::os::start_thread(rdram, ctx, audio_thread_record, thread, address_of::audio_thread, 0, audio_thread_stack_top, thread);

    sif_free_work_block(rdram, ctx);
}

// audio_thread(unused): one audio frame per retrace message, each task sent
// to the scheduler and waited for, so one task is in flight. A pre-NMI stops
// the frames; message 10 ends the thread.
TALVEX_ROUTINE(audio_thread) {
    using namespace korvalis::game::scheduler;
    GuestStackFrame frame(rdram, ctx, client_record::size + 4);
    const std::uint32_t client = frame.data();
    const std::uint32_t message = client + client_record::size;
    call(rdram, ctx, by_address::scheduler_add_client, scheduler_record::base, client, audio_frame_queue);
    std::uint32_t in_flight = 0;
    std::uint32_t sent = 0;
    bool end = false;
    while (!end) {
        korvalis::os::receive(rdram, ctx, audio_frame_queue, message, korvalis::os::block);
        const std::int16_t value = load_s16(rdram, load_u32(rdram, message));
        if (value == client_retrace) {
            call(rdram, ctx, by_address::rumble_update);
            if (in_flight < sif_slots_in_flight) {
                const std::uint32_t task = call(rdram, ctx, audio_frame_step).v0_u32();
                if (task == 0) {
                    continue;
                }
                const std::uint32_t slot = audio_task_slots + task_record::size * (sent % audio_task_slot_count);
                store_u32(rdram, slot + task_record::next, 0);
                store_u32(rdram, slot + task_record::reply_message, 0);
                store_u32(rdram, slot + task_record::reply_queue, audio_done_queue);
                for (std::uint32_t i = 0; i < audio_info::size - audio_info::task; i += 4) {
                    store_u32(rdram, slot + task_record::console_task + i, load_u32(rdram, task + i));
                }
                ++sent;
                const std::uint32_t queue = call(rdram, ctx, by_address::scheduler_audio_queue, scheduler_record::base).v0_u32();
                korvalis::os::send(rdram, ctx, queue, slot, korvalis::os::block);
                ++in_flight;
            }
            if (korvalis::os::receive(rdram, ctx, audio_done_queue, 0, korvalis::os::block) != -1) {
                --in_flight;
            }
        } else if (value == client_pre_nmi) {
            in_flight = pre_nmi_tasks_in_flight;
        } else if (value == audio_message_end) {
            end = true;
        }
    }
    call(rdram, ctx, audio_mgr_close);
}

// sound_play_effect(effect number, unused): the effect's sound, for numbers
// 0-135.
TALVEX_ROUTINE(sound_play_effect) {
    const std::uint32_t n = a0(ctx);
    if (n < effect_count) {
        call(rdram, ctx, sound_play_simple, load_u32(rdram, sound_effect_table + 4 * n));
    }
}

// music_update(): a track that is no longer running is forgotten, or, when
// it loops, started again on the 22nd call after the first that found it
// stopped.
TALVEX_ROUTINE(music_update) {
    const std::int32_t track = load_s32(rdram, music_track);
    if (track == -1 || call(rdram, ctx, sound_status_by_id, track).v0_u32() == sif_running) {
        return;
    }
    if (load_s32(rdram, music_loop) != 1) {
        store_u32(rdram, music_track, 0xFFFFFFFFu);
        return;
    }
    const std::int32_t countdown = load_s32(rdram, music_restart_countdown);
    store_u32(rdram, music_restart_countdown, static_cast<std::uint32_t>(countdown - 1));
    if (countdown < 0) {
        store_u32(rdram, music_track, 0xFFFFFFFFu);
        call(rdram, ctx, music_start, track - static_cast<std::int32_t>(first_music_id - 1), load_u32(rdram, music_loop));
    }
}

// music_start(track, loop): makes the track (1-based; 0 and below are the
// first, numbers wrap over the tracks) resident in the music buffer and
// plays it; the current track only takes the new loop flag. The old track is
// stopped first, and its data released once the audio thread has stopped it.
TALVEX_ROUTINE(music_start) {
    const std::int32_t track = static_cast<std::int32_t>(a0(ctx));
    store_u32(rdram, music_loop, a1(ctx));
    store_u32(rdram, audio_work_size, music_work_bytes);
    const std::uint32_t work = call(rdram, ctx, by_address::heap_alloc, music_work_bytes).v0_u32();
    store_u32(rdram, audio_work_buffer, work);
    if (work == 0) {
        return;
    }
    // (A count of 0, before audio_init, leaves the index as it is rather
    // than divide by it.)
    const std::int32_t tracks = load_s32(rdram, music_track_count);
    const std::int32_t index = tracks > 0 ? std::max(track - 1, 0) % tracks : std::max(track - 1, 0);
    const std::int32_t id = static_cast<std::int32_t>(first_music_id) + index;
    const std::int32_t current = load_s32(rdram, music_track);
    if (id != current) {
        if (current != -1) {
            call(rdram, ctx, sound_stop_id, current);
            while (call(rdram, ctx, sound_status_by_id, current).v0_u32() == sif_running) {
                nucleon::idle_step(rdram);
            }
            call(rdram, ctx, sound_stream_unload, current);
        }
        bool buffer_ready = true;
        if (load_u32(rdram, music_buffer) == 0) {
            std::uint32_t largest = 0;
            for (std::uint32_t i = 0; i < music_tracks; ++i) {
                largest = std::max(largest, call(rdram, ctx, sound_stream_size, first_music_id + i).v0_u32());
            }
            GuestStackFrame frame(rdram, ctx, 0, 1);
            store_u32(rdram, music_buffer, frame.call(audio_heap_alloc, 0u, 0u, audio_heap_record, 1u, largest).v0_u32());
            if (load_u32(rdram, music_buffer) == 0) {
                store_u32(rdram, music_track, 0xFFFFFFFFu);
                buffer_ready = false;
            }
        }
        if (buffer_ready) {
            call(rdram, ctx, sound_stream_load, id, load_u32(rdram, music_buffer));
            call(rdram, ctx, sound_play_simple, id);
            store_u32(rdram, music_track, static_cast<std::uint32_t>(id));
            store_u32(rdram, music_restart_countdown, static_cast<std::uint32_t>(music_restart_calls));
        }
    }
    sif_free_work_block(rdram, ctx);
}

// The volume setters: the option value x 12, its low 8 bits (so values past
// 21 wrap: 22 gives 8).
TALVEX_ROUTINE(set_music_volume) {
    call(rdram, ctx, set_music_volume_request, (a0(ctx) * 12u) & 0xFFu);
}

TALVEX_ROUTINE(set_sfx_volume) {
    call(rdram, ctx, set_effects_volume_request, (a0(ctx) * 12u) & 0xFFu);
}

TALVEX_ROUTINE(sound_api_play_7) {
    call(rdram, ctx, sound_play_simple, 7u);
}

TALVEX_ROUTINE(sound_play_simple) {
    call(rdram, ctx, sound_play, a0(ctx), 0u);
}

TALVEX_ROUTINE(sound_stop_id) {
    call(rdram, ctx, sound_stop_by_id, a0(ctx), 0u, 0u);
}

// sound_status_by_id(id) -> 0 for an id that fails the driver's id test, 1
// when no instance of it is in use, else 3 when the last in-use instance of
// it met is running and 2 when it is held or paused.
TALVEX_ROUTINE(sound_status_by_id) {
    const std::int32_t id = static_cast<std::int32_t>(a0(ctx));
    if (call(rdram, ctx, sound_id_valid, id).v0_u32() == 0) {
        ret_u32(ctx, 0);
        return;
    }
    std::uint32_t status = 1;
    {
        korvalis::audio::driver::LockScope lock(rdram, ctx);
        korvalis::audio::driver::for_each_instance(rdram, [&](std::uint32_t instance, std::uint32_t) {
            if (static_cast<std::int32_t>(load_s16(rdram, instance + sound_instance::sound_id)) == id) {
                status = load_u8(rdram, instance + sound_instance::running) != 0 ? sif_running : 2u;
            }
        });
    }
    ret_u32(ctx, status);
}
