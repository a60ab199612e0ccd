#pragma once
// Display lists for the renderer's tests: encoders of the F3DEX 1.x and RDP
// commands (opcodes from ostrel/gbi/opcodes.h, field layouts from the `gbi`
// tables), of the other families' own commands (F3D, F3DEX2, the 2-D
// families' backgrounds and object loads) and of the extended commands, raw
// RDP commands, and a writer that lays commands out in the test RDRAM with
// labels for call and branch targets (bound before or after their use) and
// segment-relative addresses.
//
// Coordinates are passed as the commands carry them (10.2 fixed point for
// screen coordinates); vertex indices as indices (the encoders double them).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "dlfields/dlfields.h"
#include "ostrel/gbi/opcodes.h"
#include "ostrel/interpreter/display_list.h"
#include "rdram_fixture.h"

namespace Ostrel::test {

// `value` placed in bits hi..lo of a command word.
constexpr std::uint32_t put(std::uint32_t value, unsigned hi, unsigned lo) {
    const unsigned width = hi - lo + 1;
    const std::uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
    return (value & mask) << lo;
}

constexpr DisplayList command(std::uint8_t opcode, std::uint32_t w0Fields, std::uint32_t w1) {
    return DisplayList {put(opcode, 31, 24) | w0Fields, w1};
}

// A segmented address: segment in bits 24-27, offset below.
constexpr std::uint32_t segmented(std::uint32_t segment, std::uint32_t offset) {
    return put(segment, 27, 24) | put(offset, 23, 0);
}

namespace encode {

// ---- F3DEX 1.x geometry commands ---------------------------------------------------
inline DisplayList spNoop() {
    return command(F3dex::G_SPNOOP, 0, 0);
}
inline DisplayList matrix(std::uint32_t address, std::uint32_t params) {
    return command(F3dex::G_MTX, put(params, 23, 16) | 64, address);
}
inline DisplayList moveMem(std::uint32_t index, std::uint32_t address, std::uint32_t length = 16) {
    return command(F3dex::G_MOVEMEM, put(index, 23, 16) | put(length, 15, 0), address);
}
inline DisplayList viewport(std::uint32_t address) {
    return moveMem(dlfields::movemem::G_MV_VIEWPORT, address);
}
inline DisplayList light(std::uint32_t number, std::uint32_t address) {
    return moveMem(dlfields::movemem::G_MV_L0 + 2 * number, address);
}
inline DisplayList vertex(std::uint32_t address, std::uint32_t count, std::uint32_t first) {
    return command(F3dex::G_VTX, put(first * 2, 23, 16) | put(count, 15, 10) | put(16 * count - 1, 9, 0), address);
}
inline DisplayList callList(std::uint32_t address) {
    return command(F3dex::G_DL, put(dlfields::dl::G_DL_PUSH, 23, 16), address);
}
inline DisplayList branchList(std::uint32_t address) {
    return command(F3dex::G_DL, put(dlfields::dl::G_DL_NOPUSH, 23, 16), address);
}
inline DisplayList endList() {
    return command(F3dex::G_ENDDL, 0, 0);
}
inline DisplayList loadUCode(std::uint32_t textAddress) {
    return command(F3dex::G_LOAD_UCODE, 0, textAddress);
}
inline DisplayList branchZ(std::uint32_t vertexIndex, std::uint32_t depth) {
    return command(F3dex::G_BRANCH_Z, put(vertexIndex * 5, 23, 12) | put(vertexIndex * 2, 11, 0), depth);
}
inline DisplayList tri1(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return command(F3dex::G_TRI1, 0, put(a * 2, 23, 16) | put(b * 2, 15, 8) | put(c * 2, 7, 0));
}
inline DisplayList tri2(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t e, std::uint32_t f) {
    return command(F3dex::G_TRI2, put(a * 2, 23, 16) | put(b * 2, 15, 8) | put(c * 2, 7, 0),
        put(d * 2, 23, 16) | put(e * 2, 15, 8) | put(f * 2, 7, 0));
}
inline DisplayList quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return command(F3dex::G_LINE3D, 0, put(a * 2, 31, 24) | put(b * 2, 23, 16) | put(c * 2, 15, 8) | put(d * 2, 7, 0));
}
inline DisplayList modifyVertex(std::uint32_t vertexIndex, std::uint32_t selector, std::uint32_t value) {
    return command(F3dex::G_MODIFYVTX, put(selector, 23, 16) | put(vertexIndex * 2, 15, 0), value);
}
inline DisplayList rdpHalf1(std::uint32_t value) {
    return command(F3dex::G_RDPHALF_1, 0, value);
}
inline DisplayList rdpHalf2(std::uint32_t value) {
    return command(F3dex::G_RDPHALF_2, 0, value);
}
inline DisplayList setGeometryMode(std::uint32_t bits) {
    return command(F3dex::G_SETGEOMETRYMODE, 0, bits);
}
inline DisplayList clearGeometryMode(std::uint32_t bits) {
    return command(F3dex::G_CLEARGEOMETRYMODE, 0, bits);
}
inline DisplayList setOtherModeL(std::uint32_t shift, std::uint32_t length, std::uint32_t data) {
    return command(F3dex::G_SETOTHERMODE_L, put(shift, 15, 8) | put(length, 7, 0), data);
}
inline DisplayList setOtherModeH(std::uint32_t shift, std::uint32_t length, std::uint32_t data) {
    return command(F3dex::G_SETOTHERMODE_H, put(shift, 15, 8) | put(length, 7, 0), data);
}
inline DisplayList texture(std::uint32_t scaleS, std::uint32_t scaleT, std::uint32_t level, std::uint32_t tile, std::uint32_t on) {
    return command(F3dex::G_TEXTURE, put(level, 13, 11) | put(tile, 10, 8) | put(on, 7, 0), put(scaleS, 31, 16) | put(scaleT, 15, 0));
}
inline DisplayList moveWord(std::uint32_t index, std::uint32_t offset, std::uint32_t value) {
    return command(F3dex::G_MOVEWORD, put(offset, 23, 8) | put(index, 7, 0), value);
}
inline DisplayList segment(std::uint32_t number, std::uint32_t base) {
    return moveWord(dlfields::moveword::G_MW_SEGMENT, number * 4, base);
}
inline DisplayList popMatrix() {
    return command(F3dex::G_POPMTX, 0, 0);
}
inline DisplayList cullList(std::uint32_t first, std::uint32_t last) {
    return command(F3dex::G_CULLDL, put(first * 2, 15, 0), last * 2);
}

// ---- RDP commands ----------------------------------------------------------------------
inline DisplayList rdpNoop() {
    return command(Rdp::G_NOOP, 0, 0);
}
inline DisplayList sync(std::uint8_t opcode) {
    return command(opcode, 0, 0);
}
inline DisplayList fullSync() {
    return sync(Rdp::G_RDPFULLSYNC);
}
inline DisplayList image(std::uint8_t opcode, std::uint32_t fmt, std::uint32_t siz, std::uint32_t width, std::uint32_t address) {
    return command(opcode, put(fmt, 23, 21) | put(siz, 20, 19) | put(width - 1, 11, 0), address);
}
inline DisplayList setColorImage(std::uint32_t fmt, std::uint32_t siz, std::uint32_t width, std::uint32_t address) {
    return image(Rdp::G_SETCIMG, fmt, siz, width, address);
}
inline DisplayList setTextureImage(std::uint32_t fmt, std::uint32_t siz, std::uint32_t width, std::uint32_t address) {
    return image(Rdp::G_SETTIMG, fmt, siz, width, address);
}
inline DisplayList setDepthImage(std::uint32_t address) {
    return command(Rdp::G_SETZIMG, 0, address);
}

struct TileSettings {
    std::uint32_t fmt = 0;
    std::uint32_t siz = 0;
    std::uint32_t line = 0;
    std::uint32_t tmem = 0;
    std::uint32_t tile = 0;
    std::uint32_t palette = 0;
    std::uint32_t cmt = 0;
    std::uint32_t maskt = 0;
    std::uint32_t shiftt = 0;
    std::uint32_t cms = 0;
    std::uint32_t masks = 0;
    std::uint32_t shifts = 0;
};
inline DisplayList setTile(const TileSettings& s) {
    return command(Rdp::G_SETTILE, put(s.fmt, 23, 21) | put(s.siz, 20, 19) | put(s.line, 17, 9) | put(s.tmem, 8, 0),
        put(s.tile, 26, 24) | put(s.palette, 23, 20) | put(s.cmt, 19, 18) | put(s.maskt, 17, 14) | put(s.shiftt, 13, 10) |
            put(s.cms, 9, 8) | put(s.masks, 7, 4) | put(s.shifts, 3, 0));
}
// Load TLUT, set tile size, load block and load tile.
inline DisplayList tileCoordinates(
    std::uint8_t opcode, std::uint32_t tile, std::uint32_t uls, std::uint32_t ult, std::uint32_t lrs, std::uint32_t lrt) {
    return command(opcode, put(uls, 23, 12) | put(ult, 11, 0), put(tile, 26, 24) | put(lrs, 23, 12) | put(lrt, 11, 0));
}
inline DisplayList fillRect(std::uint32_t ulx, std::uint32_t uly, std::uint32_t lrx, std::uint32_t lry) {
    return command(Rdp::G_FILLRECT, put(lrx, 23, 12) | put(lry, 11, 0), put(ulx, 23, 12) | put(uly, 11, 0));
}
// The display-list form: the rectangle, then s and t, then the steps, each
// in the w1 of a command of their own (here RDP halves).
inline std::vector<DisplayList> texRect(std::uint32_t ulx, std::uint32_t uly, std::uint32_t lrx, std::uint32_t lry, std::uint32_t tile,
    std::uint32_t s, std::uint32_t t, std::uint32_t dsdx, std::uint32_t dtdy, bool flip = false) {
    return {command(flip ? Rdp::G_TEXRECTFLIP : Rdp::G_TEXRECT, put(lrx, 23, 12) | put(lry, 11, 0),
                put(tile, 26, 24) | put(ulx, 23, 12) | put(uly, 11, 0)),
        rdpHalf2(put(s, 31, 16) | put(t, 15, 0)), rdpHalf1(put(dsdx, 31, 16) | put(dtdy, 15, 0))};
}
inline DisplayList setScissor(std::uint32_t mode, std::uint32_t ulx, std::uint32_t uly, std::uint32_t lrx, std::uint32_t lry) {
    return command(Rdp::G_SETSCISSOR, put(ulx, 23, 12) | put(uly, 11, 0), put(mode, 25, 24) | put(lrx, 23, 12) | put(lry, 11, 0));
}
inline DisplayList color(std::uint8_t opcode, std::uint32_t rgba) {
    return command(opcode, 0, rgba);
}
inline DisplayList setPrimColor(std::uint32_t minLevel, std::uint32_t lodFraction, std::uint32_t rgba) {
    return command(Rdp::G_SETPRIMCOLOR, put(minLevel, 12, 8) | put(lodFraction, 7, 0), rgba);
}
inline DisplayList setCombine(std::uint32_t high, std::uint32_t low) {
    return command(Rdp::G_SETCOMBINE, put(high, 23, 0), low);
}
inline DisplayList setOtherMode(std::uint32_t high, std::uint32_t low) {
    return command(Rdp::G_RDPSETOTHERMODE, put(high, 23, 0), low);
}
inline DisplayList setPrimDepth(std::uint32_t z, std::uint32_t dz) {
    return command(Rdp::G_SETPRIMDEPTH, 0, put(z, 31, 16) | put(dz, 15, 0));
}
inline DisplayList setKeyR(std::uint32_t center, std::uint32_t scale, std::uint32_t width) {
    return command(Rdp::G_SETKEYR, 0, put(width, 27, 16) | put(center, 15, 8) | put(scale, 7, 0));
}
inline DisplayList setKeyGB(
    std::uint32_t centerG, std::uint32_t scaleG, std::uint32_t widthG, std::uint32_t centerB, std::uint32_t scaleB, std::uint32_t widthB) {
    return command(Rdp::G_SETKEYGB, put(widthG, 23, 12) | put(widthB, 11, 0),
        put(centerG, 31, 24) | put(scaleG, 23, 16) | put(centerB, 15, 8) | put(scaleB, 7, 0));
}
inline DisplayList setConvert(std::array<std::uint32_t, 6> k) {
    return command(Rdp::G_SETCONVERT, put(k[0], 21, 13) | put(k[1], 12, 4) | put(k[2] >> 5, 3, 0),
        put(k[2], 31, 27) | put(k[3], 26, 18) | put(k[4], 17, 9) | put(k[5], 8, 0));
}

// ---- Raw RDP commands ----------------------------------------------------------------------
// The raw texture rectangle: its second 64-bit word holds s, t and the steps.
inline std::vector<DisplayList> rawTexRect(std::uint32_t ulx, std::uint32_t uly, std::uint32_t lrx, std::uint32_t lry, std::uint32_t tile,
    std::uint32_t s, std::uint32_t t, std::uint32_t dsdx, std::uint32_t dtdy, bool flip = false) {
    return {command(Rdp::rawOpcode(flip ? Rdp::G_TEXRECTFLIP : Rdp::G_TEXRECT), put(lrx, 23, 12) | put(lry, 11, 0),
                put(tile, 26, 24) | put(ulx, 23, 12) | put(uly, 11, 0)),
        DisplayList {put(s, 31, 16) | put(t, 15, 0), put(dsdx, 31, 16) | put(dtdy, 15, 0)}};
}

// A raw triangle's coefficients as real values; the encoder turns them into
// the command's fixed-point words. Y in pixels (multiples of 0.25); x and
// the slopes in pixels; an attribute gives its value at the top of the
// major edge and its derivatives along x and along the edge.
struct RawAttribute {
    double value = 0.0;
    double dx = 0.0;
    double de = 0.0;
};
struct RawTriangle {
    std::uint32_t tile = 0;
    std::uint32_t level = 0;
    bool leftMajor = false;
    double yl = 0.0;
    double ym = 0.0;
    double yh = 0.0;
    double xl = 0.0;
    double dxldy = 0.0;
    double xh = 0.0;
    double dxhdy = 0.0;
    double xm = 0.0;
    double dxmdy = 0.0;
    std::vector<RawAttribute> shade;   // empty, or red, green, blue, alpha (0-255)
    std::vector<RawAttribute> texture; // empty, or s, t, w
    std::vector<RawAttribute> depth;   // empty, or z (whole 32-bit values)
};
std::vector<DisplayList> rawTriangle(const RawTriangle& triangle);

// ---- 2-D families (S2DEX numbering; S2DEX2 opcodes passed in) -------------------------
// The record both background commands read: sizes and frame positions in
// 10.2, image positions in 10.5, scales in 5.10; the copy command reads its
// rows per load (10.2) from `scaleH`.
struct Background {
    std::uint16_t imageX = 0;
    std::uint16_t imageW = 0;
    std::int16_t frameX = 0;
    std::uint16_t frameW = 0;
    std::uint16_t imageY = 0;
    std::uint16_t imageH = 0;
    std::int16_t frameY = 0;
    std::uint16_t frameH = 0;
    std::uint32_t imageAddress = 0;
    std::uint16_t imageLoad = 0;
    std::uint8_t fmt = 0;
    std::uint8_t siz = 2;
    std::uint16_t palette = 0;
    std::uint16_t flip = 0;
    std::uint16_t scaleW = 0;
    std::uint16_t scaleH = 0;
    std::int32_t imageYOrigin = 0;
};
void writeBackground(RDRAMFixture& memory, std::uint32_t address, const Background& bg);

// An object texture record: the load type in `type` (0x30 palette, 0x33
// block, 0x34 tile), then its image, TMEM address, size, line and status.
struct ObjectTexture {
    std::uint32_t type = 0;
    std::uint32_t image = 0;
    std::uint16_t tmem = 0;
    std::uint16_t size = 0;
    std::uint16_t line = 0;
    std::uint16_t statusId = 0;
    std::uint32_t flag = 0;
    std::uint32_t mask = 0;
};
inline constexpr std::uint32_t objectTextureBytes = 24;
void writeObjectTexture(RDRAMFixture& memory, std::uint32_t address, const ObjectTexture& record);

inline DisplayList background(std::uint8_t opcode, std::uint32_t address) {
    return command(opcode, 0, address);
}
// Copies `length` bytes of the record at `address` into the object buffer.
inline DisplayList objectTextureLoad(std::uint8_t opcode, std::uint32_t address, std::uint32_t length = objectTextureBytes) {
    return command(opcode, put(length - 1, 7, 0), address);
}
inline DisplayList objectRenderMode(std::uint8_t opcode, std::uint32_t mode) {
    return command(opcode, 0, mode);
}

// ---- F3D geometry commands ------------------------------------------------------------
// F3D's vertex load (count in w0[23:20], first slot in w0[19:16], length in
// bytes below) and its triangles, whose indices are stored times 10.
namespace f3d {
inline DisplayList vertex(std::uint32_t address, std::uint32_t count, std::uint32_t first) {
    return command(F3d::G_VTX, put(count - 1, 23, 20) | put(first, 19, 16) | put(count * 16, 15, 0), address);
}
inline DisplayList tri1(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return command(F3d::G_TRI1, 0, put(a * 10, 23, 16) | put(b * 10, 15, 8) | put(c * 10, 7, 0));
}
// Triangles (a, b, c) and (a, c, d).
inline DisplayList quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return command(F3d::G_QUAD, 0, put(a * 10, 31, 24) | put(b * 10, 23, 16) | put(c * 10, 15, 8) | put(d * 10, 7, 0));
}
} // namespace f3d

