// The swap chain on a real window of the X display (Xvfb in the test run):
// frames of a known colour are presented, the window is grabbed from the X
// server, written as a PNG under the build folder and checked; then the
// window is resized, hidden and shown.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vulkan/vulkan_resources.h"
#include "vulkan/vulkan_swap_chain.h"
#include "vulkan_test_support.h"
#include "window_support.h"

namespace vantil {
namespace {

TEST(VulkanSwapChainLatency, PresentIdToWaitFor) {
    const struct {
        uint64_t presentCount;
        uint32_t latency;
        std::optional<uint64_t> expected;
    } cases[] = {
        {0, 1, std::nullopt}, // nothing presented yet
        {1, 2, std::nullopt}, // fewer presents than the latency
        {3, 2, 2u},
        {3, 1, 3u},
        {5, 0, 5u}, // a latency of 0 waits like 1 instead of wrapping around
        {0, 0, std::nullopt},
        {UINT64_MAX, 0xFFFFFFFFu, UINT64_MAX - 0xFFFFFFFEull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(presentIdToWaitFor(c.presentCount, c.latency), c.expected) << c.presentCount << " presents, latency " << c.latency;
    }
}

class SwapChainTest : public test::vulkan::GpuTest {
protected:
    void SetUp() override {
        if (!test::TestWindow::displayAvailable()) {
            GTEST_SKIP() << "no X display (the test run starts Xvfb)";
        }
        GpuTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        window = std::make_unique<test::TestWindow>(160, 120, "vantil swap chain");
        ASSERT_TRUE(window->isOpen());
        presents = std::make_unique<test::SwapChainPresents>(*window);
        renderWindow = window->renderWindow();

        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        fence = device->createCommandFence();
        acquired = device->createCommandSemaphore();
    }

    // Presentation waits on the render semaphores; they may only go once the
    // device is idle.
    void waitIdle() {
        if (device != nullptr) {
            vulkanDevice()->fn.vkDeviceWaitIdle(vulkanDevice()->vk);
        }
    }

    void TearDown() override {
        waitIdle();
        framebuffers.clear();
        rendered.clear();
        trianglePipeline.reset();
        triangleLayout.reset();
        triangleVertexShader.reset();
        trianglePixelShader.reset();
        triangleVertices.reset();
        swapChain.reset();
        acquired.reset();
        fence.reset();
        list.reset();
        queue.reset();
        presents.reset();
        window.reset();
        if (device != nullptr) {
            GpuTest::TearDown();
        }
    }

    // Framebuffers and render semaphores belong to the swap chain's current
    // textures; they are made again after every resize.
    void rebuildTargets() {
        waitIdle();
        framebuffers.clear();
        rendered.clear();
        for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
            framebuffers.push_back(makeFramebuffer(swapChain->getTexture(i)));
            rendered.push_back(device->createCommandSemaphore());
        }
    }

    // Presents `frames` frames cleared to `color`; `draw` (when given)
    // records more into each frame inside its framebuffer.
    void presentFrames(RenderColor color, int frames, const std::function<void(RenderCommandList&)>& draw = nullptr) {
        for (int frame = 0; frame < frames; frame++) {
            swapChain->wait();
            uint32_t index = 0;
            ASSERT_TRUE(swapChain->acquireTexture(acquired.get(), &index));
            ASSERT_LT(index, framebuffers.size());
            RenderTexture* texture = swapChain->getTexture(index);
            list->begin();
            const RenderTextureBarrier toTarget {texture, RenderTextureLayout::COLOR_WRITE};
            list->barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &toTarget, 1);
            list->setFramebuffer(framebuffers[index].get());
            list->clearColor(0, color);
            if (draw) {
                draw(*list);
            }
            const RenderTextureBarrier toPresent {texture, RenderTextureLayout::PRESENT};
            list->barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &toPresent, 1);
            list->end();
            const RenderCommandList* lists[] = {list.get()};
            RenderCommandSemaphore* waits[] = {acquired.get()};
            RenderCommandSemaphore* signals[] = {rendered[index].get()};
            queue->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get());
            queue->waitForCommandFence(fence.get());
            ASSERT_TRUE(swapChain->present(index, signals, 1));
        }
    }

    // A pipeline drawing solid triangles into the swap chain's format.
    void makeTrianglePipeline() {
        RenderPipelineLayoutBuilder layoutBuilder;
        layoutBuilder.begin(false, true);
        layoutBuilder.addPushConstant(0, 0, 16, RenderShaderStageFlags::PIXEL);
        layoutBuilder.end();
        triangleLayout = layoutBuilder.create(device.get());
        triangleVertexShader = createShader("triangle.vert");
        trianglePixelShader = createShader("solid.frag");
        RenderInputElement element;
        element.semanticName = "POSITION";
        element.format = RenderFormat::R32G32_FLOAT;
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = triangleLayout.get();
        desc.vertexShader = triangleVertexShader.get();
        desc.pixelShader = trianglePixelShader.get();
        desc.inputSlots = &triangleSlot;
        desc.inputSlotsCount = 1;
        desc.inputElements = &element;
        desc.inputElementsCount = 1;
        desc.renderTargetCount = 1;
        desc.renderTargetFormat[0] = RenderFormat::B8G8R8A8_UNORM;
        trianglePipeline = device->createGraphicsPipeline(desc);

        // Centre, lower right corner, bottom centre.
        const float positions[] = {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
        triangleVertices = makeBuffer(sizeof(positions), RenderHeapType::UPLOAD, RenderBufferFlags::VERTEX);
        memcpy(triangleVertices->map(), positions, sizeof(positions));
        triangleVertices->unmap();
    }

    void drawTriangle(RenderCommandList& commands, RenderColor color) {
        const float width = float(swapChain->getWidth());
        const float height = float(swapChain->getHeight());
        commands.setPipeline(trianglePipeline.get());
        commands.setGraphicsPipelineLayout(triangleLayout.get());
        commands.setGraphicsPushConstants(0, &color);
        const RenderViewport viewport {0.0f, 0.0f, width, height, 0.0f, 1.0f};
        commands.setViewports(&viewport, 1);
        const RenderRect scissor {0, 0, int32_t(width), int32_t(height)};
        commands.setScissors(&scissor, 1);
        const RenderVertexBufferView view {{triangleVertices.get(), 0}, 24};
        commands.setVertexBuffers(0, &view, 1, &triangleSlot);
        commands.drawInstanced(3, 1, 0, 0);
    }

    struct Point {
        uint32_t x, y;
        std::array<uint8_t, 3> color;
    };

    static bool shows(const test::Image& image, uint32_t width, uint32_t height, const std::vector<Point>& points) {
        if (image.width != width || image.height != height) {
            return false;
        }
        for (const Point& point : points) {
            if (image.rgb(point.x, point.y) != point.color) {
                return false;
            }
        }
        return true;
    }

    // Grabs the window once the presents so far have reached it (where a
    // window keeps no content, once it is `width` x `height` and shows
    // `points`, `presentAgain` presenting again), writes `name`.png for
    // reviewers and checks it.
    test::Image expectShown(const std::string& name, uint32_t width, uint32_t height, const std::vector<Point>& points,
        const std::function<void()>& presentAgain) {
        const test::Image image = presents->grab(
            swapChain.get(), name, {[&](const test::Image& grabbed) { return shows(grabbed, width, height, points); }, presentAgain});
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
        if (image.width == width && image.height == height) {
            for (const Point& point : points) {
                EXPECT_EQ(image.rgb(point.x, point.y), point.color) << "at (" << point.x << ", " << point.y << ")";
            }
        }
        return image;
    }

    std::unique_ptr<test::TestWindow> window;
    std::unique_ptr<test::SwapChainPresents> presents;
    RenderWindow renderWindow;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;
    std::unique_ptr<RenderCommandSemaphore> acquired;
    std::unique_ptr<RenderSwapChain> swapChain;
    std::vector<std::unique_ptr<RenderFramebuffer>> framebuffers;
    std::vector<std::unique_ptr<RenderCommandSemaphore>> rendered;
    const RenderInputSlot triangleSlot {0, 8, RenderInputSlotClassification::PER_VERTEX_DATA};
    std::unique_ptr<RenderPipelineLayout> triangleLayout;
    std::unique_ptr<RenderShader> triangleVertexShader;
    std::unique_ptr<RenderShader> trianglePixelShader;
    std::unique_ptr<RenderPipeline> trianglePipeline;
    std::unique_ptr<RenderBuffer> triangleVertices;
};

