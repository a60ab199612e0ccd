// The Windows file dialogs of the developer tools (the platform layer's
// common item dialogs), shown for real: the test hook answers each dialog
// once it is on the screen, as a user would.

#include <gtest/gtest.h>

#include <fstream>

#include "file_dialog_cases.h"
#include "ostrel/app/app_state.h"
#include "ostrel/app/file_dialog.h"

namespace Ostrel {
namespace {

// Answers the platform's file dialogs from code and checks what the callers get back. The fixture
// gives each test an empty scratch folder and an initialised FileDialog. In the path test a hook
// notes each dialog's title and picks an answer by dialog kind, which then travels through the
// dialog to the caller's callback, where it is compared with the path that went in.
class WindowsFileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / "ostrel_dialog_test";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        FileDialog::initialize();
    }
    void TearDown() override {
        test_hooks::resetAppState();
        // The overload with an error code does not throw, so a folder that cannot be removed here
        // does not fail the test; the next SetUp clears what is left.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
};

TEST_F(WindowsFileDialogTest, CancelCallsBackOnceWithAnEmptyPath) {
    // Windows matches without regard to case: plain patterns.
    test::expectCancelCallsBackOnceWithAnEmptyPath({{"PNG Files", {"*.png"}}, {"Image Files", {"*.dds", "*.png"}}});
}

TEST_F(WindowsFileDialogTest, ChosenPathsComeBack) {
    const std::filesystem::path existing = folder / "texture.png";
    // The temporary stream closes at the end of this statement, so the file is on disk before a
    // dialog returns it. The save target is never created.
    std::ofstream(existing) << "not really a picture";
    const std::filesystem::path saveAs = folder / "dump.bin";
    std::vector<std::string> titles;
    test_hooks::setFileChooserAnswer([&](const test_hooks::ShownChooser& chooser) -> std::optional<std::filesystem::path> {
        titles.push_back(chooser.title);
        switch (chooser.kind) {
        case FileDialogKind::OpenFile:
        case FileDialogKind::OpenFiles:
            return existing;
        case FileDialogKind::SaveFile:
            return saveAs;
        case FileDialogKind::PickDirectory:
            return folder;
        }
        return std::nullopt;
    });
    std::vector<std::filesystem::path> results;
    const auto record = [&](const std::filesystem::path& path) { results.push_back(path); };
    FileDialog::saveFile({{L"BIN Files", L"bin"}}, record);
    FileDialog::openFile({{L"PNG Files", L"png"}}, record);
    FileDialog::pickDirectory(record);
    // Nothing waits before these checks: each callback must have run by the time its dialog call
    // returned.
    EXPECT_EQ(titles, (std::vector<std::string> {"Save File", "Open File", "Select Folder"}));
    ASSERT_EQ(results.size(), 3u);
    const std::vector<std::filesystem::path> expected {saveAs, existing, folder};
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Comparing with equivalent accepts another spelling of the same folder but needs paths
        // that exist. dump.bin does not, so the parents are compared here and the names
        // separately.
        EXPECT_TRUE(std::filesystem::equivalent(results[i].parent_path(), expected[i].parent_path())) << results[i];
        EXPECT_EQ(results[i].filename(), expected[i].filename());
    }
    EXPECT_FALSE(FileDialog::isOpen.load());

    std::vector<std::filesystem::path> several;
    // The hook gives one path for this kind too, so the list holds a single entry.
    FileDialog::openFiles({}, [&](const std::vector<std::filesystem::path>& paths) { several = paths; });
    EXPECT_EQ(titles.back(), "Open Files");
    ASSERT_EQ(several.size(), 1u);
    EXPECT_TRUE(std::filesystem::equivalent(several[0], existing));
}

} // namespace
} // namespace Ostrel
