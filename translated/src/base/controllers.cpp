// The controller manager: finds the controllers and their accessories on the
// four ports, runs the controller thread that switches rumble motors on
// request, reads every pad on demand into per-pad words, and turns a rumble
// level into motor pulses. Also the console SDK routines kept in the same
// block of the game image (serial-interface and pak helpers).
//
// All console OS calls go through the SDK routines' addresses (os_calls.h);
// the pak presence test is the one pak routine the game calls directly.
#include "os_calls.h"

#include "translated/game/controllers.h"
#include "translated/game/routines.h"

#include "game/controller_pak.h"
#include "nucleon/events.h"
#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game::controllers;
namespace by_address = korvalis::by_address;
namespace os = korvalis::os;

namespace {

// Pak init results that mean "an accessory, but not a controller pak" (a
// rumble pak answers so).
bool not_a_controller_pak(std::int32_t result) {
    return result == 10 || result == 11;
}

std::uint32_t sign_extended(std::int8_t v) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
}

std::uint32_t port_bit(std::uint32_t port) {
    return 1u << (port & 31);
}

void clear_accessory_bit(std::uint8_t* rdram, std::uint32_t port) {
    store_u8(rdram, accessory_bits, static_cast<std::uint8_t>(load_u8(rdram, accessory_bits) & ~port_bit(port)));
}

std::int32_t pak_init(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t port) {
    return call(rdram, ctx, by_address::guest_pak_init, serial_queue, pak_handle::at(port), port).v0_s32();
}

std::int32_t rumble_init(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t port) {
    return call(rdram, ctx, by_address::guest_rumble_init, serial_queue, pak_handle::at(port), port).v0_s32();
}

// Controller init into the bit pattern and the status records, then the pak
// presence test into the accessory bits.
void detect_controllers(std::uint8_t* rdram, cpu_context* ctx) {
    call(rdram, ctx, by_address::guest_controller_init, serial_queue, controller_bits, status_records);
    call(rdram, ctx, guest_pak_is_plugged, serial_queue, accessory_bits);
}

void clear_rumble_words(std::uint8_t* rdram, std::uint32_t port) {
    store_u32(rdram, rumble_available_words + 4 * port, 0);
    store_u32(rdram, motor_state_words + 4 * port, 0);
    store_u32(rdram, rumble_accumulator_words + 4 * port, 0);
}

// Reads every controller (a0 < 0: nothing, 0) and converts the pad read
// record of each connected port into its words; the controller bit pattern.
void read_all_pads(std::uint8_t* rdram, cpu_context* ctx, bool take_lock) {
    if (static_cast<std::int32_t>(a0(ctx)) < 0) {
        ret_u32(ctx, 0);
        return;
    }
    GuestStackFrame frame(rdram, ctx, 0);
    if (take_lock) {
        call(rdram, ctx, controller_lock);
    }
    // The runtime posts the serial event as soon as the read is started.
    call(rdram, ctx, by_address::guest_controller_start_read, serial_queue);
    os::receive(rdram, ctx, serial_queue, 0, os::block);
    if (take_lock) {
        call(rdram, ctx, controller_unlock);
    }
    call(rdram, ctx, by_address::guest_controller_get_read_data, pad_state_block);
    const std::uint8_t bits = load_u8(rdram, controller_bits);
    for (std::uint32_t n = 0; n < port_count; ++n) {
        if ((bits & port_bit(n)) == 0) {
            continue;
        }
        const std::uint32_t record = pad_read::at(n);
        const std::uint32_t buttons = load_u16(rdram, record + pad_read::buttons);
        store_u32(rdram, stick_x_words + 4 * n, sign_extended(load_s8(rdram, record + pad_read::stick_x)));
        store_u32(rdram, stick_y_words + 4 * n, sign_extended(load_s8(rdram, record + pad_read::stick_y)));
        store_u32(rdram, button_words + 4 * n, buttons);
        store_u32(rdram, pressed_button_words + 4 * n, buttons & ~load_u32(rdram, previous_button_words + 4 * n));
        store_u32(rdram, previous_button_words + 4 * n, buttons);
        store_u16(rdram, last_buttons_half, static_cast<std::uint16_t>(buttons));
    }
    ret_u32(ctx, bits);
}

