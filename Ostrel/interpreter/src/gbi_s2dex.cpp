// The 2-D command sets: S2DEX numbered as F3DEX, S2DEX2 as F3DEX2. Their
// backgrounds and object texture loads become the RDP operations a display
// list would use (tiles, TMEM loads, texture rectangles); a background may
// instead be drawn whole, straight from RDRAM, by the framebuffer fast path.
// The records they read are refused when they lie beyond usable RDRAM, and
// records whose sizes would make the strip loops endless or divide by zero
// draw nothing.
#include <algorithm>
#include <cstring>

#include "gbi_handlers.h"
#include "ostrel/interpreter/rdp.h"
#include "ostrel/interpreter/rsp_state.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/settings/emulator_configuration.h"

namespace Ostrel {

namespace {

// Background record fields, console byte offsets.
constexpr std::uint32_t bgCopyBytes = 32;   // the copy command reads up to the rows per load
constexpr std::uint32_t bgScaledBytes = 36; // the scaled one also the image Y origin

// Console-order fields of bytes laid out as RDRAM holds them (every aligned
// 32-bit word in host order).
std::uint16_t s2dHalf(const std::uint8_t* bytes, std::uint32_t offset) {
    std::uint16_t value = 0;
    std::memcpy(&value, bytes + (offset ^ 2), sizeof(value));
    return value;
}

std::uint32_t s2dWord(const std::uint8_t* bytes, std::uint32_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes + offset, sizeof(value));
    return value;
}

struct BackgroundRecord {
    std::int32_t imageX = 0; // 10.5
    std::int32_t imageW = 0; // 10.2, as the other sizes
    std::int32_t frameX = 0;
    std::int32_t frameW = 0;
    std::int32_t imageY = 0; // 10.5
    std::int32_t imageH = 0;
    std::int32_t frameY = 0;
    std::int32_t frameH = 0;
    std::uint32_t imageAddress = 0; // segmented
    std::uint16_t imageLoad = 0;
    std::uint8_t imageFmt = 0;
    std::uint8_t imageSiz = 0;
    std::uint8_t imagePal = 0;
    bool flip = false;
    std::uint16_t scaleW = 0; // scaled: 5.10
    std::uint16_t scaleH = 0; // scaled: 5.10; copy: rows per load, 10.2
    std::int32_t imageYOrigin = 0;
};

// The record at segmented `address`, when its `length` bytes lie inside
// usable RDRAM.
bool readBackground(State& state, std::uint32_t address, std::uint32_t length, BackgroundRecord& bg) {
    const std::uint32_t at = state.rsp->fromSegmentedMasked(address);
    if (!guestRangeReadable(state, at, length)) {
        return false;
    }
    const std::uint8_t* b = state.rdramPointer(at);
    bg.imageX = s2dHalf(b, 0);
    bg.imageW = s2dHalf(b, 2);
    bg.frameX = static_cast<std::int16_t>(s2dHalf(b, 4));
    bg.frameW = s2dHalf(b, 6);
    bg.imageY = s2dHalf(b, 8);
    bg.imageH = s2dHalf(b, 10);
    bg.frameY = static_cast<std::int16_t>(s2dHalf(b, 12));
    bg.frameH = s2dHalf(b, 14);
    bg.imageAddress = s2dWord(b, 16);
    bg.imageLoad = s2dHalf(b, 20);
    bg.imageFmt = b[22 ^ 3];
    bg.imageSiz = static_cast<std::uint8_t>(b[23 ^ 3] & 3);
    bg.imagePal = static_cast<std::uint8_t>(s2dHalf(b, 24) & 0xFF);
    bg.flip = (s2dHalf(b, 26) & 1) != 0;
    bg.scaleW = s2dHalf(b, 28);
    bg.scaleH = s2dHalf(b, 30);
    if (length >= bgScaledBytes) {
        bg.imageYOrigin = static_cast<std::int32_t>(s2dWord(b, 32));
    }
    return true;
}

bool fastPathOn(const State& state) {
    return state.ext.enhancementConfig == nullptr || state.ext.enhancementConfig->framebufferFastPath;
}

bool fixBilerpOn(const State& state) {
    return state.ext.enhancementConfig == nullptr || state.ext.enhancementConfig->fixBilerpMismatch;
}

// The fast path's test: whether the texture cache knows the RDRAM area's
// hash or the area is a tracked framebuffer. The command's range is begun
// under the hash either way.
bool fastPathUsable(State& state, std::uint16_t uls, std::uint16_t ult, std::uint16_t lrs, std::uint16_t lrt, const BackgroundRecord& bg,
    std::uint64_t& hash) {
    RDP& rdp = *state.rdp;
    bool usable = rdp.hashRDRAMTile(7, uls, ult, lrs, lrt, bg.imageSiz, bg.imageFmt, bg.imageLoad, bg.imagePal, hash);
    if (!usable) {
        usable = rdp.checkFramebufferTile(7, uls, ult, lrs, lrt);
    }
    state.beginCommandRange(hash);
    return usable;
}

// ---- Object texture loads ---------------------------------------------------------

// The record is copied into the RSP's object buffer; its status id picks a
// status word, and a texture whose flag that word already holds under the
// mask is not loaded again. Status ids of 16 and more name no word of the
// four: such a load loads nothing.
void objectTextureLoad(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    RSP& rsp = *state.rsp;
    RDP& rdp = *state.rdp;
    const std::uint32_t length = (c.w0 + 1) & 0xFF;
    const std::uint32_t address = rsp.fromSegmentedMasked(c.w1) & 0xFFFFF8;
    if (!guestRangeReadable(state, address, length)) {
        return;
    }
    std::memcpy(rsp.objectBuffer.data(), state.rdramPointer(address), length);
    const std::uint8_t* record = rsp.objectBuffer.data();
    const std::uint32_t type = s2dWord(record, 0);
    const std::uint32_t image = s2dWord(record, 4);
    const std::uint32_t tmem = s2dHalf(record, 8);
    const std::uint32_t size = s2dHalf(record, 10);
    const std::uint32_t line = s2dHalf(record, 12);
    const std::uint32_t statusId = s2dHalf(record, 14);
    const std::uint32_t flag = s2dWord(record, 16);
    const std::uint32_t mask = s2dWord(record, 20);
    const std::uint32_t statusIndex = (statusId >> 2) & 0x3F;
    if (statusIndex >= RSP::objectStatusCount) {
        return;
    }
    std::uint32_t& status = rsp.objectStatus[statusIndex];
    if ((status & mask) == flag) {
        return;
    }
    const std::uint32_t imageAddress = rsp.fromSegmented(image);
    if (!imageAddressUsable(state, imageAddress)) {
        return;
    }
    status = (flag & mask) | (status & ~mask);
    rdp.setTextureImage(0, 2, static_cast<std::uint16_t>(size + 1), imageAddress);
    // The tile's line is masked by the record's sign-extended type byte 2;
    // its format and size come from the type's low half.
    const auto lineMask = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>((type >> 16) & 0xFF)));
    const std::uint32_t t = (((size + 1) & lineMask) << 7) | tmem;
    const std::uint32_t e = ((type << 8) & 0xFF0000) | t;
    rdp.setTile(7, static_cast<std::uint8_t>((e >> 21) & 7), static_cast<std::uint8_t>((e >> 19) & 3),
        static_cast<std::uint16_t>((e >> 9) & 0x1FF), static_cast<std::uint16_t>(t & 0x1FF), 0, 0, 0, 0, 0, 0, 0);
    const auto lrs = static_cast<std::uint16_t>(((size << 2) & 0xFFC) | (line >> 12));
    const auto lrt = static_cast<std::uint16_t>(line & 0xFFF);
    // The type's low six bits are the RDP opcode of the load it makes.
    switch (type & 0x3F) {
    case Rdp::rawOpcode(Rdp::G_LOADTLUT):
        rdp.loadTLUT(7, 0, 0, lrs, 0);
        break;
    case Rdp::rawOpcode(Rdp::G_LOADTILE):
        rdp.loadTile(7, 0, 0, lrs, lrt);
        break;
    case Rdp::rawOpcode(Rdp::G_LOADBLOCK):
        rdp.loadBlock(7, 0, 0, lrs, lrt);
        break;
    default:
        break;
    }
}

