/*
 * Pins the exact text that dltext prints for display list commands, at three levels. Two tables
 * check single commands through describe_command, first with the default family and then with a
 * named one. Tests on flat word arrays use describe to cover commands that depend on those before
 * them. The last tests store words in Memory and hand its reader to describe_list, which walks
 * from list to list. Nearly all expectations are whole strings, so a change in spacing or wording
 * of the output breaks them.
 */
#include "dltext/dltext.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// One command as its two words, with the whole line expected for it. No family is given, so these
// rows also fix what the default numbering is.
struct Case {
    // The top byte selects the command and the rest holds packed fields. In 0x0400081F the low ten
    // bits are 31, one less than the 32 bytes of two 16-byte vertices. In 0x041E10FF they are 255
    // where four vertices need 63, so the text reports a mismatch.
    std::uint32_t w0;
    // Vertex numbers are stored doubled here: 0x00020406 gives (1, 2, 3). Tile corners are in
    // quarter units: 0x0007D07E holds 0x07D and 0x07E, or 125 and 126, which print as 31.25 and
    // 31.5.
    std::uint32_t w1;
    const char* text;
};

// Commands of the game's own lists (frame set-up, render modes, lights,
// matrices, vertices, lines) with the text each must give.
TEST(DlText, CommandsDecodeByNameWithTheirFields) {
    // Several rows cover values without a name, which must stay visible. Geometry bit 0x40000000
    // is printed in hex beside the named flags, a texture table value of 0x1234 is shown raw, and
    // a shift and length that match no field are printed as numbers. Sizes stored less one are
    // printed whole: 0x13F becomes width 320. In the move word rows the middle offset counts
    // bytes, so 0x0004 is segment 1.
    const Case cases[] = {
        {0xBC000006, 0x00000000, "G_MOVEWORD G_MW_SEGMENT segment=0 base=0x00000000"},
        {0xBC000406, 0x00123456, "G_MOVEWORD G_MW_SEGMENT segment=1 base=0x00123456"},
        {0xBC00200A, 0x11223300, "G_MOVEWORD G_MW_LIGHTCOL offset=0x0020 value=0x11223300"},
        {0xBC00000E, 0x0000FFFF, "G_MOVEWORD G_MW_PERSPNORM offset=0x0000 value=0x0000FFFF"},
        {0x06000000, 0x8007CB58, "G_DL CALL 0x8007CB58"},
        {0x06010000, 0x8007CB58, "G_DL BRANCH 0x8007CB58"},
        {0xB8000000, 0x00000000, "G_ENDDL"},
        {0xB7000000, 0x00000001, "G_SETGEOMETRYMODE G_ZBUFFER"},
        {0xB7000000, 0x00002205, "G_SETGEOMETRYMODE G_ZBUFFER|G_SHADE|G_SHADING_SMOOTH|G_CULL_BACK"},
        {0xB6000000, 0x00060000, "G_CLEARGEOMETRYMODE G_LIGHTING|G_TEXTURE_GEN"},
        {0xB7000000, 0x40000004, "G_SETGEOMETRYMODE G_SHADE|0x40000000"},
        {0xBA000C02, 0x00000000, "G_SETOTHERMODE_H G_MDSFT_TEXTFILT=G_TF_POINT"},
        {0xBA000C02, 0x00002000, "G_SETOTHERMODE_H G_MDSFT_TEXTFILT=G_TF_BILERP"},
        {0xBA000C02, 0x00003000, "G_SETOTHERMODE_H G_MDSFT_TEXTFILT=G_TF_AVERAGE"},
        {0xBA000E02, 0x00008000, "G_SETOTHERMODE_H G_MDSFT_TEXTLUT=G_TT_RGBA16"},
        {0xBA001402, 0x00300000, "G_SETOTHERMODE_H G_MDSFT_CYCLETYPE=G_CYC_FILL"},
        {0xBA001001, 0x00010000, "G_SETOTHERMODE_H G_MDSFT_TEXTLOD=G_TL_LOD"},
        {0xBA001301, 0x00080000, "G_SETOTHERMODE_H G_MDSFT_TEXTPERSP=G_TP_PERSP"},
        {0xBA000801, 0x00000000, "G_SETOTHERMODE_H G_MDSFT_COMBKEY=G_CK_NONE"},
        {0xBA000E02, 0x00001234, "G_SETOTHERMODE_H G_MDSFT_TEXTLUT=0x00001234"},
        {0xBA000703, 0x00000000, "G_SETOTHERMODE_H shift=7 length=3 data=0x00000000"},
        {0xB9000002, 0x00000000, "G_SETOTHERMODE_L G_MDSFT_ALPHACOMPARE=G_AC_NONE"},
        {0xB9000201, 0x00000004, "G_SETOTHERMODE_L G_MDSFT_ZSRCSEL=G_ZS_PRIM"},
        {0xB900031D, 0x00552078,
            "G_SETOTHERMODE_L G_MDSFT_RENDERMODE=AA_EN|Z_CMP|Z_UPD|IM_RD|ALPHA_CVG_SEL|CVG_DST_CLAMP|ZMODE_OPA blend=0x0055"},
        {0xB900031D, 0x0050007B,
            "G_SETOTHERMODE_L G_MDSFT_RENDERMODE=AA_EN|Z_CMP|Z_UPD|IM_RD|CVG_DST_CLAMP|ZMODE_OPA blend=0x0050 low_bits=3"},
        {0x01020040, 0x00126E50, "G_MTX MODELVIEW|LOAD|NOPUSH length=64 addr=0x00126E50"},
        {0x01030040, 0x00137F58, "G_MTX PROJECTION|LOAD|NOPUSH length=64 addr=0x00137F58"},
        {0x01050040, 0x00137F98, "G_MTX PROJECTION|MUL|PUSH length=64 addr=0x00137F98"},
        {0x0400081F, 0x800CDBD0, "G_VTX n=2 v0=0 addr=0x800CDBD0"},
        {0x041E10FF, 0x800CDBD0, "G_VTX n=4 v0=15 addr=0x800CDBD0 length=255(mismatch)"},
        {0x03860010, 0x80123B38, "G_MOVEMEM G_MV_L0 length=16 addr=0x80123B38"},
        {0x03800010, 0x80123B38, "G_MOVEMEM G_MV_VIEWPORT length=16 addr=0x80123B38"},
        {0xBF000000, 0x00020406, "G_TRI1 (1, 2, 3)"},
        {0xB1000204, 0x00060402, "G_TRI2 (0, 1, 2) (3, 2, 1)"},
        {0xB5000000, 0x00000200, "G_LINE3D (0, 1) width=0"},
        {0xBB000001, 0x80008000, "G_TEXTURE on=1 tile=0 level=0 s=0x8000 t=0x8000"},
        {0xFD100000, 0x8007D6D0, "G_SETTIMG G_IM_FMT_RGBA G_IM_SIZ_16b width=1 addr=0x8007D6D0"},
        {0xFF10013F, 0x00200000, "G_SETCIMG G_IM_FMT_RGBA G_IM_SIZ_16b width=320 addr=0x00200000"},
        {0xFE000000, 0x00200000, "G_SETZIMG addr=0x00200000"},
        {0xF5000100, 0x07000000,
            "G_SETTILE tile=7 G_IM_FMT_RGBA G_IM_SIZ_4b line=0 tmem=0x100 palette=0 cmt=0 maskt=0 shiftt=0 cms=0 masks=0 shifts=0"},
        {0xF0000000, 0x073FC000, "G_LOADTLUT tile=7 count=256"},
        {0xF2000000, 0x0007C07C, "G_SETTILESIZE tile=0 (0, 0)-(31, 31)"},
        {0xF2000001, 0x0007D07E, "G_SETTILESIZE tile=0 (0, 0.25)-(31.25, 31.5)"},
        {0xF64FC3BC, 0x00000000, "G_FILLRECT (0, 0)-(319, 239)"},
        {0xF7000000, 0xFFFCFFFC, "G_SETFILLCOLOR 0xFFFCFFFC"},
        {0xF9000000, 0xFFFFFFFF, "G_SETBLENDCOLOR rgba=(255, 255, 255, 255)"},
        {0xFB000000, 0x000000FF, "G_SETENVCOLOR rgba=(0, 0, 0, 255)"},
        {0xEE000000, 0xFFFF0000, "G_SETPRIMDEPTH z=0xFFFF dz=0x0000"},
        {0xE7000000, 0x00000000, "G_RDPPIPESYNC"},
        {0xE8000000, 0x00000000, "G_RDPTILESYNC"},
        {0xE6000000, 0x00000000, "G_RDPLOADSYNC"},
        {0xE9000000, 0x00000000, "G_RDPFULLSYNC"},
        {0xFCFFFFFF, 0xFFFE793C,
            "G_SETCOMBINE c0=(0 - 0) * 0 + SHADE a0=(0 - 0) * 0 + SHADE c1=(0 - 0) * 0 + SHADE a1=(0 - 0) * 0 + SHADE"},
        {0xFC121824, 0xFF33FFFF,
            "G_SETCOMBINE c0=(TEXEL0 - 0) * SHADE + 0 a0=(TEXEL0 - 0) * SHADE + 0 c1=(TEXEL0 - 0) * SHADE + 0 a1=(TEXEL0 - 0) * SHADE + 0"},
        {0x09000000, 0x00000000, "G_SPRITE2D_BASE"},
        {0xCC000000, 0x00000000, "G_TRI_SHADE"},
        {0x02000000, 0x00000000, "UNKNOWN 0x02"},
        {0xF1000000, 0x00000000, "UNKNOWN 0xF1"},
    };
    // EXPECT_EQ does not stop the test, so one run reports each failing row, identified by its
    // words in hex.
    for (const Case& c : cases) {
        EXPECT_EQ(dltext::describe_command(c.w0, c.w1), c.text) << std::hex << c.w0 << " " << c.w1;
    }
}

