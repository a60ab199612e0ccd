// Ray tracing end to end, where the device offers it: bottom-level structures
// of one geometry and of three (32-bit, 16-bit and no indices, with buffer
// offsets and a padded vertex stride), a top-level structure of four
// transformed instances (custom indices, hit-group offsets, one instance
// masked out of the rays), a pipeline of ray generation, miss, four hit
// groups and two callable shaders, and its shader table. One ray per pixel
// runs straight along +z; every texel of the traced picture must equal what
// a walk over the same triangles on the CPU gives, and the validation layer
// (where it is installed: everywhere but the Windows side under Wine) must
// say nothing at all, warnings included.
//
// The builds are also watched on their way to Vulkan: each one must carry
// what its sizes were queried with (flags, geometries, primitive counts).

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_resources.h"
#include "vulkan_round_trip.h"

namespace vantil::test {
namespace {

constexpr uint32_t Width = 64;
constexpr uint32_t Height = 32;
// As in trace.rgen: rays start at this depth, and instances whose mask shares
// no bit with the ray's mask are never hit.
constexpr float RayOriginZ = -100.0f;
constexpr uint32_t RayMask = 0xFE;
constexpr uint32_t MissTag = 1;

using Vec3 = std::array<float, 3>;
using Texel = std::array<uint32_t, 4>;

// One geometry of a bottom-level structure as it lies in its buffers.
struct GeometrySource {
    std::vector<Vec3> vertices;    // object space; the vertex buffer holds them all
    uint32_t vertexCount = 0;      // the count the geometry declares
    uint32_t vertexStride = 12;    // bytes; anything past 12 is padding
    uint32_t vertexOffset = 0;     // bytes before the first vertex
    std::vector<uint32_t> indices; // empty: not indexed
    RenderFormat indexFormat = RenderFormat::UNKNOWN;
    uint32_t indexOffset = 0; // bytes before the first index

