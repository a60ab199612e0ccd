// The game start on the mod system's own context: a synthetic ROM's game
// whose enabled mods fail shows every failure in one message and stays in the
// launcher; with a ROM-patch mod it boots on the patched image.
#include "owner_reset.h"
#include "talvex/mods/hooks.h"
#include "talvex/mods/mod_context.h"

#include "file_test_support.h"
#include "modtools/bps.h"
#include "modtools/mod_builder.h"
#include "modtools/symbol_file_builder.h"
#include "romtools/rom_builder.h"

#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/run_state.h"
#include "talvex/runtime/runtime.h"
#include "talvex/save.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace talvex;
using modtools::ModJson;
using Bytes = std::vector<std::uint8_t>;

int g_entry_calls = 0;
TALVEX_ROUTINE(modded_game_entry) {
    (void)rdram;
    (void)ctx;
    ++g_entry_calls;
}

class GameStartWithMods : public ::testing::Test {
protected:
    void SetUp() override {
        memory_ = GuestMemory::reserve();
        ASSERT_TRUE(memory_);
        reset_all();
        g_entry_calls = 0;
        set_app_folder_path(app_.path());
        set_project_version(Version {1, 0, 0, ""});
        // What the program entry does: the mod system's context first, then
        // the game, which the context learns of.
        mods::test_hooks::set_mod_context(&context_);
        overlays::register_overlays(code_section_table {&section_, 1, 1}, nullptr, 0);
        GameEntry entry;
        entry.rom_hash = rom_.digest;
        entry.internal_name = "MODDEDGAME";
        entry.display_name = "Modded Game";
        entry.game_id = "modded.us";
        entry.mod_game_id = "modded";
        entry.entrypoint_address = 0xFFFFFFFF80000400ull;
        entry.entrypoint = modded_game_entry;
        register_game(entry);
        const fs::path chosen = app_.path() / "chosen.z64";
        std::ofstream(chosen, std::ios::binary)
            .write(reinterpret_cast<const char*>(rom_.bytes.data()), static_cast<std::streamsize>(rom_.bytes.size()));
        ASSERT_EQ(select_rom(chosen, "modded.us"), RomSelectionResult::Good);
        fs::create_directories(app_.path() / "mods");
    }
    void TearDown() override {
        quit_program(); // the save writer ends once the program quits
        context_.reset_loaded_mods();
        reset_all();
        mods::test_hooks::set_mod_context(nullptr);
        set_project_version(Version {});
    }
    static void reset_all() { talvex_test::reset_process_owners(); }

    // Scans the mods folder and applies the (absent) mod list, as the
    // runtime's start does: every mod enabled by default is enabled.
    void open_mods() {
        std::lock_guard lock(mod_system_mutex());
        ::testing::internal::CaptureStdout();
        const auto errors = context_.scan_mod_folder(app_.path() / "mods");
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(errors.empty());
        context_.load_mods_config();
    }
    // One pass of the Game Start Thread for a started game.
    bool boot() {
        start_game("modded.us", "");
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        cpu_context ctx;
        const bool done = await_and_boot_game(memory_.rdram(), &ctx);
        stdout_ = ::testing::internal::GetCapturedStdout();
        stderr_ = ::testing::internal::GetCapturedStderr();
        return done;
    }
    std::vector<std::string> opened_ids() const {
        std::vector<std::string> ids;
        for (const mods::ModHandle& mod : context_.get_opened_mods()) {
            ids.push_back(mod.manifest.mod_id);
        }
        return ids;
    }

    GuestMemory memory_;
    talvex_test::TempFolder app_;
    mods::ModSystemContext context_;
    const romtools::RomImage rom_ = romtools::RomBuilder().internal_name("MODDEDGAME").build();
    std::array<func_entry, 1> funcs_ {func_entry {modded_game_entry, 0, 0x40}};
    section_table_entry section_ {0x1000, 0x80000400u, 0x2000, funcs_.data(), funcs_.size(), nullptr, 0, 0};
    std::string stdout_;
    std::string stderr_;
};

TEST_F(GameStartWithMods, TwoBrokenModsAreListedAndTheLauncherStays) {
    // Two code mods whose symbol files cannot be read.
    for (const char* id : {"alpha", "beta"}) {
        modtools::ModFiles files = modtools::SymbolFileBuilder().header(modtools::SymbolHeaderField::Version, 7).files();
        files.emplace_back("mod.json", ModJson(id, "modded").set("display_name", std::string("The ") + id));
        modtools::write_folder_mod(app_.path() / "mods" / id, files);
    }
    open_mods();
    EXPECT_FALSE(boot());

    // One line per mod, in the order the scan opened them.
    std::string expected = "Error loading mods:\n\n";
    for (const std::string& id : opened_ids()) {
        expected += "The " + id + ": Failed to load mod code (Failed to parse mod symbol file)\n";
    }
    EXPECT_NE(stderr_.find(expected), std::string::npos) << stderr_;
    EXPECT_EQ(game_status().load(), game_status_launcher);
    EXPECT_EQ(g_entry_calls, 0);
    EXPECT_FALSE(game_code_started());
    EXPECT_EQ(mods::hook_slot_count(), 0u);
}

TEST_F(GameStartWithMods, ARomPatchModBootsThePatchedImage) {
    Bytes target = rom_.bytes;
    for (std::size_t i = 0x00100000; i < 0x00100100 && i < target.size(); ++i) {
        target[i] = static_cast<std::uint8_t>(i);
    }
    target.resize(target.size() + 0x40, 0xA5);
    const Bytes patch = modtools::bps_encode(rom_.bytes, target);
    modtools::write_zip_mod(app_.path() / "mods" / "patcher.ntm",
        {{"mod.json", ModJson("patcher", "modded")}, {"patch.bps", std::string(patch.begin(), patch.end())}});
    open_mods();
    EXPECT_TRUE(boot()) << stderr_;

    EXPECT_EQ(g_entry_calls, 1);
    EXPECT_NE(stdout_.find("Loading mod patcher\n"), std::string::npos) << stdout_;
    const auto image = get_rom();
    EXPECT_EQ(Bytes(image.begin(), image.end()), target);
    // No code mod: the heap starts right at the mods' load address.
    EXPECT_NE(stdout_.find("offset 0x01000000 with size 0x1F000000"), std::string::npos) << stdout_;
    EXPECT_EQ(context_.get_loaded_game_index(), 0);
}

} // namespace
