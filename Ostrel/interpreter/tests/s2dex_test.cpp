// The 2-D families: backgrounds drawn in strips or whole, object texture
// loads, the conditional texture rectangle and what the families leave out,
// walked through the interpreter with the family selected by an injected
// microcode digest and checked on the loads and rectangles the RDP records.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "interpreter_fixture.h"
#include "ostrel/settings/emulator_configuration.h"

namespace Ostrel::test {
namespace {

// Runs display lists of the 2-D microcode families through the interpreter and compares the TMEM
// loads and rectangles they leave in the Workload. A test selects a family, writes a background or
// object record to guest memory and runs a list that points to it. The runner notes how much was
// recorded beforehand, so loads() and rects() give the last list's share alone. The final test
// goes further: it replays the loads into a model of TMEM and checks the texel behind each pixel
// of the scaled strips.
constexpr std::uint32_t s2dText = 0x500000;
constexpr std::uint32_t s2dData = 0x510000;
constexpr std::uint32_t bgAt = 0x1000;
constexpr std::uint32_t objectAt = 0x1100;
constexpr std::uint32_t imageAt = 0x100000;

// select() compares these strings with the name of the description the interpreter chose, so they
// must match it exactly.
constexpr std::string_view s2dex = "S2DEX 1.05";
constexpr std::string_view s2dex2 = "S2DEX2.fifo 2.05";

// A recorded TMEM load, the fields the tests compare.
struct Load {
    LoadOperation::Type type;
    std::uint32_t address;
    std::uint16_t tmem;
    // Tile coordinates are in quarter texels and inclusive: lrs 28 means the last texel is 7.
    std::uint16_t ult;
    std::uint16_t lrs;
    std::uint16_t lrt;
    friend bool operator==(const Load&, const Load&) = default;
};

// GoogleTest finds this overload through the argument's namespace and prints it when a comparison
// fails.
void PrintTo(const Load& l, std::ostream* os) {
    *os << "{type " << static_cast<int>(l.type) << " address 0x" << std::hex << l.address << std::dec << " tmem " << l.tmem << " ult "
        << l.ult << " lrs " << l.lrs << " lrt " << l.lrt << "}";
}

// Corners in quarter pixels, as the draw call holds them.
struct Rect {
    std::int32_t ulx;
    std::int32_t uly;
    std::int32_t lrx;
    std::int32_t lry;
    friend bool operator==(const Rect&, const Rect&) = default;
};

void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.ulx << ", " << r.uly << ")-(" << r.lrx << ", " << r.lry << ")";
}

// Keeps one interpreter over several selections and lists. select() must come before runList(),
// because it starts the task and picks the opcode that ends a list.
class S2DEXTest : public InterpreterTest {
protected:
    S2DEXTest() {
        // The state points at this fixture's own settings, so a test can switch the fast path at
        // any time. It is off by default, which makes copy backgrounds draw in strips.
        state.ext.enhancementConfig = &enhancements;
        enhancements.framebufferFastPath = false;
    }