// ---- Copy background ----------------------------------------------------------------

// The image in strips of whole rows per TMEM load, each drawn by a copy
// rectangle; rows below the last whole strip are not drawn.
void backgroundCopy(State& state, const DisplayList** cursor) {
    BackgroundRecord bg;
    if (!readBackground(state, (*cursor)->w1, bgCopyBytes, bg)) {
        return;
    }
    const std::int32_t rows = bg.imageFmt == 2 ? bg.scaleH >> 1 : bg.scaleH;
    if (rows == 0 || bg.imageW == 0 || bg.imageH == 0) {
        return; // no strip would ever cover the image
    }
    RSP& rsp = *state.rsp;
    RDP& rdp = *state.rdp;
    if (!imageAddressUsable(state, rsp.fromSegmented(bg.imageAddress))) {
        return;
    }
    const std::int32_t lineShift = bg.imageSiz + 2 - (bg.imageSiz == 3 ? 1 : 0);
    const auto line = static_cast<std::uint16_t>(bg.imageW >> lineShift);
    rsp.setTextureImage(bg.imageFmt, bg.imageSiz, static_cast<std::uint16_t>(bg.imageW >> 2), rsp.fromSegmented(bg.imageAddress));
    for (const std::uint8_t tile : {std::uint8_t {7}, std::uint8_t {0}}) {
        rdp.setTile(tile, bg.imageFmt, bg.imageSiz, line, 0, bg.imagePal, 0, 0, 0, 0, 0, 0);
    }
    const std::int32_t frameRight = bg.frameX + bg.frameW - 4;
    const auto lastS = static_cast<std::uint16_t>(bg.imageW - 4);
    if (fastPathOn(state)) {
        const auto lastT = static_cast<std::uint16_t>(bg.imageH - 4);
        std::uint64_t hash = 0;
        if (fastPathUsable(state, 0, 0, lastS, lastT, bg, hash)) {
            rdp.setTileHash(0, hash);
            rdp.setTileSize(0, 0, 0, lastS, lastT);
            rdp.loadTile(7, 0, 0, lastS, lastT);
            rdp.texRect(bg.frameX, bg.frameY, frameRight, bg.frameY + bg.frameH - 4, 0, 0, 0, 4096, 1024, false);
            rdp.clearTileHash(0);
            state.endCommandRange();
            return;
        }
    }
    const std::int32_t count = bg.imageH / rows;
    rdp.setTileSize(0, 0, 0, lastS, static_cast<std::uint16_t>(rows - 4));
    if (bg.imageH >= rows) {
        for (std::int32_t i = 0; i < count; i++) {
            const auto y = static_cast<std::uint16_t>(rows * i);
            rdp.loadTile(7, 0, y, lastS, static_cast<std::uint16_t>(y + rows - 4));
            rdp.texRect(bg.frameX, bg.frameY + y, frameRight, bg.frameY + y + rows - 4, 0, 0, 0, 4096, 1024, false);
        }
    }
    state.endCommandRange();
}

