// Acceleration structures and the device's ray-tracing preparation: build
// sizes of bottom- and top-level structures and shader-table layout.

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "vulkan/vulkan_common.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_pipelines.h"
#include "vulkan/vulkan_raytracing.h"
#include "vulkan/vulkan_resources.h"

namespace vantil {

namespace {

// Adds 255 and clears the low eight bits, so 1 becomes 256, 256 stays 256, 257 becomes 512 and 0
// stays 0. Structure sizes, scratch sizes and the byte size of the shader table all pass through
// it.
uint64_t roundUp256(uint64_t value) {
    return (value + 255) & ~uint64_t(255);
}

// Divides instead of masking, so the alignment need not be a power of two. An alignment of 0
// returns the value unchanged, which also keeps the division from failing. A value of 48 with
// alignment 32 gives (48 + 31) / 32 * 32 = 64.
uint64_t alignTo(uint64_t value, uint64_t alignment) {
    return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

// Per-thread scratch storage, kept for the life of the thread.
thread_local std::vector<uint32_t> primitiveCountScratch;
// Holds the handles of a pipeline's shader groups back to back, so group g starts at handle size x
// g. Being per thread, it needs no lock when several threads prepare tables, but its contents last
// only until the same thread's next call.
thread_local std::vector<uint8_t> groupHandleScratch;

} // namespace

// Looks the pair (VkBuffer, offset) up in the map that VulkanAccelerationStructure fills on
// creation, then asks Vulkan for that structure's address. The match is exact: an offset pointing
// into the middle of a structure finds nothing.
uint64_t accelerationStructureReference(const VulkanDevice* device, const RenderBufferLocation& location, bool& found) {
    const auto* buffer = static_cast<const VulkanBuffer*>(location.buffer);
    found = false;
    if (buffer == nullptr || buffer->vk == VK_NULL_HANDLE) {
        return 0;
    }
    VkAccelerationStructureKHR structure = VK_NULL_HANDLE;
    {
        // The lock covers only the lookup. The handle is copied out and used after the lock is
        // released, so the caller has to keep the structure alive until this function returns.
        std::lock_guard<std::mutex> lock(device->structureLocationMutex);
        auto entry = device->structureLocations.find({buffer->vk, location.offset});
        if (entry != device->structureLocations.end()) {
            structure = entry->second;
        }
    }
    if (structure == VK_NULL_HANDLE) {
        return 0;
    }
    found = true;
    VkAccelerationStructureDeviceAddressInfoKHR info =
        vkStruct<VkAccelerationStructureDeviceAddressInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR);
    info.accelerationStructure = structure;
    return device->fn.vkGetAccelerationStructureDeviceAddressKHR(device->vk, &info);
}

// Gives the address of plain data such as vertices or indices: the buffer's base address plus the
// location's offset. It must not stand in for accelerationStructureReference, since Vulkan wants
// instance records to carry the address it reports for the structure itself. When it returns 0 the
// offset is not added, so 0 clearly means no address.
uint64_t bufferLocationAddress(const VulkanDevice* device, const RenderBufferLocation& location) {
    const auto* buffer = static_cast<const VulkanBuffer*>(location.buffer);
    if (buffer == nullptr || buffer->vk == VK_NULL_HANDLE || device->fn.vkGetBufferDeviceAddress == nullptr) {
        return 0;
    }
    VkBufferDeviceAddressInfo info = vkStruct<VkBufferDeviceAddressInfo>(VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO);
    info.buffer = buffer->vk;
    return device->fn.vkGetBufferDeviceAddress(device->vk, &info) + location.offset;
}

// Both output arrays belong to the caller and need room for `count` elements; entry i of each
// describes geometry i. The counts are kept apart from the records because Vulkan takes them
// separately, once for the size query and again in the build ranges.
uint32_t fillBottomLevelGeometries(const VulkanDevice* device, const RenderBottomLevelGeometry* geometries, uint32_t count,
                                   VkAccelerationStructureGeometryKHR* out, uint32_t* primitiveCounts) {
    uint32_t primitiveTotal = 0;
    for (uint32_t i = 0; i < count; i++) {
        const RenderBottomLevelGeometry& geometry = geometries[i];
        VkAccelerationStructureGeometryKHR& record = out[i];
        record = vkStruct<VkAccelerationStructureGeometryKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR);
        record.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
        // The first flag makes Vulkan run an any-hit shader at most once per primitive for a ray.
        // The opaque bit makes rays skip any-hit shaders for this geometry unless the ray or the
        // instance overrides it.
        record.flags = VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR | (geometry.isOpaque ? VK_GEOMETRY_OPAQUE_BIT_KHR : 0);
        VkAccelerationStructureGeometryTrianglesDataKHR& triangles = record.geometry.triangles;
        // The triangle data is a nested Vulkan structure with a type tag of its own, which setting
        // the outer record's tag does not cover.
        triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
        triangles.vertexFormat = toVkFormat(geometry.vertexFormat);
        triangles.vertexStride = geometry.vertexStride;
        // Vulkan wants the highest vertex index rather than the number of vertices: 4 vertices
        // give 3.
        triangles.maxVertex = geometry.vertexCount - 1;
        if (geometry.vertexBuffer.buffer != nullptr) {
            triangles.vertexData.deviceAddress = bufferLocationAddress(device, geometry.vertexBuffer);
        }
        uint32_t primitives = 0;
        if (geometry.indexBuffer.buffer != nullptr) {
            triangles.indexType = toVkIndexType(geometry.indexFormat);
            triangles.indexData.deviceAddress = bufferLocationAddress(device, geometry.indexBuffer);
            // Integer division drops an incomplete last triangle: 7 indices give 2 primitives.
            primitives = geometry.indexCount / 3;
        } else {
            // Without an index buffer the vertices are taken in order, three to a triangle, and
            // Vulkan must be told so through this index type.
            triangles.indexType = VK_INDEX_TYPE_NONE_KHR;
            primitives = geometry.vertexCount / 3;
        }
        primitiveCounts[i] = primitives;
        primitiveTotal += primitives;
    }
    return primitiveTotal;
}

