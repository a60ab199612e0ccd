// A test program: the program's whole start-up over the stage image
// (stage_image.h: the translated game's stage B with its set-up list, or the
// stage the environment value TALVEX_STAGE_IMAGE names: "c" plays stage C,
// "d" stage D, with the driver of stage_driver.h; TALVEX_STAGE_SCORE_ROUTINE
// "1" places add_score's MIPS code in stage D's image) instead of the game's
// own entry table, the launcher's rows built for that image's entry, with the
// file dialogs answering with the file named by the environment value
// TALVEX_STAGE_ROM (no answer, as a cancelled dialog, without it), and error
// boxes only printed ("[ERROR] …" on standard output): no one answers a box
// on the test's display. The UI's periodic decorations stand still
// (below). The end-to-end test loads the stage's ROM through the launcher with it and
// starts the game.
//
// The stage image's graphics microcode segments are stand-in bytes, which the
// renderer's database does not know: without more, no display list of the
// game would be walked and no game frame would end or be presented. The
// program registers them as the game's microcode version.
#include "program/program.h"
#include "shell/game_code.h"

#include "code_wrap.h"
#include "harness/boot_b.h"
#include "harness/boot_d.h"
#include "ostrel/interpreter/gbi_manager.h"
#include "romtools/rom_builder.h"
#include "shell_ui/launcher_decoration.h"
#include "stage_audio.h"
#include "stage_driver.h"
#include "stage_image.h"
#include "talvexui/button.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_parts.h"
#include "translated/game.h"
#include "translated/game/routines.h"
#include "translated/game/scheduler.h"

#include "talvex/translated.h"

#include <xxhash.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::filesystem::path answered_file() {
    const char* path = std::getenv("TALVEX_STAGE_ROM");
    return path != nullptr ? std::filesystem::path(path) : std::filesystem::path();
}

// The bytes at a console address of the image's game area as the game's
// start leaves them in guest memory (each word in host byte order).
std::vector<std::uint8_t> loaded_bytes(const romtools::RomImage& rom, std::uint32_t address, std::uint32_t size) {
    const std::size_t offset = address - romtools::code_load_address + romtools::code_rom_offset;
    std::vector<std::uint8_t> bytes(size);
    for (std::uint32_t n = 0; n < size; ++n) {
        bytes[n] = rom.bytes.at(offset + (n ^ 3));
    }
    return bytes;
}

std::uint32_t console_word(const romtools::RomImage& rom, std::uint32_t address) {
    const std::vector<std::uint8_t> bytes = loaded_bytes(rom, address, 4);
    return std::uint32_t {bytes[0]} | (std::uint32_t {bytes[1]} << 8) | (std::uint32_t {bytes[2]} << 16) | (std::uint32_t {bytes[3]} << 24);
}

// Registers both entries of the image's graphics microcode table (text and
// data segment each) as the game's microcode version. The stage lays its
// segments 0x200 bytes apart, and the digests cover exactly those slots: the
// database's own prefix sizes (5168 and 2048 bytes) would reach past them
// into game variables the front end changes every frame, so the digest taken
// when the renderer detects the microcode would depend on the moment.
void register_stage_microcode(const romtools::RomImage& rom) {
    constexpr std::uint32_t slot = 0x200;
    for (std::uint32_t entry = 0; entry < 2; ++entry) {
        const std::uint32_t at = korvalis::game::scheduler::microcode_table + korvalis::game::scheduler::microcode_entry_size * entry;
        const std::vector<std::uint8_t> text = loaded_bytes(rom, console_word(rom, at), slot);
        const std::vector<std::uint8_t> data = loaded_bytes(rom, console_word(rom, at + 4), slot);
        Ostrel::test_hooks::addTextSegment(slot, XXH3_64bits(text.data(), text.size()), {"F3DEX 1.23"});
        Ostrel::test_hooks::addDataSegment(slot, XXH3_64bits(data.data(), data.size()), {"F3DEX 1.23"});
    }
}

// The game's two sine routines answer 0 inside the frame's backdrop pass: the
// backdrop (the front end's wave mesh, stage D's gradient, coloured through
// both by the backdrop clock) then keeps one colour from frame to frame, so
// that the window test can hold the game's picture against a still golden.
// Everywhere else they give the game's own values: the camera's view
// rotation takes its sines from the same routine, and with them at 0 every
// camera looks level (no pitch, no turn) whatever its angles.
// The pass runs on the game's graphics thread; the flag is per thread so
// that no other game thread's sine is held.
thread_local bool t_in_backdrop_pass = false;
translated_func* g_draw_backdrop_layers = nullptr;
translated_func* g_sin_q15 = nullptr;
translated_func* g_table_sin = nullptr;

