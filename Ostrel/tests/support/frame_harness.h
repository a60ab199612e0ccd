#pragma once
// The whole renderer in a window, driven as the console runtime's graphics
// thread drives it through the UI's render context: 16 MiB of test RDRAM,
// the MI and VI register words, a 320 × 240 host SDL window (or a wider one) on the X display
// (vantil_test_support's TestWindow, so what it shows can be grabbed), and
// the renderer application set up over them.
//
//   test::FrameHarness harness;
//   if (!harness.ready()) return;       // the failure is already reported
//   test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
//   test::FirstPicture::write(harness.memory, list);
//   harness.showColorImage(test::FirstPicture::colorImage);
//   harness.runFrame(list.start());
//   const vantil::test::Image shown = harness.grab("first_picture");
//
// Each frame: the RSP reset, the microcode chosen for the synthetic text
// and data (26-bit addresses; F3DEX 1.23 unless another version is named),
// the display list walked as an HLE task, the screen update. The renderer is configured for pictures that can
// be compared pixel for pixel: no render to RAM, Skip Buffering, resolution
// Original, nearest filtering, standard colour, no post-blend
// noise, no idle work, developer mode off, no configuration file.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "first_picture.h"
#include "gpu_test_support.h"
#include "image_support.h"
#include "microcode_fixture.h"
#include "ostrel/app/application.h"
#include "rdram_fixture.h"
#include "window_support.h"

namespace Ostrel {
class GPURenderTarget;
}

namespace Ostrel::test {

class FrameHarness {
public:
    static constexpr std::uint32_t textAddress = 0x200000;
    static constexpr std::uint32_t dataAddress = 0x210000;
    static constexpr std::uint32_t listAddress = 0x300000;
    static constexpr std::uint32_t width = 320;
    static constexpr std::uint32_t height = 240;

    // `adjust` may change the application's configuration (or the harness's
    // services) before the set-up; `version` names the microcode the
    // synthetic segments are registered as; `windowWidth` widens the window
    // (its height stays 240) for wider aspect ratios.
    explicit FrameHarness(Application::Services services = Application::defaultServices(),
        const std::function<void(Application&)>& adjust = {}, std::string_view version = "F3DEX 1.23", std::uint32_t windowWidth = width);
    // Ends the application (when it was set up) before the window closes.
    ~FrameHarness();
    FrameHarness(const FrameHarness&) = delete;
    FrameHarness& operator=(const FrameHarness&) = delete;

    // The window is open and the set-up succeeded (otherwise the test has
    // failed already).
    bool ready() const { return setupResult == Application::SetupResult::Success && app != nullptr; }

    // The VI registers for a 320 × 240 RGBA16 picture of the colour image at
    // `colorImage` (the origin one line further on).
    void showColorImage(std::uint32_t colorImage);
    // The console's memory as a game left it: its first 8 MiB (`guest`, in
    // the runtime's layout: every aligned word in host order, unchanged) into
    // the test RDRAM. The synthetic microcode moves above it, where the image
    // has nothing, and runFrame names it there.
    static constexpr std::uint32_t guestMemorySize = 0x800000;
    void loadGuestMemory(std::span<const std::uint8_t> guest);
    // One graphics task over the list at `listStart`, then one screen update.
    void runFrame(std::uint32_t listStart);
    // A screen update alone. The VI's current line advances first, so each
    // update presents.
    void updateScreen();
    // Waits until the renderer's threads have drawn and presented everything
    // handed to them so far.
    void waitForPresents();
    // What the window shows once the renderer's presents so far have reached
    // it (also <name>.png for reviewers).
    vantil::test::Image grab(const std::string& name);
    // A render target's colour as the renderer drew it (RGBA8, alpha set
    // opaque), read on the workload worker once the renderer is idle (also
    // <name>.png); empty when the target has no texture.
    vantil::test::Image readTarget(GPURenderTarget* target, const std::string& name);
    // Ends the application (once).
    void end();

    RDRAMFixture memory;
    SyntheticMicrocode microcode;
    // Where the microcode's segments are (textAddress and dataAddress until
    // loadGuestMemory moves them).
    std::uint32_t microcodeText = textAddress;
    std::uint32_t microcodeData = dataAddress;
    vantil::test::TestWindow window;
    vantil::test::SwapChainPresents presents {window};
    vantil::RenderWindow hostWindow; // the window record the core points at
    std::uint32_t miInterrupt = 0;
    std::array<std::uint32_t, 8> dpcRegisters = {};
    std::array<std::uint32_t, 14> viRegisters = {}; // in the order of the Core record
    Application::Core core;
    std::unique_ptr<Application> app;
    Application::SetupResult setupResult = Application::SetupResult::GraphicsAPINotFound;
    bool ended = false;
};

// The fixture of a window picture test: skipped without an X display; its
// services() make the harness's application on Vulkan with the validation
// layer reporting into `validation`, and no other graphics API.
class ValidatedWindowTest : public testing::Test {
protected:
    void SetUp() override;
    Application::Services services();
    // Fails the test for each validation message so far, then forgets them.
    void expectNoValidationErrors();

    vantil::test::ValidationRecorder validation;
};

// The fourteen VI register words (in the order of Application::Core) of a
// 320 × 240 RGBA16 picture of the colour image at `colorImage`, without
// gamma: the origin one line on, NTSC timing, 237 lines shown as 240.
std::array<std::uint32_t, 14> videoRegistersFor(std::uint32_t colorImage);

// Whether a picture of the window shows the first picture (DL-A): the fill
// and the 1:1 texels exactly, the Gouraud interior within 2, the pixels
// along the triangles' edges not compared. On a mismatch the evidence goes
// to the test output folder under `name`.
::testing::AssertionResult showsFirstPicture(const vantil::test::Image& shown, const std::string& name);

// DL-A's reference as a window shows it (opaque), and two masks (opaque
// where set): the pixels not held exactly and those not held to the
// Gouraud tolerance.
struct FirstPictureImages {
    vantil::test::Image picture;
    vantil::test::Image notExact;
    vantil::test::Image notGouraud;
};
FirstPictureImages firstPictureImages();

} // namespace Ostrel::test
