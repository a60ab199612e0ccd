// The list of every console SDK replacement and its console address.
#include "nucleon/sdk.h"

#include <algorithm>
#include <array>

namespace nucleon {

namespace {

#define SDK_REPLACEMENT(address, name) SdkReplacement {address, &name, #name}

constexpr std::array replacements = {
    SDK_REPLACEMENT(0x8005FC50u, guest_os_initialize),
    SDK_REPLACEMENT(0x8005FF40u, guest_create_thread),
    SDK_REPLACEMENT(0x80060090u, guest_start_thread),
    SDK_REPLACEMENT(0x800601E0u, guest_pi_create_manager),
    SDK_REPLACEMENT(0x80060370u, guest_set_thread_priority),
    SDK_REPLACEMENT(0x80060450u, guest_create_message_queue),
    SDK_REPLACEMENT(0x800604E0u, guest_vi_set_special_features),
    SDK_REPLACEMENT(0x800606A0u, guest_virtual_to_physical),
    SDK_REPLACEMENT(0x80060720u, sdk_noop_80060720_talvex),
    SDK_REPLACEMENT(0x80061450u, guest_get_time),
    SDK_REPLACEMENT(0x8006150Cu, guest_u64_remainder),
    SDK_REPLACEMENT(0x80061548u, guest_u64_divide),
    SDK_REPLACEMENT(0x800615ECu, guest_s64_divide),
    SDK_REPLACEMENT(0x80061648u, guest_s64_multiply),
    SDK_REPLACEMENT(0x80061FE0u, guest_controller_start_read),
    SDK_REPLACEMENT(0x800620A4u, guest_controller_get_read_data),
    SDK_REPLACEMENT(0x80062240u, guest_receive_message),
    SDK_REPLACEMENT(0x800635A0u, guest_send_message),
    SDK_REPLACEMENT(0x800636F0u, guest_rumble_stop),
    SDK_REPLACEMENT(0x80063858u, guest_rumble_start),
    SDK_REPLACEMENT(0x80063B40u, guest_rumble_init),
    SDK_REPLACEMENT(0x80063D10u, guest_controller_init),
    SDK_REPLACEMENT(0x800640D0u, guest_set_event_message),
    SDK_REPLACEMENT(0x80064CE0u, sdk_noop_float_80064CE0_talvex),
    SDK_REPLACEMENT(0x80064D40u, guest_create_vi_manager),
    SDK_REPLACEMENT(0x800650A0u, guest_vi_set_mode),
    SDK_REPLACEMENT(0x80065110u, guest_vi_black),
    SDK_REPLACEMENT(0x80065180u, guest_vi_set_event),
    SDK_REPLACEMENT(0x800651F0u, guest_set_interrupt_mask),
    SDK_REPLACEMENT(0x80065290u, guest_sp_task_yield),
    SDK_REPLACEMENT(0x800652B0u, guest_sp_task_yielded),
    SDK_REPLACEMENT(0x8006544Cu, guest_sp_task_load),
    SDK_REPLACEMENT(0x800655DCu, guest_sp_task_start),
    SDK_REPLACEMENT(0x80065620u, guest_vi_swap_buffer),
    SDK_REPLACEMENT(0x80065670u, guest_vi_get_current_framebuffer),
    SDK_REPLACEMENT(0x80065790u, guest_data_cache_range),
    SDK_REPLACEMENT(0x80065840u, guest_pi_start_dma),
    SDK_REPLACEMENT(0x80065950u, guest_ai_set_frequency),
    SDK_REPLACEMENT(0x80065B70u, guest_ai_set_next_buffer),
    SDK_REPLACEMENT(0x80065C20u, guest_ai_get_length),
    SDK_REPLACEMENT(0x800669A0u, sdk_return_zero_800669A0_talvex),
    SDK_REPLACEMENT(0x80067360u, sdk_noop_80067360_talvex),
    SDK_REPLACEMENT(0x800673E0u, sdk_noop_800673E0_talvex),
    SDK_REPLACEMENT(0x80067560u, guest_disable_interrupts),
    SDK_REPLACEMENT(0x80067580u, guest_restore_interrupts),
    SDK_REPLACEMENT(0x800675E0u, guest_cart_rom_init),
    SDK_REPLACEMENT(0x80067890u, guest_get_thread_priority),
    SDK_REPLACEMENT(0x80067990u, osEPiRawStartDma_talvex),
    SDK_REPLACEMENT(0x800684C0u, guest_get_count),
    SDK_REPLACEMENT(0x8006ABA0u, guest_set_timer),
    SDK_REPLACEMENT(0x8006B320u, sdk_noop_8006B320_talvex),
    SDK_REPLACEMENT(0x8006B420u, guest_jam_message),
    SDK_REPLACEMENT(0x8006E4A0u, guest_destroy_thread),
};

#undef SDK_REPLACEMENT

constexpr bool sorted_and_distinct() {
    for (std::size_t i = 1; i < replacements.size(); ++i) {
        if (replacements[i - 1].address >= replacements[i].address) {
            return false;
        }
    }
    return true;
}
static_assert(sorted_and_distinct(), "replacements must be sorted by console address, each address once");

} // namespace

std::span<const SdkReplacement> sdk_replacements() {
    return replacements;
}

} // namespace nucleon