// ---- F3DEX2 geometry and RSP commands ---------------------------------------------------
// Matrix parameters and geometry-mode bits are F3DEX2's own (dlfields::f3dex2).
namespace f3dex2 {
inline DisplayList vertex(std::uint32_t address, std::uint32_t count, std::uint32_t first) {
    return command(F3dex2::G_VTX, put(count, 19, 12) | put(first + count, 7, 1), address);
}
inline DisplayList tri2(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t e, std::uint32_t f) {
    return command(F3dex2::G_TRI2, put(a * 2, 23, 16) | put(b * 2, 15, 8) | put(c * 2, 7, 0),
        put(d * 2, 23, 16) | put(e * 2, 15, 8) | put(f * 2, 7, 0));
}
// The push bit travels inverted.
inline DisplayList matrix(std::uint32_t address, std::uint32_t params) {
    return command(F3dex2::G_MTX, put(params ^ dlfields::f3dex2::G_MTX_PUSH, 7, 0), address);
}
inline DisplayList viewport(std::uint32_t address) {
    return command(F3dex2::G_MOVEMEM, put(F3dex2::G_MV_VIEWPORT, 7, 0), address);
}
inline DisplayList segment(std::uint32_t number, std::uint32_t base) {
    return command(F3dex2::G_MOVEWORD, put(F3dex2::G_MW_SEGMENT, 23, 16) | put(number * 4, 15, 0), base);
}
inline DisplayList setGeometryMode(std::uint32_t bits) {
    return command(F3dex2::G_GEOMETRYMODE, put(0xFFFFFF, 23, 0), bits);
}
inline DisplayList setOtherModeH(std::uint32_t shift, std::uint32_t length, std::uint32_t data) {
    return command(F3dex2::G_SETOTHERMODE_H, put(32 - shift - length, 15, 8) | put(length - 1, 7, 0), data);
}
inline DisplayList texture(std::uint32_t scaleS, std::uint32_t scaleT, std::uint32_t level, std::uint32_t tile, std::uint32_t on) {
    return command(F3dex2::G_TEXTURE, put(level, 13, 11) | put(tile, 10, 8) | put(on, 7, 1), put(scaleS, 31, 16) | put(scaleT, 15, 0));
}
inline DisplayList endList() {
    return command(F3dex2::G_ENDDL, 0, 0);
}
} // namespace f3dex2

