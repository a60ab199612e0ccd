#pragma once
// The interpreter's process-wide state, in one record.
//
// Owner: interpreterState(), below. Constant-initialised and never destroyed
// (its destruction is trivial), so any thread may use it until exit; inline,
// so taking an id costs what the counter's own increment costs.
//
// - recordingCounter: the last Workload::recordingId handed out (workload.cpp);
//   any thread that constructs or resets a Workload takes the next one.
//
// No test reset: an id must stay unique in the process, since an RSP that
// outlived a reset would take a new recording's id for the one it follows.
//
// Not in the record: the microcode tables (gbi_manager.cpp), built once from
// constants and sorted once; tests that add rows put them back with
// test_hooks::restoreGBIDatabase().

#include <atomic>
#include <cstdint>

namespace Ostrel {

struct InterpreterState {
    std::atomic<std::uint64_t> recordingCounter {0};
};

// One record for the whole program: an inline function's static is one
// object however many files call it.
inline InterpreterState& interpreterState() {
    static InterpreterState state;
    return state;
}

} // namespace Ostrel
