#pragma once
// Pieces of the ray-tracing preparation that need no ray-tracing device, kept
// apart so they can be checked anywhere.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vantil/render_interface.h"
#include "vulkan/vulkan_headers.h"

namespace vantil {

class VulkanDevice;

// GPU address of a buffer location; 0 without a buffer.
uint64_t bufferLocationAddress(const VulkanDevice* device, const RenderBufferLocation& location);

// Writes one triangle geometry record and its primitive count per geometry;
// returns the total primitive count (index count / 3 with an index buffer,
// else vertex count / 3).
uint32_t fillBottomLevelGeometries(const VulkanDevice* device, const RenderBottomLevelGeometry* geometries, uint32_t count,
                                   VkAccelerationStructureGeometryKHR* out, uint32_t* primitiveCounts);

// The build flags of the two preferences, for a build and for the query of
// its sizes alike.
VkBuildAccelerationStructureFlagsKHR buildFlags(bool preferFastBuild, bool preferFastTrace);

// A bottom-level build's `buildData`: its geometry records, then one build
// range per geometry holding that geometry's primitive count (Vulkan reads a
// range for every geometry of a build).
size_t bottomLevelBuildDataSize(uint32_t geometryCount);
// The ranges in `build`'s data, which must hold bottomLevelBuildDataSize of
// its geometry count.
const VkAccelerationStructureBuildRangeInfoKHR* bottomLevelBuildRanges(const RenderBottomLevelBuild& build);

// What a top-level instance record names its bottom-level structure by: the
// device address Vulkan gives the acceleration structure made at `location`.
// 0, with `found` false, when no structure of this device lives there.
uint64_t accelerationStructureReference(const VulkanDevice* device, const RenderBufferLocation& location, bool& found);

// Exactly one 64-byte instance record per instance; an instance whose
// location holds no acceleration structure is left inactive (reference 0),
// with a message.
void fillTopLevelInstances(const VulkanDevice* device, const RenderTopLevelInstance* instances, uint32_t count,
                           std::vector<uint8_t>& instancesBufferData);

// Lays the four groups out one after another (ray generation, miss, hit,
// callable); `total` receives the byte size before rounding.
void layOutShaderTable(const RenderShaderTableGroups& groups, uint32_t stride, RenderShaderTableLayout& layout, uint64_t& total);

} // namespace vantil
