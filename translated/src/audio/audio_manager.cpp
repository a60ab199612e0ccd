// The audio manager: between the audio thread and the synthesizer. Creation
// sizes the frame from the output rate and takes the DMA buffer pool, the
// two command lists, the three frame records with their output buffers and
// the DMA message blocks from the audio heap; each frame retires old DMA
// buffers, hands the previous frame's samples to the audio interface, sizes
// this frame to keep the interface's queue filled, has the synthesizer build
// the list and wraps it in an audio task. The sample loaders' DMA routine
// keeps recently used ROM sample data in the pool.
#include "audio/synth.h"
#include "base/os_calls.h"

#include "translated/game/audio.h"
#include "translated/game/routines.h"
#include "translated/game/scheduler.h"
#include "translated/synth_seams.h"

#include "talvex/translated.h"

#include <bit>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::audio;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;

namespace {

constexpr std::uint32_t mgr_boot_microcode_size = 0xD0;
constexpr std::uint32_t mgr_client_interval_us = 8333;
constexpr std::uint8_t mgr_custom_effect_type = 6;

std::uint32_t mgr_config(std::uint8_t* rdram, std::uint32_t field) {
    return load_u32(rdram, driver_config::global(field));
}

// A zero-filled block of the audio heap for the creation.
std::uint32_t mgr_take(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t heap, std::uint32_t size, const char* request) {
    const std::uint32_t block = korvalis::audio::alloc_for_creation(rdram, ctx, heap, 1, size, "audio_mgr_alloc", request);
    call(rdram, ctx, audio_mem_fill, block, 0u, size);
    return block;
}

void mgr_message(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t message) {
    call(rdram, ctx, driver_message, message);
}

std::uint32_t mgr_ms_to_samples(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t ms, float rate) {
    return call(rdram, ctx, audio_ms_to_samples, ms, std::bit_cast<std::uint32_t>(rate)).v0_u32();
}

} // namespace

TALVEX_ROUTINE(int_square) {
    (void)rdram;
    ret_u32(ctx, a0(ctx) * a0(ctx));
}

// audio_mem_fill(address, byte, count).
TALVEX_ROUTINE(audio_mem_fill) {
    const std::uint32_t address = a0(ctx);
    const std::uint8_t value = static_cast<std::uint8_t>(a1(ctx));
    const std::uint32_t count = a2(ctx);
    for (std::uint32_t i = 0; i < count; ++i) {
        store_u8(rdram, address + i, value);
    }
}

// rom_dma_read(ROM address, destination, length) -> length once the
// manager exists, else 0: a cartridge DMA waited for on the caller's thread.
TALVEX_ROUTINE(rom_dma_read) {
    const std::uint32_t rom = a0(ctx);
    const std::uint32_t destination = a1(ctx);
    const std::uint32_t length = a2(ctx);
    if (load_u32(rdram, audio_ready) == 0 || length == 0) {
        ret_u32(ctx, 0);
        return;
    }
    GuestStackFrame frame(rdram, ctx, io_message_size, 3);
    call(rdram, ctx, by_address::guest_data_cache_range, destination, length);
    frame.call(by_address::guest_pi_start_dma, frame.data(), 1u, 0u, rom, destination, length, rom_read_queue);
    korvalis::os::receive(rdram, ctx, rom_read_queue, 0, korvalis::os::block);
    ret_u32(ctx, length);
}

// audio_ms_to_samples(milliseconds, rate as float bits) -> the samples, a
// multiple of 8.
TALVEX_ROUTINE(audio_ms_to_samples) {
    (void)rdram;
    const float rate = std::bit_cast<float>(a1(ctx));
    const float samples = rate / 1000.0f * static_cast<float>(static_cast<std::int32_t>(a0(ctx)));
    ret_u32(ctx, static_cast<std::uint32_t>(static_cast<std::int32_t>(samples)) & ~7u);
}

