#pragma once
// GPU render targets of RDRAM images, the manager that hands them out by key
// and the cache of GPU framebuffers made for pairs of targets.
//
// Declared here as the operations the State calls; GPURenderTarget,
// GPURenderTargetManager and GPUFramebufferCache (ostrel_render,
// ostrel/render/gpu_render_targets.h) implement the three classes, drawing with the
// shader library (the State makes them through its services, see state.h).

#include <cstdint>
#include <memory>

#include "vantil/render_interface.h"
#include "vantil/render_records.h"

namespace Ostrel {

class RenderWorker;
class ShaderLibrary;
struct PooledTexture;

enum class RenderTargetType : std::uint32_t { None = 0, Color = 1, Depth = 2 };

// The key of a render target (16 bytes, hashed as raw bytes).
struct RenderTargetKey {
    std::uint32_t address = 0; // RDRAM address of the image
    std::uint32_t width = 0;   // console pixels
    std::uint32_t siz = 0;     // RDP pixel size 0-3
    RenderTargetType targetType = RenderTargetType::None;

    bool isNull() const { return width == 0 || targetType == RenderTargetType::None; }
    // XXH3-64 (seed 0) of the 16 bytes.
    std::uint64_t hash() const;

    friend bool operator==(const RenderTargetKey&, const RenderTargetKey&) = default;
};
static_assert(sizeof(RenderTargetKey) == 16);

// The key of a GPU framebuffer over a colour and a depth target (36 bytes).
struct FramebufferKey {
    RenderTargetKey colorKey;        // all zero without a colour target
    RenderTargetKey depthKey;        // all zero without depth
    std::uint32_t discriminator = 0; // set when the colour target comes from outside the manager
};
static_assert(sizeof(FramebufferKey) == 36);

// One colour or depth image of one RDRAM address on the GPU, scaled by a
// resolution scale; grows, never shrinks, and growth discards its contents.
class RenderTarget {
public:
    virtual ~RenderTarget() = default;
    // Grows the target to at least width × height; true when it grew (its
    // textures were re-created).
    virtual bool resize(RenderWorker* worker, std::uint32_t width, std::uint32_t height) = 0;
    // True while the target has no texture yet.
    virtual bool isEmpty() const = 0;
    // Opaque black, or depth 1.0.
    virtual void clearColor(RenderWorker* worker) = 0;
    virtual void clearDepth(RenderWorker* worker) = 0;
    // Converts the other target of the same image (depth into colour or
    // colour into depth) over a rectangle of output pixels.
    virtual void copyFromTarget(RenderWorker* worker, RenderTarget* source, std::int32_t x, std::int32_t y, std::int32_t width,
        std::int32_t height, ShaderLibrary* shaderLibrary) = 0;
    // Draws rows [rowStart, rowStart + rowCount) uploaded from RDRAM (a
    // pooled texture of console-resolution pixels) into the target.
    virtual void copyFromStorage(RenderWorker* worker, PooledTexture* texture, std::uint32_t width, std::uint32_t rowCount,
        std::uint32_t rowStart, ShaderLibrary* shaderLibrary) = 0;
};

class RenderTargetManager {
public:
    virtual ~RenderTargetManager() = default;
    // The target of the key, created (without textures) with the manager's
    // multisampling and precision on a miss; never null. Unless
    // ignoreOverrides is set, a target set as the key's override wins.
    virtual RenderTarget* get(const RenderTargetKey& key, bool ignoreOverrides = false) = 0;
    // Used for targets made afterwards; existing targets keep theirs.
    virtual void setMultisampling(const vantil::RenderMultisampling& multisampling) = 0;
    virtual void setUsesHDR(bool usesHDR) = 0;
    virtual const vantil::RenderMultisampling& getMultisampling() const = 0;
    virtual bool getUsesHDR() const = 0;
    // Destroys every owned target.
    virtual void destroyAll() = 0;
};

// The GPU framebuffers made for one pair of targets.
struct FramebufferCacheEntry {
    FramebufferKey key;
    RenderTarget* colorTarget = nullptr; // either may be null
    RenderTarget* depthTarget = nullptr;
    std::unique_ptr<vantil::RenderFramebuffer> framebuffer;
    std::unique_ptr<vantil::RenderFramebuffer> depthReadOnlyFramebuffer; // only with a depth target
};

class FramebufferCache {
public:
    virtual ~FramebufferCache() = default;
    // The entry for the pair of targets, its framebuffers made on first use.
    virtual FramebufferCacheEntry* get(const FramebufferKey& key, RenderTarget* colorTarget, RenderTarget* depthTarget) = 0;
    // Drops every entry that uses the target as colour or depth target.
    virtual void removeTarget(const RenderTarget* target) = 0;
    virtual void clear() = 0;
};

} // namespace Ostrel