// The same opcode can mean different things by family: 0xB1 is unknown to F3D but sets a render
// mode in S2DEX, and 0x05 is a triangle in F3DEX2 but a texture load in S2DEX2.
struct FamilyCase {
    dlfields::Family family;
    std::uint32_t w0;
    std::uint32_t w1;
    const char* text;
};

// The other families' numbering and layouts, and the control command in a
// family's no-op.
TEST(DlText, EachFamilyReadsItsOwnNumberingAndLayouts) {
    using dlfields::Family;
    // F3DEX2 stores some fields in other forms. Its vertex command keeps the end index doubled: in
    // 0x01004008 the 8 gives 4, and less n=4 that is v0=0. Geometry bits to clear are inverted, so
    // 0xFFF9FF clears 0x000600. The other-mode shift counts from the top: 32 - 0x12 - 2 is 12. The
    // matrix push bit is inverted too, set meaning NOPUSH. F3D scales triangle indices by ten, so
    // 0x0A14 gives 1 and 2.
    const FamilyCase cases[] = {
        {Family::F3DEX, 0x004F5354, 0x00001000, "G_SPNOOP CONTROL DETECT addr=0x00001000"},
        {Family::F3DEX, 0x004F5354, 0x50000000, "G_SPNOOP CONTROL 0x5 argument=0x00000000"},
        {Family::F3DEX, 0x004F5353, 0x1000000B, "G_SPNOOP value=0x1000000B"},
        {Family::F3D, 0x04F00100, 0x00001000, "G_VTX n=16 v0=0 addr=0x00001000"},
        {Family::F3D, 0xBF000000, 0x00000A14, "G_TRI1 (0, 1, 2)"},
        {Family::F3D, 0xB5000000, 0x00141E28, "G_QUAD (0, 2, 3, 4)"},
        {Family::F3D, 0xB1000000, 0x00000000, "UNKNOWN 0xB1"},
        {Family::F3D, 0xBA000C02, 0x00002000, "G_SETOTHERMODE_H G_MDSFT_TEXTFILT=G_TF_BILERP"},
        {Family::F3DEX2, 0x01004008, 0x00001000, "G_VTX n=4 v0=0 addr=0x00001000"},
        {Family::F3DEX2, 0x05000204, 0x00000000, "G_TRI1 (0, 1, 2)"},
        {Family::F3DEX2, 0x06000204, 0x00060402, "G_TRI2 (0, 1, 2) (3, 2, 1)"},
        {Family::F3DEX2, 0xDA380007, 0x00001000, "G_MTX PROJECTION|LOAD|NOPUSH addr=0x00001000"},
        {Family::F3DEX2, 0xDA380002, 0x00001000, "G_MTX MODELVIEW|LOAD|PUSH addr=0x00001000"},
        {Family::F3DEX2, 0xD9FFFFFF, 0x00200004, "G_GEOMETRYMODE clear=0 set=G_SHADE|G_SHADING_SMOOTH"},
        {Family::F3DEX2, 0xD9FFF9FF, 0x00000000, "G_GEOMETRYMODE clear=G_CULL_FRONT|G_CULL_BACK set=0"},
        {Family::F3DEX2, 0xE3001201, 0x00002000, "G_SETOTHERMODE_H G_MDSFT_TEXTFILT=G_TF_BILERP"},
        {Family::F3DEX2, 0xDB060004, 0x00123456, "G_MOVEWORD G_MW_SEGMENT segment=1 base=0x00123456"},
        {Family::F3DEX2, 0xDC080008, 0x00001000, "G_MOVEMEM G_MV_VIEWPORT offset=0 length=16 addr=0x00001000"},
        {Family::F3DEX2, 0xDE010000, 0x00002000, "G_DL BRANCH 0x00002000"},
        {Family::F3DEX2, 0xDF000000, 0x00000000, "G_ENDDL"},
        {Family::F3DEX2, 0xE04F5354, 0x1000000B, "G_NOOP CONTROL ENABLE opcode=0x0B"},
        {Family::F3DEX2, 0x004F5354, 0x1000000B, "G_SPNOOP value=0x1000000B"},
        {Family::F3DEX2, 0xD7000002, 0x80008000, "G_TEXTURE on=1 tile=0 level=0 s=0x8000 t=0x8000"},
        {Family::F3DEX2, 0xF1000000, 0x00000004, "G_RDPHALF_2 value=0x00000004"},
        {Family::F3DEX2, 0xE7000000, 0x00000000, "G_RDPPIPESYNC"},
        {Family::F3DEX2, 0xBF000000, 0x00000000, "UNKNOWN 0xBF"},
        {Family::S2DEX, 0x02000000, 0x00130000, "G_BG_COPY record=0x00130000"},
        {Family::S2DEX, 0xC1000017, 0x00130080, "G_OBJ_LOADTXTR record=0x00130080 length=24"},
        {Family::S2DEX, 0xB1000000, 0x00000008, "G_OBJ_RENDERMODE mode=0x00000008"},
        {Family::S2DEX, 0xB8000000, 0x00000000, "G_ENDDL"},
        {Family::S2DEX2, 0x09000000, 0x00130040, "G_BG_1CYC record=0x00130040"},
        {Family::S2DEX2, 0x05000017, 0x00001000, "G_OBJ_LOADTXTR record=0x00001000 length=24"},
        {Family::S2DEX2, 0xDF000000, 0x00000000, "G_ENDDL"},
        {Family::S2DEX2, 0x01000000, 0x00000000, "UNKNOWN 0x01"},
    };
    for (const FamilyCase& c : cases) {
        EXPECT_EQ(dltext::describe_command(c.w0, c.w1, c.family), c.text) << std::hex << c.w0 << " " << c.w1;
    }
}

