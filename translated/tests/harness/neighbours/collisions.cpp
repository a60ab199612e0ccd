// Fakes of the routines of other issues that the collision routines call
// (the debris scattered by destroyed enemies, for the tests of other
// folders), each
// doing what callers rely on and no more: they return nothing and callers
// read nothing back, so the fakes only trace.
#include "harness/neighbours.h"

namespace {

const harness::NeighbourList collisions_fakes {
    // debris_scatter(source object).
    HARNESS_NEIGHBOUR(debris_scatter, 1, {}),
};

} // namespace
