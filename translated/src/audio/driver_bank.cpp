// The sound driver's life and its sound bank: start and stop, the
// configuration words, sizing and loading a bank from the ROM and laying its
// tables out in the caller's memory, unloading, the error callback and the
// small queries of the driver's state.
#include "audio/driver.h"

#include "translated/game/routines.h"

#include "talvex/overlays.h"
#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game::audio;
using korvalis::audio::driver::bank_is_loaded;
using korvalis::audio::driver::config;
namespace by_address = korvalis::by_address;

namespace {

// x rounded up to a multiple of 4, the way the driver does it.
constexpr std::uint32_t bank_round4(std::uint32_t x) {
    x += x & 1u;
    return x + (x & 2u);
}

// The driver state's fixed fields, set when a bank is sized or loaded.
void bank_state_begin(std::uint8_t* rdram) {
    store_u32(rdram, driver_state_ptr, driver_state_record);
    store_u8(rdram, driver_state_record + driver_state::voice_count, static_cast<std::uint8_t>(config(rdram, driver_config::voice_count)));
    store_u32(rdram, driver_state_record + driver_state::clock, clock_ms);
    store_u32(rdram, driver_state_record + driver_state::bank_header, bank_header_copy);
    store_u32(rdram, driver_state_record + driver_state::bank_info, bank_info_copy);
}

// Reads `count` bytes of the bank file into `to`; false (with error 2) when
// the read came back short.
bool bank_read(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t to, std::uint32_t count) {
    const std::uint32_t got = call(rdram, ctx, rom_file_read, to, count, load_u32(rdram, bank_file_word)).v0_u32();
    if (got != count) {
        call(rdram, ctx, driver_report_error, 2u);
        return false;
    }
    return true;
}

bool bank_header_accepted(std::uint8_t* rdram, std::uint32_t magic_word) {
    return load_u32(rdram, bank_header_copy + bank_header::magic) == load_u32(rdram, magic_word) &&
        load_u32(rdram, bank_header_copy + bank_header::version) == bank_version;
}

// Runs entry `slot` (set-up or shut-down) of channel types 0 and 1 with the
// driver state.
void bank_call_types(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t slot) {
    for (std::uint32_t type = 0; type < 2; ++type) {
        const std::uint32_t table = load_u32(rdram, channel_type_table + 4 * type);
        call(rdram, ctx, get_function(static_cast<std::int32_t>(load_u32(rdram, table + 4 * slot))), driver_state_record);
    }
}

} // namespace

// driver_start() -> 1, or 0 when the driver is already active. The tick
// stays halted until a bank is loaded.
TALVEX_ROUTINE(driver_start) {
    if (load_u32(rdram, driver_active) != 0) {
        ret_u32(ctx, 0);
        return;
    }
    call(rdram, ctx, tick_disable);
    if (load_u32(rdram, tick_source_ready) == 0) {
        call(rdram, ctx, tick_source_open);
    }
    call(rdram, ctx, tick_start_nop);
    store_u32(rdram, driver_active, 1);
    ret_u32(ctx, 1);
}

// driver_stop(close): unloads the bank, and closes the tick source when
// asked to or when it is open.
TALVEX_ROUTINE(driver_stop) {
    const std::uint32_t close = a0(ctx);
    if (load_u32(rdram, driver_active) == 0) {
        return;
    }
    if (bank_is_loaded(rdram)) {
        call(rdram, ctx, driver_unload_bank);
    }
    call(rdram, ctx, tick_stop_nop);
    store_u32(rdram, driver_active, 0);
    if (close != 0 || load_u32(rdram, tick_source_ready) != 0) {
        call(rdram, ctx, tick_source_close);
    }
}

// driver_set_config(record): takes word n (1-14) when flag bit n - 1 is set.
TALVEX_ROUTINE(driver_set_config) {
    const std::uint32_t record = a0(ctx);
    const std::uint32_t flags = load_u32(rdram, record + driver_config::flags);
    for (std::uint32_t n = 1; n <= driver_config::words; ++n) {
        if ((flags & (1u << (n - 1))) != 0) {
            store_u32(rdram, driver_config::global(4 * n), load_u32(rdram, record + 4 * n));
        }
    }
}

