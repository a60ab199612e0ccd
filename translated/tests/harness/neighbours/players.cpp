// Fakes of the routines the player records, the score and the class
// behaviours call before their own issues translate them, each doing what
// callers rely on and no more.
#include "harness/neighbours.h"

namespace {

const harness::NeighbourList players_fakes {
    // segment_history_record(object): a moving chaser's trail gets this
    // frame's entry.
    HARNESS_NEIGHBOUR(segment_history_record, 1, {}),
};

} // namespace
