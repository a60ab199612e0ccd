// Safe file replacement where a rename swaps directory entries (POSIX): a
// full disk, links planted at the temporary and backup names, readers that
// keep the old file, and signals arriving while a save runs.
#include "talvex/safe_file.h"

#include "full_disk.h"
#include "safe_file_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/time.h>

namespace {

namespace fs = std::filesystem;
using talvex_test::read_text;
using talvex_test::SafeFileTest;
using talvex_test::write_text;

// A full disk: every write that reaches the device fails. The buffered
// writes look fine; the failure shows only when the stream is flushed at
// close.
TEST_F(SafeFileTest, FullDiskIsNeverCommitted) {
    ASSERT_TRUE(talvex::write_file_safely(target, std::string_view("good content")));
    talvex::TempOutputStream out;
    talvex::open_temp_output_file(out, target, std::ios::binary);
    ASSERT_TRUE(out.good());
    out << std::string(100, 'x'); // small enough to stay in the stream's buffer
    {
        talvex_test::FullDisk full(1);
        ASSERT_TRUE(full.available());
        EXPECT_FALSE(talvex::finish_temp_output_file(out, target));
    }
    EXPECT_EQ(read_text(target), "good content");
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_FALSE(fs::exists(temp));
}

// The disk fills while the backup is made: the old backup stays whole (the
// backup is made under a name of its own and then renamed), so a reader that
// finds the target unusable still has the good copy.
TEST_F(SafeFileTest, DiskFullWhileTheBackupIsMadeKeepsTheOldBackup) {
    const std::string cut_off = "{\"player_name\": \"" + std::string(200000, 'x'); // too big for the disk
    write_text(target, cut_off);
    write_text(backup, "good backup");
    write_text(temp, "new content");
    {
        talvex_test::FullDisk full(100000);
        ASSERT_TRUE(full.available());
        EXPECT_FALSE(talvex::commit_temp_output_file(target));
    }
    const std::string kept = read_text(backup);
    EXPECT_TRUE(kept == "good backup") << "the backup holds " << kept.size() << " bytes";
    EXPECT_TRUE(read_text(target) == cut_off);
    EXPECT_FALSE(fs::exists(talvex::temp_file_path(backup))) << "the backup's own temporary file is removed";
}

// A target that is a link of the user's (to a file kept elsewhere) stays a
// link: the file it leads to takes the new content, and the backup beside the
// link holds that file's previous content.
TEST_F(SafeFileTest, LinkedTargetIsWrittenThroughItsLink) {
    const fs::path elsewhere = folder / "kept" / "settings.json";
    fs::create_directory(elsewhere.parent_path());
    write_text(elsewhere, "one");
    fs::create_symlink(fs::path("kept") / "settings.json", target); // relative to the link's folder
    ASSERT_TRUE(talvex::write_file_safely(target, std::string_view("two")));
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(read_text(elsewhere), "two");
    EXPECT_EQ(read_text(backup), "one");
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(talvex::temp_file_path(elsewhere)));
}

// A link planted at the temporary name (or the backup's) is never written
// through: the file it leads to keeps its content, the link is replaced by
// the program's own file, and the target ends up a plain file.
TEST_F(SafeFileTest, LinksAtTheTemporaryAndBackupNamesAreNeverFollowed) {
    const fs::path outside = target.parent_path() / "outside.txt";
    write_text(outside, "precious");
    ASSERT_TRUE(talvex::write_file_safely(target, std::string_view("first")));
    fs::create_symlink(outside, temp);
    fs::create_symlink(outside, backup);
    ASSERT_TRUE(talvex::write_file_safely(target, std::string_view("second")));
    EXPECT_EQ(read_text(outside), "precious");
    EXPECT_EQ(read_text(target), "second");
    EXPECT_EQ(read_text(backup), "first");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_FALSE(fs::is_symlink(backup));

    // A link put in place of a finished temporary file is not committed.
    talvex::TempOutputStream out;
    talvex::open_temp_output_file(out, target, std::ios::binary);
    out << "third";
    out.close();
    fs::remove(temp);
    fs::create_symlink(outside, temp);
    EXPECT_FALSE(talvex::commit_temp_output_file(target));
    EXPECT_EQ(read_text(target), "second");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read_text(outside), "precious");
}

// The new content takes the target's name in one step: a reader that opened
// the old file still reads all of it, so no moment exists at which the target
// is half old and half new (as copying over it in place would make it).
TEST_F(SafeFileTest, CommitSwapsTheFileInOneStep) {
    const std::string old_content(200000, 'o');
    write_text(target, old_content);
    std::ifstream early_reader(target, std::ios::binary);
    ASSERT_TRUE(early_reader.good());

    ASSERT_TRUE(talvex::write_file_safely(target, std::string_view("new")));

    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(early_reader), {}), old_content);
    EXPECT_EQ(read_text(target), "new");
}

// A signal whose handler was installed without SA_RESTART interrupts the
// system calls of a save (the backup copy among them) with EINTR; every save
// still succeeds and leaves its content and the previous one as the backup.
TEST_F(SafeFileTest, SavesGoThroughSignalsThatInterruptSystemCalls) {
    struct sigaction quiet {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    quiet.sa_flags = 0; // no SA_RESTART
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGALRM, &quiet, &previous), 0);
    itimerval every_20us {};
    every_20us.it_interval.tv_usec = 20;
    every_20us.it_value.tv_usec = 20;
    ASSERT_EQ(setitimer(ITIMER_REAL, &every_20us, nullptr), 0);

    int failed = 0;
    std::string previous_content;
    for (int i = 0; i < 300; ++i) {
        const std::string content = std::to_string(i) + std::string(3000, 'x');
        if (!talvex::write_file_safely(target, std::string_view(content))) {
            ++failed;
            continue;
        }
        if (read_text(target) != content || (!previous_content.empty() && read_text(backup) != previous_content)) {
            ++failed;
        }
        previous_content = content;
    }

    const itimerval off {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_EQ(failed, 0);
}

} // namespace