TALVEX_ROUTINE(stage_backdrop_pass) {
    struct InPass {
        InPass() { t_in_backdrop_pass = true; }
        ~InPass() { t_in_backdrop_pass = false; }
    } in_pass;
    g_draw_backdrop_layers(rdram, ctx);
}

TALVEX_ROUTINE(stage_backdrop_sin_q15) {
    if (t_in_backdrop_pass) {
        talvex::ret_u32(ctx, 0);
        return;
    }
    g_sin_q15(rdram, ctx);
}

TALVEX_ROUTINE(stage_backdrop_table_sin) {
    if (t_in_backdrop_pass) {
        talvex::ret_u32(ctx, 0);
        return;
    }
    g_table_sin(rdram, ctx);
}

// The stage the environment names ('b' without one).
char chosen_stage() {
    const char* name = std::getenv("TALVEX_STAGE_IMAGE");
    return name != nullptr && name[0] != '\0' ? name[0] : 'b';
}

// Whether the image carries add_score's MIPS code (TALVEX_STAGE_SCORE_ROUTINE
// "1"), for a code mod that hooks it.
bool with_score_routine() {
    const char* value = std::getenv("TALVEX_STAGE_SCORE_ROUTINE");
    return value != nullptr && std::string(value) == "1";
}

std::vector<func_entry> stage_code_section() {
    std::vector<func_entry> code = harness::boot_a::with_stand_ins(shell::game_code_functions(), harness::boot_b::stand_ins());
    stage::wrap(code, korvalis::address_of::draw_backdrop_layers, stage_backdrop_pass, g_draw_backdrop_layers);
    stage::wrap(code, korvalis::address_of::sin_q15, stage_backdrop_sin_q15, g_sin_q15);
    stage::wrap(code, korvalis::address_of::table_sin, stage_backdrop_table_sin, g_table_sin);
    return code;
}

} // namespace

int main(int argc, char** argv) {
    const char stage = chosen_stage();
    static const imagemanifest::BuiltImage built = stage::image(stage, with_score_routine());
    // The runtime keeps pointers into the code section for the whole run.
    static std::vector<func_entry> code = stage_code_section();
    // The driver's scripted game fires until it has taken as many chasers
    // as the stage asks for: two of stage C's endless wave, every chaser of
    // stage D's first wave (so that it clears and the next level starts).
    if (stage == 'c') {
        stage::install_driver(code, 2);
    } else if (stage == 'd') {
        stage::install_driver(code, harness::boot_d::wave_chasers);
    }
    // A test that listens to the run names a file (TALVEX_STAGE_AUDIO_FILE):
    // the audio output is recorded there and the sound starts are logged.
    // Its wrappers go in after the driver's, which finds the game's own
    // frame step by the routine it is; they call the entry they replace.
    stage_audio::install_from_environment(code);
    const talvex::GameEntry games[] = {built.entry};
    const shell::GameDefinition game {games, [] { korvalis::register_game_code(code); }};

    register_stage_microcode(built.rom);
    shell_ui::test_hooks::set_launcher_game(built.entry);
    // The UI's periodic decorations (the launcher's wave, hero and
    // subtitle, the focus pulse, the recording dot) stand still at 1.875 s
    // of their clock, so that the launcher, and the settings over its wave
    // or over a held game, look the same whenever a test grabs them;
    // 1.875 s is the middle of the focus pulse's 750 ms period, where a
    // focused row shows the full focus colour.
    talvexui::test_hooks::set_decoration_clock([] { return std::int64_t {1'875'000'000}; });
    talvexui::test_hooks::set_error_box_handler([](const char*, const char*) { return true; });
    shell::StartupOperations operations = shell::default_startup_operations();
    operations.connect_parts = [connect = operations.connect_parts] {
        connect();
        talvexui::UiParts parts = talvexui::get_ui_parts();
        parts.open_file = answered_file;
        parts.open_files = [] {
            const std::filesystem::path path = answered_file();
            return path.empty() ? std::vector<std::filesystem::path>() : std::vector<std::filesystem::path> {path};
        };
        talvexui::set_ui_parts(parts);
    };
    return shell::run_program(argc, argv, game, operations);
}