// audio_mgr_create(configuration): the synthesizer configuration, the
// manager's blocks, the driver's client; audio is ready afterwards.
TALVEX_ROUTINE(audio_mgr_create) {
    const std::uint32_t c = a0(ctx);
    GuestStackFrame frame(rdram, ctx, synth_config::size);
    const std::uint32_t s = frame.data();
    korvalis::os::create_queue(rdram, ctx, rom_read_queue, rom_read_messages, rom_read_slots);
    store_u32(rdram, info_index, 0);
    store_u32(rdram, last_info, 0);
    call(rdram, ctx, sample_base_set, load_u32(rdram, c + audio_mgr_config::sample_rom));

    for (std::uint32_t i = 0; i < synth_config::size; i += 4) {
        store_u32(rdram, s + i, 0);
    }
    const std::uint32_t voices = mgr_config(rdram, driver_config::voice_count);
    store_u32(rdram, s + synth_config::max_virtual_voices, voices);
    store_u32(rdram, s + synth_config::max_physical_voices, voices);
    store_u32(rdram, s + synth_config::max_updates, mgr_config(rdram, driver_config::synth_update_count));
    store_u32(rdram, s + synth_config::dma_new, address_of::audio_dma_new);
    const std::uint8_t effect = static_cast<std::uint8_t>(load_u32(rdram, c + audio_mgr_config::effect_type));
    store_u8(rdram, s + synth_config::effect_type, effect);
    store_u32(rdram, s + synth_config::heap, load_u32(rdram, c + audio_mgr_config::heap));
    const std::uint32_t requested = load_u32(rdram, c + audio_mgr_config::output_rate);
    call(rdram, ctx, pitch_base_init, requested);
    const std::uint32_t rate = call(rdram, ctx, by_address::guest_ai_set_frequency, requested).v0_u32();
    store_u32(rdram, s + synth_config::output_rate, rate);

    if (effect == mgr_custom_effect_type) {
        const std::uint32_t t = load_u32(rdram, c + audio_mgr_config::custom_effect);
        const float rate_f = static_cast<float>(rate);
        store_u32(rdram, t + 4, mgr_ms_to_samples(rdram, ctx, load_u32(rdram, t + 4), rate_f));
        const std::uint32_t sections = load_u32(rdram, t);
        for (std::uint32_t i = 0; i < sections; ++i) {
            for (const std::uint32_t field : {0x08u, 0x0Cu}) {
                const std::uint32_t word = t + field + 32 * i;
                store_u32(rdram, word, mgr_ms_to_samples(rdram, ctx, load_u32(rdram, word), rate_f));
            }
        }
        store_u32(rdram, s + synth_config::custom_effect, t);
    }

    call(rdram, ctx, audio_mgr_alloc, s, c);
    call(rdram, ctx, audio_mgr_add_client);
    call(rdram, ctx, driver_start);
    store_u32(rdram, audio_ready, 1);
}