// Once a control command enables an opcode, its commands are extended ones
// with the commands they read below them (not run as commands of their own);
// the full sync turns the opcode off.
TEST(DlText, ExtendedCommandsAreReadUnderTheEnabledOpcodeUntilTheFullSync) {
    // The pair 0B000025 00000000 appears on both sides of the full sync, so only the decoder's
    // state can explain its two different readings. The corner pair starts with 0xFF, which would
    // print as G_SETCIMG if the fill rectangle did not consume it.
    const std::vector<std::uint32_t> words = {
        0xE04F5354, 0x1000000B, // enable 0x0B
        0x0B000003, 0x00400000, // aligned fill rectangle, right origin 0x400
        0xFF400010, 0xFFFC0140, // its corners (not a G_SETCIMG)
        0x0B000025, 0x00000000, // push fill colour
        0xE9000000, 0x00000000, //
        0x0B000025, 0x00000000, // 0x0B is no F3DEX2 command
    };
    EXPECT_EQ(dltext::describe(words, {.family = dlfields::Family::F3DEX2}),
        "E04F5354 1000000B  G_NOOP CONTROL ENABLE opcode=0x0B\n"
        "0B000003 00400000  G_EX_FILLRECT_ALIGNED left=0x000 right=0x400\n"
        "FF400010 FFFC0140    (parameters)\n"
        "0B000025 00000000  G_EX_PUSH_FILL_COLOR\n"
        "E9000000 00000000  G_RDPFULLSYNC\n"
        "0B000025 00000000  UNKNOWN 0x0B\n");
}

