// Jumps and calls through registers and the link register, as the processor
// runs them (tests/fixtures/register_jumps.S, assembled by binutils): a jump
// goes to its register's value at the jump, whatever the delay slot does to
// the register, and every linking call leaves its address + 8 in $ra before
// its delay slot runs, linking branches also when they are not taken. Each
// case states the processor's results and is also run on the reference
// interpreter, whose registers (ra included), memory and host calls the
// generated code must give.
#include "live_fixture.h"

namespace N64Talvex {
// A namespace of its own: the unity build joins this file with others.
namespace register_jumps_test {

using test::ReferenceHostFunction;
using test::ReferenceMemory;
using test::ReferenceState;
using test::sext32;
using Calls = std::vector<std::string>;

constexpr std::uint32_t data_address = 0x80010000;
constexpr std::uint32_t stack_top = 0x8003FF00;
constexpr std::uint32_t stack_bottom = 0x80030000;
constexpr std::uint32_t window_size = 0x40000;
// Host functions the code reaches through registers.
constexpr std::uint32_t host_a = 0x80123450, host_b = 0x80123460, host_c = 0x80123470;

// The call a host function sees: where it was entered and the $ra it got.
std::string call_line(std::uint32_t address, std::uint64_t ra) {
    return fmt::format("call 0x{:08X} ra=0x{:08X}", address, static_cast<std::uint32_t>(ra));
}

std::string hex(std::uint64_t value) {
    return fmt::format("0x{:016X}", value);
}

Calls& reference_calls() {
    static Calls calls;
    return calls;
}

std::uint32_t looked_up = 0;

LiveGeneratorInputs inputs_with_hosts() {
    LiveGeneratorInputs inputs = test::recording_inputs();
    inputs.get_function = [](std::int32_t address) -> GeneratedFunction* {
        looked_up = static_cast<std::uint32_t>(address);
        return [](std::uint8_t*, cpu_context* c) { test::runtime_calls().push_back(call_line(looked_up, c->r[31])); };
    };
    return inputs;
}

std::uint32_t host_addresses[] = {host_a, host_b, host_c};

std::vector<ReferenceHostFunction> reference_hosts() {
    std::vector<ReferenceHostFunction> hosts;
    for (std::uint32_t& address : host_addresses) {
        hosts.push_back({address,
            [](ReferenceState& s, ReferenceMemory&, void* user) {
                reference_calls().push_back(call_line(*static_cast<const std::uint32_t*>(user), s.gpr[31]));
            },
            &address});
    }
    return hosts;
}

class RegisterJumpsTest : public test::LiveTest {
protected:
    void SetUp() override {
        LiveTest::SetUp();
        context = test::fixture_context(N64TALVEX_FIXTURE_DIR, std::string("register_jumps"));
        output = test::translate_and_link(context, inputs_with_hosts());
        ASSERT_TRUE(output.good);
    }

