// Hook slots at run time: the slot table, run_hook with the per-thread stack
// of saved contexts, and the hook-return exports that read it.
#include "talvex/mods/hooks.h"

#include "talvex/mods/mod_context.h"

#include "mod_system_state_internal.h"

#include "nucleon/base/errors.h"
#include "talvex/overlays.h"

#include <algorithm>
#include <cstdio>

namespace talvex::mods {

namespace {

std::vector<HookSlot>& hook_slot_table() {
    return mod_system_state().hook_slots;
}

// The contexts saved by the running hook slots of this thread, innermost on
// top, above one all-zero context that the exports read outside any hook.
std::vector<cpu_context>& hook_return_stack() {
    thread_local std::vector<cpu_context> stack(1);
    return stack;
}

// The bottom entry is never popped, so back() is valid even outside a hook. The reference must not
// be kept across a nested run_hook, whose push may move the stack.
const cpu_context& saved_return_context() {
    return hook_return_stack().back();
}

// Drops the upper half and repeats bit 31 through it: 0x80000000 becomes 0xFFFFFFFF80000000, and
// 0x7FFFFFFF stays as it is.
gpr sign_extend_32(gpr value) {
    return static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value))));
}

} // namespace

void reset_hooks() {
    hook_slot_table().clear();
}

// Has to precede set_hook_slot_at_return and register_hook, which index the table unchecked.
void set_hook_slot_count(std::size_t count) {
    hook_slot_table().resize(count);
}

// Must be set before sort_hooks, which picks the direction of the sort from it.
void set_hook_slot_at_return(std::size_t slot, bool at_return) {
    hook_slot_table()[slot].at_return = at_return;
}

void register_hook(std::size_t slot, std::uint64_t mod_index, GenericFunction function) {
    hook_slot_table()[slot].callbacks.push_back(ModCallback {mod_index, function});
}

void sort_hooks(const ModSystemContext& context) {
    for (HookSlot& slot : hook_slot_table()) {
        std::sort(slot.callbacks.begin(), slot.callbacks.end(), [&](const ModCallback& a, const ModCallback& b) {
            const std::size_t position_a = context.get_mod_order_index(static_cast<std::size_t>(a.mod_index));
            const std::size_t position_b = context.get_mod_order_index(static_cast<std::size_t>(b.mod_index));
            // Return hooks run in reverse, so that mods nest around the hooked function: with A
            // before B, the entry slot runs A, B and the return slot B, A. A mod without a
            // position thus comes last at entry and first at return.
            return slot.at_return ? position_a > position_b : position_a < position_b;
        });
    }
}

std::size_t hook_slot_count() {
    return hook_slot_table().size();
}

const HookSlot& get_hook_slot(std::size_t slot) {
    return hook_slot_table().at(slot);
}

void ModSystemContext::register_hook_exports() {
    overlays::register_export("talvexhook_get_return_s32", talvexhook_get_return_s32);
    overlays::register_export("talvexhook_get_return_u32", talvexhook_get_return_u32);
    overlays::register_export("talvexhook_get_return_ptr", talvexhook_get_return_ptr);
    overlays::register_export("talvexhook_get_return_s16", talvexhook_get_return_s16);
    overlays::register_export("talvexhook_get_return_u16", talvexhook_get_return_u16);
    overlays::register_export("talvexhook_get_return_s8", talvexhook_get_return_s8);
    overlays::register_export("talvexhook_get_return_u8", talvexhook_get_return_u8);
    overlays::register_export("talvexhook_get_return_s64", talvexhook_get_return_s64);
    overlays::register_export("talvexhook_get_return_u64", talvexhook_get_return_u64);
    overlays::register_export("talvexhook_get_return_float", talvexhook_get_return_float);
    overlays::register_export("talvexhook_get_return_double", talvexhook_get_return_double);
}

} // namespace talvex::mods

using talvex::mods::saved_return_context;
using talvex::mods::sign_extend_32;

