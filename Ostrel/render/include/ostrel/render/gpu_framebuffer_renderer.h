#pragma once
// The renderer's FramebufferRenderer: turns each framebuffer pair of a
// Workload into instructions on the CPU (addFramebufferPair: the command,
// pipeline, screen scale and offset, scissor of every draw call), then
// records them into a worker's list (recordFramebufferPair), with the
// per-workload resources around them: the draw records and frame parameters
// uploaded by its own uploader, the descriptor sets, the texture slots
// mirrored from the texture cache and the dummy targets.
//
// Positions. The vertex pass and the RDP's raw triangles give positions in
// console screen pixels (y down); rectangles are a unit quad in clip space.
// Instructions keep the screen scale and offset of normalised coordinates
// with y up; the push constants fold in the pixel-to-normalised step and the
// render interface's y-down clip space (rasterConstants).
//
// Texture window. Without descriptor indexing the raster programs see a
// window of 32 texture slots (sets 1 and 2): walking draws in recording
// order, a draw whose textures do not fit in the current window opens the
// next one, and its instruction rebinds sets 1 and 2; GPUTile.textureIndex
// is then local to its window. Set 1 holds the 2-D textures and set 2 the
// TMEM images, with dummies of the other kind elsewhere. With descriptor
// indexing one set holds every slot and is bound at 1 and 2.
//
// One instance per thread (the State's on the display-list thread, the
// workload queue's on the workload thread); nothing here locks except the
// texture cache's map mutex.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ostrel/interpreter/buffer_uploader.h"
#include "ostrel/interpreter/framebuffer_renderer.h"
#include "ostrel/interpreter/render_targets.h"
#include "ostrel/interpreter/shader_records.h"
#include "ostrel/memory/fixed_rect.h"
#include "ostrel/render/descriptor_sets.h"
#include "ostrel/settings/vector_types.h"
#include "vantil/render_interface.h"

namespace Ostrel {

class GPUBufferUploader;
class GPURasterShaderCache;
class ShaderLibrary;

enum class InstructionType : std::uint32_t { None = 0, DrawIndexed = 2, DrawTriangles = 3, DrawRectangle = 4, Clear = 5, VertexTestZ = 6 };

// A rectangle of whole target pixels, right and bottom exclusive.
struct IntRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool isEmpty() const { return left >= right || top >= bottom; }
    friend bool operator==(const IntRect&, const IntRect&) = default;
};

struct Instruction {
    // Instruction flag bits.
    static constexpr std::uint8_t secondIndexView = 1; // indices come from the depth-tested index list
    static constexpr std::uint8_t postBlendNoise = 2;  // repeat the draw with the noise passes
    static constexpr std::uint8_t negativeNoise = 4;   // one negative noise pass instead of add and subtract

    InstructionType type = InstructionType::None;
    // Draws: the key and the pipeline (a specialised one or an uber one).
    ShaderKey key;
    const vantil::RenderPipeline* pipeline = nullptr;
    // Clear: the rectangle and the value (colour, or depth in x).
    IntRect clearRect;
    float4 clearValue;
    // VertexTestZ: the compute pass's constants.
    RSPVertexTestZCB testZ;
    float2 screenScale = {1.0f, 1.0f};
    float2 screenOffset;
    IntRect scissor;
    std::uint32_t start = 0;
    std::uint32_t triangleCount = 0;
    std::uint8_t flags = 0;
    // Without descriptor indexing: the texture window the draw reads.
    std::uint32_t textureWindow = 0;
};

enum class DepthState { ReadOnly, Writable };

// A rectangle in quarter pixels scaled to target pixels, edges with an
// origin (0..0x7FF) moved towards their anchor by the extended-aspect
// weight g, the others squeezed by k around the centre; snapped edges lose d
// and their remainder modulo the vertical scale. A null rectangle gives
// {0, 0, 0, 0}.
IntRect scaleRectangle(const FixedRect& rect, const float4& resolutionScale, std::int32_t nativeWidth, float k, float g, std::int32_t d,
    std::uint16_t leftOrigin, std::uint16_t rightOrigin);