    Context context;
    LiveGeneratorOutput output;
};

// A register the case expects: a value, or the function's address plus
// `link` (the return address of its call).
struct Expected {
    int reg;
    std::uint64_t value;
    bool link = false;
};
Expected holds(int reg, std::uint32_t v) {
    return {reg, sext32(v)};
}
Expected returns_to(int reg) {
    return {reg, 0, true};
}

struct Case {
    const char* function;
    std::uint32_t t9, a0, a2;
    // Where the call sits in the function: its return address is the
    // function's address + link (0: none, a tail call returns to the caller).
    std::uint32_t link;
    Calls calls; // "call <target>" of the host calls, each seeing ra = the return address
    std::vector<Expected> registers;
};

TEST_F(RegisterJumpsTest, TargetsAndReturnAddressesAreThoseOfTheProcessor) {
    using namespace test::mips;
    const Case cases[] = {
        // jalr $t9; addiu $t9, $t9, 0x10 calls what t9 held at the jalr.
        {"jalr_slot_changes_target", host_a, 0, 0, 16, {"call 0x80123450"}, {holds(t9, host_b)}},
        // A load into the jump register in the slot: the old value is called.
        {"jalr_slot_loads_target", host_a, data_address, 0, 16, {"call 0x80123450"}, {holds(t9, host_c)}},
        // The slot of jalr, jal and bal reads the return address; the callee
        // gets it too.
        {"jalr_slot_reads_ra", host_b, 0, 0, 16, {"call 0x80123460"}, {returns_to(a1)}},
        {"jal_slot_and_callee_read_ra", 0, 0, 0, 16, {}, {returns_to(a1), returns_to(v0)}},
        {"bal_slot_and_callee_read_ra", 0, 0, 0, 16, {}, {returns_to(a1), returns_to(v0)}},
        // A linking branch not taken still links: bltzal runs its slot,
        // bgezall skips it.
        {"bltzal_not_taken_links", 0, 0, 5, 16, {}, {returns_to(a1), holds(v0, 0)}},
        {"bgezall_not_taken_links", 0, 0, 0xFFFFFFFF, 16, {}, {holds(a1, 0), returns_to(a3), holds(v0, 0)}},
        // A table dispatch whose slot overwrites the register: the entry
        // selected before the slot is taken.
        {"table_slot_changes_register", 0, 1, 0, 0, {}, {holds(v0, 11), holds(t0, 7)}},
        {"table_slot_changes_register", 0, 0, 0, 0, {}, {holds(v0, 10), holds(t0, 7)}},
        // An indirect tail call whose slot changes its register.
        {"tail_call_slot_changes_target", host_a, 0, 0, 0, {"call 0x80123450"}, {holds(t9, host_b)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} (a0 0x{:X})", c.function, c.a0));
        const std::size_t f = test::function_named(context, c.function);
        const std::uint32_t return_address = c.link != 0 ? context.functions[f].vram + c.link : test::reference_return_address;
        ReferenceState state;
        state.gpr[29] = sext32(stack_top);
        state.gpr[31] = sext32(test::reference_return_address);
        state.gpr[25] = sext32(c.t9);
        state.gpr[4] = sext32(c.a0);
        state.gpr[6] = sext32(c.a2);
        ReferenceMemory memory(0x80000000, window_size);
        memory.load(context.sections[0].ram_addr, context.rom);
        memory.write(data_address, 4, host_c);
        copy_to_rdram(memory, rdram);
        ctx.reset();
        test::copy_registers(state, ctx);

        reference_calls().clear();
        const test::ReferenceRun reference = test::run_reference(state, memory, context.functions[f].vram, 10000, reference_hosts());
        ASSERT_TRUE(reference.ok) << reference.error;
        test::runtime_calls().clear();
        output.functions[f](rdram, &ctx);

        // The processor's results.
        Calls expected_calls;
        for (const std::string& call : c.calls) {
            expected_calls.push_back(call + fmt::format(" ra=0x{:08X}", return_address));
        }
        EXPECT_EQ(reference_calls(), expected_calls) << "the reference interpreter";
        EXPECT_EQ(test::runtime_calls(), expected_calls);
        for (const Expected& e : c.registers) {
            const std::uint64_t wanted = e.link ? sext32(return_address) : e.value;
            EXPECT_EQ(hex(state.gpr[e.reg]), hex(wanted)) << "r" << e.reg << " on the reference interpreter";
            EXPECT_EQ(hex(ctx.r[e.reg]), hex(wanted)) << "r" << e.reg;
        }
        // Everything else as the reference left it, $ra included.
        const std::vector<std::string> differences = test::compare_runs(state, memory, ctx, rdram, stack_bottom, stack_top + 0x100);
        EXPECT_TRUE(differences.empty()) << test::joined(differences);
        EXPECT_EQ(hex(ctx.r[31]), hex(state.gpr[31])) << "ra";
    }
}

} // namespace register_jumps_test
} // namespace N64Talvex
