/*
 * Blends the render state of two game frames into the state for a generated frame, then uploads it
 * to GPU buffers and transforms vertices with it. Process steps write derived arrays into each
 * workload's draw data, and the matching upload steps queue those arrays and submit them through a
 * shared uploader, so setup must come first and process must precede upload. Tiles and look-at
 * vectors are handled only for slots linked to a previous frame, while world and view-projection
 * matrices are filled and uploaded for every current slot. The vertex processor then binds the
 * resulting buffers and records a compute dispatch that writes world positions, normals and
 * velocities.
 */
#include "ostrel/render/interpolation_buffers.h"

#include <array>
#include <cmath>

#include "ostrel/interpreter/matrix.h"
#include "ostrel/interpreter/render_worker.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/render/gpu_buffer_uploader.h"
#include "ostrel/render/shader_library.h"

namespace Ostrel {

namespace {

// Describes a copy of the first count elements of data into target. The request keeps a raw
// pointer to the vector's storage and the address of target, so neither may be reallocated or
// destroyed before the upload has consumed them. The vector must hold at least count elements,
// since count is not checked here.
template <typename T>
BufferUploader::Upload familyRequest(const std::vector<T>& data, std::uint64_t count, BufferUploader::UploadTarget& target) {
    BufferUploader::Upload request;
    request.data = data.data();
    request.begin = 0;
    request.end = count;
    request.stride = sizeof(T);
    request.bufferFlags = vantil::RenderBufferFlags::STORAGE;
    request.target = &target;
    return request;
}

// A slot's linked flag counts only when the context has a previous frame. Callers test this before
// they use previousSlot or blend anything.
bool familyMatched(const InterpolationContext& context, std::uint32_t slot) {
    return context.previous != nullptr && context.current->records[slot].linked;
}

float4x4 familyTranspose(const float4x4& m) {
    float4x4 t;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            t[r][c] = m[c][r];
        }
    }
    return t;
}

// The clip rectangle of a viewport (quarter pixels) from its clip ratios.
FixedRect familyViewportClip(const RSPViewport& viewport, const std::array<std::int16_t, 4>& ratios) {
    // With translate.x 160, scale.x 160 and ratios 1 and -1, x0 is (160 - 160) * 4 = 0 and x2 is
    // (160 + 160) * 4 = 1280, which is 320 pixels in quarter units.
    const long x0 = std::lroundf((viewport.translate.x - static_cast<float>(ratios[0]) * viewport.scale.x) * 4.0f);
    const long x2 = std::lroundf((viewport.translate.x - static_cast<float>(ratios[2]) * viewport.scale.x) * 4.0f);
    const long y1 = std::lroundf((viewport.translate.y - static_cast<float>(ratios[1]) * viewport.scale.y) * 4.0f);
    const long y3 = std::lroundf((viewport.translate.y - static_cast<float>(ratios[3]) * viewport.scale.y) * 4.0f);
    // Sorting each pair keeps the rectangle ordered whichever sign the ratios or the viewport
    // scale have; a negative scale swaps the two edges.
    return FixedRect(static_cast<std::int32_t>(std::min(x0, x2)), static_cast<std::int32_t>(std::min(y1, y3)),
        static_cast<std::int32_t>(std::max(x0, x2)), static_cast<std::int32_t>(std::max(y1, y3)));
}

} // namespace

// Gives the matrix for transforming normals, which keeps them perpendicular to surfaces under
// non-uniform scaling. The input has to be invertible.
float4x4 inverseTranspose(const float4x4& m) {
    return familyTranspose(invertMatrix(m));
}

void InterpolationFamily::setup(vantil::RenderDevice* device) {
    // Destroys the old uploader before the new one is constructed; assigning alone would let both
    // exist for a moment.
    uploader.reset();
    uploader = std::make_unique<GPUBufferUploader>(device);
}

