#pragma once
// Turns a Workload's framebuffer pairs into GPU commands: per pair its
// instructions (clears, draws, depth tests) and resources, per workload the
// draw records and texture bindings.
//
// Per workload the calls come in this order: resetWorkload; addFramebufferPair
// once per pair drawn; updateTextureCache; updateDrawTextures; upload;
// recordSetup; recordFramebufferPair per pair; waitForUploaders; endWorkload.
//
// Declared here as the operations the State uses; GPUFramebufferRenderer
// (ostrel_render, ostrel/render/gpu_framebuffer_renderer.h) implements it (the
// State makes it through its services, see state.h).

#include <cstdint>
#include <vector>

#include "ostrel/interpreter/shader_records.h"
#include "ostrel/settings/vector_types.h"
#include "vantil/render_records.h"

namespace Ostrel {

class BufferUploader;
class FramebufferManager;
class RasterShaderCache;
class RenderWorker;
class TextureCache;
class VertexProcessor;
struct CallTile;
struct FramebufferCacheEntry;
struct Workload;

class FramebufferRenderer {
public:
    // One pair to draw.
    struct PairParams {
        RenderWorker* worker = nullptr;
        FramebufferCacheEntry* cacheEntry = nullptr; // the pair's targets and their framebuffers
        Workload* workload = nullptr;
        std::uint32_t pairIndex = 0;
        std::uint32_t nativeWidth = 0; // of the colour image, console pixels
        std::uint32_t targetWidth = 0; // of the render target, target pixels
        std::uint32_t targetHeight = 0;
        RasterShaderCache* shaderCache = nullptr;
        float4 resolutionScale = {1.0f, 1.0f, 1.0f, 1.0f};
        float sourceAspect = 0.0f;
        float targetAspect = 0.0f;
        float extendedAspectWeight = 0.0f;
        float horizontalMisalignment = 0.0f;
        bool ubershadersOnly = false;
        bool postBlendNoise = false;
        bool postBlendNoiseNegative = false;
        std::uint32_t maxDraws = 0xFFFFFFFF;
    };

    virtual ~FramebufferRenderer() = default;
    virtual void resetWorkload(
        RenderWorker* worker, bool viewUbershaders, float ditherNoiseStrength, const vantil::RenderMultisampling& multisampling) = 0;
    virtual void addFramebufferPair(const PairParams& params) = 0;
    // Takes the texture cache's current texture descriptors.
    virtual void updateTextureCache(TextureCache* textureCache) = 0;
    // Fills the GPU tiles of the call tiles from the textures and tile copies
    // they sample.
    virtual void updateDrawTextures(const CallTile* callTiles, std::uint32_t count, GPUTile* gpuTiles,
        FramebufferManager& framebufferManager, TextureCache* textureCache, std::uint64_t frame) = 0;
    // Uploads the per-workload parameter buffers.
    virtual void upload(RenderWorker* worker, Workload& workload) = 0;
    // Records the copies of the given uploaders and of its own, then the
    // vertex processing and the world-space pass (each when given).
    virtual void recordSetup(RenderWorker* worker, const std::vector<BufferUploader*>& uploaders, VertexProcessor* vertexProcessor,
        VertexProcessor* worldPass, Workload& workload) = 0;
    virtual void recordFramebufferPair(RenderWorker* worker, std::uint32_t pairNumber) = 0;
    virtual void waitForUploaders() = 0;
    virtual void endWorkload() = 0;
    // Drops the pipelines that depend on the multisampling.
    virtual void resetMultisamplingPipelines() = 0;
};

} // namespace Ostrel