// Unlike a list walk, describe does not stop at G_ENDDL: the lone word after it still gets a line,
// marked as cut off because it has no partner.
TEST(DlText, LinesCarryTheRawWordsAndTextureRectanglesTheirParameters) {
    // The rectangle's first word holds the lower right corner and the second the upper left, in
    // quarter units: 0x500 and 0x280 give (320, 160), 0x010 and 0x020 give (4, 8).
    const std::vector<std::uint32_t> words = {
        0xE7000000, 0x00000000, 0xE4500280, 0x00010020, // (4, 8)-(320, 160), tile 0
        0xB3000000, 0x01000200,                         // s, t
        0xB2000000, 0x04000400,                         // ds/dx, dt/dy
        0xB8000000, 0x00000000,
        0x12345678, // a lone word
    };
    EXPECT_EQ(dltext::describe(words),
        "E7000000 00000000  G_RDPPIPESYNC\n"
        "E4500280 00010020  G_TEXRECT tile=0 (4, 8)-(320, 160)\n"
        "B3000000 01000200    s=0x0100 t=0x0200\n"
        "B2000000 04000400    dsdx=0x0400 dtdy=0x0400\n"
        "B8000000 00000000  G_ENDDL\n"
        "12345678           (cut off)\n");
}

// A word store that answers physical addresses.
struct Memory {
    // Keyed by byte address. An address that was not stored acts as unreadable memory.
    std::map<std::uint32_t, std::uint32_t> words;
    // Places the words four bytes apart from at, replacing any already stored there.
    void list(std::uint32_t at, std::initializer_list<std::uint32_t> ws) {
        for (std::uint32_t w : ws) {
            words[at] = w;
            at += 4;
        }
    }
    // The returned function keeps a pointer to this object, so it must not outlive the Memory.
    // Words stored after the call are visible to it.
    dltext::WordReader reader() const {
        // The address is looked up unchanged, so 0x80001000 would find nothing; the caller has to
        // reduce it to 0x1000 first.
        return [this](std::uint32_t a) -> std::optional<std::uint32_t> {
            const auto it = words.find(a);
            if (it == words.end()) {
                return std::nullopt;
            }
            return it->second;
        };
    }
};

