// The dialog layer's contract, with a stand-in for the native dialogs: one
// thread runs every dialog, each call blocks until its dialog is answered and
// then calls its callback once on the calling thread.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "ostrel/app/app_state.h"
#include "ostrel/app/file_dialog.h"

namespace Ostrel {
namespace {

// A backend whose dialogs stay open until the test answers them.
class StandInDialogs {
public:
    // Keeps a copy of the request with the id of the thread that ran it, so a test can still check
    // both after the dialog has closed.
    struct Shown {
        FileDialogRequest request;
        std::thread::id thread;
    };

    // The backend keeps a reference to this object, which therefore has to outlive it.
    std::unique_ptr<FileDialogBackend> makeBackend(bool startable = true);

    // Waits until `count` dialogs have been shown.
    void waitForShown(std::size_t count) {
        std::unique_lock lock(mutex);
        // `shown` is not shortened when a dialog closes, so `count` is a running total: waiting
        // for 2 means the second dialog since the fixture was made. There is no timeout, so a
        // dialog that never appears hangs the test.
        changed.wait(lock, [&] { return shown.size() >= count; });
    }
    // Answers are used in the order they are queued. One condition variable serves both the tests
    // and the waiting `run()`, hence `notify_all`.
    void answer(std::filesystem::path path) {
        std::lock_guard lock(mutex);
        answers.push_back(std::move(path));
        changed.notify_all();
    }
    // Returns a copy made under the lock, so the test can read it while the dialog thread goes on
    // adding entries.
    std::vector<Shown> shownDialogs() {
        std::lock_guard lock(mutex);
        return shown;
    }
    int mostOpenAtOnce() {
        std::lock_guard lock(mutex);
        return maxOpen;
    }

private:
    friend class StandInBackend;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Shown> shown;
    std::vector<std::filesystem::path> answers;
    // Index of the next unused answer. Answers stay in the vector, so `answers.size() > used`
    // means one is waiting.
    std::size_t used = 0;
    int open = 0;
    int maxOpen = 0;
};

class StandInBackend final : public FileDialogBackend {
public:
    StandInBackend(StandInDialogs& dialogs, bool startable) : dialogs(dialogs), startable(startable) {}
    bool start() override { return startable; }
    // Plays the part of a native dialog: it records the request, wakes the test and then blocks
    // until an unused answer exists.
    std::filesystem::path run(const FileDialogRequest& request) override {
        std::unique_lock lock(dialogs.mutex);
        dialogs.shown.push_back({request, std::this_thread::get_id()});
        // The count goes up before the maximum is taken, so a single dialog gives 1 and two
        // overlapping ones would give 2.
        dialogs.maxOpen = std::max(dialogs.maxOpen, ++dialogs.open);
        dialogs.changed.notify_all();
        // Waiting releases the mutex. Without that `answer()` could not get in, and a second
        // overlapping `run()` could not be counted.
        dialogs.changed.wait(lock, [&] { return dialogs.answers.size() > dialogs.used; });
        dialogs.open--;
        return dialogs.answers[dialogs.used++];
    }

private:
    StandInDialogs& dialogs;
    bool startable;
};

// Defined here because `make_unique` needs the complete `StandInBackend`.
std::unique_ptr<FileDialogBackend> StandInDialogs::makeBackend(bool startable) {
    return std::make_unique<StandInBackend>(*this, startable);
}

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // `startable` is read when the factory runs, not here, so a test can change it before
        // calling `initialize()`.
        test_hooks::setFileDialogBackend([this] { return dialogs.makeBackend(startable); });
    }
    // Runs before the fixture's members are destroyed, while the `this` held by the factory still
    // points to a live object.
    void TearDown() override { test_hooks::resetAppState(); }

    StandInDialogs dialogs;
    bool startable = true;
};

// A callback that records its calls.
struct Calls {
    // Callers on two threads may share one `Calls`, so their callbacks can overlap.
    std::mutex mutex;
    std::vector<std::filesystem::path> paths;
    std::vector<std::thread::id> threads;
    std::vector<bool> openDuringCall;