void request_rumble(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t port, std::int16_t command) {
    store_u32(rdram, rumble_request::base + rumble_request::port, port);
    store_u16(rdram, rumble_request::base + rumble_request::command, static_cast<std::uint16_t>(command));
    GuestStackFrame frame(rdram, ctx, 0);
    os::send(rdram, ctx, request_queue, rumble_request::base, os::block);
}

} // namespace

// controllers_init(): the controller manager's start-up.
TALVEX_ROUTINE(controllers_init) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, controller_manager_init);
}

// controller_manager_init(): creates the serial and request queues, starts
// the controller thread, finds the controllers and accessories, and sets up
// rumble on every port whose accessory is not a controller pak.
TALVEX_ROUTINE(controller_manager_init) {
    GuestStackFrame frame(rdram, ctx, 0);
    os::create_queue(rdram, ctx, serial_queue, serial_queue_slot, 1);
    call(rdram, ctx, by_address::guest_set_event_message, nucleon::os_event_si, serial_queue, serial_event_message);
    os::create_queue(rdram, ctx, request_queue, request_queue_slot, 1);
    os::start_thread(rdram, ctx, thread_record, thread_id, korvalis::address_of::controller_thread, 0, thread_stack_top, thread_priority);
    detect_controllers(rdram, ctx);
    for (std::uint32_t n = 0; n < port_count; ++n) {
        clear_rumble_words(rdram, n);
        if ((load_u8(rdram, accessory_bits) & port_bit(n)) == 0) {
            continue;
        }
        if (!not_a_controller_pak(pak_init(rdram, ctx, n))) {
            continue;
        }
        clear_accessory_bit(rdram, n);
        if (rumble_init(rdram, ctx, n) == 0) {
            call(rdram, ctx, by_address::debug_print, rumble_found_format, n);
            store_u32(rdram, rumble_available_words + 4 * n, 1);
        }
    }
}

// controller_reprobe(): finds the controllers and accessories again. 1 when
// port 0 holds a usable controller pak, -2 a rumble pak, -1 an accessory that
// is neither, 0 otherwise. Rumble is set up again on port 0 only.
TALVEX_ROUTINE(controller_reprobe) {
    GuestStackFrame frame(rdram, ctx, 0);
    std::int32_t result = 0;
    detect_controllers(rdram, ctx);
    for (std::uint32_t n = 0; n < port_count; ++n) {
        clear_rumble_words(rdram, n);
        if ((load_u8(rdram, accessory_bits) & port_bit(n)) == 0) {
            continue;
        }
        const std::int32_t r = pak_init(rdram, ctx, n);
        if (r == 0 && n == 0) {
            result = 1;
        } else if (not_a_controller_pak(r)) {
            clear_accessory_bit(rdram, n);
            if (n == 0) {
                if (rumble_init(rdram, ctx, 0) == 0) {
                    result = -2;
                    call(rdram, ctx, by_address::debug_print, reprobe_rumble_format);
                    store_u32(rdram, rumble_available_words, 1);
                } else {
                    result = -1;
                }
            }
        }
    }
    ret_s32(ctx, result);
}

// pak_reinit_all(): the pak presence test, then the pak init of every port
// with an accessory; an accessory that is not a controller pak loses its bit.
TALVEX_ROUTINE(pak_reinit_all) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, guest_pak_is_plugged, serial_queue, accessory_bits);
    for (std::uint32_t n = 0; n < port_count; ++n) {
        if ((load_u8(rdram, accessory_bits) & port_bit(n)) != 0 && not_a_controller_pak(pak_init(rdram, ctx, n))) {
            clear_accessory_bit(rdram, n);
        }
    }
}