// Each preference adds its own bit, and with neither the result is 0. Vulkan does not allow both
// bits on one build, so a caller sets at most one of them.
VkBuildAccelerationStructureFlagsKHR buildFlags(bool preferFastBuild, bool preferFastTrace) {
    return (preferFastBuild ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR : 0) |
        (preferFastTrace ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR : 0);
}

size_t bottomLevelBuildDataSize(uint32_t geometryCount) {
    return size_t(geometryCount) * (sizeof(VkAccelerationStructureGeometryKHR) + sizeof(VkAccelerationStructureBuildRangeInfoKHR));
}

// Skips the geometry records and reads what follows as ranges, mirroring where
// prepareBottomLevelBuild writes them. The pointer leads into the build's own vector, so it holds
// only while that vector is neither resized nor destroyed.
const VkAccelerationStructureBuildRangeInfoKHR* bottomLevelBuildRanges(const RenderBottomLevelBuild& build) {
    return reinterpret_cast<const VkAccelerationStructureBuildRangeInfoKHR*>(
        build.buildData.data() + size_t(build.geometryCount) * sizeof(VkAccelerationStructureGeometryKHR));
}

// Builds each record in a local variable and copies it into the byte vector at i x record size.
// The previous contents of the vector are replaced, and with a count of 0 it ends up empty.
void fillTopLevelInstances(const VulkanDevice* device, const RenderTopLevelInstance* instances, uint32_t count,
                           std::vector<uint8_t>& instancesBufferData) {
    bool unknownStructure = false;
    instancesBufferData.assign(size_t(count) * sizeof(VkAccelerationStructureInstanceKHR), 0);
    for (uint32_t i = 0; i < count; i++) {
        const RenderTopLevelInstance& instance = instances[i];
        VkAccelerationStructureInstanceKHR record{};
        // Copies the twelve floats of Vulkan's 3x4 row-major matrix as they are, without
        // transposing, so the source must already have that layout.
        memcpy(record.transform.matrix, instance.transform, sizeof(record.transform.matrix));
        // The custom index and the shader table offset are 24-bit fields that share a 32-bit word
        // with the 8-bit mask and flags. Higher bits are cut off here: an ID of 0x1000005 is
        // stored as 5.
        record.instanceCustomIndex = instance.instanceID & 0xFFFFFFu;
        record.mask = instance.instanceMask & 0xFFu;
        record.instanceShaderBindingTableRecordOffset = instance.instanceContributionToHitGroupIndex & 0xFFFFFFu;
        record.flags = instance.instanceFlags & 0xFFu;
        bool found = false;
        record.accelerationStructureReference = accelerationStructureReference(device, instance.bottomLevelAS, found);
        // An instance with no buffer also gets reference 0, but without a message; only a buffer
        // where no structure was found counts as unknown. The flag gathers over the loop, so one
        // call prints at most one message.
        unknownStructure = unknownStructure || (instance.bottomLevelAS.buffer != nullptr && !found);
        memcpy(instancesBufferData.data() + size_t(i) * sizeof(record), &record, sizeof(record));
    }
    if (unknownStructure) {
        // A reference of 0 makes an inactive instance; any other value that
        // is not a structure's address is undefined to Vulkan.
        printRefusal("prepareTopLevelBuild", "an instance names a location where no acceleration structure lives; it stays inactive");
    }
}