// ---- Scaled background ----------------------------------------------------------------

std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// What the strip loads of one scaled background share. Addresses are
// physical; the row counters are in image rows.
struct StripLoader {
    RDP& rdp;
    std::uint8_t loadSiz;
    bool rgba32;
    std::int32_t lineWords; // O: the tile line in 64-bit words
    std::int32_t stride;    // bytes per image row
    std::uint32_t base;     // the image's row 0, column 0
    std::uint32_t column;   // c: the byte offset of the first column
    std::int32_t imageRows; // image height / 4
    bool wrapX;
    std::int32_t halfTexel; // hx
    std::uint32_t address;  // a: the next row to load
    std::int32_t remaining; // k: rows before the image's bottom

    std::uint16_t lastRow(std::int32_t rows) const { return static_cast<std::uint16_t>(rgba32 ? 0 : rows * 4 - 1); }
    std::uint16_t lineWidth() const { return static_cast<std::uint16_t>(lineWords * 16 - 16); }
    void setImage(std::uint32_t at) { rdp.setTextureImage(0, loadSiz, static_cast<std::uint16_t>(stride / 2), at); }
    void setLoadTile(std::int32_t tmem) {
        rdp.setTile(7, 0, loadSiz, static_cast<std::uint16_t>(lineWords), static_cast<std::uint16_t>(tmem), 0, 0, 0, 0, 0, 0, 0);
    }

