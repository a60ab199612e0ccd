/*
 * Runs the renderer in a real window against emulated memory and registers, and gives tests its
 * pixels as images to compare. The constructor points the core's registers at the harness's own
 * arrays and sets up the application; tests then load memory, choose the scanned image, run
 * frames, wait, and read back the window or a render target. A failed window or setup leaves no
 * application, so frames need a successful setup first. The free functions at the end turn the CPU
 * reference into a picture with two masks and judge a shown image against it.
 */
#include "frame_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ostrel/interpreter/interpreter.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/render/gpu_render_targets.h"
#include "ostrel/render/render_workers.h"
#include "platform/platform.h"
#include "vantil/vulkan/vulkan_interface.h"

namespace Ostrel::test {

// A skip raised in SetUp also keeps the test body from running, so machines without a display
// report a skip and not a failure.
void ValidatedWindowTest::SetUp() {
    if (!vantil::test::TestWindow::displayAvailable()) {
        GTEST_SKIP() << "no X display";
    }
}

// The stored function captures this and hands out a pointer to validation, so the fixture must
// outlive the services and the interface made from them. A request for an API other than Vulkan
// yields null, which keeps a test from running on a backend without the recorder.
Application::Services ValidatedWindowTest::services() {
    Application::Services made = Application::defaultServices();
    made.createInterface = [this](UserConfiguration::GraphicsAPI api) -> std::unique_ptr<vantil::RenderInterface> {
        if (api != UserConfiguration::GraphicsAPI::Vulkan) {
            return nullptr;
        }
        return vantil::createVulkanInterfaceWithValidation(vantil::test::ValidationRecorder::callback, &validation);
    };
    return made;
}

// Reports the recorded messages as non-fatal failures, then clears them, so a later call in the
// same test reports just what is new.
void ValidatedWindowTest::expectNoValidationErrors() {
    for (const std::string& error : validation.errors()) {
        ADD_FAILURE() << "validation: " << error;
    }
    validation.clear();
}

FrameHarness::FrameHarness(
    Application::Services services, const std::function<void(Application&)>& adjust, std::string_view version, std::uint32_t windowWidth)
    : microcode(memory, textAddress, dataAddress, version), window(windowWidth, height, "frame harness") {
    if (!window.isOpen()) {
        return;
    }
    // The core receives raw pointers into this object (window, memory, registers), so the harness
    // has to stay at one address while the application lives.
    hostWindow = window.renderWindow();
    core.window = &hostWindow;
    core.rdram = memory.data();
    core.miIntrReg = &miInterrupt;
    std::uint32_t** const dpc[] = {&core.dpcStartReg, &core.dpcEndReg, &core.dpcCurrentReg, &core.dpcStatusReg, &core.dpcClockReg,
        &core.dpcBufbusyReg, &core.dpcPipebusyReg, &core.dpcTmemReg};
    for (std::size_t i = 0; i < std::size(dpc); i++) {
        *dpc[i] = &dpcRegisters[i];
    }
    // The order must match the array built by videoRegistersFor, since registers are tied to
    // values by index alone; updateScreen also relies on the current line being index 4.
    std::uint32_t** const vi[] = {&core.viStatusReg, &core.viOriginReg, &core.viWidthReg, &core.viIntrReg, &core.viCurrentReg,
        &core.viBurstReg, &core.viVSyncReg, &core.viHSyncReg, &core.viLeapReg, &core.viHStartReg, &core.viVStartReg, &core.viVBurstReg,
        &core.viXScaleReg, &core.viYScaleReg};
    for (std::size_t i = 0; i < std::size(vi); i++) {
        *vi[i] = &viRegisters[i];
    }

    // Neither a detected data path nor a configuration file is used, so settings stored on the
    // machine don't change the result.
    ApplicationConfiguration configuration;
    configuration.detectDataPath = false;
    configuration.useConfigurationFile = false;
    app = std::make_unique<Application>(core, configuration, std::move(services));
    UserConfiguration& user = app->userConfig;
    user.resolution = UserConfiguration::Resolution::Original;
    user.filtering = UserConfiguration::Filtering::Nearest;
    user.internalColorFormat = UserConfiguration::InternalColorFormat::Standard;
    user.idleWorkActive = false;
    user.developerMode = false;
    app->emulatorConfig.renderToRAM = false;
    app->emulatorConfig.postBlendNoise = false;
    app->enhancementConfig.presentationMode = EnhancementConfiguration::PresentationMode::SkipBuffering;
    // Runs after the defaults above and before setup, so a test can override those defaults and
    // setup sees the outcome.
    if (adjust) {
        adjust(*app);
    }
    // The window's thread, as the game's window thread is in the program:
    // where the window is no SDL window (Windows), a developer-mode
    // application takes its keys from that thread's messages.
    setupResult = app->setup(platform::current_thread_id());
    EXPECT_EQ(setupResult, Application::SetupResult::Success);
    if (setupResult != Application::SetupResult::Success) {
        app.reset();
        return;
    }
    app->state->rdramSize = RDRAMFixture::size;
}

// The application is ended before it is destroyed; end() does nothing if the test has already
// called it.
FrameHarness::~FrameHarness() {
    end();
    app.reset();
}

// Values for a 320-wide 16-bit image, in the index order wired up in the constructor. For
// colorImage 0x100000 the origin is 0x100280, 640 bytes further. The horizontal span 0x2EC - 0x6C
// is 640, halved to 320 by the scale 0x200; the vertical span 0x1FF - 0x25 is 474 half lines, or
// 237 lines.
std::array<std::uint32_t, 14> videoRegistersFor(std::uint32_t colorImage) {
    return {
        0x0002,                       // status: 16-bit pixels, no gamma
        colorImage + 2 * 320,         // origin: one line on
        320,                          // width
        0,                            // intr
        0,                            // current
        0x03E52239,                   // burst
        0x20D,                        // v_sync
        0x0C15,                       // h_sync
        0x0C150C15,                   // leap
        (0x06C << 16) | 0x2EC,        // h_start
        (0x025 << 16) | 0x1FF,        // v_start: 237 lines, shown as 240
        0x000E0204,                   // v_burst
        0x200,                        // x_scale: 320 of 640
        0x400,                        // y_scale
    };
}

// Replaces the whole register set, which also puts the current line back to 0; updateScreen counts
// on from there.
void FrameHarness::showColorImage(std::uint32_t colorImage) {
    viRegisters = videoRegistersFor(colorImage);
}

void FrameHarness::loadGuestMemory(std::span<const std::uint8_t> guest) {
    // The segments' bytes (digested by detection wherever they lie) go just
    // above the image; words keep their host order, so whole words move.
    const std::uint32_t text = guestMemorySize;
    // The text segment must fit in the 0x10000 bytes between the two addresses. Both moves come
    // before the guest copy, which could overwrite the old places, and memmove allows for a second
    // call, when source and target are the same. A guest image beyond guestMemorySize is cut off;
    // a shorter one leaves the remaining bytes as they were.
    const std::uint32_t data = guestMemorySize + 0x10000;
    std::uint8_t* const ram = memory.data();
    std::memmove(ram + text, ram + microcodeText, SyntheticMicrocode::textSize);
    std::memmove(ram + data, ram + microcodeData, SyntheticMicrocode::dataSize);
    microcodeText = text;
    microcodeData = data;
    std::memcpy(ram, guest.data(), std::min<std::size_t>(guest.size(), guestMemorySize));
}

// The RSP state is reset first, so nothing set by the previous list carries over, and the
// microcode is loaded from wherever loadGuestMemory last put it. The mask strips the upper address
// bits: 0x80200000 becomes 0x200000.
void FrameHarness::runFrame(std::uint32_t listStart) {
    app->state->rsp->reset();
    app->interpreter->loadUCodeGBI(microcodeText & 0x3FFFFFF, microcodeData & 0x3FFFFFF, true);
    app->processDisplayLists(memory.data(), listStart & 0x3FFFFFF, 0, true);
    updateScreen();
}

// The line moves by 2 within its low ten bits and wraps from 0x3FE to 0, with the upper bits kept.
void FrameHarness::updateScreen() {
    // The line the VI scans moves on between updates, so every update
    // differs from the last and pushes a present entry.
    viRegisters[4] = (viRegisters[4] & ~0x3FFu) | ((viRegisters[4] + 2) & 0x3FF);
    app->updateScreen();
}

void FrameHarness::waitForPresents() {
    app->waitUntilIdle();
}

vantil::test::Image FrameHarness::grab(const std::string& name) {
    return presents.grab(app != nullptr ? app->swapChain.get() : nullptr, name);
}

// Records into the workload worker's own command list, so rendering must be idle first; call
// waitForPresents before this. Failures are reported to the test and give an empty image.
vantil::test::Image FrameHarness::readTarget(GPURenderTarget* target, const std::string& name) {
    if (target == nullptr || target->texture == nullptr || app == nullptr) {
        ADD_FAILURE() << name << ": no target to read";
        return {};
    }
    const std::uint32_t w = target->width;
    const std::uint32_t h = target->height;
    // Four bytes per pixel, widened to 64 bits before multiplying. The copy below uses a row
    // length of w, so rows are tightly packed and one memcpy of this size takes the whole image.
    const std::uint64_t bytes = std::uint64_t {w} * h * 4;
    std::unique_ptr<vantil::RenderBuffer> readback = app->device->createBuffer(
        vantil::RenderBufferDesc {bytes, vantil::RenderHeapType::READBACK, vantil::RenderBufferFlags::NONE, false});
    GPURenderWorker* worker = app->workloadGraphicsWorker.get();
    vantil::RenderCommandList* list = worker->getCommandList();
    vantil::RenderTexture* texture = target->texture.get();
    list->begin();
    const vantil::RenderTextureBarrier toSource {texture, vantil::RenderTextureLayout::COPY_SOURCE};
    list->barriers(vantil::RenderBarrierScope::COPY, nullptr, 0, &toSource, 1);
    list->copyTextureRegion(
        vantil::RenderTextureCopyLocation::PlacedFootprint(readback.get(), vantil::RenderFormat::R8G8B8A8_UNORM, w, h, 1, w),
        vantil::RenderTextureCopyLocation::Subresource(texture));
    const vantil::RenderBufferBarrier toHost {readback.get(), vantil::RenderBufferAccess::READ};
    list->barriers(vantil::RenderBarrierScope::COPY, &toHost, 1, nullptr, 0);
    // Puts the texture back into a readable layout for the passes that sample it later.
    const vantil::RenderTextureBarrier back {texture, vantil::RenderTextureLayout::SHADER_READ};
    list->barriers(vantil::RenderBarrierScope::GRAPHICS | vantil::RenderBarrierScope::COMPUTE, nullptr, 0, &back, 1);
    list->end();
    worker->execute();
    // The buffer may be mapped, and freed on return, once the GPU has finished the copy.
    worker->wait();
    vantil::test::Image image(w, h);
    const auto* mapped = static_cast<const std::uint8_t*>(readback->map());
    if (mapped == nullptr) {
        ADD_FAILURE() << name << ": the readback buffer could not be mapped";
        return {};
    }
    std::memcpy(image.rgba.data(), mapped, bytes);
    readback->unmap();
    // Alpha in a render target can hold coverage (the reference has 7 for the clear), so it is
    // made opaque to match the pictures compared against.
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) {
        image.rgba[i] = 255;
    }
    vantil::test::writePng(vantil::test::outputPath(name + ".png"), image);
    return image;
}

