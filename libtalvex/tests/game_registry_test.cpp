/*
 * Follows a ROM from the file a user picks to the loaded image, and also covers registration, the
 * choice of application folder and version parsing. select_rom brings the chosen file into
 * big-endian order, compares it with the registered entry and writes a copy named after the game
 * id into the application folder. check_stored_rom and load_stored_rom judge that copy again later
 * and delete it when it no longer matches. The registry and the loaded image are shared state, so
 * GameRegistryTest resets them around every test and works in folders of its own. The images are
 * generated, and their digests are computed here rather than written down.
 */
#include "talvex/core_state.h"
#include "talvex/game_registry.h"
#include "talvex/mod_interface.h"
#include "talvex/safe_file.h"
#include "talvex/version.h"

#include "file_test_support.h"
#include "folder_lock.h"
#include "full_disk.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstring>

namespace {

namespace fs = std::filesystem;
using talvex::RomSelectionResult;
using talvex_test::FolderLock;
using talvex_test::read_text;
using talvex_test::TempFolder;
using talvex_test::write_text;
using Bytes = std::vector<std::uint8_t>;

// A minimal big-endian N64 image: the first word 80 37 12 40, the internal
// name at 0x20 (20 bytes, space padded), then filler.
Bytes make_rom(const std::string& internal_name, std::size_t size = 0x1000) {
    // The copies below go to fixed offsets, so size must be at least 0x34, where the name field
    // ends, and the name at most 20 characters.
    Bytes rom(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Neighbouring bytes always differ (3, 10, 17, 24, ...), so a wrong byte order changes the
        // content. The filler depends only on the position, so a shorter image with the same name
        // is a prefix of a longer one.
        rom[i] = static_cast<std::uint8_t>(i * 7u + 3u);
    }
    const std::uint8_t magic[4] = {0x80, 0x37, 0x12, 0x40};
    std::memcpy(rom.data(), magic, 4);
    // The spaces go in first and the name over them: "TESTGAME-64" has 11 characters and leaves 9
    // spaces.
    std::memset(rom.data() + 0x20, ' ', 20);
    std::memcpy(rom.data() + 0x20, internal_name.data(), internal_name.size());
    return rom;
}

// Swaps the bytes of each halfword, so the first word 80 37 12 40 becomes 37 80 40 12. The last
// byte of an odd length stays in place.
Bytes byte_swapped(Bytes rom) {
    for (std::size_t i = 0; i + 1 < rom.size(); i += 2) {
        std::swap(rom[i], rom[i + 1]);
    }
    return rom;
}

// Reverses each 32-bit word, so 80 37 12 40 becomes 40 12 37 80. Bytes after the last whole word
// stay in place.
Bytes little_endian(Bytes rom) {
    for (std::size_t i = 0; i + 3 < rom.size(); i += 4) {
        std::swap(rom[i], rom[i + 3]);
        std::swap(rom[i + 1], rom[i + 2]);
    }
    return rom;
}

// The tests take it over the big-endian, padded image, because that is the form whose digest an
// entry's rom_hash describes, whatever order the chosen file has.
std::uint64_t digest(const Bytes& bytes) {
    return XXH3_64bits(bytes.data(), bytes.size());
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
    write_text(path, std::string(bytes.begin(), bytes.end()));
}

// Fills in a display name because registering an entry without one ends the process. The mod game
// id differs from the game id, as in testgame.us and testgame.us-mods, so that a mix-up of the two
// would show.
talvex::GameEntry make_entry(const std::string& game_id, std::uint64_t rom_hash, const std::string& internal_name) {
    talvex::GameEntry entry;
    entry.rom_hash = rom_hash;
    entry.internal_name = internal_name;
    entry.display_name = "Test " + game_id;
    entry.game_id = game_id;
    entry.mod_game_id = game_id + "-mods";
    return entry;
}

// Gives each test an empty application folder, a second folder for the files a user would pick,
// and one registered game whose ROM is at hand but not yet stored.
class GameRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset has to come before the registration, since it also forgets the registered
        // games.
        talvex::test_hooks::reset_core_state();
        talvex::set_app_folder_path(app.path());
        talvex::register_game(make_entry(game_id, digest(rom), "TESTGAME-64"));
    }
    void TearDown() override { talvex::test_hooks::reset_core_state(); }

    // The stored name comes from the game id alone and does not depend on what the chosen file was
    // called.
    fs::path stored() const { return app / (game_id + ".z64"); }

    TempFolder app;
    TempFolder user_files;
    const std::string game_id = "testgame.us";
    const Bytes rom = make_rom("TESTGAME-64");
};

