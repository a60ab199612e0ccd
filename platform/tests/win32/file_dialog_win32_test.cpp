// The system's file dialogs, shown for real (under Wine in CI) and answered
// through their own window as a user would.
#include "platform/file_dialog.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using platform::FileDialogFilter;
using platform::FileDialogMode;
using platform::FileDialogOptions;
using platform::ShownFileDialog;

// Opens dialogs through platform::show_file_dialog and answers each from a callback, which
// receives what the dialog displays and returns a path to choose or an empty optional to cancel.
// The fixture gives every test a fresh temporary folder holding one file and one subfolder, with
// COM initialised around it. The tests then compare the displayed settings and the returned paths
// with what was asked for.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        com_owed_ = platform::init_com();
        folder_ = std::filesystem::temp_directory_path() / "talvex-file-dialog-test";
        // Clears anything an interrupted earlier run left behind; a missing folder is not an error
        // here.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "pack");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a dialog opens.
        std::ofstream(folder_ / "first.png") << "x";
    }
    void TearDown() override {
        std::filesystem::remove_all(folder_);
        if (com_owed_) {
            platform::uninit_com();
        }
    }

    // Holds init_com's result, so that TearDown calls uninit_com only when it returned true.
    bool com_owed_ = false;
    std::filesystem::path folder_;
};

TEST_F(FileDialogTest, EachModeReturnsWhatWasChosen) {
    const std::vector<FileDialogFilter> pictures {{"PNG Files", {"*.png"}}, {"All Files", {"*.*"}}};
    const std::vector<FileDialogFilter> lists {{"JSON Files", {"*.json"}}};
    struct Case {
        FileDialogMode mode;
        const char* title;
        std::vector<FileDialogFilter> filters;
        std::filesystem::path answer;
    } cases[] = {
        {FileDialogMode::OpenFile, "Open a picture", pictures, folder_ / "first.png"},
        {FileDialogMode::OpenFiles, "Open pictures", pictures, folder_ / "first.png"},
        {FileDialogMode::SaveFile, "Save the list", lists, folder_ / "new.json"},
        {FileDialogMode::PickFolder, "Pick a pack", {}, folder_ / "pack"},
        // The portable spelling with "/" separators, which the dialog does
        // not take as typed.
        {FileDialogMode::SaveFile, "Save with slashes", lists, (folder_ / "slashed.json").generic_string()},
        {FileDialogMode::OpenFile, "Open with slashes", pictures, (folder_ / "first.png").generic_string()},
    };
    for (const Case& c : cases) {
        ShownFileDialog seen;
        std::vector<std::filesystem::path> chosen;
        const FileDialogOptions options {c.mode, c.title, c.filters};
        ASSERT_TRUE(platform::show_file_dialog(options, chosen, [&](const ShownFileDialog& shown) {
            // Copied out so that the checks can run after the dialog has closed.
            seen = shown;
            return std::optional<std::filesystem::path>(c.answer);
        })) << c.title;
        EXPECT_EQ(seen.title, c.title);
        EXPECT_EQ(seen.mode, c.mode);
        EXPECT_EQ(seen.filters, c.filters);
        // Stops the test here unless there is exactly one path, since the next lines index
        // chosen[0].
        ASSERT_EQ(chosen.size(), 1u) << c.title;
        // Compares the parent folders, which exist even when a save target such as new.json does
        // not; equivalent() needs existing paths and accepts different spellings of the same
        // folder.
        EXPECT_TRUE(std::filesystem::equivalent(chosen[0].parent_path(), c.answer.parent_path())) << chosen[0];
        EXPECT_EQ(chosen[0].filename(), c.answer.filename()) << c.title;
    }
}

TEST_F(FileDialogTest, ACancelledDialogChoosesNothing) {
    // Starts non-empty so that the final check proves the call cleared the list. Cancelling still
    // returns true, so callers tell it apart by the empty result.
    std::vector<std::filesystem::path> chosen {"left over"};
    ASSERT_TRUE(platform::show_file_dialog({FileDialogMode::OpenFile, "Cancel me", {}}, chosen,
        [](const ShownFileDialog&) { return std::optional<std::filesystem::path>(); }));
    EXPECT_TRUE(chosen.empty());
}

} // namespace
