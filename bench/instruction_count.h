#pragma once
// Instruction counts of a benchmark's timed work, for the figures whose goal
// is a CPU cost: the count does not move with the machine's load, its time
// does. `scripts/bench.sh --instructions` runs the benchmark programs under
// callgrind with instrumentation off (the set-up runs uninstrumented); a
// benchmark opens a Count around its timed loop, which turns instrumentation
// on, zeroes the counters, and at its end has callgrind dump what every
// thread of the process executed since (the client requests act on all
// threads; callgrind's own dump options follow one thread only) and reads
// that dump back. Outside callgrind a Count does nothing and costs nothing.
//
//   bench_instructions::Count count("walk/f3dex");
//   for (auto _ : state) { frame.walk(); }
//   if (const auto walk = count.end(state.iterations())) {
//       bench_instructions::budget(state, "walk/f3dex", *walk, "per walk", 9'200'000);
//   }
//
// What is counted: every instruction of every thread between the start and
// the end, except those executed for the process by the Vulkan loader and
// driver (Mesa's libraries, LLVM and the code it generates) and by the X
// client libraries: a call into one of those is left out with everything it
// calls (the C library included), and so is the whole of a driver thread.
// Those stand in for a GPU and a display here, which no other machine shares.
//
// The budget lines are printed by the shared main after the runs:
//   instructions walk/f3dex: 9,530,112 per walk (goal at most 9,200,000): not met
#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace benchmark {
class State;
namespace internal {
class Benchmark;
}
} // namespace benchmark

namespace bench_instructions {

// True when this process runs under callgrind with a dump location from
// scripts/bench.sh --instructions (TALVEX_INSTRUCTIONS_DUMP).
bool counting();

// `counted` iterations under counting (a count needs only a few, and each
// takes some fifty times longer there), `timed` otherwise; for a
// benchmark's fixed Iterations().
std::int64_t iterations(std::int64_t timed, std::int64_t counted);

// For a benchmark whose timed runs choose their own iteration count: fixes it
// at `counted` under counting, leaves it alone otherwise.
//   BENCHMARK(aspmain_frame)->Apply([](auto* b) { bench_instructions::counted_iterations(b, 20); });
void counted_iterations(benchmark::internal::Benchmark* benchmark, std::int64_t counted);

// A figure as the budget lines print it: whole instructions with thousands
// separators ("9,530,112"), a smaller value (a ratio) with three decimals.
std::string figure_text(double value);

class Count {
public:
    // Starts the count when counting (see above); `what` names it in the
    // dump and in errors.
    explicit Count(std::string what);
    ~Count();
    Count(const Count&) = delete;
    Count& operator=(const Count&) = delete;

    // Ends the count: the instructions counted (see above) divided by
    // `units` (the iterations or frames done); nothing when not counting or
    // when the dump could not be read (error() says why).
    std::optional<double> end(std::int64_t units);
    const std::string& error() const { return error_; }

    // Leaves what the calling thread executes out of the count until
    // resume() (callgrind's collection toggle): set-up inside the timed
    // loop, where Google Benchmark's PauseTiming leaves it out of the time.
    // Nothing when not counting.
    void pause();
    void resume();

private:
    std::string what_;
    bool running_ = false;
    bool paused_ = false;
    std::string error_;
};

// Sets the counter `counter` of `state` to `value` and registers the line the
// shared main prints after the runs: "instructions <figure>: <value>
// <detail> (goal at most <goal>): met" (or "not met").
void budget(benchmark::State& state, const std::string& figure, double value, const std::string& detail, double goal,
    const std::string& counter = "instructions");

// Prints every registered budget line, in registration order (the last value
// of a figure that ran more than once); nothing when there is none.
void print_budgets();

// ---- The dump ------------------------------------------------------------------------
// One callgrind dump read back (the format of callgrind 3.x with
// --separate-threads=no: the positions named by its "positions:" line, then
// the events of its "events:" line, Ir among them).
struct DumpTotals {
    std::uint64_t all = 0;      // every instruction in the dump (its summary)
    std::uint64_t own = 0;      // without the driver's and the X libraries' (see Count)
    std::uint64_t left_out = 0; // all - own
    std::string trigger;        // the dump's "Trigger:" description
};

// Whether an object file (the path of a library, "???" for code with no
// file, as a JIT's) is one the count leaves out: the Vulkan loader and
// layers, Mesa's drivers, LLVM, the X client libraries.
bool left_out_object(const std::string& object);

// Reads a dump; nothing, with `error` set, when it is not one.
std::optional<DumpTotals> read_dump(std::istream& in, std::string& error);

} // namespace bench_instructions