    // The callback points back to this object, which must live until the dialog call has returned.
    FileDialogCallback callback() {
        return [this](const std::filesystem::path& path) {
            std::lock_guard lock(mutex);
            paths.push_back(path);
            threads.push_back(std::this_thread::get_id());
            openDuringCall.push_back(FileDialog::isOpen.load());
        };
    }
};

TEST_F(FileDialogTest, BlocksUntilAnsweredAndCallsBackOnceOnTheCaller) {
    FileDialog::initialize();
    Calls calls;
    // Atomic because the test reads it while the other thread is running. `caller` can be a plain
    // variable, since it is read after the join.
    std::atomic<bool> returned{false};
    std::thread::id caller;
    std::thread graphics([&] {
        caller = std::this_thread::get_id();
        FileDialog::openFile({{L"PNG Files", L"png"}}, calls.callback());
        returned = true;
    });
    // From here until `answer()` the dialog thread is held inside `run()`, so the checks that
    // follow do not race with the callback.
    dialogs.waitForShown(1);
    // The dialog is up and unanswered: the caller is still inside the call.
    EXPECT_TRUE(FileDialog::isOpen.load());
    EXPECT_FALSE(returned.load());
    EXPECT_TRUE(calls.paths.empty());
    dialogs.answer("/tmp/picture.png");
    graphics.join();

    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(FileDialog::isOpen.load());
    ASSERT_EQ(calls.paths.size(), 1u);
    EXPECT_EQ(calls.paths[0], "/tmp/picture.png");
    EXPECT_EQ(calls.threads[0], caller);
    EXPECT_TRUE(calls.openDuringCall[0]);
    const auto shown = dialogs.shownDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].request.kind, FileDialogKind::OpenFile);
    EXPECT_NE(shown[0].thread, caller);
}

TEST_F(FileDialogTest, OneThreadServesEveryDialogOneAtATime) {
    FileDialog::initialize();
    Calls calls;
    std::thread first([&] { FileDialog::saveFile({}, calls.callback()); });
    std::thread second([&] { FileDialog::pickDirectory(calls.callback()); });
    // Which of the two callers comes first is open. Whichever dialog is shown first takes "/a",
    // and the next one takes the empty path.
    dialogs.waitForShown(1);
    dialogs.answer("/a");
    dialogs.waitForShown(2);
    dialogs.answer("");
    first.join();
    second.join();

    const auto shown = dialogs.shownDialogs();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].thread, shown[1].thread);
    EXPECT_EQ(dialogs.mostOpenAtOnce(), 1);
    // Each caller got its own dialog's answer (in whichever order they ran).
    ASSERT_EQ(calls.paths.size(), 2u);
    // Takes the non-empty entry, if there is one. With the next check this accepts {"/a", ""} in
    // either order and rejects two equal answers.
    EXPECT_EQ(calls.paths[0].empty() ? calls.paths[1] : calls.paths[0], "/a");
    EXPECT_TRUE(calls.paths[0].empty() || calls.paths[1].empty());
}

TEST_F(FileDialogTest, FiltersReachTheNativeSide) {
    FileDialog::initialize();
    Calls calls;
    std::thread graphics([&] {
        FileDialog::openFile({{L"Image Files", L"dds,png"}, {L"Ölbilder", L"tga"}}, calls.callback());
    });
    dialogs.waitForShown(1);
    dialogs.answer("");
    graphics.join();
    const auto shown = dialogs.shownDialogs();
    ASSERT_EQ(shown.size(), 1u);
    // The list is split at commas, and each letter becomes a bracket with both cases, so "dds"
    // turns into `*.[dD][dD][sS]`. The wide name arrives as UTF-8, where Ö is the bytes C3 96.
    const std::vector<FileDialogFilter> expected = {
        {"Image Files", {"*.[dD][dD][sS]", "*.[pP][nN][gG]"}},
        {"\xC3\x96lbilder", {"*.[tT][gG][aA]"}},
    };
    EXPECT_EQ(shown[0].request.filters, expected);

    // Empty pieces from the double and the trailing comma are dropped, digits get no bracket, and
    // the dot in "tar.gz" stays in the pattern.
    EXPECT_EQ(toNativeFilter({L"Odd", L"a1,,tar.gz,"}).patterns, (std::vector<std::string>{"*.[aA]1", "*.[tT][aA][rR].[gG][zZ]"}));
}