    // `rows` image rows (and the half-texel row) into TMEM from its start,
    // wrapping to the image's top at its bottom and to its left column when
    // the visible span crosses its right edge.
    void load(std::int32_t rows) {
        const std::int32_t d = remaining - (wrapX ? 1 : 0);
        const std::int32_t m = rows + halfTexel;
        if (d >= m) {
            setImage(address);
            rdp.loadTile(7, 0, 0, lineWidth(), lastRow(m));
            address += static_cast<std::uint32_t>(std::int64_t {rows} * stride);
            remaining -= rows;
            return;
        }
        const std::int32_t odd = remaining & 1;
        const std::uint32_t rowZero = base + column;
        const std::uint32_t continuation =
            odd != 0 ? ((rowZero - static_cast<std::uint32_t>(stride)) & 0xFFFFFF) | (base & 0xFF000000) : rowZero;
        if (m - remaining > 0) {
            setLoadTile(lineWords * (remaining - odd));
            setImage(continuation);
            rdp.loadTile(7, 0, 0, lineWidth(), lastRow(m + odd - remaining));
        }
        if (wrapX) {
            const std::int32_t cw = (stride - static_cast<std::int32_t>(column)) >> 3;
            const std::int32_t evenRow = odd ^ 1;
            const std::int32_t rowTMEM = lineWords * (d - evenRow);
            const std::uint32_t back = evenRow != 0 ? static_cast<std::uint32_t>(stride) : 0;
            const auto wrapLastRow = static_cast<std::uint16_t>(rgba32 ? 0 : (evenRow != 0 ? 7 : 3));
            setLoadTile(cw + rowTMEM);
            setImage(base - back);
            rdp.loadTile(7, 0, 0, static_cast<std::uint16_t>((lineWords - cw) * 16 - 16), wrapLastRow);
            setLoadTile(rowTMEM);
            setImage(address + static_cast<std::uint32_t>(stride * d) - back);
            rdp.loadTile(7, 0, 0, static_cast<std::uint16_t>(cw * 16 - 16), wrapLastRow);
        }
        setLoadTile(0);
        if (d > 0) {
            setImage(address);
            rdp.loadTile(7, 0, 0, lineWidth(), lastRow(d));
        }
        const std::int32_t before = remaining;
        remaining -= rows;
        if (remaining <= 0) {
            remaining = imageRows + before - rows;
            address = rowZero + static_cast<std::uint32_t>(stride * (rows - before));
        } else {
            address += static_cast<std::uint32_t>(std::int64_t {rows} * stride);
        }
    }

    // Passes `rows` image rows without loading them.
    void skip(std::int32_t rows, std::uint32_t rowZero, std::int32_t firstRow, bool fromFirst) {
        remaining -= rows;
        if (remaining < 1) {
            address = rowZero - static_cast<std::uint32_t>(std::int64_t {remaining} * stride);
            remaining += imageRows;
        } else if (fromFirst) {
            address = rowZero + static_cast<std::uint32_t>((std::int64_t {firstRow} + rows) * stride);
        } else {
            address += static_cast<std::uint32_t>(std::int64_t {rows} * stride);
        }
    }
};

// Values the console keeps in 32 (or 16) bits, computed wider so that no
// record can overflow them, then wrapped as the console would.
std::int32_t wrap32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

std::int32_t wrap16(std::int64_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(value)));
}

// What a scaled background's drawing works from, taken from its record in
// the steps below (the letters are the names of the strip arithmetic).
struct ScaledPlan {
    std::int64_t sw = 1; // the scales, 5.10 (0 read as 1)
    std::int64_t sh = 1;
    // The frame's visible part: the frame columns and lines the scissor cuts
    // on the left, the right and the top, and what is left of it.
    std::int64_t cl = 0;
    std::int64_t cr = 0;
    std::int64_t ct = 0;
    std::int32_t vw = 0;
    std::int32_t vh = 0;
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t top = 0;
    // Where in the image (10.5) the visible part starts, and the image's Y
    // origin moved with it.
    std::int64_t imageWidth105 = 0;
    std::int64_t sx = 0;
    std::int64_t sy = 0;
    std::int64_t yo = 0;
    // The strips TMEM holds.
    std::int64_t span = 0;
    std::int64_t hx = 0;
    bool wrapX = false;
    bool rgba32 = false;
    std::int64_t texelsPerWord = 0; // N
    std::int64_t lineWords = 0;     // O
    std::int64_t rowsPerLoad = 0;   // P
    std::int64_t step = 0;          // U: frame lines per load, 10 fraction bits
    // The vertical phase: which strip the first frame line falls in and how
    // far into it.
    std::int64_t stripStart = 0; // V × U
    std::int64_t phaseInStrip = 0;
    std::int16_t t0 = 0;
    std::int64_t ti = 0;
    std::int32_t imageRows = 0;
    std::int32_t firstRow = 0;
};