    // Starts a task of the given family. Each call uses new addresses and a new number for the
    // synthetic microcode, so one test can switch families: text goes to 0x500000, then 0x520000,
    // with its data 0x10000 above. The screen setup comes last, as starting a task resets RSP
    // state. A failed ASSERT leaves this function, not the test.
    void select(std::string_view version) {
        const std::uint32_t offset = 0x20000 * selections++;
        family.emplace(memory, s2dText + offset, s2dData + offset, version, 40 + selections);
        startTask(s2dText + offset, s2dData + offset);
        ASSERT_NE(interpreter().curGBI, nullptr);
        ASSERT_EQ(interpreter().gbiManager.selectedDescription->name, version);
        endOpcode = version == s2dex ? S2dex::G_ENDDL : S2dex2::G_ENDDL;
        screenSetup();
    }
    // Flushes twice. The first flush commits calls left open earlier, so they count as old; the
    // second commits the list's own last call, since rects() reads committed calls alone. The
    // family's end opcode is appended here, so callers pass just their commands.
    void runList(const std::vector<DisplayList>& commands) {
        state.flush();
        firstLoad = state.currentWorkload().drawData.loadOperations.size();
        firstRect = rects(0).size();
        firstRange = state.currentWorkload().commandRanges.size();
        DisplayListWriter list(memory, listAddress);
        list.add(commands).add(command(endOpcode, 0, 0));
        run(list);
        state.flush();
    }
    // The loads and rectangles the last list recorded.
    std::vector<Load> loads() const {
        std::vector<Load> found;
        // Load operations are appended to the Workload across lists, so reading starts at the size
        // noted before the last one.
        const auto& operations = state.currentWorkload().drawData.loadOperations;
        for (std::size_t i = firstLoad; i < operations.size(); i++) {
            const LoadOperation& o = operations[i];
            found.push_back({o.type, o.texImage.address, o.tile.tmem, o.ult, o.lrs, o.lrt});
        }
        return found;
    }
    // Gathers the rectangles of all framebuffer pairs in order and returns those from the given
    // position. Triangle projections are skipped, and drawCallCount bounds the valid calls.
    std::vector<Rect> rects(std::size_t from) {
        std::vector<Rect> found;
        for (const FramebufferPair& p : state.currentWorkload().fbPairs) {
            for (const Projection& projection : p.projections) {
                if (projection.type != Projection::Type::Rectangle) {
                    continue;
                }
                for (std::uint32_t i = 0; i < projection.drawCallCount; i++) {
                    const FixedRect& r = projection.drawCalls[i].rect;
                    found.push_back({r.ulx, r.uly, r.lrx, r.lry});
                }
            }
        }
        // The clamp turns a start beyond the end into an empty list instead of an invalid
        // iterator.
        return std::vector<Rect>(found.begin() + static_cast<std::ptrdiff_t>(std::min(from, found.size())), found.end());
    }
    std::vector<Rect> rects() { return rects(firstRect); }
    std::size_t newRanges() const { return state.currentWorkload().commandRanges.size() - firstRange; }

