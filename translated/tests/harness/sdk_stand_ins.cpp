// Stand-ins for the console SDK routines that translated code reaches by
// address (translated/game/routines/replaced.inc) and that the program replaces with
// host code outside the translated game. Each does what the program's
// replacement does, through the same runtime function; the OS layer's own
// replacements (nucleon) stand there themselves. The controller-pak routines
// get none: the real ones read the user's pak file, so a test fakes them.
#include "harness/harness.h"

#include "nucleon/sdk.h"
#include "talvex/overlays.h"
#include "talvex/pi.h"
#include "talvex/translated.h"
#include "translated/game/routines.h"

namespace {

TALVEX_ROUTINE(stand_in_pi_read_io) {
    talvex::pi_read_io(rdram, talvex::a0(ctx), talvex::a1(ctx));
    talvex::ret_u32(ctx, 0);
}

} // namespace

namespace harness {

void install_sdk_stand_ins() {
    for (const nucleon::SdkReplacement& r : nucleon::sdk_replacements()) {
        talvex::overlays::add_loaded_function(static_cast<std::int32_t>(r.address), r.func);
    }
    talvex::overlays::add_loaded_function(static_cast<std::int32_t>(korvalis::address_of::guest_pi_read_io), stand_in_pi_read_io);
}

} // namespace harness