// driver_get_config(record): flags 0 and all fourteen words.
TALVEX_ROUTINE(driver_get_config) {
    const std::uint32_t record = a0(ctx);
    store_u32(rdram, record + driver_config::flags, 0);
    for (std::uint32_t n = 1; n <= driver_config::words; ++n) {
        store_u32(rdram, record + 4 * n, load_u32(rdram, driver_config::global(4 * n)));
    }
}

// driver_report_error(code): the error callback with its argument and the
// code (1: the bank file could not be opened, 2: a short read).
TALVEX_ROUTINE(driver_report_error) {
    const std::uint32_t callback = load_u32(rdram, driver_error_callback);
    if (callback != 0) {
        call(rdram, ctx, get_function(static_cast<std::int32_t>(callback)), load_u32(rdram, driver_error_argument), a0(ctx));
    }
}

// driver_set_error_callback(function, argument)
TALVEX_ROUTINE(driver_set_error_callback) {
    store_u32(rdram, driver_error_callback, a0(ctx));
    store_u32(rdram, driver_error_argument, a1(ctx));
}

// driver_mem_clear(address, count): zeroes the bytes.
TALVEX_ROUTINE(driver_mem_clear) {
    korvalis::audio::driver::clear_guest_bytes(rdram, a0(ctx), a1(ctx));
}

TALVEX_ROUTINE(driver_get_state) {
    ret_u32(ctx, load_u32(rdram, driver_state_ptr));
}

TALVEX_ROUTINE(driver_is_active) {
    ret_u32(ctx, load_u32(rdram, driver_active) != 0 ? 1u : 0u);
}

// The ready test of every driver operation.
TALVEX_ROUTINE(driver_bank_loaded) {
    ret_u32(ctx, bank_is_loaded(rdram) ? 1u : 0u);
}

// sound_id_valid(id) -> 1 when the id lies inside the sound table and its
// sound is resident, else 0.
TALVEX_ROUTINE(sound_id_valid) {
    const std::int32_t id = static_cast<std::int32_t>(a0(ctx));
    if (id < 0) {
        ret_u32(ctx, 0);
        return;
    }
    const std::int32_t count = call(rdram, ctx, by_address::sound_count).v0_s32();
    if (id >= count) {
        ret_u32(ctx, 0);
        return;
    }
    const std::uint32_t table = load_u32(rdram, bank_header_copy + bank_header::sound_table);
    const std::uint32_t entry = table + sound_entry::size * static_cast<std::uint32_t>(id);
    ret_u32(ctx, load_u32(rdram, entry + sound_entry::definitions) != 0 ? 1u : 0u);
}

TALVEX_ROUTINE(driver_bank_memory) {
    ret_u32(ctx, load_u32(rdram, bank_mem));
}

TALVEX_ROUTINE(driver_bank_memory_used) {
    ret_u32(ctx, load_u32(rdram, bank_mem_used));
}

TALVEX_ROUTINE(driver_flag_once) {
    (void)ctx;
    if (load_u32(rdram, driver_flag_word) == 0) {
        store_u32(rdram, driver_flag_word, 1);
    }
}

TALVEX_ROUTINE(driver_tick_source_open) {
    call(rdram, ctx, tick_source_open);
}

TALVEX_ROUTINE(driver_tick_source_close) {
    call(rdram, ctx, tick_source_close);
}

// driver_free_bank_memory(): gives memory the driver asked for back (to a
// release routine that keeps it).
TALVEX_ROUTINE(driver_free_bank_memory) {
    if (load_u32(rdram, bank_mem_owned) == 0) {
        return;
    }
    if (const std::uint32_t block = load_u32(rdram, bank_mem); block != 0) {
        call(rdram, ctx, driver_mem_release_nop, block);
        store_u32(rdram, bank_mem, 0);
    }
    store_u32(rdram, bank_mem_owned, 0);
}

// driver_unload_bank(): stops every sound, halts the tick, shuts the channel
// types down and releases the memory when the driver owned it.
TALVEX_ROUTINE(driver_unload_bank) {
    if (!bank_is_loaded(rdram)) {
        return;
    }
    call(rdram, ctx, sound_stop_all);
    call(rdram, ctx, tick_disable);
    bank_call_types(rdram, ctx, type_slot::shutdown);
    call(rdram, ctx, driver_free_bank_memory);
    store_u32(rdram, bank_loaded, 0);
}

