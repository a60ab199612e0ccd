#pragma once
// The frame debugger's state that the State reads at full synchronisation and
// at each screen update, and copies into every Workload it finishes.
//
// A stand-in with no inspector around it yet: it never pauses, views nothing
// and keeps its camera off.

#include <cstdint>

#include "ostrel/matrix.h"
#include "ostrel/vector_types.h"

namespace Ostrel {

// The free camera, in the renderer's row-vector convention.
struct DebuggerCamera {
    bool enabled = false;
    float4x4 viewMatrix = identity4x4();
    float4x4 invViewMatrix; // camera to world; all zero until set
    float4x4 projMatrix;    // all zero until set
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    float fovRadians = 0.75f;
};

// What the State copies into a Workload from the debugger.
struct DebuggerView {
    DebuggerCamera camera;
    bool viewDepthBuffer = false;
    std::int32_t viewFramebuffer = -1; // framebuffer pair to present; -1 = the VI's own output
    std::uint32_t viewAddress = 0;
    std::int32_t viewDrawCall = -1;   // -1 = none
    float interpolationWeight = 1.0f; // weight of the current frame in a frozen re-run
};

struct DebuggerInspector {
    bool paused = false; // the picture is frozen
    DebuggerView view;
};

} // namespace Ostrel