    EnhancementConfiguration enhancements;
    // Optional because select() builds a new one each time; tests reuse its addresses to start the
    // same task again.
    std::optional<SyntheticMicrocode> family;
    std::uint32_t selections = 0;
    std::uint8_t endOpcode = S2dex::G_ENDDL;
    // The three sizes noted by runList() before its list runs; what lies beyond them is new.
    std::size_t firstLoad = 0;
    std::size_t firstRect = 0;
    std::size_t firstRange = 0;
};

// An 8 × 10 RGBA16 image copied to (16, 8), four rows per load.
encode::Background copyImage() {
    // Sizes and frame positions are in quarter units: imageW 32 is 8 texels, frameX 64 is pixel 16
    // and imageH 40 is 10 rows. For a copy, scaleH 16 gives 16 / 4 = 4 rows.
    return {.imageW = 32, .frameX = 64, .frameW = 32, .imageH = 40, .frameY = 32, .frameH = 40, .imageAddress = imageAt, .scaleH = 16};
}

// ---- Copy background -------------------------------------------------------------------

TEST_F(S2DEXTest, ACopyBackgroundDrawsWholeStripsAndLeavesThePartialLastOneUndrawn) {
    struct Case {
        std::string_view version;
        std::uint8_t opcode;
        std::uint8_t fmt;
        std::uint8_t siz;
        std::uint32_t strips; // rows per strip: scaleH / 4, halved for colour-indexed images
        std::int32_t stripRows;
    };
    // Ten rows in strips of four make two strips and leave two rows undrawn; in strips of two they
    // make five with none left.
    const Case cases[] = {
        {s2dex, S2dex::G_BG_COPY, 0, 2, 2, 4},
        {s2dex2, S2dex2::G_BG_COPY, 0, 2, 2, 4},
        {s2dex, S2dex::G_BG_COPY, 2, 1, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " format " << int {c.fmt});
        select(c.version);
        encode::Background bg = copyImage();
        bg.fmt = c.fmt;
        bg.siz = c.siz;
        encode::writeBackground(memory, bgAt, bg);
        runList({encode::setOtherMode(copyCycle, 0), encode::background(c.opcode, bgAt)});
        std::vector<Load> expectedLoads;
        std::vector<Rect> expectedRects;
        for (std::uint32_t i = 0; i < c.strips; i++) {
            // The strip's top in quarter texels. For i = 1 and four rows y is 16: the load runs
            // from 16 to 16 + 16 - 4 = 28 and the rectangle from 32 + 16 = 48 to 63.
            const auto y = static_cast<std::uint16_t>(4 * c.stripRows * i);
            expectedLoads.push_back({LoadOperation::Type::Tile, imageAt, 0, y, 28, static_cast<std::uint16_t>(y + 4 * c.stripRows - 4)});
            // Copy rectangles take the lower-right pixel whole.
            expectedRects.push_back({64, 32 + y, 95, 32 + y + 4 * c.stripRows - 1});
        }
        EXPECT_EQ(loads(), expectedLoads);
        EXPECT_EQ(rects(), expectedRects);
        EXPECT_EQ(newRanges(), 0u) << "no range without the fast path";
    }
}

TEST_F(S2DEXTest, TheFastPathDrawsAKnownImageInOneRectangleUnderItsHash) {
    select(s2dex);
    enhancements.framebufferFastPath = true;
    encode::writeBackground(memory, bgAt, copyImage());
    const std::vector<DisplayList> list = {encode::setOtherMode(copyCycle, 0), encode::background(S2dex::G_BG_COPY, bgAt)};
    // The fast path still draws an image the texture cache does not hold in strips, but wraps the
    // two calls in a range keyed by the image's hash.
    runList(list);
    EXPECT_EQ(rects().size(), 2u) << "an unknown image is drawn in strips";
    ASSERT_EQ(newRanges(), 1u);
    const std::uint64_t hash = state.currentWorkload().commandRanges.back().key;
    EXPECT_EQ(state.currentWorkload().commandRanges.back().callCount, 2u);

    // Makes the test's texture cache hold the hash that the first run reported.
    services.textureCache.held.push_back(hash);
    runList(list);
    // All ten rows at once: the last row is 9 × 4 = 36 and the rectangle's bottom 32 + 40 - 1 =
    // 71, including the two rows the strips leave out.
    EXPECT_EQ(loads(), (std::vector<Load> {{LoadOperation::Type::Tile, imageAt, 0, 0, 28, 36}}));
    EXPECT_EQ(rects(), (std::vector<Rect> {{64, 32, 95, 71}}));
    ASSERT_EQ(newRanges(), 1u);
    EXPECT_EQ(state.currentWorkload().commandRanges.back().key, hash);
    EXPECT_EQ(state.currentWorkload().commandRanges.back().callCount, 1u);
    EXPECT_EQ(rdp().tileHashes[0], 0u) << "the tile samples TMEM again after the command";
}

// ---- Records that would never end ------------------------------------------------------

TEST_F(S2DEXTest, BackgroundsThatWouldLoopForeverOrDivideByZeroDrawNothing) {
    // With the fast path on, a drawn copy background would also record a range, so a count of 0
    // shows the record is refused before one opens.
    enhancements.framebufferFastPath = true;
    // A scale of 512 is 512 / 1024 = 0.5 texels per pixel, so the 8 × 8 image fills a frame of 16
    // × 16 pixels.
    encode::Background scaled = {.imageW = 32,
        .frameX = 0,
        .frameW = 64,
        .imageH = 32,
        .frameY = 0,
        .frameH = 64,
        .imageAddress = imageAt,
        .scaleW = 512,
        .scaleH = 512};
    struct Case {
        const char* name;
        std::uint8_t opcode;
        encode::Background bg;
    };
    std::vector<Case> cases;
    encode::Background bg = copyImage();
    // A strip without rows would never move the loop on towards the frame's end.
    bg.scaleH = 0;
    cases.push_back({"copy, no rows per load", S2dex::G_BG_COPY, bg});
    bg = copyImage();
    bg.scaleH = 1;
    bg.fmt = 2;
    cases.push_back({"copy, colour-indexed, rows halved to none", S2dex::G_BG_COPY, bg});
    bg = copyImage();
    bg.imageW = 0;
    cases.push_back({"copy, width 0", S2dex::G_BG_COPY, bg});
    bg = copyImage();
    bg.imageH = 0;
    cases.push_back({"copy, height 0", S2dex::G_BG_COPY, bg});
    bg = scaled;
    bg.imageW = 0;
    cases.push_back({"scaled, width 0", S2dex::G_BG_1CYC, bg});
    bg = scaled;
    bg.imageH = 0;
    cases.push_back({"scaled, height 0", S2dex::G_BG_1CYC, bg});
    // A 2048-texel-wide 16-bit line fills more than TMEM: no row fits.
    bg = scaled;
    bg.imageW = 8192;
    bg.frameW = 4096;
    bg.scaleW = 4096;
    cases.push_back({"scaled, no rows per load", S2dex::G_BG_1CYC, bg});
    select(s2dex);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        encode::writeBackground(memory, bgAt, c.bg);
        runList({encode::background(c.opcode, bgAt)});
        EXPECT_TRUE(loads().empty());
        EXPECT_TRUE(rects().empty());
        EXPECT_EQ(newRanges(), 0u);
    }
    // The control run: it shows that the cases fail for their sizes and not for something the
    // scaled records share.
    encode::writeBackground(memory, bgAt, scaled);
    runList({encode::background(S2dex::G_BG_1CYC, bgAt)});
    EXPECT_FALSE(rects().empty()) << "the same record with sound sizes draws";
}