// `total` doubles as the running offset. With stride 64 and 1 ray generation, 2 miss, 0 hit and 1
// callable program, the regions start at 0, 64, none and 192, and the total is 256.
void layOutShaderTable(const RenderShaderTableGroups& groups, uint32_t stride, RenderShaderTableLayout& layout, uint64_t& total) {
    total = 0;
    auto region = [&](const RenderShaderTableGroup& group, RenderShaderTableRegion& out) {
        // Resets the region first, so a layout used before keeps no old values. An empty group
        // stays at the defaults and takes up no space.
        out = RenderShaderTableRegion();
        if (group.programsCount > 0) {
            out.offset = total;
            // The stride is widened to 64 bits before multiplying, so a large group cannot
            // overflow 32 bits.
            out.size = uint64_t(stride) * group.programsCount;
            out.stride = stride;
            total += out.size;
        }
        out.startIndex = 0;
    };
    region(groups.rayGen, layout.rayGen);
    region(groups.miss, layout.miss);
    region(groups.hitGroup, layout.hitGroup);
    region(groups.callable, layout.callable);
}

// ---- VulkanAccelerationStructure ------------------------------------------------

VulkanAccelerationStructure::VulkanAccelerationStructure(VulkanDevice* device, const RenderAccelerationStructureDesc& desc)
    : device(device), type(desc.type) {
    if (device->refuseRaytracing("createAccelerationStructure")) {
        return;
    }
    const auto* storage = static_cast<const VulkanBuffer*>(desc.location.buffer);
    VkAccelerationStructureCreateInfoKHR createInfo = vkStruct<VkAccelerationStructureCreateInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR);
    createInfo.buffer = storage != nullptr ? storage->vk : VK_NULL_HANDLE;
    // Vulkan requires this offset to be a multiple of 256. Sizes rounded by roundUp256 keep that
    // true when structures are packed one after another in the same buffer.
    createInfo.offset = desc.location.offset;
    createInfo.size = desc.size;
    switch (desc.type) {
    case RenderAccelerationStructureType::TOP_LEVEL:
        createInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
        break;
    case RenderAccelerationStructureType::BOTTOM_LEVEL:
        createInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
        break;
    default:
        createInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_MAX_ENUM_KHR;
        break;
    }
    VkResult result = device->fn.vkCreateAccelerationStructureKHR(device->vk, &createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateAccelerationStructureKHR", result);
        vk = VK_NULL_HANDLE;
        return;
    }
    // Buffer and offset are stored only once creation has succeeded, because together they are the
    // key under which the destructor finds the map entry. Writing the entry replaces an older one
    // at the same place, so lookups then give the newest structure.
    buffer = createInfo.buffer;
    offset = createInfo.offset;
    std::lock_guard<std::mutex> lock(device->structureLocationMutex);
    device->structureLocations[{buffer, offset}] = vk;
}

