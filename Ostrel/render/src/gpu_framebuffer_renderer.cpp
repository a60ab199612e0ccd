// The renderer's FramebufferRenderer over the render interface: framebuffer
// pairs into instructions, instructions into a worker's command list (the
// contract is in the header).
//
// [SECTIONS] in file order, each opened by a "// ---- Name" line:
//   Mode bits and helpers: the other-mode masks read here, origins and edges.
//   Maths: rectangle scaling, the aspect fix and the per-pair and
//     per-projection quantities, the push constants of an instruction.
//   Construction: constructor, destructor, dummy targets and views, texture
//     slot capacity.
//   Per workload: resetWorkload, the dummy textures, addFramebufferPair and
//     the instructions of each draw call (buildInstructions).
//   Textures: the texture cache's slots, the draws' textures and the
//     texture windows, the slots a set binds.
//   Uploads and descriptor sets: uploads of the draw records, the
//     descriptor sets, recordSetup, waiting for the uploaders, endWorkload.
//   Recording: recordFramebufferPair, pass state, depth switches and the
//     instruction list.
#include "ostrel/render/gpu_framebuffer_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ostrel/gbi/fields.h"
#include "ostrel/interpreter/framebuffer_pair.h"
#include "ostrel/interpreter/render_worker.h"
#include "ostrel/interpreter/vertex_processor.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/memory/render_formats.h"
#include "ostrel/render/color_conversions.h"
#include "ostrel/render/gpu_buffer_uploader.h"
#include "ostrel/render/gpu_raster_shader_cache.h"
#include "ostrel/render/gpu_render_targets.h"
#include "ostrel/render/raster_shader.h"
#include "ostrel/render/shader_library.h"

namespace Ostrel {

// ---- Mode bits and helpers --------------------------------------------------------------

namespace {

// One past the largest origin hasOrigin accepts (0x7FF), so it stands for an edge or viewport that
// is not anchored.
constexpr std::uint16_t noOrigin = 0x800;
constexpr std::uint32_t cycleTypeMask = OtherMode::mask(OtherMode::G_MDSFT_CYCLETYPE, 2);
constexpr std::uint32_t rgbDitherMask = OtherMode::mask(OtherMode::G_MDSFT_RGBDITHER, 2);

// Origins count in 1/1024 of the native width, as edgeBase uses them: with a width of 320, 0 is
// the left edge, 512 the centre (160) and 1024 the right edge (320). Every value above 0x7FF
// counts as no origin, not just noOrigin.
bool hasOrigin(std::uint16_t origin) {
    return origin <= 0x7FF;
}

// The horizontal base of an edge with this origin: its anchor moved by g
// from the centre (the float form the projections use).
float edgeBase(std::int32_t nativeWidth, std::uint16_t origin, float g) {
    if (!hasOrigin(origin)) {
        return float(nativeWidth) * 0.5f;
    }
    // g blends between the centre and the anchor: for width 320 and origin 1024, g = 0 gives 160,
    // g = 0.5 gives 240 and g = 1 gives 320. The anchor is divided as integers, so it lands on a
    // whole native pixel.
    return float((nativeWidth * std::int32_t(origin)) / 1024) * g + float(nativeWidth / 2) * (1.0f - g);
}

// The cast is unchecked, so each target that reaches this renderer has to be a GPURenderTarget.
// Null stays null.
GPURenderTarget* gpuTarget(RenderTarget* target) {
    return static_cast<GPURenderTarget*>(target);
}

} // namespace

// ---- Maths ------------------------------------------------------------------------------

IntRect scaleRectangle(const FixedRect& rect, const float4& resolutionScale, std::int32_t nativeWidth, float k, float g, std::int32_t d,
    std::uint16_t leftOrigin, std::uint16_t rightOrigin) {
    // Each horizontal edge is scaled by k around its own base and then by the resolution, so the
    // base is the point that k leaves in place. With width 320, k 0.75, a horizontal scale of 4
    // and no origins, edges 0 and 320 become 40 and 280 native, then 160 and 1120 pixels.
    if (rect.isNull()) {
        return {};
    }
    // Kept at 1 or more, since snap takes a remainder by it: a scale of 0.4 would round to 0.
    const std::int32_t verticalScale = std::max<std::int32_t>(std::int32_t(std::lroundf(resolutionScale.y)), 1);
    const auto base = [&](std::uint16_t origin) {
        if (!hasOrigin(origin)) {
            return float(nativeWidth / 2);
        }
        return float(std::lroundf(float((nativeWidth * std::int32_t(origin)) / 1024) * g + (1.0f - g) * float(nativeWidth / 2)));
    };
    // Anchored edges drop back to a multiple of the vertical scale and then move left by d: edge
    // 103 with scale 4 and d 2 gives 103 - (2 + 3) = 98. Unanchored edges are left alone.
    const auto snap = [&](std::int32_t edge, std::uint16_t origin) { return hasOrigin(origin) ? edge - (d + edge % verticalScale) : edge; };
    const float leftBase = base(leftOrigin);
    const float rightBase = base(rightOrigin);
    // Left rounds down and right rounds up, so before snapping a partly covered pixel column stays
    // inside the rectangle.
    const auto left = std::int32_t(std::floor(((float(rect.left(true)) - leftBase) * k + leftBase) * resolutionScale.x));
    const auto right = std::int32_t(std::ceil(((float(rect.right(true)) - rightBase) * k + rightBase) * resolutionScale.x));
    IntRect result;
    result.left = snap(left, leftOrigin);
    result.right = snap(right, rightOrigin);
    result.top = std::int32_t(std::lroundf(float(rect.top(true)) * resolutionScale.y));
    result.bottom = std::int32_t(std::lroundf(float(rect.bottom(true)) * resolutionScale.y));
    return result;
}

// A pair within 10% of the source aspect is taken to fill the screen and gets source over target,
// 4:3 on 16:9 giving 0.75. A pair of 320 by 224 has a ratio of about 1.07 to 4:3 and still counts;
// one of 64 by 64 has 0.75 and keeps 1, as do null or empty rectangles and aspects that are not
// positive.
float pairAspectFix(const FixedRect& pairRect, float sourceAspect, float targetAspect) {
    if (pairRect.isNull() || sourceAspect <= 0.0f || targetAspect <= 0.0f) {
        return 1.0f;
    }
    const std::int32_t width = pairRect.width(false, true);
    const std::int32_t height = pairRect.height(false, true);
    if (width <= 0 || height <= 0) {
        return 1.0f;
    }
    const float ratio = (float(width) / float(height)) / sourceAspect;
    return std::fabs(ratio - 1.0f) < 0.1f ? sourceAspect / targetAspect : 1.0f;
}

// W is the width the horizontal scale gives, Wu the width the vertical scale would give, and offX
// the margin between them on each side. For a native width of 320 with scales 4 and 3, W is 1280,
// Wu 960 and offX 160.
PairQuantities pairQuantities(const FramebufferRenderer::PairParams& params, const FixedRect& pairRect) {
    PairQuantities q;
    q.W = params.resolutionScale.x * float(params.nativeWidth);
    q.Wu = params.resolutionScale.y * float(params.nativeWidth);
    q.H = float(params.targetHeight);
    // The raster programs sample textures at the RDP's pixel corner
    // themselves, so positions are not moved by half a pixel here.
    q.halfPixel = {0.0f, 0.0f};
    q.offX = (q.W - q.Wu) / 2.0f;
    q.aspectFix = pairAspectFix(pairRect, params.sourceAspect, params.targetAspect);
    return q;
}

// Works out how a projection is squeezed and shifted on the widened screen (hs, k, offsetX) and
// which pixels it may touch (clampBox). A projection without triangle indices gets only k and
// offsetX, and its viewport, clip ratios and origin are not looked at.
ProjectionQuantities projectionQuantities(const FramebufferRenderer::PairParams& params, const PairQuantities& pair,
    const FixedRect& pairRect, const FixedRect& projectionScissor, bool indexed, const RSPViewport& viewport,
    const std::array<std::int16_t, 4>& clipRatios, std::uint16_t origin) {
    ProjectionQuantities q;
    q.k = pair.aspectFix;
    q.offsetX = pair.halfPixel.x;
    if (!indexed) {
        return q;
    }
    const float2 s {viewport.scale.x, viewport.scale.y};
    const float2 t {viewport.translate.x, viewport.translate.y};
    // The viewport's edges in quarter pixels, each clip ratio stretching its side. With translate
    // 160, scale 160 and the ratios 1 and -1, x0 is (160 - 160) * 4 = 0 and x1 is (160 + 160) * 4
    // = 1280.
    const auto x0 = std::int32_t(std::lroundf((t.x - float(clipRatios[0]) * s.x) * 4.0f));
    const auto y0 = std::int32_t(std::lroundf((t.y - float(clipRatios[1]) * s.y) * 4.0f));
    const auto x1 = std::int32_t(std::lroundf((t.x - float(clipRatios[2]) * s.x) * 4.0f));
    const auto y1 = std::int32_t(std::lroundf((t.y - float(clipRatios[3]) * s.y) * 4.0f));
    // Ordered with min and max, because a negative viewport scale or other ratio signs swap the
    // two sides.
    const FixedRect clipRect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    const FixedRect inter = projectionScissor.intersection(clipRect);
    const bool interEmpty = inter.isNull() || inter.isEmpty();
    const bool fullWidth = !interEmpty && inter.ulx <= pairRect.ulx && inter.lrx >= pairRect.lrx;
    const float W = pair.W;
    // An unanchored view that spans the pair and is wider than tall fills the whole widened
    // screen: no squeeze, no aspect fix. Other views are narrowed by Wu / W, 960 / 1280 = 0.75,
    // which keeps their proportions.
    if (!interEmpty && !hasOrigin(origin) && fullWidth && inter.width(true, true) > inter.height(true, true)) {
        q.hs = 1.0f;
        q.k = 1.0f;
        q.offsetX = pair.halfPixel.x;
    } else {
        q.hs = W > 0.0f ? pair.Wu / W : 1.0f;
        q.k = pair.aspectFix;
        if (hasOrigin(origin) && W > 0.0f) {
            const float g = params.extendedAspectWeight;
            const float signedOrigin = float(std::int16_t(origin));
            // An anchored view moves from the centre towards its side, in normalised coordinates.
            // With offX 160, W 1280 and g 1, origin 0 gives (0 - 160) / 640 = -0.25, origin 512
            // gives 0 and origin 1024 gives 0.25; g 0 leaves the view centred.
            q.offsetX = (signedOrigin * pair.offX / 512.0f * g + pair.offX * (1.0f - g) - pair.offX) / (W / 2.0f) + pair.halfPixel.x;
        } else {
            q.offsetX = pair.halfPixel.x;
        }
    }
    const auto nativeWidth = std::int32_t(params.nativeWidth);
    const float base = edgeBase(nativeWidth, origin, params.extendedAspectWeight);
    const float4& scale = params.resolutionScale;
    // The box goes through the same k as the projection, around the base of its origin, so it
    // stays on the view after the squeeze.
    float L = std::roundf(((float(clipRect.left(true)) - base) * q.k + base) * scale.x);
    float R = std::roundf(((float(clipRect.right(true)) - base) * q.k + base) * scale.x);
    // Anchored edges fall to a multiple of the vertical scale, as in scaleRectangle but without
    // the shift d. The zero test keeps fmod from returning NaN.
    if (hasOrigin(origin) && scale.y != 0.0f) {
        L -= std::fmod(L, scale.y);
        R -= std::fmod(R, scale.y);
    }
    const float T = std::roundf(float(clipRect.top(true)) * scale.y);
    const float B = std::roundf(float(clipRect.bottom(true)) * scale.y);
    q.clampBox = {std::int32_t(std::floor(L)), std::int32_t(std::floor(T)), std::int32_t(std::ceil(L + (R - L))),
        std::int32_t(std::ceil(T + (B - T)))};
    q.clamped = true;
    return q;
}

// Folds an instruction's scale and offset, and for pixel positions the step to normalised
// coordinates, into one scale and one offset per axis.
RasterParams rasterConstants(const Instruction& instruction, std::uint32_t renderIndex, float2 pixelToNDC) {
    RasterParams params;
    params.renderIndex = renderIndex;
    const float2 s = instruction.screenScale;
    const float2 o = instruction.screenOffset;
    if (instruction.type == InstructionType::DrawRectangle) {
        // The unit quad is already normalised; only y turns downwards.
        params.screenScale = {s.x, -s.y};
        params.screenOffset = {o.x, -o.y};
    } else {
        // Pixels to normalised coordinates (y up), the instruction's scale
        // and offset, then y down.
        params.screenScale = {s.x * pixelToNDC.x, s.y * pixelToNDC.y};
        // For x, s * (x * p - 1) + o = x * (s * p) + (o - s). For y, turned up and then down
        // again, -(s * (1 - y * p) + o) = y * (s * p) - (s + o). With width 320, s.x 0.75 and o.x
        // 0, pixel 0 lands on -0.75 and pixel 320 on 0.75.
        params.screenOffset = {o.x - s.x, -(s.y + o.y)};
    }
    return params;
}

// ---- Construction -----------------------------------------------------------------------

GPUFramebufferRenderer::GPUFramebufferRenderer(vantil::RenderDevice* device, ShaderLibrary* shaderLibrary)
    : device(device), shaderLibrary(shaderLibrary) {
    inputSlots.assign(rasterInputSlots.begin(), rasterInputSlots.end());
    // Without a device there is no uploader and no common set, and upload and updateDescriptorSets
    // then return at once; instructions can still be built.
    if (device == nullptr) {
        return;
    }
    // Decides how textures are bound: one large set indexed by cache slot, or small windows of
    // slots that change between draws.
    descriptorIndexing = device->getCapabilities().descriptorIndexing;
    uploader = std::make_unique<GPUBufferUploader>(device);
    commonSet = std::make_unique<RasterCommonDescriptorSet>(shaderLibrary, device->getCapabilities().raytracing, device);
}

GPUFramebufferRenderer::~GPUFramebufferRenderer() {
    releaseDummyTargets();
    pairs.clear();
    testZSet.reset();
    commonSet.reset();
    // The texture sets go before the dummy textures their entries name.
    windows.clear();
    textureSet.reset();
    dummyTexture.reset();
    dummyTMEMTexture.reset();
    // Views before their buffers.
    renderIndicesTarget.views.clear();
    frameParamsTarget.views.clear();
    renderParamsTarget.views.clear();
    renderIndicesTarget = {};
    frameParamsTarget = {};
    renderParamsTarget = {};
    emptyBuffer.reset();
    uploader.reset();
}

// resetWorkload makes the dummies only when they are missing, so a changed multisampling or colour
// format reaches them only after this has been called. The views go before the textures they were
// made from.
void GPUFramebufferRenderer::releaseDummyTargets() {
    dummyColorView.reset();
    dummyColorTexture.reset();
    dummyDepthView.reset();
    dummyDepthTexture.reset();
}

} // namespace Ostrel