extern "C" void run_hook(std::uint8_t* rdram, cpu_context* ctx, std::size_t slot) {
    const std::vector<talvex::mods::HookSlot>& table = talvex::mods::hook_slot_table();
    if (slot >= table.size()) {
        std::printf("Hook slot %zu triggered, but only %zu hook slots have been registered!\n", slot, table.size());
        nucleon::show_error_message("Encountered an error with loaded mods: hook slot out of bounds");
        NUCLEON_FATAL_EXIT(1);
    }
    std::vector<cpu_context>& stack = talvex::mods::hook_return_stack();
    // The saved copy serves two purposes: the return exports read the hooked function's result
    // from it, and the registers are restored from it after each callback. Exports write to the
    // live context, so a callback can ask for the result repeatedly.
    stack.push_back(*ctx);
    // By index: a hook that runs hooked code grows the stack, which may move it.
    const std::size_t saved = stack.size() - 1;
    for (const talvex::mods::ModCallback& callback : table[slot].callbacks) {
        talvex::mods::function_pointer(callback.function)(rdram, ctx);
        *ctx = stack[saved];
    }
    // Uncovers the context of the enclosing hook, if there is one, so its remaining callbacks read
    // their own return value again.
    stack.pop_back();
}

extern "C" void talvexhook_get_return_s32(std::uint8_t*, cpu_context* ctx) {
    ctx->r[2] = sign_extend_32(saved_return_context().r[2]);
}

// Shares the signed version because a 64-bit MIPS register holds 32-bit values sign-extended,
// unsigned ones and pointers included.
extern "C" void talvexhook_get_return_u32(std::uint8_t* rdram, cpu_context* ctx) {
    talvexhook_get_return_s32(rdram, ctx);
}

extern "C" void talvexhook_get_return_ptr(std::uint8_t* rdram, cpu_context* ctx) {
    talvexhook_get_return_s32(rdram, ctx);
}

extern "C" void talvexhook_get_return_s16(std::uint8_t*, cpu_context* ctx) {
    // Keeps the low 16 bits and extends their sign: 0x8001 becomes 0xFFFFFFFFFFFF8001.
    ctx->r[2] = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int16_t>(saved_return_context().r[2])));
}

extern "C" void talvexhook_get_return_u16(std::uint8_t*, cpu_context* ctx) {
    // Zero-extends instead, so 0x12348001 gives 0x8001.
    ctx->r[2] = static_cast<std::uint16_t>(saved_return_context().r[2]);
}

extern "C" void talvexhook_get_return_s8(std::uint8_t*, cpu_context* ctx) {
    // The same narrowing with 8 bits: 0xFF reads as -1.
    ctx->r[2] = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int8_t>(saved_return_context().r[2])));
}

extern "C" void talvexhook_get_return_u8(std::uint8_t*, cpu_context* ctx) {
    ctx->r[2] = static_cast<std::uint8_t>(saved_return_context().r[2]);
}

// A 64-bit result comes back as two 32-bit halves in r2 and r3, so each half is sign-extended on
// its own and the two are not joined.
extern "C" void talvexhook_get_return_s64(std::uint8_t*, cpu_context* ctx) {
    const cpu_context& saved = saved_return_context();
    ctx->r[2] = sign_extend_32(saved.r[2]);
    ctx->r[3] = sign_extend_32(saved.r[3]);
}

extern "C" void talvexhook_get_return_u64(std::uint8_t* rdram, cpu_context* ctx) {
    talvexhook_get_return_s64(rdram, ctx);
}

extern "C" void talvexhook_get_return_float(std::uint8_t*, cpu_context* ctx) {
    // Copies the raw 32 bits without a floating-point conversion, which keeps NaN patterns intact.
    ctx->f[0].u32l = saved_return_context().f[0].u32l;
}

// A double result is the pair f0/f1: through each context's odd-register view,
// f1 is the high half of f0's slot (FR = 0) or a slot of its own (FR = 1).
extern "C" void talvexhook_get_return_double(std::uint8_t*, cpu_context* ctx) {
    const cpu_context& saved = saved_return_context();
    ctx->f[0].u32l = saved.f[0].u32l;
    ctx->f_odd[0] = saved.f_odd[0];
}
