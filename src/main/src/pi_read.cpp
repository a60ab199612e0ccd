// The single-word PI read replacement.
#include "shell/pi_read.h"

#include "talvex/pi.h"
#include "talvex/translated.h"

TALVEX_ROUTINE(guest_pi_read_io) {
    const std::uint32_t device_address = talvex::a0(ctx) & 0x0FFFFFFFu;
    if (device_address != 0) {
        talvex::read_rom_word(rdram, talvex::a1(ctx), device_address | talvex::pi_rom_start);
    }
    talvex::ret_u32(ctx, 0);
}
