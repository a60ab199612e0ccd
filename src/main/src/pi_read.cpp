// The single-word PI read replacement.
#include "shell/pi_read.h"

#include "talvex/pi.h"
#include "talvex/translated.h"

TALVEX_ROUTINE(guest_pi_read_io) {
    talvex::pi_read_io(rdram, talvex::a0(ctx), talvex::a1(ctx));
    talvex::ret_u32(ctx, 0);
}
