#pragma once
// Paces presentation: returns at or after a deadline of the steady clock
// (nucleon's time source), never before. A wait longer than 2 ms first sleeps
// until 2 ms before the deadline; then it sleeps in short steps while the
// remaining time exceeds the estimated length of a short sleep (the mean plus
// two standard deviations of the sleeps observed on this thread, leaving out
// those over 2 ms), and spins for the rest.
//
// Any thread; the estimate is kept per thread.

#include <cstdint>

namespace Ostrel {

void preciseSleepUntil(std::uint64_t deadlineNs);

} // namespace Ostrel