// Does nothing when no slot queued a request or when setup has not yet created an uploader.
void InterpolationFamily::submitRequests(const InterpolationContext& context) {
    if (!requests.empty() && uploader != nullptr) {
        uploader->submit(context.worker, requests);
    }
}

// Fills interpolatedTiles for linked slots only. Without a previous frame the arrays are left
// untouched, which is consistent with upload queuing nothing in that case.
void TileInterpolator::process(const InterpolationContext& context) {
    if (context.previous == nullptr) {
        return;
    }
    for (std::uint32_t slot : context.current->slots) {
        if (!familyMatched(context, slot)) {
            continue;
        }
        DrawData& data = context.workloads[slot]->drawData;
        // Starts from a full copy of the current tiles, so unmatched tiles and those beyond the
        // end of the records keep their current values.
        data.interpolatedTiles.assign(data.rdpTiles.begin(), data.rdpTiles.end());
        const std::vector<TileInterpolation>& records = context.current->records[slot].tiles;
        for (std::size_t i = 0; i < data.rdpTiles.size() && i < records.size(); i++) {
            if (records[i].matched == 0) {
                continue;
            }
            const RDPTile& current = data.rdpTiles[i];
            RDPTile& tile = data.interpolatedTiles[i];
            const float4& p = records[i].previous;
            const float w = context.curFrameWeight;
            // Weight 0 gives the previous value and weight 1 the current one. With previous 8,
            // current 16 and weight 0.25 the result is (16 - 8) * 0.25 + 8 = 10. The record packs
            // the previous uls, ult, lrs and lrt into x, y, z and w.
            tile.uls = (current.uls - p.x) * w + p.x;
            tile.ult = (current.ult - p.y) * w + p.y;
            tile.lrs = (current.lrs - p.z) * w + p.z;
            tile.lrt = (current.lrt - p.w) * w + p.w;
        }
    }
}

void TileInterpolator::upload(const InterpolationContext& context) {
    // Requests from an earlier upload hold pointers into arrays that may since have been
    // reallocated, so the list is rebuilt each time.
    requests.clear();
    for (std::uint32_t slot : context.current->slots) {
        if (familyMatched(context, slot)) {
            Workload& workload = *context.workloads[slot];
            requests.push_back(familyRequest(workload.drawData.interpolatedTiles, workload.drawData.interpolatedTiles.size(),
                workload.drawBuffer(DrawBuffer::rdpTiles)));
        }
    }
    submitRequests(context);
}

// Steps back from the current vectors along a stored delta instead of reading the previous frame's
// vectors. Unmatched entries stay equal to the current ones.
void LookAtInterpolator::process(const InterpolationContext& context) {
    if (context.previous == nullptr) {
        return;
    }
    // The share of the delta to take away: at weight 0.75, a current component of 1.0 with delta
    // 0.4 becomes 1.0 - 0.25 * 0.4 = 0.9.
    const float back = 1.0f - context.curFrameWeight;
    for (std::uint32_t slot : context.current->slots) {
        if (!familyMatched(context, slot)) {
            continue;
        }
        DrawData& data = context.workloads[slot]->drawData;
        data.interpolatedLookAts.assign(data.rspLookAts.begin(), data.rspLookAts.end());
        const std::vector<LookAtInterpolation>& records = context.current->records[slot].lookAts;
        for (std::size_t i = 0; i < data.rspLookAts.size() && i < records.size(); i++) {
            if (records[i].matched == 0) {
                continue;
            }
            const RSPLookAt& c = data.rspLookAts[i];
            const LookAtInterpolation& r = records[i];
            data.interpolatedLookAts[i].x = {c.x.x - back * r.xDelta.x, c.x.y - back * r.xDelta.y, c.x.z - back * r.xDelta.z};
            data.interpolatedLookAts[i].y = {c.y.x - back * r.yDelta.x, c.y.y - back * r.yDelta.y, c.y.z - back * r.yDelta.z};
        }
    }
}

