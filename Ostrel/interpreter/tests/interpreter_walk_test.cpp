// The walk: calls, branches and ends, skipped opcodes, the extended opcode,
// microcode selection per address pair, and where a walk over display lists
// that mods may have written stops.
#include <gtest/gtest.h>

#include <string>

#include "interpreter_fixture.h"

namespace Ostrel::test {
namespace {

// Counts the lines of `text` that start with `prefix`.
int countLines(const std::string& text, const std::string& prefix) {
    int count = 0;
    std::size_t at = 0;
    while ((at = text.find(prefix, at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n') {
            count++;
        }
        at += prefix.size();
    }
    return count;
}

class WalkTest : public InterpreterTest {
protected:
    WalkTest() { startTask(); }

    // The walk's progress: every marker command stores its value in rdpHalf2.
    static DisplayList marker(std::uint32_t value) { return encode::rdpHalf2(value); }
    std::uint32_t lastMarker() const { return state.rdpHalf2; }
};

TEST_F(WalkTest, AnEndWithAnEmptyStackStopsTheWalk) {
    runCommands({marker(1), encode::endList(), marker(2)});
    EXPECT_EQ(lastMarker(), 1u);
    EXPECT_EQ(state.displayListAddress, listAddress);
    EXPECT_EQ(state.displayListCounter, 1u);
}

TEST_F(WalkTest, AnEndInsideACallResumesAfterTheCall) {
    DisplayListWriter list(memory, listAddress);
    const auto sub = list.label();
    list.callList(sub).add({marker(2), encode::endList()});
    list.bind(sub);
    list.add({marker(1), encode::endList(), marker(3)});
    run(list);
    EXPECT_EQ(lastMarker(), 2u);
    EXPECT_TRUE(state.returnStack.empty());
}

TEST_F(WalkTest, ABranchNeverReturnsItsEndReturnsToTheCallersCaller) {
    DisplayListWriter list(memory, listAddress);
    const auto called = list.label();
    const auto branched = list.label();
    list.callList(called).add({marker(3), encode::endList()});
    list.bind(called);
    list.branchList(branched).add({marker(9), encode::endList()});
    list.bind(branched);
    list.add({marker(2), encode::endList()});
    run(list);
    EXPECT_EQ(lastMarker(), 3u);
}

TEST_F(WalkTest, SegmentRelativeTargetsResolveThroughTheSegmentTable) {
    DisplayListWriter list(memory, listAddress);
    const auto sub = list.label();
    list.setSegmentBase(6, listAddress);
    list.add(encode::segment(6, listAddress)).callList(sub, 6).add(encode::endList());
    list.bind(sub);
    list.add({marker(7), encode::endList()});
    run(list);
    EXPECT_EQ(lastMarker(), 7u);
}

TEST_F(WalkTest, AnOpcodeWithoutHandlerIsSkipped) {
    ASSERT_EQ(interpreter().curGBI->map[0x02], nullptr);
    runCommands({command(0x02, 0, 0), command(0xD0, 0, 0), marker(4)});
    EXPECT_EQ(lastMarker(), 4u);
}

TEST_F(WalkTest, TheExtendedOpcodeShadowsTheTable) {
    static std::vector<std::uint32_t> seen;
    seen.clear();
    interpreter().gbiManager.extendedFunctions[5] = [](State&, const DisplayList** cursor) { seen.push_back((*cursor)->w1); };
    interpreter().extendedOpCode = dlfields::G_RDPHALF_2;
    // Index 5 runs; index 53 and above are ignored; the table's handler
    // for the opcode never runs.
    runCommands({command(dlfields::G_RDPHALF_2, 5, 11), command(dlfields::G_RDPHALF_2, 53, 12), command(dlfields::G_RDPHALF_2, 5, 14)});
    EXPECT_EQ(seen, (std::vector<std::uint32_t> {11, 14}));
    EXPECT_EQ(lastMarker(), 0u);
}

TEST_F(WalkTest, TheSamePairTwiceDetectsOnceAndResetsTwice) {
    // A row whose digest is all ones prints a line on every detection. The
    // fixture selected its pair before the row existed: another pair first.
    test_hooks::addTextSegment(8, GBIManager::printHash, {"F3DEX 1.23"});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    interpreter().loadUCodeGBI(0x400000, 0x410000, true);
    testing::internal::GetCapturedStderr();
    for (int task = 0; task < 2; task++) {
        state.rsp->setFog(1, 2);
        interpreter().loadUCodeGBI(textAddress, dataAddress, true);
        EXPECT_EQ(state.rsp->fog.mul, 256.0f) << "the reset runs on every call";
        EXPECT_EQ(state.rsp->fog.offset, 0.0f);
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countLines(printed, "HASH: "), 2) << printed;
}

TEST_F(WalkTest, AFailedPairIsNotRetriedUntilItChanges) {
    testing::internal::CaptureStderr();
    interpreter().loadUCodeGBI(0x400000, 0x410000, true);
    interpreter().loadUCodeGBI(0x400000, 0x410000, true);
    EXPECT_EQ(interpreter().curGBI, nullptr);
    interpreter().loadUCodeGBI(0x400000, 0x420000, true);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countLines(printed, "Unable to find a matching GBI"), 2) << printed;
    EXPECT_EQ(interpreter().lastTextAddress, 0x400000u);
    EXPECT_EQ(interpreter().lastDataAddress, 0x420000u);
}

TEST_F(WalkTest, AddressesAreMaskedTo24BitsAndEightByteAlignment) {
    testing::internal::CaptureStderr();
    interpreter().loadUCodeGBI(0x80000000 | textAddress | 7, 0xFF000000 | dataAddress, true);
    EXPECT_TRUE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(interpreter().lastTextAddress, textAddress);
    ASSERT_NE(interpreter().curGBI, nullptr);
}

// A failed detection selects nothing: the walk is skipped, with one message
// per address pair; a recognised but unsupported version (family None) is
// skipped the same way.
TEST_F(WalkTest, WithoutAWalkableTableTheWalkIsSkippedWithOneMessagePerPair) {
    const SyntheticMicrocode unsupported(memory, 0x500000, 0x510000, "ZSortp 0.33", 7);
    struct Case {
        const char* name;
        std::uint32_t text;
        std::uint32_t data;
    };
    for (const Case& c : {Case {"unrecognised", 0x400000, 0x410000}, Case {"None family", unsupported.text, unsupported.data}}) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        startTask(c.text, c.data);
        state.rdpHalf2 = 0;
        const std::uint64_t counter = state.displayListCounter;
        runCommands({marker(1)});
        runCommands({marker(1)});
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lastMarker(), 0u);
        EXPECT_EQ(state.displayListCounter, counter);
        EXPECT_EQ(countLines(printed, "No command table for the microcode"), 1) << printed;
    }
    startTask();
    runCommands({marker(5)});
    EXPECT_EQ(lastMarker(), 5u);
}

