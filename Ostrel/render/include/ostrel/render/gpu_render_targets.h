#pragma once
// The renderer's render targets, their manager and the framebuffer cache.
//
// A GPURenderTarget is the GPU image of one RDRAM colour or depth image at
// the output resolution: optionally multisampled with a single-sampled
// resolve copy; it converts between colour and depth, takes pixels uploaded
// from RDRAM, clears, resolves and makes box-filtered downsampled copies.
// Every operation only records into the given worker's command list; nothing
// here submits or waits. Targets only grow, and growth discards their
// contents.
//
// GPURenderTargetManager owns targets by the hash of their key and can
// redirect a key to a target owned elsewhere; GPUFramebufferCache keeps the
// GPU framebuffers made for each pair of targets. None of them locks: each
// instance is used by one thread at a time.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "ostrel/interpreter/render_targets.h"
#include "ostrel/render/descriptor_sets.h"
#include "vantil/render_interface.h"

namespace Ostrel {

class GPURenderTarget final : public RenderTarget {
public:
    struct ScaledSize {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::int32_t misalignX = 0;
    };

    // No GPU objects yet.
    GPURenderTarget(std::uint32_t address, RenderTargetType targetType, const vantil::RenderMultisampling& multisampling, bool usesHDR);
    GPURenderTarget(const GPURenderTarget&) = delete;
    GPURenderTarget& operator=(const GPURenderTarget&) = delete;
    ~GPURenderTarget() override;

    // Grows to (max(width, w), max(height, h)) when either is short,
    // re-creating the textures; true when it grew.
    bool resize(RenderWorker* worker, std::uint32_t width, std::uint32_t height) override;
    // (Re)create the textures at exactly this size, releasing every GPU
    // object of the target first.
    void setupColor(RenderWorker* worker, std::uint32_t width, std::uint32_t height);
    void setupDepth(RenderWorker* worker, std::uint32_t width, std::uint32_t height);
    // The colour attachment paired with a depth texture; made once.
    void setupDummy(RenderWorker* worker);
    bool isEmpty() const override { return texture == nullptr; }
    // resolveTexture when there is one, else texture.
    vantil::RenderTexture* getResolvedTexture() const;
    vantil::RenderTextureView* getResolvedTextureView() const;
    void clearColor(RenderWorker* worker) override;
    void clearDepth(RenderWorker* worker) override;
    void copyFromTarget(RenderWorker* worker, RenderTarget* source, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
        ShaderLibrary* shaderLibrary) override;
    void copyFromStorage(RenderWorker* worker, PooledTexture* pooledTexture, std::uint32_t width, std::uint32_t rowCount,
        std::uint32_t rowStart, ShaderLibrary* shaderLibrary) override;
    // Resolves texture into resolveTexture when a write is pending and the
    // target has a resolve texture; otherwise nothing (resolvePending stays).
    void resolve(RenderWorker* worker, ShaderLibrary* shaderLibrary);
    // Resolves a multisampled source into this single-sampled target over
    // their common area and takes the source's scale and misalignment.
    void resolveFromTarget(RenderWorker* worker, GPURenderTarget* source, ShaderLibrary* shaderLibrary);
    // Resolves, then writes the box-filtered copy at 1 / downsampleMultiplier
    // of the size into downsampledTexture.
    void downsample(RenderWorker* worker, ShaderLibrary* shaderLibrary);
    void markResolvePending() { resolvePending = true; }

    static ScaledSize computeScaledSize(std::uint32_t width, std::uint32_t height, std::array<float, 2> scale);
    // The scale whose scaled width of `width` is the rounded one made even.
    static std::array<float, 2> evenWidthScale(std::uint32_t width, std::array<float, 2> scale);