// Queues linked slots only, the same ones that process filled.
void LookAtInterpolator::upload(const InterpolationContext& context) {
    requests.clear();
    for (std::uint32_t slot : context.current->slots) {
        if (familyMatched(context, slot)) {
            Workload& workload = *context.workloads[slot];
            requests.push_back(familyRequest(workload.drawData.interpolatedLookAts, workload.drawData.interpolatedLookAts.size(),
                workload.drawBuffer(DrawBuffer::rspLookAts)));
        }
    }
    submitRequests(context);
}

// Rebuilds three parallel arrays with one entry per world transform, so an index into
// worldTransforms is valid in all of them. It must run even without a previous frame, because
// upload always takes the inverse transposes from here.
void WorldTransformInterpolator::process(const InterpolationContext& context) {
    for (std::uint32_t slot : context.current->slots) {
        DrawData& data = context.workloads[slot]->drawData;
        data.interpolatedWorldTransforms.clear();
        data.invTWorldTransforms.clear();
        data.prevWorldTransforms.clear();
        const InterpolationScene::SlotRecord& record = context.current->records[slot];
        const bool matched = familyMatched(context, slot);
        const DrawData* before = matched ? &context.workloads[record.previousSlot]->drawData : nullptr;
        for (std::size_t j = 0; j < data.worldTransforms.size(); j++) {
            const float4x4& c = data.worldTransforms[j];
            const TransformInterpolation* r = matched && j < record.worldTransforms.size() ? &record.worldTransforms[j] : nullptr;
            // The recorded index is checked against the earlier workload's list; a mismatch falls
            // back to the current matrix. The null test on r also guards before, which is null for
            // unlinked slots.
            if (r != nullptr && r->matched != 0 && r->previousIndex < before->worldTransforms.size()) {
                const float4x4& p = before->worldTransforms[r->previousIndex];
                const float4x4 now = interpolateTransform(*r, context.curFrameWeight, p, c, true);
                data.interpolatedWorldTransforms.push_back(now);
                data.invTWorldTransforms.push_back(inverseTranspose(now));
                // The same pair of matrices is blended at the previous generated frame's weight.
                // With weights 0.25 and 0.5, the two results differ by a quarter of the movement
                // between the game frames.
                data.prevWorldTransforms.push_back(interpolateTransform(*r, context.prevFrameWeight, p, c, true));
            } else {
                data.interpolatedWorldTransforms.push_back(c);
                data.invTWorldTransforms.push_back(inverseTranspose(c));
                // With no match, the previous matrix equals the current one, so the transform
                // itself contributes no motion.
                data.prevWorldTransforms.push_back(c);
            }
        }
    }
}

void WorldTransformInterpolator::upload(const InterpolationContext& context) {
    requests.clear();
    const bool havePrevious = context.previous != nullptr;
    for (std::uint32_t slot : context.current->slots) {
        Workload& workload = *context.workloads[slot];
        DrawData& data = workload.drawData;
        // Process gives all three derived arrays this same length, so one count serves every
        // request.
        const std::uint64_t count = data.worldTransforms.size();
        requests.push_back(familyRequest(havePrevious ? data.interpolatedWorldTransforms : data.worldTransforms, count,
            workload.drawBuffer(DrawBuffer::worldTransforms)));
        requests.push_back(familyRequest(
            havePrevious ? data.prevWorldTransforms : data.worldTransforms, count, workload.drawBuffer(DrawBuffer::prevWorldTransforms)));
        requests.push_back(familyRequest(data.invTWorldTransforms, count, workload.drawBuffer(DrawBuffer::invTWorldTransforms)));
    }
    submitRequests(context);
}

