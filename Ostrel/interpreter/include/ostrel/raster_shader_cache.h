#pragma once
// The cache of raster shaders specialised per combiner and blender state,
// compiled on background threads while the uber shaders stand in.
//
// Declared here as the operations the State uses; the shader issues
// implement it.

#include "ostrel/shader_records.h"

namespace Ostrel {

// The uber shaders that draw any key while its specialised shader is built.
class RasterShaderUber {
public:
    virtual ~RasterShaderUber() = default;
    // Returns once the uber pipelines exist.
    virtual void waitForPipelineCreation() = 0;
};

class RasterShaderCache {
public:
    virtual ~RasterShaderCache() = default;
    // Queues the key for compilation the first time it is seen.
    virtual void submit(const RenderParams& key) = 0;
    virtual RasterShaderUber* getUber() = 0;
};

} // namespace Ostrel