// The frame's part inside the scissor; false when none of it is.
bool clipScaledFrame(const BackgroundRecord& bg, const FixedRect& scissor, ScaledPlan& p) {
    p.sw = bg.scaleW != 0 ? bg.scaleW : 1;
    p.sh = bg.scaleH != 0 ? bg.scaleH : 1;
    const std::int64_t iw = ((std::int64_t {bg.imageW} * 1024) / p.sw - 1) & ~std::int64_t {3};
    const std::int64_t ih = ((std::int64_t {bg.imageH} * 1024) / p.sh - 1) & ~std::int64_t {3};
    const std::int64_t ex = std::max<std::int64_t>(bg.frameW - iw, 0);
    const std::int64_t ey = std::max<std::int64_t>(bg.frameH - ih, 0);
    const std::int64_t dw = bg.frameW - ex;
    const std::int64_t dh = bg.frameH - ey;
    const std::int64_t x0 = bg.frameX + (bg.flip ? ex : 0);
    p.cl = std::max<std::int64_t>(std::int64_t {scissor.ulx} - x0, 0);
    p.cr = std::max<std::int64_t>(x0 + dw - scissor.lrx, 0);
    p.ct = std::max<std::int64_t>(std::int64_t {scissor.uly} - bg.frameY, 0);
    const std::int64_t cb = std::max<std::int64_t>(bg.frameY + dh - scissor.lry, 0);
    p.vw = wrap16(dw - p.cl - p.cr);
    p.vh = wrap16(dh - p.ct - cb);
    if (p.vw < 1 || p.vh < 1) {
        return false;
    }
    p.left = wrap32(x0 + p.cl);
    p.right = p.left + p.vw;
    p.top = wrap32(bg.frameY + p.ct);
    return true;
}

// The start in the image (10.5), stepped back inside it: each whole image
// width moves one row down.
void scaledImageStart(const BackgroundRecord& bg, ScaledPlan& p) {
    p.imageWidth105 = std::int64_t {bg.imageW} * 8;
    const std::int64_t imageHeight105 = std::int64_t {bg.imageH} * 8;
    p.sx = wrap32(bg.imageX + ((p.sw * (bg.flip ? p.cr : p.cl)) >> 7));
    p.sy = wrap32(bg.imageY + ((p.sh * p.ct) >> 7));
    p.yo = bg.imageYOrigin;
    if (p.sx >= p.imageWidth105) {
        const std::int64_t widths = p.sx / p.imageWidth105;
        p.sx -= widths * p.imageWidth105;
        p.sy += 32 * widths;
        p.yo += 32 * widths;
    }
    if (p.sy >= imageHeight105) {
        const std::int64_t heights = p.sy / imageHeight105;
        p.sy -= heights * imageHeight105;
        p.yo -= heights * imageHeight105;
    }
    p.yo = wrap32(p.yo);
}

// The rows of the image one TMEM load holds and the frame lines they cover;
// false when no strip can be loaded.
bool planScaledStrips(const State& state, const BackgroundRecord& bg, ScaledPlan& p) {
    const bool bilinear = (state.rdp->otherModeH & OtherMode::mask(OtherMode::G_MDSFT_TEXTFILT, 2)) == OtherMode::G_TF_BILERP;
    p.span = wrap32((p.sw * p.vw * 512) >> 16);
    p.hx = (state.rsp->objRenderMode & S2dex::G_OBJRM_BILERP) != 0 && (!fixBilerpOn(state) || bilinear) ? 1 : 0;
    p.wrapX = p.sx + p.span + 32 * p.hx >= p.imageWidth105;
    p.rgba32 = bg.imageSiz == 3;
    const std::int64_t budgetWidth = p.rgba32 ? 10240 : std::min(((bg.frameW * p.sw) >> 7) + 32 * p.hx, p.imageWidth105); // M
    const std::int64_t budgetWords = p.rgba32 ? 480 : (bg.imageFmt == 2 ? 256 : 512);                                     // L
    p.texelsPerWord = 512 >> bg.imageSiz;
    p.lineWords = (budgetWidth + p.texelsPerWord - 1) / p.texelsPerWord + 1;
    p.rowsPerLoad = budgetWords / p.lineWords - p.hx;
    if (p.rowsPerLoad <= 0) {
        return false; // TMEM holds no row of this image: no strip can be loaded
    }
    p.step = (p.rowsPerLoad << 20) / p.sh;
    return p.step != 0;
}

