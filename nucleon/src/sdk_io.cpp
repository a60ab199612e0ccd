// Replacements of the console SDK's audio-interface, controller and rumble
// routines.
#include "nucleon/sdk.h"

#include "nucleon/runtime_callbacks.h"
#include "talvex/translated.h"

using namespace talvex;

// ---- Audio interface ---------------------------------------------------------------

TALVEX_ROUTINE(guest_ai_set_frequency) {
    (void)rdram;
    const std::uint32_t rate = a0(ctx);
    nucleon::change_audio_rate(rate);
    // The game is told that the rate it asked for is the rate it got.
    ctx->r[r_v0] = rate;
}

TALVEX_ROUTINE(guest_ai_set_next_buffer) {
    nucleon::submit_audio_buffer(rdram, a0(ctx), a1(ctx));
    // The game gets 0 for each buffer, so it never learns here what became of one.
    ret_s32(ctx, 0);
}

TALVEX_ROUTINE(guest_ai_get_length) {
    (void)rdram;
    ctx->r[r_v0] = nucleon::audio_bytes_left();
}

// ---- Controllers -------------------------------------------------------------------

TALVEX_ROUTINE(guest_controller_init) {
    // init_controllers writes the bit pattern through a host pointer, while a1 is a guest address,
    // so the value passes through this local and store_u8. It starts at 0 so that the game gets a
    // defined value even if nothing is written.
    std::uint8_t bit_pattern = 0;
    nucleon::init_controllers(rdram, a0(ctx), &bit_pattern, a2(ctx));
    store_u8(rdram, a1(ctx), bit_pattern);
    ret_s32(ctx, 0);
}

TALVEX_ROUTINE(guest_controller_start_read) {
    ret_s32(ctx, nucleon::start_controller_read(rdram, a0(ctx)));
}

TALVEX_ROUTINE(guest_controller_get_read_data) {
    namespace pad_record = nucleon::guest_controller_pad;
    std::array<nucleon::ControllerPad, nucleon::controller_ports> pads {};
    nucleon::read_controllers(pads);
    const std::uint32_t array = a0(ctx);
    const int count = nucleon::controller_count();
    // The count is 0 until the game has initialised the controllers, and until then no record is
    // touched. The second bound keeps the index inside pads.
    for (int port = 0; port < count && port < nucleon::controller_ports; ++port) {
        const nucleon::ControllerPad& pad = pads[static_cast<std::size_t>(port)];
        if (pad.error != 0) {
            continue; // a port that does not answer keeps its previous record
        }
        // The records lie back to back in guest memory: port 2 is at array + 2 * size.
        const std::uint32_t record = array + pad_record::size * static_cast<std::uint32_t>(port);
        store_u16(rdram, record + pad_record::buttons, pad.buttons);
        // The cast keeps the bit pattern: a stick value of -1 is stored as 0xFF.
        store_u8(rdram, record + pad_record::stick_x, static_cast<std::uint8_t>(pad.stick_x));
        store_u8(rdram, record + pad_record::stick_y, static_cast<std::uint8_t>(pad.stick_y));
        // Only a port with error 0 gets this far, so this store clears an error left in the
        // record.
        store_u8(rdram, record + pad_record::error, 0);
    }
}

// ---- Rumble --------------------------------------------------------------------------

TALVEX_ROUTINE(guest_rumble_init) {
    ret_s32(ctx, nucleon::init_rumble(rdram, a0(ctx), a1(ctx), a2(ctx)));
}

TALVEX_ROUTINE(guest_rumble_start) {
    ret_s32(ctx, nucleon::start_rumble(rdram, a0(ctx)));
}

TALVEX_ROUTINE(guest_rumble_stop) {
    ret_s32(ctx, nucleon::stop_rumble(rdram, a0(ctx)));
}