// Builds view, projection and combined matrices for the generated frame and for the one before it.
// Raw matrices are copied first, then the transforms reached through the projection groups are
// overwritten with aspect correction, a forced camera or blending.
void ViewProjectionInterpolator::process(const InterpolationContext& context) {
    for (std::uint32_t slot : context.current->slots) {
        DrawData& data = context.workloads[slot]->drawData;
        // These copies size the arrays for the indexed writes below and leave usable values for
        // transforms that no group reaches or that are skipped.
        data.interpolatedViewTransforms = data.viewTransforms;
        data.interpolatedProjTransforms = data.projTransforms;
        data.interpolatedViewProjTransforms = data.viewProjTransforms;
        data.prevViewTransforms = data.viewTransforms;
        data.prevProjTransforms = data.projTransforms;
        data.prevViewProjTransforms = data.viewProjTransforms;
    }
    for (const std::vector<ProjectionGroup>& list : context.current->groups) {
        for (std::uint32_t g = 0; g < list.size(); g++) {
            for (const ProjectionGroupEntry& entry : list[g]) {
                Workload& workload = *context.workloads[entry.slot];
                DrawData& data = workload.drawData;
                const FramebufferPair& pair = workload.fbPairs[entry.pair];
                const Projection& projection = pair.projections[entry.projection];
                const std::uint32_t t = projection.transformIndex;
                if (projection.scissor.isNull() || t >= data.viewTransforms.size()) {
                    continue;
                }
                const InterpolationScene::SlotRecord& record = context.current->records[entry.slot];
                const TransformInterpolation* view = nullptr;
                const DrawData* before = nullptr;
                // An enabled projection override turns off blending for the whole workload, so a
                // forced camera is never mixed with the previous frame's.
                if (familyMatched(context, entry.slot) && workload.projectionOverride.enabled == 0 && t < record.viewTransforms.size() &&
                    record.viewTransforms[t].matched != 0) {
                    before = &context.workloads[record.previousSlot]->drawData;
                    view = &record.viewTransforms[t];
                    if (view->previousIndex >= before->viewTransforms.size()) {
                        view = nullptr;
                    }
                }

                // Aspect correction.
                const std::uint32_t groupIndex = t < data.viewProjGroupIndices.size() ? data.viewProjGroupIndices[t] : 0;
                // Mode 2 always corrects, mode 0 decides from the geometry below, and other values
                // never correct. An out-of-range group index counts as mode 0.
                const std::uint8_t aspect = groupIndex < data.transformGroups.size() ? data.transformGroups[groupIndex].ASPECT : 0;
                bool correct = aspect == 2;
                if (aspect == 0) {
                    FixedRect area = projection.scissor;
                    // Projections drawn with triangle indices are also limited by their viewport;
                    // the others are judged by the scissor alone.
                    if (projection.usesTriangleIndices() && t < data.rspViewports.size() && t < data.viewportClipRatios.size()) {
                        area = area.intersection(familyViewportClip(data.rspViewports[t], data.viewportClipRatios[t]));
                    }
                    const std::uint16_t origin = t < data.viewportOrigins.size() ? data.viewportOrigins[t] : 0;
                    // Automatic correction needs a non-empty area that spans the colour area's
                    // full width, is wider than tall and has origin 0x800. A 320 by 240 area over
                    // a 320 wide target passes the size tests, while a 64 wide inset fails. A
                    // missing origin reads as 0 and so prevents correction.
                    correct = !area.isEmpty() && area.ulx <= pair.drawColorArea.ulx && area.lrx >= pair.drawColorArea.lrx &&
                        area.width(true, true) > area.height(true, true) && origin == 0x800;
                }
                // An aspectScale of 1.25 gives s = 0.8, which shrinks the image horizontally to
                // make up for a wider output. The scale must not be zero.
                const float s = correct ? 1.0f / context.aspectScale : 1.0f;

                float4x4& view4 = data.interpolatedViewTransforms[t];
                float4x4& proj4 = data.interpolatedProjTransforms[t];
                // Reloads the raw matrices because several entries can share one transform index.
                // Scaling the stored result again would apply s twice, turning 0.8 into 0.64.
                view4 = data.viewTransforms[t];
                proj4 = data.projTransforms[t];
                const Workload::ProjectionOverride& forced = workload.projectionOverride;
                // The override replaces the matrices before the scaling below, so a forced camera
                // gets the same aspect correction. Here g is the position within the current list
                // of groups.
                if (forced.enabled != 0 && projection.type == Projection::Type::Perspective && g == forced.groupIndex) {
                    view4 = forced.view;
                    proj4 = forced.projection;
                }
                for (int r = 0; r < 4; r++) {
                    // Column 0 feeds clip-space x, as the view * projection product treats points
                    // as row vectors.
                    proj4[r][0] *= s;
                }
                if (view == nullptr) {
                    data.prevViewTransforms[t] = view4;
                    data.prevProjTransforms[t] = proj4;
                } else {
                    // Copies are needed because view4 and proj4 refer to the array elements about
                    // to be overwritten, and the previous-weight blends still need the unblended
                    // matrices.
                    const float4x4 v = view4;
                    const float4x4 j = proj4;
                    const float4x4& pv = before->viewTransforms[view->previousIndex];
                    view4 = interpolateTransform(*view, context.curFrameWeight, pv, v, true);
                    data.prevViewTransforms[t] = interpolateTransform(*view, context.prevFrameWeight, pv, v, true);
                    // The projection is blended only if position is nonzero or rotation is 1;
                    // otherwise both generated frames use the current one.
                    if (view->position == 0 && view->rotation != 1) {
                        data.prevProjTransforms[t] = j;
                    } else {
                        // Works on a copy so the earlier workload's data stays unchanged. It gets
                        // the same factor s as the current projection, since otherwise the blend
                        // would drift between corrected and uncorrected widths.
                        float4x4 pp = before->projTransforms[view->previousIndex];
                        for (int r = 0; r < 4; r++) {
                            pp[r][0] *= s;
                        }
                        proj4 = lerpMatrix(pp, j, context.curFrameWeight);
                        data.prevProjTransforms[t] = lerpMatrix(pp, j, context.prevFrameWeight);
                    }
                }
                // The products are recomputed last, as the copies made at the start no longer
                // match their changed factors.
                data.interpolatedViewProjTransforms[t] = multiply(view4, proj4);
                data.prevViewProjTransforms[t] = multiply(data.prevViewTransforms[t], data.prevProjTransforms[t]);
            }
        }
    }
}

