#include "talvex/safe_file.h"

#include "folder_lock.h"
#include "safe_file_fixture.h"
#include "unprivileged_user.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using talvex_test::read_text;
using talvex_test::SafeFileTest;
using talvex_test::write_text;


TEST_F(SafeFileTest, SuffixesFollowTheWholeName) {
    EXPECT_EQ(talvex::temp_file_path(target), temp);
    EXPECT_EQ(talvex::backup_file_path(target), backup);
}

TEST_F(SafeFileTest, FirstWriteCreatesNoBackupAndLeavesNoTemp) {
    ASSERT_TRUE(talvex::write_file_safely(target, std::string_view("one")));
    EXPECT_EQ(read_text(target), "one");
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_FALSE(fs::exists(temp));
}

TEST_F(SafeFileTest, EachWriteKeepsThePreviousContentAsBackup) {
    ASSERT_TRUE(talvex::write_file_safely(target, std::string_view("one")));
    ASSERT_TRUE(talvex::write_file_safely(target, std::string_view("two")));
    EXPECT_EQ(read_text(target), "two");
    EXPECT_EQ(read_text(backup), "one");
    EXPECT_FALSE(fs::exists(temp));
    // The third write replaces an existing backup.
    ASSERT_TRUE(talvex::write_file_safely(target, std::string_view("three")));
    EXPECT_EQ(read_text(target), "three");
    EXPECT_EQ(read_text(backup), "two");
}

TEST_F(SafeFileTest, StreamSequenceCommitsWhatWasWritten) {
    talvex::TempOutputStream out;
    talvex::open_temp_output_file(out, target, std::ios::binary);
    ASSERT_TRUE(out.good());
    out << "streamed";
    ASSERT_TRUE(talvex::finish_temp_output_file(out, target));
    EXPECT_EQ(read_text(target), "streamed");
    EXPECT_FALSE(fs::exists(temp));
}

// A write that fails half way (the stream goes bad after part of the content)
// is never committed: the target and its backup stay as they were.
TEST_F(SafeFileTest, WriteFailingHalfWayLeavesTargetAndBackupIntact) {
    ASSERT_TRUE(talvex::write_file_safely(target, std::string_view("first")));
    ASSERT_TRUE(talvex::write_file_safely(target, std::string_view("second")));

    talvex::TempOutputStream out;
    talvex::open_temp_output_file(out, target);
    ASSERT_TRUE(out.good());
    out << "half of the new cont";
    out.setstate(std::ios::badbit); // the device gave up here
    EXPECT_FALSE(talvex::finish_temp_output_file(out, target));

    EXPECT_EQ(read_text(target), "second");
    EXPECT_EQ(read_text(backup), "first");
    EXPECT_FALSE(fs::exists(temp));
}

// A crash during an earlier write left a partial ".temp" behind: readers never
// see it, and the next write replaces it.
TEST_F(SafeFileTest, TempLeftByACrashIsIgnoredAndReplaced) {
    write_text(target, "committed");
    write_text(temp, "partial wri");

    {
        // Closed before the next write: Windows replaces no file that is open.
        std::ifstream in = talvex::open_input_file_with_backup(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "committed");
    }

    ASSERT_TRUE(talvex::write_file_safely(target, std::string_view("next")));
    EXPECT_EQ(read_text(target), "next");
    EXPECT_EQ(read_text(backup), "committed");
    EXPECT_FALSE(fs::exists(temp));
}

