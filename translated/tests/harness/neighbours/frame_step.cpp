// Fakes of the routines the game step's play calls beside the object passes
// (harness/frame_driver.h) that are not translated yet, each doing what
// callers rely on and no more.
#include "harness/neighbours.h"

namespace {

const harness::NeighbourList frame_step_fakes {
    // round_begin(): the level's round starts; nothing the caller reads back.
    HARNESS_NEIGHBOUR(round_begin, 0, {}),
    // round_timer_step(): may end the play itself; here the round runs on.
    HARNESS_NEIGHBOUR(round_timer_step, 0, {}),
    // backdrop_set(id, flags, mode, fourth, scroll): stores the backdrop.
    HARNESS_NEIGHBOUR(backdrop_set, 5, {}),
};

} // namespace
