// Fakes of the engine-base routines the object code calls that are not
// translated yet, each doing what callers rely on and no more.
#include "harness/neighbours.h"

namespace {

const harness::NeighbourList engine_base_fakes {
    // definition_instantiate(definition, flag): creates the definition's
    // render resources; nothing the caller reads back.
    HARNESS_NEIGHBOUR(definition_instantiate, 2, {}),
    // definitions_reset_instances(): instantiated definition records become
    // merely defined again; nothing the caller reads back.
    HARNESS_NEIGHBOUR(definitions_reset_instances, 0, {}),
};

} // namespace
