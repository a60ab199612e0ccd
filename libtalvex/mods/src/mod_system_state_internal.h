#pragma once
// The mod system's whole process-wide state, in one record.
//
// Owner: mod_system_state() (mod_system_state.cpp). Created on first use and
// never destroyed: game threads may run hooks, trigger events and call import
// stubs until the process ends.
//
// Members:
// - context: the process's mod system context, made on the first call of
//   process_context() and not before (its constructor starts the saver thread
//   and reads the game's event count, known only once games are registered);
// - hook_slots, events: the hook and event tables, written by the load
//   sequence under mod_system_mutex() and read by game threads without a lock
//   (mod_hooks.cpp, mod_events.cpp);
// - stub_runtime: the one runtime the import stubs are carved from, owner of
//   their executable memory (code_binding.cpp);
// - folder_listing_order, saver_write_hook: the seams tests set
//   (test_hooks::set_folder_listing_order, set_saver_write_hook).
//
// The record adds no lock of its own. Tests put back what they change with
// test_hooks::reset_mod_system_state() (talvex/mods/mod_system_state.h).
//
// Not in the record: each thread's stack of saved hook contexts (thread_local,
// mod_hooks.cpp).

#include "talvex/mods/hooks.h"
#include "talvex/mods/mod_context.h"

#include <asmjit/core.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

namespace talvex::mods {

struct ModSystemState {
    std::once_flag context_made;
    ModSystemContext* context = nullptr;

    std::vector<HookSlot> hook_slots;
    std::vector<EventCallbacks> events;

    asmjit::JitRuntime stub_runtime;

    std::function<void(std::vector<std::filesystem::path>&)> folder_listing_order;
    std::function<void()> saver_write_hook;
};

ModSystemState& mod_system_state();

// The process's context, made on first use.
ModSystemContext& process_context();

} // namespace talvex::mods