    // The triangles the geometry is made of, by their vertices.
    std::vector<std::array<Vec3, 3>> triangles() const {
        std::vector<std::array<Vec3, 3>> out;
        if (indices.empty()) {
            for (uint32_t i = 0; i + 3 <= vertexCount; i += 3) {
                out.push_back({vertices[i], vertices[i + 1], vertices[i + 2]});
            }
        } else {
            for (size_t i = 0; i + 3 <= indices.size(); i += 3) {
                out.push_back({vertices[indices[i]], vertices[indices[i + 1]], vertices[indices[i + 2]]});
            }
        }
        return out;
    }
};

// A 12 x 10 rectangle of two triangles split along its falling diagonal. It
// declares 7 vertices, which make 2 triangles; the seventh is never used.
std::vector<GeometrySource> rectangleStructure() {
    GeometrySource rectangle;
    rectangle.vertices = {{0, 0, 0}, {12, 0, 0}, {0, 10, 0}, {12, 0, 0}, {12, 10, 0}, {0, 10, 0}, {6, 5, 0}};
    rectangle.vertexCount = 7;
    return {rectangle};
}

// Three geometries: an 8 x 6 rectangle with 32-bit indices, a triangle
// without indices two units deeper (padded vertices after 32 bytes), and a
// 7 x 6 rectangle with 16-bit indices after 6 bytes.
std::vector<GeometrySource> threePartStructure() {
    GeometrySource indexed32;
    indexed32.vertices = {{0, 0, 0}, {8, 0, 0}, {8, 6, 0}, {0, 6, 0}};
    indexed32.vertexCount = 4;
    indexed32.indices = {0, 1, 2, 0, 2, 3};
    indexed32.indexFormat = RenderFormat::R32_UINT;
    indexed32.indexOffset = 8;

    GeometrySource plain;
    plain.vertices = {{10, 0, 2}, {16, 0, 2}, {10, 9, 2}};
    plain.vertexCount = 3;
    plain.vertexStride = 16;
    plain.vertexOffset = 32;

    GeometrySource indexed16;
    indexed16.vertices = {{0, 8, 0}, {7, 8, 0}, {7, 14, 0}, {0, 14, 0}};
    indexed16.vertexCount = 4;
    indexed16.vertexOffset = 12;
    indexed16.indices = {0, 1, 3, 1, 2, 3};
    indexed16.indexFormat = RenderFormat::R16_UINT;
    indexed16.indexOffset = 6;
    return {indexed32, plain, indexed16};
}

struct InstanceSource {
    uint32_t structure = 0; // which bottom-level structure
    uint32_t id = 0;        // its low 24 bits are the custom index
    uint32_t mask = 0xFF;
    uint32_t hitGroupOffset = 0;
    float transform[3][4] = {};
};

// World units are pixels. Every vertex lands on whole pixels and no edge
// passes through a pixel centre, so each ray's answer is clear-cut.
const InstanceSource Instances[] = {
    // The rectangle moved right, down and 10 deep.
    {0, 7, 0xFF, 0, {{1, 0, 0, 4}, {0, 1, 0, 4}, {0, 0, 1, 10}}},
    // The three parts turned a quarter; the id's top byte is not part of
    // the custom index.
    {1, 0xAB000123, 0xFF, 1, {{0, -1, 0, 40}, {1, 0, 0, 2}, {0, 0, 1, 20}}},
    // The rectangle stretched twice as wide and mirrored, in front of a
    // corner of the second instance's triangle.
    {0, 42, 0xFF, 3, {{2, 0, 0, 30}, {0, -1, 0, 24}, {0, 0, 1, 5}}},
    // In front of the first instance, but masked out of every ray.
    {0, 99, 0x01, 2, {{1, 0, 0, 8}, {0, 1, 0, 8}, {0, 0, 1, 1}}},
};

Vec3 transformed(const float (&m)[3][4], const Vec3& v) {
    Vec3 out;
    for (int row = 0; row < 3; row++) {
        out[row] = m[row][0] * v[0] + m[row][1] * v[1] + m[row][2] * v[2] + m[row][3];
    }
    return out;
}

// What trace.rcall makes of its input.
uint32_t fold(uint32_t value, uint32_t callable) {
    return value * 2654435761u + 0x1000u * (callable + 1);
}

// The texel each ray must leave, found on the CPU: the nearest triangle of
// the instances the ray's mask lets through, with the hit group the
// instance's offset and the geometry's index select. A pixel centre within a
// hundredth of a pixel of an edge, or two hits at nearly the same depth,
// would make the answer depend on rounding: the scene is made so that none
// is, and such a pixel fails the test as a fault of the scene.
std::vector<Texel> classify(const std::vector<std::vector<GeometrySource>>& structures, std::set<std::string>* seen) {
    constexpr float Margin = 0.01f;
    std::vector<Texel> picture(size_t(Width) * Height);
    for (uint32_t y = 0; y < Height; y++) {
        for (uint32_t x = 0; x < Width; x++) {
            const float px = float(x) + 0.5f;
            const float py = float(y) + 0.5f;
            float nearest = INFINITY;
            Texel texel {MissTag, 0, 0, 0};
            std::string what;
            for (size_t i = 0; i < std::size(Instances); i++) {
                const InstanceSource& instance = Instances[i];
                if ((instance.mask & RayMask) == 0) {
                    continue;
                }
                const std::vector<GeometrySource>& geometries = structures[instance.structure];
                for (uint32_t g = 0; g < geometries.size(); g++) {
                    const std::vector<std::array<Vec3, 3>> triangles = geometries[g].triangles();
                    for (uint32_t p = 0; p < triangles.size(); p++) {
                        std::array<Vec3, 3> v;
                        for (int k = 0; k < 3; k++) {
                            v[k] = transformed(instance.transform, triangles[p][k]);
                        }
                        const auto cross = [&](const Vec3& a, const Vec3& b) {
                            return (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
                        };
                        const float area = (v[1][0] - v[0][0]) * (v[2][1] - v[0][1]) - (v[1][1] - v[0][1]) * (v[2][0] - v[0][0]);
                        // Barycentric weights, and the distance in pixels to the nearest edge
                        // (negative outside).
                        const float w[3] = {cross(v[1], v[2]) / area, cross(v[2], v[0]) / area, cross(v[0], v[1]) / area};
                        float edgeDistance = INFINITY;
                        for (int k = 0; k < 3; k++) {
                            const Vec3& a = v[(k + 1) % 3];
                            const Vec3& b = v[(k + 2) % 3];
                            const float length = std::hypot(b[0] - a[0], b[1] - a[1]);
                            edgeDistance = std::min(edgeDistance, w[k] * std::fabs(area) / length);
                        }
                        if (std::fabs(edgeDistance) < Margin) {
                            ADD_FAILURE() << "the scene puts pixel (" << x << ", " << y << ") on an edge of instance " << i;
                        }
                        if (edgeDistance < 0) {
                            continue;
                        }
                        const float t = w[0] * v[0][2] + w[1] * v[1][2] + w[2] * v[2][2] - RayOriginZ;
                        if (std::fabs(t - nearest) < 0.5f) {
                            ADD_FAILURE() << "the scene puts two hits at one depth at pixel (" << x << ", " << y << ")";
                        }
                        if (t < nearest) {
                            nearest = t;
                            texel = {(uint32_t(t + 0.5f) << 16) | (0x100 + instance.hitGroupOffset + g), instance.id & 0xFFFFFFu,
                                (g << 16) | p, 0};
                            what = std::to_string(i) + "/" + std::to_string(g) + "/" + std::to_string(p);
                        }
                    }
                }
            }
            texel[3] = fold(texel[0] ^ texel[1] ^ texel[2], texel[0] == MissTag ? 0 : 1);
            picture[size_t(y) * Width + x] = texel;
            if (seen != nullptr && !what.empty()) {
                seen->insert(what);
            }
        }
    }
    return picture;
}

// Every message of the validation layer, warnings included; errors are also
// passed on to the fixture's own recorder.
struct AllMessages {
    static void record(void* userData, bool isError, const char* message) {
        auto* self = static_cast<AllMessages*>(userData);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->messages.emplace_back(message);
        }
        if (self->forward != nullptr) {
            self->forward(self->forwardUserData, isError, message);
        }
    }

    std::mutex mutex;
    std::vector<std::string> messages;
    VulkanValidationCallback forward = nullptr;
    void* forwardUserData = nullptr;
};

struct SizeQuery {
    VkAccelerationStructureTypeKHR type = VK_ACCELERATION_STRUCTURE_TYPE_MAX_ENUM_KHR;
    VkBuildAccelerationStructureFlagsKHR flags = 0;
    std::vector<uint32_t> primitiveCounts; // one per geometry
};

// The size queries and builds that reach Vulkan while a test watches.
struct BuildWatch {
    static inline VulkanDeviceFunctions real;
    static inline std::vector<SizeQuery> queries;
    static inline std::vector<SizeQuery> builds;

