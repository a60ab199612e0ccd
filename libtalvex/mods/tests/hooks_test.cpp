// Hooks and events at run time: the order the sorts give, registers restored
// after each callback, the return exports inside and outside hooks, nested
// hooks, and the fatal ends of indices out of range.
#include "talvex/core_state.h"
#include "talvex/mods/hooks.h"
#include "talvex/mods/mod_system_state.h"

#include "mod_context_fixture.h"

#include "talvex/overlays.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

using namespace talvex::mods;
using modtools::ModJson;
using ::testing::ElementsAre;

std::vector<std::string> g_trace;

// A callback that writes its name into the trace.
template <char Name>
void trace_call(std::uint8_t*, cpu_context*) {
    g_trace.push_back(std::string(1, Name));
}

class Hooks : public talvex_test::ModContextFixture {
protected:
    void SetUp() override {
        ModContextFixture::SetUp();
        g_trace.clear();
        talvex::mods::test_hooks::reset_mod_system_state();
    }
    void TearDown() override {
        talvex::mods::test_hooks::reset_mod_system_state();
        ModContextFixture::TearDown();
    }
};

TEST_F(Hooks, EntryAndEventCallbacksRunInModOrderAndReturnHooksInReverse) {
    for (const char* id : {"mod_a", "mod_b", "mod_c"}) {
        add_mod(ModJson(id));
    }
    scan();
    talvex_test::write_text(mods_json(), R"({"mod_order": ["mod_a", "mod_b", "mod_c"], "enabled_mods": []})");
    context().set_mods_config_path(mods_json());
    context().load_mods_config();
    const std::size_t a = index_of("mod_a");
    const std::size_t b = index_of("mod_b");
    const std::size_t c = index_of("mod_c");

    set_hook_slot_count(2);
    set_hook_slot_at_return(1, true);
    set_event_count(1);
    // Registered out of order, as binding meets the mods.
    const std::pair<std::size_t, translated_func*> registrations[] = {{c, trace_call<'C'>}, {a, trace_call<'A'>}, {b, trace_call<'B'>}};
    for (const auto& [mod, function] : registrations) {
        register_hook(0, mod, function);
        register_hook(1, mod, function);
        register_event_callback(0, mod, function);
    }
    sort_hooks(context());
    sort_event_callbacks(context());

    cpu_context ctx;
    run_hook(nullptr, &ctx, 0);
    EXPECT_THAT(g_trace, ElementsAre("A", "B", "C"));
    g_trace.clear();
    run_hook(nullptr, &ctx, 1);
    EXPECT_THAT(g_trace, ElementsAre("C", "B", "A"));
    g_trace.clear();
    talvex_trigger_event(nullptr, &ctx, 0);
    EXPECT_THAT(g_trace, ElementsAre("A", "B", "C"));
}

// Every callback starts from the registers the slot fired with, and the
// hooked code goes on with them; guest memory writes stay.
void clobber(std::uint8_t* memory, cpu_context* ctx) {
    memory[0] = 0x42;
    ctx->r[4] = 99;
    ctx->r[29] -= 64;
    ctx->f[12].d = -1.0;
}
std::vector<gpr> g_seen_a0;
void see_a0(std::uint8_t*, cpu_context* ctx) {
    g_seen_a0.push_back(ctx->r[4]);
}

TEST_F(Hooks, RegisterChangesOfACallbackAreUndone) {
    set_hook_slot_count(2);
    set_event_count(1);
    register_hook(1, 0, clobber);
    register_hook(1, 0, see_a0);
    register_event_callback(0, 0, clobber);
    register_event_callback(0, 0, see_a0);
    std::uint8_t memory[4] = {};
    for (int event = 0; event < 2; ++event) {
        SCOPED_TRACE(event ? "event" : "hook");
        g_seen_a0.clear();
        memory[0] = 0;
        cpu_context ctx;
        ctx.r[4] = 7;
        ctx.r[29] = 0x801FFF00u;
        ctx.f[12].d = 2.5;
        const cpu_context before = ctx;
        if (event) {
            talvex_trigger_event(memory, &ctx, 0);
        } else {
            run_hook(memory, &ctx, 1);
        }
        EXPECT_THAT(g_seen_a0, ElementsAre(7u));
        // Registers as before, the odd-register view still the context's own.
        EXPECT_EQ(std::memcmp(&ctx, &before, offsetof(cpu_context, f_odd)), 0);
        EXPECT_EQ(reinterpret_cast<std::uint8_t*>(ctx.f_odd), reinterpret_cast<std::uint8_t*>(&ctx) + 260);
        EXPECT_EQ(memory[0], 0x42);
    }
    // An empty slot changes nothing either.
    cpu_context ctx;
    ctx.r[2] = 5;
    run_hook(memory, &ctx, 0);
    EXPECT_EQ(ctx.r[2], 5u);
}