// sourceAspect / targetAspect when the pair's drawn rectangle has the source
// aspect within 10 %, else 1.
float pairAspectFix(const FixedRect& pairRect, float sourceAspect, float targetAspect);

// The quantities of one pair that every projection uses.
struct PairQuantities {
    float W = 0.0f;  // scaled width with the aspect stretch
    float Wu = 0.0f; // scaled width without it
    float H = 0.0f;
    float2 halfPixel;
    float offX = 0.0f;
    float aspectFix = 1.0f;
};
PairQuantities pairQuantities(const FramebufferRenderer::PairParams& params, const FixedRect& pairRect);

// The projection's horizontal scale, aspect factor, offset and clamp box.
struct ProjectionQuantities {
    float hs = 1.0f;
    float k = 1.0f;
    float offsetX = 0.0f;
    IntRect clampBox;
    bool clamped = false; // types 1 and 2
};
// Projections of types 1 and 2 need the viewport (scale, translate), its
// clip ratios and origin; the others take none of them.
ProjectionQuantities projectionQuantities(const FramebufferRenderer::PairParams& params, const PairQuantities& pair,
    const FixedRect& pairRect, const FixedRect& projectionScissor, bool indexed, const RSPViewport& viewport,
    const std::array<std::int16_t, 4>& clipRatios, std::uint16_t origin);

// The push constants of a draw instruction: its screen scale and offset
// with the pixel-to-normalised step of pixel positions (`pixelToNDC` = 2 /
// native width, 2 / native height) and the y-down clip space.
RasterParams rasterConstants(const Instruction& instruction, std::uint32_t renderIndex, float2 pixelToNDC);

class GPUFramebufferRenderer final : public FramebufferRenderer {
public:
    struct PairResources {
        struct Group {
            std::uint32_t listIndex = 0;
            std::uint8_t spare = 0;
        };
        std::unique_ptr<vantil::RenderBuffer> parameterBuffer;
        std::unique_ptr<RasterFramebufferDescriptorSet> setA; // depth target (read-only depth)
        std::unique_ptr<RasterFramebufferDescriptorSet> setB; // dummy depth (writable depth)
        FramebufferCacheEntry* cacheEntry = nullptr;
        std::vector<std::vector<std::uint32_t>> instructionLists;
        std::vector<Group> groups;
        vantil::RenderViewport viewport;
        float2 pixelToNDC = {1.0f, 1.0f};
        bool highPrecision = false;
    };

    // A texture bound at a slot for one workload (tile copies).
    struct TextureBinding {
        const vantil::RenderTexture* texture = nullptr;
        std::uint32_t slot = 0;
        const vantil::RenderTextureView* view = nullptr;
    };

    // What a texture slot holds for the raster programs: a 2-D texture (set
    // 1) or a TMEM image (set 2).
    struct SlotTexture {
        const vantil::RenderTexture* texture = nullptr;
        const vantil::RenderTextureView* view = nullptr;
        bool tmem = false;
    };

    // The texture cache's slot table as copied for one workload.
    struct TextureSlotMirror {
        std::vector<std::uint32_t> versions;
        std::vector<SlotTexture> cached;       // the decoded texture, else the TMEM image; none for a free slot
        std::vector<SlotTexture> replacements; // none without a replacement
        std::vector<std::uint32_t> freeIndices;
        std::uint32_t slotCount = 0;
        std::uint32_t changeCounter = 0;
        bool replacementsEnabled = false;

        // What slot i shows: the replacement when enabled and present, else
        // the cached texture.
        SlotTexture textureOf(std::uint32_t i) const;
    };

    // Textures of one 32-slot window (without descriptor indexing): the
    // global slots it holds, in window order, and its two sets.
    struct TextureWindow {
        std::vector<std::uint32_t> slots;
        std::unique_ptr<RasterTextureArrayDescriptorSet> textures2D;
        std::unique_ptr<RasterTextureArrayDescriptorSet> texturesTMEM;
    };