// audio_mgr_alloc(synth configuration, manager configuration): frame sizes,
// the blocks of the manager, and the synthesizer opened. The frame builder's
// list bound becomes the configured list length.
TALVEX_ROUTINE(audio_mgr_alloc) {
    const std::uint32_t s = a0(ctx);
    const std::uint32_t c = a1(ctx);
    const std::uint32_t heap = load_u32(rdram, s + synth_config::heap);

    const float f =
        static_cast<float>(load_u32(rdram, s + synth_config::output_rate)) / load_f32(rdram, c + audio_mgr_config::frames_per_second);
    std::int32_t size = static_cast<std::int32_t>(f);
    if (static_cast<float>(size) < f) {
        ++size;
    }
    if (size % 16 != 0) {
        size = (size / 16 + 1) * 16;
    }
    const std::uint32_t extra = mgr_config(rdram, driver_config::extra_samples);
    store_u32(rdram, frame_size, static_cast<std::uint32_t>(size));
    store_u32(rdram, min_frame_size, static_cast<std::uint32_t>(size - 16));
    const std::uint32_t largest = extra + static_cast<std::uint32_t>(size) + 16;
    store_u32(rdram, max_frame_size, largest);

    const std::uint32_t voices = mgr_config(rdram, driver_config::voice_count);
    store_u32(rdram, synth_voices_word, mgr_take(rdram, ctx, heap, voices * synth_voice::size, "the voice records"));
    store_u32(rdram, voice_bytes_word, mgr_take(rdram, ctx, heap, voices, "the voice bytes"));

    const std::uint32_t buffers = mgr_config(rdram, driver_config::dma_buffer_count);
    const std::uint32_t buffer_bytes = mgr_config(rdram, driver_config::dma_buffer_size);
    const std::uint32_t records = mgr_take(rdram, ctx, heap, buffers * dma_buffer::size, "the DMA buffer records");
    store_u32(rdram, dma_buffers_word, records);
    if (buffers != 0) {
        store_u32(rdram, records + dma_buffer::next, 0);
        store_u32(rdram, records + dma_buffer::prev, 0);
        for (std::uint32_t i = 0; i + 1 < buffers; ++i) {
            const std::uint32_t record = records + dma_buffer::size * i;
            call(rdram, ctx, audio_list_link, record + dma_buffer::size, record);
            store_u32(rdram, record + dma_buffer::data, mgr_take(rdram, ctx, heap, buffer_bytes, "a DMA buffer"));
        }
        const std::uint32_t last = records + dma_buffer::size * (buffers - 1);
        store_u32(rdram, last + dma_buffer::data, mgr_take(rdram, ctx, heap, buffer_bytes, "a DMA buffer"));
    }

    const std::uint32_t commands = load_u32(rdram, c + audio_mgr_config::list_length);
    for (std::uint32_t i = 0; i < 2; ++i) {
        store_u32(rdram, command_lists + 4 * i, mgr_take(rdram, ctx, heap, commands * 8, "a command list"));
    }
    store_u32(rdram, max_commands, commands);
    korvalis::audio::set_command_list_capacity(commands);

    for (std::uint32_t i = 0; i < audio_info_count; ++i) {
        const std::uint32_t info = mgr_take(rdram, ctx, heap, audio_info::size, "a frame record");
        store_u32(rdram, info + audio_info::output, mgr_take(rdram, ctx, heap, largest * 4, "an output buffer"));
        store_u32(rdram, audio_infos + 4 * i, info);
    }

    const std::uint32_t messages = mgr_config(rdram, driver_config::dma_message_count);
    store_u32(rdram, dma_message_blocks, mgr_take(rdram, ctx, heap, messages * io_message_size, "the DMA message blocks"));
    const std::uint32_t slots = mgr_take(rdram, ctx, heap, messages * 4, "the DMA message slots");
    store_u32(rdram, dma_message_slots, slots);
    korvalis::os::create_queue(rdram, ctx, audio_dma_queue, slots, messages);

    call(rdram, ctx, synth_open, synth_globals_record, s);
}

// audio_mgr_add_client(): the driver's tick becomes the synthesizer's client.
TALVEX_ROUTINE(audio_mgr_add_client) {
    store_u32(rdram, audio_client + synth_client::next, 0);
    store_u32(rdram, audio_client + synth_client::data, load_u32(rdram, audio_client_data));
    store_u32(rdram, audio_client + synth_client::handler, address_of::audio_client_handler);
    store_u32(rdram, audio_client + synth_client::call_time, 0);
    store_u32(rdram, audio_client + synth_client::next_sample_time, 0);
    call(rdram, ctx, synth_add_client, load_u32(rdram, synth_globals_word), audio_client);
}

// audio_client_handler(client) -> 8333: one driver tick, the next in 8333
// microseconds.
TALVEX_ROUTINE(audio_client_handler) {
    call(rdram, ctx, driver_tick);
    ret_u32(ctx, mgr_client_interval_us);
}

// audio_frame_step() -> the frame's task, or 0 before creation.
TALVEX_ROUTINE(audio_frame_step) {
    if (load_u32(rdram, audio_ready) == 0) {
        ret_u32(ctx, 0);
        return;
    }
    const std::uint32_t i = load_u32(rdram, info_index);
    const std::uint32_t info = load_u32(rdram, audio_infos + 4 * i);
    const std::uint32_t task = call(rdram, ctx, audio_frame, info).v0_u32();
    store_u32(rdram, last_info, info);
    store_u32(rdram, info_index, (i + 1) % audio_info_count);
    if (task != 0) {
        store_u32(rdram, command_list_index, 1 - load_u32(rdram, command_list_index));
    }
    ret_u32(ctx, task);
}

