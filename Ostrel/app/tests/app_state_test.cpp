// The renderer application's one test reset: what the tests change is back
// as at process start.

#include <gtest/gtest.h>

#include "ostrel/app/app_state.h"
#include "ostrel/app/debugger_window.h"
#include "ostrel/app/file_dialog.h"
#include "ostrel/interpreter/combiner_text.h"

namespace Ostrel {
namespace {

// Chooses a file at once and counts its dialogs.
class CountingDialogs final : public FileDialogBackend {
public:
    // Keeps a reference to the caller's counter, which therefore has to outlive the backend.
    explicit CountingDialogs(int& runs) : runs(runs) {}
    bool start() override { return true; }
    std::filesystem::path run(const FileDialogRequest&) override {
        runs++;
        return "chosen.png";
    }

private:
    int& runs;
};

TEST(AppStateTest, TheResetStopsTheDialogsAndPutsBackTheHooksAndPieces) {
    int runs = 0;
    test_hooks::setFileDialogBackend([&runs] { return std::make_unique<CountingDialogs>(runs); });
    FileDialog::initialize();
    test_hooks::setFileChooserAnswer([](const test_hooks::ShownChooser&) { return std::optional<std::filesystem::path> {}; });
    // One piece is replaced and the next is emptied, so the reset has to put back both kinds of
    // change.
    debuggerPieces().colorCombinerText = [](std::uint32_t, std::uint32_t, std::uint32_t) { return std::string("stand-in"); };
    debuggerPieces().pickCalls = nullptr;

    test_hooks::resetAppState();

    std::vector<std::filesystem::path> chosen;
    FileDialog::openFile({}, [&](const std::filesystem::path& path) { chosen.push_back(path); });
    // Checked straight after the call, so the empty path must have arrived before openFile
    // returned. A backend still in place would answer "chosen.png" and raise `runs`.
    EXPECT_EQ(chosen, std::vector<std::filesystem::path> {std::filesystem::path {}}) << "a dialog thread is still running";
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(FileDialog::isOpen.load());
    EXPECT_FALSE(test_hooks::fileChooserAnswer()) << "the choosers' answer is kept";
    // Stops the test here if the piece is empty, since the next line calls it.
    ASSERT_TRUE(debuggerPieces().colorCombinerText);
    EXPECT_EQ(debuggerPieces().colorCombinerText(0x00FFFFFF, 0xFFFDF6FB, 0), describeColorCombiner(0x00FFFFFF, 0xFFFDF6FB, 0));
    EXPECT_TRUE(debuggerPieces().pickCalls) << "the real picking is not back";
}

} // namespace
} // namespace Ostrel
