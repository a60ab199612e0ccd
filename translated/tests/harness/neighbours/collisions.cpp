// Fakes of the routines of other issues that the collision routines call
// (the timed formations' leader hit, the debris scattered by destroyed
// enemies, for the tests of other folders), each
// doing what callers rely on and no more: they return nothing and callers
// read nothing back, so the fakes only trace.
#include "harness/neighbours.h"

namespace {

const harness::NeighbourList collisions_fakes {
    // formation_leader_hit(object, player record of the shooter).
    HARNESS_NEIGHBOUR(formation_leader_hit, 2, {}),
    // debris_scatter(source object).
    HARNESS_NEIGHBOUR(debris_scatter, 1, {}),
};

} // namespace
