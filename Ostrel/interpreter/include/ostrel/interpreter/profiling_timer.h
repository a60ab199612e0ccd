#pragma once
// Frame-time measurement for the inspector's plots: a running total of
// measured intervals and a ring of logged values, in milliseconds. Time comes
// from nucleon's time source, so tests drive it by hand.
//
// Not synchronised: each timer is used by its owner's thread, and the
// inspector reads the history on the graphics thread.

#include <cstdint>
#include <vector>

namespace Ostrel {

class ProfilingTimer {
public:
    // Every timer of the renderer has 120 entries.
    explicit ProfilingTimer(std::uint64_t historySize);

    void clear() { accumulatedMs = 0.0; }
    void start();
    // Adds the milliseconds since start() to the total, stops, and returns the
    // total. Callers start first: a timer never started measures from time 0.
    double end();
    // Stores the total in the ring and advances it.
    void log() { logValue(accumulatedMs); }
    void logValue(double value);
    // Records the interval since the previous call (the first call on a
    // stopped timer records the total, 0, and starts it): the ring gets the
    // elapsed milliseconds plus the total, then the total is zeroed and a new
    // measurement starts.
    void logAndRestart();

    std::uint32_t historyIndex() const { return index; }
    std::uint64_t historySize() const { return history.size(); }
    const double* historyData() const { return history.data(); }
    // Mean of all history entries (0 for an empty history).
    double average() const;

private:
    double elapsedMs(std::uint64_t now) const;

    std::vector<double> history;
    std::uint32_t index = 0;
    double accumulatedMs = 0.0;
    std::uint64_t startTime = 0; // steady-clock nanoseconds; 0 = not running
};

} // namespace Ostrel