TEST_F(SwapChainTest, PresentsResizesAndShowsTheFrames) {
    RenderSwapChainDesc desc;
    desc.renderWindow = renderWindow;
    desc.format = RenderFormat::B8G8R8A8_UNORM;
    desc.textureCount = 2;
    desc.presentWaitEnabled = false;
    desc.maxFrameLatency = 0;
    swapChain = queue->createSwapChain(desc);

    // No swap chain until the first resize, though construction succeeded.
    EXPECT_TRUE(swapChain->isValid());
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_FALSE(swapChain->present(0, nullptr, 0));
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_EQ(swapChain->getWidth(), 160u);
    EXPECT_EQ(swapChain->getHeight(), 120u);
    EXPECT_GE(swapChain->getTextureCount(), 2u);
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    EXPECT_EQ(swapChain->getWindow().window, renderWindow.window);
    if (!device->getCapabilities().displayTiming) {
        EXPECT_EQ(swapChain->getRefreshRate(), 0u);
    }
    rebuildTargets();

    // Frames of a known colour; a later frame's acquire of the same image
    // means the earlier ones reached the window. wait() with a latency of 0
    // and no present identifiers returns at once.
    presentFrames(RenderColor {1.0f, 0.5f, 0.0f, 1.0f}, 4);
    EXPECT_EQ(test::presentsQueued(*swapChain), 4u);
    const std::array<uint8_t, 3> orange {255, 128, 0};
    expectShown("swap_chain_first_frame", 160, 120, {{0, 0, orange}, {80, 60, orange}, {159, 119, orange}}, [&] {
        presentFrames(RenderColor {1.0f, 0.5f, 0.0f, 1.0f}, 1);
    });

    // Resize the window: the swap chain follows at the next resize().
    window->resize(200, 150);
    EXPECT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_EQ(swapChain->getWidth(), 200u);
    EXPECT_EQ(swapChain->getHeight(), 150u);
    RenderTextureViewDesc viewDesc;
    viewDesc.format = RenderFormat::B8G8R8A8_UNORM;
    EXPECT_NE(static_cast<VulkanTextureView*>(swapChain->getTexture(0)->createTextureView(viewDesc).get())->vk, VK_NULL_HANDLE);
    rebuildTargets();
    // A picture: blue background, an orange upper-left quarter and a green
    // triangle from the centre to the lower right corner.
    makeTrianglePipeline();
    const auto picture = [&](RenderCommandList& commands) {
        const RenderRect quarter {0, 0, 100, 75};
        commands.clearColor(0, RenderColor {1.0f, 0.5f, 0.0f, 1.0f}, &quarter, 1);
        drawTriangle(commands, RenderColor {0.0f, 1.0f, 0.0f, 1.0f});
    };
    presentFrames(RenderColor {0.0f, 0.25f, 1.0f, 1.0f}, 4, picture);
    expectShown("swap_chain_frame", 200, 150,
        {
            {5, 5, {255, 128, 0}},
            {99, 74, {255, 128, 0}},
            {100, 75 - 1, {0, 64, 255}},
            {150, 30, {0, 64, 255}},
            {190, 80, {0, 64, 255}},
            {110, 140, {0, 255, 0}},
            {180, 145, {0, 255, 0}},
            {50, 140, {0, 64, 255}},
        },
        [&] {
            presentFrames(RenderColor {0.0f, 0.25f, 1.0f, 1.0f}, 1, picture);
        });

    // Vsync off takes effect at the next resize where the surface offers it.
    swapChain->setVsyncEnabled(false);
    auto* vulkanSwapChain = static_cast<VulkanSwapChain*>(swapChain.get());
    if (vulkanSwapChain->immediatePresentModeSupported) {
        EXPECT_TRUE(swapChain->needsResize());
        ASSERT_TRUE(swapChain->resize());
        EXPECT_FALSE(swapChain->isVsyncEnabled());
        EXPECT_FALSE(swapChain->needsResize());
        rebuildTargets();
        presentFrames(RenderColor {0.0f, 1.0f, 0.0f, 1.0f}, 2);
    } else {
        EXPECT_FALSE(swapChain->needsResize());
    }

    // A hidden window has no client area: nothing is rebuilt or presented.
    const uint32_t textureCount = swapChain->getTextureCount();
    window->hide();
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_FALSE(swapChain->resize());
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_EQ(swapChain->getTextureCount(), textureCount);
    window->show();
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isEmpty());
    rebuildTargets();
    presentFrames(RenderColor {0.0f, 0.25f, 1.0f, 1.0f}, 2);
}