TEST_F(S2DEXTest, RecordsBeyondUsableRDRAMAreRefused) {
    select(s2dex);
    encode::writeBackground(memory, 0xFFFFC8, copyImage());
    encode::writeObjectTexture(memory, 0xFFFFE8, {.type = 0x34, .image = imageAt, .size = 7, .line = 2, .flag = 1, .mask = 1});
    // The limit cuts the background record after 28 of its 40 bytes and lies 4 bytes before the
    // object texture record, so one record begins inside and the other outside.
    state.rdramSize = 0xFFFFE4;
    runList({encode::setOtherMode(copyCycle, 0), encode::background(S2dex::G_BG_COPY, 0xFFFFC8),
        encode::objectTextureLoad(S2dex::G_OBJ_LOADTXTR, 0xFFFFE8)});
    EXPECT_TRUE(loads().empty());
    EXPECT_TRUE(rects().empty());
    state.rdramSize = RDRAMFixture::size;
    runList({encode::background(S2dex::G_BG_COPY, 0xFFFFC8), encode::objectTextureLoad(S2dex::G_OBJ_LOADTXTR, 0xFFFFE8)});
    // Two strips of the background plus one object texture load.
    EXPECT_EQ(loads().size(), 3u) << "inside usable RDRAM both records are read";
}

// ---- Scaled background -------------------------------------------------------------------

TEST_F(S2DEXTest, AScaledBackgroundOutsideTheScissorDrawsNothing) {
    select(s2dex2);
    encode::writeBackground(memory, bgAt,
        {.imageW = 32,
            .frameX = 64,
            .frameW = 64,
            .imageH = 32,
            .frameY = 64,
            .frameH = 64,
            .imageAddress = imageAt,
            .scaleW = 512,
            .scaleH = 512});
    // The frame begins at x = 64, exactly where the scissor ends, so no pixel is shared. The
    // scissor command goes first in the list because the background is clipped against the current
    // one.
    runList({encode::setScissor(0, 0, 0, 64, 200), encode::background(S2dex2::G_BG_1CYC, bgAt)});
    EXPECT_TRUE(loads().empty());
    EXPECT_TRUE(rects().empty());
    runList({encode::setScissor(0, 0, 0, 68, 200), encode::background(S2dex2::G_BG_1CYC, bgAt)});
    EXPECT_FALSE(rects().empty()) << "one pixel inside draws";
}

TEST_F(S2DEXTest, AScaleOfZeroIsOneOver1024) {
    select(s2dex);
    // Draws the same background with the given scale and returns its loads and rectangles. Both
    // runs are comparable because runList() counts from its own start.
    const auto record = [&](std::uint16_t scale) {
        encode::writeBackground(memory, bgAt,
            {.imageW = 32,
                .frameX = 0,
                .frameW = 16,
                .imageH = 32,
                .frameY = 0,
                .frameH = 16,
                .imageAddress = imageAt,
                .scaleW = scale,
                .scaleH = scale});
        runList({encode::background(S2dex::G_BG_1CYC, bgAt)});
        return std::make_pair(loads(), rects());
    };
    const auto zero = record(0);
    // Without this check two empty results would also compare equal.
    EXPECT_FALSE(zero.second.empty());
    EXPECT_EQ(zero, record(1));
}

// ---- Object texture loads -------------------------------------------------------------------

