// The GTK file chooser on the X display: a test hook answers each chooser
// once it is on the screen, as a user would.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "file_dialog_cases.h"
#include "ostrel/app/app_state.h"
#include "ostrel/app/file_dialog.h"

namespace Ostrel {
namespace {

// GTK keeps its settings and recent files under the user's folders: point them
// at a folder of the test process, and keep settings in memory (no desktop
// services under the test display).
class IsolatedDesktop : public ::testing::Environment {
public:
    void SetUp() override {
        home = std::filesystem::temp_directory_path() / ("ostrel_dialog_home_" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

private:
    std::filesystem::path home;
};

[[maybe_unused]] ::testing::Environment* const isolatedDesktop = ::testing::AddGlobalTestEnvironment(new IsolatedDesktop);

class GtkFileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || display[0] == '\0') {
            GTEST_SKIP() << "no X display (the test run starts Xvfb)";
        }
        folder = std::filesystem::temp_directory_path() / ("ostrel_dialog_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        FileDialog::initialize();
    }
    void TearDown() override {
        test_hooks::resetAppState();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
};

TEST_F(GtkFileDialogTest, CancelCallsBackOnceWithAnEmptyPath) {
    // GTK matches case by case: each letter in both cases.
    test::expectCancelCallsBackOnceWithAnEmptyPath(
        {{"PNG Files", {"*.[pP][nN][gG]"}}, {"Image Files", {"*.[dD][dD][sS]", "*.[pP][nN][gG]"}}});
}

TEST_F(GtkFileDialogTest, ChosenPathsComeBack) {
    const std::filesystem::path existing = folder / "texture.png";
    std::ofstream(existing) << "not really a picture";
    const std::filesystem::path saveAs = folder / "dump.bin";
    std::vector<std::string> titles;
    test_hooks::setFileChooserAnswer([&](const test_hooks::ShownChooser& chooser) -> std::optional<std::filesystem::path> {
        titles.push_back(chooser.title);
        switch (chooser.kind) {
        case FileDialogKind::OpenFile:
            return existing;
        case FileDialogKind::SaveFile:
            return saveAs;
        case FileDialogKind::PickDirectory:
            return folder;
        case FileDialogKind::OpenFiles:
            return existing;
        }
        return std::nullopt;
    });
    std::vector<std::filesystem::path> results;
    const auto record = [&](const std::filesystem::path& path) { results.push_back(path); };
    FileDialog::saveFile({{L"BIN Files", L"bin"}}, record);
    FileDialog::openFile({{L"PNG Files", L"png"}}, record);
    FileDialog::pickDirectory(record);
    EXPECT_EQ(titles, (std::vector<std::string>{"Save File", "Open File", "Select Folder"}));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], saveAs);
    EXPECT_EQ(results[1], existing);
    EXPECT_EQ(results[2], folder);
    EXPECT_FALSE(FileDialog::isOpen.load());

    // The chooser of several files.
    std::vector<std::filesystem::path> several;
    FileDialog::openFiles({}, [&](const std::vector<std::filesystem::path>& paths) { several = paths; });
    EXPECT_EQ(titles.back(), "Open Files");
    EXPECT_EQ(several, std::vector<std::filesystem::path> {existing});
}

} // namespace
} // namespace Ostrel
