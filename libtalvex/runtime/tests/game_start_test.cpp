// The game start: the stored ROM of the selected game becomes game code in
// guest memory, the boot values are written, mods and heap and saves are
// prepared, and the entry runs; a start that cannot load the ROM or the mods
// returns to the launcher.
#include "owner_reset.h"
#include "talvex/runtime/runtime.h"

#include "file_test_support.h"
#include "runtime_test_support.h"

#include "nucleon/base/errors.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/run_state.h"
#include "talvex/save.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

namespace {

using namespace talvex;
using talvex_test::Bytes;

// What the game's entry saw when it ran.
struct EntryView {
    int calls = 0;
    bool odd_view_at_fr0 = false;
    std::uint32_t tv_type = 0;
    std::uint32_t rom_base = 0;
    std::uint32_t rom_base_low = 0xFFFFFFFF;
    std::uint32_t memory_size = 0;
    Bytes code;  // the first 64 bytes at 0x80000400
    Bytes patch; // the 8 bytes at 0x80801000
    translated_func* function_at_entry = nullptr;
};
EntryView g_entry;

TALVEX_ROUTINE(game_start_test_entry) {
    ++g_entry.calls;
    g_entry.odd_view_at_fr0 = ctx->fr_mode == 0 && reinterpret_cast<std::uint8_t*>(ctx->f_odd) == reinterpret_cast<std::uint8_t*>(ctx) + 260;
    g_entry.tv_type = load_u32(rdram, 0x80000300u);
    g_entry.rom_base = load_u32(rdram, 0x80000308u);
    g_entry.rom_base_low = load_u32(rdram, 0x8000030Cu);
    g_entry.memory_size = load_u32(rdram, 0x80000318u);
    for (std::uint32_t i = 0; i < 64; ++i) {
        g_entry.code.push_back(load_u8(rdram, 0x80000400u + i));
    }
    for (std::uint32_t i = 0; i < 8; ++i) {
        g_entry.patch.push_back(load_u8(rdram, 0x80801000u + i));
    }
    g_entry.function_at_entry = get_function(static_cast<std::int32_t>(0x80000400u));
}

class GameStart : public ::testing::Test {
public:
    void SetUp() override {
        memory_ = GuestMemory::reserve();
        ASSERT_TRUE(memory_);
        rdram_ = memory_.rdram();
        g_entry = EntryView {};
        reset_all();
        set_app_folder_path(app_.path());
        mods::test_hooks::set_mod_context(&mods_);

        overlays::register_overlays(code_section_table {&section_, 1, 1}, nullptr, 0);
        overlays::register_patches(patch_code_.data(), patch_code_.size(), &patch_section_, 1);

        GameEntry entry = talvex_test::make_game_entry(game_id_, rom_, "STARTGAME");
        entry.entrypoint = game_start_test_entry;
        entry.save_type = save_type_sram;
        register_game(entry);
    }
    void TearDown() override {
        // The save writer ends only once the program quits.
        quit_program();
        reset_all();
        mods::test_hooks::set_mod_context(nullptr);
    }
    static void reset_all() { talvex_test::reset_process_owners(); }

    void store_rom() { ASSERT_EQ(select_rom(write_rom_file(rom_), game_id_), RomSelectionResult::Good); }
    std::filesystem::path write_rom_file(const romtools::RomImage& rom) {
        const auto path = user_.path() / "chosen.z64";
        talvex_test::write_file(path, rom.bytes);
        return path;
    }
    // The game's code as the image holds it: a pattern at the entry.
    static romtools::RomImage build_rom() {
        romtools::RomBuilder builder;
        builder.internal_name("STARTGAME");
        for (std::uint32_t i = 0; i < 64; i += 4) {
            builder.code_word(0x80000400u + i, 0x27BDFFE0u + i * 0x01010101u);
        }
        builder.code_word(romtools::code_data_end - 4, 0xCAFEF00Du); // the last word before the file directory
        return builder.build();
    }
    // One pass of the Game Start Thread, with standard output and error
    // captured.
    bool boot() {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        cpu_context ctx;
        const bool done = await_and_boot_game(rdram_, &ctx);
        stdout_ = ::testing::internal::GetCapturedStdout();
        stderr_ = ::testing::internal::GetCapturedStderr();
        return done;
    }