// The strip the first frame line falls in, how far into it, and the image
// row that strip starts at.
void scaledPhase(const BackgroundRecord& bg, ScaledPlan& p) {
    const std::int64_t phase = wrap32(floorDivide((p.sy - p.yo) * 32, p.sh) * 1024); // Q
    const std::int64_t strip = floorDivide(phase, p.step);                           // V
    p.stripStart = wrap32(strip * p.step);
    p.phaseInStrip = phase - (p.stripStart & ~std::int64_t {0x3FF});
    const std::int64_t tq = wrap32((p.phaseInStrip >> 10) * p.sh);
    p.t0 = static_cast<std::int16_t>((tq >> 5) & 0x1F);
    p.ti = tq >> 10;
    p.imageRows = bg.imageH / 4;
    p.firstRow = wrap16(strip * p.rowsPerLoad + (p.yo >> 5) + p.ti);
    if (p.firstRow < 0) {
        p.firstRow += p.imageRows;
    } else if (p.firstRow >= p.imageRows) {
        p.firstRow -= p.imageRows;
    }
}

// The framebuffer fast path: the whole image loaded at once and drawn as one
// rectangle, when the fast path takes it.
bool drawScaledWhole(State& state, const BackgroundRecord& bg, const ScaledPlan& p, StripLoader& loader, std::int16_t s0) {
    RDP& rdp = *state.rdp;
    const auto uls = static_cast<std::uint16_t>(s0);
    const auto ult = static_cast<std::uint16_t>(p.t0);
    const auto lrs = static_cast<std::uint16_t>(bg.imageW + s0);
    const auto lrt = static_cast<std::uint16_t>(bg.imageH + p.t0);
    loader.setImage(loader.address);
    rdp.setTileSize(0, uls, ult, lrs, lrt);
    std::uint64_t hash = 0;
    if (!fastPathUsable(state, uls, ult, lrs, lrt, bg, hash)) {
        return false;
    }
    rdp.setTileHash(0, hash);
    rdp.loadTile(7, uls, ult, lrs, lrt);
    rdp.texRect(p.left, p.top & ~3, p.right, (p.top & ~3) + p.vh, 0, s0, p.t0, static_cast<std::int16_t>(p.sw),
        static_cast<std::int16_t>(p.sh), false);
    rdp.clearTileHash(0);
    return true;
}

// The visible lines in strips, each strip one load and one rectangle; the
// first strip starts part-way into its rows.
void drawScaledStrips(RDP& rdp, const ScaledPlan& p, StripLoader& loader, std::uint32_t rowZero, std::int16_t s0) {
    const auto dsdx = static_cast<std::int16_t>(p.sw);
    const auto dtdy = static_cast<std::int16_t>(p.sh);
    std::int64_t lines = p.vh >> 2; // n: frame lines still to draw
    std::int32_t y = p.top >> 2;
    if (p.vh <= 3) {
        return;
    }
    const auto loadRows = static_cast<std::int32_t>(p.rowsPerLoad); // P
    std::int64_t f = (p.stripStart & 0x3FF) + p.step - p.phaseInStrip;
    const std::int64_t first = f >> 10;
    bool more = true;
    if (first > 0) {
        // The first strip starts part-way: t0 and the rows already passed.
        std::int64_t rows = p.rowsPerLoad - p.ti;
        std::int64_t drawn = first;
        const std::int64_t leftOver = lines - first;
        if (leftOver < 0) {
            rows = std::min(p.rowsPerLoad, rows + leftOver * p.sh / 1024 + 1);
            drawn = lines;
        }
        loader.load(static_cast<std::int32_t>(rows));
        rdp.texRect(p.left, y * 4, p.right, wrap32((y + drawn) * 4), 0, s0, p.t0, dsdx, dtdy, false);
        y = wrap32(y + drawn);
        more = leftOver >= 1;
        lines = leftOver;
        f &= 0x3FF;
    } else {
        loader.skip(static_cast<std::int32_t>(p.rowsPerLoad - p.ti), rowZero, p.firstRow, true);
    }
    while (more) {
        f += p.step;
        const std::int64_t stripLines = f >> 10;
        if (stripLines <= 0) {
            loader.skip(loadRows, rowZero, p.firstRow, false);
            continue;
        }
        std::int64_t drawn = stripLines;
        std::int64_t rows = p.rowsPerLoad;
        const std::int64_t leftOver = lines - stripLines;
        if (leftOver < 0) {
            rows = std::min(p.rowsPerLoad, leftOver * p.sh / 1024 + p.rowsPerLoad + 1);
            drawn = lines;
        }
        loader.load(static_cast<std::int32_t>(rows));
        rdp.texRect(p.left, y * 4, p.right, wrap32((y + drawn) * 4), 0, s0, 0, dsdx, dtdy, false);
        y = wrap32(y + drawn);
        f &= 0x3FF;
        more = leftOver >= 1;
        lines = leftOver;
    }
}