    static VKAPI_ATTR void VKAPI_CALL buildSizes(VkDevice device, VkAccelerationStructureBuildTypeKHR buildType,
        const VkAccelerationStructureBuildGeometryInfoKHR* info, const uint32_t* maxPrimitiveCounts,
        VkAccelerationStructureBuildSizesInfoKHR* sizes) {
        queries.push_back({info->type, info->flags, std::vector<uint32_t>(maxPrimitiveCounts, maxPrimitiveCounts + info->geometryCount)});
        real.vkGetAccelerationStructureBuildSizesKHR(device, buildType, info, maxPrimitiveCounts, sizes);
    }

    // Vulkan reads one build range per geometry of each build.
    static VKAPI_ATTR void VKAPI_CALL cmdBuild(VkCommandBuffer commandBuffer, uint32_t infoCount,
        const VkAccelerationStructureBuildGeometryInfoKHR* infos, const VkAccelerationStructureBuildRangeInfoKHR* const* ranges) {
        for (uint32_t i = 0; i < infoCount; i++) {
            SizeQuery build {infos[i].type, infos[i].flags, {}};
            for (uint32_t g = 0; g < infos[i].geometryCount; g++) {
                build.primitiveCounts.push_back(ranges[i][g].primitiveCount);
            }
            builds.push_back(build);
        }
        real.vkCmdBuildAccelerationStructuresKHR(commandBuffer, infoCount, infos, ranges);
    }
};

struct BottomLevel {
    std::vector<std::unique_ptr<RenderBuffer>> inputs;
    RenderBottomLevelBuild build;
    std::unique_ptr<RenderBuffer> storage;
    std::unique_ptr<RenderBuffer> scratch;
    std::unique_ptr<RenderAccelerationStructure> structure;
};

struct TopLevel {
    RenderTopLevelBuild build;
    std::unique_ptr<RenderBuffer> instances;
    std::unique_ptr<RenderBuffer> storage;
    std::unique_ptr<RenderBuffer> scratch;
    std::unique_ptr<RenderAccelerationStructure> structure;
};

class RaytracingTest : public RoundTripTest {
protected:
    void SetUp() override {
        RoundTripTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        if (!device->getCapabilities().raytracing) {
            GTEST_SKIP() << "the device (" << device->getDescription().name << ") does not support ray tracing";
        }
        auto* vulkanInterface = static_cast<VulkanInterface*>(renderInterface.get());
        if (vulkanInterface->debugMessenger == VK_NULL_HANDLE) {
            // As for every GPU test: without the layer (the Windows side under
            // Wine has none) the rest is still checked.
            fprintf(stderr, "RaytracingTest: the validation layer is not installed here, its messages go unchecked\n");
            return;
        }
        allMessages.forward = vulkanInterface->validationCallback;
        allMessages.forwardUserData = vulkanInterface->validationUserData;
        vulkanInterface->validationCallback = &AllMessages::record;
        vulkanInterface->validationUserData = &allMessages;
        recordingMessages = true;
    }