// When the backup cannot be replaced the commit fails before the target is
// touched; the temporary file stays for the next write to truncate. Run as a
// user whom a read-only file binds.
TEST_F(SafeFileTest, UnwritableBackupFailsTheCommitAndKeepsTheTarget) {
    talvex_test::expect_as_unprivileged_user(folder.path(), [this] {
        struct Case {
            const char* name;
            void (*make_backup_unwritable)(const fs::path& backup);
        };
        const Case cases[] = {
            {"read-only backup",
                [](const fs::path& b) {
                    write_text(b, "older");
                    fs::permissions(b, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
                }},
            {"a folder in the backup's place", [](const fs::path& b) { fs::create_directory(b); }},
        };
        talvex_test::Problems problems;
        int row = 0;
        for (const Case& c : cases) {
            const fs::path dir = folder / std::to_string(row++);
            fs::create_directory(dir);
            const fs::path t = dir / "save.bin";
            const fs::path b = talvex::backup_file_path(t);
            write_text(t, "current");
            c.make_backup_unwritable(b);
            write_text(talvex::temp_file_path(t), "replacement");
            const std::string name = c.name;
            problems.check(!talvex::commit_temp_output_file(t), name + ": the commit succeeded");
            problems.check(read_text(t) == "current", name + ": the target changed");
            problems.check(fs::exists(talvex::temp_file_path(t)), name + ": the temporary file is gone");
            problems.check(!fs::is_regular_file(b) || read_text(b) == "older", name + ": the backup changed");
        }
        return problems.text();
    });
}

// A target the user may not write is not replaced (a copy over it would fail
// as well): the commit fails and leaves the target, its backup and the
// temporary file as they were.
TEST_F(SafeFileTest, ReadOnlyTargetIsNotReplaced) {
    talvex_test::expect_as_unprivileged_user(folder.path(), [this] {
        talvex_test::Problems problems;
        write_text(target, "current");
        write_text(backup, "older");
        fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        write_text(temp, "replacement");
        problems.check(!talvex::commit_temp_output_file(target), "the commit succeeded");
        problems.check(read_text(target) == "current", "the target changed");
        problems.check(read_text(backup) == "older", "the backup changed");
        problems.check(fs::exists(temp), "the temporary file is gone");
        problems.check(!talvex::write_file_safely(target, std::string_view("again")), "a whole write succeeded");
        problems.check(read_text(target) == "current", "the whole write changed the target");
        fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
        return problems.text();
    });
}

// A folder in the target's place is never replaced (a copy over it would
// fail): the commit fails, whether or not a backup is made first, and the
// folder with its content and the temporary file stay.
TEST_F(SafeFileTest, FolderInTheTargetsPlaceIsNotReplaced) {
    fs::create_directories(target / "inside");
    for (const talvex::OldFile old : {talvex::OldFile::becomes_backup, talvex::OldFile::dropped}) {
        write_text(temp, "replacement");
        EXPECT_FALSE(talvex::commit_temp_output_file(target, old));
        EXPECT_TRUE(fs::is_directory(target / "inside"));
        EXPECT_EQ(read_text(temp), "replacement");
    }
    EXPECT_FALSE(talvex::write_file_bytes(target, std::vector<std::uint8_t> {1, 2}));
    EXPECT_TRUE(fs::is_directory(target / "inside"));
}

// The rename itself fails (nothing in the folder can be replaced): the commit
// says so, and the target and the temporary file stay.
TEST_F(SafeFileTest, RenameThatFailsFailsTheCommit) {
    write_text(target, "current");
    write_text(temp, "replacement");
    {
        talvex_test::FolderLock lock(folder.path());
        if (!lock.locked()) {
            GTEST_SKIP() << "cannot lock a folder here";
        }
        EXPECT_FALSE(talvex::commit_temp_output_file(target, talvex::OldFile::dropped));
    }
    EXPECT_EQ(read_text(target), "current");
    EXPECT_EQ(read_text(temp), "replacement");
}

TEST_F(SafeFileTest, ReaderFallsBackToTheBackup) {
    ASSERT_TRUE(talvex::write_file_safely(target, std::string_view("one")));
    ASSERT_TRUE(talvex::write_file_safely(target, std::string_view("two")));
    fs::remove(target); // the user deleted the file

    {
        // Closed before the removal: Windows deletes no file that is open.
        std::ifstream in = talvex::open_input_file_with_backup(target, std::ios::binary);
        ASSERT_TRUE(in.good());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one");
    }

    fs::remove(backup);
    EXPECT_FALSE(talvex::open_input_file_with_backup(target).good());
}

TEST_F(SafeFileTest, TempThatCannotBeCreatedFailsTheWrite) {
    const fs::path inside_missing = folder / "missing" / "file.json";
    talvex::TempOutputStream out;
    talvex::open_temp_output_file(out, inside_missing);
    EXPECT_FALSE(out.good());
    EXPECT_FALSE(talvex::finish_temp_output_file(out, inside_missing));
    EXPECT_FALSE(talvex::write_file_safely(inside_missing, std::string_view("x")));
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST_F(SafeFileTest, WholeFileBytesReplaceWithoutBackup) {
    const fs::path rom = folder / "game.z64";
    const std::vector<std::uint8_t> first = {1, 2, 3, 4};
    const std::vector<std::uint8_t> second = {9, 8, 7, 6, 5, 4, 3, 2};
    ASSERT_TRUE(talvex::write_file_bytes(rom, first));
    ASSERT_TRUE(talvex::write_file_bytes(rom, second));
    EXPECT_EQ(talvex::read_file_bytes(rom), second);
    EXPECT_FALSE(fs::exists(talvex::backup_file_path(rom)));
    EXPECT_FALSE(fs::exists(talvex::temp_file_path(rom)));

    EXPECT_TRUE(talvex::read_file_bytes(folder / "absent").empty());
    EXPECT_TRUE(talvex::read_file_bytes(folder.path()).empty()); // a folder reads as nothing
    EXPECT_FALSE(talvex::write_file_bytes(folder / "missing" / "game.z64", first));
}

} // namespace