// The image scaled into the frame, clipped by the scissor, drawn in strips
// of as many rows as TMEM holds, each strip one rectangle stepping through
// the texture at the record's scale.
void backgroundScaled(State& state, const DisplayList** cursor) {
    BackgroundRecord bg;
    if (!readBackground(state, (*cursor)->w1, bgScaledBytes, bg) || bg.imageW == 0 || bg.imageH == 0) {
        return; // a zero-sized image would never be stepped out of
    }
    RDP& rdp = *state.rdp;
    ScaledPlan p;
    if (!clipScaledFrame(bg, rdp.scissor(), p)) {
        return;
    }
    scaledImageStart(bg, p);
    if (!planScaledStrips(state, bg, p)) {
        return;
    }
    scaledPhase(bg, p);
    const std::uint32_t base = state.rsp->fromSegmented(bg.imageAddress);
    const auto stride = static_cast<std::int32_t>((p.imageWidth105 / p.texelsPerWord) * 8);
    const auto column = static_cast<std::uint32_t>((p.sx / p.texelsPerWord) * 8);
    const std::uint32_t rowZero = base + column;
    const std::uint8_t loadSiz = p.rgba32 ? 3 : 2;
    const auto line = static_cast<std::uint16_t>(p.lineWords);
    rdp.setTile(7, 0, loadSiz, line, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.setTile(0, bg.imageFmt, bg.imageSiz, line, 0, bg.imagePal, 1, 1, 15, 15, 0, 0);
    const std::int64_t fine = p.sx & (p.texelsPerWord - 1);
    const auto s0 = static_cast<std::int16_t>(wrap16(bg.flip ? -fine - p.span : fine));
    StripLoader loader {rdp, loadSiz, p.rgba32, static_cast<std::int32_t>(p.lineWords), stride, base, column, p.imageRows, p.wrapX,
        static_cast<std::int32_t>(p.hx), rowZero + static_cast<std::uint32_t>(std::int64_t {p.firstRow} * stride),
        p.imageRows - p.firstRow};
    if (fastPathOn(state) && drawScaledWhole(state, bg, p, loader, s0)) {
        state.endCommandRange();
        return;
    }
    rdp.setTileSize(0, 0, 0, 0, 0);
    drawScaledStrips(rdp, p, loader, rowZero, s0);
    state.endCommandRange();
}

// ---- The rest ---------------------------------------------------------------------------

void objectRenderMode(State& state, const DisplayList** cursor) {
    state.rsp->setObjRenderMode((*cursor)->w1);
}

// The texture rectangle runs only with its RDP half 1 following; otherwise
// it is dropped and the commands after it run on their own.
template <std::uint8_t Half1>
void conditionalTexRect(State& state, const DisplayList** cursor) {
    const DisplayList* c = *cursor;
    if (commandsInside(state, c, 2) && c[1].bitsW0(24, 8) == Half1) {
        displayListTexRect(state, cursor);
    }
}

// Fog (index 8) means nothing to the 2-D microcodes.
void s2dexMoveWord(State& state, const DisplayList** cursor) {
    if ((*cursor)->bitsW0(0, 8) != F3dex::G_MW_FOG) {
        f3dexMoveWord(state, cursor);
    }
}

void s2dex2MoveWord(State& state, const DisplayList** cursor) {
    if ((*cursor)->bitsW0(16, 8) != F3dex2::G_MW_FOG) {
        f3dex2MoveWord(state, cursor);
    }
}

void s2dexReset(State& state) {
    state.rsp->setObjRenderMode(0);
}

void s2dex2Reset(State& state) {
    RSP& rsp = *state.rsp;
    rsp.setObjRenderMode(0);
    rsp.objectBuffer.fill(0);
    rsp.objectStatus.fill(0);
}

constexpr GBIHandler s2dexHandlers[] = {
    {S2dex::G_SPNOOP, extendedControl},
    {S2dex::G_BG_1CYC, backgroundScaled},
    {S2dex::G_BG_COPY, backgroundCopy},
    {S2dex::G_OBJ_RENDERMODE, objectRenderMode},
    {S2dex::G_MOVEWORD, s2dexMoveWord},
    {S2dex::G_OBJ_LOADTXTR, objectTextureLoad},
    {S2dex::G_OBJ_LDTX_SPRITE, objectTextureLoad},
    {S2dex::G_OBJ_LDTX_RECT, objectTextureLoad},
    {S2dex::G_OBJ_LDTX_RECT_R, objectTextureLoad},
    {Rdp::G_TEXRECT, conditionalTexRect<S2dex::G_RDPHALF_1>},
    {Rdp::G_NOOP, noOp},
};

constexpr GBIHandler s2dex2Handlers[] = {
    {S2dex2::G_OBJ_LOADTXTR, objectTextureLoad},
    {S2dex2::G_OBJ_LDTX_SPRITE, objectTextureLoad},
    {S2dex2::G_OBJ_LDTX_RECT, objectTextureLoad},
    {S2dex2::G_OBJ_LDTX_RECT_R, objectTextureLoad},
    {S2dex2::G_BG_1CYC, backgroundScaled},
    {S2dex2::G_BG_COPY, backgroundCopy},
    {S2dex2::G_OBJ_RENDERMODE, objectRenderMode},
    {S2dex2::G_MOVEWORD, s2dex2MoveWord},
    {Rdp::G_TEXRECT, conditionalTexRect<S2dex2::G_RDPHALF_1>},
};

// Copies `opcodes` from `source`'s table into `gbi`'s.
void copyHandlers(GBI& gbi, const GBI& source, std::initializer_list<std::uint8_t> opcodes) {
    for (const std::uint8_t opcode : opcodes) {
        gbi.map[opcode] = source.map[opcode];
    }
}

} // namespace

