#pragma once
// DL-A's three calls in a recorded Workload, found by what they are: the
// clear (the rectangle projection's call), the textured square (the call
// with a tile) and the shaded square (the other one).

#include <cstdint>

#include "ostrel/app/frame_debugger.h"
#include "ostrel/interpreter/workload.h"

namespace Ostrel::test {

struct FirstPictureCalls {
    CallIndices clear = noHoveredCall;
    CallIndices shaded = noHoveredCall;
    CallIndices textured = noHoveredCall;

    bool found() const { return clear != noHoveredCall && shaded != noHoveredCall && textured != noHoveredCall; }
};

inline FirstPictureCalls firstPictureCalls(const Workload& workload) {
    FirstPictureCalls calls;
    for (std::uint32_t p = 0; p < workload.fbPairCount; p++) {
        for (std::uint32_t q = 0; q < workload.fbPairs[p].projectionCount; q++) {
            const Projection& projection = workload.fbPairs[p].projections[q];
            for (std::uint32_t c = 0; c < projection.drawCallCount; c++) {
                const CallIndices call {p, q, c};
                if (projection.type == Projection::Type::Rectangle) {
                    calls.clear = call;
                } else {
                    (projection.drawCalls[c].tileCount > 0 ? calls.textured : calls.shaded) = call;
                }
            }
        }
    }
    return calls;
}

inline const DrawCall& callAt(const Workload& workload, const CallIndices& call) {
    return workload.fbPairs[call.pairIndex].projections[call.projectionIndex].drawCalls[call.callIndex];
}

} // namespace Ostrel::test
