// The live generator's frame, calls, labels, blocks, jump tables, runtime
// requests and linking, run on guest memory.
#include "live_fixture.h"

#include "nucleon/threads.h"

#include <sstream>

namespace N64Talvex {
namespace {

using namespace test::mips;
using test::Body;
using Calls = std::vector<std::string>;

// A function at `address` that dispatches on a0 through the two-entry table
// at `table`: v0 = 10 for entry 0, 11 for entry 1.
std::vector<std::uint32_t> dispatch(std::uint32_t address, std::uint32_t table) {
    (void)address;
    // The lw offset is sign-extended, so the upper half is rounded up by 0x8000 to make up for a
    // low half with bit 15 set. Table 0x80000428 splits into 0x8000 and 0x428; a table at
    // 0x80008010 would need 0x8001, since its low half counts as -0x7FF0.
    const auto hi = static_cast<std::int32_t>((table + 0x8000) >> 16);
    const auto lo = static_cast<std::int16_t>(table & 0xFFFF);
    // Word order matters to the callers: the jr that dispatches is at +16, the two targets are at
    // +24 and +32, and the ten words end at +40. Adding or removing an instruction means changing
    // the offsets in add_dispatch and the relocations that point at the lui (+4) and the lw (+12).
    return {sll(t0, a0, 2), lui(at, hi), addu(at, at, t0), lw(t0, lo, at), jr(t0), nop(), jr(ra), addiu(v0, zero, 10), jr(ra),
        addiu(v0, zero, 11)};
}

// Adds a dispatch function and its table; returns the function's index.
std::size_t add_dispatch(Body& body, const std::string& name) {
    // Must be read before body.add, which moves next_address past the new function.
    const std::uint32_t address = body.next_address();
    const std::uint32_t table = address + 40;
    const std::size_t index = body.add(name, dispatch(address, table));
    // Appended directly after the function's 40 bytes, so these entries land exactly at `table`.
    // The whole unit takes 48 bytes, which puts a second one added next at 0x80000430.
    body.data({address + 24, address + 32});
    return index;
}

Reloc relocation(
    std::uint32_t address, RelocType type, std::uint16_t section, std::uint32_t offset, std::uint32_t symbol = 0, bool reference = false) {
    // The members of Reloc come in another order than the parameters here: offset and symbol
    // precede section and type.
    return Reloc {address, offset, symbol, section, type, reference};
}

class LiveGeneratorTest : public test::LiveTest {
protected:
    // The log is shared by every test and cleared in SetUp, not between runs, so a test that runs
    // several functions sees all their requests in order.
    const Calls& calls() const { return test::runtime_calls(); }
};

// ---- Frame and hooks -------------------------------------------------------------

TEST_F(LiveGeneratorTest, HooksRunAtEntryAndBeforeEveryReturnOfTheirFunctionsOnly) {
    Body body;
    body.add("entry", {addiu(a0, a0, 1), jr(ra), nop()});
    // A branch counts in words from its delay slot, so with a0 = 0 it goes to word 4, the second
    // jr. Each return sets a0 in its own delay slot, which lets the log tell which return was
    // taken.
    body.add("returns", {beq(a0, zero, 3), nop(), jr(ra), addiu(a0, zero, 5), jr(ra), addiu(a0, zero, 6)});
    body.add("plain", {jr(ra), nop()});
    LiveGeneratorInputs inputs = test::recording_inputs();
    // Each pair is a function index and the hook number that appears in the log.
    inputs.entry_hooks = {{0, 7}};
    inputs.return_hooks = {{1, 9}};
    const auto output = link(body, inputs);
    ctx.r[4] = 1;
    run(output, 0);
    ctx.r[4] = 0;
    run(output, 1);
    ctx.r[4] = 1;
    run(output, 1);
    run(output, 2);
    // The entry hook sees a0 = 1, before the addiu adds to it, while the return hooks see 6 and 5,
    // after the delay slot has run. Function 2 has no hook and adds nothing.
    EXPECT_EQ(calls(), (Calls {"run_hook 7 a0=1", "run_hook 9 a0=6", "run_hook 9 a0=5"}));
}

TEST_F(LiveGeneratorTest, StubbedAndEmptyFunctionsReturnAtOnce) {
    Body body;
    body.add("stubbed", {addiu(v0, zero, 1), jr(ra), nop()});
    body.add("empty", {});
    body.add("next", {addiu(v0, zero, 2), jr(ra), nop()});
    // The words stay in place, so v0 = 0 below shows that they were not run; the function after
    // the two still works as usual.
    body.context.functions[0].stubbed = true;
    const auto output = link(body);
    run(output, 0);
    EXPECT_EQ(ctx.r[2], 0u);
    run(output, 1);
    EXPECT_EQ(ctx.r[2], 0u);
    run(output, 2);
    EXPECT_EQ(ctx.r[2], 2u);
}

// ---- Calls -----------------------------------------------------------------------

TEST_F(LiveGeneratorTest, LocalCallsAndCallsThroughTheAddressLookupReachTheirFunctions) {
    // The three nops pad the caller to 12 words, which is what puts triple at base + 48. Both
    // calls take their argument from the delay slot: a0 = 3 for triple, then a0 = v0 = 9 for the
    // function that t9 names.
    Body body;
    body.add("caller",
        {addiu(sp, sp, -24), sw(ra, 20, sp), jal(Body::base + 48), addiu(a0, zero, 3), jalr(ra, t9), addu(a0, v0, zero), lw(ra, 20, sp),
            jr(ra), addiu(sp, sp, 24), nop(), nop(), nop()});
    body.add("triple", {sll(v0, a0, 1), jr(ra), addu(v0, v0, a0)}); // at base + 48
    LiveGeneratorInputs inputs = test::recording_inputs();
    // Stands in for the lookup of an address held in a register. The jal to triple must not come
    // here, hence the single entry expected in the log.
    inputs.get_function = [](std::int32_t address) -> GeneratedFunction* {
        test::runtime_calls().push_back(fmt::format("get_function 0x{:08X}", static_cast<std::uint32_t>(address)));
        return [](std::uint8_t*, cpu_context* c) { c->r[2] = c->r[4] + 100; };
    };
    const auto output = link(body, inputs);
    ctx.r[29] = 0xFFFFFFFF80010000ull;
    // t9, the jalr's target. Registers hold 32-bit addresses sign-extended to 64 bits; the lookup
    // receives the low 32 bits.
    ctx.r[25] = 0xFFFFFFFF80123450ull;
    run(output, 0);
    EXPECT_EQ(ctx.r[2], 109u); // (3 * 3) + 100
    EXPECT_EQ(ctx.r[29], 0xFFFFFFFF80010000ull);
    EXPECT_EQ(calls(), (Calls {"get_function 0x80123450"}));
}

TEST_F(LiveGeneratorTest, ImportSitesAreBoundTogetherAndGameFunctionSitesOneByOne) {
    Body body;
    const std::size_t f = body.add("f", {jal(0), nop(), jal(0), nop(), jal(0), nop(), jal(0), nop(), jr(ra), nop()});
    const std::uint32_t at_f = body.address_of(f);
    // Sized so that index 5, the import the relocations name, exists.
    body.context.import_symbols.resize(6);
    // Three of the four calls go to import 5 and the third goes to offset 0x120 of section 3. The
    // jal words have target 0, so only these entries say where each call leads.
    body.context.sections[0].relocs = {
        relocation(at_f, RelocType::R_MIPS_26, import_section_index, 0, 5, true),
        relocation(at_f + 8, RelocType::R_MIPS_26, import_section_index, 0, 5, true),
        relocation(at_f + 16, RelocType::R_MIPS_26, 3, 0x120, 0, true),
        relocation(at_f + 24, RelocType::R_MIPS_26, import_section_index, 0, 5, true),
    };
    auto output = link(body);
    EXPECT_EQ(output.import_sites.count(5), 3u);
    ASSERT_EQ(output.reference_site_count(), 1u);
    // The key packs the section number into the low 32 bits and the offset into the high 32 bits.
    EXPECT_EQ(output.reference_key(0), 3u | (std::uint64_t {0x120} << 32));
    EXPECT_EQ(output.executable_offset, 0);
    // Binding happens after the link and before the run. One bind_import covers all three sites of
    // import 5, whereas set_reference_target takes the index of a single site.
    output.bind_import(5, [](std::uint8_t*, cpu_context* c) { c->r[2] += 1; });
    output.bind_import(6, nullptr); // never called: nothing changes
    output.set_reference_target(0, [](std::uint8_t*, cpu_context* c) { c->r[2] += 100; });
    run(output, f);
    // 3 * 1 from the import plus 100 from the reference; a site left out or bound to the wrong
    // function would change the sum.
    EXPECT_EQ(ctx.r[2], 103u);
}

TEST_F(LiveGeneratorTest, ACallThroughASiteNeverBoundEndsTheProgramNamingIt) {
    // The exit happens in a child process that runs this test again from its start up to the
    // EXPECT_EXIT statement, so the test program itself goes on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Body body;
    body.add("caller", {jal(0), nop(), jr(ra), nop()});
    body.context.import_symbols.resize(3);
    // The message quotes this name beside the index, so the expected text below depends on it.
    body.context.import_symbols[2].name = "helper";
    body.context.sections[0].relocs = {relocation(Body::base, RelocType::R_MIPS_26, import_section_index, 0, 2, true)};
    const auto output = link(body);
    EXPECT_EXIT(run(output, 0), ::testing::ExitedWithCode(1),
        "Encountered an error with loaded mods: caller called import 2 \"helper\", which was never bound");
}

TEST_F(LiveGeneratorTest, ASyscallWithoutAHandlerEndsTheProgramNamingItsAddress) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Body body;
    body.add("caller", {nop(), syscall(), jr(ra), nop()});
    LiveGeneratorInputs inputs = test::recording_inputs();
    // Linked while the handler is still set. Control comes back from the recording handler and the
    // function returns normally, so the log can be checked before the second link, made without a
    // handler.
    const auto handled = link(body, inputs);
    run(handled, 0);
    EXPECT_EQ(calls(), (Calls {"syscall 0x80000404"}));
    inputs.syscall_handler = nullptr;
    const auto output = link(body, inputs);
    EXPECT_EXIT(run(output, 0), ::testing::ExitedWithCode(1),
        "Encountered an error with loaded mods: syscall at 0x80000404 in caller, which nothing handles");
}

TEST_F(LiveGeneratorTest, RuntimeRequestsPassTheirArguments) {
    // The read into $zero makes no request, since its result would be dropped: one
    // cop0_status_read is expected for two mfc0. The break is word 4, hence 0x80000410 in the log.
    Body body;
    // mtc0 $zero, $12; mfc0 $zero, $12; mfc0 $t0, $12; break; j to itself
    body.add("f", {mtc0(zero, 12), mfc0(zero, 12), mtc0(a0, 12), mfc0(t0, 12), break_(3), jr(ra), nop()});
    // f has seven words, so this function starts at base + 28 and the jump targets itself. Such a
    // loop becomes a pause request instead of a host loop that would never end.
    body.add("spin", {j(Body::base + 28), nop()});
    const auto output = link(body);
    ctx.r[4] = 0x24000000;
    run(output, 0);
    run(output, 1); // the recording pause returns; the code then returns too
    EXPECT_EQ(calls(),
        (Calls {"cop0_status_write 0x0", "cop0_status_write 0x24000000", "cop0_status_read", "do_break 0x80000410", "pause_self"}));
    // The status read gives back the value last written, not the earlier zero.
    EXPECT_EQ(ctx.r[8], 0x24000000u);
}

TEST_F(LiveGeneratorTest, EventsAreRaisedWithTheModsBaseIndexAdded) {
    Body body;
    body.add("f", {jal(0), nop(), jr(ra), nop()});
    body.context.sections[0].relocs = {relocation(Body::base, RelocType::R_MIPS_26, event_section_index, 0, 2, true)};
    LiveGeneratorInputs inputs = test::recording_inputs();
    // The relocation's symbol, 2, is the mod's own event number; 40 + 2 gives the 42 that is
    // raised.
    inputs.base_event_index = 40;
    const auto output = link(body, inputs);
    run(output, 0);
    EXPECT_EQ(calls(), (Calls {"trigger_event 42"}));
}

TEST_F(LiveGeneratorTest, AnExceptionFromAHostCallUnwindsThroughGeneratedFrames) {
    Body body;
    // Ten words with the padding, so inner starts at base + 40. The exception thrown below inner
    // has to pass through the frames of both functions to reach the catch.
    body.add("outer",
        {addiu(sp, sp, -24), sw(ra, 20, sp), jal(Body::base + 40), nop(), lw(ra, 20, sp), jr(ra), addiu(sp, sp, 24), nop(), nop(), nop()});
    body.add("inner", {jalr(ra, t9), nop(), jr(ra), nop()}); // at base + 40
    LiveGeneratorInputs inputs = test::recording_inputs();
    // The address is ignored, so t9 needs no value: the lookup always gives the function that
    // throws.
    inputs.get_function = [](std::int32_t) -> GeneratedFunction* {
        return [](std::uint8_t*, cpu_context*) { throw nucleon::thread_terminated(); };
    };
    const auto output = link(body, inputs);
    ctx.r[29] = 0xFFFFFFFF80010000ull;
    volatile int survived = 0;
    // The second round shows that the same linked code can be entered again after it has been
    // unwound.
    for (int round = 0; round < 2; ++round) {
        try {
            run(output, 0);
        } catch (const nucleon::thread_terminated&) {
            survived = survived + 1;
        }
    }
    EXPECT_EQ(survived, 2);
}

// ---- Labels, blocks and linking ---------------------------------------------------

struct DirectGenerator {
    // Drives the generator by hand, without the translator, so that a test can make sequences of
    // calls that translated code would not give. The order is begin, operations, end, then
    // generator.link().
    explicit DirectGenerator(std::size_t functions = 1) : generator(functions, test::recording_inputs()) {}
    void begin(std::size_t index = 0) { generator.begin_function("direct", index, text); }
    // v0 = value.
    void set_v0(std::int16_t value) {
        InstructionOperands operands;
        operands.rt = 2;
        // The operand field is unsigned; the cast keeps the bits of a negative value, so -1
        // becomes 0xFFFF.
        operands.imm16 = static_cast<std::uint16_t>(value);
        generator.emit_binary(operation_tables::binary.at(InstrId::cpu_addiu), operands);
    }
    void end(std::size_t index = 0) {
        // The return has to be emitted while the function is still open, and `index` must be the
        // one given to begin.
        generator.return_from_function(context, index);
        generator.end_function();
    }