void buildS2DEX(GBI& gbi) {
    GBI f3dex;
    buildF3DEX(f3dex);
    gbi.constants = f3dex.constants;
    gbi.resetFromTask = s2dexReset;
    gbi.resetFromLoad = nullptr;
    copyHandlers(gbi, f3dex,
        {S2dex::G_DL, S2dex::G_LOAD_UCODE, S2dex::G_RDPHALF_2, S2dex::G_RDPHALF_1, S2dex::G_ENDDL, S2dex::G_SETOTHERMODE_L,
            S2dex::G_SETOTHERMODE_H, Rdp::G_SETTIMG, Rdp::G_SETZIMG, Rdp::G_SETCIMG});
    for (const GBIHandler& handler : s2dexHandlers) {
        gbi.map[handler.opcode] = handler.function;
    }
}

void buildS2DEX2(GBI& gbi) {
    GBI f3dex2;
    buildF3DEX2(f3dex2);
    gbi.constants = f3dex2.constants;
    gbi.resetFromTask = s2dex2Reset;
    gbi.resetFromLoad = s2dex2Reset;
    copyHandlers(gbi, f3dex2,
        {S2dex2::G_LOAD_UCODE, S2dex2::G_DL, S2dex2::G_ENDDL, S2dex2::G_NOOP, S2dex2::G_RDPHALF_1, S2dex2::G_RDPHALF_2,
            S2dex2::G_SETOTHERMODE_L, S2dex2::G_SETOTHERMODE_H, S2dex2::G_RDPSETOTHERMODE, Rdp::G_SETTIMG, Rdp::G_SETZIMG, Rdp::G_SETCIMG});
    for (const GBIHandler& handler : s2dex2Handlers) {
        gbi.map[handler.opcode] = handler.function;
    }
}

} // namespace Ostrel