    // The texture set never grows past this many slots; with descriptor
    // indexing the last one holds a dummy that textures beyond it sample.
    static constexpr std::uint32_t maxTextureSlots = RasterTextureArrayDescriptorSet::boundlessCount;
    // A window entry for "no texture": bound to the dummies.
    static constexpr std::uint32_t dummySlot = 0xFFFFFFFF;

    // What the texture cache reports for a texture a draw samples.
    struct CachedTextureUse {
        std::uint32_t index = 0;
        float2 scale = {1.0f, 1.0f};
        float3 dimensions;
        bool replaced = false;
        bool mipmaps = false;
        bool shifted = false;
    };

    // How the renderer reads the texture cache: its slot table, copied under
    // the cache's map lock, and a texture's slot, marked used in a frame.
    // gpuTextureCacheAccess() reads the renderer's GPUTextureCache; unset
    // members read nothing (no texture is found).
    struct TextureCacheAccess {
        std::function<void(TextureCache* cache, TextureSlotMirror& mirror)> mirror;
        std::function<bool(TextureCache* cache, std::uint64_t hash, std::uint64_t frame, CachedTextureUse& use)> use;
    };

    // Without a device (tests of the instruction maths) nothing GPU-side is
    // made and recording does nothing.
    GPUFramebufferRenderer(vantil::RenderDevice* device, ShaderLibrary* shaderLibrary);
    GPUFramebufferRenderer(const GPUFramebufferRenderer&) = delete;
    GPUFramebufferRenderer& operator=(const GPUFramebufferRenderer&) = delete;
    ~GPUFramebufferRenderer() override;

    void resetWorkload(
        RenderWorker* worker, bool viewUbershaders, float ditherNoiseStrength, const vantil::RenderMultisampling& multisampling) override;
    void addFramebufferPair(const PairParams& params) override;
    void updateTextureCache(TextureCache* textureCache) override;
    void updateDrawTextures(const CallTile* callTiles, std::uint32_t count, GPUTile* gpuTiles, FramebufferManager& framebufferManager,
        TextureCache* textureCache, std::uint64_t frame) override;
    void upload(RenderWorker* worker, Workload& workload) override;
    void recordSetup(RenderWorker* worker, const std::vector<BufferUploader*>& uploaders, VertexProcessor* vertexProcessor,
        VertexProcessor* worldPass, Workload& workload) override;
    void recordFramebufferPair(RenderWorker* worker, std::uint32_t pairNumber) override;
    void waitForUploaders() override;
    void endWorkload() override;
    void resetMultisamplingPipelines() override { releaseDummyTargets(); }
    void releaseDummyTargets();

    // The texture set's capacity for a slot count (grown by half).
    static std::uint32_t grownTextureCapacity(std::uint32_t slotCount);

    vantil::RenderDevice* device;
    ShaderLibrary* shaderLibrary;
    bool descriptorIndexing = false;
    std::unique_ptr<GPUBufferUploader> uploader;
    std::unique_ptr<RasterCommonDescriptorSet> commonSet;
    std::unique_ptr<RSPVertexTestZDescriptorSet> testZSet;
    std::unique_ptr<vantil::RenderTexture> dummyColorTexture;
    std::unique_ptr<vantil::RenderTextureView> dummyColorView;
    std::unique_ptr<vantil::RenderTexture> dummyDepthTexture;
    std::unique_ptr<vantil::RenderTextureView> dummyDepthView;
    bool dummyColorBarrierDone = false;
    bool dummyDepthBarrierDone = false;
    const vantil::RenderPipelineLayout* pipelineLayout = nullptr;
    const vantil::RenderPipeline* postBlendNoisePipeline = nullptr;
    const vantil::RenderPipeline* postBlendNoiseSubtractPipeline = nullptr;
    const vantil::RenderPipeline* postBlendNoiseNegativePipeline = nullptr;
    std::vector<PairResources> pairs;
    std::uint32_t pairCounter = 0;
    std::vector<Instruction> instructions;
    std::vector<RenderIndices> renderIndices;
    // The render parameters of each instruction's draw, which the raster
    // programs read by instruction index.
    std::vector<RenderParams> instructionRenderParams;
    BufferUploader::UploadTarget renderParamsTarget;
    std::uint32_t testZIndexCursor = 0; // indices written to the second index list so far
    BufferUploader::UploadTarget renderIndicesTarget;
    BufferUploader::UploadTarget frameParamsTarget;
    FrameParams frameParams;
    std::vector<BufferUploader*> extraUploaders;
    Workload* workload = nullptr; // of the last addFramebufferPair