// Indentation shows depth. A followed branch is indented like a call, but the pair after it,
// 0xE7000000, must not appear, because control does not come back.
TEST(DlText, FollowedListsAreIndentedAndBranchesDoNotReturn) {
    Memory m;
    // The top list sets segment 2, calls a list through it, then branches.
    m.list(0x1000, {0xBC000806, 0x00003000, 0x06000000, 0x02000100, 0x06010000, 0x80002000, 0xE7000000, 0});
    // Stored at 0x3100 because the call to 0x02000100 means segment 2, with base 0x3000, plus
    // offset 0x100.
    m.list(0x3100, {0xE8000000, 0, 0xB8000000, 0});
    // Nothing is stored at 0x9000, so that call yields a note and the walk goes on to this list's
    // own G_ENDDL.
    m.list(0x2000, {0xE6000000, 0, 0x06000000, 0x00009000, 0xB8000000, 0});
    const dltext::Options follow {.follow_dl = true};
    EXPECT_EQ(dltext::describe_list(m.reader(), 0x80001000, follow),
        "BC000806 00003000  G_MOVEWORD G_MW_SEGMENT segment=2 base=0x00003000\n"
        "06000000 02000100  G_DL CALL 0x02000100\n"
        "  E8000000 00000000  G_RDPTILESYNC\n"
        "  B8000000 00000000  G_ENDDL\n"
        "06010000 80002000  G_DL BRANCH 0x80002000\n"
        "  E6000000 00000000  G_RDPLOADSYNC\n"
        "  06000000 00009000  G_DL CALL 0x00009000\n"
        "    (list at 0x00009000 cannot be read)\n"
        "  B8000000 00000000  G_ENDDL\n");
    // Without following, the calls are single lines and the walk ends at the branch.
    EXPECT_EQ(dltext::describe_list(m.reader(), 0x1000),
        "BC000806 00003000  G_MOVEWORD G_MW_SEGMENT segment=2 base=0x00003000\n"
        "06000000 02000100  G_DL CALL 0x02000100\n"
        "06010000 80002000  G_DL BRANCH 0x80002000\n");
}

