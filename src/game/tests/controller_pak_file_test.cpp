/*
 * Checks the controller pak's host file in both directions: the bytes a save writes, and which
 * files a load accepts, with what message. Most tests put a file in place, run load() or save()
 * and compare the notes table, the file and its backup. Both helpers return what was printed on
 * standard error, so an empty string means the step was silent. restart() comes before a load that
 * must read the file afresh instead of finding the table already filled. The later tests follow
 * the backup through good saves, unusable files and failed writes.
 */
#include "pak_fixture.h"
#include "talvex/safe_file.h"

#include <unistd.h>

namespace {

using namespace pak_test;
using game::ControllerPakNote;

// load() and save() lock the pak's mutex themselves. A test that changes the table under its own
// lock must close that block before calling either, or it waits for itself.
class PakFileTest : public PakTest {
protected:
    // Loads the host file as the first pak routine would; returns what was
    // printed on standard error.
    std::string load() {
        std::lock_guard lock(game::controller_pak_mutex());
        ::testing::internal::CaptureStderr();
        game::load_controller_pak();
        return ::testing::internal::GetCapturedStderr();
    }
    std::string save() {
        std::lock_guard lock(game::controller_pak_mutex());
        ::testing::internal::CaptureStderr();
        game::save_controller_pak();
        return ::testing::internal::GetCapturedStderr();
    }
    // Gives the note numbers in rising order, so tests can compare with a plain list.
    static std::vector<int> used_notes() {
        std::vector<int> used;
        for (std::size_t i = 0; i < game::pak_note_count; ++i) {
            if (game::controller_pak_notes()[i].used) {
                used.push_back(static_cast<int>(i));
            }
        }
        return used;
    }
};

TEST_F(PakFileTest, EmptyPakIsTwelveBytes) {
    EXPECT_EQ(save(), "");
    // Eight bytes of magic and a four-byte record count of 0; free notes take no space in the
    // file.
    EXPECT_EQ(read_file(pak_path()), (Bytes {'K', '6', '4', 'C', 'P', 'A', 'K', '1', 0, 0, 0, 0}));
    EXPECT_FALSE(std::filesystem::exists(backup_path())); // first write: no backup yet
}

TEST_F(PakFileTest, UsedNotesAreWrittenInNoteOrder) {
    {
        // Note 7 is filled before note 3, so the order expected below can only come from the note
        // numbers, not from the order of the changes.
        std::lock_guard lock(game::controller_pak_mutex());
        ControllerPakNote& seven = game::controller_pak_notes()[7];
        seven.used = true;
        seven.company_code = 0x3431;
        seven.game_code = 0x4E4B4F45;
        seven.name = {'N', 'O', 'T', 'E', 'H'};
        seven.extension = {'A'};
        seven.data.assign(3, 0xAB);
        ControllerPakNote& three = game::controller_pak_notes()[3];
        three.used = true;
        three.company_code = 0x3431;
        three.game_code = 0x4E4B4F45;
        three.name = {'N', 'O', 'T', 'E', 'D'};
        three.extension = {'A'};
        three.data.assign(2, 0x11);
    }
    save();
    Bytes expected = header(2);
    put_record(expected, 3, 2, 0x11);
    put_record(expected, 7, 3, 0xAB);
    EXPECT_EQ(read_file(pak_path()), expected);
    // And they read back the same after a restart.
    restart();
    EXPECT_EQ(load(), "");
    EXPECT_EQ(used_notes(), (std::vector<int> {3, 7}));
    const ControllerPakNote& seven = game::controller_pak_notes()[7];
    EXPECT_EQ(seven.company_code, 0x3431);
    EXPECT_EQ(seven.game_code, 0x4E4B4F45u);
    EXPECT_EQ(seven.name[4], 'H');
    EXPECT_EQ(seven.extension[0], 'A');
    EXPECT_EQ(seven.data, Bytes(3, 0xAB));
}

// Each case is a whole file. A bad magic or a file shorter than the 12-byte header is "not valid";
// a good header whose records cannot all be read is "truncated". Either way the pak starts empty,
// without the records that were good.
TEST_F(PakFileTest, FileContentsAndWhatLoads) {
    const std::string not_valid = "[korvalis] Controller Pak file " + pak_path().string() + " is not valid; starting with an empty pak\n";
    const std::string truncated = "[korvalis] Controller Pak file " + pak_path().string() + " is truncated; starting with an empty pak\n";
    struct Case {
        const char* what;
        Bytes file;
        std::string message;
        std::vector<int> notes;
    };
    std::vector<Case> cases;
    cases.push_back({"no records", header(0), "", {}});
    cases.push_back({"wrong magic", Bytes {'K', '6', '4', 'C', 'P', 'A', 'K', '2', 0, 0, 0, 0}, not_valid, {}});
    cases.push_back({"eleven bytes", Bytes {'K', '6', '4', 'C', 'P', 'A', 'K', '1', 0, 0, 0}, not_valid, {}});
    cases.push_back({"empty file", Bytes {}, not_valid, {}});
    {
        Bytes b = header(1);
        // 31488 bytes is the whole pak, 123 pages of 256. The next case is one byte longer and is
        // refused.
        put_record(b, 2, 31488);
        cases.push_back({"largest note", b, "", {2}});
    }
    {
        Bytes b = header(1);
        put_record(b, 2, 31489);
        cases.push_back({"note too long", b, truncated, {}});
    }
    {
        Bytes b = header(2);
        put_record(b, 1, 4);
        // Notes are numbered 0 to 15. The good record for note 1 is dropped along with this one.
        put_record(b, 16, 4);
        cases.push_back({"note number 16", b, truncated, {}});
    }
    {
        Bytes b = header(3);
        put_record(b, 1, 4);
        // The header counts three records, but the file ends after two.
        put_record(b, 5, 4);
        cases.push_back({"fewer records than counted", b, truncated, {}});
    }
    {
        Bytes b = header(1);
        put_record(b, 1, 40);
        // Takes away the last of the note's 40 bytes.
        b.resize(b.size() - 1);
        cases.push_back({"data cut short", b, truncated, {}});
    }
    {
        // The count comes from the file and may be far beyond what follows it; here a single
        // record does.
        Bytes b = header(0xFFFFFFFFu);
        put_record(b, 4, 1);
        cases.push_back({"huge count", b, truncated, {}});
    }
    {
        Bytes b = header(1);
        put_record(b, 9, 2);
        b.push_back(0x77); // bytes after the last record are ignored
        cases.push_back({"trailing bytes", b, "", {9}});
    }
    for (const Case& c : cases) {
        // Without this the notes of the case before would still be in the table.
        restart();
        write_file(pak_path(), c.file);
        EXPECT_EQ(load(), c.message) << c.what;
        // A refused file counts as loaded too, so the same message is not printed again by the
        // next routine.
        EXPECT_TRUE(game::controller_pak_loaded()) << c.what;
        EXPECT_EQ(used_notes(), c.notes) << c.what;
    }
}

TEST_F(PakFileTest, LaterRecordForTheSameNoteWins) {
    Bytes b = header(2);
    put_record(b, 6, 256, 0x01);
    // The later data replaces the earlier in full: 300 bytes of 0x02, with nothing left of the 256
    // bytes of 0x01.
    put_record(b, 6, 300, 0x02);
    write_file(pak_path(), b);
    load();
    std::lock_guard lock(game::controller_pak_mutex());
    EXPECT_EQ(game::controller_pak_notes()[6].data, Bytes(300, 0x02));
    EXPECT_EQ(game::controller_pak_used_pages(), 1u); // 300 bytes count as one page
}

TEST_F(PakFileTest, NoFileIsAnEmptyPakSilentlyAndTheBackupIsReadWhenTheFileIsGone) {
    EXPECT_EQ(load(), "");
    EXPECT_TRUE(used_notes().empty());
    restart();
    Bytes b = header(1);
    put_record(b, 0, 8);
    // Only the backup exists now. Reading it is no error, so nothing is printed.
    write_file(backup_path(), b);
    EXPECT_EQ(load(), "");
    EXPECT_EQ(used_notes(), std::vector<int> {0});
}

TEST_F(PakFileTest, SecondSaveKeepsTheFirstAsBackup) {
    save();
    const Bytes first = read_file(pak_path());
    {
        std::lock_guard lock(game::controller_pak_mutex());
        game::controller_pak_notes()[1].used = true;
        game::controller_pak_notes()[1].data.assign(256, 5);
    }
    save();
    EXPECT_EQ(read_file(backup_path()), first);
    // Header, record head and one page of data: 302 bytes.
    EXPECT_EQ(read_file(pak_path()).size(), 12u + 34u + 256u);
    // The temporary file was renamed over the target, so none is left behind.
    EXPECT_FALSE(std::filesystem::exists(talvex::temp_file_path(pak_path())));
}

TEST_F(PakFileTest, UnusableFileFallsBackToAGoodBackupAndNeverReplacesIt) {
    Bytes good = header(1);
    put_record(good, 2, 512, 0x5A);
    write_file(backup_path(), good);
    // Counts two records but holds one. That one matches the backup, so it is the message that
    // shows where the note came from.
    Bytes corrupt = header(2);
    put_record(corrupt, 2, 512, 0x5A);
    write_file(pak_path(), corrupt); // the second record is missing
    EXPECT_EQ(load(), "[korvalis] Controller Pak file " + pak_path().string() + " is truncated; using its backup\n");
    EXPECT_EQ(used_notes(), std::vector<int> {2});
    {
        std::lock_guard lock(game::controller_pak_mutex());
        game::controller_pak_notes()[0].used = true;
        game::controller_pak_notes()[0].data.assign(256, 1);
    }
    EXPECT_EQ(save(), "");
    // An ordinary save would have copied the corrupt file over the good backup here.
    EXPECT_EQ(read_file(backup_path()), good);
    restart();
    load();
    // Note 2 came from the backup and note 0 was added since; the new file holds both.
    EXPECT_EQ(used_notes(), (std::vector<int> {0, 2}));
    // From then on the saves rotate as usual.
    const Bytes written = read_file(pak_path());
    save();
    EXPECT_EQ(read_file(backup_path()), written);
}

TEST_F(PakFileTest, UnusableFileAndBackupStartEmptyAndKeepTheBackup) {
    // Not a readable pak either, yet the save below must leave it as it is.
    const Bytes old_backup {'O', 'L', 'D'};
    write_file(backup_path(), old_backup);
    write_file(pak_path(), Bytes {'J', 'U', 'N', 'K', 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(load(), "[korvalis] Controller Pak file " + pak_path().string() + " is not valid; starting with an empty pak\n");
    EXPECT_TRUE(used_notes().empty());
    save();
    EXPECT_EQ(read_file(backup_path()), old_backup);
    EXPECT_EQ(read_file(pak_path()).size(), 12u);
}

TEST_F(PakFileTest, CorruptFileWithoutBackupIsKeptAsTheBackup) {
    // With no backup to protect, the save keeps these bytes as one instead of losing them.
    const Bytes corrupt {'J', 'U', 'N', 'K'};
    write_file(pak_path(), corrupt);
    EXPECT_NE(load(), "");
    save();
    EXPECT_EQ(read_file(backup_path()), corrupt);
    EXPECT_EQ(read_file(pak_path()).size(), 12u);
}

TEST_F(PakFileTest, UnwritableFolderReportsAndLeavesTheFile) {
    // "saves" is a plain file: no folder, no temporary file.
    write_file(folder_ / "saves", Bytes {1});
    EXPECT_EQ(save(), "[korvalis] Could not write Controller Pak file " + pak_path().string() + "\n");
    EXPECT_EQ(read_file(folder_ / "saves"), Bytes {1});
}

TEST_F(PakFileTest, FailedCommitReportsAndLeavesTheStoredFile) {
    save();
    const Bytes stored = read_file(pak_path());
    // A folder where the backup would go: the old file cannot be kept.
    std::filesystem::create_directories(backup_path());
    {
        std::lock_guard lock(game::controller_pak_mutex());
        game::controller_pak_notes()[3].used = true;
    }
    // "finalize" rather than "write": the temporary file was written, and it was the commit that
    // failed. The backup copy comes before the rename, so the stored file is not touched.
    EXPECT_EQ(save(), "[korvalis] Could not finalize Controller Pak file " + pak_path().string() + "\n");
    EXPECT_EQ(read_file(pak_path()), stored);
    // The table stays changed, and the next good save writes it.
    std::filesystem::remove(backup_path());
    EXPECT_EQ(save(), "");
    restart();
    load();
    EXPECT_EQ(used_notes(), std::vector<int> {3});
}

} // namespace
