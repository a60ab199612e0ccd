// The swap chain side of the window fixture, the same on every system; the
// windows themselves are in window_support_<system>.cpp.
#include "window_support.h"

#include "gpu_test_support.h"

namespace vantil::test {

// The overload without a name does the waiting; an empty picture is returned as it is, and no file
// is written for it.
Image TestWindow::grabPresented(const std::string& name, const Unreported& unreported) const {
    Image image = grabPresented(unreported);
    if (!image.empty()) {
        writePng(outputPath(name + ".png"), image);
    }
    return image;
}

Image SwapChainPresents::grab(const RenderSwapChain* chain, const std::string& name, const TestWindow::Unreported& unreported) {
    Image image = grab(chain, unreported);
    if (!image.empty()) {
        writePng(outputPath(name + ".png"), image);
    }
    return image;
}

// The chain's count is a running total, so only its growth is passed on: totals of 5 and then 8
// add 5 and then 3. This has to happen before the grab, which waits for the presents counted by
// then. A null chain adds nothing.
Image SwapChainPresents::grab(const RenderSwapChain* chain, const TestWindow::Unreported& unreported) {
    if (chain != nullptr) {
        // Another chain has its own total. Measured against the old one, say 2 queued after 10
        // counted, the unsigned subtraction would wrap to a huge number of presents.
        if (chain != counting) {
            counting = chain;
            counted = 0;
        }
        const uint64_t queued = presentsQueued(*chain);
        window.countPresents(queued - counted);
        counted = queued;
    }
    return window.grabPresented(unreported);
}

// ---- WindowPresenter ---------------------------------------------------------------

WindowPresenter::WindowPresenter(RenderDevice& device, TestWindow& window, RenderFormat format, uint32_t textureCount)
    : device(device), window(window) {
    // A constructor cannot use the ASSERT macros, so it records the failure and returns with ready
    // still false, which present() checks.
    if (!window.isOpen()) {
        ADD_FAILURE() << "a presenter needs an open window";
        return;
    }
    commandQueue = device.createCommandQueue(RenderCommandListType::DIRECT);
    list = commandQueue->createCommandList();
    fence = device.createCommandFence();
    acquired = device.createCommandSemaphore();
    RenderSwapChainDesc desc;
    desc.renderWindow = window.renderWindow();
    desc.format = format;
    desc.textureCount = textureCount;
    chain = commandQueue->createSwapChain(desc);
    // The chain is sized before the framebuffers are built on its textures.
    if (!chain->isValid() || !chain->resize()) {
        ADD_FAILURE() << "the swap chain could not be set up on the window";
        return;
    }
    rebuildFramebuffers();
    ready = true;
}

// Runs before the members are released, and also after a constructor that returned early, since
// waiting needs only the device.
WindowPresenter::~WindowPresenter() {
    waitIdle();
}

void WindowPresenter::waitIdle() {
    waitForDeviceIdle(device);
}

void WindowPresenter::rebuildFramebuffers() {
    // The fence in present() covers the drawing commands but not the presentation that waits on a
    // rendered semaphore, so the device must be idle before these are destroyed.
    waitIdle();
    framebuffers.clear();
    rendered.clear();
    for (uint32_t i = 0; i < chain->getTextureCount(); i++) {
        const RenderTexture* texture = chain->getTexture(i);
        RenderFramebufferDesc desc;
        // The description holds the address of this local pointer, which therefore has to live
        // until createFramebuffer() is called.
        desc.colorAttachments = &texture;
        desc.colorAttachmentsCount = 1;
        framebuffers.push_back(device.createFramebuffer(desc));
        rendered.push_back(device.createCommandSemaphore());
    }
}

bool WindowPresenter::resize() {
    if (chain == nullptr || !chain->resize()) {
        return false;
    }
    rebuildFramebuffers();
    return true;
}

void WindowPresenter::present(const DrawFrame& draw, int frames) {
    if (!ready) {
        ADD_FAILURE() << "present on a presenter that is not ready";
        return;
    }
    // Checked once for the whole call, before the first frame, not between frames.
    if (chain->needsResize() && !resize()) {
        ADD_FAILURE() << "the window has no area to present into";
        return;
    }
    for (int frame = 0; frame < frames; frame++) {
        chain->wait();
        uint32_t index = 0;
        // The index selects both a framebuffer and a semaphore, so one outside the lists built by
        // rebuildFramebuffers() is refused.
        if (!chain->acquireTexture(acquired.get(), &index) || index >= framebuffers.size()) {
            ADD_FAILURE() << "no swap-chain image could be acquired";
            return;
        }
        RenderTexture* texture = chain->getTexture(index);
        list->begin();
        const RenderTextureBarrier toTarget {texture, RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &toTarget, 1);
        list->setFramebuffer(framebuffers[index].get());
        if (draw) {
            draw(*list, *framebuffers[index]);
        }
        const RenderTextureBarrier toPresent {texture, RenderTextureLayout::PRESENT};
        list->barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &toPresent, 1);
        list->end();
        const RenderCommandList* lists[] = {list.get()};
        RenderCommandSemaphore* waits[] = {acquired.get()};
        RenderCommandSemaphore* signals[] = {rendered[index].get()};
        commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get());
        // Once the fence has passed, the single command list can be recorded again for the next
        // frame.
        commandQueue->waitForCommandFence(fence.get());
        if (!chain->present(index, signals, 1)) {
            ADD_FAILURE() << "the frame could not be presented";
            return;
        }
        // Counted only after a successful present, as a grab may wait for every present counted.
        window.countPresents(1);
    }
}

} // namespace vantil::test
