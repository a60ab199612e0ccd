#pragma once
// Shared fixture of the GPU tests: a Vulkan interface with the validation
// layer (when installed) whose error messages fail the test, a device on
// lavapipe, and helpers to load the test shaders and make resources. Only the
// abstract render interface shows here, so any library's tests can use it.
//
// A device may be made without capabilities its physical device offers
// (WithheldCapabilities), so that both sides of a path that depends on one
// stay tested on a device that has it: a test reads what its device reports
// (getCapabilities()) and expects what follows from that, never from the
// driver's name.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "image_support.h"
#include "vantil/render_builders.h"
#include "vantil/render_interface.h"

namespace vantil::test {

// Collects the validation layer's messages; errors fail the test.
class ValidationRecorder {
public:
    static void callback(void* userData, bool isError, const char* message);
    std::vector<std::string> errors() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> errors_;
};

// Capabilities a test's device is made without, although the physical device
// offers them: the device is then one that lacks them (its extensions stay
// off, and the validation layer holds any use of them against it).
struct WithheldCapabilities {
    bool descriptorIndexing = false;
    bool raytracing = false;
    bool loadStoreOpNone = false;
};

// A Vulkan interface with the validation layer reporting into `validation`,
// whose devices lack `withheld`; null where Vulkan cannot be used.
std::unique_ptr<RenderInterface> createTestInterface(ValidationRecorder& validation, const WithheldCapabilities& withheld = {});

// Whether Direct3D 12 binds descriptor tables here: outside Wine it does;
// Wine's Direct3D 12 (vkd3d) does where the Vulkan device it runs on has
// descriptor indexing (measured: the tests' lavapipe of Mesa 25 binds them,
// Debian 12's Mesa 22.3 refuses every table with "Invalid heap for base
// descriptor"). Read from the Vulkan device the tests run on.
bool direct3D12BindsDescriptorTables();

// SPIR-V words of a test shader compiled at build time ("fill.comp" and so on).
std::vector<uint32_t> loadShader(const std::string& name);

// Returns once the device has finished everything submitted to it,
// presentations included (objects they use may then be destroyed).
void waitForDeviceIdle(RenderDevice& device);

// How a GPU test gets its interface and device.
enum class GpuDevice {
    // Made for the test and destroyed after it: for tests of the backend,
    // whose subject is the device and what it keeps.
    PerTest,
    // One interface and device of the program (one for each set of withheld
    // capabilities), made by the first test that asks and destroyed after
    // the last test: for tests of what is built on a device, where making it
    // (a Vulkan instance with the validation layer and a device, about half
    // a second each time) would cost more than most tests. Each test
    // releases what it made; the device is idle between tests.
    Shared,
};

class GpuTest : public ::testing::Test {
private:
    // Before the interface that reports into it, so that it outlives it.
    ValidationRecorder ownValidation;

protected:
    explicit GpuTest(GpuDevice use = GpuDevice::PerTest, const WithheldCapabilities& withheld = {});

    void SetUp() override;
    void TearDown() override;

    // Fails the test when the validation layer reported errors so far.
    void expectNoValidationErrors();

    std::unique_ptr<RenderShader> createShader(const std::string& name);

    std::unique_ptr<RenderBuffer> makeBuffer(uint64_t size, RenderHeapType heapType, RenderBufferFlags flags);
    std::unique_ptr<RenderTexture> makeTexture(uint32_t width, uint32_t height, RenderFormat format, RenderTextureFlags flags,
                                               uint32_t mipLevels = 1);
    // A framebuffer over one colour target and, when given, a depth target.
    std::unique_ptr<RenderFramebuffer> makeFramebuffer(const RenderTexture* color, const RenderTexture* depth = nullptr);
    // The layout of the "fill.comp" shader: one read-write structured buffer
    // at binding 0 and 12 bytes of compute push constants.
    std::unique_ptr<RenderPipelineLayout> makeFillLayout();

    const GpuDevice deviceUse;
    const WithheldCapabilities withheld;
    // The validation messages of this test's interface (the program's for a
    // shared device).
    ValidationRecorder& validation;
    std::shared_ptr<RenderInterface> renderInterface;
    std::shared_ptr<RenderDevice> device;
};

// A GPU test with a direct queue, one command list on it and a fence.
class GpuCommandTest : public GpuTest {
protected:
    using GpuTest::GpuTest;

    void SetUp() override;
    void TearDown() override;

    // Submits `list` and waits for the GPU to finish it.
    void submitAndWait();

    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;
};

} // namespace vantil::test
