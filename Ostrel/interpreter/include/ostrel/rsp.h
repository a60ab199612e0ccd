#pragma once
// The RSP emulation of a State: matrix stacks, segments, viewports, lights,
// fog and vertex slots, turning vertex loads and triangles into the
// Workload's draw data.
//
// So far only what the State needs of it: construction and the per-task
// reset. The RSP issue fills in its state and operations.

namespace Ostrel {

class State;

class RSP {
public:
    explicit RSP(State& state) : state(&state) {}
    // Back to the state a graphics task starts with (nothing is kept yet).
    void reset() {}

    State* state;
};

} // namespace Ostrel