TEST_F(S2DEXTest, ObjectTextureLoadsLoadByTheirType) {
    struct Case {
        std::uint32_t type;
        std::vector<Load> loads;
    };
    // Size 7 (8 texels wide), line 0x2003: lrs (7 << 2) | 2, lrt 3.
    const Case cases[] = {
        {0x34, {{LoadOperation::Type::Tile, imageAt, 0x40, 0, 30, 3}}},
        {0x33, {{LoadOperation::Type::Block, imageAt, 0x40, 0, 30, 3}}},
        {0x30, {{LoadOperation::Type::TLUT, imageAt, 0x40, 0, 30, 0}}},
        {0x31, {}},
        {0x00, {}},
    };
    for (const std::string_view version : {s2dex, s2dex2}) {
        select(version);
        // The families number their opcodes differently. All four commands begin with the same
        // texture load, so they share one expectation.
        const std::uint8_t opcodes[] = {version == s2dex ? S2dex::G_OBJ_LOADTXTR : S2dex2::G_OBJ_LOADTXTR,
            version == s2dex ? S2dex::G_OBJ_LDTX_SPRITE : S2dex2::G_OBJ_LDTX_SPRITE,
            version == s2dex ? S2dex::G_OBJ_LDTX_RECT : S2dex2::G_OBJ_LDTX_RECT,
            version == s2dex ? S2dex::G_OBJ_LDTX_RECT_R : S2dex2::G_OBJ_LDTX_RECT_R};
        for (const Case& c : cases) {
            for (const std::uint8_t opcode : opcodes) {
                SCOPED_TRACE(testing::Message() << version << " opcode " << std::hex << int {opcode} << " type " << c.type);
                // Each load stores flag 1 under mask 1 in its status word. Left in place, it would
                // make the next opcode skip its load as already done.
                state.rsp->objectStatus.fill(0);
                encode::writeObjectTexture(
                    memory, objectAt, {.type = c.type, .image = imageAt, .tmem = 0x40, .size = 7, .line = 0x2003, .flag = 1, .mask = 1});
                runList({encode::objectTextureLoad(opcode, objectAt)});
                EXPECT_EQ(loads(), c.loads);
            }
        }
    }
}

TEST_F(S2DEXTest, AnObjectTextureLoadSkipsATextureItsStatusWordHolds) {
    select(s2dex);
    // Runs one load with mask 0xFF00 and returns how many loads were recorded, so 0 means it was
    // skipped or refused.
    const auto load = [&](std::uint16_t statusId, std::uint32_t flag) {
        encode::writeObjectTexture(memory, objectAt,
            {.type = 0x34, .image = imageAt, .tmem = 0, .size = 7, .line = 2, .statusId = statusId, .flag = flag, .mask = 0xFF00});
        runList({encode::objectTextureLoad(S2dex::G_OBJ_LOADTXTR, objectAt)});
        return loads().size();
    };
    // An id selects word id / 4, so id 5 uses word 1. Under the mask this value gives 0x5600.
    state.rsp->objectStatus[1] = 0x12345678;
    EXPECT_EQ(load(5, 0x5600), 0u) << "equal under the mask: already loaded";
    EXPECT_EQ(load(5, 0x1100), 1u);
    // The new word is (0x12345678 & ~0xFF00) | 0x1100, which replaces the 0x56 byte.
    EXPECT_EQ(state.rsp->objectStatus[1], 0x12341178u) << "the flag under the mask, the rest kept";
    EXPECT_EQ(load(4, 0x1100), 0u) << "ids 4-7 share the word";
    // 16 / 4 = 4 is past the last word, 3. Such a record neither loads nor writes a status, as the
    // final comparison shows.
    EXPECT_EQ(load(16, 0x2200), 0u) << "id 16 names none of the four words";
    EXPECT_EQ(load(0x3C, 0x2200), 0u);
    EXPECT_EQ(state.rsp->objectStatus, (std::array<std::uint32_t, 4> {0, 0x12341178, 0, 0}));
}