    void TearDown() override {
        if (device != nullptr && BuildWatch::real.vkCmdBuildAccelerationStructuresKHR != nullptr) {
            vulkanDevice()->fn = BuildWatch::real;
            BuildWatch::real = VulkanDeviceFunctions();
        }
        releaseScene();
        RoundTripTest::TearDown();
        if (recordingMessages) {
            for (const std::string& message : allMessages.messages) {
                ADD_FAILURE() << "validation message: " << message;
            }
        }
    }

    void releaseScene() {
        shaderTableBuffer.reset();
        pipeline.reset();
        layout.reset();
        descriptorSet.reset();
        shaders.clear();
        picture.reset();
        topLevel = TopLevel();
        bottomLevels.clear();
    }

    void watchBuilds() {
        VulkanDeviceFunctions& fn = vulkanDevice()->fn;
        BuildWatch::real = fn;
        BuildWatch::queries.clear();
        BuildWatch::builds.clear();
        fn.vkGetAccelerationStructureBuildSizesKHR = &BuildWatch::buildSizes;
        fn.vkCmdBuildAccelerationStructuresKHR = &BuildWatch::cmdBuild;
    }

    BottomLevel makeBottomLevel(const std::vector<GeometrySource>& sources) {
        BottomLevel level;
        std::vector<RenderBottomLevelGeometry> geometries;
        for (const GeometrySource& source : sources) {
            std::vector<uint8_t> vertexBytes(source.vertexOffset + size_t(source.vertexStride) * source.vertices.size(), 0xCD);
            for (size_t i = 0; i < source.vertices.size(); i++) {
                memcpy(vertexBytes.data() + source.vertexOffset + i * source.vertexStride, source.vertices[i].data(), sizeof(Vec3));
            }
            RenderBottomLevelGeometry geometry;
            geometry.vertexFormat = RenderFormat::R32G32B32_FLOAT;
            geometry.vertexStride = source.vertexStride;
            geometry.vertexCount = source.vertexCount;
            geometry.isOpaque = true;
            level.inputs.push_back(uploadBuffer(vertexBytes.data(), vertexBytes.size(), RenderBufferFlags::ACCELERATION_STRUCTURE_INPUT));
            geometry.vertexBuffer = {level.inputs.back().get(), source.vertexOffset};
            if (!source.indices.empty()) {
                const size_t indexSize = source.indexFormat == RenderFormat::R16_UINT ? 2 : 4;
                std::vector<uint8_t> indexBytes(source.indexOffset + indexSize * source.indices.size(), 0xEE);
                for (size_t i = 0; i < source.indices.size(); i++) {
                    memcpy(indexBytes.data() + source.indexOffset + i * indexSize, &source.indices[i], indexSize);
                }
                level.inputs.push_back(uploadBuffer(indexBytes.data(), indexBytes.size(), RenderBufferFlags::ACCELERATION_STRUCTURE_INPUT));
                geometry.indexBuffer = {level.inputs.back().get(), source.indexOffset};
                geometry.indexFormat = source.indexFormat;
                geometry.indexCount = uint32_t(source.indices.size());
            }
            geometries.push_back(geometry);
        }
        device->prepareBottomLevelBuild(level.build, geometries.data(), uint32_t(geometries.size()), false, true);
        makeStructure(RenderAccelerationStructureType::BOTTOM_LEVEL, level.build.accelerationStructureSize, level.build.scratchSize,
            level.storage, level.scratch, level.structure);
        return level;
    }