// ---- Selecting a ROM ------------------------------------------------------

struct ByteOrderCase {
    // One row of the byte order test. The converter is a plain function pointer, so a lambda given
    // here must not capture anything.
    const char* name;
    Bytes (*convert)(Bytes);
};
// GoogleTest finds this by argument-dependent lookup. Without it a failure would print the raw
// bytes of the struct.
void PrintTo(const ByteOrderCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds only the parameter interface, because GameRegistryTest already derives from ::testing::Test
// and TestWithParam would bring in that base a second time.
class RomByteOrderTest : public GameRegistryTest, public ::testing::WithParamInterface<ByteOrderCase> {};

TEST_P(RomByteOrderTest, EveryByteOrderIsStoredAsTheSameBigEndianFile) {
    const fs::path chosen = user_files / "dump.rom";
    write_bytes(chosen, GetParam().convert(rom));

    EXPECT_EQ(talvex::select_rom(chosen, game_id), RomSelectionResult::Good);
    // Compared with the big-endian image, not with the bytes of the chosen file. The temporary
    // file used for writing must also be gone after a success.
    EXPECT_EQ(talvex::read_file_bytes(stored()), rom);
    EXPECT_FALSE(fs::exists(talvex::temp_file_path(stored())));
    EXPECT_TRUE(talvex::check_stored_rom(*talvex::find_game(game_id)));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, RomByteOrderTest,
                         ::testing::Values(ByteOrderCase {"z64", [](Bytes b) { return b; }},
                                           ByteOrderCase {"v64", byte_swapped},
                                           ByteOrderCase {"n64", little_endian}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameRegistryTest, LengthIsPaddedToWholeWordsBeforeTheDigest) {
    // 0x401 bytes are padded with three zeros to 0x404. The entry's digest covers the padded
    // bytes, and the stored copy has to contain them too.
    Bytes odd = make_rom("ODDGAME", 0x401);
    Bytes padded = odd;
    padded.resize(0x404, 0);
    talvex::register_game(make_entry("odd", digest(padded), "ODDGAME"));
    const fs::path chosen = user_files / "odd.z64";
    write_bytes(chosen, odd);

    EXPECT_EQ(talvex::select_rom(chosen, "odd"), RomSelectionResult::Good);
    EXPECT_EQ(talvex::read_file_bytes(app / "odd.z64"), padded);
}

// An unknown first word gives NotARom. With a known one, a wrong digest gives IncorrectVersion if
// the internal name matches and IncorrectRom if it does not.
TEST_F(GameRegistryTest, RejectedFilesGiveTheirResultAndStoreNothing) {
    Bytes altered = rom;
    // Changes one bit far behind the header, so the magic and the name still match and only the
    // digest differs.
    altered[0x800] ^= 0x01;
    Bytes truncated(rom.begin(), rom.begin() + 0x800);
    Bytes too_short_for_name(rom.begin(), rom.begin() + 0x24); // ends inside the name
    struct Case {
        const char* name;
        Bytes content;
        RomSelectionResult expected;
    };
    const Case cases[] = {
        {"empty file", {}, RomSelectionResult::FailedToRead},
        {"three bytes of the magic", {0x80, 0x37, 0x12}, RomSelectionResult::NotARom},
        {"not an N64 image", {'P', 'K', 3, 4, 0, 0, 0, 0}, RomSelectionResult::NotARom},
        {"one byte altered", altered, RomSelectionResult::IncorrectVersion},
        {"truncated", truncated, RomSelectionResult::IncorrectVersion},
        {"byte-swapped and altered", byte_swapped(altered), RomSelectionResult::IncorrectVersion},
        {"another game", make_rom("OTHER GAME"), RomSelectionResult::IncorrectRom},
        {"too short to hold the name", too_short_for_name, RomSelectionResult::IncorrectRom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path chosen = user_files / "chosen.rom";
        // Writing truncates the file, so nothing of a longer earlier case remains behind a shorter
        // one.
        write_bytes(chosen, c.content);
        EXPECT_EQ(talvex::select_rom(chosen, game_id), c.expected);
        EXPECT_FALSE(fs::exists(stored()));
    }
}

TEST_F(GameRegistryTest, UnreadableFilesGiveFailedToRead) {
    EXPECT_EQ(talvex::select_rom(user_files / "absent.z64", game_id), RomSelectionResult::FailedToRead);
    EXPECT_EQ(talvex::select_rom(user_files.path(), game_id), RomSelectionResult::FailedToRead); // a folder
}

TEST_F(GameRegistryTest, FileAboveTheLargestCartridgeIsNoRomAndIsNotRead) {
    // Starts like the game's ROM: read whole, it would be another version of
    // the game. 65 MiB, sparse where the file system allows.
    const fs::path chosen = user_files / "huge.z64";
    // These 0x40 bytes hold the magic and the whole name field, which ends at 0x34. The resize
    // then extends the file with zeros to 68,157,440 bytes.
    write_bytes(chosen, Bytes(rom.begin(), rom.begin() + 0x40));
    fs::resize_file(chosen, std::uintmax_t {65} << 20);
    EXPECT_EQ(talvex::select_rom(chosen, game_id), RomSelectionResult::NotARom);
    EXPECT_FALSE(fs::exists(stored()));
}

TEST_F(GameRegistryTest, UnknownGameIsReportedBeforeTheFileIsRead) {
    // The file does not exist either, so a check in the other order would give FailedToRead.
    EXPECT_EQ(talvex::select_rom(user_files / "absent.z64", "nothing.us"), RomSelectionResult::GameNotRegistered);
}

TEST_F(GameRegistryTest, EmptyInternalNameCallsEveryMismatchAnotherVersion) {
    // Without a name to compare, another game cannot be told from another version of this one.
    talvex::register_game(make_entry("nameless", 1234, ""));
    const fs::path chosen = user_files / "any.z64";
    write_bytes(chosen, make_rom("SOMETHING ELSE"));
    EXPECT_EQ(talvex::select_rom(chosen, "nameless"), RomSelectionResult::IncorrectVersion);
}

// An entry without a measured digest (0) recognises its ROM by the header's
// internal name, in every byte order, and says once that the digest was not
// checked; the stored copy then passes the start's check and loads. A
// non-zero digest keeps the digest check.
TEST_F(GameRegistryTest, UnmeasuredDigestRecognisesTheRomByItsInternalName) {
    talvex::register_game(make_entry("unmeasured", 0, "KORVALIS-64"));
    talvex::register_game(make_entry("unnamed", 0, ""));
    // The default size of 0x1000 bytes would be refused here, since an image recognised by name
    // alone must reach smallest_rom_image.
    const Bytes named = make_rom("KORVALIS-64", talvex::smallest_rom_image);
    struct Case {
        const char* name;
        const char* game;
        Bytes content;
        RomSelectionResult expected;
    };
    // The last two rows mark the limits of recognition by name: an entry without a name has
    // nothing to compare, and a non-zero digest refuses a 0x800-byte image despite its matching
    // name.
    const Case cases[] = {
        {"the name, big-endian", "unmeasured", named, RomSelectionResult::Good},
        {"the name, halfword-swapped", "unmeasured", byte_swapped(named), RomSelectionResult::Good},
        {"the name, little-endian", "unmeasured", little_endian(named), RomSelectionResult::Good},
        {"another name", "unmeasured", make_rom("ANOTHER GAME"), RomSelectionResult::IncorrectRom},
        {"no ROM at all", "unmeasured", {'P', 'K', 3, 4, 0, 0, 0, 0}, RomSelectionResult::NotARom},
        {"an entry without a name", "unnamed", named, RomSelectionResult::IncorrectVersion},
        {"a measured digest", game_id.c_str(), make_rom("TESTGAME-64", 0x800), RomSelectionResult::IncorrectVersion},
    };
    // One capture spans all the cases, because the notice is counted over three accepted
    // selections and the checks and loads that follow them.
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path stored_copy = app / (std::string(c.game) + ".z64");
        // Several cases share unmeasured.z64, so a copy left by an earlier one would spoil the
        // check that a refused file stores nothing.
        fs::remove(stored_copy);
        const fs::path chosen = user_files / "chosen.rom";
        write_bytes(chosen, c.content);
        EXPECT_EQ(talvex::select_rom(chosen, c.game), c.expected);
        if (c.expected == RomSelectionResult::Good) {
            EXPECT_EQ(talvex::read_file_bytes(stored_copy), named) << "stored big-endian";
            EXPECT_TRUE(talvex::check_stored_rom(*talvex::find_game(c.game)));
            EXPECT_TRUE(talvex::load_stored_rom(c.game));
        } else {
            EXPECT_FALSE(fs::exists(stored_copy));
        }
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string said = "The ROM's digest was not checked";
    const std::size_t first = err.find(said);
    EXPECT_NE(first, std::string::npos) << err;
    // This search starts one character after the first hit, so finding nothing means the notice
    // appeared exactly once.
    EXPECT_EQ(err.find(said, first + 1), std::string::npos) << "said once: " << err;

    // A stored copy of another game is still refused and deleted.
    write_bytes(app / "unmeasured.z64", make_rom("ANOTHER GAME"));
    EXPECT_FALSE(talvex::check_stored_rom(*talvex::find_game("unmeasured")));
    EXPECT_FALSE(fs::exists(app / "unmeasured.z64"));
}

// Recognised by its name alone, an image must also hold what the game start
// copies (the header and the code from 0x1000): a shorter one, even with the
// name, is no ROM of this game. It is refused when chosen, and a stored copy
// is deleted at the start's check and at the load.
TEST_F(GameRegistryTest, UnmeasuredDigestRefusesAnImageTooShortForTheGameStart) {
    talvex::register_game(make_entry("unmeasured", 0, "KORVALIS-64"));
    const Bytes whole = make_rom("KORVALIS-64", talvex::smallest_rom_image);
    const auto first = [&whole](std::size_t n) { return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)); };
    struct Case {
        const char* name;
        Bytes content;
        RomSelectionResult expected;
    };
    // The short case lacks a whole word rather than a byte, because lengths are padded to whole
    // words and a single missing byte could be filled in again.
    const Case cases[] = {
        {"the header alone", first(0x40), RomSelectionResult::IncorrectRom},
        {"the header and the first 4 KiB", first(0x1000), RomSelectionResult::IncorrectRom},
        {"one word short", first(talvex::smallest_rom_image - 4), RomSelectionResult::IncorrectRom},
        {"the whole range", whole, RomSelectionResult::Good},
    };
    const fs::path stored_copy = app / "unmeasured.z64";
    ::testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(stored_copy);
        const fs::path chosen = user_files / "chosen.rom";
        write_bytes(chosen, c.content);
        EXPECT_EQ(talvex::select_rom(chosen, "unmeasured"), c.expected);
        EXPECT_EQ(fs::exists(stored_copy), c.expected == RomSelectionResult::Good);

        // The same image stored by hand (or by an earlier version).
        write_bytes(stored_copy, c.content);
        const bool loads = c.expected == RomSelectionResult::Good;
        EXPECT_EQ(talvex::check_stored_rom(*talvex::find_game("unmeasured")), loads);
        EXPECT_EQ(fs::exists(stored_copy), loads);
        // The check above has deleted the copy if it was too short, so it is written again to let
        // the load judge and delete it on its own.
        write_bytes(stored_copy, c.content);
        EXPECT_EQ(talvex::load_stored_rom("unmeasured"), loads);
        EXPECT_EQ(fs::exists(stored_copy), loads);
    }
    ::testing::internal::GetCapturedStderr();
}