TEST_F(S2DEXTest, TheResetsClearWhatTheFamilyKeeps) {
    select(s2dex2);
    state.rsp->objectStatus[2] = 7;
    state.rsp->objectBuffer[3] = 9;
    runList({encode::objectRenderMode(S2dex2::G_OBJ_RENDERMODE, 8)});
    EXPECT_EQ(state.rsp->objRenderMode, 8u);
    // Starting the same microcode again is a new task, and for S2DEX2 that clears the render mode,
    // the status words and the object buffer.
    startTask(family->text, family->data);
    EXPECT_EQ(state.rsp->objRenderMode, 0u);
    EXPECT_EQ(state.rsp->objectStatus[2], 0u);
    EXPECT_EQ(state.rsp->objectBuffer[3], 0);
    select(s2dex);
    // Set after select(), which starts a task itself.
    state.rsp->objectStatus[2] = 7;
    runList({encode::objectRenderMode(S2dex::G_OBJ_RENDERMODE, 8)});
    startTask(family->text, family->data);
    EXPECT_EQ(state.rsp->objRenderMode, 0u);
    EXPECT_EQ(state.rsp->objectStatus[2], 7u) << "S2DEX keeps its status words across tasks";
}

// ---- The rest ---------------------------------------------------------------------------------

TEST_F(S2DEXTest, ATextureRectangleDrawsOnlyWithItsHalfOneFollowing) {
    struct Case {
        std::string_view version;
        std::uint8_t half1;
        std::uint8_t half2;
    };
    for (const Case& c : {Case {s2dex, S2dex::G_RDPHALF_1, S2dex::G_RDPHALF_2}, Case {s2dex2, S2dex2::G_RDPHALF_1, S2dex2::G_RDPHALF_2}}) {
        SCOPED_TRACE(c.version);
        select(c.version);
        // Corners in quarter pixels, the lower right in the first word and the upper left in the
        // second. Unlike the copy rectangles above, this one keeps its lower-right corner at 40.
        const DisplayList rect = command(Rdp::G_TEXRECT, put(40, 23, 12) | put(40, 11, 0), put(8, 23, 12) | put(8, 11, 0));
        runList({rect, command(c.half1, 0, 0), command(c.half2, 0, 0x04000400)});
        EXPECT_EQ(rects(), (std::vector<Rect> {{8, 8, 40, 40}}));
        // Cleared so that the 6 checked below can only come from this list.
        state.rdpHalf1 = 0;
        // The halves come in the wrong order, so the rectangle finds no first half and is dropped.
        // It must not swallow the two commands after it: both still store their values.
        runList({rect, command(c.half2, 0, 5), command(c.half1, 0, 6)});
        EXPECT_TRUE(rects().empty());
        EXPECT_EQ(state.rdpHalf2, 5u) << "the dropped rectangle's followers run as commands";
        EXPECT_EQ(state.rdpHalf1, 6u);
    }
}

TEST_F(S2DEXTest, MoveWordIgnoresFog) {
    struct Case {
        std::string_view version;
        DisplayList fog;
        // A control that move word itself works. The families pack it differently: S2DEX has the
        // offset above the index in the low byte, S2DEX2 the index above the offset. Segment 6 is
        // at byte offset 6 << 2 = 24.
        DisplayList segment;
    };
    const Case cases[] = {
        {s2dex, command(S2dex::G_MOVEWORD, 8, 0x01000200), command(S2dex::G_MOVEWORD, put(6 << 2, 23, 8) | 6, 0x1234)},
        {s2dex2, command(S2dex2::G_MOVEWORD, put(8, 23, 16), 0x01000200), command(S2dex2::G_MOVEWORD, put(6, 23, 16) | (6 << 2), 0x1234)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        select(c.version);
        // A copy taken before the list, so the test does not depend on the fog's initial values.
        const RSPFog before = state.rsp->fog;
        runList({c.fog, c.segment});
        EXPECT_EQ(state.rsp->fog.mul, before.mul);
        EXPECT_EQ(state.rsp->fog.offset, before.offset);
        EXPECT_EQ(state.rsp->segments[6], 0x1234u) << "the other indices as the family's move word";
    }
}

} // namespace
} // namespace Ostrel::test