    void makeStructure(RenderAccelerationStructureType type, uint64_t size, uint64_t scratchSize, std::unique_ptr<RenderBuffer>& storage,
        std::unique_ptr<RenderBuffer>& scratch, std::unique_ptr<RenderAccelerationStructure>& structure) {
        storage = makeBuffer(size, RenderHeapType::DEFAULT, RenderBufferFlags::ACCELERATION_STRUCTURE);
        scratch = makeBuffer(scratchSize, RenderHeapType::DEFAULT, RenderBufferFlags::ACCELERATION_STRUCTURE_SCRATCH);
        RenderAccelerationStructureDesc desc;
        desc.type = type;
        desc.location = {storage.get(), 0};
        desc.size = size;
        structure = device->createAccelerationStructure(desc);
        ASSERT_TRUE(structure->isValid());
    }

    // Both bottom-level structures, the top-level one over the instances,
    // and the commands that build them.
    void buildScene() {
        bottomLevels.push_back(makeBottomLevel(rectangleStructure()));
        bottomLevels.push_back(makeBottomLevel(threePartStructure()));
        std::vector<RenderTopLevelInstance> instances;
        for (const InstanceSource& source : Instances) {
            RenderTopLevelInstance instance;
            instance.bottomLevelAS = {bottomLevels[source.structure].storage.get(), 0};
            instance.instanceID = source.id;
            instance.instanceMask = source.mask;
            instance.instanceContributionToHitGroupIndex = source.hitGroupOffset;
            memcpy(instance.transform, source.transform, sizeof(instance.transform));
            instances.push_back(instance);
        }
        device->prepareTopLevelBuild(topLevel.build, instances.data(), uint32_t(instances.size()), false, true);
        topLevel.instances = uploadBuffer(topLevel.build.instancesBufferData.data(), topLevel.build.instancesBufferData.size(),
            RenderBufferFlags::ACCELERATION_STRUCTURE_INPUT);
        makeStructure(RenderAccelerationStructureType::TOP_LEVEL, topLevel.build.accelerationStructureSize, topLevel.build.scratchSize,
            topLevel.storage, topLevel.scratch, topLevel.structure);
    }

    void recordBuilds(RenderCommandList& commands) {
        std::vector<RenderBufferBarrier> before;
        std::vector<RenderBufferBarrier> built;
        for (BottomLevel& level : bottomLevels) {
            before.push_back({level.storage.get(), RenderBufferAccess::WRITE});
            before.push_back({level.scratch.get(), RenderBufferAccess::WRITE});
            built.push_back({level.storage.get(), RenderBufferAccess::READ});
        }
        before.push_back({topLevel.storage.get(), RenderBufferAccess::WRITE});
        before.push_back({topLevel.scratch.get(), RenderBufferAccess::WRITE});
        commands.barriers(RenderBarrierScope::COMPUTE, before.data(), uint32_t(before.size()), nullptr, 0);
        for (BottomLevel& level : bottomLevels) {
            commands.buildBottomLevelAS(level.structure.get(), {level.scratch.get(), 0}, level.build);
        }
        commands.barriers(RenderBarrierScope::COMPUTE, built.data(), uint32_t(built.size()), nullptr, 0);
        commands.buildTopLevelAS(topLevel.structure.get(), {topLevel.scratch.get(), 0}, {topLevel.instances.get(), 0}, topLevel.build);
    }