    std::unique_ptr<vantil::RenderTexture> texture;
    std::unique_ptr<vantil::RenderTexture> resolveTexture; // colour targets with 2 or more samples
    std::unique_ptr<vantil::RenderTextureView> textureView;
    std::unique_ptr<vantil::RenderTextureView> resolveTextureView;
    std::unique_ptr<vantil::RenderTexture> downsampledTexture;
    std::uint32_t downsampledMultiplier = 0; // what downsampledTexture was made for; 0 = none
    std::unique_ptr<vantil::RenderTexture> dummyTexture;
    std::unique_ptr<vantil::RenderFramebuffer> framebuffer;
    std::unique_ptr<vantil::RenderFramebuffer> resolveFramebuffer;
    vantil::RenderMultisampling multisampling;
    vantil::RenderFormat format = vantil::RenderFormat::UNKNOWN;
    std::unique_ptr<RenderTargetCopyDescriptorSet> copySet;
    std::unique_ptr<SingleTextureDescriptorSet> tileCopySet;
    std::unique_ptr<SingleTextureDescriptorSet> resolveSet;
    std::unique_ptr<BoxFilterDescriptorSet> downsampleSet;
    std::unique_ptr<FramebufferWriteTextureDescriptorSet> writeSet;
    std::uint32_t address = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    RenderTargetType targetType = RenderTargetType::None;
    std::array<float, 2> resolutionScale = {1.0f, 1.0f};
    std::uint32_t downsampleMultiplier = 1;
    std::int32_t misalignX = 0;
    std::int32_t invMisalignX = 0;
    bool resolvePending = false;
    bool usesHDR = false;

private:
    void releaseTextures();
    void makeTexture(RenderWorker* worker, std::uint32_t width, std::uint32_t height);
    // framebuffer when missing: colour texture, or colour dummyTexture and
    // depth texture for a depth target.
    void ensureFramebuffer(RenderWorker* worker);
    void drawResolvePass(RenderWorker* worker, ShaderLibrary* shaderLibrary, vantil::RenderDescriptorSet* set, std::uint32_t x,
        std::uint32_t y, std::uint32_t w, std::uint32_t h);
};

class GPURenderTargetManager final : public RenderTargetManager {
public:
    GPURenderTarget* get(const RenderTargetKey& key, bool ignoreOverrides = false) override;
    void setMultisampling(const vantil::RenderMultisampling& multisampling) override { this->multisampling = multisampling; }
    void setUsesHDR(bool usesHDR) override { this->usesHDR = usesHDR; }
    const vantil::RenderMultisampling& getMultisampling() const override { return multisampling; }
    bool getUsesHDR() const override { return usesHDR; }
    // `target` (owned elsewhere) answers for the key until removed.
    void setOverride(const RenderTargetKey& key, GPURenderTarget* target);
    void removeOverride(const RenderTargetKey& key);
    // Destroys every owned target; overrides stay.
    void destroyAll() override { targets.clear(); }

    std::unordered_map<std::uint64_t, std::unique_ptr<GPURenderTarget>> targets;
    std::unordered_map<std::uint64_t, GPURenderTarget*> overrides;
    vantil::RenderMultisampling multisampling;
    bool usesHDR = false;
};

class GPUFramebufferCache final : public FramebufferCache {
public:
    explicit GPUFramebufferCache(vantil::RenderDevice* device) : device(device) {}
    // Made on first use: a framebuffer with the colour target's texture as
    // its only colour attachment and the depth target's as writable depth,
    // and with depth a second one whose depth is read-only. Later calls
    // return the entry unchanged: whoever re-creates a target's textures
    // calls removeTarget first. Targets must be GPURenderTargets.
    FramebufferCacheEntry* get(const FramebufferKey& key, RenderTarget* colorTarget, RenderTarget* depthTarget) override;
    void removeTarget(const RenderTarget* target) override;
    void clear() override { entries.clear(); }

    vantil::RenderDevice* device;
    std::unordered_map<std::uint64_t, FramebufferCacheEntry> entries;
};

// XXH3-64 (seed 0) of the 36 key bytes.
std::uint64_t framebufferKeyHash(const FramebufferKey& key);

} // namespace Ostrel