// ---- Return exports ------------------------------------------------------------------

translated_func* g_export = nullptr;
cpu_context g_export_result;
void call_export(std::uint8_t* rdram, cpu_context* ctx) {
    ctx->r[2] = 0xDEAD; // the export must replace what the hook holds
    g_export(rdram, ctx);
    g_export_result = *ctx;
}

TEST_F(Hooks, ReturnExportsReadWhatTheHookedFunctionReturned) {
    const struct {
        const char* name;
        translated_func* function;
        gpr v0;
        gpr v1;
        gpr want_v0;
        gpr want_v1;
    } cases[] = {
        {"u8", talvexhook_get_return_u8, 0x1FF, 0, 0xFF, 0},
        {"s8", talvexhook_get_return_s8, 0x1FF, 0, 0xFFFFFFFFFFFFFFFFu, 0},
        {"u16", talvexhook_get_return_u16, 0x18000, 0, 0x8000, 0},
        {"s16", talvexhook_get_return_s16, 0x18000, 0, 0xFFFFFFFFFFFF8000u, 0},
        {"s32", talvexhook_get_return_s32, 0x0000000180000000u, 0, 0xFFFFFFFF80000000u, 0},
        {"u32", talvexhook_get_return_u32, 0x80000000u, 0, 0xFFFFFFFF80000000u, 0},
        {"ptr", talvexhook_get_return_ptr, 0x80123450u, 0, 0xFFFFFFFF80123450u, 0},
        {"s64", talvexhook_get_return_s64, 0x12345678u, 0x9ABCDEF0u, 0x12345678u, 0xFFFFFFFF9ABCDEF0u},
        {"u64", talvexhook_get_return_u64, 0x80000001u, 2, 0xFFFFFFFF80000001u, 2},
    };
    set_hook_slot_count(1);
    set_hook_slot_at_return(0, true);
    register_hook(0, 0, call_export);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        g_export = k.function;
        cpu_context ctx;
        ctx.r[2] = k.v0;
        ctx.r[3] = k.v1;
        run_hook(nullptr, &ctx, 0);
        EXPECT_EQ(g_export_result.r[2], k.want_v0);
        if (k.function == talvexhook_get_return_s64 || k.function == talvexhook_get_return_u64) {
            EXPECT_EQ(g_export_result.r[3], k.want_v1);
        }
        EXPECT_EQ(ctx.r[2], k.v0); // the hooked function's own result is untouched
    }
}

TEST_F(Hooks, FloatAndDoubleResultsArriveBitForBit) {
    set_hook_slot_count(1);
    set_hook_slot_at_return(0, true);
    register_hook(0, 0, call_export);
    for (const std::uint8_t fr : {0, 1}) {
        SCOPED_TRACE(fr ? "FR = 1" : "FR = 0");
        cpu_context ctx;
        ctx.fr_mode = fr;
        ctx.point_odd_view();
        // A double result in the pair f0/f1 as each mode holds it.
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(-123.456);
        ctx.f[0].u32l = static_cast<std::uint32_t>(bits);
        ctx.f_odd[0] = static_cast<std::uint32_t>(bits >> 32);
        g_export = talvexhook_get_return_double;
        run_hook(nullptr, &ctx, 0);
        EXPECT_EQ(g_export_result.f[0].u32l, static_cast<std::uint32_t>(bits));
        EXPECT_EQ(g_export_result.f_odd[0], static_cast<std::uint32_t>(bits >> 32));
        if (fr == 0) {
            EXPECT_EQ(g_export_result.f[0].d, -123.456);
        }
        ctx.f[0].fl = 0.75f;
        g_export = talvexhook_get_return_float;
        run_hook(nullptr, &ctx, 0);
        EXPECT_EQ(g_export_result.f[0].fl, 0.75f);
    }
}

TEST_F(Hooks, OutsideAnyHookTheExportsGiveZero) {
    // A thread of its own: its stack holds only the zero context.
    std::thread([] {
        cpu_context ctx;
        ctx.r[2] = 77;
        ctx.f[0].fl = 3.0f;
        talvexhook_get_return_s32(nullptr, &ctx);
        talvexhook_get_return_float(nullptr, &ctx);
        EXPECT_EQ(ctx.r[2], 0u);
        EXPECT_EQ(ctx.f[0].fl, 0.0f);
    }).join();
}

