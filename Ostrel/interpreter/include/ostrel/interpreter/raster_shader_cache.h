#pragma once
// The cache of raster shaders specialised per combiner and blender state,
// compiled on background threads while the uber shaders stand in.
//
// Declared here as the operations the State uses; GPURasterShaderCache
// (ostrel_render, ostrel/render/gpu_raster_shader_cache.h) implements the cache with
// its compile threads, GPURasterShaderUber (ostrel/render/raster_shader.h) the uber
// shaders.

#include "ostrel/interpreter/shader_records.h"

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
