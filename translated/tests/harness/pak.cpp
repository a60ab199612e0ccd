/*
 * Builds a table of the pak routines from the shared list of replaced routines and registers each
 * at its address when the fixture is created. The fixture owns a temporary folder, which becomes
 * the application folder, and resets the services state both when it starts and when it ends. Its
 * helpers work directly on the program's pak under the pak's mutex, so a test sees and changes the
 * same notes as the routines.
 */
#include "harness/pak.h"

#include "game/services_state.h"
#include "talvex/game_registry.h"
#include "talvex/overlays.h"

#include <atomic>
#include <string>
#include <unistd.h>

namespace harness {

namespace {

struct Routine {
    std::uint32_t address;
    translated_func* func;
};
// The replaced routines the controller-pak emulation provides.
#define TALVEX_REPLACED_BY_pak(address, name) Routine {address, name},
// Routines of other providers expand to nothing and leave no table entry. Each provider named in
// the list needs a macro of this form, or the table does not compile.
#define TALVEX_REPLACED_BY_nucleon(address, name)
#define TALVEX_REPLACED_BY_shell(address, name)
#define TALVEX_REPLACED_ROUTINE(address, name, provider) TALVEX_REPLACED_BY_##provider(address, name)
const Routine pak_routines[] = {
#include "translated/game/routines/replaced.inc"
};
#undef TALVEX_REPLACED_ROUTINE
#undef TALVEX_REPLACED_BY_shell
#undef TALVEX_REPLACED_BY_nucleon
#undef TALVEX_REPLACED_BY_pak

// The process id separates test processes running at once, and the serial separates fixtures
// within one process. Only the path is made here.
std::filesystem::path fresh_folder() {
    static std::atomic<int> serial {0};
    return std::filesystem::temp_directory_path() /
        ("talvex_emulated_pak_" + std::to_string(::getpid()) + "_" + std::to_string(serial.fetch_add(1)));
}

} // namespace

EmulatedPak::EmulatedPak() : folder_(fresh_folder()) {
    // A process id can be reused, so a folder left by an earlier run is cleared before the new one
    // is made.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    talvex::set_app_folder_path(folder_);
    game::test_hooks::reset_services_state();
    for (const Routine& r : pak_routines) {
        talvex::overlays::add_loaded_function(static_cast<std::int32_t>(r.address), r.func);
    }
}

EmulatedPak::~EmulatedPak() {
    game::test_hooks::reset_services_state();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(folder_, ignored);
}

void EmulatedPak::inject(game::PakRoutine routine, std::vector<std::uint32_t> results) {
    game::test_hooks::inject_pak_results(routine, std::move(results));
}

game::ControllerPakNote EmulatedPak::note(std::size_t number) const {
    std::lock_guard lock(game::controller_pak_mutex());
    // Loads on first use, since a test may ask before any routine has touched the pak. The note is
    // copied out while the lock is still held.
    if (!game::controller_pak_loaded()) {
        game::load_controller_pak();
    }
    return game::controller_pak_notes().at(number);
}

void EmulatedPak::add_note(std::size_t number, const game::ControllerPakNote& note) {
    std::lock_guard lock(game::controller_pak_mutex());
    // Loading comes first so that the note is added to the pak's existing contents; the save then
    // happens under the same lock.
    if (!game::controller_pak_loaded()) {
        game::load_controller_pak();
    }
    game::controller_pak_notes().at(number) = note;
    game::save_controller_pak();
}

std::uint32_t EmulatedPak::free_bytes() const {
    std::lock_guard lock(game::controller_pak_mutex());
    return game::pak_capacity_bytes - game::pak_page_bytes * game::controller_pak_used_pages();
}

std::filesystem::path EmulatedPak::file() const {
    return game::controller_pak_path();
}

} // namespace harness