// controller_probe_accessories(): controller init and the pak presence test,
// then the pak init of every connected standard controller reporting an
// accessory; one that is not a controller pak loses its bit.
TALVEX_ROUTINE(controller_probe_accessories) {
    GuestStackFrame frame(rdram, ctx, 0);
    detect_controllers(rdram, ctx);
    for (std::uint32_t n = 0; n < port_count; ++n) {
        const std::uint32_t status = status_records + status_record::size * n;
        const bool standard = (load_u16(rdram, status + status_record::type) & 0x0004) != 0;
        const bool accessory = (load_u8(rdram, status + status_record::status) & 1) != 0;
        if ((load_u8(rdram, controller_bits) & port_bit(n)) != 0 && standard && accessory &&
            not_a_controller_pak(pak_init(rdram, ctx, n))) {
            clear_accessory_bit(rdram, n);
        }
    }
}

// pad_is_connected(port): non-zero when a controller answered on the port.
TALVEX_ROUTINE(pad_is_connected) {
    ret_u32(ctx, load_u8(rdram, controller_bits) & port_bit(a0(ctx)));
}

// read_controllers(a0): a0 < 0 reads nothing and gives 0; otherwise reads all
// controllers, holding the controller lock around the serial exchange, and
// gives the controller bit pattern.
TALVEX_ROUTINE(read_controllers) {
    read_all_pads(rdram, ctx, true);
}

// read_controllers_unlocked(a0): the same without the lock.
TALVEX_ROUTINE(read_controllers_unlocked) {
    read_all_pads(rdram, ctx, false);
}

// controller_lock_init(): creates the lock queue with its one token.
TALVEX_ROUTINE(controller_lock_init) {
    GuestStackFrame frame(rdram, ctx, 0);
    store_u32(rdram, lock_created_word, 1);
    os::create_queue(rdram, ctx, lock_queue, lock_queue_slot, 1);
    os::send(rdram, ctx, lock_queue, 0, os::no_block);
}

// controller_lock(): takes the token (creating the lock on first use).
TALVEX_ROUTINE(controller_lock) {
    GuestStackFrame frame(rdram, ctx, 4);
    if (load_u32(rdram, lock_created_word) == 0) {
        call(rdram, ctx, controller_lock_init);
    }
    os::receive(rdram, ctx, lock_queue, frame.data(), os::block);
}

// controller_unlock(): gives the token back.
TALVEX_ROUTINE(controller_unlock) {
    GuestStackFrame frame(rdram, ctx, 0);
    os::send(rdram, ctx, lock_queue, 0, os::no_block);
}

// controller_thread(): for ever, carries out rumble requests under the
// controller lock; a motor state changes only when the motor call succeeds.
TALVEX_ROUTINE(controller_thread) {
    GuestStackFrame frame(rdram, ctx, 4);
    for (;;) {
        os::receive(rdram, ctx, request_queue, frame.data(), os::block);
        const std::uint32_t request = load_u32(rdram, frame.data());
        call(rdram, ctx, controller_lock);
        const std::int16_t command = load_s16(rdram, request + rumble_request::command);
        const std::uint32_t port = load_u32(rdram, request + rumble_request::port);
        const std::uint32_t handle = pak_handle::at(port);
        if (command == 0) {
            if (call(rdram, ctx, by_address::guest_rumble_stop, handle).v0_s32() == 0) {
                store_u32(rdram, motor_state_words + 4 * port, 0);
            }
        } else if (command == 1) {
            if (call(rdram, ctx, by_address::guest_rumble_start, handle).v0_s32() == 0) {
                store_u32(rdram, motor_state_words + 4 * port, 1);
            }
        }
        call(rdram, ctx, controller_unlock);
    }
}

// rumble_request_start(port) / rumble_request_stop(port): fill the one
// request record and send it to the controller thread, waiting for room.
TALVEX_ROUTINE(rumble_request_start) {
    request_rumble(rdram, ctx, a0(ctx), 1);
}

TALVEX_ROUTINE(rumble_request_stop) {
    request_rumble(rdram, ctx, a0(ctx), 0);
}