TEST_F(FileDialogTest, SeveralFilesComeBackTogether) {
    FileDialog::initialize();
    std::vector<std::vector<std::filesystem::path>> answers;
    std::thread::id callbackThread;
    std::thread caller([&] {
        // A backend with one chooser per dialog hands over its one file.
        FileDialog::openFiles({{L"Mods", L"ntm,zip"}}, [&](const std::vector<std::filesystem::path>& paths) {
            answers.push_back(paths);
            callbackThread = std::this_thread::get_id();
        });
        FileDialog::openFiles({}, [&](const std::vector<std::filesystem::path>& paths) { answers.push_back(paths); });
    });
    // Must be read before the join, after which the thread object no longer has the id.
    const std::thread::id callerThread = caller.get_id();
    dialogs.waitForShown(1);
    dialogs.answer("/mods/a.ntm");
    dialogs.waitForShown(2);
    dialogs.answer("");
    caller.join();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], std::vector<std::filesystem::path> {"/mods/a.ntm"});
    // A cancelled dialog gives an empty list, not a list holding one empty path.
    EXPECT_TRUE(answers[1].empty());
    EXPECT_EQ(callbackThread, callerThread);
    EXPECT_EQ(dialogs.shownDialogs()[0].request.kind, FileDialogKind::OpenFiles);
    EXPECT_THROW(FileDialog::openFiles({}, FileDialogMultipleCallback()), std::bad_function_call);
}

TEST_F(FileDialogTest, AnEmptyCallbackIsRefusedBeforeAnyDialog) {
    FileDialog::initialize();
    // Runs on the test's own thread with no answer queued, so a dialog shown here would block for
    // good.
    EXPECT_THROW(FileDialog::openFile({}, FileDialogCallback()), std::bad_function_call);
    EXPECT_FALSE(FileDialog::isOpen.load());
    EXPECT_TRUE(dialogs.shownDialogs().empty());
}

TEST_F(FileDialogTest, AThrowingCallbackStillClearsTheFlag) {
    FileDialog::initialize();
    std::thread graphics([&] {
        // The check sits inside the thread because an exception leaving a thread function ends the
        // process.
        EXPECT_THROW(FileDialog::pickDirectory([](const std::filesystem::path&) { throw std::runtime_error("callback"); }),
                     std::runtime_error);
    });
    dialogs.waitForShown(1);
    dialogs.answer("/x");
    graphics.join();
    EXPECT_FALSE(FileDialog::isOpen.load());
}

TEST_F(FileDialogTest, WithoutDialogsTheCallbackGetsAnEmptyPath) {
    Calls calls;
    testing::internal::CaptureStderr();
    FileDialog::openFile({}, calls.callback()); // never initialized
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot open a file dialog: the file dialogs were not initialized.\n");
    ASSERT_EQ(calls.paths.size(), 1u);
    EXPECT_TRUE(calls.paths[0].empty());
    EXPECT_FALSE(FileDialog::isOpen.load());

    // A toolkit that cannot start (no display) answers every dialog empty.
    startable = false;
    testing::internal::CaptureStderr();
    FileDialog::initialize();
    FileDialog::saveFile({}, calls.callback());
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("File dialogs are not available"), std::string::npos) << error;
    ASSERT_EQ(calls.paths.size(), 2u);
    EXPECT_TRUE(calls.paths[1].empty());
    // When `start()` returns false, `run()` is not reached.
    EXPECT_TRUE(dialogs.shownDialogs().empty());

    // finish() then initialize() starts a new dialog thread.
    FileDialog::finish();
    startable = true;
    FileDialog::initialize();
    std::thread graphics([&] { FileDialog::pickDirectory(calls.callback()); });
    dialogs.waitForShown(1);
    dialogs.answer("/again");
    graphics.join();
    EXPECT_EQ(calls.paths.back(), "/again");
}

} // namespace
} // namespace Ostrel