TEST_F(WalkTest, TheMicrocodeLoadCommandSwitchesTablesForTheRestOfTheWalk) {
    const SyntheticMicrocode noN(memory, 0x500000, 0x510000, "F3DEX.NoN 1.23", 9);
    GBI* const before = interpreter().curGBI;
    state.rsp->setFog(1, 2);
    runCommands({encode::rdpHalf1(noN.data), encode::loadUCode(noN.text), marker(6)});
    EXPECT_EQ(lastMarker(), 6u);
    EXPECT_EQ(interpreter().curGBI, before) << "the same family keeps its record";
    EXPECT_EQ(state.rsp->noN, 1);
    EXPECT_EQ(state.rsp->fog.mul, 256.0f) << "the load's reset ran";

    // The same pair again keeps the table and still resets.
    state.rsp->setFog(1, 2);
    runCommands({encode::rdpHalf1(noN.data), encode::loadUCode(noN.text)});
    EXPECT_EQ(state.rsp->fog.mul, 256.0f);

    // A load of an unknown microcode ends the walk: nothing could end it.
    testing::internal::CaptureStderr();
    runCommands({encode::rdpHalf1(0x410000), encode::loadUCode(0x400000), marker(8)});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(lastMarker(), 6u);
}

TEST_F(WalkTest, AFullSyncRaisesTheDPInterruptAndTheWalkGoesOn) {
    runCommands({encode::fullSync(), marker(3)});
    EXPECT_EQ(miInterrupt & State::dpInterrupt, State::dpInterrupt);
    EXPECT_EQ(lastMarker(), 3u);
}

TEST_F(WalkTest, ForcedBranchOnDepthFollowsTheTargetInRDPHalf1) {
    services.enhancementConfig.forceBranch = true;
    DisplayListWriter list(memory, listAddress);
    const auto target = list.label();
    list.rdpHalf1(target).add({encode::branchZ(0, 0), marker(1), encode::endList()});
    list.bind(target);
    list.add({marker(2), encode::endList()});
    run(list);
    EXPECT_EQ(lastMarker(), 2u);
}

// ---- Display lists that mods may have written -------------------------------------------

