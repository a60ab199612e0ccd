#pragma once
// Cases the file dialogs of every system share, shown for real: the test
// hook answers each dialog once it is on the screen, as a user would. What a
// system does its own way comes in as an argument.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "ostrel/app/file_dialog.h"

namespace Ostrel::test {

// Cancelling an Open File dialog of the filters {"PNG Files", "png"} and
// {"Image Files", "dds,png"}: one callback, while the dialog still counts as
// open, with an empty path; the dialog was shown once, as Open File, with
// `shownFilters` (the system's patterns for those filters).
inline void expectCancelCallsBackOnceWithAnEmptyPath(const std::vector<FileDialogFilter>& shownFilters) {
    std::vector<test_hooks::ShownChooser> shown;
    test_hooks::setFileChooserAnswer([&](const test_hooks::ShownChooser& chooser) {
        shown.push_back(chooser);
        return std::nullopt;
    });
    int calls = 0;
    std::filesystem::path result = "unchanged";
    FileDialog::openFile({{L"PNG Files", L"png"}, {L"Image Files", L"dds,png"}}, [&](const std::filesystem::path& path) {
        calls++;
        result = path;
        EXPECT_TRUE(FileDialog::isOpen.load());
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(result.empty());
    EXPECT_FALSE(FileDialog::isOpen.load());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, FileDialogKind::OpenFile);
    EXPECT_EQ(shown[0].title, "Open File");
    EXPECT_EQ(shown[0].filters, shownFilters);
}

} // namespace Ostrel::test
