// Fakes of the routines that the player hits call before they are
// translated, each doing what callers rely on and no more.
#include "harness/neighbours.h"

#include "talvex/translated.h"
#include "translated/game/objects.h"

namespace {

using namespace talvex;
using namespace korvalis::game;

std::int16_t health_at_least_zero(std::uint8_t* rdram, std::uint32_t object) {
    const std::int16_t h = load_s16(rdram, object + objects::object_record::health);
    return h < 0 ? std::int16_t {0} : h;
}

const harness::NeighbourList player_hits_fakes {
    // strength_exchange(a, b): both health words raised to 0 when negative,
    // then each loses the other's.
    HARNESS_NEIGHBOUR(strength_exchange, 2,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            const std::uint32_t a = a0(ctx);
            const std::uint32_t b = a1(ctx);
            const std::int16_t ha = health_at_least_zero(rdram, a);
            const std::int16_t hb = health_at_least_zero(rdram, b);
            store_u16(rdram, a + objects::object_record::health, static_cast<std::int16_t>(ha - hb));
            store_u16(rdram, b + objects::object_record::health, static_cast<std::int16_t>(hb - ha));
        }),
    // debris_burst(class-9 index, source, velocity or 0): throws debris.
    HARNESS_NEIGHBOUR(debris_burst, 3, {}),
};

} // namespace
