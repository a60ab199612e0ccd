// POSIX has no system file dialog below the toolkits: the call says so and
// chooses nothing, without asking the answer.
#include "platform/file_dialog.h"

#include <gtest/gtest.h>

namespace {

TEST(FileDialog, ThereIsNoSystemDialogOnPosix) {
    std::vector<std::filesystem::path> chosen {"left over"};
    bool asked = false;
    EXPECT_FALSE(platform::show_file_dialog({}, chosen, [&](const platform::ShownFileDialog&) {
        asked = true;
        return std::optional<std::filesystem::path>();
    }));
    EXPECT_TRUE(chosen.empty());
    EXPECT_FALSE(asked);
}

} // namespace
