/*
 * Gives GPU tests an interface, a device and small resource helpers, and turns validation errors
 * into test failures. SetUp either makes a fresh interface and device or borrows the program's
 * pair for the requested set of withheld capabilities, creating it on first use. Errors reach a
 * ValidationRecorder through its callback during the test, and TearDown reads them after the
 * test's references are dropped. GpuCommandTest adds a queue, list and fence on top, released
 * before the device reference goes.
 */
#include "gpu_test_support.h"

#include <cstdio>
#include <fstream>

#include "vulkan_driver.h"

namespace vantil::test {

namespace {

// The program's shared interface and device (GpuDevice::Shared), made by
// the first test that asks.
struct SharedGpu {
    // The interface's callback keeps a pointer to this member, so it must stay at one address
    // while the interface lives.
    ValidationRecorder validation;
    std::shared_ptr<RenderInterface> renderInterface;
    std::shared_ptr<RenderDevice> device;
    // One small buffer of each heap type for the device's life. The
    // allocator frees a memory block when its last allocation goes, so
    // without them nearly every test would make and drop fresh blocks (tens
    // of MiB each; under AddressSanitizer each costs its shadow memory and
    // page faults, more than most tests); a running renderer keeps its
    // blocks too.
    std::vector<std::unique_ptr<RenderBuffer>> blockKeepers;
};

void keepMemoryBlocks(SharedGpu& shared) {
    for (const RenderHeapType heapType : {RenderHeapType::DEFAULT, RenderHeapType::UPLOAD, RenderHeapType::READBACK}) {
        RenderBufferDesc desc;
        desc.size = 256;
        desc.heapType = heapType;
        desc.flags = heapType == RenderHeapType::DEFAULT ? RenderBufferFlags::STORAGE : RenderBufferFlags::NONE;
        shared.blockKeepers.push_back(shared.device->createBuffer(desc));
    }
}

// One per set of withheld capabilities (bit 0 descriptor indexing, bit 1
// ray tracing, bit 2 unstored attachments).
constexpr size_t SharedGpuKinds = 8;

// Packs the flags into an array index: descriptor indexing and unstored attachments withheld give
// 1 | 4 = 5. TearDown below unpacks the same bits, so the two must change together.
size_t sharedKind(const WithheldCapabilities& withheld) {
    return (withheld.descriptorIndexing ? 1 : 0) | (withheld.raytracing ? 2 : 0) | (withheld.loadStoreOpNone ? 4 : 0);
}

SharedGpu& sharedGpu(const WithheldCapabilities& withheld) {
    // The array is made on the first call and never deleted, so the recorders in it outlive every
    // interface that reports into them. What the slots own is released by the environment's
    // TearDown instead.
    static SharedGpu* const shared = new SharedGpu[SharedGpuKinds];
    return shared[sharedKind(withheld)];
}

class KeepDriverLoaded : public ::testing::Environment {
public:
    void SetUp() override { keepVulkanDriverMapped(); }
    // The shared device goes after the last test, before the leak check at
    // exit looks for what it holds.
    void TearDown() override {
        // Index 6 unpacks to {false, true, true}, which sharedKind maps back to 6. A slot no test
        // asked for holds only null pointers, and resetting those does nothing.
        for (size_t kind = 0; kind < SharedGpuKinds; kind++) {
            SharedGpu& shared = sharedGpu({(kind & 1) != 0, (kind & 2) != 0, (kind & 4) != 0});
            // Buffers go before the device that made them, and the device before its interface.
            shared.blockKeepers.clear();
            shared.device.reset();
            shared.renderInterface.reset();
        }
    }
};

// Initialising this variable registers the environment before main runs; GoogleTest then owns and
// deletes the object, so nothing here may.
[[maybe_unused]] ::testing::Environment* const keepDriverLoaded = ::testing::AddGlobalTestEnvironment(new KeepDriverLoaded);

} // namespace

// The recorder is chosen before SetUp creates anything, so the interface and the final check use
// the same one. In the initialisers `withheld` is the parameter, not the member.
GpuTest::GpuTest(GpuDevice use, const WithheldCapabilities& withheld)
    : deviceUse(use), withheld(withheld), validation(use == GpuDevice::Shared ? sharedGpu(withheld).validation : ownValidation) {
}

void ValidationRecorder::callback(void* userData, bool isError, const char* message) {
    auto* recorder = static_cast<ValidationRecorder*>(userData);
    if (!isError) {
        // Warnings do not fail a test but are worth seeing.
        fprintf(stderr, "validation warning: %s\n", message);
        return;
    }
    // The callback can run on whichever thread is calling Vulkan, hence the lock. The text is
    // copied into a string, so it does not depend on how long `message` lives.
    std::lock_guard<std::mutex> lock(recorder->mutex_);
    recorder->errors_.emplace_back(message);
}

// Returns a copy, so the caller can walk it without the lock while new messages arrive.
std::vector<std::string> ValidationRecorder::errors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
}

void ValidationRecorder::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.clear();
}

