#pragma once
// Hooks and events at run time: the two process-wide tables of mod functions,
// the dispatchers translated code calls (run_hook, talvex_trigger_event) and
// the eleven exports through which a hook reads what the hooked function
// returned.
//
// A hook slot stands for one hooked place (a game function's entry, or its
// return); its callbacks run in mod order at an entry and in reverse mod order
// at a return. An event's callbacks run in mod order. Every callback starts
// with the registers as they were when the slot or event fired, and whatever
// it does to the registers is undone afterwards; its writes to guest memory
// stay.
//
// Threads: the tables are filled by the load sequence on the Game Start
// Thread before game threads exist, then only read (no lock). The dispatchers
// and the exports run on game threads; each host thread has its own stack of
// saved contexts. The tables are never destroyed: a game thread may fire a
// hook until the process ends.

#include "talvex/cpu_context.h"
#include "talvex/mods/code_handle.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace talvex::mods {

class ModSystemContext;

// One registered function: the mod that registered it (its index among the
// opened mods) and the function.
struct ModCallback {
    std::uint64_t mod_index = 0;
    GenericFunction function;
};

struct HookSlot {
    std::vector<ModCallback> callbacks; // in call order
    bool at_return = false;             // the hooks run when the hooked function returns
};

using EventCallbacks = std::vector<ModCallback>; // in call order

// ---- Table operations (the load sequence; indices are not checked) -----------
void reset_hooks();
// Exactly `count` slots; new slots are empty and run at entry.
void set_hook_slot_count(std::size_t count);
void set_hook_slot_at_return(std::size_t slot, bool at_return);
void register_hook(std::size_t slot, std::uint64_t mod_index, GenericFunction function);
// Orders each slot's callbacks by their mod's position in the mod order:
// ascending at entry, descending at return. Mods of equal position keep no
// particular order.
void sort_hooks(const ModSystemContext& context);

void reset_events();
void set_event_count(std::size_t count);
void register_event_callback(std::size_t event_index, std::uint64_t mod_index, GenericFunction function);
// Orders each event's callbacks by their mod's position in the mod order.
void sort_event_callbacks(const ModSystemContext& context);

// ---- Reads (tests and diagnostics) -----------------------------------------------
std::size_t hook_slot_count();
std::size_t event_count();
const HookSlot& get_hook_slot(std::size_t slot);
const EventCallbacks& get_event_callbacks(std::size_t event_index);

} // namespace talvex::mods

extern "C" {
// Runs the callbacks of one hook slot. A slot not below the slot count ends the
// program ("Encountered an error with loaded mods: hook slot out of bounds").
void run_hook(std::uint8_t* rdram, cpu_context* ctx, std::size_t slot);
// Runs the callbacks of one event (global index: the game's events first, then
// each code mod's from its base event index). An index not below the event
// count ends the program ("… event index out of bounds").
void talvex_trigger_event(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t event_index);

// The hook-return exports. Each reads the context saved when the innermost
// running hook slot of the calling thread fired (all zeros outside any hook)
// and writes the current context: v0 (and v1) sign- or zero-extended from the
// width named, f0 (and f1) bit for bit.
void talvexhook_get_return_s32(std::uint8_t* rdram, cpu_context* ctx);
void talvexhook_get_return_u32(std::uint8_t* rdram, cpu_context* ctx);
void talvexhook_get_return_ptr(std::uint8_t* rdram, cpu_context* ctx);
void talvexhook_get_return_s16(std::uint8_t* rdram, cpu_context* ctx);
void talvexhook_get_return_u16(std::uint8_t* rdram, cpu_context* ctx);
void talvexhook_get_return_s8(std::uint8_t* rdram, cpu_context* ctx);
void talvexhook_get_return_u8(std::uint8_t* rdram, cpu_context* ctx);
void talvexhook_get_return_s64(std::uint8_t* rdram, cpu_context* ctx);
void talvexhook_get_return_u64(std::uint8_t* rdram, cpu_context* ctx);
void talvexhook_get_return_float(std::uint8_t* rdram, cpu_context* ctx);
void talvexhook_get_return_double(std::uint8_t* rdram, cpu_context* ctx);
}