// audio_frame(info) -> its task: the previous frame's samples to the audio
// interface, this frame's size from the interface's queue, the list built
// and wrapped in an audio task.
TALVEX_ROUTINE(audio_frame) {
    using namespace korvalis::game::scheduler;
    const std::uint32_t info = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 4);
    call(rdram, ctx, audio_dma_collect);
    const std::uint32_t output =
        call(rdram, ctx, by_address::guest_virtual_to_physical, load_u32(rdram, info + audio_info::output)).v0_u32();
    if (const std::uint32_t last = load_u32(rdram, last_info); last != 0) {
        const std::uint32_t bytes = static_cast<std::uint32_t>(static_cast<std::int32_t>(load_s16(rdram, last + audio_info::samples))) * 4;
        call(rdram, ctx, by_address::guest_ai_set_next_buffer, load_u32(rdram, last + audio_info::output), bytes);
    }
    const std::int32_t size = load_s32(rdram, frame_size);
    const std::uint32_t extra = mgr_config(rdram, driver_config::extra_samples);
    std::uint32_t remaining = call(rdram, ctx, by_address::guest_ai_get_length).v0_u32();
    const std::uint32_t cap = (extra + static_cast<std::uint32_t>(size)) * 4;
    if (remaining > cap) {
        remaining = cap;
    }
    const std::uint32_t left = remaining / 4;
    std::int32_t n = static_cast<std::int32_t>(((static_cast<std::uint32_t>(size) - left + extra) & 0xFFF0u) + 16);
    if (n < load_s32(rdram, min_frame_size)) {
        n = load_s32(rdram, min_frame_size);
    }
    store_u16(rdram, info + audio_info::samples, static_cast<std::uint16_t>(n));

    const std::uint32_t list = load_u32(rdram, command_lists + 4 * load_u32(rdram, command_list_index));
    const std::uint32_t count_word = frame.data();
    store_u32(rdram, count_word, 0);
    const std::uint32_t end = call(rdram, ctx, audio_frame_build, list, count_word, output, static_cast<std::uint32_t>(n)).v0_u32();
    if (load_s32(rdram, count_word) > load_s32(rdram, max_commands)) {
        mgr_message(rdram, ctx, message_list_too_long);
    }

    const std::uint32_t t = info + audio_info::task;
    store_u32(rdram, t + 0x00, task_type_audio);
    store_u32(rdram, t + 0x04, 0);
    store_u32(rdram, t + 0x08, boot_microcode);
    store_u32(rdram, t + 0x0C, mgr_boot_microcode_size);
    store_u32(rdram, t + 0x10, audio_microcode);
    // +0x14, the microcode's size, is left as it is (0).
    store_u32(rdram, t + 0x18, audio_microcode_data);
    store_u32(rdram, t + 0x1C, audio_microcode_data_size);
    for (const std::uint32_t field : {0x20u, 0x24u, 0x28u, 0x2Cu, 0x38u, 0x3Cu}) {
        store_u32(rdram, t + field, 0);
    }
    store_u32(rdram, t + 0x30, list);
    store_u32(rdram, t + 0x34, (end - list) & ~7u);
    ret_u32(ctx, t);
}

// audio_dma_collect(): takes the completion of every DMA of the last frame
// (a missing one goes to the message callback), returns buffers unused for
// longer than their age to the free list and counts the frame.
TALVEX_ROUTINE(audio_dma_collect) {
    const std::uint32_t issued = load_u32(rdram, dmas_issued);
    for (std::uint32_t i = 0; i < issued; ++i) {
        if (korvalis::os::receive(rdram, ctx, audio_dma_queue, 0, korvalis::os::no_block) == -1) {
            mgr_message(rdram, ctx, message_dma_missing);
        }
    }
    const std::uint32_t age = mgr_config(rdram, driver_config::dma_buffer_age);
    const std::uint32_t now = load_u32(rdram, dma_frame);
    const std::uint32_t state = dma_state::record;
    std::uint32_t b = load_u32(rdram, state + dma_state::in_use);
    while (b != 0) {
        const std::uint32_t next = load_u32(rdram, b + dma_buffer::next);
        if (load_u32(rdram, b + dma_buffer::last_use) + age < now) {
            if (b == load_u32(rdram, state + dma_state::in_use)) {
                store_u32(rdram, state + dma_state::in_use, next);
            }
            call(rdram, ctx, audio_list_unlink, b);
            const std::uint32_t free_head = load_u32(rdram, state + dma_state::free_list);
            if (free_head == 0) {
                store_u32(rdram, b + dma_buffer::next, 0);
                store_u32(rdram, b + dma_buffer::prev, 0);
                store_u32(rdram, state + dma_state::free_list, b);
            } else {
                call(rdram, ctx, audio_list_link, b, free_head);
            }
        }
        b = next;
    }
    store_u32(rdram, dmas_issued, 0);
    store_u32(rdram, dma_frame, now + 1);
}