    TextureCacheAccess textureCacheAccess;
    // Texture slots: the mirror, what was last bound (descriptor indexing),
    // the tile copies of this workload and their barriers.
    TextureSlotMirror mirror;
    std::vector<std::uint32_t> boundVersions;
    std::uint32_t boundChangeCounter = 0;
    bool boundReplacementsEnabled = false;
    bool slotsEverBound = false;
    bool rescanSlots = false;
    std::vector<TextureBinding> tileCopyBindings;
    std::vector<vantil::RenderTextureBarrier> tileCopyBarriers;
    std::unique_ptr<RasterTextureArrayDescriptorSet> textureSet; // descriptor indexing
    std::vector<TextureWindow> windows;                          // without it; windowCount in use
    std::uint32_t windowCount = 0;
    std::uint32_t boundWindow = 0;                           // the window sets 1 and 2 hold while recording
    std::vector<std::uint32_t> tileWindows;                  // per texture reference of the workload: its draw's window
    std::vector<std::uint32_t> tileSlots;                    // per texture reference: its global slot (dummySlot: none)
    std::unique_ptr<vantil::RenderTexture> dummyTexture;     // 2-D, 1 x 1, for entries without a 2-D texture
    std::unique_ptr<vantil::RenderTexture> dummyTMEMTexture; // 1-D R8_UINT, for entries without a TMEM image
    bool dummyTexturesBarrierDone = false;
    std::unique_ptr<vantil::RenderBuffer> emptyBuffer; // bound where a stream has no buffer yet

    // Slots whose descriptors change in the next updateDescriptorSets and
    // the bookkeeping of what is bound (the part of it without a GPU).
    std::vector<std::uint32_t> slotsToBind(bool setRecreated);
    // Puts every texture reference's slot into a window, walking the
    // workload's draws in recording order; rewrites the references'
    // textureIndex to the window-local entry.
    void assignTextureWindows(Workload& workload, GPUTile* gpuTiles, std::uint32_t first, std::uint32_t count);

    // Vertex input of the pairs, refreshed by every addFramebufferPair.
    std::array<vantil::RenderVertexBufferView, 3> triangleViews = {};
    std::array<vantil::RenderVertexBufferView, 3> rectangleViews = {};
    vantil::RenderIndexBufferView indexViewA;
    vantil::RenderIndexBufferView indexViewB;
    std::vector<vantil::RenderInputSlot> inputSlots;

private:
    void bindPairSets(PairResources& resources);
    void buildInstructions(const PairParams& params, PairResources& resources);
    void recordInstructionList(vantil::RenderCommandList* list, PairResources& resources, const std::vector<std::uint32_t>& instructionList,
        DepthState& depthState);
    void updateDescriptorSets(Workload& workload);
    void updateVertexTestZDescriptorSet(Workload& workload);
    void ensureDummyTextures();
    RasterTextureArrayDescriptorSet* windowSet(std::uint32_t window, bool tmem);
    void bindPassState(vantil::RenderCommandList* list, PairResources& resources, DepthState depthState);
    void switchDepth(vantil::RenderCommandList* list, PairResources& resources, DepthState to, DepthState& depthState);
};

// The access to GPUTextureCache (the renderer's texture cache).
GPUFramebufferRenderer::TextureCacheAccess gpuTextureCacheAccess();

} // namespace Ostrel
