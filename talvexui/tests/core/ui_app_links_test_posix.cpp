// The application folder when the check for "portable.txt" fails otherwise
// than "not found": a symbolic link to itself, which needs a privilege to make
// on Windows.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform_testing.h"
#include "ui_fixture.h"

namespace talvexui::test {
namespace {

class AppLinksTest : public UiTest {};

TEST_F(AppLinksTest, AFailedPortableCheckIsNotPortableWithAMessage) {
    const std::filesystem::path data = assets.root / "data";
    platform_testing::set_environment("XDG_DATA_HOME", data.string());
    std::filesystem::create_symlink("portable.txt", "portable.txt");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(get_app_folder_path(), data / "Korvalis64Talvexed");
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("Could not check for \"portable.txt\""), std::string::npos) << message;
    platform_testing::unset_environment("XDG_DATA_HOME");
}

} // namespace
} // namespace talvexui::test
