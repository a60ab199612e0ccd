/*
 * Drives a real X11 window through Vulkan so that UI tests can check what reaches the screen. A
 * successful open() builds window, device and swap chain in that order, and the other drawing
 * calls rely on it. Each presented frame is recorded into one shared command list, submitted and
 * waited for, then handed to the swap chain. Grabbing goes through outside programs and the X
 * server rather than reading back from the device, so the pixels are those the window shows.
 */
#include "present_harness.h"

#include <SDL_syswm.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

// A private copy of the PNG reader, so the harness does not depend on the
// library's own.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "vantil/vulkan/vulkan_interface.h"

extern char** environ;

namespace talvexui::test {

// Declared by hand to match the definition in device_idle_vulkan.cpp, which keeps the concrete
// Vulkan device header out of this file. The two signatures must be changed together.
void wait_device_idle(vantil::RenderDevice* device);

namespace {

using namespace vantil;

// Runs a program with its arguments (no shell) and waits for it.
bool run_program(const std::vector<std::string>& arguments) {
    // The pointers borrow the strings' storage, so `arguments` must stay alive and unchanged until
    // the spawn. It needs at least the program name, since argv[0] is what gets looked up on PATH.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    // Only a normal exit with status 0 counts as success; a program killed by a signal gives
    // false.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

std::array<int, 3> Picture::at(std::uint32_t x, std::uint32_t y) const {
    // The -1 values match no real channel, so a comparison after the recorded failure cannot pass
    // by chance.
    if (x >= width || y >= height) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") outside the " << width << " x " << height << " picture";
        return {-1, -1, -1};
    }
    // Four bytes per pixel, rows without padding: in a picture 960 wide, pixel (3, 2) starts at (2
    // * 960 + 3) * 4 = 7692. Widening y first keeps the product out of 32-bit arithmetic.
    const std::size_t offset = (std::size_t(y) * width + x) * 4;
    return {rgba[offset], rgba[offset + 1], rgba[offset + 2]};
}

PresentHarness::PresentHarness() = default;

PresentHarness::~PresentHarness() {
    close();
}

bool PresentHarness::open(int width, int height, const char* title) {
    const char* display = getenv("DISPLAY");
    // The one false return that records no failure, which lets a caller tell a skip from a broken
    // setup.
    if (display == nullptr || display[0] == '\0') {
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        ADD_FAILURE() << "SDL video: " << SDL_GetError();
        return false;
    }
    window_ = SDL_CreateWindow(title, window_x, window_y, width, height, SDL_WINDOW_SHOWN);
    if (window_ == nullptr) {
        ADD_FAILURE() << "SDL window: " << SDL_GetError();
        return false;
    }
    SDL_SysWMinfo info;
    // SDL requires the version to be filled in before the query, as it tells SDL which structure
    // layout the caller was built with.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) {
        ADD_FAILURE() << "not an X11 window";
        return false;
    }
    renderWindow_.display = info.info.x11.display;
    renderWindow_.window = info.info.x11.window;

