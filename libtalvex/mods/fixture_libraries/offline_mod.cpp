// The end-to-end test's code mod "mod_a" translated ahead of time by hand:
// the library an offline mod ships beside its archive. Its functions do what
// the MIPS functions of fixtures/mod_a.S do, through the variables the mod
// system fills in (linked -Bsymbolic, so a variable named like a runtime
// function, get_function for one, is the library's own).
#include "fixture_export.h"
#include "talvex/cpu_context.h"
#include "talvex/guest_memory.h"

#include <cstdint>

namespace {
constexpr std::uint32_t trace_address = 0x80300000u;
constexpr std::uint32_t mark_address = 0x80300004u;

void add_to_trace(std::uint8_t* rdram, std::uint32_t digit) {
    talvex::store_u32(rdram, trace_address, talvex::load_u32(rdram, trace_address) * 10 + digit);
}
} // namespace

extern "C" {
FIXTURE_EXPORT std::int32_t talvex_api_version = 1;
FIXTURE_EXPORT translated_func* imported_funcs[2];
FIXTURE_EXPORT translated_func* reference_symbol_funcs[1];
FIXTURE_EXPORT std::uint32_t base_event_index;
FIXTURE_EXPORT void (*talvex_trigger_event)(std::uint8_t*, cpu_context*, std::uint32_t);
FIXTURE_EXPORT void* get_function;
FIXTURE_EXPORT void* cop0_status_write;
FIXTURE_EXPORT void* cop0_status_read;
FIXTURE_EXPORT void* switch_error;
FIXTURE_EXPORT void* do_break;
FIXTURE_EXPORT const std::uint32_t* reference_section_addresses;
#ifndef OMIT_SECTION_ADDRESSES
FIXTURE_EXPORT std::int32_t section_addresses[2];
#else
// The variant without the last variable the mod system looks up.
std::int32_t section_addresses[2];
#endif

// replace_fn: game_export() + b_value() + game_f0() + 100.
FIXTURE_EXPORT void mod_func_0(std::uint8_t* rdram, cpu_context* ctx) {
    imported_funcs[0](rdram, ctx);
    std::int64_t sum = static_cast<std::int32_t>(ctx->r[2]);
    imported_funcs[1](rdram, ctx);
    sum += static_cast<std::int32_t>(ctx->r[2]);
    reference_symbol_funcs[0](rdram, ctx);
    sum += static_cast<std::int32_t>(ctx->r[2]);
    ctx->r[2] = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(sum + 100)));
}
// entry_hook and return_hook.
FIXTURE_EXPORT void mod_func_1(std::uint8_t* rdram, cpu_context*) {
    add_to_trace(rdram, 1);
}
FIXTURE_EXPORT void mod_func_2(std::uint8_t* rdram, cpu_context* ctx) {
    add_to_trace(rdram, 4);
    ctx->r[2] = static_cast<gpr>(-1);
}
// fire (exported under its name): counter += 1, then raises "ping".
FIXTURE_EXPORT void fire(std::uint8_t* rdram, cpu_context* ctx) {
    const auto counter = static_cast<std::uint32_t>(section_addresses[1]) + 4;
    talvex::store_u32(rdram, counter, talvex::load_u32(rdram, counter) + 1);
    talvex_trigger_event(rdram, ctx, base_event_index + 0);
}
// on_ping: mark = *counter_pointer + 76.
FIXTURE_EXPORT void mod_func_4(std::uint8_t* rdram, cpu_context*) {
    const std::uint32_t pointer = talvex::load_u32(rdram, static_cast<std::uint32_t>(section_addresses[1]) + 8);
    talvex::store_u32(rdram, mark_address, talvex::load_u32(rdram, pointer) + 76);
}
}
