// The F3D and F3DEX2 families and their variants: each edge of their
// decoding, run through the interpreter with the family selected by an
// injected microcode digest.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "interpreter_fixture.h"

namespace Ostrel::test {
namespace {

// Runs short display lists through the interpreter and checks the RSP state, recorded faces and
// command tables that result, for one F3D or F3DEX2 version at a time. A test calls select()
// before it runs a list: that registers synthetic microcode and starts a task on it, so that
// detection makes the version's table current. Input such as vertices, matrices and lights goes
// into the emulated RDRAM, and runList() closes the list with the end command the fixture holds.
// The lists of one test share their state, so a later list sees what an earlier one left unless
// the test resets it.
constexpr std::uint32_t familyText = 0x400000;
constexpr std::uint32_t familyData = 0x410000;
constexpr std::uint32_t vertexAddress = 0x10000;
constexpr std::uint32_t recordAt = 0x1000;

// A task on the microcode of `version` (a made-up segment pair registered
// under it).
class FamilyTest : public InterpreterTest {
protected:
    // Each selection at its own addresses: the interpreter detects again
    // only when they change.
    void select(std::string_view version) {
        // The first selection gets offset 0, the second 0x20000 (text 0x420000, data 0x430000).
        // The stride is twice the distance between text and data, so no segment starts where an
        // earlier one did.
        const std::uint32_t offset = 0x20000 * selections++;
        // emplace() destroys the previous microcode object before it builds the next. The seed is
        // read after the increment: 12 for the first selection, 13 for the second.
        family.emplace(memory, familyText + offset, familyData + offset, version, 11 + selections);
        startTask(familyText + offset, familyData + offset);
        // A failed ASSERT returns from select() alone; the test that called it goes on.
        ASSERT_NE(interpreter().curGBI, nullptr);
        ASSERT_EQ(interpreter().gbiManager.selectedDescription->name, version);
    }
    // Slots 0-15 loaded with x = 10 * slot.
    void loadSixteenVertices() {
        for (std::uint32_t i = 0; i < 16; i++) {
            memory.writeVertex(vertexAddress + 16 * i, RDRAMFixture::Vertex {.x = static_cast<std::int16_t>(i * 10)});
        }
        state.rsp->setVertex(vertexAddress, 16, 0);
        // Drops the faces recorded so far, so that faces() reports just the triangles of the list
        // run next.
        state.currentWorkload().drawData.faceIndices.clear();
    }
    // The slots of the recorded triangles' corners (of slots 0-15).
    std::vector<std::uint32_t> faces() {
        std::vector<std::uint32_t> slots;
        // The workload records vertex indices, not RSP slots, so each corner is searched back
        // through slotVertexIndex. This needs distinct indices in the 16 slots. A corner found in
        // none of them comes out as 16, which no expected list holds.
        for (const std::uint32_t recorded : state.currentWorkload().drawData.faceIndices) {
            std::uint32_t slot = 0;
            while (slot < 16 && state.rsp->slotVertexIndex[slot] != recorded) {
                slot++;
            }
            slots.push_back(slot);
        }
        return slots;
    }
    void runList(std::initializer_list<DisplayList> commands) {
        DisplayListWriter list(memory, listAddress);
        // endOpcode has to be the end command of the selected family, because the two families
        // number it differently; F3DEX2Test replaces the F3D default.
        list.add(commands).add(command(endOpcode, 0, 0));
        run(list);
    }
    // A reference to the record in use, so what it shows changes with select(). A test that
    // compares two families copies the first.
    const GBI& table() { return *interpreter().curGBI; }

