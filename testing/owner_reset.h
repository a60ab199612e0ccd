#pragma once
// The one reset of every process-wide owner a test program can reach, for
// the fixtures (and benchmarks) that start from a clean process: each
// library's own test reset, called top layer first.
//
// Which owners: those whose library the program links. A library's public
// headers are on a program's include path exactly when it links the library,
// so each owner is reset when its header is found (__has_include); a test of
// the OS layer resets the OS layer and the runtime core, a test of the UI
// everything from the UI down. No program links a library for this header.
//
// The order, and why: from the top layer down. A library's state may hold
// hooks into the libraries beneath it (the menus' and the UI's services in
// the input layer, the shell's callbacks in the OS layer's tables, the mod
// context's games in the core's registry, the mod system's tables of mod
// code), never the other way round, so
// each reset runs while everything it may still reach is intact, and nothing
// reset earlier is left pointing at state reset after it. Last the OS layer
// (which forgets the shell's callback tables before anything else) and then
// the runtime core (which joins the save writer before it clears the run
// state the OS layer's threads read).
//
//   1. the program's input callbacks (talvex_program; their input layer)
//   2. the launcher's decoration (talvex_shell_ui)
//   3. the menus (talvexui_menus; unhooks the input services they connected)
//   4. the UI framework (talvexui; the UI must be shut down)
//   5. the UI engine (uiengine; forgets the UI framework's interfaces)
//   6. the renderer application (ostrel_app; no Application alive: its
//      dialog thread and the interface made ahead end here)
//   7. the shell (talvex_shell)
//   8. the translated game's host side (translated)
//   9. the native hooks (talvex_native_hooks)
//  10. the controller pak and the mod data containers (talvex_game)
//  11. the mod system's hook and event tables and test seams (talvex_mods)
//  12. the input layer (talvexinput; before SDL_Quit frees the controllers)
//  13. the game start (talvex_runtime)
//  14. the OS layer (nucleon, its error callbacks with it)
//  15. the runtime core (talvex)
//
// The renderer application comes after the UI, which may hold a renderer
// application through its render context, and before everything the
// renderer links. The renderer's lower libraries have no test reset: the
// interpreter's record is a counter that must stay unique in the process,
// vantil's the first-use log a test installs and takes back, and its Vulkan
// backend's the loaded driver libraries.
//
// Left to each fixture: what is not process-wide state (files, windows, SDL
// subsystems) and the seams a test installs (time sources, mod contexts,
// device queues), which the fixture that installed them takes back.
//
// Tests only: no UI running, no game thread, no OS-layer thread.

#if __has_include("program/program_state.h")
#include "program/program_state.h"
#define TALVEX_OWNER_RESET_PROGRAM 1
#endif
#if __has_include("shell_ui/launcher_decoration.h")
#include "shell_ui/launcher_decoration.h"
#define TALVEX_OWNER_RESET_SHELL_UI 1
#endif
#if __has_include("talvexui/menus/menus_state.h")
#include "talvexui/menus/menus_state.h"
#define TALVEX_OWNER_RESET_MENUS 1
#endif
#if __has_include("talvexui/process_state.h")
#include "talvexui/process_state.h"
#define TALVEX_OWNER_RESET_UI 1
#endif
#if __has_include("uiengine/core.h")
#include "uiengine/core.h"
#define TALVEX_OWNER_RESET_UI_ENGINE 1
#endif
#if __has_include("ostrel/app/app_state.h")
#include "ostrel/app/app_state.h"
#define TALVEX_OWNER_RESET_RENDERER_APP 1
#endif
#if __has_include("shell/shell_state.h")
#include "shell/shell_state.h"
#define TALVEX_OWNER_RESET_SHELL 1
#endif
#if __has_include("translated/host_state.h")
#include "translated/host_state.h"
#define TALVEX_OWNER_RESET_TRANSLATED 1
#endif
#if __has_include("native_hooks/settings.h")
#include "native_hooks/settings.h"
#define TALVEX_OWNER_RESET_NATIVE_HOOKS 1
#endif
#if __has_include("game/services_state.h")
#include "game/services_state.h"
#define TALVEX_OWNER_RESET_GAME 1
#endif
#if __has_include("talvex/mods/mod_system_state.h")
#include "talvex/mods/mod_system_state.h"
#define TALVEX_OWNER_RESET_MODS 1
#endif
#if __has_include("talvexinput/input_state.h")
#include "talvexinput/input_state.h"
#define TALVEX_OWNER_RESET_INPUT 1
#endif
#if __has_include("talvex/runtime/runtime.h")
#include "talvex/runtime/runtime.h"
#define TALVEX_OWNER_RESET_RUNTIME 1
#endif
#if __has_include("nucleon/runtime_state.h")
#include "nucleon/runtime_state.h"
#define TALVEX_OWNER_RESET_OS_LAYER 1
#endif
#include "talvex/core_state.h"

namespace talvex_test {

// Static: the owners found differ between a test program and a test-support
// library built with fewer libraries, so each file keeps its own copy rather
// than one inline definition that the linker would pick for all of them.
static inline void reset_process_owners() {
#ifdef TALVEX_OWNER_RESET_PROGRAM
    shell::test_hooks::reset_program_state();
#endif
#ifdef TALVEX_OWNER_RESET_SHELL_UI
    shell_ui::test_hooks::reset_launcher_decoration();
#endif
#ifdef TALVEX_OWNER_RESET_MENUS
    talvexui::test_hooks::reset_menus_state();
#endif
#ifdef TALVEX_OWNER_RESET_UI
    talvexui::test_hooks::reset_process_state();
#endif
#ifdef TALVEX_OWNER_RESET_UI_ENGINE
    uiengine::test_hooks::reset_engine();
#endif
#ifdef TALVEX_OWNER_RESET_RENDERER_APP
    Ostrel::test_hooks::resetAppState();
#endif
#ifdef TALVEX_OWNER_RESET_SHELL
    shell::test_hooks::reset_shell_state();
#endif
#ifdef TALVEX_OWNER_RESET_TRANSLATED
    korvalis::test_hooks::reset_host_state();
#endif
#ifdef TALVEX_OWNER_RESET_NATIVE_HOOKS
    native_hooks::test_hooks::reset_native_hooks();
#endif
#ifdef TALVEX_OWNER_RESET_GAME
    game::test_hooks::reset_services_state();
#endif
#ifdef TALVEX_OWNER_RESET_MODS
    talvex::mods::test_hooks::reset_mod_system_state();
#endif
#ifdef TALVEX_OWNER_RESET_INPUT
    talvexinput::test_hooks::reset_input_state();
#endif
#ifdef TALVEX_OWNER_RESET_RUNTIME
    talvex::test_hooks::reset_game_start();
#endif
#ifdef TALVEX_OWNER_RESET_OS_LAYER
    nucleon::test_hooks::reset_runtime_state();
#endif
    talvex::test_hooks::reset_core_state();
}

} // namespace talvex_test
