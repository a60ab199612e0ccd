// A test program: the program's whole start-up over the stage B image of the
// game (the translated game's fixtures) instead of the game's own entry
// table, the launcher's rows built for that image's entry, with the file dialogs answering with the file named by the
// environment value TALVEX_STAGE_ROM (no answer, as a cancelled dialog,
// without it), and error boxes only printed ("[ERROR] …" on standard output):
// no one answers a box on the test's display. The end-to-end test loads the
// stage's ROM through the launcher with it and starts the game.
#include "program/program.h"
#include "shell/game_code.h"

#include "harness/boot_b.h"
#include "shell_ui/launcher_decoration.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_parts.h"
#include "translated/game.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

std::filesystem::path answered_file() {
    const char* path = std::getenv("TALVEX_STAGE_ROM");
    return path != nullptr ? std::filesystem::path(path) : std::filesystem::path();
}

} // namespace

int main(int argc, char** argv) {
    static const imagemanifest::BuiltImage built = harness::boot_b::image();
    // The runtime keeps pointers into the code section for the whole run.
    static std::vector<func_entry> code = harness::boot_b::code_section(shell::game_code_functions());
    const talvex::GameEntry games[] = {built.entry};
    const shell::GameDefinition game {games, [] { korvalis::register_game_code(code); }};

    shell_ui::test_hooks::set_launcher_game(built.entry);
    talvexui::test_hooks::set_error_box_handler([](const char*, const char*) {});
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