// The calls a swap chain makes when its images go, in order; one test runs at
// a time in a process.
struct TeardownTrace {
    static inline PFN_vkQueueWaitIdle queueWaitIdle = nullptr;
    static inline PFN_vkDestroySwapchainKHR destroySwapchain = nullptr;
    static inline PFN_vkDestroyImageView destroyImageView = nullptr;
    static inline std::vector<std::string> calls;

    static VKAPI_ATTR VkResult VKAPI_CALL waitIdle(VkQueue queue) {
        calls.push_back("wait");
        return queueWaitIdle(queue);
    }
    static VKAPI_ATTR void VKAPI_CALL destroySwapchainKHR(
        VkDevice device, VkSwapchainKHR swapchain, const VkAllocationCallbacks* allocator) {
        calls.push_back("swap chain");
        destroySwapchain(device, swapchain, allocator);
    }
    static VKAPI_ATTR void VKAPI_CALL destroyView(VkDevice device, VkImageView view, const VkAllocationCallbacks* allocator) {
        if (calls.empty() || calls.back() != "view") {
            calls.push_back("view");
        }
        destroyImageView(device, view, allocator);
    }
};

// A presentation may still read its image after the call returns (a software
// device copies it out on its queue's thread): a rebuild and the destructor
// wait for the presenting queue before the views and the old swap chain go.
TEST_F(SwapChainTest, ImagesGoOnlyAfterTheQueueHasFinishedPresenting) {
    RenderSwapChainDesc desc;
    desc.renderWindow = renderWindow;
    desc.format = RenderFormat::B8G8R8A8_UNORM;
    desc.textureCount = 2;
    swapChain = queue->createSwapChain(desc);
    ASSERT_TRUE(swapChain->resize());
    rebuildTargets();

    VulkanDeviceFunctions& fn = vulkanDevice()->fn;
    TeardownTrace::queueWaitIdle = fn.vkQueueWaitIdle;
    TeardownTrace::destroySwapchain = fn.vkDestroySwapchainKHR;
    TeardownTrace::destroyImageView = fn.vkDestroyImageView;
    fn.vkQueueWaitIdle = &TeardownTrace::waitIdle;
    fn.vkDestroySwapchainKHR = &TeardownTrace::destroySwapchainKHR;
    fn.vkDestroyImageView = &TeardownTrace::destroyView;
    TeardownTrace::calls.clear();

    presentFrames(RenderColor {1.0f, 0.5f, 0.0f, 1.0f}, 2);
    window->resize(200, 150);
    ASSERT_TRUE(swapChain->resize());
    EXPECT_EQ(TeardownTrace::calls, (std::vector<std::string> {"wait", "view", "swap chain"}));

    rebuildTargets();
    presentFrames(RenderColor {0.0f, 0.25f, 1.0f, 1.0f}, 2);
    framebuffers.clear();
    TeardownTrace::calls.clear();
    swapChain.reset();
    EXPECT_EQ(TeardownTrace::calls, (std::vector<std::string> {"wait", "view", "swap chain"}));

    fn.vkQueueWaitIdle = TeardownTrace::queueWaitIdle;
    fn.vkDestroySwapchainKHR = TeardownTrace::destroySwapchain;
    fn.vkDestroyImageView = TeardownTrace::destroyImageView;
}

TEST_F(SwapChainTest, FormatTheSurfaceDoesNotOfferLeavesNoSwapChain) {
    RenderSwapChainDesc desc;
    desc.renderWindow = renderWindow;
    desc.format = RenderFormat::BC7_UNORM;
    testing::internal::CaptureStderr();
    swapChain = queue->createSwapChain(desc);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(output, "No compatible surface formats were found.\n");
    EXPECT_FALSE(swapChain->isValid());
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_FALSE(swapChain->resize());
    EXPECT_TRUE(swapChain->isEmpty());
    uint32_t index = 0;
    EXPECT_FALSE(swapChain->acquireTexture(acquired.get(), &index));
    swapChain->wait();
}

} // namespace
} // namespace vantil