namespace Ostrel {

namespace {

// Null textures are dropped, so callers can list optional targets without testing them, and no
// command is recorded when none is left. At most four barriers are kept; a caller with more has to
// split them.
void textureBarriers(
    vantil::RenderCommandList* list, vantil::RenderBarrierScope stages, std::initializer_list<vantil::RenderTextureBarrier> barriers) {
    vantil::RenderTextureBarrier kept[4];
    std::uint32_t count = 0;
    for (const vantil::RenderTextureBarrier& barrier : barriers) {
        if (barrier.texture != nullptr && count < 4) {
            kept[count++] = barrier;
        }
    }
    if (count > 0) {
        list->barriers(stages, nullptr, 0, kept, count);
    }
}

std::unique_ptr<vantil::RenderTextureView> makeDummyView(vantil::RenderTexture* texture, vantil::RenderFormat format) {
    vantil::RenderTextureViewDesc desc;
    desc.format = format;
    desc.dimension = vantil::RenderTextureViewDimension::TEXTURE_2D;
    return texture->createTextureView(desc);
}

vantil::RenderRect toRenderRect(const IntRect& rect) {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

// A rectangle limited to a target of width × height (Vulkan refuses scissors
// and clear rectangles outside the framebuffer).
IntRect clampToTarget(const IntRect& rect, std::int32_t width, std::int32_t height) {
    // A rectangle wholly outside collapses to zero size on the border: 700 to 800 against a width
    // of 640 becomes 640 to 640. Callers test for that before they use it. Width and height must
    // not be negative, as std::clamp needs ordered limits.
    IntRect result;
    result.left = std::clamp(rect.left, 0, width);
    result.top = std::clamp(rect.top, 0, height);
    result.right = std::clamp(rect.right, 0, width);
    result.bottom = std::clamp(rect.bottom, 0, height);
    return result;
}

} // namespace

// A replacement hides the cached texture only while replacements are enabled. A slot past the end
// gives an empty SlotTexture, so callers have to test its texture for null.
GPUFramebufferRenderer::SlotTexture GPUFramebufferRenderer::TextureSlotMirror::textureOf(std::uint32_t i) const {
    if (replacementsEnabled && i < replacements.size() && replacements[i].texture != nullptr) {
        return replacements[i];
    }
    return i < cached.size() ? cached[i] : SlotTexture {};
}

// Half again as many entries as needed, counting one extra for the dummy in the last place: 99
// slots give 3 * 100 / 2 = 150. The result never exceeds maxTextureSlots.
std::uint32_t GPUFramebufferRenderer::grownTextureCapacity(std::uint32_t slotCount) {
    return std::min<std::uint32_t>((3 * (slotCount + 1)) / 2, maxTextureSlots);
}

// ---- Per workload -----------------------------------------------------------------------

void GPUFramebufferRenderer::resetWorkload(
    RenderWorker* worker, bool viewUbershaders, float ditherNoiseStrength, const vantil::RenderMultisampling& multisampling) {
    // Only the lists and counters go back to the start. The entries of pairs and windows stay, so
    // their buffers and descriptor sets serve the next workload.
    instructions.clear();
    renderIndices.clear();
    instructionRenderParams.clear();
    frameParams.viewUbershaders = viewUbershaders ? 1 : 0;
    frameParams.ditherNoiseStrength = ditherNoiseStrength;
    pairCounter = 0;
    testZIndexCursor = 0;
    windowCount = 0;
    boundWindow = 0;
    tileWindows.clear();
    tileSlots.clear();
    vantil::RenderDevice* workerDevice = worker != nullptr ? worker->getDevice() : nullptr;
    if (workerDevice == nullptr) {
        return;
    }
    const bool highPrecision = shaderLibrary != nullptr && shaderLibrary->usesHDR;
    vantil::RenderTextureDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.multisampling = multisampling;
    if (dummyColorTexture == nullptr) {
        desc.format = colorBufferFormat(highPrecision);
        desc.flags = vantil::RenderTextureFlags::RENDER_TARGET;
        dummyColorTexture = workerDevice->createTexture(desc);
        dummyColorTexture->setName("Framebuffer Renderer Color Dummy");
        dummyColorView = makeDummyView(dummyColorTexture.get(), desc.format);
        // A new texture has not been moved to its layout yet; clearing the flag makes recordSetup
        // record that barrier once.
        dummyColorBarrierDone = false;
    }
    if (dummyDepthTexture == nullptr) {
        desc.format = depthBufferFormat();
        desc.flags = vantil::RenderTextureFlags::DEPTH_TARGET;
        dummyDepthTexture = workerDevice->createTexture(desc);
        dummyDepthTexture->setName("Framebuffer Renderer Depth Dummy");
        dummyDepthView = makeDummyView(dummyDepthTexture.get(), desc.format);
        dummyDepthBarrierDone = false;
    }
    ensureDummyTextures();
}

// Both dummies are made together, once, so testing the first stands for both. They fill texture
// entries that have nothing to show, one for each kind of window set.
void GPUFramebufferRenderer::ensureDummyTextures() {
    if (device == nullptr || dummyTexture != nullptr) {
        return;
    }
    vantil::RenderTextureDesc desc;
    desc.width = 1;
    desc.height = 1;
    desc.format = vantil::RenderFormat::R8G8B8A8_UNORM;
    dummyTexture = device->createTexture(desc);
    dummyTexture->setName("Framebuffer Renderer Texture Dummy");
    desc.dimension = vantil::RenderTextureDimension::TEXTURE_1D;
    desc.width = 4096;
    desc.format = vantil::RenderFormat::R8_UINT;
    dummyTMEMTexture = device->createTexture(desc);
    dummyTMEMTexture->setName("Framebuffer Renderer TMEM Dummy");
    dummyTexturesBarrierDone = false;
}

void GPUFramebufferRenderer::addFramebufferPair(const PairParams& params) {
    // Pairs are numbered in the order they are added after resetWorkload, and
    // recordFramebufferPair takes that number. It is separate from params.pairIndex, the pair's
    // place in the workload.
    const std::uint32_t p = pairCounter++;
    while (pairs.size() < p + 1) {
        pairs.emplace_back();
    }
    PairResources& resources = pairs[p];
    // Kept for updateDrawTextures, which finds a tile's position by its address in this workload;
    // the workload has to outlive that use.
    workload = params.workload;
    vantil::RenderDevice* workerDevice = params.worker != nullptr ? params.worker->getDevice() : nullptr;
    if (workerDevice != nullptr) {
        if (resources.parameterBuffer == nullptr) {
            resources.parameterBuffer = workerDevice->createBuffer(
                vantil::RenderBufferDesc {256, vantil::RenderHeapType::UPLOAD, vantil::RenderBufferFlags::CONSTANT, false});
            resources.setA = std::make_unique<RasterFramebufferDescriptorSet>(workerDevice);
            resources.setB = std::make_unique<RasterFramebufferDescriptorSet>(workerDevice);
        }
        FramebufferParams fbParams;
        // The target's size in native pixels: 1280 by 720 with scales 4 and 3 gives 320 by 240.
        fbParams.resolution = {float(params.targetWidth) / params.resolutionScale.x, float(params.targetHeight) / params.resolutionScale.y};
        fbParams.resolutionScale = {params.resolutionScale.x, params.resolutionScale.y};
        fbParams.horizontalMisalignment = params.horizontalMisalignment;
        void* mapped = resources.parameterBuffer->map();
        if (mapped != nullptr) {
            std::memcpy(mapped, &fbParams, sizeof(fbParams));
            resources.parameterBuffer->unmap();
        }
    }
    resources.cacheEntry = params.cacheEntry;
    bindPairSets(resources);

    // The uber object's layout and noise pipelines.
    auto* cache = dynamic_cast<GPURasterShaderCache*>(params.shaderCache);
    GPURasterShaderUber* uber = cache != nullptr ? cache->getGPUUber() : nullptr;
    // These are borrowed pointers. When the cache has no ubershader object they keep what an
    // earlier pair set, and without a layout bindPassState binds nothing.
    if (uber != nullptr) {
        pipelineLayout = uber->pipelineLayout.get();
        postBlendNoisePipeline = uber->postBlendNoisePipeline.get();
        postBlendNoiseSubtractPipeline = uber->postBlendNoiseSubtractPipeline.get();
        postBlendNoiseNegativePipeline = uber->postBlendNoiseNegativePipeline.get();
    }
    if (params.workload != nullptr) {
        Workload& w = *params.workload;
        const auto n = std::uint32_t(w.drawData.worldIndices.size());
        // triPos has four components to a vertex. Positions and colours take 16 bytes a vertex and
        // texture coordinates 8, so 100 vertices make views of 1600, 800 and 1600 bytes.
        const auto m = std::uint32_t(w.drawData.triPos.size() / 4);
        const auto location = [](const std::unique_ptr<vantil::RenderBuffer>& buffer) {
            return vantil::RenderBufferLocation {buffer.get(), 0};
        };
        // Indexed draws read the workload's output buffers; the rectangle views below read the
        // draw buffers directly, and serve plain triangles as well as rectangles.
        triangleViews = {vantil::RenderVertexBufferView {location(w.outputBuffer(OutputBuffer::screenPositions).buffer), n * 16},
            vantil::RenderVertexBufferView {location(w.outputBuffer(OutputBuffer::textureCoordinates).buffer), n * 8},
            vantil::RenderVertexBufferView {location(w.outputBuffer(OutputBuffer::colors).buffer), n * 16}};
        rectangleViews = {vantil::RenderVertexBufferView {location(w.drawBuffer(DrawBuffer::triPos).buffer), m * 16},
            vantil::RenderVertexBufferView {location(w.drawBuffer(DrawBuffer::triTc).buffer), m * 8},
            vantil::RenderVertexBufferView {location(w.drawBuffer(DrawBuffer::triCol).buffer), m * 16}};
        indexViewA = {location(w.drawBuffer(DrawBuffer::faceIndices).buffer),
            std::uint32_t((w.drawData.faceIndices.size() * 4) & ~std::uint64_t {3}), vantil::RenderFormat::R32_UINT};
        // The second index view covers the indices that the vertex depth test writes; indexed
        // draws flagged secondIndexView use it instead of the uploaded indices.
        indexViewB = {
            location(w.outputBuffer(OutputBuffer::testZFaceIndices).buffer), w.testZIndexCount * 4, vantil::RenderFormat::R32_UINT};
    }
    // A reused entry still holds the last workload's lists, whose indices point into an
    // instruction list that has since been cleared.
    resources.instructionLists.clear();
    resources.groups.clear();
    if (params.workload != nullptr && params.pairIndex < params.workload->fbPairCount) {
        buildInstructions(params, resources);
    }
}

// The two sets differ only in their depth entry. Set A shows the pair's own depth and is bound
// while depth is read-only; set B shows the dummy and is bound while depth is writable, since the
// real texture is then in its write layout and can't be sampled.
void GPUFramebufferRenderer::bindPairSets(PairResources& resources) {
    if (resources.setA == nullptr || resources.setA->get() == nullptr) {
        return;
    }
    const vantil::RenderTexture* colorTexture = dummyColorTexture.get();
    const vantil::RenderTextureView* colorView = dummyColorView.get();
    const vantil::RenderTexture* depthTexture = dummyDepthTexture.get();
    const vantil::RenderTextureView* depthView = dummyDepthView.get();
    if (resources.cacheEntry != nullptr && resources.cacheEntry->colorTarget != nullptr) {
        GPURenderTarget* color = gpuTarget(resources.cacheEntry->colorTarget);
        colorTexture = color->getResolvedTexture();
        colorView = color->getResolvedTextureView();
    }
    if (resources.cacheEntry != nullptr && resources.cacheEntry->depthTarget != nullptr) {
        // Depth is bound from the target's own texture, where colour above comes from the resolved
        // one.
        GPURenderTarget* depth = gpuTarget(resources.cacheEntry->depthTarget);
        depthTexture = depth->texture.get();
        depthView = depth->textureView.get();
    }
    for (RasterFramebufferDescriptorSet* set : {resources.setA.get(), resources.setB.get()}) {
        set->get()->setBuffer(set->FbParams, resources.parameterBuffer.get(), sizeof(FramebufferParams));
        if (colorTexture != nullptr) {
            set->get()->setTexture(set->gColor, colorTexture, vantil::RenderTextureLayout::SHADER_READ, colorView);
        }
    }
    if (depthTexture != nullptr) {
        resources.setA->get()->setTexture(
            resources.setA->gBackgroundDepth, depthTexture, vantil::RenderTextureLayout::DEPTH_READ, depthView);
    }
    if (dummyDepthTexture != nullptr) {
        resources.setB->get()->setTexture(
            resources.setB->gBackgroundDepth, dummyDepthTexture.get(), vantil::RenderTextureLayout::DEPTH_READ, dummyDepthView.get());
    }
}

namespace {

// What every draw call of one pair is scaled by.
struct PairScaling {
    // The references point at buildInstructions' arguments and locals, so a PairScaling must not
    // outlive that call.
    const FramebufferRenderer::PairParams& params;
    const PairQuantities& q;
    const FixedRect& pairRect;
    std::int32_t nativeWidth;
    float g; // the extended aspect's weight
    std::int32_t misalignment;
};

// A fill-mode call clears its rectangle: to its highlight, the depth of its
// fill colour when the pair has no colour image, or the fill colour in the
// pair's colour format.
void setClear(
    Instruction& instruction, const DrawCall& call, const PairScaling& s, bool hasColor, std::uint32_t colorSiz, bool highPrecision) {
    instruction.type = InstructionType::Clear;
    // A fill that spans the pair is stretched over the whole widened width; a narrower one gets
    // the aspect fix and the shift, like other rectangles.
    const bool fullWidth = call.rect.ulx <= s.pairRect.ulx && call.rect.lrx >= s.pairRect.lrx;
    instruction.clearRect = scaleRectangle(call.rect, s.params.resolutionScale, s.nativeWidth, fullWidth ? 1.0f : s.q.aspectFix, s.g,
        fullWidth ? 0 : s.misalignment, call.rectLeftOrigin, call.rectRightOrigin);
    if (call.highlightColor != 0) {
        instruction.clearValue = rgba32ToFloat4(call.highlightColor);
    } else if (!hasColor) {
        // The depth travels in x, the component recordInstructionList hands to clearDepth.
        instruction.clearValue = {depth16ToFloat(std::uint16_t(call.fillColor & 0xFFFF)), 0.0f, 0.0f, 0.0f};
    } else if (colorSiz == 3) {
        instruction.clearValue = rgba32ToFloat4(call.fillColor);
    } else {
        // Only the low 16 bits count here, one 5551 pixel; a size of 3 above uses all 32 bits as
        // one colour.
        instruction.clearValue = rgba5551ToFloat4Coverage(std::uint16_t(call.fillColor & 0xFFFF), highPrecision);
    }
}

// The call's own specialized pipeline when it is ready, else the ubershader's
// for its depth test, depth write and coverage wrap.
const vantil::RenderPipeline* drawPipeline(
    const DrawCall& call, const FramebufferRenderer::PairParams& params, GPURasterShaderCache* cache, GPURasterShaderUber* uber) {
    // The cache is not asked when only ubershaders are wanted. An entry can be there with its
    // pipeline still unset, and then the ubershader draws too.
    SpecializedRasterShader* specialized = !params.ubershadersOnly && cache != nullptr ? cache->find(call.renderParams) : nullptr;
    if (specialized != nullptr && specialized->pipeline != nullptr) {
        return specialized->pipeline.get();
    }
    if (uber == nullptr) {
        // A null pipeline is allowed: the instruction is kept and recordInstructionList skips its
        // draw.
        return nullptr;
    }
    const std::uint32_t omL = call.renderParams.omL;
    const bool copy = (call.renderParams.omH & cycleTypeMask) == OtherMode::G_CYC_COPY;
    // Decal mode means every ZMODE_DEC bit is set, hence the comparison with the whole mask. Its
    // draws get no fixed depth test; recordInstructionList can make depth read-only for them, so
    // that the pair's depth is readable through set A instead. Copy mode neither tests nor writes
    // depth.
    const bool depthTest = !copy && (omL & OtherMode::Z_CMP) != 0 && (omL & OtherMode::ZMODE_DEC) != OtherMode::ZMODE_DEC;
    const bool depthWrite = !copy && (omL & OtherMode::Z_UPD) != 0;
    return uber->getPipeline(depthTest, depthWrite, (omL & OtherMode::CVG_DST_WRAP) != 0);
}

// The call's scissor, scaled as its scissor mode says (1: stretched, 2: with
// the aspect fix) or else by the draw kind's own factor and shift.
IntRect callScissor(const DrawCall& call, const PairScaling& s, float defaultK, std::int32_t defaultD) {
    float k = defaultK;
    std::int32_t d = defaultD;
    // Rectangles pass their own factor and shift as defaults, and indexed draws pq.k with no
    // shift, so the scissor follows what it cuts. Modes other than 1 and 2 keep these.
    if (call.scissorMode == 1) {
        k = 1.0f;
        d = 0;
    } else if (call.scissorMode == 2) {
        k = s.q.aspectFix;
        d = s.misalignment;
    }
    return scaleRectangle(
        call.scissor, s.params.resolutionScale, s.nativeWidth, k, s.g, d, call.scissorLeftOrigin, call.scissorRightOrigin);
}

// A rectangle is stretched over the widened screen when it spans the pair
// with no anchored edge or comes from a tile copy, unless its render mode
// says otherwise (1: stretched, 2: not).
bool rectangleStretched(const DrawCall& call, const DrawData& data, const FixedRect& pairRect) {
    bool stretched = call.rectLeftOrigin == noOrigin && call.rectRightOrigin == noOrigin && call.rect.ulx <= pairRect.ulx &&
        call.rect.lrx >= pairRect.lrx;
    // One tile copy among the call's tiles is enough. The second limit keeps a tile range that
    // runs past the list from being read.
    for (std::uint32_t t = call.tileIndex; t < call.tileIndex + call.tileCount && t < data.callTiles.size(); t++) {
        stretched = stretched || data.callTiles[t].fromTileCopy;
    }
    // Tested last, so an explicit mode overrides both the span and the tile copies.
    if (call.rectRenderMode == 1) {
        stretched = true;
    } else if (call.rectRenderMode == 2) {
        stretched = false;
    }
    return stretched;
}

// Turns the rectangle's pixel edges into the scale and offset that place a unit quad. For 320 by
// 240 with k 0.75 and scales 4 and 3, L is 160, R 1120, T 0 and B 720; on a 1280 by 720 target the
// scale becomes 0.75 by 1 and the offset 0.
void setRectangleDraw(Instruction& instruction, const DrawCall& call, const DrawData& data, const PairScaling& s) {
    const FramebufferRenderer::PairParams& params = s.params;
    const PairQuantities& q = s.q;
    instruction.type = InstructionType::DrawRectangle;
    instruction.start = call.rectVertexIndex;
    const bool stretched = rectangleStretched(call, data, s.pairRect);
    const float k = stretched ? 1.0f : q.aspectFix;
    const std::int32_t d = stretched ? 0 : s.misalignment;
    const float scaleX = params.resolutionScale.x;
    const float scaleY = params.resolutionScale.y;
    const auto edge = [&](std::int32_t value, std::uint16_t edgeOrigin) {
        const float base = edgeBase(s.nativeWidth, edgeOrigin, s.g);
        // Edges round to the nearest pixel here, where scaleRectangle rounds outwards. Anchored
        // edges then fall to a multiple of the vertical scale and move left by d.
        float e = std::roundf(((float(value) - base) * k + base) * scaleX);
        if (hasOrigin(edgeOrigin)) {
            if (scaleY != 0.0f) {
                e -= std::fmod(e, scaleY);
            }
            e -= float(d);
        }
        return e;
    };
    const float L = edge(call.rect.left(true), call.rectLeftOrigin);
    const float R = edge(call.rect.right(true), call.rectRightOrigin);
    const float T = std::roundf(float(call.rect.top(true)) * scaleY);
    const float B = std::roundf(float(call.rect.bottom(true)) * scaleY);
    const float width = R - L;
    const float height = B - T;
    instruction.screenScale = {q.W > 0.0f ? width / q.W : 0.0f, q.H > 0.0f ? height / q.H : 0.0f};
    const float cx = L + width / 2.0f;
    const float cy = T + height / 2.0f;
    // The offset is the centre's distance from the middle of the target, with y pointing up: a
    // centre at 180 of 720 gives (360 - 180) / 360 = 0.5. rasterConstants turns y over again.
    instruction.screenOffset = {q.W > 0.0f ? (cx - q.W / 2.0f) / (q.W / 2.0f) + q.halfPixel.x : 0.0f,
        q.H > 0.0f ? (q.H / 2.0f - cy) / (q.H / 2.0f) + q.halfPixel.y : 0.0f};
    // Noise passes go only to rectangles that ask for noise dithering and neither compare nor
    // update depth. negativeNoise is set only along with postBlendNoise, and swaps the two passes
    // for a single one.
    if (params.postBlendNoise && (call.renderParams.omH & rgbDitherMask) == OtherMode::G_CD_NOISE &&
        (call.renderParams.omL & (OtherMode::Z_CMP | OtherMode::Z_UPD)) == 0) {
        instruction.flags |= Instruction::postBlendNoise;
        if (params.postBlendNoiseNegative) {
            instruction.flags |= Instruction::negativeNoise;
        }
    }
    instruction.scissor = callScissor(call, s, k, d);
}

// A projected draw's scissor also stays inside the projection's clamp box.
IntRect clampedScissor(const DrawCall& call, const PairScaling& s, const ProjectionQuantities& pq) {
    // The shift is 0, since projected draws are not moved by the misalignment; scissor mode 2
    // still brings its own.
    IntRect scissor = callScissor(call, s, pq.k, 0);
    scissor.left = std::max(scissor.left, pq.clampBox.left);
    scissor.top = std::max(scissor.top, pq.clampBox.top);
    scissor.right = std::min(scissor.right, pq.clampBox.right);
    scissor.bottom = std::min(scissor.bottom, pq.clampBox.bottom);
    return scissor;
}

} // namespace

// Appends one entry per draw call taken to instructions, renderIndices and instructionRenderParams
// together, including calls that draw nothing. An instruction's index is therefore also its index
// in the two streams, which the recorder passes on as renderIndex. Each projection with calls
// taken ends up as one group with one list.
void GPUFramebufferRenderer::buildInstructions(const PairParams& params, PairResources& resources) {
    Workload& w = *params.workload;
    const FramebufferPair& pair = w.fbPairs[params.pairIndex];
    const DrawData& data = w.drawData;
    const FixedRect& pairRect = pair.rect;
    const PairQuantities q = pairQuantities(params, pairRect);
    resources.viewport = vantil::RenderViewport {0.0f, 0.0f, q.W, q.H, 0.0f, 1.0f};
    // Goes back from the target's height to native lines, 720 / 3 = 240, so that pixelToNDC maps 0
    // to 240 onto a range of 2.
    const float nativeHeight = params.resolutionScale.y > 0.0f ? q.H / params.resolutionScale.y : q.H;
    resources.pixelToNDC = {
        params.nativeWidth > 0 ? 2.0f / float(params.nativeWidth) : 1.0f, nativeHeight > 0.0f ? 2.0f / nativeHeight : 1.0f};
    resources.highPrecision = shaderLibrary != nullptr && shaderLibrary->usesHDR;
    const bool hasColor = params.cacheEntry != nullptr && params.cacheEntry->colorTarget != nullptr;
    const PairScaling scaling {
        params, q, pairRect, std::int32_t(params.nativeWidth), params.extendedAspectWeight, std::int32_t(params.horizontalMisalignment)};
    auto* cache = dynamic_cast<GPURasterShaderCache*>(params.shaderCache);
    GPURasterShaderUber* uber = cache != nullptr ? cache->getGPUUber() : nullptr;

    // The draw records of earlier pairs come first in the workload's streams.
    std::uint32_t instanceIndex = 0;
    // Earlier pairs count in full, whether or not they were drawn: after pairs of 5 and 7 calls
    // this pair starts at 12.
    for (std::uint32_t p = 0; p < params.pairIndex; p++) {
        instanceIndex += w.fbPairs[p].drawCallCount;
    }

    std::uint32_t drawsTaken = 0;
    for (std::uint32_t j = 0; j < pair.projectionCount; j++) {
        const Projection& projection = pair.projections[j];
        const std::uint32_t projectionBase = instanceIndex;
        // Advanced before the checks below, so a skipped projection still uses up its numbers and
        // later calls keep matching their draw records.
        instanceIndex += projection.drawCallCount;
        if (drawsTaken >= params.maxDraws) {
            break;
        }
        if (projection.scissor.isNull()) {
            continue;
        }
        const bool indexed = projection.usesTriangleIndices();
        const std::uint32_t vp = projection.transformIndex;
        const RSPViewport viewport = vp < data.rspViewports.size() ? data.rspViewports[vp] : RSPViewport {};
        // A transform index past the lists falls back to defaults. The ratios 1, 1, -1, -1 make
        // the clip rectangle equal the viewport.
        const std::array<std::int16_t, 4> clipRatios =
            vp < data.viewportClipRatios.size() ? data.viewportClipRatios[vp] : std::array<std::int16_t, 4> {1, 1, -1, -1};
        const std::uint16_t origin = vp < data.viewportOrigins.size() ? data.viewportOrigins[vp] : noOrigin;
        const ProjectionQuantities pq =
            projectionQuantities(params, q, pairRect, projection.scissor, indexed, viewport, clipRatios, indexed ? origin : noOrigin);

        std::vector<std::uint32_t> list;
        // Index of the VertexTestZ instruction whose draws are being collected, or -1. Test mode 1
        // opens a group and mode 2 closes it; being local to the projection, it can't reach into
        // the next one.
        std::int64_t openGroup = -1;
        for (std::uint32_t c = 0; c < projection.drawCallCount && drawsTaken < params.maxDraws; c++, drawsTaken++) {
            const DrawCall& call = projection.drawCalls[c];
            const auto index = std::uint32_t(instructions.size());
            RenderIndices record;
            record.instanceIndex = projectionBase + c;
            record.faceIndicesStart = call.faceIndicesStart;
            record.rdpTileIndex = call.tileIndex;
            record.rdpTileCount = call.tileCount;
            record.highlightColor = call.highlightColor;
            renderIndices.push_back(record);
            instructionRenderParams.push_back(call.renderParams);

            Instruction instruction;
            instruction.triangleCount = call.triangleCount;
            // Fill mode is tested first, so such a call becomes a clear whatever its test mode,
            // and an open group stays open across it.
            if ((call.otherModeH & cycleTypeMask) == OtherMode::G_CYC_FILL) {
                setClear(instruction, call, scaling, hasColor, pair.colorSiz, resources.highPrecision);
            } else if (call.testZMode == 2) {
                instruction.type = InstructionType::None;
                openGroup = -1;
            } else if (call.testZMode == 1) {
                instruction.type = InstructionType::VertexTestZ;
                instruction.testZ.resolutionScale = {params.resolutionScale.x, params.resolutionScale.y};
                instruction.testZ.vertexIndex = call.testZVertex;
                // The source starts one triangle (three indices) after the call's own start. The
                // count begins at 0 and grows with each indexed draw that joins the group.
                instruction.testZ.srcIndexStart = call.faceIndicesStart + 3;
                instruction.testZ.dstIndexStart = testZIndexCursor;
                instruction.testZ.indexCount = 0;
                openGroup = index;
            } else {
                instruction.key = call.renderParams;
                instruction.pipeline = drawPipeline(call, params, cache, uber);
                if (openGroup >= 0) {
                    instruction.flags |= Instruction::secondIndexView;
                }
                switch (projection.type) {
                case Projection::Type::Perspective:
                case Projection::Type::Orthographic:
                    instruction.type = InstructionType::DrawIndexed;
                    // Draws in a group read the tested indices at the cursor, not the uploaded
                    // ones. With the cursor at 0, draws of 4 and 2 triangles start at 0 and 12,
                    // and the group's count and the cursor both reach 18.
                    instruction.start = openGroup >= 0 ? testZIndexCursor : call.faceIndicesStart;
                    instruction.screenScale = {pq.hs, 1.0f};
                    instruction.screenOffset = {pq.offsetX, q.halfPixel.y};
                    instruction.scissor = clampedScissor(call, scaling, pq);
                    if (openGroup >= 0) {
                        // Reached by index rather than through a kept reference, because pushing
                        // instructions can move their storage.
                        instructions[std::size_t(openGroup)].testZ.indexCount += 3 * call.triangleCount;
                        testZIndexCursor += 3 * call.triangleCount;
                    }
                    break;
                case Projection::Type::Triangle:
                    instruction.type = InstructionType::DrawTriangles;
                    // Plain triangles share the rectangles' vertex streams, so their start is a
                    // vertex, not an index.
                    instruction.start = call.rectVertexIndex;
                    instruction.screenScale = {1.0f, 1.0f};
                    instruction.screenOffset = q.halfPixel;
                    instruction.scissor = callScissor(call, scaling, q.aspectFix, 0);
                    break;
                case Projection::Type::Rectangle:
                    setRectangleDraw(instruction, call, data, scaling);
                    break;
                default:
                    // No instruction kind of its own: kept as a record only.
                    instruction.type = InstructionType::None;
                    break;
                }
            }
            instructions.push_back(instruction);
            list.push_back(index);
        }
        if (!list.empty()) {
            resources.groups.push_back({std::uint32_t(resources.instructionLists.size()), 0});
            resources.instructionLists.push_back(std::move(list));
        }
    }
}

} // namespace Ostrel

// ---- Textures ---------------------------------------------------------------------------

namespace Ostrel {

// Runs before updateDrawTextures, which takes slots for tile copies out of this mirror. The last
// workload's copies are dropped first, since their slots were theirs for that workload only.
void GPUFramebufferRenderer::updateTextureCache(TextureCache* textureCache) {
    tileCopyBindings.clear();
    tileCopyBarriers.clear();
    if (textureCache != nullptr && textureCacheAccess.mirror) {
        textureCacheAccess.mirror(textureCache, mirror);
    }
}

void GPUFramebufferRenderer::updateDrawTextures(const CallTile* callTiles, std::uint32_t count, GPUTile* gpuTiles,
    FramebufferManager& framebufferManager, TextureCache* textureCache, std::uint64_t frame) {
    // Where these references start among the workload's.
    std::uint32_t first = 0;
    // Tiles inside the workload's own list are numbered by address, so tileSlots and tileWindows
    // can use the draw calls' tile indices; a list from elsewhere starts at 0.
    if (workload != nullptr && !workload->drawData.callTiles.empty() && callTiles >= workload->drawData.callTiles.data() &&
        callTiles < workload->drawData.callTiles.data() + workload->drawData.callTiles.size()) {
        first = static_cast<std::uint32_t>(callTiles - workload->drawData.callTiles.data());
    }
    if (tileSlots.size() < std::size_t {first} + count) {
        tileSlots.resize(std::size_t {first} + count, dummySlot);
    }
    for (std::uint32_t i = 0; i < count; i++) {
        const CallTile& reference = callTiles[i];
        GPUTile& gpu = gpuTiles[i];
        // Stays at dummySlot when the tile is invalid or its texture can't be had; the tile then
        // takes no entry in a window.
        tileSlots[first + i] = dummySlot;
        if (!reference.valid) {
            continue;
        }
        if (reference.fromTileCopy) {
            const auto found = framebufferManager.tileCopies.find(reference.texture);
            if (found == framebufferManager.tileCopies.end() || found->second.texture == nullptr) {
                continue; // not made on the GPU: the record stays as it was
            }
            const TileCopy& copy = found->second;
            // How much larger the copy is than the area sampled: 256 pixels for a sample width of
            // 64 give 4. A zero size keeps 1 and avoids the division.
            const float scaleS = reference.sampleWidth > 0 ? float(copy.width) / float(reference.sampleWidth) : 1.0f;
            const float scaleT = reference.sampleHeight > 0 ? float(copy.height) / float(reference.sampleHeight) : 1.0f;
            gpu.ulScale = {copy.ulScaleS ? scaleS : 1.0f, copy.ulScaleT ? scaleT : 1.0f};
            gpu.tcScale = {scaleS, scaleT};
            gpu.texelShift[0] = std::int32_t(copy.texelShiftS);
            gpu.texelShift[1] = std::int32_t(copy.texelShiftT);
            gpu.texelMask[0] = copy.texelMaskS;
            gpu.texelMask[1] = copy.texelMaskT;
            gpu.textureDimensions = {float(copy.textureWidth), float(copy.textureHeight), 1.0f};
            // The low five flag bits are replaced as a whole; a tlutMode other than 0 gives 6
            // instead of 7, which leaves bit 0 clear.
            gpu.flags = (gpu.flags & ~31u) | (reference.tlutMode != 0 ? 6u : 7u);
            std::uint32_t slot = 0;
            // A copy borrows a slot from the mirror, a free one first or else a new one past the
            // end, so that it is indexed just like a cached texture.
            if (!mirror.freeIndices.empty()) {
                slot = mirror.freeIndices.back();
                mirror.freeIndices.pop_back();
            } else {
                slot = mirror.slotCount++;
            }
            gpu.textureIndex = slot;
            tileSlots[first + i] = slot;
            tileCopyBindings.push_back({copy.texture.get(), slot, nullptr});
            tileCopyBarriers.push_back({copy.texture.get(), vantil::RenderTextureLayout::SHADER_READ});
            continue;
        }
        CachedTextureUse use;
        if (textureCache == nullptr || !textureCacheAccess.use || !textureCacheAccess.use(textureCache, reference.texture, frame, use)) {
            continue;
        }
        const std::uint32_t index = use.index;
        const float2 scale = use.scale;
        const float3 dimensions = use.dimensions;
        const bool replaced = use.replaced;
        const bool mipmaps = use.mipmaps;
        const bool shifted = use.shifted;
        gpu.ulScale = scale;
        gpu.tcScale = scale;
        gpu.texelShift[0] = gpu.texelShift[1] = 0;
        gpu.texelMask[0] = gpu.texelMask[1] = 0xFFFFFFFFu;
        gpu.textureIndex = index;
        gpu.textureDimensions.x = dimensions.x;
        gpu.textureDimensions.y = dimensions.y;
        // The reference's own flag: it samples the raw TMEM image (a load
        // that reaches past TMEM, cached undecoded). Every other load, a
        // palette one too, is decoded with its palette applied, and that
        // decoded texture is what its slot binds.
        const bool ownFlag = reference.exceedsTMEM;
        // The low six bits are rebuilt from scratch, so nothing of an earlier texture remains in
        // them. A replaced texture is never marked as raw TMEM.
        std::uint32_t flags = gpu.flags & ~63u;
        flags |= replaced ? 2u : 0u;
        flags |= (!replaced && ownFlag) ? 8u : 0u;
        flags |= mipmaps ? 16u : 0u;
        flags |= shifted ? 32u : 0u;
        gpu.flags = flags;
        tileSlots[first + i] = index;
    }
    if (descriptorIndexing) {
        // Slots past the set's reach sample the dummy in its last entry.
        for (std::uint32_t i = 0; i < count; i++) {
            if (tileSlots[first + i] != dummySlot && tileSlots[first + i] >= maxTextureSlots - 1) {
                gpuTiles[i].textureIndex = maxTextureSlots - 1;
            }
        }
    } else if (workload != nullptr) {
        assignTextureWindows(*workload, gpuTiles, first, count);
    }
}

// Packs slots into windows greedily, in draw order. A draw sees one window only, so all its tiles
// must fit there together; each bound tile's textureIndex then becomes its position in that
// window, and one slot can appear in several windows.
void GPUFramebufferRenderer::assignTextureWindows(Workload& w, GPUTile* gpuTiles, std::uint32_t first, std::uint32_t count) {
    const std::uint32_t end = first + count;
    if (tileWindows.size() < end) {
        tileWindows.resize(end, 0);
    }
    const std::uint32_t capacity = RasterTextureArrayDescriptorSet::boundedCapacity;
    std::vector<std::uint32_t> needed;
    for (std::uint32_t p = 0; p < w.fbPairCount; p++) {
        const FramebufferPair& pair = w.fbPairs[p];
        for (std::uint32_t j = 0; j < pair.projectionCount; j++) {
            const Projection& projection = pair.projections[j];
            for (std::uint32_t c = 0; c < projection.drawCallCount; c++) {
                const DrawCall& call = projection.drawCalls[c];
                // Only draws whose tiles lie wholly in the range just updated are placed, because
                // gpuTiles covers no others.
                if (call.tileCount == 0 || call.tileIndex < first || call.tileIndex + call.tileCount > end) {
                    continue;
                }
                if (windowCount == 0) {
                    windowCount = 1;
                    if (windows.empty()) {
                        windows.emplace_back();
                    }
                    windows[0].slots.clear();
                }
                // The slots this draw adds to the current window.
                needed.clear();
                const std::vector<std::uint32_t>* current = &windows[windowCount - 1].slots;
                for (std::uint32_t t = call.tileIndex; t < call.tileIndex + call.tileCount; t++) {
                    const std::uint32_t slot = tileSlots[t];
                    if (slot == dummySlot) {
                        continue;
                    }
                    if (std::find(current->begin(), current->end(), slot) == current->end() &&
                        std::find(needed.begin(), needed.end(), slot) == needed.end()) {
                        needed.push_back(slot);
                    }
                }
                // With room for 8, 7 in use and 2 new slots needed, the whole draw moves to a
                // fresh window, and any of its slots already in the old window are listed again
                // there.
                if (current->size() + needed.size() > capacity) {
                    windowCount++;
                    if (windows.size() < windowCount) {
                        windows.emplace_back();
                    }
                    windows[windowCount - 1].slots.clear();
                }
                // Looked up again, because opening a window may have moved the windows and left
                // current pointing at freed storage.
                std::vector<std::uint32_t>& slots = windows[windowCount - 1].slots;
                for (std::uint32_t t = call.tileIndex; t < call.tileIndex + call.tileCount; t++) {
                    tileWindows[t] = windowCount - 1;
                    const std::uint32_t slot = tileSlots[t];
                    if (slot == dummySlot) {
                        continue;
                    }
                    auto found = std::find(slots.begin(), slots.end(), slot);
                    if (found == slots.end()) {
                        slots.push_back(slot);
                        found = slots.end() - 1;
                    }
                    gpuTiles[t - first].textureIndex = static_cast<std::uint32_t>(found - slots.begin());
                }
            }
        }
    }
}

// Returns the slots whose entries must be written and records their versions as bound, so the
// caller has to write them. Versions are compared slot by slot, and only when the mirror's change
// counter or an earlier tile copy gives a reason to look.
std::vector<std::uint32_t> GPUFramebufferRenderer::slotsToBind(bool setRecreated) {
    std::vector<std::uint32_t> result;
    // A new set, or the other choice of replacements, rewrites every slot.
    const bool rebindAll = setRecreated || !slotsEverBound || mirror.replacementsEnabled != boundReplacementsEnabled;
    if (rebindAll) {
        boundVersions.assign(mirror.slotCount, 0);
        boundReplacementsEnabled = mirror.replacementsEnabled;
        slotsEverBound = true;
    }
    boundVersions.resize(mirror.slotCount, 0);
    if (rebindAll || rescanSlots || mirror.changeCounter != boundChangeCounter) {
        // Tile copies can push slotCount past the cache's own lists, hence the second limit.
        for (std::uint32_t i = 0; i < mirror.slotCount && i < mirror.versions.size(); i++) {
            if (!rebindAll && mirror.versions[i] == boundVersions[i]) {
                continue;
            }
            boundVersions[i] = mirror.versions[i];
            if (mirror.cached[i].texture != nullptr) {
                result.push_back(i);
            }
        }
        boundChangeCounter = mirror.changeCounter;
        rescanSlots = false;
    }
    // Tile copies hold their slots for this workload only: the next one
    // looks at those slots again.
    for (const TextureBinding& binding : tileCopyBindings) {
        result.push_back(binding.slot);
        if (binding.slot < boundVersions.size()) {
            boundVersions[binding.slot] = 0;
        }
        // The change counter may stand still while the slot's entry still shows the old copy.
        // Version 0 and the forced scan let the cached texture, if there is one, be bound again.
        rescanSlots = true;
    }
    return result;
}

} // namespace Ostrel

// ---- Uploads and descriptor sets --------------------------------------------------------

namespace Ostrel {

// Call this once the pairs are added. submit creates the buffers before it returns, so the
// descriptor sets below can name them, but the uploader's thread reads the vectors and frameParams
// later: they must not change until waitForUploaders has returned.
void GPUFramebufferRenderer::upload(RenderWorker* worker, Workload& w) {
    if (uploader == nullptr) {
        return;
    }
    BufferUploader::Upload indices;
    indices.data = renderIndices.data();
    indices.begin = 0;
    indices.end = renderIndices.size();
    indices.stride = sizeof(RenderIndices);
    indices.bufferFlags = vantil::RenderBufferFlags::STORAGE;
    indices.target = &renderIndicesTarget;
    BufferUploader::Upload renderParams = indices;
    renderParams.data = instructionRenderParams.data();
    renderParams.end = instructionRenderParams.size();
    renderParams.stride = sizeof(RenderParams);
    renderParams.target = &renderParamsTarget;
    BufferUploader::Upload frame;
    frame.data = &frameParams;
    frame.begin = 0;
    frame.end = 1;
    frame.stride = sizeof(FrameParams);
    frame.bufferFlags = vantil::RenderBufferFlags::CONSTANT;
    frame.target = &frameParamsTarget;
    uploader->submit(worker, {indices, renderParams, frame});
    updateDescriptorSets(w);
    updateVertexTestZDescriptorSet(w);
}

// With descriptor indexing one set serves both texture kinds and window is ignored. Otherwise a
// window past the end gives null.
RasterTextureArrayDescriptorSet* GPUFramebufferRenderer::windowSet(std::uint32_t window, bool tmem) {
    if (descriptorIndexing) {
        return textureSet.get();
    }
    if (window >= windows.size()) {
        return nullptr;
    }
    return tmem ? windows[window].texturesTMEM.get() : windows[window].textures2D.get();
}

void GPUFramebufferRenderer::updateDescriptorSets(Workload& w) {
    if (device == nullptr || commonSet == nullptr || commonSet->get() == nullptr) {
        return;
    }
    ensureDummyTextures();
    // Bound wherever a real buffer is missing, so the common set's buffer entries written here
    // have something to name.
    if (emptyBuffer == nullptr) {
        emptyBuffer = device->createBuffer(vantil::RenderBufferDesc {
            256, vantil::RenderHeapType::DEFAULT, vantil::RenderBufferFlags::STORAGE | vantil::RenderBufferFlags::CONSTANT, false});
    }
    vantil::RenderDescriptorSet* set = commonSet->get();
    const auto bindStructured = [&](std::uint32_t index, const vantil::RenderBuffer* buffer, std::uint32_t stride) {
        const vantil::RenderStructuredBufferView view {stride, 0};
        set->setBuffer(index, buffer != nullptr ? buffer : emptyBuffer.get(), 0, &view);
    };
    set->setBuffer(
        commonSet->FrParams, frameParamsTarget.buffer != nullptr ? frameParamsTarget.buffer.get() : emptyBuffer.get(), sizeof(FrameParams));
    bindStructured(commonSet->instanceRenderIndices, renderIndicesTarget.buffer.get(), sizeof(RenderIndices));
    bindStructured(commonSet->instanceRDPParams, w.drawBuffer(DrawBuffer::rdpParams).buffer.get(), sizeof(RDPParams));
    bindStructured(commonSet->RDPTiles, w.drawBuffer(DrawBuffer::rdpTiles).buffer.get(), sizeof(RDPTile));
    bindStructured(commonSet->GPUTiles, w.drawBuffer(DrawBuffer::gpuTiles).buffer.get(), sizeof(GPUTile));
    bindStructured(commonSet->DynamicRenderParams, renderParamsTarget.buffer.get(), sizeof(RenderParams));

    // What a slot's entry shows: its tile copy this workload, else the
    // texture map's texture.
    const auto slotTexture = [&](std::uint32_t slot) {
        // Tile copies come first: their slots were only borrowed, and the mirror does not know
        // their textures.
        for (const TextureBinding& binding : tileCopyBindings) {
            if (binding.slot == slot) {
                return SlotTexture {binding.texture, binding.view, false};
            }
        }
        return slot != dummySlot ? mirror.textureOf(slot) : SlotTexture {};
    };

    if (descriptorIndexing) {
        bool recreated = false;
        // One entry more than the slots, for the dummy at the end. With 99 slots a set of fewer
        // than 100 entries is replaced by one of 150, so the next few textures need no new set.
        const std::uint32_t reach = std::min(mirror.slotCount + 1, maxTextureSlots);
        if (textureSet == nullptr || textureSet->capacity < reach) {
            textureSet = std::make_unique<RasterTextureArrayDescriptorSet>(grownTextureCapacity(mirror.slotCount), true, device);
            recreated = true;
            textureSet->get()->setTexture(
                textureSet->gTextures + textureSet->capacity - 1, dummyTexture.get(), vantil::RenderTextureLayout::SHADER_READ);
        }
        for (const std::uint32_t slot : slotsToBind(recreated)) {
            const SlotTexture texture = slotTexture(slot);
            // Keeps the last entry for the dummy, where updateDrawTextures sends slots out of
            // reach.
            if (texture.texture != nullptr && slot < textureSet->capacity - 1) {
                textureSet->get()->setTexture(
                    textureSet->gTextures + slot, texture.texture, vantil::RenderTextureLayout::SHADER_READ, texture.view);
            }
        }
        return;
    }

    // The bounded windows: every entry is written, the other kind's entries
    // and unused ones with the dummies.
    if (windowCount == 0) {
        // Even a workload whose draws use no textures gets one window, so sets 1 and 2 have
        // something to bind.
        windowCount = 1;
        if (windows.empty()) {
            windows.emplace_back();
        }
        windows[0].slots.clear();
    }
    slotsToBind(false); // keeps the bookkeeping for a later switch of mode
    for (std::uint32_t k = 0; k < windowCount; k++) {
        TextureWindow& window = windows[k];
        if (window.textures2D == nullptr) {
            window.textures2D =
                std::make_unique<RasterTextureArrayDescriptorSet>(RasterTextureArrayDescriptorSet::boundedCapacity, false, device);
            window.texturesTMEM =
                std::make_unique<RasterTextureArrayDescriptorSet>(RasterTextureArrayDescriptorSet::boundedCapacity, false, device);
        }
        window.textures2D->fill(dummyTexture.get(), vantil::RenderTextureLayout::SHADER_READ);
        window.texturesTMEM->fill(dummyTMEMTexture.get(), vantil::RenderTextureLayout::SHADER_READ);
        for (std::uint32_t i = 0; i < window.slots.size(); i++) {
            const SlotTexture texture = slotTexture(window.slots[i]);
            if (texture.texture == nullptr) {
                continue;
            }
            // Each texture goes to the set of its kind, and the other set keeps its dummy at the
            // same index. That index, i, is the textureIndex assignTextureWindows gave the tiles.
            RasterTextureArrayDescriptorSet* target = texture.tmem ? window.texturesTMEM.get() : window.textures2D.get();
            target->get()->setTexture(target->gTextures + i, texture.texture, vantil::RenderTextureLayout::SHADER_READ, texture.view);
        }
    }
}

void GPUFramebufferRenderer::updateVertexTestZDescriptorSet(Workload& w) {
    // With no tested indices the set is left as it is, possibly not yet made, and VertexTestZ
    // instructions do nothing without it.
    if (device == nullptr || w.testZIndexCount == 0) {
        return;
    }
    if (testZSet == nullptr) {
        testZSet = std::make_unique<RSPVertexTestZDescriptorSet>(device);
    }
    vantil::RenderDescriptorSet* set = testZSet->get();
    const vantil::RenderStructuredBufferView positions {16, 0};
    const vantil::RenderStructuredBufferView indices {4, 0};
    if (const vantil::RenderBuffer* buffer = w.outputBuffer(OutputBuffer::screenPositions).buffer.get(); buffer != nullptr) {
        set->setBuffer(testZSet->screenPos, buffer, 0, &positions);
    }
    if (const vantil::RenderBuffer* buffer = w.drawBuffer(DrawBuffer::faceIndices).buffer.get(); buffer != nullptr) {
        set->setBuffer(testZSet->srcFaceIndices, buffer, w.drawData.faceIndices.size() * 4, &indices);
    }
    if (const vantil::RenderBuffer* buffer = w.outputBuffer(OutputBuffer::testZFaceIndices).buffer.get(); buffer != nullptr) {
        set->setBuffer(testZSet->dstFaceIndices, buffer, std::uint64_t {w.testZIndexCount} * 4, &indices);
    }
}

// Records, in order, the layouts of new dummies, the uploads, the vertex passes and the barriers
// that make tile copies readable. The extra uploaders' buffers become readable before the vertex
// passes run; this renderer's own, which the common set names for the draws, become so afterwards.
void GPUFramebufferRenderer::recordSetup(RenderWorker* worker, const std::vector<BufferUploader*>& uploaders,
    VertexProcessor* vertexProcessor, VertexProcessor* worldPass, Workload& w) {
    vantil::RenderCommandList* list = worker != nullptr ? worker->getCommandList() : nullptr;
    if (list == nullptr) {
        return;
    }
    if (!dummyColorBarrierDone || !dummyDepthBarrierDone || !dummyTexturesBarrierDone) {
        textureBarriers(list, vantil::RenderBarrierScope::GRAPHICS | vantil::RenderBarrierScope::COMPUTE,
            {{dummyColorBarrierDone ? nullptr : dummyColorTexture.get(), vantil::RenderTextureLayout::SHADER_READ},
                {dummyDepthBarrierDone ? nullptr : dummyDepthTexture.get(), vantil::RenderTextureLayout::DEPTH_READ},
                {dummyTexturesBarrierDone ? nullptr : dummyTexture.get(), vantil::RenderTextureLayout::SHADER_READ},
                {dummyTexturesBarrierDone ? nullptr : dummyTMEMTexture.get(), vantil::RenderTextureLayout::SHADER_READ}});
        // Marked done only if the texture exists, so one made later still gets its barrier.
        dummyColorBarrierDone = dummyColorTexture != nullptr;
        dummyDepthBarrierDone = dummyDepthTexture != nullptr;
        dummyTexturesBarrierDone = dummyTexture != nullptr;
    }
    for (BufferUploader* extra : uploaders) {
        extra->recordBarriersBefore(worker);
    }
    if (uploader != nullptr) {
        uploader->recordBarriersBefore(worker);
    }
    for (BufferUploader* extra : uploaders) {
        extra->recordCopies(worker);
    }
    if (uploader != nullptr) {
        uploader->recordCopies(worker);
    }
    for (BufferUploader* extra : uploaders) {
        extra->recordBarriersAfter(worker);
    }
    if (vertexProcessor != nullptr) {
        vertexProcessor->record(worker, shaderLibrary, w);
    }
    if (worldPass != nullptr) {
        worldPass->record(worker, shaderLibrary, w);
    }
    if (uploader != nullptr) {
        uploader->recordBarriersAfter(worker);
    }
    // Remembered for waitForUploaders, so these uploaders have to stay alive until it has run.
    extraUploaders = uploaders;
    if (!tileCopyBarriers.empty()) {
        list->barriers(vantil::RenderBarrierScope::GRAPHICS | vantil::RenderBarrierScope::COMPUTE, nullptr, 0, tileCopyBarriers.data(),
            static_cast<std::uint32_t>(tileCopyBarriers.size()));
    }
}

// The copies recorded in recordSetup read upload memory that the threads may still be filling, so
// this has to return before the worker's list is executed. It waits for the extra uploaders of the
// latest recordSetup.
void GPUFramebufferRenderer::waitForUploaders() {
    if (uploader != nullptr) {
        uploader->waitForUploads();
    }
    for (BufferUploader* extra : extraUploaders) {
        extra->waitForUploads();
    }
}

void GPUFramebufferRenderer::endWorkload() {
    // resetWorkload leaves the count alone, so it runs on across workloads. The uploader reads
    // frameParams from its own thread, so its work has to be done before this changes them.
    frameParams.frameCount++;
}

// ---- Recording --------------------------------------------------------------------------

void GPUFramebufferRenderer::recordFramebufferPair(RenderWorker* worker, std::uint32_t pairNumber) {
    vantil::RenderCommandList* list = worker != nullptr ? worker->getCommandList() : nullptr;
    // pairs can hold entries of an earlier, longer workload; pairCounter tells which are current.
    if (list == nullptr || pairNumber >= pairs.size() || pairNumber >= pairCounter) {
        return;
    }
    PairResources& resources = pairs[pairNumber];
    FramebufferCacheEntry* entry = resources.cacheEntry;
    if (entry == nullptr || entry->framebuffer == nullptr) {
        return;
    }
    GPURenderTarget* color = entry->colorTarget != nullptr ? gpuTarget(entry->colorTarget) : nullptr;
    GPURenderTarget* depth = entry->depthTarget != nullptr ? gpuTarget(entry->depthTarget) : nullptr;
    textureBarriers(list, vantil::RenderBarrierScope::GRAPHICS,
        {{color != nullptr ? color->texture.get() : nullptr, vantil::RenderTextureLayout::COLOR_WRITE},
            {depth != nullptr ? depth->texture.get() : nullptr, vantil::RenderTextureLayout::DEPTH_WRITE}});
    DepthState depthState = DepthState::Writable;
    list->setFramebuffer(entry->framebuffer.get());
    for (const PairResources::Group& group : resources.groups) {
        // Each group starts with writable depth, whatever the last one left. ReadOnly is only
        // reached through a depth target, so depth is not null here.
        if (depthState == DepthState::ReadOnly) {
            textureBarriers(list, vantil::RenderBarrierScope::GRAPHICS, {{depth->texture.get(), vantil::RenderTextureLayout::DEPTH_WRITE}});
            list->setFramebuffer(entry->framebuffer.get());
            depthState = DepthState::Writable;
        }
        recordInstructionList(list, resources, resources.instructionLists[group.listIndex], depthState);
    }
    if (color != nullptr) {
        color->markResolvePending();
    }
    if (depth != nullptr) {
        depth->markResolvePending();
    }
}

// Binds what graphics draws need besides pipeline, buffers and scissor: common set 0, texture sets
// 1 and 2, pair set 3 and the viewport. The pair set has to match the depth state, A for read-only
// and B for writable.
void GPUFramebufferRenderer::bindPassState(vantil::RenderCommandList* list, PairResources& resources, DepthState depthState) {
    if (pipelineLayout == nullptr) {
        return;
    }
    list->setGraphicsPipelineLayout(pipelineLayout);
    if (commonSet != nullptr) {
        list->setGraphicsDescriptorSet(commonSet->get(), 0);
    }
    if (RasterTextureArrayDescriptorSet* set = windowSet(boundWindow, false); set != nullptr) {
        list->setGraphicsDescriptorSet(set->get(), 1);
        list->setGraphicsDescriptorSet(windowSet(boundWindow, true)->get(), 2);
    }
    RasterFramebufferDescriptorSet* pairSet = depthState == DepthState::ReadOnly ? resources.setA.get() : resources.setB.get();
    if (pairSet != nullptr) {
        list->setGraphicsDescriptorSet(pairSet->get(), 3);
    }
    list->setViewports(&resources.viewport, 1);
}

// Layout, framebuffer and pair set have to change together, so that depth is not written while it
// is also read through set 3. The entry must have a depth target and a read-only framebuffer,
// which callers check through canSwitchDepth.
void GPUFramebufferRenderer::switchDepth(vantil::RenderCommandList* list, PairResources& resources, DepthState to, DepthState& depthState) {
    FramebufferCacheEntry* entry = resources.cacheEntry;
    GPURenderTarget* depth = gpuTarget(entry->depthTarget);
    const bool readOnly = to == DepthState::ReadOnly;
    textureBarriers(list, vantil::RenderBarrierScope::GRAPHICS,
        {{depth->texture.get(), readOnly ? vantil::RenderTextureLayout::DEPTH_READ : vantil::RenderTextureLayout::DEPTH_WRITE}});
    list->setFramebuffer(readOnly ? entry->depthReadOnlyFramebuffer.get() : entry->framebuffer.get());
    RasterFramebufferDescriptorSet* pairSet = readOnly ? resources.setA.get() : resources.setB.get();
    if (pairSet != nullptr && pipelineLayout != nullptr) {
        list->setGraphicsDescriptorSet(pairSet->get(), 3);
    }
    depthState = to;
}

void GPUFramebufferRenderer::recordInstructionList(
    vantil::RenderCommandList* list, PairResources& resources, const std::vector<std::uint32_t>& instructionList, DepthState& depthState) {
    FramebufferCacheEntry* entry = resources.cacheEntry;
    GPURenderTarget* color = entry->colorTarget != nullptr ? gpuTarget(entry->colorTarget) : nullptr;
    GPURenderTarget* depth = entry->depthTarget != nullptr ? gpuTarget(entry->depthTarget) : nullptr;
    GPURenderTarget* sizeTarget = color != nullptr ? color : depth;
    const auto targetWidth = std::int32_t(sizeTarget != nullptr ? sizeTarget->width : 0);
    const auto targetHeight = std::int32_t(sizeTarget != nullptr ? sizeTarget->height : 0);
    const bool canSwitchDepth = depth != nullptr && entry->depthReadOnlyFramebuffer != nullptr;

    // A depth-only pass gets the layout and sets too (with the dummy colour
    // texture), so its draws have what they read.
    bindPassState(list, resources, depthState);
    InstructionType lastType = InstructionType::None;
    bool lastIndexBit = false;
    IntRect lastScissor;
    const vantil::RenderPipeline* lastPipeline = nullptr;
    // Used after a compute dispatch, so that the next draw sets its buffers, scissor and pipeline
    // anew instead of relying on what was bound before.
    const auto forget = [&] {
        lastType = InstructionType::None;
        lastIndexBit = false;
        lastScissor = {};
        lastPipeline = nullptr;
    };

    for (const std::uint32_t index : instructionList) {
        const Instruction& instruction = instructions[index];
        switch (instruction.type) {
        case InstructionType::DrawIndexed:
        case InstructionType::DrawTriangles:
        case InstructionType::DrawRectangle: {
            const bool indexBit = (instruction.flags & Instruction::secondIndexView) != 0;
            if (instruction.type == InstructionType::DrawIndexed) {
                // Indexed draws also compare the index bit, because entering or leaving a test
                // group changes the index buffer while the type stays the same.
                if (lastType != instruction.type || lastIndexBit != indexBit) {
                    list->setVertexBuffers(0, triangleViews.data(), 3, inputSlots.data());
                    list->setIndexBuffer(indexBit ? &indexViewB : &indexViewA);
                }
            } else if (lastType != instruction.type) {
                list->setVertexBuffers(0, rectangleViews.data(), 3, inputSlots.data());
            }
            lastType = instruction.type;
            lastIndexBit = indexBit;
            const IntRect scissor = clampToTarget(instruction.scissor, targetWidth, targetHeight);
            if (instruction.scissor.isEmpty() || scissor.isEmpty()) {
                break;
            }
            // The draw's texture window (without descriptor indexing).
            const RenderIndices& record = renderIndices[index];
            // The first tile speaks for the draw, as assignTextureWindows puts all of a draw's
            // tiles in one window.
            if (!descriptorIndexing && record.rdpTileCount > 0 && record.rdpTileIndex < tileWindows.size() &&
                tileWindows[record.rdpTileIndex] != boundWindow && pipelineLayout != nullptr) {
                boundWindow = tileWindows[record.rdpTileIndex];
                list->setGraphicsDescriptorSet(windowSet(boundWindow, false)->get(), 1);
                list->setGraphicsDescriptorSet(windowSet(boundWindow, true)->get(), 2);
            }
            const std::uint32_t omL = instruction.key.omL;
            // A decal draw met while depth is writable goes to the read-only framebuffer, which
            // binds set A with the pair's real depth.
            if (canSwitchDepth && (omL & OtherMode::ZMODE_DEC) == OtherMode::ZMODE_DEC && depthState == DepthState::Writable) {
                switchDepth(list, resources, DepthState::ReadOnly, depthState);
            } else if (canSwitchDepth && (omL & OtherMode::Z_UPD) != 0 && depthState == DepthState::ReadOnly) {
                switchDepth(list, resources, DepthState::Writable, depthState);
            }
            if (instruction.pipeline == nullptr) {
                break; // nothing to draw with yet
            }
            if (scissor != lastScissor) {
                const vantil::RenderRect rect = toRenderRect(scissor);
                list->setScissors(&rect, 1);
                lastScissor = scissor;
            }
            if (instruction.pipeline != lastPipeline) {
                list->setPipeline(instruction.pipeline);
                lastPipeline = instruction.pipeline;
            }
            // index is also the draw's position in renderIndices and instructionRenderParams, so
            // its record can be found from the constants.
            const RasterParams constants = rasterConstants(instruction, index, resources.pixelToNDC);
            list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
            const std::uint32_t count = 3 * instruction.triangleCount;
            const auto draw = [&] {
                if (instruction.type == InstructionType::DrawIndexed) {
                    // start is a first index here and a first vertex below; the count is three per
                    // triangle either way, 6 for a rectangle of two.
                    list->drawIndexedInstanced(count, 1, instruction.start, 0, 0);
                } else {
                    list->drawInstanced(count, 1, instruction.start, 0);
                }
            };
            draw();
            if ((instruction.flags & Instruction::postBlendNoise) != 0) {
                // The noise is laid over the draw by repeating it with the same constants and
                // scissor, first with the plain noise pipeline and then with the subtracting one,
                // or just once with the negative one.
                const vantil::RenderPipeline* passes[2] = {postBlendNoisePipeline, postBlendNoiseSubtractPipeline};
                std::uint32_t passCount = 2;
                if ((instruction.flags & Instruction::negativeNoise) != 0) {
                    passes[0] = postBlendNoiseNegativePipeline;
                    passCount = 1;
                }
                for (std::uint32_t k = 0; k < passCount; k++) {
                    if (passes[k] != nullptr) {
                        list->setPipeline(passes[k]);
                        draw();
                    }
                }
                // The noise passes can have changed the pipeline, so the next draw must set its
                // own even if it matches this one.
                lastPipeline = nullptr;
            }
            break;
        }
        case InstructionType::Clear: {
            // Compared before clamping: only an exact match clears without a rectangle. One that
            // reaches past the target is clamped and passed as a rectangle.
            const bool whole = instruction.clearRect == IntRect {0, 0, targetWidth, targetHeight};
            const IntRect rect = clampToTarget(instruction.clearRect, targetWidth, targetHeight);
            if (!whole && rect.isEmpty()) {
                break;
            }
            const vantil::RenderRect clearRect = toRenderRect(rect);
            const vantil::RenderRect* rects = whole ? nullptr : &clearRect;
            const float4& v = instruction.clearValue;
            if (color != nullptr) {
                list->clearColor(0, {v.x, v.y, v.z, v.w}, rects, whole ? 0 : 1);
            } else if (depthState == DepthState::Writable) {
                // Depth is cleared only when the pair has no colour target, and only while it is
                // attached for writing.
                list->clearDepth(true, false, v.x, 0, rects, whole ? 0 : 1);
            }
            break;
        }
        case InstructionType::VertexTestZ: {
            if (color == nullptr || depth == nullptr || shaderLibrary == nullptr || testZSet == nullptr ||
                indexViewB.location.buffer == nullptr) {
                break;
            }
            // The dispatch gets the pair's depth through set A, which needs the read layout.
            if (depthState == DepthState::Writable && canSwitchDepth) {
                switchDepth(list, resources, DepthState::ReadOnly, depthState);
            }
            // The dispatch writes the index buffer that later draws in the group read, so the
            // buffer goes to write access for compute and back to read access before graphics uses
            // it. The view keeps a const pointer, hence the cast.
            vantil::RenderBufferBarrier writable {
                const_cast<vantil::RenderBuffer*>(indexViewB.location.buffer), vantil::RenderBufferAccess::WRITE};
            list->barriers(vantil::RenderBarrierScope::COMPUTE, &writable, 1, nullptr, 0);
            const ShaderRecord& program =
                color->multisampling.sampleCount >= 2 ? shaderLibrary->rspVertexTestZMS : shaderLibrary->rspVertexTestZ;
            list->setComputePipelineLayout(program.pipelineLayout.get());
            list->setPipeline(program.pipeline.get());
            list->setComputePushConstants(0, &instruction.testZ, 0, sizeof(instruction.testZ));
            list->setComputeDescriptorSet(testZSet->get(), 0);
            list->setComputeDescriptorSet(resources.setA->get(), 1);
            list->dispatch(1, 1, 1);
            vantil::RenderBufferBarrier readable {writable.buffer, vantil::RenderBufferAccess::READ};
            list->barriers(vantil::RenderBarrierScope::GRAPHICS, &readable, 1, nullptr, 0);
            // The compute bindings came in between, so the graphics sets are bound again and the
            // remembered state is dropped.
            bindPassState(list, resources, depthState);
            forget();
            break;
        }
        case InstructionType::None:
            break;
        }
    }
}

} // namespace Ostrel
