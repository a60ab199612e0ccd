// The application window's arithmetic and the library loading, without a
// display.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ostrel/app/application_window.h"

namespace Ostrel {
namespace {

TEST(ApplicationWindowRates, NTSCRatesRoundUpAndInterlacedModesDouble) {
    struct Case {
        std::uint32_t rate;
        bool interlaced;
        std::uint32_t expected;
    };
    // 59, 119 and 239 go up by one while 143 stays as it is. The interlaced 30 doubles to 60, and
    // a rate of 0 passes through unchanged.
    const Case cases[] = {{59, false, 60}, {119, false, 120}, {143, false, 143}, {239, false, 240}, {60, false, 60},
        {144, false, 144}, {30, true, 60}, {0, false, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(normalizedRefreshRate(c.rate, c.interlaced), c.expected) << c.rate << (c.interlaced ? " interlaced" : "");
    }
}

TEST(ApplicationWindowPlacement, TheOwnWindowIsCentred) {
    // The window is 1280 by 720 and the rectangle is left, top, right, bottom: (1920 - 1280) / 2 =
    // 320 and (1080 - 720) / 2 = 180, then 320 + 1280 = 1600 and 180 + 720 = 900.
    EXPECT_EQ(centredClientArea(1920, 1080), (ApplicationWindow::Rect {320, 180, 1600, 900}));
    EXPECT_EQ(centredClientArea(1281, 721), (ApplicationWindow::Rect {0, 0, 1280, 720}));
    // A screen smaller than the window: the divisions round toward zero.
    EXPECT_EQ(centredClientArea(1024, 600), (ApplicationWindow::Rect {-128, -60, 1152, 660}));
    // Here -1 / 2 gives 0; rounding down would give -1 and shift the window by a pixel.
    EXPECT_EQ(centredClientArea(1279, 719), (ApplicationWindow::Rect {0, 0, 1280, 720}));
}

TEST(DynamicLibraries, TheProgramsListIsEmptyHereAndLoads) {
    EXPECT_TRUE(dynamicLibraryList().empty());
    EXPECT_TRUE(loadDynamicLibraries());
}

TEST(DynamicLibraries, AMissingRequiredLibraryStopsTheList) {
    // The folder exists but holds none of the three libraries, so each attempt to load from it
    // must fail.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "ostrel_no_libraries";
    std::filesystem::create_directories(folder);
    testing::internal::CaptureStderr();
    // The optional one is skipped silently; the required one fails and the
    // list ends there.
    const bool loaded = loadDynamicLibraries({{"optional.so", false}, {"required.so", true}, {"never_tried.so", true}}, folder);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(loaded);
    EXPECT_NE(messages.find((folder / "required.so").string()), std::string::npos) << messages;
    EXPECT_EQ(messages.find("optional.so"), std::string::npos) << messages;
    // This library is required as well, so its absence from the messages shows that the loop ended
    // at the first failure instead of reporting both.
    EXPECT_EQ(messages.find("never_tried.so"), std::string::npos) << messages;
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace Ostrel