VulkanAccelerationStructure::~VulkanAccelerationStructure() {
    if (vk != VK_NULL_HANDLE) {
        {
            // Only this structure's own entry: a newer one may have been made
            // at the same place.
            std::lock_guard<std::mutex> lock(device->structureLocationMutex);
            auto entry = device->structureLocations.find({buffer, offset});
            if (entry != device->structureLocations.end() && entry->second == vk) {
                device->structureLocations.erase(entry);
            }
        }
        // Runs after the map entry is gone, so a later lookup cannot hand out a destroyed handle.
        // The GPU must have finished using the structure by now, as nothing here waits for it.
        device->fn.vkDestroyAccelerationStructureKHR(device->vk, vk, nullptr);
    }
}

// ---- Device preparation operations ------------------------------------------------

void VulkanDevice::prepareBottomLevelBuild(RenderBottomLevelBuild& out, const RenderBottomLevelGeometry* geometries, uint32_t count,
                                           bool preferFastBuild, bool preferFastTrace) {
    if (refuseRaytracing("prepareBottomLevelBuild")) {
        return;
    }
    // One zeroed block holds both the records and the ranges, so the build data travels with
    // `out`. The pointers taken below lead into this block, so it must not be resized while they
    // are in use.
    out.buildData.assign(bottomLevelBuildDataSize(count), 0);
    primitiveCountScratch.resize(count);
    auto* records = reinterpret_cast<VkAccelerationStructureGeometryKHR*>(out.buildData.data());
    const uint32_t primitiveTotal = fillBottomLevelGeometries(this, geometries, count, records, primitiveCountScratch.data());
    // The build ranges follow the records, one per geometry with its own
    // primitive count (offsets and first vertex 0), as the build will pass them.
    auto* ranges = reinterpret_cast<VkAccelerationStructureBuildRangeInfoKHR*>(records + count);
    for (uint32_t i = 0; i < count; i++) {
        ranges[i] = VkAccelerationStructureBuildRangeInfoKHR {primitiveCountScratch[i], 0, 0, 0};
    }

    VkAccelerationStructureBuildGeometryInfoKHR buildInfo = vkStruct<VkAccelerationStructureBuildGeometryInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR);
    buildInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    buildInfo.flags = buildFlags(preferFastBuild, preferFastTrace);
    buildInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    buildInfo.geometryCount = count;
    buildInfo.pGeometries = records;
    VkAccelerationStructureBuildSizesInfoKHR sizes = vkStruct<VkAccelerationStructureBuildSizesInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR);
    // Vulkan works out the sizes from the type, flags, geometry descriptions and the largest
    // primitive count per geometry, without reading vertex or index data. The buffers therefore
    // need not be filled yet.
    fn.vkGetAccelerationStructureBuildSizesKHR(vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &buildInfo,
                                               primitiveCountScratch.data(), &sizes);

    out.geometryCount = count;
    out.primitiveCount = primitiveTotal;
    out.preferFastBuild = preferFastBuild;
    out.preferFastTrace = preferFastTrace;
    out.scratchSize = roundUp256(sizes.buildScratchSize);
    out.accelerationStructureSize = roundUp256(sizes.accelerationStructureSize);
}