TEST_F(WalkTest, TheWalkEndsWhereUsableRDRAMEnds) {
    // Markers up to the last command of RDRAM and no end: the test RDRAM's
    // guard page stops the test if the walk reads on.
    DisplayListWriter list(memory, RDRAMFixture::size - 16);
    list.add({marker(1), marker(2)});
    run(list);
    EXPECT_EQ(lastMarker(), 2u);

    // The same with a smaller usable size.
    state.rdramSize = 0x800000;
    state.rdpHalf2 = 0;
    DisplayListWriter shorter(memory, 0x800000 - 8);
    shorter.add({marker(3), marker(4)});
    run(shorter);
    EXPECT_EQ(lastMarker(), 3u);
}

TEST_F(WalkTest, ACallToADirectAddressBeyondUsableRDRAMEndsTheWalk) {
    state.setExtendedRDRAM(true);
    runCommands({encode::callList(0x80000000 | 0x7FFFFFF8), marker(1)});
    EXPECT_EQ(lastMarker(), 0u);
    runCommands({encode::callList(0x80000000 | (listAddress + 0x1004)), marker(1)}); // not a whole command
    EXPECT_EQ(lastMarker(), 0u);
    // A direct address inside RDRAM is followed.
    DisplayListWriter list(memory, listAddress);
    list.add({encode::callList(0x80000000 | (listAddress + 0x100)), encode::endList()});
    DisplayListWriter sub(memory, listAddress + 0x100);
    sub.add({marker(5), encode::endList()});
    run(list);
    EXPECT_EQ(lastMarker(), 5u);
}

TEST_F(WalkTest, CallsDeeperThan64EndTheWalk) {
    // A chain of lists, each calling the next; the last sets the marker.
    for (const std::uint32_t depth : {64u, 65u}) {
        SCOPED_TRACE(depth);
        state.rdpHalf2 = 0;
        for (std::uint32_t i = 0; i < depth; i++) {
            DisplayListWriter list(memory, listAddress + 0x100 * i);
            list.add({encode::callList(listAddress + 0x100 * (i + 1)), encode::endList()});
        }
        DisplayListWriter last(memory, listAddress + 0x100 * depth);
        last.add({marker(7), encode::endList()});
        interpreter().processDisplayLists(listAddress, reinterpret_cast<const DisplayList*>(memory.data() + listAddress));
        EXPECT_EQ(lastMarker(), depth == 64 ? 7u : 0u);
    }
}

TEST_F(WalkTest, TheNextWalkStartsWithAnEmptyReturnStack) {
    DisplayListWriter list(memory, listAddress);
    const auto self = list.label();
    list.bind(self);
    list.callList(self);
    run(list); // ends at the depth limit with 64 entries on the stack
    EXPECT_EQ(state.returnStack.size(), Interpreter::maxCallDepth);
    runCommands({marker(1), encode::endList(), marker(2)});
    EXPECT_EQ(lastMarker(), 1u) << "a stale return address would resume the walk";
}

TEST_F(WalkTest, RecordsBeyondUsableRDRAMAreRefused) {
    // Each record would run past the end of the test RDRAM into its guard
    // page: the commands are ignored and the walk goes on.
    const std::uint32_t nearEnd = RDRAMFixture::size - 8;
    runCommands({encode::matrix(nearEnd, matrixLoad), encode::vertex(nearEnd - 16, 2, 0), encode::viewport(nearEnd),
        encode::light(0, nearEnd), encode::moveMem(0x84, nearEnd), encode::moveMem(0x9E, nearEnd, 64), encode::spNoop(), encode::spNoop(),
        encode::spNoop(), marker(9)});
    EXPECT_EQ(lastMarker(), 9u);
    EXPECT_FALSE(state.rsp->slotFilled(0));
    EXPECT_EQ(state.rsp->mvpForced, 0);

    // With extended addressing a direct address may point anywhere.
    state.setExtendedRDRAM(true);
    runCommands({encode::matrix(0x80000000 | 0x40000000, matrixLoad), encode::setColorImage(0, 2, 320, 0x80000000 | 0x40000000),
        encode::setTextureImage(0, 2, 32, 0x80000000 | 0x40000000), encode::setDepthImage(0x80000000 | 0x40000000), marker(10)});
    EXPECT_EQ(lastMarker(), 10u);
    EXPECT_EQ(rdp().colorImage.address, 0u);
    EXPECT_EQ(rdp().textureImage.address, 0u);
    EXPECT_EQ(rdp().depthImageAddress, 0u);
}

TEST_F(WalkTest, ATextureRectangleWhoseParametersLieBeyondRDRAMEndsTheWalk) {
    DisplayListWriter list(memory, RDRAMFixture::size - 16);
    list.add({encode::texRect(0, 0, 64, 64, 0, 0, 0, 1024, 1024).front(), marker(1)});
    run(list);
    EXPECT_TRUE(workload().drawData.triPos.empty());
    EXPECT_EQ(lastMarker(), 0u);
}

} // namespace
} // namespace Ostrel::test