std::vector<uint32_t> loadShader(const std::string& name) {
    const std::string path = std::string(VANTIL_TEST_SHADER_DIR) + "/" + name + ".spv";
    // Opening at the end makes tellg below return the file's size, which is why the code seeks
    // back to 0 before reading.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        ADD_FAILURE() << "cannot open shader " << path;
        return {};
    }
    const std::streamsize size = file.tellg();
    // Only whole words are kept: a 10-byte file would give 2 words, and 8 bytes would be read.
    std::vector<uint32_t> words(size_t(size) / 4);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(words.data()), std::streamsize(words.size() * 4));
    return words;
}

void GpuTest::SetUp() {
    if (deviceUse == GpuDevice::Shared) {
        SharedGpu& shared = sharedGpu(withheld);
        // A failed attempt leaves the pointer null, so the next test with the same capabilities
        // tries again. The device below behaves the same way.
        if (shared.renderInterface == nullptr) {
            shared.renderInterface = createTestInterface(shared.validation, withheld);
        }
        if (shared.renderInterface != nullptr && shared.device == nullptr) {
            shared.device = shared.renderInterface->createDevice("");
            if (shared.device != nullptr) {
                keepMemoryBlocks(shared);
            }
        }
        renderInterface = shared.renderInterface;
        device = shared.device;
    } else {
        renderInterface = createTestInterface(validation, withheld);
    }
    // A failed assertion here leaves SetUp and skips the test body, but TearDown still runs, so it
    // has to cope with a null device.
    ASSERT_NE(renderInterface, nullptr) << "Vulkan is not available (is lavapipe installed and VK_ICD_FILENAMES set?)";
    if (deviceUse == GpuDevice::PerTest) {
        device = renderInterface->createDevice("");
    }
    ASSERT_NE(device, nullptr);
}

void GpuTest::TearDown() {
    if (deviceUse == GpuDevice::Shared && device != nullptr) {
        // Nothing of this test may still run when the next one starts.
        waitForDeviceIdle(*device);
    }
    // For a per-test device this drops the fixture's ownership, device first; for a shared one it
    // only gives up a reference. The error check comes last so that messages raised by destruction
    // still count against this test.
    device.reset();
    renderInterface.reset();
    expectNoValidationErrors();
}

void GpuTest::expectNoValidationErrors() {
    const std::vector<std::string> errors = validation.errors();
    for (const std::string& error : errors) {
        ADD_FAILURE() << "validation error: " << error;
    }
    // Without clearing, a mid-test call would have its errors reported again in TearDown, and a
    // shared recorder would carry them into the next test.
    validation.clear();
}

std::unique_ptr<RenderShader> GpuTest::createShader(const std::string& name) {
    const std::vector<uint32_t> words = loadShader(name);
    // The word count is turned back into bytes, 4 for each SPIR-V word.
    return device->createShader(words.data(), words.size() * 4, "main", RenderShaderFormat::SPIRV);
}

std::unique_ptr<RenderBuffer> GpuTest::makeBuffer(uint64_t size, RenderHeapType heapType, RenderBufferFlags flags) {
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = heapType;
    desc.flags = flags;
    return device->createBuffer(desc);
}

std::unique_ptr<RenderTexture> GpuTest::makeTexture(uint32_t width, uint32_t height, RenderFormat format, RenderTextureFlags flags,
                                                    uint32_t mipLevels) {
    RenderTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.mipLevels = mipLevels;
    desc.format = format;
    desc.flags = flags;
    return device->createTexture(desc);
}

std::unique_ptr<RenderFramebuffer> GpuTest::makeFramebuffer(const RenderTexture* color, const RenderTexture* depth) {
    RenderFramebufferDesc desc;
    // This points at the by-value parameter, a one-element array that exists only until this
    // function returns.
    desc.colorAttachments = &color;
    desc.colorAttachmentsCount = 1;
    desc.depthAttachment = depth;
    return device->createFramebuffer(desc);
}

std::unique_ptr<RenderPipelineLayout> GpuTest::makeFillLayout() {
    RenderDescriptorSetBuilder setBuilder;
    setBuilder.begin();
    setBuilder.addRange(RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 0);
    setBuilder.end();
    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin();
    layoutBuilder.addPushConstant(0, 0, 12, RenderShaderStageFlags::COMPUTE);
    layoutBuilder.addDescriptorSet(setBuilder.getDesc());
    layoutBuilder.end();
    return layoutBuilder.create(device.get());
}

void GpuCommandTest::SetUp() {
    GpuTest::SetUp();
    // The base's ASSERT leaves only the base SetUp, so without this check the lines below would
    // use a null device.
    if (HasFatalFailure()) {
        return;
    }
    queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    list = queue->createCommandList();
    fence = device->createCommandFence();
}

// Objects go in reverse order of creation, before the base class drops its reference to the device
// they came from.
void GpuCommandTest::TearDown() {
    fence.reset();
    list.reset();
    queue.reset();
    GpuTest::TearDown();
}

void GpuCommandTest::submitAndWait() {
    const RenderCommandList* lists[] = {list.get()};
    // The list goes in alone, with both other arrays empty; the fence is what the next line blocks
    // on.
    queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    queue->waitForCommandFence(fence.get());
}

} // namespace vantil::test