// driver_bank_size(rom) -> the bytes driver_load_bank needs for the bank at
// that ROM offset: its data with room to align it to 8, then every table the
// load lays out. 0 when the header is refused or a read comes back short
// (error 2). The state's table fields hold offsets afterwards; a load
// replaces them.
TALVEX_ROUTINE(driver_bank_size) {
    const std::uint32_t rom = a0(ctx);
    if (rom == 0) {
        ret_u32(ctx, 0);
        return;
    }
    store_u32(rdram, bank_file_word, call(rdram, ctx, rom_file_open, rom).v0_u32());
    bank_state_begin(rdram);
    if (!bank_read(rdram, ctx, bank_header_copy, bank_header::size)) {
        ret_u32(ctx, 0);
        return;
    }
    if (!bank_header_accepted(rdram, bank_magic_sizing)) {
        ret_u32(ctx, 0);
        return;
    }
    if (!bank_read(rdram, ctx, bank_info_copy, bank_info::size)) {
        ret_u32(ctx, 0);
        return;
    }
    call(rdram, ctx, rom_file_close, load_u32(rdram, bank_file_word));

    const std::uint32_t state = driver_state_record;
    store_u32(rdram, bank_info_copy + bank_info::data, 8);
    std::uint32_t size = load_u32(rdram, bank_header_copy + bank_header::data_length) + 8;
    store_u32(rdram, state + driver_state::instances, size);
    size += config(rdram, driver_config::instance_count) * sound_instance::size;
    store_u32(rdram, state + driver_state::channels, size);
    size += config(rdram, driver_config::channel_count) * sound_channel::size;
    store_u32(rdram, state + driver_state::voices, size);
    size += config(rdram, driver_config::voice_count) * driver_voice::size;
    store_u32(rdram, state + driver_state::event_hooks, size);
    const std::uint32_t list_length = config(rdram, driver_config::channel_list_len) & 0xFFu;
    store_u8(rdram, state + driver_state::channel_list_len, static_cast<std::uint8_t>(list_length));
    size += config(rdram, driver_config::event_hook_count) * event_hook::size;
    const std::uint32_t instances = config(rdram, driver_config::instance_count);
    for (std::uint32_t i = 0; i < instances; ++i) {
        size = bank_round4(size + config(rdram, driver_config::instance_buf_a_size));
        size = bank_round4(size + config(rdram, driver_config::instance_buf_b_size));
        size = bank_round4(size + list_length);
    }
    const std::uint32_t stack_words = config(rdram, driver_config::channel_stack_words) & 0xFFu;
    store_u8(rdram, state + driver_state::channel_stack_words, static_cast<std::uint8_t>(stack_words));
    size += config(rdram, driver_config::channel_count) * stack_words * 4;
    ret_u32(ctx, bank_round4(size));
}

