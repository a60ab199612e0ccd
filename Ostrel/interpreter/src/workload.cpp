/*
 * Holds what one frame records for drawing and moves it to GPU buffers. Vertex, transform and
 * RSP/RDP data collect in the vectors of drawData, and each stream has a range marking the part to
 * upload next. The order is updateDrawRanges to take in new elements, uploadDrawData to submit
 * them, then advanceDrawRanges so they are not sent again. Buffers for computed vertex data are
 * sized apart from this, from the vertex count. reset empties the recording for the next frame but
 * keeps storage and GPU buffers for reuse.
 */
#include "ostrel/interpreter/workload.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "interpreter_state_internal.h"
#include "ostrel/interpreter/matrix.h"
#include "ostrel/interpreter/render_worker.h"

namespace Ostrel {

namespace {

using vantil::RenderBufferFlags;
using vantil::RenderFormat;

// One uploaded stream: where its range and its GPU buffer are, and how the
// buffer is made and viewed.
struct StreamUpload {
    DrawStream stream;
    DrawBuffer buffer;
    // Bytes per element of the stream's vector, passed on as the upload's stride; the range is
    // counted in these same elements.
    std::uint64_t elementSize;
    RenderBufferFlags flags;
    // Empty for buffers that are not read through a typed view.
    std::vector<RenderFormat> viewFormats;
};

constexpr RenderBufferFlags formatted = RenderBufferFlags::FORMATTED;
constexpr RenderBufferFlags formattedStorage = RenderBufferFlags::FORMATTED | RenderBufferFlags::STORAGE;
constexpr RenderBufferFlags storage = RenderBufferFlags::STORAGE;
constexpr RenderBufferFlags vertexBuffer = RenderBufferFlags::VERTEX;

// The draw-data streams, in stream order. The face indices also feed ray
// tracing where the device has it.
const std::vector<StreamUpload>& drawDataUploads() {
    // Built on the first call and shared by all workloads. A stream without a row here, such as
    // callMaterials or worldTransforms, still has a range but is not sent by uploadDrawData.
    // normColor has two formats because the same bytes are viewed both as unsigned and as signed
    // values.
    static const std::vector<StreamUpload> table = {
        {DrawStream::pos, DrawBuffer::pos, 4, formatted, {RenderFormat::R32_FLOAT}},
        {DrawStream::vel, DrawBuffer::vel, 4, formatted, {RenderFormat::R32_FLOAT}},
        {DrawStream::tc, DrawBuffer::tc, 4, formatted, {RenderFormat::R32_FLOAT}},
        {DrawStream::tcVel, DrawBuffer::tcVel, 4, formatted, {RenderFormat::R32_FLOAT}},
        {DrawStream::normColor, DrawBuffer::normColor, 1, formattedStorage, {RenderFormat::R8_UINT, RenderFormat::R8_SINT}},
        {DrawStream::viewProjIndices, DrawBuffer::viewProjIndices, 2, formattedStorage, {RenderFormat::R16_UINT}},
        {DrawStream::worldIndices, DrawBuffer::worldIndices, 2, formattedStorage, {RenderFormat::R16_UINT}},
        {DrawStream::fogIndices, DrawBuffer::fogIndices, 2, formattedStorage, {RenderFormat::R16_UINT}},
        {DrawStream::lightIndices, DrawBuffer::lightIndices, 2, formattedStorage, {RenderFormat::R16_UINT}},
        {DrawStream::lightCounts, DrawBuffer::lightCounts, 1, formattedStorage, {RenderFormat::R8_UINT}},
        {DrawStream::lookAtIndices, DrawBuffer::lookAtIndices, 2, formattedStorage, {RenderFormat::R16_UINT}},
        {DrawStream::faceIndices, DrawBuffer::faceIndices, 4, RenderBufferFlags::INDEX | RenderBufferFlags::STORAGE, {}},
        {DrawStream::modifyPosUints, DrawBuffer::modifyPosUints, 4, formatted, {RenderFormat::R32_UINT}},
        {DrawStream::rdpParams, DrawBuffer::rdpParams, sizeof(RDPParams), storage, {}},
        {DrawStream::dynamicRenderParams, DrawBuffer::dynamicRenderParams, sizeof(RenderParams), storage, {}},
        {DrawStream::rdpTiles, DrawBuffer::rdpTiles, sizeof(RDPTile), storage, {}},
        {DrawStream::rspViewports, DrawBuffer::rspViewports, sizeof(RSPViewport), storage, {}},
        {DrawStream::rspFogs, DrawBuffer::rspFogs, sizeof(RSPFog), storage, {}},
        {DrawStream::rspLights, DrawBuffer::rspLights, sizeof(RSPLight), storage, {}},
        {DrawStream::rspLookAts, DrawBuffer::rspLookAts, sizeof(RSPLookAt), storage, {}},
        {DrawStream::triPos, DrawBuffer::triPos, 4, vertexBuffer, {}},
        {DrawStream::triTc, DrawBuffer::triTc, 4, vertexBuffer, {}},
        {DrawStream::triCol, DrawBuffer::triCol, 4, vertexBuffer, {}},
    };
    return table;
}

// A borrowed look at one vector; the pointer goes stale as soon as that vector reallocates.
struct StreamView {
    const void* data = nullptr;
    std::uint64_t size = 0; // elements
};

template <typename T>
StreamView view(const std::vector<T>& array) {
    return StreamView {array.data(), array.size()};
}

// Maps a stream to its vector, whatever the element type. updateDrawRanges calls this with every
// index of drawRanges, so a new stream needs a case here: without one it falls through to the
// empty view and its range stays at 0.
StreamView streamView(const DrawData& data, DrawStream stream) {
    switch (stream) {
    case DrawStream::pos:
        return view(data.pos);
    case DrawStream::vel:
        return view(data.vel);
    case DrawStream::tc:
        return view(data.tc);
    case DrawStream::tcVel:
        return view(data.tcVel);
    case DrawStream::normColor:
        return view(data.normColor);
    case DrawStream::viewProjIndices:
        return view(data.viewProjIndices);
    case DrawStream::worldIndices:
        return view(data.worldIndices);
    case DrawStream::fogIndices:
        return view(data.fogIndices);
    case DrawStream::lightIndices:
        return view(data.lightIndices);
    case DrawStream::lightCounts:
        return view(data.lightCounts);
    case DrawStream::lookAtIndices:
        return view(data.lookAtIndices);
    case DrawStream::faceIndices:
        return view(data.faceIndices);
    case DrawStream::modifyPosUints:
        return view(data.modifyPosUints);
    case DrawStream::rdpParams:
        return view(data.rdpParams);
    case DrawStream::callMaterials:
        return view(data.callMaterials);
    case DrawStream::dynamicRenderParams:
        return view(data.dynamicRenderParams);
    case DrawStream::viewProjTransforms:
        return view(data.viewProjTransforms);
    case DrawStream::worldTransforms:
        return view(data.worldTransforms);
    case DrawStream::rdpTiles:
        return view(data.rdpTiles);
    case DrawStream::gpuTiles:
        return view(data.gpuTiles);
    case DrawStream::callTiles:
        return view(data.callTiles);
    case DrawStream::rspViewports:
        return view(data.rspViewports);
    case DrawStream::rspFogs:
        return view(data.rspFogs);
    case DrawStream::rspLights:
        return view(data.rspLights);
    case DrawStream::rspLookAts:
        return view(data.rspLookAts);
    case DrawStream::loadOperations:
        return view(data.loadOperations);
    case DrawStream::triPos:
        return view(data.triPos);
    case DrawStream::triTc:
        return view(data.triTc);
    case DrawStream::triCol:
        return view(data.triCol);
    case DrawStream::count:
        break;
    }
    return {};
}

// A missing worker or device counts as no ray tracing.
bool supportsRaytracing(const RenderWorker* worker) {
    const vantil::RenderDevice* device = worker != nullptr ? worker->getDevice() : nullptr;
    return device != nullptr && device->getCapabilities().raytracing;
}

// (need × 3 / 2 + 255) & ~255 for a buffer of `need` bytes.
std::uint64_t grownCapacity(std::uint64_t need) {
    // Adding half again spares a new buffer for each small growth, and the mask rounds up to a
    // multiple of 256. A need of 1000 gives 1500 + 255 = 1755, cut to 1536; a need of 0 stays 0.
    return (need * 3 / 2 + 255) & ~std::uint64_t {255};
}

} // namespace

// Formats in two passes: the first only measures, the second writes into a string of exactly that
// length.
Warning Warning::format(const char* format, ...) {
    Warning warning;
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list measure;
    // A pass uses up its argument list, so measuring works on a copy and leaves the original for
    // the writing pass.
    va_copy(measure, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A negative length reports a formatting error; like an empty result, it leaves the message
    // empty.
    if (length > 0) {
        warning.message.resize(static_cast<std::size_t>(length));
        // The extra byte is for the terminating null, which lands on the one std::string already
        // keeps after its last character.
        std::vsnprintf(warning.message.data(), warning.message.size() + 1, format, arguments);
    }
    va_end(arguments);
    return warning;
}

namespace {

std::uint64_t nextRecordingId() {
    // fetch_add returns the value before the addition, so a counter at 0 hands out 1. Relaxed
    // order is enough for ids to be unique across threads, but it does not order any other memory
    // between them.
    return interpreterState().recordingCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

Workload::Workload(PooledTextureSetFactory texturePoolSets)
    : recordingId(nextRecordingId()), uploadTexturePool(std::move(texturePoolSets)) {
}

// Readies the workload for another recording under a fresh recordingId, so reused storage can be
// told apart from what it held before. The vectors are cleared rather than replaced, which keeps
// their capacity for the next frame.
void Workload::reset() {
    frameNumber = 0;
    recordingId = nextRecordingId();
    fbPairCount = 0;
    fbPairsFlushed = 0;
    gameCallCount = 0;
    gameRate = 0;
    workloadId = 0;
    testZIndexCount = 0;
    ditherNoiseStrength = 1.0f;

    warnings.clear();
    commandRanges.clear();
    presetLights.clear();

    uploadTexturePool.releaseAll();
    ramChanges.reset();
    transformAddressMap.clear();
    secondaryAddressMap.clear();

    // One pair always exists in storage (the first the next frame opens).
    if (fbPairs.capacity() < 2) {
        fbPairs.reserve(2);
    }
    if (fbPairs.empty()) {
        fbPairs.emplace_back();
    }
    // Only the first pair is reset. Any later ones stay in storage with their old contents while
    // fbPairCount is back at 0.
    fbPairs.front().reset();

    resetDrawData();

    // The entries resetDrawData has just pushed are not in any range yet; the next
    // updateDrawRanges takes them in, so they go out with the first upload.
    drawRanges = {};
    clearRasterOutputUse();
    clearWorldOutputUse();
}

void Workload::resetWithNumber(std::uint64_t number) {
    reset();
    // Set after reset, which zeroes the number.
    frameNumber = number;
}

// Empties every vector and then puts one default entry into some of them, so that index 0 is valid
// there before anything is recorded. A vector added to DrawData has to be cleared here too, or its
// elements carry over into the next frame.
void Workload::resetDrawData() {
    DrawData& d = drawData;
    d.pos.clear();
    d.vel.clear();
    d.tc.clear();
    d.tcVel.clear();
    d.normColor.clear();
    d.viewProjIndices.clear();
    d.worldIndices.clear();
    d.fogIndices.clear();
    d.lightIndices.clear();
    d.lightCounts.clear();
    d.lookAtIndices.clear();
    d.faceIndices.clear();
    d.modifyPosUints.clear();
    d.posTransformed.clear();
    d.posScreen.clear();
    d.rdpParams.clear();
    d.callMaterials.clear();
    d.dynamicRenderParams.clear();
    d.viewTransforms.clear();
    d.projTransforms.clear();
    d.viewProjTransforms.clear();
    d.interpolatedViewTransforms.clear();
    d.interpolatedProjTransforms.clear();
    d.interpolatedViewProjTransforms.clear();
    d.prevViewTransforms.clear();
    d.prevProjTransforms.clear();
    d.prevViewProjTransforms.clear();
    d.worldTransforms.clear();
    d.interpolatedWorldTransforms.clear();
    d.prevWorldTransforms.clear();
    d.invTWorldTransforms.clear();
    d.rdpTiles.clear();
    d.interpolatedTiles.clear();
    d.gpuTiles.clear();
    d.callTiles.clear();
    d.rspViewports.clear();
    d.viewportClipRatios.clear();
    d.viewportOrigins.clear();
    d.rspFogs.clear();
    d.rspLights.clear();
    d.rspLookAts.clear();
    d.interpolatedLookAts.clear();
    d.loadOperations.clear();
    d.triPos.clear();
    d.triTc.clear();
    d.triCol.clear();
    d.transformGroups.clear();
    d.worldGroupIndices.clear();
    d.viewProjGroupIndices.clear();
    d.worldSegmentedAddresses.clear();
    d.worldPhysicalAddresses.clear();
    d.worldVertexStarts.clear();

    // The three viewport vectors each get one entry, so a viewport index means the same viewport
    // in all of them.
    d.viewportClipRatios.push_back({1, 1, -1, -1});
    d.viewportOrigins.push_back(0);
    d.rspViewports.push_back(RSPViewport {float3 {1.0f, 1.0f, 1.0f}, float3 {0.0f, 0.0f, 0.0f}});
    // The view, projection and combined matrices start as identity together, since they are filled
    // in step. The interpolated and previous-frame vectors get no default and stay empty.
    d.viewTransforms.push_back(identity4x4());
    d.projTransforms.push_back(identity4x4());
    d.viewProjTransforms.push_back(identity4x4());
    d.worldTransforms.push_back(identity4x4());
    d.transformGroups.push_back(MatrixGroup {});
    // Transform 0 points at group 0, the default MatrixGroup pushed just above. The world vectors
    // that follow also get an entry for world transform 0, which keeps them the same length as
    // worldTransforms.
    d.worldGroupIndices.push_back(0);
    d.viewProjGroupIndices.push_back(0);
    d.worldSegmentedAddresses.push_back(0);
    d.worldPhysicalAddresses.push_back(0);
    d.worldVertexStarts.push_back(0);
}

// Moves only the end of each range to the current element count. The start stays, so calling this
// several times before an upload just widens the pending part.
void Workload::updateDrawRanges() {
    for (std::size_t i = 0; i < drawRanges.size(); i++) {
        drawRanges[i].end = streamView(drawData, static_cast<DrawStream>(i)).size;
    }
}

// Marks the pending part as done. With 300 elements uploaded, start becomes 300; after growth to
// 420, the next upload covers elements 300 to 419. Called before the upload, it would leave every
// range empty and the new elements unsent.
void Workload::advanceDrawRanges() {
    for (DrawRange& range : drawRanges) {
        range.start = range.end;
    }
}

// Submits the pending range of each table stream in a single batch. It goes by the stored ranges
// and not by the vectors' sizes, so elements added since the last updateDrawRanges are left out.
void Workload::uploadDrawData(RenderWorker* worker, BufferUploader* uploader) {
    const bool raytracing = supportsRaytracing(worker);
    std::vector<BufferUploader::Upload> uploads;
    uploads.reserve(drawDataUploads().size());
    for (const StreamUpload& stream : drawDataUploads()) {
        BufferUploader::Upload upload;
        // Points at the start of the whole vector; begin and end select the part within it. The
        // vectors must not grow between here and submit, or the pointer would dangle.
        upload.data = streamView(drawData, stream.stream).data;
        upload.begin = range(stream.stream).start;
        upload.end = range(stream.stream).end;
        upload.stride = stream.elementSize;
        upload.bufferFlags = stream.flags;
        // The flag is added only where the device can trace rays, because the table is shared and
        // knows nothing of the device.
        if (stream.stream == DrawStream::faceIndices && raytracing) {
            upload.bufferFlags |= RenderBufferFlags::ACCELERATION_STRUCTURE_INPUT;
        }
        upload.viewFormats = stream.viewFormats;
        // The uploader gets the address of the workload's own buffer entry, so the workload has to
        // outlive the use of it.
        upload.target = &drawBuffer(stream.buffer);
        uploads.push_back(std::move(upload));
    }
    uploader->submit(worker, uploads);
}

// Makes sure the output buffers hold every recorded vertex, creating a larger one where the
// capacity falls short. Call it once the vertices and testZIndexCount are final, since both decide
// the sizes.
void Workload::ensureOutputBuffers(RenderWorker* worker) {
    // worldIndices has one entry per vertex, so its length serves as the vertex count.
    const std::uint64_t vertices = drawData.worldIndices.size();
    const RenderBufferFlags raster = RenderBufferFlags::VERTEX | RenderBufferFlags::STORAGE | RenderBufferFlags::UNORDERED_ACCESS;
    const RenderBufferFlags world = RenderBufferFlags::STORAGE | RenderBufferFlags::UNORDERED_ACCESS;
    const RenderBufferFlags worldPositions = supportsRaytracing(worker) ? world | RenderBufferFlags::ACCELERATION_STRUCTURE_INPUT : world;
    const struct {
        OutputBuffer buffer;
        std::uint64_t need;
        RenderBufferFlags flags;
    } outputs[] = {
        {OutputBuffer::screenPositions, 16 * vertices, raster},
        {OutputBuffer::textureCoordinates, 8 * vertices, raster},
        {OutputBuffer::colors, 16 * vertices, raster},
        {OutputBuffer::worldPositions, 16 * vertices, worldPositions},
        {OutputBuffer::worldNormals, 16 * vertices, world},
        {OutputBuffer::worldVelocities, 16 * vertices, world},
        {OutputBuffer::testZFaceIndices, 4 * std::uint64_t {testZIndexCount}, RenderBufferFlags::INDEX | world},
    };
    for (const auto& output : outputs) {
        GrowingBuffer& target = outputBuffer(output.buffer);
        // A buffer that is large enough is kept, and none shrinks here. With no vertices and no
        // capacity, 0 >= 0 holds and no buffer is made.
        if (target.capacity >= output.need) {
            continue;
        }
        vantil::RenderBufferDesc desc;
        // For 1000 vertices screenPositions needs 16000 bytes and gets 24064, which lasts up to
        // 1504 vertices before the next growth.
        desc.size = grownCapacity(output.need);
        desc.heapType = vantil::RenderHeapType::DEFAULT;
        desc.flags = output.flags;
        target.buffer = worker->getDevice()->createBuffer(desc);
        target.capacity = desc.size;
        // Old contents are not copied into the new buffer, so nothing in it counts as used.
        target.used = 0;
    }
}

// Only the fill counts go back to 0; buffers and capacities stay, so ensureOutputBuffers need not
// create them again.
void Workload::clearRasterOutputUse() {
    outputBuffer(OutputBuffer::screenPositions).used = 0;
    outputBuffer(OutputBuffer::textureCoordinates).used = 0;
    outputBuffer(OutputBuffer::colors).used = 0;
}

// The same for the world-space outputs, kept separate so either group can be cleared without the
// other.
void Workload::clearWorldOutputUse() {
    outputBuffer(OutputBuffer::worldPositions).used = 0;
    outputBuffer(OutputBuffer::worldNormals).used = 0;
    outputBuffer(OutputBuffer::worldVelocities).used = 0;
}

// The message is stored as it is and not treated as a format string, so a percent sign in it is
// harmless. The index is stored with it to tie the warning to its tile.
void Workload::addTileWarning(const std::string& message, std::uint32_t tileIndex) {
    Warning warning;
    warning.kind = Warning::Tile;
    warning.message = message;
    warning.index = tileIndex;
    warnings.push_back(std::move(warning));
}

} // namespace Ostrel
