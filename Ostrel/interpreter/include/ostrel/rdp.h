#pragma once
// The RDP emulation of a State: TMEM, tiles, images, other modes, combiner,
// colours and scissor as the display lists leave them.
//
// So far only what the State needs of it: construction and the reset. The
// framebuffer-pair issue fills in its state and operations.

namespace Ostrel {

class State;

class RDP {
public:
    explicit RDP(State& state) : state(&state) {}
    // Back to the state after construction (nothing is kept yet).
    void reset() {}

    State* state;
};

} // namespace Ostrel
