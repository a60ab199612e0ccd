// The game's boot: the entry clears the game's zero-initialised data and
// hands over to the boot routine on its own stack; the boot routine starts
// the idle thread, which starts the main thread and then becomes the
// runtime's idle loop; the main thread brings up video, the task scheduler,
// audio, the graphics client, the controllers and the renderer state,
// initialises the game and runs one game frame after another for ever (the
// frame end inside each paces them to the video frames).
//
// Also the game's critical-section primitives: since game threads run one at
// a time they exclude nothing, and the interrupt-enable bit they save and
// restore starts at 0, so they leave the status register as it is.
#include "os_calls.h"

#include "translated/game/boot.h"
#include "translated/game/frame.h"
#include "translated/game/routines.h"
#include "translated/game/scheduler.h"

#include "native_hooks/hooks.h"
#include "nucleon/threads.h"
#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;
namespace os = korvalis::os;

namespace {

constexpr std::uint32_t interrupt_enable = 1;

// The video mode for the TV type, with the game's screen width and field
// origin, or none (-1) for a TV type the game does not know.
std::int32_t choose_video_mode(std::uint8_t* rdram) {
    const std::uint32_t tv_type = load_u32(rdram, boot::tv_type_word);
    const std::uint32_t entry = tv_type == boot::tv_type_mpal ? boot::vi_mode_mpal
        : tv_type == boot::tv_type_ntsc                       ? boot::vi_mode_ntsc
                                                              : 0xFFFFFFFFu;
    if (entry == 0xFFFFFFFFu) {
        return -1;
    }
    const std::uint32_t mode = scheduler::vi_mode_table + scheduler::vi_mode_size * entry;
    store_u32(rdram, mode + boot::vi_mode_record::line_width, boot::screen_width);
    store_u32(rdram, mode + boot::vi_mode_record::field_origin, boot::field_origin);
    const std::uint32_t scale = load_u32(rdram, mode + boot::vi_mode_record::x_scale);
    store_u32(rdram, mode + boot::vi_mode_record::x_scale, div_u32(scale * boot::screen_width, boot::screen_width).quotient);
    return static_cast<std::int32_t>(entry);
}

} // namespace

// entry_point(): clears the zero-initialised data (eight bytes per step), puts
// the stack at the boot stack and jumps to the boot routine through the
// function table, without a return address of its own: the boot routine
// returns to the entry's caller.
TALVEX_ROUTINE(entry_point) {
    for (std::uint32_t a = boot::zero_data_start; a < boot::zero_data_end; a += 8) {
        store_u32(rdram, a, 0);
        store_u32(rdram, a + 4, 0);
    }
    ctx->r[r_sp] = sext32(boot::boot_stack_top);
    by_address::boot_entry(rdram, ctx);
}

// boot_entry(): the console OS start (nothing to do here), the 16 boot words
// of the cartridge into a buffer nothing reads, and the idle thread.
TALVEX_ROUTINE(boot_entry) {
    GuestStackFrame frame(rdram, ctx, 4 * boot::boot_rom_word_count);
    call(rdram, ctx, by_address::guest_os_initialize);
    for (std::uint32_t k = 0; k < boot::boot_rom_word_count; ++k) {
        read_rom_word_hook(rdram, boot::boot_rom_words + 4 * k, frame.data() + 4 * k);
    }
    os::start_thread(rdram, ctx, boot::idle_thread_record, boot::idle_thread_id, korvalis::address_of::idle_thread, 0, boot::idle_stack_top,
        boot::idle_priority);
}

// idle_thread(argument): the cartridge-access manager's start (nothing to do
// here), the main thread with the same argument; then the idle thread drops
// below every other thread and idles in the runtime for good.
TALVEX_ROUTINE(idle_thread) {
    const std::uint32_t argument = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::guest_pi_create_manager, boot::pi_manager_priority, boot::pi_command_queue, boot::pi_command_messages,
        boot::pi_command_capacity);
    os::start_thread(rdram, ctx, boot::main_thread_record, boot::main_thread_id, korvalis::address_of::main_thread, argument,
        boot::main_stack_top, boot::main_priority);
    call(rdram, ctx, by_address::guest_set_thread_priority, 0u, boot::idle_priority_running);
    nucleon::run_idle_loop(rdram);
}

// main_thread(): the start-up, then one game frame after another for ever.
// A TV type other than NTSC or MPAL leaves the game without a scheduler (the
// runtime always reports NTSC).
TALVEX_ROUTINE(main_thread) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, boot_mode_set, boot::boot_mode);
    store_u32(rdram, frame::framebuffer_words, frame::framebuffers[0]);
    store_u32(rdram, frame::framebuffer_words + 4, frame::framebuffers[1]);
    os::create_queue(rdram, ctx, boot::spare_queue, boot::spare_messages, 1);

    if (const std::int32_t mode = choose_video_mode(rdram); mode >= 0) {
        call(rdram, ctx, scheduler_create, scheduler::scheduler_record::base, static_cast<std::uint32_t>(mode),
            boot::scheduler_retrace_count);
    }
    call(rdram, ctx, by_address::guest_vi_set_special_features, boot::vi_gamma_off);
    call(rdram, ctx, by_address::guest_vi_set_special_features, boot::vi_dither_filter_on);
    call(rdram, ctx, by_address::audio_init, boot::audio_thread, boot::audio_init_flag);
    call(rdram, ctx, gfx_client_init, scheduler::scheduler_record::base);
    call(rdram, ctx, controllers_init);
    call(rdram, ctx, by_address::render_init);
    call(rdram, ctx, by_address::game_init, boot::game_init_argument);
    call(rdram, ctx, frame_begin_display_list);
    call(rdram, ctx, setup_projection, load_u32(rdram, frame::matrix_area_word));
    call(rdram, ctx, by_address::boot_check);
    for (;;) {
        call(rdram, ctx, by_address::game_frame_step);
    }
}

// boot_mode_set(value): stores the value in the boot mode word.
TALVEX_ROUTINE(boot_mode_set) {
    store_u32(rdram, boot::boot_mode_word, a0(ctx));
}

// disable_interrupts(): clears the interrupt-enable bit of the status
// register; the bit it had.
TALVEX_ROUTINE(disable_interrupts) {
    (void)rdram;
    const auto status = static_cast<std::uint32_t>(cop0_status_read(ctx));
    cop0_status_write(ctx, status & ~interrupt_enable);
    ret_u32(ctx, status & interrupt_enable);
}

// restore_interrupts(saved): ORs the saved bit back into the status register.
TALVEX_ROUTINE(restore_interrupts) {
    (void)rdram;
    const auto status = static_cast<std::uint32_t>(cop0_status_read(ctx));
    cop0_status_write(ctx, status | a0(ctx));
}