namespace Ostrel::test {
namespace {

// ---- Scaled strips against a model of TMEM ----------------------------------------------------
// Each TMEM load is replayed into a map from TMEM texel to the image texel
// it holds; each strip's rectangle is then sampled at its pixel centres
// (texture coordinates as recorded, steps of half a texel) and must find in
// TMEM the image texel a 2× magnification puts at that pixel. The image is
// one run of texels, row after row: past its right edge a row goes on with
// the next row's first texels, past its last texel with the first.
constexpr std::int32_t modelWidth = 256; // image texels, 16-bit
constexpr std::int32_t modelHeight = 32;

// Names a texel of the image. The default of -1 means that TMEM holds nothing from the image
// there, and it never equals an expected texel.
struct ImageTexel {
    std::int32_t row = -1;
    std::int32_t column = -1;
    friend bool operator==(const ImageTexel&, const ImageTexel&) = default;
};

// Shadows TMEM as 512 words of four 16-bit texels. load() records which image texel lands in each
// place and at() looks it up. Contents persist between loads, so a strip that samples what an
// earlier one left behind is noticed.
class TMEMModel {
public:
    // Replays one tile load of 16-bit texels. A load may start at an address or have a row width
    // of its own, so each texel is first placed by its byte offset from the image's start and then
    // turned back into row and column: byte 514 is row 1, column 1. A failed ASSERT ends this
    // function alone.
    void load(const LoadOperation& o) {
        ASSERT_EQ(o.type, LoadOperation::Type::Tile);
        ASSERT_EQ(o.texImage.siz, 2);
        const std::int32_t firstS = o.uls >> 2;
        const std::int32_t firstT = o.ult >> 2;
        // The RDP writes whole 64-bit words: four 16-bit texels.
        const std::int32_t rowTexels = ((o.lrs >> 2) - firstS + 4) & ~3;
        // Both ends are inclusive, hence <=. The width above is rounded up to whole words: five
        // texels give (4 + 4) & ~3 = 8.
        for (std::int32_t r = 0; r <= (o.lrt >> 2) - firstT; r++) {
            for (std::int32_t x = 0; x < rowTexels; x++) {
                const std::int64_t byte = std::int64_t {o.texImage.address} + std::int64_t {firstT + r} * o.texImage.width * 2 +
                    std::int64_t {firstS + x} * 2 - imageAt;
                const std::int64_t rowBytes = modelWidth * 2;
                // Stays at -1 when the load reads outside the image, which marks the texel as
                // wrong without stopping the replay.
                ImageTexel held;
                if (byte >= 0 && byte < rowBytes * modelHeight) {
                    held = {static_cast<std::int32_t>(byte / rowBytes), static_cast<std::int32_t>((byte % rowBytes) / 2)};
                }
                texels[slot(o.tile.tmem + r * o.tile.line + x / 4, x % 4)] = held;
            }
        }
    }
    // Looks up texel (s, t) of a tile that begins at TMEM word 0, with `line` words per row. s and
    // t must not be negative.
    ImageTexel at(std::int32_t line, std::int32_t s, std::int32_t t) const { return texels[slot(t * line + s / 4, s % 4)]; }

private:
    // Word addresses wrap within the 512 words: word 512 is word 0 again.
    static std::size_t slot(std::int32_t word, std::int32_t texel) { return static_cast<std::size_t>((word & 0x1FF) * 4 + texel); }
    std::array<ImageTexel, 512 * 4> texels;
};

TEST_F(S2DEXTest, ScaledStripsLoadWhatTheirRectanglesSampleAcrossTheImagesEdges) {
    struct Case {
        const char* name;
        std::uint16_t imageX; // texels
        std::uint16_t imageY;
        std::uint32_t renderMode;
    };
    // The frame shows 40 / 2 = 20 rows, so from row 20 it reaches row 39, past the last row 31.
    // Starting at column 100 it reaches column 355, past the last column 255.
    const Case cases[] = {
        {"inside the image", 0, 0, 0},
        {"across the bottom", 0, 20, 0},
        {"across the right edge", 100, 0, 0},
        {"across both", 100, 19, 0},
        {"across both with the half-texel row", 100, 19, 0x8},
    };
    constexpr std::int32_t frameLeft = 8; // pixels
    constexpr std::int32_t frameTop = 4;
    select(s2dex2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 511 × 40 pixels showing the image at scale 0.5: seven rows per load.
        encode::writeBackground(memory, bgAt,
            {.imageX = static_cast<std::uint16_t>(c.imageX * 32),
                .imageW = modelWidth * 4,
                .frameX = frameLeft * 4,
                .frameW = 2048,
                .imageY = static_cast<std::uint16_t>(c.imageY * 32),
                .imageH = modelHeight * 4,
                .frameY = frameTop * 4,
                .frameH = 160,
                .imageAddress = imageAt,
                .scaleW = 512,
                .scaleH = 512});
        // Texture coordinates of earlier cases stay in the Workload, so this case's begin here.
        const std::size_t firstTc = state.currentWorkload().drawData.triTc.size();
        runList({encode::setOtherMode(0x2000, 0), encode::objectRenderMode(S2dex2::G_OBJ_RENDERMODE, c.renderMode),
            encode::background(S2dex2::G_BG_1CYC, bgAt)});
        const std::vector<Rect> drawn = rects();
        // With fewer strips the seams between them would hardly be tested.
        ASSERT_GT(drawn.size(), 2u) << "several strips";
        const auto& operations = state.currentWorkload().drawData.loadOperations;
        const auto& tc = state.currentWorkload().drawData.triTc;
        const std::int32_t line = rdp().tiles[0].line;
        // One model for all strips of a case, as TMEM is not cleared between them either.
        TMEMModel tmem;
        std::size_t nextLoad = firstLoad;
        std::int32_t nextLine = frameTop;
        std::uint32_t mismatches = 0;
        for (std::size_t k = 0; k < drawn.size(); k++) {
            const Rect& r = drawn[k];
            SCOPED_TRACE(testing::Message() << "strip " << k);
            ASSERT_EQ(r.uly, nextLine * 4) << "strips follow each other";
            nextLine = r.lry / 4;
            // rects() returns corners alone, so the call is found again by its top and bottom.
            // Earlier cases can have strips at the same lines; without a break the last match
            // wins, which is the newest call.
            const DrawCall* call = nullptr;
            for (const FramebufferPair& p : state.currentWorkload().fbPairs) {
                for (const Projection& projection : p.projections) {
                    for (std::uint32_t i = 0; i < projection.drawCallCount; i++) {
                        if (projection.drawCalls[i].rect.uly == r.uly && projection.drawCalls[i].rect.lry == r.lry) {
                            call = &projection.drawCalls[i];
                        }
                    }
                }
            }
            ASSERT_NE(call, nullptr);
            // Replays the loads up to and including this call's, each once and in order, so the
            // model holds what TMEM holds when the rectangle is drawn.
            for (; nextLoad < call->loadIndex + call->loadCount; nextLoad++) {
                tmem.load(operations[nextLoad]);
            }
            // A rectangle records two triangles of three vertices with two coordinates each: 12
            // floats, beginning with the upper-left corner.
            const float s0 = tc[firstTc + 12 * k];
            const float t0 = tc[firstTc + 12 * k + 1];
            for (std::int32_t y = r.uly / 4; y < r.lry / 4; y++) {
                for (std::int32_t x = r.ulx / 4; x < r.lrx / 4; x++) {
                    // The first two pixels sample s0 + 0.25 and s0 + 0.75, so with a whole s0 both
                    // fall on one texel: the 2× magnification.
                    const auto s = static_cast<std::int32_t>(s0 + (static_cast<float>(x - r.ulx / 4) + 0.5f) * 0.5f);
                    const auto t = static_cast<std::int32_t>(t0 + (static_cast<float>(y - r.uly / 4) + 0.5f) * 0.5f);
                    // The texel's number in the image taken as one run. Row 19 at column 300 is 19
                    // × 256 + 300 = 5164, which is row 20, column 44. The remainder leads from the
                    // last texel back to the first.
                    const std::int32_t run =
                        ((c.imageY + (y - frameTop) / 2) * modelWidth + c.imageX + (x - frameLeft) / 2) % (modelWidth * modelHeight);
                    const ImageTexel expected {run / modelWidth, run % modelWidth};
                    // && skips the increment on a match, so mismatches counts wrong pixels alone.
                    // The first four are reported in detail and the total is checked after the
                    // strips.
                    if (tmem.at(line, s, t) != expected && mismatches++ < 4) {
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") samples TMEM (" << s << ", " << t << ") holding row "
                                      << tmem.at(line, s, t).row << " column " << tmem.at(line, s, t).column << ", expected row "
                                      << expected.row << " column " << expected.column;
                    }
                }
            }
        }
        EXPECT_EQ(nextLine, frameTop + 40) << "the strips cover the frame's height";
        EXPECT_EQ(mismatches, 0u);
    }
}

} // namespace
} // namespace Ostrel::test