    // The pipeline of the trace.* shaders: hit group k runs export "hit<k>"
    // and callable k export "callable<k>", each told its number by a
    // specialization constant.
    void makePipeline() {
        RenderDescriptorSetBuilder setBuilder;
        setBuilder.begin();
        sceneIndex = setBuilder.addRange(RenderDescriptorRangeType::ACCELERATION_STRUCTURE, 0);
        pictureIndex = setBuilder.addRange(RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1);
        setBuilder.end();
        descriptorSet = device->createDescriptorSet(setBuilder.getDesc());
        RenderPipelineLayoutBuilder layoutBuilder;
        layoutBuilder.begin();
        layoutBuilder.addDescriptorSet(setBuilder.getDesc());
        layoutBuilder.end();
        layout = layoutBuilder.create(device.get());

        shaders.clear();
        for (const char* name : {"trace.rgen", "trace.rmiss", "trace.rchit", "trace.rcall"}) {
            shaders.push_back(createShader(name));
        }
        static const RenderSpecializationConstant Numbers[] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}};
        static const RenderRaytracingLibraryExport RayGen[] = {{"main", RenderRaytracingShaderKind::RAYGEN, "raygen"}};
        static const RenderRaytracingLibraryExport Miss[] = {{"main", RenderRaytracingShaderKind::MISS, "miss"}};
        static const RenderRaytracingLibraryExport Hits[] = {
            {"main", RenderRaytracingShaderKind::CLOSEST_HIT, "hit0", &Numbers[0], 1},
            {"main", RenderRaytracingShaderKind::CLOSEST_HIT, "hit1", &Numbers[1], 1},
            {"main", RenderRaytracingShaderKind::CLOSEST_HIT, "hit2", &Numbers[2], 1},
            {"main", RenderRaytracingShaderKind::CLOSEST_HIT, "hit3", &Numbers[3], 1},
        };
        static const RenderRaytracingLibraryExport Callables[] = {
            {"main", RenderRaytracingShaderKind::CALLABLE, "callable0", &Numbers[0], 1},
            {"main", RenderRaytracingShaderKind::CALLABLE, "callable1", &Numbers[1], 1},
        };
        const RenderRaytracingLibrary libraries[] = {
            {shaders[0].get(), RayGen, 1}, {shaders[1].get(), Miss, 1}, {shaders[2].get(), Hits, 4}, {shaders[3].get(), Callables, 2}};
        static const RenderRaytracingHitGroup HitGroups[] = {
            {"group0", "hit0"}, {"group1", "hit1"}, {"group2", "hit2"}, {"group3", "hit3"}};
        RenderRaytracingPipelineDesc desc;
        desc.libraries = libraries;
        desc.librariesCount = uint32_t(std::size(libraries));
        desc.hitGroups = HitGroups;
        desc.hitGroupsCount = uint32_t(std::size(HitGroups));
        desc.pipelineLayout = layout.get();
        desc.maxPayloadSize = 16;
        desc.maxAttributeSize = 8;
        desc.maxRecursionDepth = 1;
        pipeline = device->createRaytracingPipeline(desc, nullptr);
        ASSERT_TRUE(pipeline->isValid());
    }

    // The shader table: one ray-generation, one miss, four hit-group and two
    // callable records, in a buffer of its own.
    void makeShaderTable() {
        const auto program = [&](const char* name) { return pipeline->getProgram(name); };
        const RenderProgramId rayGen[] = {program("raygen")};
        const RenderProgramId miss[] = {program("miss")};
        const RenderProgramId hitGroups[] = {program("group0"), program("group1"), program("group2"), program("group3")};
        const RenderProgramId callables[] = {program("callable0"), program("callable1")};
        RenderShaderTableGroups groups;
        groups.rayGen = {rayGen, 1};
        groups.miss = {miss, 1};
        groups.hitGroup = {hitGroups, 4};
        groups.callable = {callables, 2};
        device->prepareShaderTable(shaderTable, groups, pipeline.get(), nullptr, 0);
        ASSERT_FALSE(shaderTable.tableBufferData.empty());
        shaderTableBuffer =
            uploadBuffer(shaderTable.tableBufferData.data(), shaderTable.tableBufferData.size(), RenderBufferFlags::SHADER_BINDING_TABLE);
    }