// Uploads only the combined matrices of the generated frame. The count comes from the raw list,
// which process has copied to the same length.
void ViewProjectionInterpolator::upload(const InterpolationContext& context) {
    requests.clear();
    for (std::uint32_t slot : context.current->slots) {
        Workload& workload = *context.workloads[slot];
        requests.push_back(familyRequest(workload.drawData.interpolatedViewProjTransforms, workload.drawData.viewProjTransforms.size(),
            workload.drawBuffer(DrawBuffer::viewProjTransforms)));
    }
    submitRequests(context);
}

WorldVertexProcessor::WorldVertexProcessor(vantil::RenderDevice* device) : set(device), placeholder(device) {
}

// Selects the vertices not yet processed, reserves their output space and points the descriptors
// at the workload's buffers. Call it before record, which relies on the constants set here.
void WorldVertexProcessor::bind(Workload& workload, float prevFrameWeight, float curFrameWeight) {
    Workload::GrowingBuffer& positions = workload.outputBuffer(OutputBuffer::worldPositions);
    Workload::GrowingBuffer& normals = workload.outputBuffer(OutputBuffer::worldNormals);
    Workload::GrowingBuffer& velocities = workload.outputBuffer(OutputBuffer::worldVelocities);
    const std::uint64_t vertexCount = workload.drawData.worldIndices.size();
    // Each output is a 16-byte float4. With 1600 bytes used and 300 world indices, first is 100,
    // count is 200 and used grows to 4800. The start comes from the positions alone, so the three
    // outputs must advance together.
    const std::uint64_t first = positions.used / 16;
    const std::uint64_t count = vertexCount > first ? vertexCount - first : 0;
    constants.vertexStart = static_cast<std::uint32_t>(first);
    constants.vertexCount = static_cast<std::uint32_t>(count);
    constants.prevFrameWeight = prevFrameWeight;
    constants.curFrameWeight = curFrameWeight;
    positions.used += count * 16;
    normals.used += count * 16;
    velocities.used += count * 16;

    vantil::RenderDescriptorSet* descriptors = set.get();
    if (descriptors == nullptr) {
        return;
    }
    const auto formatted = [&](std::uint32_t index, DrawBuffer stream, std::size_t view) {
        placeholder.bindFormatted(descriptors, index, workload.drawBuffer(stream), view);
    };
    const auto structured = [&](std::uint32_t index, vantil::RenderBuffer* buffer, std::uint32_t stride) {
        placeholder.bindStructured(descriptors, index, buffer, stride);
    };
    formatted(set.srcPos, DrawBuffer::pos, 0);
    formatted(set.srcVel, DrawBuffer::vel, 0);
    formatted(set.srcIndices, DrawBuffer::worldIndices, 0);
    formatted(set.srcNorm, DrawBuffer::normColor, 1);
    structured(set.worldMats, workload.drawBuffer(DrawBuffer::worldTransforms).buffer.get(), sizeof(float4x4));
    structured(set.invTWorldMats, workload.drawBuffer(DrawBuffer::invTWorldTransforms).buffer.get(), sizeof(float4x4));
    structured(set.prevWorldMats, workload.drawBuffer(DrawBuffer::prevWorldTransforms).buffer.get(), sizeof(float4x4));
    structured(set.dstPos, positions.buffer.get(), sizeof(float4));
    structured(set.dstNorm, normals.buffer.get(), sizeof(float4));
    structured(set.dstVel, velocities.buffer.get(), sizeof(float4));
}