    // Optional because the microcode is built by select(), once the version is known, and replaced
    // by the next selection.
    std::optional<SyntheticMicrocode> family;
    std::uint32_t selections = 0;
    std::uint8_t endOpcode = F3d::G_ENDDL;
};

// Injected digests select each family with its version's flags; the record
// of every family with handlers ends a walk at its own end command.
TEST_F(FamilyTest, InjectedDigestsSelectEachFamilyWithItsVersionsFlags) {
    struct Case {
        const char* version;
        GBIUCode ucode;
        std::uint32_t flags;
        bool pointLighting;
        std::uint8_t end;
        // The default is F3D's number; the rows for Wave Race and the F3DEX2 families give their
        // own.
        std::uint8_t half2 = F3d::G_RDPHALF_2;
    };
    const Case cases[] = {
        {"2.0G, 09-30-96 (F3D.NoN SDK Unknown)", GBIUCode::F3D, GBI::noNFlag, false, F3d::G_ENDDL},
        {"SW Version: 2.0G, 09-30-96 (GE007)", GBIUCode::F3DGE007, 0, false, F3d::G_ENDDL},
        {"SW Version: Unknown (PD)", GBIUCode::F3DPD, 0, false, F3d::G_ENDDL},
        {"SW Version: 2.0D, 04-01-96 (Wave Race)", GBIUCode::F3DWaveRace, 0, false, F3d::G_ENDDL, F3d::G_WR_RDPHALF_2},
        {"F3DEX.NoN 1.23", GBIUCode::F3DEX, GBI::noNFlag, false, F3dex::G_ENDDL},
        {"F3DEX2.NoN.fifo 2.08H", GBIUCode::F3DEX2, GBI::noNFlag | GBIDescription::special1Flag, false, F3dex2::G_ENDDL,
            F3dex2::G_RDPHALF_2},
        {"F3DEX2.fifo 2.08 (POSLIGHT)", GBIUCode::F3DEX2, 0, true, F3dex2::G_ENDDL, F3dex2::G_RDPHALF_2},
        {"F3DZEX2.NoN.fifo 2.08J", GBIUCode::F3DZEX2, GBI::noNFlag, true, F3dex2::G_ENDDL, F3dex2::G_RDPHALF_2},
        {"L3DEX2.fifo 2.05", GBIUCode::L3DEX2, 0, false, F3dex2::G_ENDDL, F3dex2::G_RDPHALF_2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        select(c.version);
        EXPECT_EQ(table().ucode, c.ucode);
        // Compares the whole flag word, so an extra flag fails just as a missing one does.
        EXPECT_EQ(table().flags, c.flags);
        EXPECT_EQ(table().pointLighting, c.pointLighting);
        EXPECT_TRUE(GBIManager::familyWalkable(c.ucode));
        // The previous case left 5 here, which would pass even if this walk never ran.
        state.rdpHalf2 = 0;
        DisplayListWriter list(memory, listAddress);
        // The third command lies behind the end command: a final 9 would mean the walk ran past
        // the end, 0 that it stored nothing.
        list.add({command(c.half2, 0, 5), command(c.end, 0, 0), command(c.half2, 0, 9)});
        run(list);
        EXPECT_EQ(state.rdpHalf2, 5u) << "the walk runs and ends at the family's end command";
    }
}

// ---- F3D and its variants -----------------------------------------------------------

struct TriangleCase {
    const char* version;
    DisplayList command;
    // Three slots a triangle, in the order the corners are recorded.
    std::vector<std::uint32_t> faces;
};

TEST_F(FamilyTest, TriangleIndicesAreDividedByTheFamilysVertexSize) {
    // F3D scales an index by 10, Wave Race by 5, so byte 0x0A is slot 1 in the first and slot 2 in
    // the second. The F3D quadrangle 0x1E000A14 holds 30, 0, 10, 20, which are slots 3, 0, 1, 2,
    // and splits into 3 0 1 and 3 1 2.
    const TriangleCase cases[] = {
        {"2.0H, 02-12-97 (F3D SDK Unknown)", command(F3d::G_TRI1, 0, 0x00190A1E), {2, 1, 3}}, // byte 25 is vertex 2
        {"2.0H, 02-12-97 (F3D SDK Unknown)", command(F3d::G_QUAD, 0, 0x1E000A14), {3, 0, 1, 3, 1, 2}},
        {"SW Version: 2.0D, 04-01-96 (Wave Race)", command(F3d::G_TRI1, 0, 0x000A050F), {2, 1, 3}},
        {"SW Version: 2.0D, 04-01-96 (Wave Race)", command(F3d::G_QUAD, 0, 0x0F00050A), {3, 0, 1, 3, 1, 2}},
        {"SW Version: 2.0D, 04-01-96 (Wave Race)", command(F3d::G_TRI2, 0x0A050F, 0x00141905), {2, 1, 3, 4, 5, 1}},
        // Four triangles: w1's bytes from the low one up, w0's nibbles the third index.
        {"SW Version: 2.0G, 09-30-96 (GE007)", command(F3d::G_TRI4, 0x5, 0x21), {1, 2, 5}},
        {"SW Version: 2.0G, 09-30-96 (GE007)", command(F3d::G_TRI4, 0x4321, 0x01000000), {0, 0, 1, 0, 0, 2, 0, 0, 3, 1, 0, 4}},
        {"SW Version: Unknown (PD)", command(F3d::G_TRI4, 0x4321, 0x01000000), {0, 0, 1, 0, 0, 2, 0, 0, 3, 1, 0, 4}},
        {"SW Version: Unknown (PD)", command(F3d::G_TRI4, 0x7, 0), {}},
    };
    for (const TriangleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " w0 " << std::hex << c.command.w0 << " w1 " << c.command.w1);
        select(c.version);
        // Also clears the faces of the previous case, so it has to come before the list runs.
        loadSixteenVertices();
        runList({c.command});
        // In the four-triangle rows, 0x4321 with 0x01000000 gives 0 0 1, 0 0 2 and 0 0 3 from the
        // three zero bytes, then 1 0 4 from the top byte, whose low nibble is the first corner.
        // With w1 zero nothing is recorded, although w0 names 7 as a third corner.
        EXPECT_EQ(faces(), c.faces);
    }
}

TEST_F(FamilyTest, F3DLoadsUpToSixteenVerticesFromItsFirstIndex) {
    select("2.0D, 04-01-96 (F3D SDK 2.0E)");
    // One vertex more than a command can load: if the count were read too large, slot 16 would
    // receive x = 17.
    for (std::uint32_t i = 0; i < 17; i++) {
        memory.writeVertex(vertexAddress + 16 * i, RDRAMFixture::Vertex {.x = static_cast<std::int16_t>(i + 1)});
    }
    // The count field holds the count less one: 15 loads 16 vertices, 0 loads one. The second
    // command puts the first vertex into slot 5, whose x changes from 6 to 1, while slot 4 keeps
    // 5.
    runList({command(F3d::G_VTX, put(15, 23, 20), vertexAddress), command(F3d::G_VTX, put(0, 23, 20) | put(5, 19, 16), vertexAddress)});
    EXPECT_EQ(state.rsp->vertices[15].s16(0), 16);
    EXPECT_EQ(state.rsp->vertices[16].s16(0), 0) << "the count field gives at most 16";
    EXPECT_EQ(state.rsp->vertices[5].s16(0), 1);
    EXPECT_EQ(state.rsp->vertices[4].s16(0), 5);
}

TEST_F(FamilyTest, F3DHasNoneOfF3DEXsLaterCommands) {
    select("2.0D, 04-01-96 (F3D SDK 2.0E)");
    for (const std::uint8_t opcode : {F3dex::G_LOAD_UCODE, F3dex::G_BRANCH_Z, F3dex::G_TRI2, F3dex::G_MODIFYVTX}) {
        EXPECT_EQ(table().map[opcode], nullptr) << std::hex << int {opcode};
    }
    // With no handler for G_LOAD_UCODE in this table, there is no reset for a load either; the one
    // for a task's start is still present.
    EXPECT_EQ(table().resetFromLoad, nullptr);
    EXPECT_NE(table().resetFromTask, nullptr);
}

TEST_F(FamilyTest, GE007PopMatrixIsItsMoveWord) {
    select("SW Version: 2.0G, 09-30-96 (GE007)");
    EXPECT_EQ(table().map[F3d::G_POPMTX], table().map[F3d::G_MOVEWORD]);
    // The low byte 6 chooses the segment table and bits 8 to 23 hold the byte offset: 3 * 4 = 12,
    // at four bytes a segment, is segment 3.
    runList({command(F3d::G_POPMTX, put(6, 7, 0) | put(3 * 4, 23, 8), 0x123400)}); // segment 3
    EXPECT_EQ(state.rsp->segments[3], 0x123400u);
}

TEST_F(FamilyTest, WaveRaceMovesItsRDPHalvesDownOneOpcode) {
    select("SW Version: 2.0D, 04-01-96 (Wave Race)");
    // Differs from the 1 that the next command carries, so a 7 that survives shows that nothing
    // was written.
    state.rdpHalf1 = 7;
    runList({command(F3d::G_RDPHALF_1, 0, 1)});
    EXPECT_EQ(state.rdpHalf1, 7u) << "0xB4 is skipped";
    runList({command(F3d::G_WR_RDPHALF_1, 0, 2), command(F3d::G_WR_RDPHALF_2, 0, 3)});
    EXPECT_EQ(state.rdpHalf1, 2u);
    EXPECT_EQ(state.rdpHalf2, 3u);
}

TEST_F(FamilyTest, WaveRaceVertexCountAndFirstIndexFields) {
    select("SW Version: 2.0D, 04-01-96 (Wave Race)");
    for (std::uint32_t i = 0; i < 3; i++) {
        memory.writeVertex(vertexAddress + 16 * i, RDRAMFixture::Vertex {.x = static_cast<std::int16_t>(i + 1)});
    }
    // The first index is scaled by 5 (20 / 5 = slot 4) and the count is stored as it is, in bits 9
    // to 15. Three vertices fill slots 4 to 6, and slot 3 stays zero.
    runList({command(F3d::G_VTX, put(20, 23, 16) | put(3, 15, 9), vertexAddress)}); // first 20 / 5
    EXPECT_EQ(state.rsp->vertices[3].s16(0), 0);
    EXPECT_EQ(state.rsp->vertices[4].s16(0), 1);
    EXPECT_EQ(state.rsp->vertices[6].s16(0), 3);
}

TEST_F(FamilyTest, PDVerticesTakeTheirColoursFromTheTable) {
    select("SW Version: Unknown (PD)");
    // The vertex carries the offset 4 instead of a colour, so its colour is the word at table base
    // + 4.
    memory.writeColorIndexedVertex(vertexAddress, RDRAMFixture::Vertex {.x = 9}, 4);
    memory.writeU32(recordAt + 4, 0x11223344);
    // The base comes first, since the vertex command looks the colours up through it.
    runList({command(F3d::G_VTXCOLORBASE, 0, recordAt), command(F3d::G_VTX, put(0, 23, 20) | put(2, 19, 16), vertexAddress)});
    EXPECT_EQ(state.rsp->vertices[2].s16(0), 9);
    EXPECT_EQ(state.rsp->vertices[2].words[3], memory.readU32(recordAt + 4));
}

TEST_F(FamilyTest, PDVerticesAreRefusedWhenTheColourTableEndsPastRDRAM) {
    select("SW Version: Unknown (PD)");
    memory.writeColorIndexedVertex(vertexAddress, RDRAMFixture::Vertex {.x = 9}, 4);
    // The one colour asked for, at size - 8 + 4, is the last word of RDRAM and would fit, yet the
    // load is refused as a whole and slot 2 keeps x = 0.
    runList({command(F3d::G_VTXCOLORBASE, 0, RDRAMFixture::size - 8), command(F3d::G_VTX, put(2, 19, 16), vertexAddress)});
    EXPECT_EQ(state.rsp->vertices[2].s16(0), 0);
}

// ---- F3DEX2 and its variants --------------------------------------------------------

class F3DEX2Test : public FamilyTest {
protected:
    // runList() reads endOpcode when it builds a list, so setting it once here serves all tests of
    // this fixture.
    F3DEX2Test() { endOpcode = F3dex2::G_ENDDL; }
    void writeVertices(std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; i++) {
            memory.writeVertex(vertexAddress + 16 * i, RDRAMFixture::Vertex {.x = static_cast<std::int16_t>(i + 1)});
        }
    }
    // `end` is the slot after the last vertex, stored doubled; the first slot is end - count.
    // vertices(4, 4) therefore fills slots 0 to 3.
    static DisplayList vertices(std::uint32_t count, std::uint32_t end) {
        return command(F3dex2::G_VTX, put(count, 19, 12) | put(end * 2, 7, 0), vertexAddress);
    }
};

TEST_F(F3DEX2Test, BothResetsSetClipRatio2) {
    select("F3DEX2.fifo 2.08");
    EXPECT_EQ(state.rsp->clipRatios, (std::array<std::int16_t, 4> {2, 2, -2, -2}));
    // Both pointers name one function, so the ratios seen after the task's start hold for a
    // microcode load too.
    EXPECT_EQ(table().resetFromLoad, table().resetFromTask);
}

TEST_F(F3DEX2Test, TheVertexCommandEndsAtItsIndexField) {
    select("F3DEX2.fifo 2.08");
    writeVertices(4);
    runList({vertices(4, 4)});
    EXPECT_EQ(state.rsp->vertices[0].s16(0), 1);
    EXPECT_EQ(state.rsp->vertices[3].s16(0), 4);
    // Clears the first load's values; otherwise slots 0 to 3 would still hold them and a refused
    // load could not be told from a repeated one. The next list asks for first slot 2 - 4, which
    // is below zero.
    state.rsp->vertices = {};
    runList({vertices(4, 2)}); // the first index wraps: refused by the RSP
    for (std::uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(state.rsp->vertices[i].s16(0), 0) << i;
    }
}

TEST_F(F3DEX2Test, TrianglesAndQuadranglesReadSevenBitIndices) {
    select("F3DEX2.fifo 2.08");
    loadSixteenVertices();
    // Each byte holds a doubled index: 4 is slot 2, 6 is slot 3. The quadrangle is two whole
    // triangles, one in each word: bytes 2, 4, 6 give 1 2 3, and bytes 2, 6, 8 give 1 3 4.
    runList({command(F3dex2::G_TRI1, put(2 * 2, 23, 16) | put(0, 15, 8) | put(3 * 2, 7, 0), 0),
        command(F3dex2::G_TRI2, put(2, 23, 16) | put(4, 15, 8) | put(6, 7, 0), put(8, 23, 16) | put(10, 15, 8) | put(12, 7, 0)),
        command(F3dex2::G_QUAD, put(2, 23, 16) | put(4, 15, 8) | put(6, 7, 0), put(2, 23, 16) | put(6, 15, 8) | put(8, 7, 0))});
    EXPECT_EQ(faces(), (std::vector<std::uint32_t> {2, 0, 3, 1, 2, 3, 4, 5, 6, 1, 2, 3, 1, 3, 4}));
}

TEST_F(F3DEX2Test, TheMatrixPushBitIsInverted) {
    select("F3DEX2.fifo 2.08");
    memory.writeFixedMatrix(recordAt, diagonal(2, 2, 2, 1));
    const std::int32_t depth = state.rsp->modelViewDepth;
    runList({command(F3dex2::G_MTX, 0, recordAt)});
    EXPECT_EQ(state.rsp->modelViewDepth, depth + 1) << "parameter 0 pushes";
    runList({command(F3dex2::G_MTX, 0x01, recordAt)});
    EXPECT_EQ(state.rsp->modelViewDepth, depth + 1) << "parameter 1 does not";
    // The amount to pop is in bytes: 64 is one matrix, which takes back the single push above.
    runList({command(F3dex2::G_POPMTX, 0, 64)});
    EXPECT_EQ(state.rsp->modelViewDepth, depth);
}

TEST_F(F3DEX2Test, OtherModeShiftComesFromLengthAndTheComplementField) {
    select("F3DEX2.fifo 2.08");
    struct Case {
        std::uint32_t lengthLess1;
        std::uint32_t complement;
        std::uint32_t low;
    };
    // Length 2 at shift 4; length 4 whose fields add past 31: shift 0.
    for (const Case c : {Case {1, 26, 0xFFFFFFCF}, Case {3, 30, 0xFFFFFFF0}}) {
        // The command writes zeros into all ones, so the cleared bits show the field. The shift is
        // 32 - complement - length: 32 - 26 - 2 = 4 clears 0x30, while 32 - 30 - 4 is negative,
        // counts as 0 and clears 0xF.
        state.rsp->setOtherMode(0, 0xFFFFFFFF);
        runList({command(F3dex2::G_SETOTHERMODE_L, put(c.complement, 15, 8) | put(c.lengthLess1, 7, 0), 0)});
        EXPECT_EQ(state.rsp->otherMode().low, c.low) << c.complement;
    }
    // This command replaces both words at once: the high one from the low 24 bits of w0, the low
    // one from w1.
    runList({command(F3dex2::G_RDPSETOTHERMODE, 0x123456, 0x89ABCDEF)});
    EXPECT_EQ(state.rsp->otherMode().high, 0x123456u);
    EXPECT_EQ(state.rsp->otherMode().low, 0x89ABCDEFu);
}

TEST_F(F3DEX2Test, SpecialOneRecomputesTheCombinedMatrixOnlyInTheTwoVersions) {
    // The scales 5, 1 and 3 differ, so element [0][0] of the combined matrix tells which source is
    // in effect.
    memory.writeFixedMatrix(recordAt, diagonal(5, 5, 5, 1));
    memory.writeFixedMatrix(recordAt + 0x40, diagonal(1, 1, 1, 1));
    memory.writeFixedMatrix(recordAt + 0x80, diagonal(3, 3, 3, 1));
    struct Case {
        const char* version;
        bool recomputes;
    };
    for (const Case c : {Case {"F3DEX2.fifo 2.04H", true}, Case {"F3DEX2.NoN.fifo 2.08H", true}, Case {"F3DEX2.fifo 2.04", false},
             Case {"F3DEX2.NoN.fifo 2.08", false}}) {
        SCOPED_TRACE(c.version);
        select(c.version);
        // Modelview x3 over an identity projection, then a forced x5.
        runList({command(F3dex2::G_MTX, 0x7, recordAt + 0x40), command(F3dex2::G_MTX, 0x3, recordAt + 0x80),
            command(F3dex2::G_MOVEMEM, 14, recordAt), command(F3dex2::G_SPECIAL_1, 2, 0)});
        EXPECT_EQ(state.rsp->mvpForced, 1) << "selector 2 does nothing";
        // Where the version recomputes, the product 3 * 1 replaces the forced matrix and the mark
        // is cleared; elsewhere the forced 5 stays.
        runList({command(F3dex2::G_SPECIAL_1, 1, 0)});
        EXPECT_EQ(state.rsp->mvpForced, c.recomputes ? 0 : 1);
        EXPECT_FLOAT_EQ(state.rsp->modelViewProj[0][0], c.recomputes ? 3.0f : 5.0f);
    }
}

TEST_F(F3DEX2Test, MoveMemoryAndMoveWordOutsideTheTablesAreIgnored) {
    select("F3DEX2.fifo 2.08");
    memory.writeDirectionalLight(recordAt, {10, 20, 30}, {0, 127, 0});
    // The offset field counts units of 8 bytes. Entries are 24 bytes apart and the first two are
    // the look-at vectors, so 72 / 24 - 2 is light 1; in the refused command below, 240 / 24 - 2
    // is light 8.
    runList({command(F3dex2::G_MOVEMEM, put(9, 15, 8) | 10, recordAt)}); // byte offset 72
    EXPECT_EQ(state.rsp->lights[1].words[0], memory.readU32(recordAt));
    EXPECT_EQ(state.rsp->lights[0].words[0], 0u);
    // Copies taken after the accepted load, so the comparison also shows that light 1 keeps its
    // value.
    const auto lights = state.rsp->lights;
    const auto clipRatios = state.rsp->clipRatios;
    runList({command(F3dex2::G_MOVEMEM, put(30, 15, 8) | 10, recordAt),      // light 8
        command(F3dex2::G_MOVEWORD, put(10, 23, 16) | (8 * 24), 0x12345678), // light colour 8
        command(F3dex2::G_MOVEWORD, put(4, 23, 16) | 36, 5)});               // clip ratio 4
    for (std::uint32_t i = 0; i < RSP::lightSlotCount; i++) {
        EXPECT_EQ(state.rsp->lights[i].words, lights[i].words) << i;
    }
    EXPECT_EQ(state.rsp->clipRatios, clipRatios);
}

TEST_F(F3DEX2Test, MoveWordFields) {
    select("F3DEX2.fifo 2.08");
    // Segments lie 4 bytes apart, so offset 20 is segment 5. Clip ratios lie at 4, 12, 20 and 28,
    // so offset 12 is ratio 1.
    runList({command(F3dex2::G_MOVEWORD, put(6, 23, 16) | (5 * 4), 0x00456780), command(F3dex2::G_MOVEWORD, put(2, 23, 16), 3 * 24),
        command(F3dex2::G_MOVEWORD, put(4, 23, 16) | 12, 7), command(F3dex2::G_MOVEWORD, put(8, 23, 16), 0x0100FF00)});
    EXPECT_EQ(state.rsp->segments[5], 0x00456780u);
    EXPECT_EQ(state.rsp->clipRatios[1], 7);
    // The fog word is two signed halves: 0x0100 is 256 and 0xFF00 is -256.
    EXPECT_FLOAT_EQ(state.rsp->fog.mul, 256.0f);
    EXPECT_FLOAT_EQ(state.rsp->fog.offset, -256.0f);
}

TEST_F(F3DEX2Test, TheVariantsDifferOnlyInTheirOverride) {
    select("F3DEX2.fifo 2.08");
    // A copy, not a reference, so these handlers stay at hand whatever the next select() makes
    // current.
    const GBI ex2 = table();
    select("F3DZEX2.NoN.fifo 2.08I");
    EXPECT_EQ(table().ucode, GBIUCode::F3DZEX2);
    EXPECT_TRUE(table().pointLighting);
    for (std::uint32_t opcode = 0; opcode < 256; opcode++) {
        if (opcode != F3dex2::G_BRANCH_Z) {
            EXPECT_EQ(table().map[opcode], ex2.map[opcode]) << opcode;
        }
    }
    EXPECT_NE(table().map[F3dex2::G_BRANCH_Z], ex2.map[F3dex2::G_BRANCH_Z]);
    EXPECT_EQ(table().constant(GBIConstant::MatrixPushBit), 0x1u);
    EXPECT_EQ(table().constant(GBIConstant::ShadingSmoothBit), 0x200000u);
}

} // namespace
} // namespace Ostrel::test