// rumble_update(): one step of the pulse control of port 0's motor. Above 70
// the motor runs; from 6 to 70 an accumulator grows by (level³ >> 9) + 4 per
// step with the motor off and the motor runs for one step each time it
// passes 256; below 6 it stops.
TALVEX_ROUTINE(rumble_update) {
    if (load_u32(rdram, rumble_available_words) == 0) {
        return;
    }
    GuestStackFrame frame(rdram, ctx, 0);
    const std::int32_t level = load_s32(rdram, rumble_level_word);
    const std::int32_t accumulated = load_s32(rdram, rumble_accumulator_words);
    const bool motor_on = load_u32(rdram, motor_state_words) == 1;
    if (level > 70) {
        if (!motor_on) {
            call(rdram, ctx, rumble_request_start, 0u);
        }
    } else if (level >= 6) {
        if (accumulated >= 256) {
            store_u32(rdram, rumble_accumulator_words, static_cast<std::uint32_t>(accumulated) - 256);
            if (!motor_on) {
                call(rdram, ctx, rumble_request_start, 0u);
            }
        } else {
            const auto cube = static_cast<std::uint32_t>(mul32(mul32(level, level), level));
            store_u32(rdram, rumble_accumulator_words, static_cast<std::uint32_t>(accumulated) + (cube >> 9) + 4);
            if (motor_on) {
                call(rdram, ctx, rumble_request_stop, 0u);
            }
        }
    } else if (motor_on) {
        call(rdram, ctx, rumble_request_stop, 0u);
    }
}

// rumble_set_level(level): stores its absolute value.
TALVEX_ROUTINE(rumble_set_level) {
    const std::uint32_t level = a0(ctx);
    store_u32(rdram, rumble_level_word, static_cast<std::int32_t>(level) < 0 ? 0u - level : level);
}

// ---- Console SDK routines of this block ------------------------------------------

// sdk_pack_read_request(): the serial buffer's read request for the first N
// controllers (N = max_controllers), ended by 0xFE.
TALVEX_ROUTINE(sdk_pack_read_request) {
    (void)ctx;
    for (std::uint32_t i = 0; i < pif_buffer_size; ++i) {
        store_u8(rdram, pif_buffer + i, 0);
    }
    store_u32(rdram, pif_status_word, 1);
    constexpr std::uint8_t request[8] = {0xFF, 0x01, 0x04, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    std::uint32_t at = pif_buffer;
    const std::uint8_t count = load_u8(rdram, max_controllers);
    for (std::uint32_t c = 0; c < count; ++c) {
        for (std::uint8_t b : request) {
            store_u8(rdram, at++, b);
        }
    }
    store_u8(rdram, at, 0xFE);
}

// sdk_pak_byte_sum(data, length): the sum of the bytes, kept to 16 bits.
TALVEX_ROUTINE(sdk_pak_byte_sum) {
    const std::uint32_t data = a0(ctx);
    const auto length = static_cast<std::int32_t>(a1(ctx));
    std::uint16_t sum = 0;
    for (std::int32_t i = 0; i < length; ++i) {
        sum = static_cast<std::uint16_t>(sum + load_u8(rdram, data + static_cast<std::uint32_t>(i)));
    }
    ret_u32(ctx, sum);
}

// sdk_pak_id_checksum(block, sum, complement): over the block's 14
// halfwords, their 16-bit sum and the 16-bit sum of their ones' complements,
// accumulated in the two halfwords; 0.
TALVEX_ROUTINE(sdk_pak_id_checksum) {
    const std::uint32_t block = a0(ctx);
    const std::uint32_t sum = a1(ctx);
    const std::uint32_t complement = a2(ctx);
    store_u16(rdram, sum, 0);
    store_u16(rdram, complement, 0);
    for (std::uint32_t i = 0; i < 14; ++i) {
        const std::uint16_t h = load_u16(rdram, block + 2 * i);
        store_u16(rdram, sum, static_cast<std::uint16_t>(load_u16(rdram, sum) + h));
        store_u16(rdram, complement, static_cast<std::uint16_t>(load_u16(rdram, complement) + static_cast<std::uint16_t>(~h)));
    }
    ret_u32(ctx, 0);
}