// Repeats the segment, call and branch walk with 0xDB, 0xDE and 0xDF in the parts that 0xBC, 0x06
// and 0xB8 play by default.
TEST(DlText, AnF3dex2ListEndsSegmentsAndCallsInItsNumbering) {
    Memory m;
    m.list(0x1000, {0xDB060008, 0x00003000, 0xDE000000, 0x02000100, 0xDE010000, 0x00002000, 0xE7000000, 0});
    m.list(0x3100, {0xE8000000, 0, 0xDF000000, 0});
    // The pair after 0xDF is there to be left out: printing it would mean the end command was not
    // recognised.
    m.list(0x2000, {0xE6000000, 0, 0xDF000000, 0, 0xE7000000, 0});
    EXPECT_EQ(dltext::describe_list(m.reader(), 0x1000, {.follow_dl = true, .family = dlfields::Family::F3DEX2}),
        "DB060008 00003000  G_MOVEWORD G_MW_SEGMENT segment=2 base=0x00003000\n"
        "DE000000 02000100  G_DL CALL 0x02000100\n"
        "  E8000000 00000000  G_RDPTILESYNC\n"
        "  DF000000 00000000  G_ENDDL\n"
        "DE010000 00002000  G_DL BRANCH 0x00002000\n"
        "  E6000000 00000000  G_RDPLOADSYNC\n"
        "  DF000000 00000000  G_ENDDL\n");
}

// Two limits are needed because the loops differ: the command limit ends the branching loop, and
// the depth limit ends the list that calls itself.
TEST(DlText, ALoopingListStopsAtTheCommandLimitAndDepthIsBounded) {
    Memory m;
    m.list(0x100, {0xE7000000, 0, 0x06010000, 0x00000100}); // branches to itself
    // The three commands are the sync, the branch and the sync again. The note takes the
    // indentation of the list where the walk stopped.
    EXPECT_EQ(dltext::describe_list(m.reader(), 0x100, {.follow_dl = true, .max_commands = 3}),
        "E7000000 00000000  G_RDPPIPESYNC\n"
        "06010000 00000100  G_DL BRANCH 0x00000100\n"
        "  E7000000 00000000  G_RDPPIPESYNC\n"
        "  (stopped after 3 commands)\n");
    m.list(0x200, {0x06000000, 0x00000200}); // calls itself
    // Only the depth is lowered here, leaving the command limit at its default.
    const std::string deep = dltext::describe_list(m.reader(), 0x200, {.follow_dl = true, .max_depth = 2});
    // Searches for the note alone, so the text around it is not pinned; the whole output is
    // printed on failure.
    EXPECT_NE(deep.find("    (not followed: deeper than 2 lists)\n"), std::string::npos) << deep;
}

} // namespace