    GuestMemory memory_;
    std::uint8_t* rdram_ = nullptr;
    talvex_test::TempFolder app_;
    talvex_test::TempFolder user_;
    talvex_test::FakeModContext mods_;
    std::string game_id_ = "startgame.us";
    const romtools::RomImage rom_ = build_rom();
    std::array<func_entry, 1> funcs_ {func_entry {game_start_test_entry, 0, 0x40}};
    section_table_entry section_ {0x1000, 0x80000400u, 0x2000, funcs_.data(), funcs_.size(), nullptr, 0, 0};
    std::array<std::uint8_t, 8> patch_code_ {0x03, 0xE0, 0x00, 0x08, 0x24, 0x02, 0x00, 0x01};
    section_table_entry patch_section_ {0, 0x80801000u, 8, nullptr, 0, nullptr, 0, 0};
    std::string stdout_;
    std::string stderr_;
};

TEST_F(GameStart, BootsTheStoredRomAndCallsTheEntry) {
    store_rom();
    start_game(game_id_, "");
    EXPECT_TRUE(boot());

    ASSERT_EQ(g_entry.calls, 1);
    EXPECT_TRUE(game_code_started());
    EXPECT_TRUE(g_entry.odd_view_at_fr0);
    EXPECT_EQ(g_entry.tv_type, 1u);
    EXPECT_EQ(g_entry.rom_base, 0xB0000000u);
    EXPECT_EQ(g_entry.rom_base_low, 0u);
    EXPECT_EQ(g_entry.memory_size, 0x800000u);
    EXPECT_EQ(g_entry.code, Bytes(rom_.bytes.begin() + 0x1000, rom_.bytes.begin() + 0x1040));
    EXPECT_EQ(g_entry.patch, Bytes(patch_code_.begin(), patch_code_.end()));
    EXPECT_EQ(g_entry.function_at_entry, &game_start_test_entry);
    // The code area is copied whole, up to the file directory.
    EXPECT_EQ(load_u32(rdram_, romtools::code_data_end - 4), 0xCAFEF00Du);
    EXPECT_EQ(get_save_type(), save_type_sram);
    // The mods start at the mod code base; this game's mods used nothing.
    EXPECT_EQ(mods_.calls.back(), "load mods startgame.us mode '' at " + std::to_string(0x81000000u));
    EXPECT_NE(stdout_.find("offset 0x01000000 with size 0x1F000000"), std::string::npos) << stdout_;
    EXPECT_EQ(game_status().load(), game_status_starting);
}

TEST_F(GameStart, TheHeapStartsAfterTheGuestBytesTheModsUsed) {
    store_rom();
    mods_.bytes_used = 0x1234;
    start_game(game_id_, "my-mode");
    EXPECT_TRUE(boot());
    EXPECT_EQ(mods_.calls.back(), "load mods startgame.us mode 'my-mode' at " + std::to_string(0x81000000u));
    EXPECT_NE(stdout_.find("offset 0x01001240"), std::string::npos) << stdout_;
}

TEST_F(GameStart, ARomThatCannotBeLoadedReturnsToTheLauncherWithoutTouchingGuestMemory) {
    struct Case {
        const char* name;
        void (*prepare)(GameStart& t);
    };
    const Case cases[] = {
        {"no stored ROM", [](GameStart&) {}},
        {"stored ROM altered", [](GameStart& t) {
             t.store_rom();
             Bytes altered = t.rom_.bytes;
             altered[0x1800] ^= 0xFF;
             talvex_test::write_file(stored_rom_path(t.game_id_), altered);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare(*this);
        start_game(game_id_, "");
        EXPECT_FALSE(boot());
        EXPECT_NE(stderr_.find("Error opening stored ROM! Please restart this program."), std::string::npos) << stderr_;
        EXPECT_EQ(game_status().load(), game_status_launcher);
        EXPECT_EQ(g_entry.calls, 0);
        EXPECT_FALSE(game_code_started());
        EXPECT_EQ(load_u32(rdram_, 0x80000400u), 0u);
        EXPECT_EQ(load_u32(rdram_, 0x80000300u), 0u);
        EXPECT_TRUE(mods_.calls.empty());
    }
    // The launcher can start again once a good ROM is stored.
    store_rom();
    start_game(game_id_, "");
    EXPECT_TRUE(boot());
    EXPECT_EQ(g_entry.calls, 1);
}

TEST_F(GameStart, AnImageTooShortToHoldGameCodeIsNotBooted) {
    const romtools::RomImage tiny = talvex_test::truncated(romtools::RomBuilder().internal_name("TINYGAME").build(), 0x800);
    GameEntry entry = talvex_test::make_game_entry("tiny.us", tiny, "TINYGAME");
    entry.entrypoint = game_start_test_entry;
    register_game(entry);
    ASSERT_EQ(select_rom(write_rom_file(tiny), "tiny.us"), RomSelectionResult::Good);
    start_game("tiny.us", "");
    EXPECT_FALSE(boot());
    EXPECT_NE(stderr_.find("Error opening stored ROM!"), std::string::npos);
    EXPECT_EQ(g_entry.calls, 0);
    EXPECT_EQ(game_status().load(), game_status_launcher);
}

TEST_F(GameStart, ModLoadErrorsAreListedAndTheLauncherStays) {
    store_rom();
    mods_.details = {mods::ModDetails {.mod_id = "mod-a", .display_name = "Mod A"}};
    mods_.load_results = {
        {mods::ModLoadErrorRecord {"mod-a", mods::ModLoadError::MissingDependency, "missing export"},
            mods::ModLoadErrorRecord {"mod-b", mods::ModLoadError::WrongDependencyVersion, ""}},
        {},
    };
    start_game(game_id_, "");
    EXPECT_FALSE(boot());
    EXPECT_NE(stderr_.find("Error loading mods:\n\n"
                           "Mod A: Missing dependency (missing export)\n"
                           "mod-b: Wrong dependency version\n"),
        std::string::npos)
        << stderr_;
    EXPECT_EQ(game_status().load(), game_status_launcher);
    EXPECT_EQ(g_entry.calls, 0);

    // After the message the whole sequence repeats on the next start.
    start_game(game_id_, "");
    EXPECT_TRUE(boot());
    EXPECT_EQ(g_entry.calls, 1);
    EXPECT_EQ(mods_.load_count, 2);
}

TEST_F(GameStart, AGameWithoutModGameIdLoadsNoMods) {
    GameEntry entry = talvex_test::make_game_entry("plain.us", rom_, "STARTGAME");
    entry.mod_game_id.clear();
    entry.entrypoint = game_start_test_entry;
    register_game(entry);
    ASSERT_EQ(select_rom(write_rom_file(rom_), "plain.us"), RomSelectionResult::Good);
    start_game("plain.us", "");
    EXPECT_TRUE(boot());
    EXPECT_EQ(g_entry.calls, 1);
    EXPECT_EQ(mods_.load_count, 0);
}

TEST_F(GameStart, QuitBeforeOrDuringTheStartBootsNothing) {
    struct Case {
        const char* name;
        void (*act)(const std::string& game_id);
    };
    const Case cases[] = {
        // Quit in the launcher: the status becomes 2.
        {"quit in the launcher", [](const std::string&) { quit_program(); }},
        // Quit right after the start was requested: the status stays 1 and
        // the quit clears the selection.
        {"quit while starting", [](const std::string& id) {
             start_game(id, "");
             quit_program();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_hooks::resume_after_quit();
        store_rom();
        c.act(game_id_);
        EXPECT_TRUE(boot());
        EXPECT_EQ(g_entry.calls, 0);
        EXPECT_FALSE(game_code_started());
        EXPECT_EQ(load_u32(rdram_, 0x80000400u), 0u);
    }
}

TALVEX_ROUTINE(quitting_boot_setup) {
    (void)rdram;
    (void)ctx;
    quit_program();
}

TEST_F(GameStart, AQuitDuringTheStartEndsTheThreadWithoutRunningTheGame) {
    // The quit lands in the middle of the start: while the error box of a
    // failed start is shown, or while the game is being prepared. The status
    // stays 1 (the quit leaves a started status alone) and the selection is
    // cleared; the pass must end the thread (a return to the launcher would
    // wait for a start that never comes) and must not run the game.
    struct Case {
        const char* name;
        void (*prepare)(GameStart& t);
    };
    const Case cases[] = {
        {"error box of a missing ROM", [](GameStart&) {}},
        {"error box of failed mods", [](GameStart& t) {
             t.store_rom();
             t.mods_.load_results = {{mods::ModLoadErrorRecord {"mod-a", mods::ModLoadError::InvalidGame, ""}}};
         }},
        {"boot set-up of the game", [](GameStart& t) {
             GameEntry entry = talvex_test::make_game_entry("hooked.us", t.rom_, "STARTGAME");
             entry.entrypoint = game_start_test_entry;
             entry.on_init_callback = quitting_boot_setup;
             register_game(entry);
             ASSERT_EQ(select_rom(t.write_rom_file(t.rom_), "hooked.us"), RomSelectionResult::Good);
             t.game_id_ = "hooked.us";
         }},
    };
    nucleon::ErrorCallbacks quit_on_error;
    quit_on_error.show_error = [](const std::string&) { quit_program(); };
    nucleon::store_error_callbacks(quit_on_error);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_hooks::resume_after_quit();
        c.prepare(*this);
        start_game(game_id_, "");
        EXPECT_TRUE(boot());
        EXPECT_TRUE(exit_requested());
        EXPECT_EQ(g_entry.calls, 0);
        EXPECT_FALSE(game_code_started());
    }
    nucleon::store_error_callbacks(nucleon::ErrorCallbacks {});
}

} // namespace
