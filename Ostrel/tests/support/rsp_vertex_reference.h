#pragma once
// The CPU reference of the RSP processing pass (the shader library's
// rspProcess program): what one recorded vertex of a workload becomes. Tests
// of the GPU pass and of any CPU path that must agree with it compare against
// this.
//
// Rules, per vertex v (matrices row-major for row vectors):
// - position p = pos − vel × (1 − curFrameWeight); world = p × worldTransforms
//   [worldIndex]; clip = world × viewProjTransforms[viewProjIndex]; with the
//   viewport of viewProjIndex the screen position is (clip.x / w × s.x + t.x,
//   −clip.y / w × s.y + t.y, clip.z / w × s.z + t.z, w = clip.w) in pixels;
// - colour = the four normColor bytes / 255; with lightCount n > 0 its rgb is
//   min(1, ambient (light n − 1) + Σ directional and point terms) of the
//   normal (normColor as signed bytes) through the world transform,
//   normalised: a directional light adds col × max(n · normalize(posDir), 0),
//   a point light (kc ≠ 0) col × max(n · toward the light, 0) × 8 / (kc + kl ×
//   d / 16 + kq × d² / 4096) at distance d from the world position;
// - with fogIndex f > 0 the alpha is clamp(clip.z / clip.w × mul + offset, 0,
//   255) / 255 of fog record f − 1;
// - with lookAtIndex bit 0 the texture coordinate is generated: d = (n ·
//   lookAt.x, n · lookAt.y) of record lookAtIndex >> 2, unit = d / 2 + 1/2, or
//   acos(−d) / π with bit 1 (linear), times tc (the raw scales) / 64;
//   otherwise tc − tcVel × (1 − curFrameWeight).

#include <cstdint>

#include "ostrel/interpreter/workload.h"
#include "ostrel/settings/vector_types.h"

namespace Ostrel::reference {

struct RSPVertexOutput {
    float4 position; // screen x, y (pixels, y down), z, and clip w
    float2 tc;
    float4 color;
};

// Vertex `vertex` of the workload's streams, with the records and transforms
// as uploaded (rspViewports, rspFogs, rspLights, rspLookAts,
// viewProjTransforms, worldTransforms).
RSPVertexOutput processVertex(const DrawData& data, std::uint32_t vertex, float curFrameWeight);

// `count` generated vertices with records and transforms (two viewports,
// perspectives and world transforms, fogs, directional, point and ambient
// lights, lookAts) whose per-vertex switches go through every mix of
// transform, fog, lighting and texture generation. Same input every call.
DrawData vertexInput(std::uint32_t count);

} // namespace Ostrel::reference