// audio_dma_new(unused) -> the DMA routine; the first call sets up the pool's
// lists.
TALVEX_ROUTINE(audio_dma_new) {
    const std::uint32_t state = dma_state::record;
    if (load_u8(rdram, state + dma_state::initialised) == 0) {
        store_u32(rdram, state + dma_state::in_use, 0);
        store_u8(rdram, state + dma_state::initialised, 1);
        store_u32(rdram, state + dma_state::free_list, load_u32(rdram, dma_buffers_word));
    }
    ret_u32(ctx, address_of::audio_dma_request);
}

// audio_dma_request(ROM address, length, unused) -> the physical address of
// the bytes: from a buffer in use that holds them, else from a free buffer
// filled by a DMA from the (even) address. With no free buffer, or with
// every DMA message block of the frame in use, the message callback hears of
// it and the first buffer in use serves.
TALVEX_ROUTINE(audio_dma_request) {
    const std::uint32_t address = a0(ctx);
    const std::uint32_t length = a1(ctx);
    const std::uint32_t state = dma_state::record;
    const std::uint32_t buffer_bytes = mgr_config(rdram, driver_config::dma_buffer_size);
    const std::uint32_t now = load_u32(rdram, dma_frame);
    const std::uint32_t head = load_u32(rdram, state + dma_state::in_use);
    std::uint32_t after = 0;
    for (std::uint32_t b = head; b != 0; b = load_u32(rdram, b + dma_buffer::next)) {
        const std::uint32_t start = load_u32(rdram, b + dma_buffer::rom);
        if (start > address) {
            break;
        }
        if (address + length <= start + buffer_bytes) {
            store_u32(rdram, b + dma_buffer::last_use, now);
            ret_u32(ctx, korvalis::audio::physical(load_u32(rdram, b + dma_buffer::data) + (address - start)));
            return;
        }
        after = b;
    }
    const std::uint32_t issued = load_u32(rdram, dmas_issued);
    const std::uint32_t fresh = load_u32(rdram, state + dma_state::free_list);
    if (fresh == 0 || issued >= mgr_config(rdram, driver_config::dma_message_count)) {
        mgr_message(rdram, ctx, message_no_dma_buffer);
        ret_u32(ctx, head == 0 ? 0 : korvalis::audio::physical(load_u32(rdram, head + dma_buffer::data)));
        return;
    }
    store_u32(rdram, state + dma_state::free_list, load_u32(rdram, fresh + dma_buffer::next));
    call(rdram, ctx, audio_list_unlink, fresh);
    if (after != 0) {
        call(rdram, ctx, audio_list_link, fresh, after);
    } else {
        store_u32(rdram, fresh + dma_buffer::next, head);
        if (head != 0) {
            store_u32(rdram, head + dma_buffer::prev, fresh);
        }
        store_u32(rdram, fresh + dma_buffer::prev, 0);
        store_u32(rdram, state + dma_state::in_use, fresh);
    }
    const std::uint32_t delta = address & 1u;
    const std::uint32_t start = address - delta;
    store_u32(rdram, fresh + dma_buffer::rom, start);
    store_u32(rdram, fresh + dma_buffer::last_use, now);
    const std::uint32_t data = load_u32(rdram, fresh + dma_buffer::data);
    const std::uint32_t block = load_u32(rdram, dma_message_blocks) + io_message_size * issued;
    store_u32(rdram, dmas_issued, issued + 1);
    {
        GuestStackFrame frame(rdram, ctx, 0, 3);
        frame.call(by_address::guest_pi_start_dma, block, 1u, 0u, start, data, buffer_bytes, audio_dma_queue);
    }
    ret_u32(ctx, korvalis::audio::physical(data) + delta);
}

TALVEX_ROUTINE(audio_mgr_close) {
    call(rdram, ctx, driver_stop, 1u);
    call(rdram, ctx, synth_close, synth_globals_record);
}