// A return hook of slot 0 calls a function hooked at slot 1 (which returns
// its own value), many levels deep so that the saved contexts move in
// memory; each level reads its own result before and after the inner call.
int g_depth = 0;
std::vector<std::pair<gpr, gpr>> g_nested_reads;
void nested_hook(std::uint8_t* rdram, cpu_context* ctx) {
    cpu_context probe = *ctx;
    talvexhook_get_return_s32(rdram, &probe);
    const gpr before = probe.r[2];
    if (++g_depth < 40) {
        // The inner "function" returns depth * 10, then its return hook runs.
        ctx->r[2] = static_cast<gpr>(g_depth * 10);
        run_hook(rdram, ctx, 0);
    }
    talvexhook_get_return_s32(rdram, &probe);
    g_nested_reads.emplace_back(before, probe.r[2]);
}

TEST_F(Hooks, NestedHooksEachReadTheirOwnResult) {
    set_hook_slot_count(1);
    set_hook_slot_at_return(0, true);
    register_hook(0, 0, nested_hook);
    g_depth = 0;
    g_nested_reads.clear();
    cpu_context ctx;
    ctx.r[2] = 5;
    run_hook(nullptr, &ctx, 0);
    ASSERT_EQ(g_nested_reads.size(), 40u);
    // Innermost first: level n (0 = outermost) read n * 10 (5 for level 0).
    for (std::size_t i = 0; i < g_nested_reads.size(); ++i) {
        const std::size_t level = g_nested_reads.size() - 1 - i;
        const gpr expected = level == 0 ? 5 : static_cast<gpr>(level * 10);
        EXPECT_EQ(g_nested_reads[i].first, expected) << "level " << level;
        EXPECT_EQ(g_nested_reads[i].second, expected) << "level " << level;
    }
    EXPECT_EQ(ctx.r[2], 5u);
}

TEST_F(Hooks, TheElevenReturnExportsAreRegisteredByName) {
    talvex::test_hooks::reset_core_state();
    talvex::mods::test_hooks::set_mod_context(&context());
    talvex::mods::register_hook_exports();
    talvex::mods::test_hooks::set_mod_context(nullptr);
    const std::pair<const char*, translated_func*> exports[] = {
        {"talvexhook_get_return_s32", talvexhook_get_return_s32},
        {"talvexhook_get_return_u32", talvexhook_get_return_u32},
        {"talvexhook_get_return_ptr", talvexhook_get_return_ptr},
        {"talvexhook_get_return_s16", talvexhook_get_return_s16},
        {"talvexhook_get_return_u16", talvexhook_get_return_u16},
        {"talvexhook_get_return_s8", talvexhook_get_return_s8},
        {"talvexhook_get_return_u8", talvexhook_get_return_u8},
        {"talvexhook_get_return_s64", talvexhook_get_return_s64},
        {"talvexhook_get_return_u64", talvexhook_get_return_u64},
        {"talvexhook_get_return_float", talvexhook_get_return_float},
        {"talvexhook_get_return_double", talvexhook_get_return_double},
    };
    for (const auto& [name, function] : exports) {
        EXPECT_EQ(talvex::overlays::find_export(name), function) << name;
    }
    talvex::test_hooks::reset_core_state();
}

// ---- Indices out of range end the program -----------------------------------------------

[[noreturn]] void fire(bool event) {
    // The printed line reaches the parent too, before the error.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    setvbuf(stdout, nullptr, _IONBF, 0);
    set_hook_slot_count(3);
    set_event_count(2);
    cpu_context ctx;
    if (event) {
        talvex_trigger_event(nullptr, &ctx, 2);
    } else {
        run_hook(nullptr, &ctx, 3);
    }
    std::exit(0);
}

TEST(HooksDeathTest, ASlotOrEventPastTheCountIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Line by line: Windows' death tests know only simple regular
    // expressions, and its text streams end lines with "\r\n".
    using ::testing::AllOf;
    using ::testing::HasSubstr;
    EXPECT_EXIT(fire(false), ::testing::ExitedWithCode(1),
        AllOf(HasSubstr("Hook slot 3 triggered, but only 3 hook slots have been registered!"),
            HasSubstr("Encountered an error with loaded mods: hook slot out of bounds"), HasSubstr("Exiting with exit status '1'")));
    EXPECT_EXIT(fire(true), ::testing::ExitedWithCode(1),
        AllOf(HasSubstr("Event 2 triggered, but only 2 events have been registered!"),
            HasSubstr("Encountered an error with loaded mods: event index out of bounds"), HasSubstr("Exiting with exit status '1'")));
}

} // namespace
