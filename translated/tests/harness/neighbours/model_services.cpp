// Fake of the bounded random number the model draw routines call (an effect
// routine of another Part, not translated yet): the lower bound.
#include "harness/neighbours.h"

#include "talvex/translated.h"

namespace {

using namespace talvex;

const harness::NeighbourList model_service_fakes {
    // random_in_range(p, q): the lower bound.
    HARNESS_NEIGHBOUR(random_in_range, 2,
        [](std::uint8_t*, cpu_context* ctx) {
            const auto p = static_cast<std::int32_t>(a0(ctx));
            const auto q = static_cast<std::int32_t>(a1(ctx));
            ret_s32(ctx, p < q ? p : q);
        }),
};

} // namespace