void FrameHarness::end() {
    if (app != nullptr && ready() && !ended) {
        app->end();
        ended = true;
    }
}

// White mask pixels are the ones to skip. A pixel marked Ignored is neither Exact nor Gouraud, so
// it turns white in both masks and is left out of both comparisons.
FirstPictureImages firstPictureImages() {
    const ReferencePicture reference = firstPictureReference();
    FirstPictureImages images {vantil::test::Image(reference.width, reference.height),
        vantil::test::Image(reference.width, reference.height, {0, 0, 0, 0}),
        vantil::test::Image(reference.width, reference.height, {0, 0, 0, 0})};
    for (std::uint32_t y = 0; y < reference.height; y++) {
        for (std::uint32_t x = 0; x < reference.width; x++) {
            const std::size_t i = std::size_t {y} * reference.width + x;
            images.picture.set(x, y, {reference.rgba[4 * i], reference.rgba[4 * i + 1], reference.rgba[4 * i + 2], 255});
            if (reference.checks[i] != PixelCheck::Exact) {
                images.notExact.set(x, y, {255, 255, 255, 255});
            }
            if (reference.checks[i] != PixelCheck::Gouraud) {
                images.notGouraud.set(x, y, {255, 255, 255, 255});
            }
        }
    }
    return images;
}

::testing::AssertionResult showsFirstPicture(const vantil::test::Image& shown, const std::string& name) {
    const FirstPictureImages images = firstPictureImages();
    const vantil::test::Image& picture = images.picture;
    const vantil::test::Image& notExact = images.notExact;
    const vantil::test::Image& notGouraud = images.notGouraud;
    ::testing::AssertionResult exact = vantil::test::imagesMatch(shown, picture, name + "_exact", {.tolerance = 0, .ignore = &notExact});
    // A mismatch in the exact pixels is returned at once, so its message is kept and the Gouraud
    // comparison is not run.
    if (!exact) {
        return exact;
    }
    // The tolerance of 2 leaves room for rasterisers that interpolate or round the corner colours
    // slightly differently.
    return vantil::test::imagesMatch(shown, picture, name + "_gouraud", {.tolerance = 2, .ignore = &notGouraud});
}

} // namespace Ostrel::test