    // Builds everything, traces one ray per pixel and reads the picture back.
    std::vector<Texel> trace() {
        buildScene();
        makePipeline();
        makeShaderTable();
        picture = makeTexture(Width, Height, RenderFormat::R32G32B32A32_UINT, RenderTextureFlags::STORAGE);
        descriptorSet->setAccelerationStructure(sceneIndex, topLevel.structure.get());
        descriptorSet->setTexture(pictureIndex, picture.get(), RenderTextureLayout::GENERAL);
        run([&](RenderCommandList& commands) {
            recordBuilds(commands);
            const RenderBufferBarrier built {topLevel.storage.get(), RenderBufferAccess::READ};
            const RenderTextureBarrier toStorage {picture.get(), RenderTextureLayout::GENERAL};
            commands.barriers(RenderBarrierScope::COMPUTE, &built, 1, &toStorage, 1);
            commands.setPipeline(pipeline.get());
            commands.setRaytracingPipelineLayout(layout.get());
            commands.setRaytracingDescriptorSet(descriptorSet.get(), 0);
            commands.traceRays(Width, Height, 1, {shaderTableBuffer.get(), 0}, shaderTable.layout);
        });
        const std::vector<uint8_t> bytes = readTexture(picture.get(), RenderFormat::R32G32B32A32_UINT, Width, Height, sizeof(Texel));
        std::vector<Texel> texels(size_t(Width) * Height);
        memcpy(texels.data(), bytes.data(), bytes.size());
        return texels;
    }

    AllMessages allMessages;
    bool recordingMessages = false;
    std::vector<BottomLevel> bottomLevels;
    TopLevel topLevel;
    std::vector<std::unique_ptr<RenderShader>> shaders;
    std::unique_ptr<RenderDescriptorSet> descriptorSet;
    uint32_t sceneIndex = 0;
    uint32_t pictureIndex = 0;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderPipeline> pipeline;
    RenderShaderTable shaderTable;
    std::unique_ptr<RenderBuffer> shaderTableBuffer;
    std::unique_ptr<RenderTexture> picture;
};

std::string describe(const Texel& texel) {
    char text[64];
    snprintf(text, sizeof(text), "{%08X %08X %08X %08X}", texel[0], texel[1], texel[2], texel[3]);
    return text;
}

TEST_F(RaytracingTest, EveryPixelIsWhatTheCpuFindsAlongItsRay) {
    std::set<std::string> seen;
    const std::vector<Texel> expected = classify({rectangleStructure(), threePartStructure()}, &seen);
    ASSERT_FALSE(HasFailure()) << "the scene is not clear-cut";
    // The scene shows every triangle of every instance the rays can reach.
    for (size_t i = 0; i < std::size(Instances); i++) {
        if ((Instances[i].mask & RayMask) == 0) {
            continue;
        }
        const std::vector<GeometrySource> geometries = Instances[i].structure == 0 ? rectangleStructure() : threePartStructure();
        for (size_t g = 0; g < geometries.size(); g++) {
            for (size_t p = 0; p < geometries[g].triangles().size(); p++) {
                const std::string what = std::to_string(i) + "/" + std::to_string(g) + "/" + std::to_string(p);
                ASSERT_TRUE(seen.count(what) == 1) << "no ray of the scene hits instance/geometry/triangle " << what;
            }
        }
    }

    const std::vector<Texel> traced = trace();
    ASSERT_FALSE(HasFatalFailure());
    // The first few wrong pixels, and how many are wrong in each channel.
    uint32_t wrong = 0;
    std::array<uint32_t, 4> wrongChannels {};
    for (uint32_t y = 0; y < Height; y++) {
        for (uint32_t x = 0; x < Width; x++) {
            const size_t i = size_t(y) * Width + x;
            for (int c = 0; c < 4; c++) {
                wrongChannels[c] += traced[i][c] != expected[i][c] ? 1 : 0;
            }
            if (traced[i] != expected[i] && wrong++ < 8) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): traced " << describe(traced[i]) << ", expected "
                              << describe(expected[i]);
            }
        }
    }
    EXPECT_EQ(wrong, 0u) << "of " << Width * Height << " pixels; wrong tags and depths " << wrongChannels[0] << ", custom indices "
                         << wrongChannels[1] << ", geometries and primitives " << wrongChannels[2] << ", callable results "
                         << wrongChannels[3];
}

