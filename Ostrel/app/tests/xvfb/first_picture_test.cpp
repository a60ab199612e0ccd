// The first picture: DL-A runs the whole road — interpreter, full sync,
// workload thread, present thread — into a real window on lavapipe, and what
// the X server shows equals the CPU reference (the fill and the 1:1 texels
// exactly, the Gouraud interior within 2, the pixels along the triangles'
// edges not compared). Then a hundred more frames and the teardown, with the
// sanitizers and the validation layer watching.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "first_picture.h"
#include "frame_harness.h"
#include "gpu_test_support.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/render/gpu_raster_shader_cache.h"
#include "ostrel/render/gpu_workload_recorder.h"

namespace Ostrel {
namespace {

using FirstPictureTest = test::ValidatedWindowTest;

TEST_F(FirstPictureTest, DisplayListAReachesTheWindow) {
    test::FrameHarness harness(services());
    ASSERT_TRUE(harness.ready());
    test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
    test::FirstPicture::write(harness.memory, list);
    harness.showColorImage(test::FirstPicture::colorImage);
    // The first frames with "Ubershaders Only", whatever the compile threads
    // have built meanwhile.
    auto* recorder = dynamic_cast<GPUWorkloadRecorder*>(harness.app->workloadRecorder.get());
    ASSERT_NE(recorder, nullptr);
    recorder->ubershadersOnly = true;
    // A few frames, each presented before the next: a swap chain gives an
    // image back only once the earlier ones were shown, so the last frame
    // has reached the window when the grab reads it.
    for (int frame = 0; frame < 3; frame++) {
        harness.runFrame(list.start());
        harness.waitForPresents();
    }
    const vantil::test::Image shown = harness.grab("first_picture_window");
    ASSERT_EQ(shown.width, test::FirstPicture::width);
    ASSERT_EQ(shown.height, test::FirstPicture::height);
    EXPECT_TRUE(test::showsFirstPicture(shown, "first_picture_window"));
    expectNoValidationErrors();

    // Once every key is built, the specialised pipelines show the same
    // picture, pixel for pixel.
    recorder->ubershadersOnly = false;
    ASSERT_TRUE(test_hooks::wait_for_raster_shader_builds(*harness.app->rasterShaderCache, std::chrono::seconds(120)));
    EXPECT_GT(harness.app->rasterShaderCache->shaderCount(), 0u);
    harness.runFrame(list.start());
    harness.waitForPresents();
    EXPECT_TRUE(vantil::test::imagesMatch(harness.grab("first_picture_window_specialized"), shown, "first_picture_window_specialized"));

    // A hundred frames more, then the teardown.
    for (int frame = 0; frame < 100; frame++) {
        harness.runFrame(list.start());
    }
    harness.waitForPresents();
    EXPECT_GE(harness.app->state->presentId, 104u);
    harness.end();
    expectNoValidationErrors();
}

// A game's memory loaded whole: DL-A and its data taken as the first 8 MiB
// of a console's memory whose bytes where the synthetic microcode stood are
// the game's own; the microcode moves above the image and the picture is
// the same.
TEST_F(FirstPictureTest, GuestMemoryLoadedWholeGivesThePicture) {
    test::FrameHarness harness(services());
    ASSERT_TRUE(harness.ready());
    test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
    test::FirstPicture::write(harness.memory, list);
    std::vector<std::uint8_t> guest(harness.memory.data(), harness.memory.data() + test::FrameHarness::guestMemorySize);
    std::fill_n(guest.begin() + test::FrameHarness::textAddress, test::SyntheticMicrocode::textSize, std::uint8_t {0x5A});
    std::fill_n(guest.begin() + test::FrameHarness::dataAddress, test::SyntheticMicrocode::dataSize, std::uint8_t {0x5A});
    harness.loadGuestMemory(guest);
    EXPECT_GE(harness.microcodeText, test::FrameHarness::guestMemorySize);
    EXPECT_EQ(harness.memory.data()[test::FrameHarness::textAddress], 0x5A) << "the image's own bytes stay";
    harness.showColorImage(test::FirstPicture::colorImage);
    for (int frame = 0; frame < 3; frame++) {
        harness.runFrame(list.start());
        harness.waitForPresents();
    }
    EXPECT_TRUE(test::showsFirstPicture(harness.grab("first_picture_guest_memory"), "first_picture_guest_memory"));
    expectNoValidationErrors();
}

// One scene, three dialects: DL-A encoded for F3D (a quadrangle and
// one-triangle commands), F3DEX and F3DEX2 gives the same picture.
TEST_F(FirstPictureTest, DisplayListAGivesOnePictureInEachDialect) {
    struct Case {
        const char* version;
        test::FirstPicture::Dialect dialect;
        const char* png;
    };
    const Case cases[] = {
        {"2.0H, 02-12-97 (F3D SDK Unknown)", test::FirstPicture::Dialect::F3D, "first_picture_f3d"},
        {"F3DEX 1.23", test::FirstPicture::Dialect::F3DEX, "first_picture_f3dex"},
        {"F3DEX2.NoN.fifo 2.08H", test::FirstPicture::Dialect::F3DEX2, "first_picture_f3dex2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        test::FrameHarness harness(services(), {}, c.version);
        ASSERT_TRUE(harness.ready());
        test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
        test::FirstPicture::write(harness.memory, list, c.dialect);
        harness.showColorImage(test::FirstPicture::colorImage);
        for (int frame = 0; frame < 3; frame++) {
            harness.runFrame(list.start());
            harness.waitForPresents();
        }
        EXPECT_TRUE(test::showsFirstPicture(harness.grab(c.png), c.png));
        harness.end();
        expectNoValidationErrors();
    }
}

} // namespace
} // namespace Ostrel