// ---- Extended commands ---------------------------------------------------------------------
// The control command rides on the family's no-op (F3dex::G_SPNOOP in the
// F3D-style families and S2DEX, F3dex2::G_NOOP in the F3DEX2-style ones);
// the commands themselves on the opcode a control command enabled, their
// index in w0[23:0]. Commands that read following commands take them here.
namespace ext {
inline DisplayList control(std::uint8_t noOp, std::uint32_t subCommand, std::uint32_t argument) {
    return command(noOp, Extended::controlMagic, put(subCommand, 31, 28) | put(argument, 27, 0));
}
inline DisplayList detect(std::uint8_t noOp, std::uint32_t address) {
    return control(noOp, 0, address);
}
inline DisplayList enable(std::uint8_t noOp, std::uint8_t opcode) {
    return control(noOp, 1, opcode);
}
inline DisplayList command(std::uint8_t opcode, std::uint32_t index, std::uint32_t w1 = 0) {
    return test::command(opcode, put(index, 23, 0), w1);
}
// A fill rectangle (10.2 corners) whose edges move by their origins
// (1024 = the colour image's width, 2048 = none).
inline std::vector<DisplayList> fillRectAligned(std::uint8_t opcode, std::int16_t ulx, std::int16_t uly, std::int16_t lrx, std::int16_t lry,
    std::uint32_t leftOrigin, std::uint32_t rightOrigin) {
    const auto half = [](std::int16_t v) { return static_cast<std::uint32_t>(static_cast<std::uint16_t>(v)); };
    return {command(opcode, Extended::G_EX_FILLRECT_ALIGNED, put(leftOrigin, 11, 0) | put(rightOrigin, 23, 12)),
        DisplayList {half(ulx) << 16 | half(uly), half(lrx) << 16 | half(lry)}};
}
// A matrix group set on the stack's top: `fields` as the command's
// following w0 (push bit 0, projection bit 1, components from bit 3).
inline std::vector<DisplayList> matrixGroup(std::uint8_t opcode, std::uint32_t id, std::uint32_t fields) {
    return {command(opcode, Extended::G_EX_MATRIX_GROUP, id), DisplayList {fields, 0}};
}
} // namespace ext

} // namespace encode

