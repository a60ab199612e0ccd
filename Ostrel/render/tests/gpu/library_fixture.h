#pragma once
// GPU fixture of the shader library's tests: a device on lavapipe with the
// validation layer, a library set up for 4 samples (sample positions off:
// lavapipe has no programmable positions, but 4 samples reach every
// multisampled program), and helpers (GpuTools) to upload data, run one
// command list and read results back.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "gpu_test_support.h"
#include "ostrel/render/shader_library.h"

namespace Ostrel::test {

inline vantil::RenderMultisampling samples(std::uint32_t count) {
    vantil::RenderMultisampling multisampling;
    multisampling.sampleCount = count;
    multisampling.sampleLocationsEnabled = false;
    return multisampling;
}

// `count` RGBA8 texels of random bytes, the same for the same seed.
inline std::vector<std::uint8_t> randomTexels(std::uint32_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> texels(count * 4);
    for (std::uint8_t& byte : texels) {
        byte = std::uint8_t(random());
    }
    return texels;
}

// Helpers over a device and one command list on it: upload data, run one
// command list and read results back. The owner binds the objects first.
class GpuTools {
protected:
    void bindTools(vantil::RenderDevice* device, vantil::RenderCommandQueue* queue, vantil::RenderCommandList* list,
        vantil::RenderCommandFence* fence) {
        toolDevice = device;
        toolQueue = queue;
        toolList = list;
        toolFence = fence;
    }

    // Releases what the helpers made.
    void releaseTools() {
        views.clear();
        buffers.clear();
        textures.clear();
    }

    // Records with `record`, submits and waits.
    void run(const std::function<void(vantil::RenderCommandList&)>& record) {
        toolList->begin();
        record(*toolList);
        toolList->end();
        const vantil::RenderCommandList* lists[] = {toolList};
        toolQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, toolFence);
        toolQueue->waitForCommandFence(toolFence);
    }

    // A CPU-written buffer holding `bytes` (read by shaders as `flags` say).
    vantil::RenderBuffer* upload(const void* bytes, std::size_t size, vantil::RenderBufferFlags flags) {
        auto buffer = makeToolBuffer(std::max<std::size_t>(size, 4), vantil::RenderHeapType::UPLOAD, flags);
        void* mapped = buffer->map();
        std::memcpy(mapped, bytes, size);
        buffer->unmap();
        buffers.push_back(std::move(buffer));
        return buffers.back().get();
    }
    template <typename T>
    vantil::RenderBuffer* upload(const std::vector<T>& data, vantil::RenderBufferFlags flags) {
        return upload(data.data(), data.size() * sizeof(T), flags);
    }

    // A CPU-readable buffer that shaders write (`flags`) or copies land in.
    vantil::RenderBuffer* output(std::size_t size, vantil::RenderBufferFlags flags) {
        auto buffer = makeToolBuffer(size, vantil::RenderHeapType::READBACK, flags);
        void* mapped = buffer->map();
        std::memset(mapped, 0, size);
        buffer->unmap();
        buffers.push_back(std::move(buffer));
        return buffers.back().get();
    }

    template <typename T>
    std::vector<T> read(vantil::RenderBuffer* buffer, std::size_t count) {
        std::vector<T> result(count);
        const void* mapped = buffer->map();
        std::memcpy(result.data(), mapped, count * sizeof(T));
        buffer->unmap();
        return result;
    }

    vantil::RenderBufferFormattedView* view(vantil::RenderBuffer* buffer, vantil::RenderFormat format) {
        views.push_back(buffer->createBufferFormattedView(format));
        return views.back().get();
    }

    // A texture filled with `texels` (tightly packed rows, `texelSize` bytes
    // each) and left in `layout`.
    vantil::RenderTexture* texture(vantil::RenderTextureDimension dimension, std::uint32_t width, std::uint32_t height,
        vantil::RenderFormat format, std::uint32_t texelSize, const void* texels,
        vantil::RenderTextureFlags flags = vantil::RenderTextureFlags::NONE,
        vantil::RenderTextureLayout layout = vantil::RenderTextureLayout::SHADER_READ) {
        vantil::RenderTextureDesc desc;
        desc.dimension = dimension;
        desc.width = width;
        desc.height = height;
        desc.format = format;
        desc.flags = flags;
        textures.push_back(toolDevice->createTexture(desc));
        vantil::RenderTexture* result = textures.back().get();
        vantil::RenderBuffer* staging = upload(texels, std::size_t(width) * height * texelSize, vantil::RenderBufferFlags::NONE);
        run([&](vantil::RenderCommandList& commands) {
            const vantil::RenderTextureBarrier toCopy {result, vantil::RenderTextureLayout::COPY_DEST};
            commands.barriers(vantil::RenderBarrierScope::COPY, nullptr, 0, &toCopy, 1);
            commands.copyTextureRegion(vantil::RenderTextureCopyLocation::Subresource(result),
                vantil::RenderTextureCopyLocation::PlacedFootprint(staging, format, width, height, 1, width));
            const vantil::RenderTextureBarrier toUse {result, layout};
            commands.barriers(vantil::RenderBarrierScope::COMPUTE | vantil::RenderBarrierScope::GRAPHICS, nullptr, 0, &toUse, 1);
        });
        return result;
    }

