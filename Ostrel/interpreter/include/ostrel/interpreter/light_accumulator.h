#pragma once
// Gathers, per recorded projection, the RSP lights its draw calls used: the
// directional lights merged by direction (colour weighted by its squared
// intensity) and the ambient colours summed. The inspector and the render
// workers read the result. Owned by one projection, filled and read on the
// graphics thread.

#include <cstdint>
#include <vector>

#include "ostrel/interpreter/raw_record.h"
#include "ostrel/settings/vector_types.h"

namespace Ostrel {

class LightAccumulator {
public:
    struct Directional {
        float4 direction;  // the record's s8 direction / 127, not normalised; w = 0
        float4 colorSum;   // sum of colour × weight
        float weight = 0.0f; // sum of r² + g² + b²
    };

    void reset();
    // Adds the light's colour bytes 0..2 / 255 to the ambient sum.
    void addAmbient(const RawRecord16& light);
    // Adds a directional light; with `skipPointLights`, a record whose `kc`
    // byte is not 0 (a point light) is left out. Lights of exactly the same
    // direction share one entry.
    void addDirectional(const RawRecord16& light, bool skipPointLights);

    std::vector<Directional> directional;
    float4 ambientSum;
    std::uint32_t ambientCount = 0;
};

} // namespace Ostrel