// Lays commands out in the test RDRAM from a start address on. Labels name
// command positions; a call, branch or RDP half that names a label gets its
// address (segment-relative when a segment is given) once the label is
// bound, before or after the use. Every used label must be bound before the
// writer ends.
class DisplayListWriter {
public:
    struct Label {
        std::size_t id = 0;
    };

    DisplayListWriter(RDRAMFixture& memory, std::uint32_t start) : memory(memory), startAddress(start), next(start) {}
    DisplayListWriter(const DisplayListWriter&) = delete;
    DisplayListWriter& operator=(const DisplayListWriter&) = delete;
    ~DisplayListWriter();

    std::uint32_t start() const { return startAddress; }
    // The address of the next command.
    std::uint32_t here() const { return next; }
    // The first command as the interpreter reads it.
    const DisplayList* first() const { return reinterpret_cast<const DisplayList*>(memory.data() + startAddress); }

    DisplayListWriter& add(const DisplayList& c);
    DisplayListWriter& add(const std::vector<DisplayList>& commands);
    DisplayListWriter& add(std::initializer_list<DisplayList> commands);

    // Records the base the game gives a segment, for segment-relative labels.
    void setSegmentBase(std::uint32_t segment, std::uint32_t base) { segmentBases.at(segment) = base; }

    Label label();
    // Binds the label to the next command and completes its earlier uses.
    void bind(Label label);
    std::uint32_t address(Label label) const;
    // Uses of a label: the command's w1 becomes the label's address, or its
    // segmented form relative to the segment's base.
    DisplayListWriter& callList(Label target, std::int32_t segment = -1);
    DisplayListWriter& branchList(Label target, std::int32_t segment = -1);
    DisplayListWriter& rdpHalf1(Label target, std::int32_t segment = -1);

private:
    struct Use {
        std::uint32_t commandAddress;
        std::size_t label;
        std::int32_t segment;
    };
    static constexpr std::uint32_t unbound = 0xFFFFFFFF;

    DisplayListWriter& addUse(const DisplayList& c, Label target, std::int32_t segment);
    void complete(const Use& use);

    RDRAMFixture& memory;
    std::uint32_t startAddress;
    std::uint32_t next;
    std::array<std::uint32_t, 16> segmentBases = {};
    std::vector<std::uint32_t> labels; // address per label, `unbound` until bound
    std::vector<Use> pending;
};

} // namespace Ostrel::test