    // An empty texture (`sampleCount` samples) left in `layout`.
    vantil::RenderTexture* blankTexture(std::uint32_t width, std::uint32_t height, vantil::RenderFormat format,
        vantil::RenderTextureFlags flags, vantil::RenderTextureLayout layout, std::uint32_t sampleCount = 1) {
        vantil::RenderTextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.format = format;
        desc.flags = flags;
        desc.multisampling = samples(sampleCount);
        textures.push_back(toolDevice->createTexture(desc));
        vantil::RenderTexture* result = textures.back().get();
        run([&](vantil::RenderCommandList& commands) {
            const vantil::RenderTextureBarrier barrier {result, layout};
            commands.barriers(vantil::RenderBarrierScope::COMPUTE | vantil::RenderBarrierScope::GRAPHICS, nullptr, 0, &barrier, 1);
        });
        return result;
    }

    // The texels of a single-sampled 2-D texture, rows tightly packed; the
    // texture is left in `after`.
    std::vector<std::uint8_t> readTexture(vantil::RenderTexture* source, std::uint32_t width, std::uint32_t height,
        vantil::RenderFormat format, std::uint32_t texelSize,
        vantil::RenderTextureLayout after = vantil::RenderTextureLayout::SHADER_READ) {
        vantil::RenderBuffer* readback = output(std::size_t(width) * height * texelSize, vantil::RenderBufferFlags::NONE);
        run([&](vantil::RenderCommandList& commands) {
            const vantil::RenderTextureBarrier toSource {source, vantil::RenderTextureLayout::COPY_SOURCE};
            commands.barriers(vantil::RenderBarrierScope::COPY, nullptr, 0, &toSource, 1);
            commands.copyTextureRegion(vantil::RenderTextureCopyLocation::PlacedFootprint(readback, format, width, height, 1, width),
                vantil::RenderTextureCopyLocation::Subresource(source));
            const vantil::RenderBufferBarrier toHost {readback, vantil::RenderBufferAccess::READ};
            commands.barriers(vantil::RenderBarrierScope::COPY, &toHost, 1, nullptr, 0);
            const vantil::RenderTextureBarrier back {source, after};
            commands.barriers(vantil::RenderBarrierScope::COMPUTE | vantil::RenderBarrierScope::GRAPHICS, nullptr, 0, &back, 1);
        });
        return read<std::uint8_t>(readback, std::size_t(width) * height * texelSize);
    }

    // The depth values of a D32_FLOAT texture, rows top first (left in the
    // depth-read layout).
    std::vector<float> readDepth(vantil::RenderTexture* source, std::uint32_t width, std::uint32_t height) {
        const std::vector<std::uint8_t> bytes =
            readTexture(source, width, height, vantil::RenderFormat::D32_FLOAT, 4, vantil::RenderTextureLayout::DEPTH_READ);
        std::vector<float> values(std::size_t(width) * height);
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
        return values;
    }

    // Binds the record's pipeline and layout, pushes `constants` and the sets
    // (set i at index i), dispatches.
    template <typename Constants>
    void dispatch(vantil::RenderCommandList& commands, const ShaderRecord& record, const Constants* constants,
        std::initializer_list<vantil::RenderDescriptorSetBuilder*> sets, std::uint32_t x, std::uint32_t y = 1) {
        commands.setPipeline(record.pipeline.get());
        commands.setComputePipelineLayout(record.pipelineLayout.get());
        if (constants != nullptr) {
            commands.setComputePushConstants(0, constants);
        }
        std::uint32_t index = 0;
        for (vantil::RenderDescriptorSetBuilder* set : sets) {
            commands.setComputeDescriptorSet(set->get(), index++);
        }
        commands.dispatch(x, y, 1);
    }

    std::vector<std::unique_ptr<vantil::RenderBuffer>> buffers;
    std::vector<std::unique_ptr<vantil::RenderBufferFormattedView>> views;
    std::vector<std::unique_ptr<vantil::RenderTexture>> textures;

private:
    std::unique_ptr<vantil::RenderBuffer> makeToolBuffer(
        std::uint64_t size, vantil::RenderHeapType heapType, vantil::RenderBufferFlags flags) {
        vantil::RenderBufferDesc desc;
        desc.size = size;
        desc.heapType = heapType;
        desc.flags = flags;
        return toolDevice->createBuffer(desc);
    }

    vantil::RenderDevice* toolDevice = nullptr;
    vantil::RenderCommandQueue* toolQueue = nullptr;
    vantil::RenderCommandList* toolList = nullptr;
    vantil::RenderCommandFence* toolFence = nullptr;
};

// The program's tests share one device (they test what is built on it).
class LibraryTest : public vantil::test::GpuCommandTest, public GpuTools {
protected:
    // On the program's shared device (one without `withheld`, when given).
    explicit LibraryTest(const vantil::test::WithheldCapabilities& withheld = {})
        : GpuCommandTest(vantil::test::GpuDevice::Shared, withheld) {}

    void SetUp() override {
        GpuCommandTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        bindTools(device.get(), queue.get(), list.get(), fence.get());
        library = std::make_unique<ShaderLibrary>(false, true);
        library->setupCommonShaders(renderInterface.get(), device.get());
        library->setupMultisamplingShaders(renderInterface.get(), device.get(), samples(4));
    }

    void TearDown() override {
        releaseTools();
        library.reset();
        GpuCommandTest::TearDown();
    }

    std::unique_ptr<ShaderLibrary> library;
};

} // namespace Ostrel::test
