#pragma once
// The per-workload arrays of a frame drawn between two workloads: tile
// coordinates, lookAts, world transforms and view-projection transforms,
// each computed from the current workload, its paired predecessor
// (ostrel/render/interpolation_scene.h) and the frame's weights, and uploaded into
// the workload's GPU buffers through the family's own uploader.
//
// `process` fills the workload's interpolated arrays; `upload` rebuilds the
// request list (kept until the next call: the uploader reads the arrays and
// the list until its copy is done) and submits it. Both run on the workload
// thread; `process` must not run again before the uploader has been waited
// for.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ostrel/interpreter/buffer_uploader.h"
#include "ostrel/interpreter/vertex_processor.h"
#include "ostrel/render/descriptor_sets.h"
#include "ostrel/render/interpolation_scene.h"
#include "ostrel/render/placeholder_buffer.h"
#include "ostrel/render/shader_constants.h"

namespace vantil {
class RenderDevice;
}

namespace Ostrel {

struct Workload;

struct InterpolationContext {
    RenderWorker* worker = nullptr;
    std::span<Workload* const> workloads; // the workload queue's slots
    const InterpolationScene* current = nullptr;
    const InterpolationScene* previous = nullptr; // none: draw as recorded
    float curFrameWeight = 1.0f;
    float prevFrameWeight = 0.0f;
    float aspectScale = 1.0f; // target aspect over the game's; view-projection family only
};

// What the four families share: an uploader and the last request list.
class InterpolationFamily {
public:
    virtual ~InterpolationFamily() = default;
    // A new uploader on the device (the previous one is destroyed).
    void setup(vantil::RenderDevice* device);
    // Uses `replacement` as the uploader (tests hand in a recording one).
    void setUploader(std::unique_ptr<BufferUploader> replacement) { uploader = std::move(replacement); }

    virtual void process(const InterpolationContext& context) = 0;
    virtual void upload(const InterpolationContext& context) = 0;

    std::unique_ptr<BufferUploader> uploader;
    std::vector<BufferUploader::Upload> requests;

protected:
    void submitRequests(const InterpolationContext& context);
};

class TileInterpolator final : public InterpolationFamily {
public:
    void process(const InterpolationContext& context) override;
    void upload(const InterpolationContext& context) override;
};

class LookAtInterpolator final : public InterpolationFamily {
public:
    void process(const InterpolationContext& context) override;
    void upload(const InterpolationContext& context) override;
};

class WorldTransformInterpolator final : public InterpolationFamily {
public:
    void process(const InterpolationContext& context) override;
    void upload(const InterpolationContext& context) override;
};

// Also corrects the first column of 3-D projections for a widened aspect
// (the group's ASPECT byte: 0 automatic, 2 always, others never) and applies
// the workload's projection override.
class ViewProjectionInterpolator final : public InterpolationFamily {
public:
    void process(const InterpolationContext& context) override;
    void upload(const InterpolationContext& context) override;
};

class ShaderLibrary;

// The world-space pass (`rspWorld`) over a workload's recorded vertices:
// positions, normals and motion through the interpolated, inverse-transposed
// and previous world transforms.
class WorldVertexProcessor final : public VertexProcessor {
public:
    // Makes the descriptor set on the device (none without a device: `bind`
    // then only sets the constants and advances the fill levels).
    explicit WorldVertexProcessor(vantil::RenderDevice* device);
    // Takes the vertices past the world-position output's fill level,
    // advances the three world outputs' fill levels and writes the set.
    void bind(Workload& workload, float prevFrameWeight, float curFrameWeight) override;
    // Nothing when the last bind took no vertex; else the pass in groups of
    // 64 between compute barriers on the three outputs.
    void record(RenderWorker* worker, ShaderLibrary* shaderLibrary, Workload& workload) override;

    RSPWorldCB constants;
    RSPWorldDescriptorSet set;

private:
    PlaceholderBuffer placeholder;
};

// The transpose of the inverse (the identity's when the matrix is singular,
// so lighting never sees non-finite normals).
float4x4 inverseTranspose(const float4x4& m);

} // namespace Ostrel