// Each build must be what its sizes were queried for: the same flags, and
// one build range per geometry with that geometry's primitive count.
TEST_F(RaytracingTest, BuildsCarryWhatTheirSizesWereQueriedWith) {
    watchBuilds();
    buildScene();
    ASSERT_FALSE(HasFatalFailure());
    run([&](RenderCommandList& commands) { recordBuilds(commands); });

    const VkBuildAccelerationStructureFlagsKHR fastTrace = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    const struct {
        const char* what;
        VkAccelerationStructureTypeKHR type;
        std::vector<uint32_t> primitiveCounts;
    } expected[] = {
        {"rectangle", VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, {2}},
        {"three parts", VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, {2, 1, 2}},
        {"instances", VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, {uint32_t(std::size(Instances))}},
    };
    ASSERT_EQ(BuildWatch::queries.size(), std::size(expected));
    ASSERT_EQ(BuildWatch::builds.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); i++) {
        const SizeQuery& query = BuildWatch::queries[i];
        const SizeQuery& build = BuildWatch::builds[i];
        EXPECT_EQ(query.type, expected[i].type) << expected[i].what;
        EXPECT_EQ(query.flags, fastTrace) << expected[i].what;
        EXPECT_EQ(query.primitiveCounts, expected[i].primitiveCounts) << expected[i].what;
        EXPECT_EQ(build.type, query.type) << expected[i].what;
        EXPECT_EQ(build.flags, query.flags) << expected[i].what;
        EXPECT_EQ(build.primitiveCounts, query.primitiveCounts) << expected[i].what;
    }
}

// Instance records name their bottom-level structure by the device address
// Vulkan gives the structure. (On lavapipe that is the address of the
// structure's storage, the buffer's address plus the offset, so only a
// device that places structures elsewhere could tell the two apart.) A
// location where no structure lives, or no longer does, leaves the instance
// inactive.
TEST_F(RaytracingTest, InstancesNameTheirStructureByItsVulkanAddress) {
    bottomLevels.push_back(makeBottomLevel(rectangleStructure()));
    ASSERT_FALSE(HasFatalFailure());
    const auto references = [&](const std::vector<RenderBufferLocation>& locations, std::string& output) {
        std::vector<RenderTopLevelInstance> instances(locations.size());
        for (size_t i = 0; i < locations.size(); i++) {
            instances[i].bottomLevelAS = locations[i];
        }
        testing::internal::CaptureStderr();
        device->prepareTopLevelBuild(topLevel.build, instances.data(), uint32_t(instances.size()), false, false);
        output = testing::internal::GetCapturedStderr();
        std::vector<VkAccelerationStructureInstanceKHR> records(locations.size());
        EXPECT_EQ(topLevel.build.instancesBufferData.size(), records.size() * sizeof(records[0]));
        memcpy(records.data(), topLevel.build.instancesBufferData.data(), records.size() * sizeof(records[0]));
        std::vector<uint64_t> out;
        for (const VkAccelerationStructureInstanceKHR& record : records) {
            out.push_back(record.accelerationStructureReference);
        }
        return out;
    };
    const BottomLevel& level = bottomLevels[0];
    VkAccelerationStructureDeviceAddressInfoKHR info =
        vkStruct<VkAccelerationStructureDeviceAddressInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR);
    info.accelerationStructure = static_cast<const VulkanAccelerationStructure*>(level.structure.get())->vk;
    const uint64_t address = vulkanDevice()->fn.vkGetAccelerationStructureDeviceAddressKHR(vulkanDevice()->vk, &info);
    ASSERT_NE(address, 0u);

    std::string output;
    EXPECT_EQ(references({{level.storage.get(), 0}, {level.scratch.get(), 0}}, output), (std::vector<uint64_t> {address, 0}));
    EXPECT_NE(
        output.find("prepareTopLevelBuild refused: an instance names a location where no acceleration structure lives"), std::string::npos)
        << output;
    EXPECT_EQ(references({{level.storage.get(), 0}}, output), std::vector<uint64_t> {address});
    EXPECT_EQ(output, "");

    bottomLevels[0].structure.reset();
    EXPECT_EQ(references({{level.storage.get(), 0}}, output), std::vector<uint64_t> {0});
    EXPECT_NE(output.find("prepareTopLevelBuild refused"), std::string::npos) << output;
}

} // namespace
} // namespace vantil::test