// A top-level build has a single geometry of the instances kind, whose primitives are the
// instances themselves. The address of the instance data is left unset, since the size query does
// not read it and the records still sit in CPU memory.
void VulkanDevice::prepareTopLevelBuild(RenderTopLevelBuild& out, const RenderTopLevelInstance* instances, uint32_t count,
                                        bool preferFastBuild, bool preferFastTrace) {
    if (refuseRaytracing("prepareTopLevelBuild")) {
        return;
    }
    // Structure addresses are looked up at this moment, so the bottom-level structures must
    // already have been created. If one is recreated afterwards, the instances have to be prepared
    // again.
    fillTopLevelInstances(this, instances, count, out.instancesBufferData);

    VkAccelerationStructureGeometryKHR geometry = vkStruct<VkAccelerationStructureGeometryKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR);
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    VkAccelerationStructureBuildGeometryInfoKHR buildInfo = vkStruct<VkAccelerationStructureBuildGeometryInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR);
    buildInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    buildInfo.flags = buildFlags(preferFastBuild, preferFastTrace);
    buildInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    buildInfo.geometryCount = 1;
    buildInfo.pGeometries = &geometry;
    VkAccelerationStructureBuildSizesInfoKHR sizes = vkStruct<VkAccelerationStructureBuildSizesInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR);
    // `count` serves as an array of one element, the primitive count of the only geometry.
    fn.vkGetAccelerationStructureBuildSizesKHR(vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &buildInfo, &count, &sizes);

    out.instanceCount = count;
    out.preferFastBuild = preferFastBuild;
    out.preferFastTrace = preferFastTrace;
    out.scratchSize = roundUp256(sizes.buildScratchSize);
    out.accelerationStructureSize = roundUp256(sizes.accelerationStructureSize);
}

// Fetches the handles of all groups in the pipeline, lays out the four regions and copies each
// chosen handle to the start of its record. The pipeline must be a ray-tracing one, since the cast
// does not check. Descriptor sets are ignored, so a record carries nothing but its handle. If the
// handles cannot be fetched, `out` is left as it was.
void VulkanDevice::prepareShaderTable(RenderShaderTable& out, const RenderShaderTableGroups& groups, const RenderPipeline* pipeline,
                                      const RenderDescriptorSet* const*, uint32_t) {
    if (refuseRaytracing("prepareShaderTable")) {
        return;
    }
    const auto* raytracingPipeline = static_cast<const VulkanRaytracingPipeline*>(pipeline);
    const uint32_t handleSize = rtPipelineProperties.shaderGroupHandleSize;
    groupHandleScratch.resize(size_t(handleSize) * raytracingPipeline->groupCount);
    VkResult result = fn.vkGetRayTracingShaderGroupHandlesKHR(vk, raytracingPipeline->vk, 0, raytracingPipeline->groupCount,
                                                              groupHandleScratch.size(), groupHandleScratch.data());
    if (result != VK_SUCCESS) {
        printVulkanError("vkGetRayTracingShaderGroupHandlesKHR", result);
        return;
    }

    // Using the base alignment for every record lets any of them begin a region, since regions
    // follow each other without gaps. A 32-byte handle with handle alignment 32 and base alignment
    // 64 gives a stride of 64. The offsets are relative to the table, so the buffer's own address
    // must be aligned too, which VulkanBuffer sees to for shader table buffers.
    const uint32_t stride = uint32_t(
        alignTo(alignTo(handleSize, rtPipelineProperties.shaderGroupHandleAlignment), rtPipelineProperties.shaderGroupBaseAlignment));
    uint64_t total = 0;
    layOutShaderTable(groups, stride, out.layout, total);
    // Clearing first makes resize write zeros everywhere; resize alone would keep bytes from an
    // earlier table in the padding and in skipped records.
    out.tableBufferData.clear();
    out.tableBufferData.resize(roundUp256(total), 0);

    auto copyHandles = [&](const RenderShaderTableGroup& group, const RenderShaderTableRegion& region) {
        for (uint32_t i = 0; i < group.programsCount; i++) {
            const uint32_t programIndex = group.programs[i].programIndex;
            // A program index past the last group leaves its record all zeros. The slot is still
            // used up, so the programs after it keep their positions.
            if (programIndex >= raytracingPipeline->groupCount) {
                continue;
            }
            // The destination follows the position in the group and the source follows the program
            // index, so one program may fill several records.
            memcpy(out.tableBufferData.data() + region.offset + uint64_t(stride) * i,
                   groupHandleScratch.data() + size_t(handleSize) * programIndex, handleSize);
        }
    };
    copyHandles(groups.rayGen, out.layout.rayGen);
    copyHandles(groups.miss, out.layout.miss);
    copyHandles(groups.hitGroup, out.layout.hitGroup);
    copyHandles(groups.callable, out.layout.callable);
}

} // namespace vantil