    LiveGenerator generator;
    Context context;
    std::ostringstream text;
};

TEST_F(LiveGeneratorTest, AGotoToALabelPlacedLaterResolvesAndOneNeverPlacedFailsTheLink) {
    DirectGenerator later;
    later.begin();
    // The label does not exist yet, so the jump can only be resolved once it has been placed. It
    // skips set_v0, and v0 = 0 afterwards proves that it was taken.
    later.generator.jump_to_label("L_80000010");
    later.set_v0(1);
    later.generator.place_label("L_80000010");
    later.end();
    const auto output = later.generator.link();
    run(output, 0);
    EXPECT_EQ(ctx.r[2], 0u);

    DirectGenerator never;
    never.begin();
    never.generator.jump_to_label("L_80000010");
    never.end();
    EXPECT_FALSE(never.generator.link().good);
}

TEST_F(LiveGeneratorTest, ABranchOutOfTheFunctionToNoFunctionStartFailsTheLink) {
    Body body;
    body.add("before", {jr(ra), nop()});
    body.data({0, 0});
    // The branch is at base + 16 and counts from base + 20, so -4 words leads to base + 4, which
    // is outside this function and not the start of another.
    body.add("escapes", {beq(a0, zero, -4), nop(), jr(ra), nop()}); // to the data below it
    ::testing::internal::CaptureStderr();
    const auto output = test::translate_and_link(body.context, test::recording_inputs());
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(output.good);
}

TEST_F(LiveGeneratorTest, BlocksCompareSignedOnlyWhenTheFirstInputIsSigned) {
    for (const bool is_signed : {true, false}) {
        DirectGenerator direct;
        direct.begin();
        // Only the first input's conversion varies; the second stays AsIs in both rounds, so the
        // first alone must decide how the two are compared.
        const BranchOperation less {BinaryOpKind::Less,
            {is_signed ? OperandConversion::Signed64 : OperandConversion::AsIs, OperandConversion::AsIs},
            {OperandKind::RegRs, OperandKind::RegRt}, false, false};
        InstructionOperands operands;
        operands.rs = 4;
        operands.rt = 5;
        direct.generator.open_branch(less, operands);
        direct.set_v0(1);
        direct.generator.close_branch();
        direct.end();
        const auto output = direct.generator.link();
        // The signed round leaves 1 in v0, which would make the unsigned round fail although its
        // block was skipped.
        ctx.r[2] = 0;
        // All bits set: read as signed it is -1, less than 0, and the block runs; read as unsigned
        // it is the largest value and the block is skipped.
        ctx.r[4] = ~0ull;
        ctx.r[5] = 0;
        run(output, 0);
        EXPECT_EQ(ctx.r[2], is_signed ? 1u : 0u) << (is_signed ? "signed" : "unsigned");
    }
}

TEST_F(LiveGeneratorTest, MisusedBlocksFailTheLink) {
    const BranchOperation equal = operation_tables::branch.at(InstrId::cpu_beq);
    DirectGenerator twice;
    twice.begin();
    twice.generator.open_branch(equal, {});
    // A second block is opened before the first is closed. Misuse does not stop the generator at
    // once: the calls after it still go through, and link() reports the failure.
    twice.generator.open_branch(equal, {});
    twice.generator.close_branch();
    twice.end();
    EXPECT_FALSE(twice.generator.link().good);

    DirectGenerator unopened;
    unopened.begin();
    unopened.generator.close_branch();
    unopened.end();
    EXPECT_FALSE(unopened.generator.link().good);
}

TEST_F(LiveGeneratorTest, AFunctionNeverBegunFailsTheLinkOnlyWhenItIsCalled) {
    Body body;
    body.add("caller", {jal(Body::base + 24), nop(), jr(ra), nop()});
    // The translation fails at teq, and callee, though valid by itself, is then never begun. The
    // caller's jal therefore has no code to reach.
    body.add("broken", {teq(a0, a1), nop()});
    body.add("callee", {jr(ra), nop()}); // at base + 24
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(test::translate_and_link(body.context, test::recording_inputs()).good);

    // Removes the only call to callee. The words are stored in file order, so jr has to be
    // converted, while the zeros are the same in either order.
    body.context.functions[0].words = {test::file_order_word(jr(ra)), 0, 0, 0};
    const auto output = test::translate_and_link(body.context, test::recording_inputs());
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(output.good);
    ASSERT_EQ(output.functions.size(), 3u);
    EXPECT_NE(output.functions[0], nullptr);
    // Linking succeeds without callee, so a null entry in `functions` is possible even when `good`
    // is true; check the entry before calling it.
    EXPECT_EQ(output.functions[2], nullptr);
}

TEST_F(LiveGeneratorTest, ConstructsTheGeneratorCannotExpressFailTheLink) {
    // A call into the middle of a function (a static function), and an
    // upper-half relocation against an import.
    Body statics;
    // base + 8 is the third word of f itself, where no function starts.
    statics.add("f", {jal(Body::base + 8), nop(), jr(ra), nop()});
    EXPECT_FALSE(test::translate_and_link(statics.context, test::recording_inputs()).good);

    Body imported;
    imported.add("f", {lui(t0, 0), jr(ra), nop()});
    imported.context.sections[0].relocs = {relocation(Body::base, RelocType::R_MIPS_HI16, import_section_index, 0, 0, true)};
    EXPECT_FALSE(test::translate_and_link(imported.context, test::recording_inputs()).good);
}

// ---- Jump tables and relocations -----------------------------------------------------

TEST_F(LiveGeneratorTest, AJumpTableDispatchesEveryEntryAndSendsTheEntryCountToItsFunctionsStub) {
    Body body;
    // Two dispatchers, so that a stub shared by both or joined to the wrong table would show up in
    // the log.
    add_dispatch(body, "first");
    add_dispatch(body, "second");
    const auto output = link(body);
    for (std::size_t f = 0; f < 2; ++f) {
        for (std::uint64_t index = 0; index < 2; ++index) {
            ctx.r[4] = index;
            run(output, f);
            EXPECT_EQ(ctx.r[2], 10 + index);
        }
    }
    ctx.r[2] = 0;
    // One past the last entry, the smallest index outside the table. The stub's request carries
    // the function's name, the address of its jr and that of its table; then the function returns
    // with v0 untouched.
    ctx.r[4] = 2;
    run(output, 0);
    run(output, 1);
    EXPECT_EQ(calls(), (Calls {"switch_error first 0x80000410 0x80000428", "switch_error second 0x80000440 0x80000458"}));
    EXPECT_EQ(ctx.r[2], 0u);
}

TEST_F(LiveGeneratorTest, ARelocatableSectionsTablesAndAddressesFollowItsLoadAddress) {
    Body body;
    const std::size_t f = add_dispatch(body, "dispatch");
    const std::uint32_t at_f = body.address_of(f);
    // Relative to the section, as relocation offsets are. It equals the 40 bytes of code only
    // because the dispatcher is the first thing in the body.
    const std::uint32_t table_offset = 40;
    // lui t1 / addiu t1 of the section's offset 0x8010, whose low half has
    // bit 15 set.
    const std::size_t g = body.add("address", {lui(t1, 0), addiu(t1, t1, 0), jr(ra), nop()});
    const std::uint32_t at_g = body.address_of(g);
    // A call's return address is where the call runs: t2 = $ra in its slot.
    const std::size_t h = body.add("link", {jal(at_g), addu(t2, ra, zero), jr(ra), nop()});
    const std::uint32_t at_h = body.address_of(h);
    // The relocations name section 0 itself, so the addresses they build follow wherever the
    // section is placed. The jal in h has none and keeps the address g had in the body.
    Section& section = body.context.sections[0];
    section.relocatable = true;
    section.relocs = {
        relocation(at_f + 4, RelocType::R_MIPS_HI16, 0, table_offset),
        relocation(at_f + 12, RelocType::R_MIPS_LO16, 0, table_offset),
        relocation(at_g, RelocType::R_MIPS_HI16, 0, 0x8010),
        relocation(at_g + 4, RelocType::R_MIPS_LO16, 0, 0x8010),
    };
    std::int32_t local_sections[1] = {static_cast<std::int32_t>(0x80200000u)};
    LiveGeneratorInputs inputs = test::recording_inputs();
    // The generator gets a pointer, not a copy: the loop below changes the array and the linked
    // code follows without a new link. The array has to live as long as the code is run.
    inputs.local_section_addresses = local_sections;
    const auto output = link(body, inputs);
    for (const std::uint32_t placed : {0x80200000u, 0x80345670u}) {
        local_sections[0] = static_cast<std::int32_t>(placed);
        for (std::uint64_t index = 0; index < 2; ++index) {
            ctx.r[4] = index;
            run(output, f);
            EXPECT_EQ(ctx.r[2], 10 + index) << fmt::format("placed at 0x{:08X}", placed);
        }
        run(output, g);
        // At 0x80200000 the sum is 0x80208010. Its low half is negative as a signed offset, so lui
        // must load 0x8021 for the addiu to come out right.
        EXPECT_EQ(ctx.r[9], static_cast<std::uint64_t>(static_cast<std::int32_t>(placed + 0x8010)));
        run(output, h);
        // h lies 64 bytes into the section and its jal returns 8 bytes further on, past the delay
        // slot: 0x80200048 for the first placement.
        const std::uint32_t returns_to = placed + (at_h - Body::base) + 8;
        EXPECT_EQ(ctx.r[10], test::sext32(returns_to)) << fmt::format("placed at 0x{:08X}", placed);
        // h does not save $ra, so the address its jal wrote is still there after the return.
        EXPECT_EQ(ctx.r[31], test::sext32(returns_to));
    }
    EXPECT_TRUE(calls().empty());

    // Re-translated game code finds its sections' addresses through the
    // game's section numbers.
    std::int32_t game_sections[3] = {0, 0, static_cast<std::int32_t>(0x80400000u)};
    inputs.local_section_addresses = game_sections;
    // Maps section 0 of the body to entry 2 of game_sections. The other entries are zero, so using
    // the local number as the index would give a wrong address.
    inputs.game_section_indices = {2};
    const auto game = link(body, inputs);
    run(game, h);
    EXPECT_EQ(ctx.r[10], test::sext32(0x80400000u + (at_h - Body::base) + 8));
}

} // namespace
} // namespace N64Talvex