// Records the dispatch for the range chosen by bind, and records nothing, barriers included, when
// no new vertices were found.
void WorldVertexProcessor::record(RenderWorker* worker, ShaderLibrary* shaderLibrary, Workload& workload) {
    if (constants.vertexCount == 0) {
        return;
    }
    vantil::RenderCommandList* commands = worker->getCommandList();
    vantil::RenderBufferBarrier outputs[] = {
        {workload.outputBuffer(OutputBuffer::worldPositions).buffer.get(), vantil::RenderBufferAccess::WRITE},
        {workload.outputBuffer(OutputBuffer::worldNormals).buffer.get(), vantil::RenderBufferAccess::WRITE},
        {workload.outputBuffer(OutputBuffer::worldVelocities).buffer.get(), vantil::RenderBufferAccess::WRITE}};
    commands->barriers(vantil::RenderBarrierScope::COMPUTE, outputs, 3, nullptr, 0);
    commands->setPipeline(shaderLibrary != nullptr ? shaderLibrary->rspWorld.pipeline.get() : nullptr);
    commands->setComputePipelineLayout(shaderLibrary != nullptr ? shaderLibrary->rspWorld.pipelineLayout.get() : nullptr);
    commands->setComputePushConstants(0, &constants);
    commands->setComputeDescriptorSet(set.get(), 0);
    // One group per 64 vertices, rounded up so a partial group still runs: 200 vertices give 263 /
    // 64 = 4 groups.
    commands->dispatch((constants.vertexCount + 63) / 64, 1, 1);
    for (vantil::RenderBufferBarrier& barrier : outputs) {
        // Reuses the same three barriers with read access, so later compute work waits for these
        // writes before reading the outputs.
        barrier.accessBits = vantil::RenderBufferAccess::READ;
    }
    commands->barriers(vantil::RenderBarrierScope::COMPUTE, outputs, 3, nullptr, 0);
}

} // namespace Ostrel