// The name is compared as far as it reaches: an image that ends right after
// it still holds it (a name of 8 characters, so that the padding to whole
// words adds nothing).
TEST_F(GameRegistryTest, AnImageThatEndsRightAfterTheNameHoldsIt) {
    talvex::register_game(make_entry("eight.us", 1, "EIGHTCHR"));
    const Bytes named = make_rom("EIGHTCHR");
    const fs::path chosen = user_files / "chosen.rom";
    // The name starts at 0x20 and has 8 characters, so 0x28 bytes just hold it, while 0x24 bytes
    // end after "EIGH". The registered digest of 1 keeps the first image from being Good, so
    // IncorrectVersion shows that the name was found.
    write_bytes(chosen, Bytes(named.begin(), named.begin() + 0x28));
    EXPECT_EQ(talvex::select_rom(chosen, "eight.us"), RomSelectionResult::IncorrectVersion);
    write_bytes(chosen, Bytes(named.begin(), named.begin() + 0x24));
    EXPECT_EQ(talvex::select_rom(chosen, "eight.us"), RomSelectionResult::IncorrectRom) << "ends inside the name";
}

// The right ROM whose copy cannot be written is a failure, and an older
// stored file survives it.
TEST_F(GameRegistryTest, StoreFailureIsReportedAndKeepsTheOldStoredFile) {
    const fs::path chosen = user_files / "dump.z64";
    write_bytes(chosen, rom);

    // The ROM itself is right. Only the folder for the copy is missing, and selecting a ROM does
    // not create it.
    talvex::set_app_folder_path(app / "no such folder");
    EXPECT_EQ(talvex::select_rom(chosen, game_id), RomSelectionResult::StoreFailed);

    talvex::set_app_folder_path(app.path());
    write_text(stored(), "older stored file");
    // Starts as true so that the test still passes where no full disk can be had; the old file is
    // then simply left untouched.
    bool refused = true;
    {
        // Any write that makes a file longer than one byte fails in this block. The old file is
        // written before it and read after it, when the limit has been lifted again.
        talvex_test::FullDisk full(1);
        if (full.available()) {
            refused = talvex::select_rom(chosen, game_id) == RomSelectionResult::StoreFailed;
        }
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(read_text(stored()), "older stored file");
}

// ---- The stored ROM at start and at game start ------------------------------

TEST_F(GameRegistryTest, AlteredStoredRomIsDeletedAtTheNextCheck) {
    Bytes altered = rom;
    // Byte 100 lies behind the name field, so the digest alone reveals the change.
    altered[100] ^= 0xFF;
    write_bytes(stored(), altered);
    EXPECT_FALSE(talvex::check_stored_rom(*talvex::find_game(game_id)));
    EXPECT_FALSE(fs::exists(stored()));
    EXPECT_FALSE(talvex::check_stored_rom(*talvex::find_game(game_id))); // missing: false, no error
}

TEST_F(GameRegistryTest, UnreadableStoredRomIsNotDeleted) {
    fs::create_directory(stored()); // something that exists but cannot be read as a file
    // A copy is deleted only after it was read and found not to match. Failing to read it says
    // nothing about its content.
    EXPECT_FALSE(talvex::check_stored_rom(*talvex::find_game(game_id)));
    EXPECT_FALSE(talvex::load_stored_rom(game_id));
    EXPECT_TRUE(fs::exists(stored()));
}

// The game start loads on its own thread: an altered stored ROM that cannot
// be deleted fails the load without an exception.
TEST_F(GameRegistryTest, AlteredStoredRomThatCannotBeDeletedFailsTheLoadQuietly) {
    const fs::path folder = app / "locked";
    fs::create_directory(folder);
    talvex::set_app_folder_path(folder);
    Bytes altered = rom;
    altered[0x40] ^= 1;
    write_bytes(folder / (game_id + ".z64"), altered);
    // Taken after the altered file is in place. As a local it is released before the fixture's
    // TempFolder removes the tree.
    FolderLock lock(folder);
    if (!lock.locked()) {
        GTEST_SKIP() << "cannot make a folder read-only here";
    }
    ::testing::internal::CaptureStderr();
    // Starts as true, so a load that threw could not pass for one that returned false.
    bool loaded = true;
    EXPECT_NO_THROW(loaded = talvex::load_stored_rom(game_id));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(talvex::get_rom().empty());
    EXPECT_NE(err.find("Could not delete the altered stored ROM"), std::string::npos) << err;
}

// Validity is a snapshot taken by check_stored_roms. Storing a ROM does not update it, even when
// select_rom returns Good.
TEST_F(GameRegistryTest, ValidRomSetHoldsTheGamesWhoseRomMatchedAtStart) {
    const Bytes second_rom = make_rom("SECOND");
    talvex::register_game(make_entry("second.us", digest(second_rom), "SECOND"));
    write_bytes(stored(), rom);
    talvex::check_stored_roms();
    EXPECT_TRUE(talvex::is_rom_valid(game_id));
    EXPECT_FALSE(talvex::is_rom_valid("second.us"));

    // A ROM stored later joins only at the next start.
    const fs::path chosen = user_files / "second.z64";
    write_bytes(chosen, second_rom);
    ASSERT_EQ(talvex::select_rom(chosen, "second.us"), RomSelectionResult::Good);
    EXPECT_FALSE(talvex::is_rom_valid("second.us"));
    talvex::check_stored_roms();
    EXPECT_TRUE(talvex::is_rom_valid("second.us"));
}

// A failed load leaves the image as it was: empty before the first success, and still the earlier
// ROM after an altered copy was refused and deleted.
TEST_F(GameRegistryTest, LoadMakesTheStoredRomTheImage) {
    EXPECT_FALSE(talvex::load_stored_rom("unknown.us"));
    EXPECT_FALSE(talvex::load_stored_rom(game_id)); // nothing stored yet
    EXPECT_TRUE(talvex::get_rom().empty());

    write_bytes(stored(), rom);
    ASSERT_TRUE(talvex::load_stored_rom(game_id));
    EXPECT_EQ(Bytes(talvex::get_rom().begin(), talvex::get_rom().end()), rom);

    Bytes altered = rom;
    altered[0x40] ^= 1;
    write_bytes(stored(), altered);
    EXPECT_FALSE(talvex::load_stored_rom(game_id));
    EXPECT_FALSE(fs::exists(stored()));
    EXPECT_EQ(Bytes(talvex::get_rom().begin(), talvex::get_rom().end()), rom); // keeps what it held
}

// ---- Registration ------------------------------------------------------------

TEST_F(GameRegistryTest, SecondRegistrationOfAnIdKeepsTheFirstEntry) {
    talvex::GameEntry again = make_entry(game_id, 1, "CHANGED");
    again.mod_game_id = "another-mod-id";
    // A repeated id still counts as success, although the new name and digest are dropped and only
    // the mod game id is taken over.
    EXPECT_TRUE(talvex::register_game(again));
    EXPECT_EQ(talvex::find_game(game_id)->internal_name, "TESTGAME-64");
    EXPECT_EQ(talvex::registered_games().size(), 1u);
    // The mod game id still reaches the mod games, each id once.
    talvex::register_game(make_entry("x.us", 1, "X"));
    // Registering the same entry once more must not list its mod game id twice. The ids stay in
    // order of first appearance, so another-mod-id comes before x.us-mods.
    talvex::register_game(again);
    EXPECT_EQ(talvex::registered_mod_game_ids(),
              (std::vector<std::string> {"testgame.us-mods", "another-mod-id", "x.us-mods"}));
}

TEST_F(GameRegistryTest, TheResetForgetsTheBuiltInContextsGamesWhileATestContextIsSet) {
    ASSERT_EQ(talvex::registered_mod_game_ids(), (std::vector<std::string> {"testgame.us-mods"}));
    // While this context is set it stands in for the built-in one, and a reset that cleared only
    // the current context would leave testgame.us-mods behind.
    talvex::mods::ModContext test_context;
    talvex::mods::test_hooks::set_mod_context(&test_context);
    talvex::test_hooks::reset_core_state();
    // Brings the built-in context back so that the last line looks at it, and also before
    // test_context goes out of scope.
    talvex::mods::test_hooks::set_mod_context(nullptr);
    EXPECT_TRUE(talvex::registered_mod_game_ids().empty());
}

TEST_F(GameRegistryTest, MissingDisplayNameIsFatal) {
    talvex::GameEntry nameless = make_entry("nameless.us", 1, "N");
    nameless.display_name.clear();
    // The call runs in a child process, which has to exit with code 1 and print text matching the
    // pattern; the test process carries on.
    EXPECT_EXIT(talvex::register_game(nameless), ::testing::ExitedWithCode(1), "Game display name was not set\\.");
}

// ---- Application folder --------------------------------------------------------

TEST(AppFolderTest, PortableMarkerBesideTheExecutableChoosesItsFolder) {
    TempFolder exe_folder;
    TempFolder data;
    EXPECT_EQ(talvex::find_app_folder("Prog64", exe_folder.path(), data.path()), data / "Prog64");
    // With neither a marker nor a data folder there is no place to choose, and the result is an
    // empty path.
    EXPECT_EQ(talvex::find_app_folder("Prog64", exe_folder.path(), {}), fs::path {});
    // An empty file is enough, since its presence decides. The executable's folder is then used as
    // it is, without the program name that is appended to the data folder.
    write_text(exe_folder / "portable.txt", "");
    EXPECT_EQ(talvex::find_app_folder("Prog64", exe_folder.path(), data.path()), exe_folder.path());
}

// ---- Version text ------------------------------------------------------------

TEST(VersionTest, ParsesThreeNumbersAndAnOptionalSuffix) {
    struct Case {
        const char* text;
        bool ok;
        talvex::Version expected;
    };
    // Each number may have leading zeros but must not exceed 65535, so 65536 is refused, as is a
    // number too long for 64 bits. Text after the third number is accepted here when it starts
    // with '-' or '+', and is kept with that sign.
    const Case cases[] = {
        {"1.0.0", true, {1, 0, 0, ""}},
        {"2.10.3-beta", true, {2, 10, 3, "-beta"}},
        {"1.2.3+build.5", true, {1, 2, 3, "+build.5"}},
        {"01.2.30", true, {1, 2, 30, ""}},
        {"65535.65535.65535", true, {65535, 65535, 65535, ""}},
        {"0000000000000001.0.0", true, {1, 0, 0, ""}},
        {"", false, {}},
        {"1.2", false, {}},
        {"1.", false, {}},
        {"1.2.", false, {}},
        {"1..2", false, {}},
        {".1.2", false, {}},
        {"1.2.3.4", false, {}},
        {"1.2.3beta", false, {}},
        {"1.2.-3", false, {}},
        {"-1.0.0", false, {}},
        {"1.x.0", false, {}},
        {"65536.0.0", false, {}},
        {"1.0.99999999999999999999", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A value no case produces: after a refusal it must be unchanged, and after a success
        // without a suffix the "-kept" must be gone.
        const talvex::Version before {7, 7, 7, "-kept"};
        talvex::Version out = before;
        EXPECT_EQ(talvex::Version::from_string(c.text, out), c.ok);
        EXPECT_EQ(out, c.ok ? c.expected : before);
    }
}

TEST(VersionTest, TextFormRoundTrips) {
    // The suffix includes its own '-', so the text form only has to append it and parsing gives
    // the same value back.
    const talvex::Version v {2, 10, 3, "-beta"};
    EXPECT_EQ(v.to_string(), "2.10.3-beta");
    talvex::Version back;
    ASSERT_TRUE(talvex::Version::from_string(v.to_string(), back));
    EXPECT_EQ(back, v);
}

} // namespace