    renderInterface_ = createVulkanInterfaceWithValidation(&vantil::test::ValidationRecorder::callback, &validation_);
    if (renderInterface_ == nullptr) {
        ADD_FAILURE() << "Vulkan is not available (is lavapipe installed and VK_ICD_FILENAMES set?)";
        return false;
    }
    device_ = renderInterface_->createDevice("");
    if (device_ == nullptr) {
        ADD_FAILURE() << "no Vulkan device";
        return false;
    }
    queue_ = device_->createCommandQueue(RenderCommandListType::DIRECT);
    list_ = queue_->createCommandList();
    fence_ = device_->createCommandFence();
    acquired_ = device_->createCommandSemaphore();
    RenderSwapChainDesc desc;
    desc.renderWindow = renderWindow_;
    desc.format = RenderFormat::B8G8R8A8_UNORM;
    desc.textureCount = 3;
    swapChain_ = queue_->createSwapChain(desc);
    if (!swapChain_->isValid() || !swapChain_->resize()) {
        ADD_FAILURE() << "no swap chain for the window";
        return false;
    }
    rebuildFramebuffers();
    return true;
}

// Tears down in reverse order of dependence: objects made from the device go before it, and the
// device before the interface. Calling it again is harmless, because each step checks for or
// resets an already empty member.
void PresentHarness::close() {
    if (device_ != nullptr) {
        wait_device_idle(device_.get());
    }
    framebuffers_.clear();
    swapChain_.reset();
    rendered_.clear();
    acquired_.reset();
    fence_.reset();
    list_.reset();
    queue_.reset();
    device_.reset();
    if (renderInterface_ != nullptr) {
        renderInterface_.reset();
        // Checked after the interface is gone so that errors reported during teardown count too.
        expectNoValidationErrors();
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

void PresentHarness::rebuildFramebuffers() {
    framebuffers_.clear();
    for (std::uint32_t i = 0; i < swapChain_->getTextureCount(); i++) {
        const RenderTexture* color = swapChain_->getTexture(i);
        RenderFramebufferDesc desc;
        desc.colorAttachments = &color;
        desc.colorAttachmentsCount = 1;
        framebuffers_.push_back(device_->createFramebuffer(desc));
        // Semaphores are only ever added: with three images the first call makes three, a later
        // call with three makes none, and one with four adds a single semaphore.
        if (rendered_.size() <= i) {
            rendered_.push_back(device_->createCommandSemaphore());
        }
    }
}

void PresentHarness::present(const FrameCallback& callback, int frames) {
    for (int frame = 0; frame < frames; frame++) {
        swapChain_->wait();
        std::uint32_t index = 0;
        // A failed ASSERT leaves only this function, so the calling test carries on unless it
        // checks for fatal failures.
        ASSERT_TRUE(swapChain_->acquireTexture(acquired_.get(), &index));
        ASSERT_LT(index, framebuffers_.size());
        RenderTexture* texture = swapChain_->getTexture(index);
        RenderFramebuffer* framebuffer = framebuffers_[index].get();
        list_->begin();
        const RenderTextureBarrier toTarget {texture, RenderTextureLayout::COLOR_WRITE};
        list_->barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &toTarget, 1);
        list_->setFramebuffer(framebuffer);
        list_->clearColor(0, game_color);
        if (callback) {
            callback(list_.get(), framebuffer);
        }
        const RenderTextureBarrier toPresent {texture, RenderTextureLayout::PRESENT};
        list_->barriers(RenderBarrierScope::GRAPHICS, nullptr, 0, &toPresent, 1);
        list_->end();
        const RenderCommandList* lists[] = {list_.get()};
        RenderCommandSemaphore* waits[] = {acquired_.get()};
        RenderCommandSemaphore* signals[] = {rendered_[index].get()};
        queue_->executeCommandLists(lists, 1, waits, 1, signals, 1, fence_.get());
        // The list, the fence and `acquired_` are reused by the next frame, so the submitted work
        // must finish first. The fence does not cover the presentation, which is why `rendered_`
        // has a semaphore per image.
        queue_->waitForCommandFence(fence_.get());
        ASSERT_TRUE(swapChain_->present(index, signals, 1));
    }
}

void PresentHarness::resize(int width, int height) {
    // No submitted work may still use the old images when the swap chain replaces them; the
    // framebuffers are then rebuilt on the new ones.
    wait_device_idle(device_.get());
    SDL_SetWindowSize(window_, width, height);
    SDL_PumpEvents();
    ASSERT_TRUE(swapChain_->resize());
    rebuildFramebuffers();
}

std::uint32_t PresentHarness::width() const {
    return swapChain_ ? swapChain_->getWidth() : 0;
}

std::uint32_t PresentHarness::height() const {
    return swapChain_ ? swapChain_->getHeight() : 0;
}

Picture PresentHarness::grab(const std::string& name) {
    Picture picture;
    const std::string xwd = vantil::test::outputPath(name + ".xwd");
    const std::string png = vantil::test::outputPath(name + ".png");
    std::ostringstream id;
    // xwd takes the X window id in hexadecimal, so 4194305 becomes 0x400001.
    id << "0x" << std::hex << renderWindow_.window;
    EXPECT_TRUE(run_program({"xwd", "-silent", "-id", id.str(), "-out", xwd})) << "xwd failed";
    EXPECT_TRUE(run_program({"convert", xwd, png})) << "convert to PNG failed";
    std::remove(xwd.c_str());
    int width = 0;
    int height = 0;
    int channels = 0;
    // The final 4 forces RGBA whatever the PNG stores, matching the stride Picture::at() uses;
    // `channels` receives the file's own count.
    stbi_uc* pixels = stbi_load(png.c_str(), &width, &height, &channels, 4);
    if (pixels == nullptr) {
        ADD_FAILURE() << "cannot read " << png;
        // The picture is still 0 x 0 here, so any later at() call reports a failure instead of
        // reading memory.
        return picture;
    }
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    picture.rgba.assign(pixels, pixels + std::size_t(width) * std::size_t(height) * 4);
    stbi_image_free(pixels);
    return picture;
}

void PresentHarness::expectNoValidationErrors() {
    for (const std::string& error : validation_.errors()) {
        ADD_FAILURE() << "validation error: " << error;
    }
    // Cleared once reported, so a test's own check and the one in close() do not report the same
    // error twice.
    validation_.clear();
}

} // namespace talvexui::test