// driver_load_bank(rom, memory, size) -> 1 when the bank at that ROM offset
// is loaded into the block (0: ask the driver, which has no memory to give)
// and its tables are laid out after the data; 0 otherwise. Read errors are
// reported (2) and free the memory the driver owned; a refused header fails
// silently; a failed decompression keeps the memory.
TALVEX_ROUTINE(driver_load_bank) {
    const std::uint32_t rom = a0(ctx);
    const std::uint32_t memory = a1(ctx);
    const std::uint32_t size = a2(ctx);
    const auto fail = [&](bool free_memory) {
        if (free_memory) {
            call(rdram, ctx, driver_free_bank_memory);
        }
        ret_u32(ctx, 0);
    };

    if (bank_is_loaded(rdram)) {
        call(rdram, ctx, driver_unload_bank);
    }
    if (memory == 0) {
        store_u32(rdram, bank_mem_owned, 1);
        store_u32(rdram, bank_mem, call(rdram, ctx, sound_alloc_stub, size).v0_u32());
        if (load_u32(rdram, bank_mem) == 0) {
            ret_u32(ctx, 0);
            return;
        }
    } else {
        store_u32(rdram, bank_mem_owned, 0);
        store_u32(rdram, bank_mem, memory);
    }
    store_u32(rdram, bank_mem_size, size);
    call(rdram, ctx, driver_mem_clear, load_u32(rdram, bank_mem), size);
    if (load_u32(rdram, driver_active) == 0 || rom == 0) {
        fail(true);
        return;
    }

    const std::uint32_t file = call(rdram, ctx, rom_file_open, rom).v0_u32();
    store_u32(rdram, bank_file_word, file);
    if (file == 0) {
        call(rdram, ctx, driver_report_error, 1u);
        fail(true);
        return;
    }
    bank_state_begin(rdram);
    if (!bank_read(rdram, ctx, bank_header_copy, bank_header::size)) {
        fail(true);
        return;
    }
    if (!bank_header_accepted(rdram, bank_magic_loading)) {
        fail(true);
        return;
    }
    if (!bank_read(rdram, ctx, bank_info_copy, bank_info::size)) {
        fail(true);
        return;
    }

    const std::uint32_t base = (load_u32(rdram, bank_mem) + 7u) & ~7u;
    store_u32(rdram, bank_info_copy + bank_info::data, base);
    const std::uint32_t data_length = load_u32(rdram, bank_header_copy + bank_header::data_length);
    const std::uint32_t kind = load_u8(rdram, bank_header_copy + bank_header::compression);
    if (kind != 0) {
        call(rdram, ctx, rom_file_close, file);
        GuestStackFrame frame(rdram, ctx, 0, 1);
        if (frame.call(driver_decompress, kind, rom, bank_info::file_data_offset, base, data_length).v0_s32() < 0) {
            ret_u32(ctx, 0);
            return;
        }
    } else {
        if (!bank_read(rdram, ctx, base, data_length)) {
            fail(true);
            return;
        }
        call(rdram, ctx, rom_file_close, file);
    }

    // The tables after the data.
    const std::uint32_t state = driver_state_record;
    const std::uint32_t instances = config(rdram, driver_config::instance_count);
    const std::uint32_t channels = config(rdram, driver_config::channel_count);
    const std::uint32_t voices = config(rdram, driver_config::voice_count);
    std::uint32_t at = base + data_length;
    store_u32(rdram, state + driver_state::instances, at);
    const std::uint32_t instance_array = at;
    at += instances * sound_instance::size;
    store_u32(rdram, state + driver_state::channels, at);
    const std::uint32_t channel_array = at;
    at += channels * sound_channel::size;
    store_u32(rdram, state + driver_state::voices, at);
    for (std::uint32_t v = 0; v < voices; ++v) {
        const std::uint32_t voice = at + driver_voice::size * v;
        store_u8(rdram, voice + driver_voice::one, 1);
        store_u8(rdram, voice + driver_voice::synth_index, static_cast<std::uint8_t>(v));
    }
    at += voices * driver_voice::size;
    store_u32(rdram, state + driver_state::event_hooks, at);
    at += config(rdram, driver_config::event_hook_count) * event_hook::size;
    const std::uint32_t list_length = config(rdram, driver_config::channel_list_len) & 0xFFu;
    const std::uint32_t stack_words = config(rdram, driver_config::channel_stack_words) & 0xFFu;
    store_u8(rdram, state + driver_state::channel_list_len, static_cast<std::uint8_t>(list_length));
    store_u8(rdram, state + driver_state::channel_stack_words, static_cast<std::uint8_t>(stack_words));
    for (std::uint32_t i = 0; i < instances; ++i) {
        const std::uint32_t instance = instance_array + sound_instance::size * i;
        store_u32(rdram, instance + sound_instance::work_a, at);
        at = bank_round4(at + config(rdram, driver_config::instance_buf_a_size));
        store_u32(rdram, instance + sound_instance::work_b, at);
        at = bank_round4(at + config(rdram, driver_config::instance_buf_b_size));
        store_u32(rdram, instance + sound_instance::channel_list, at);
        for (std::uint32_t p = 0; p < list_length; ++p) {
            store_u8(rdram, at + p, 0xFF);
        }
        at = bank_round4(at + list_length);
    }
    for (std::uint32_t c = 0; c < channels; ++c) {
        const std::uint32_t channel = channel_array + sound_channel::size * c;
        store_u8(rdram, channel + sound_channel::index, static_cast<std::uint8_t>(c));
        store_u32(rdram, channel + sound_channel::stack_base, at);
        at += stack_words * 4;
        store_u32(rdram, channel + sound_channel::stack_end, at);
    }

    bank_call_types(rdram, ctx, type_slot::setup);
    store_u32(rdram, bank_mem_used, bank_round4(at));
    store_u32(rdram, bank_loaded, 1);
    call(rdram, ctx, tick_enable);
    ret_u32(ctx, 1);
}
