// The RDP commands, the same in every microcode family: installed into a
// family's table at 0xC0-0xFF (display lists) or into the table of raw RDP
// lists at 0x00-0x3F, where the raw triangles (edge coefficients) are decoded
// back into three vertices each.
#include <array>
#include <cmath>
#include <span>

#include "gbi_handlers.h"
#include "ostrel/gbi/opcodes.h"
#include "ostrel/interpreter/microcode_family.h"
#include "ostrel/interpreter/rdp.h"
#include "ostrel/interpreter/state.h"

namespace Ostrel {

namespace {

RDP& rdpOf(State& state) {
    return *state.rdp;
}

// ---- Texture rectangles --------------------------------------------------------------

void texRect(State& state, const DisplayList& c, std::uint32_t stWord, std::uint32_t stepWord, bool flip) {
    rdpOf(state).texRect(static_cast<std::int32_t>(c.bitsW1(12, 12)), static_cast<std::int32_t>(c.bitsW1(0, 12)),
        static_cast<std::int32_t>(c.bitsW0(12, 12)), static_cast<std::int32_t>(c.bitsW0(0, 12)), static_cast<std::uint8_t>(c.bitsW1(24, 3)),
        static_cast<std::int16_t>(stWord >> 16), static_cast<std::int16_t>(stWord & 0xFFFF), static_cast<std::int16_t>(stepWord >> 16),
        static_cast<std::int16_t>(stepWord & 0xFFFF), flip);
}

// Display lists carry s and t in the next command's w1 and the steps in the
// one after; both are consumed whatever their opcodes.
void texRectDisplayList(State& state, const DisplayList** cursor, bool flip) {
    const DisplayList* c = *cursor;
    if (!commandsInside(state, c, 3)) {
        *cursor = nullptr; // its parameters lie beyond usable RDRAM: the walk ends there
        return;
    }
    texRect(state, c[0], c[1].w1, c[2].w1, flip);
    *cursor = c + 2;
}

// Raw lists carry them in the command's second 64-bit word.
void texRectRaw(State& state, const DisplayList** cursor, bool flip) {
    const DisplayList* c = *cursor;
    texRect(state, c[0], c[1].w0, c[1].w1, flip);
}

void texRectDisplayListNormal(State& state, const DisplayList** cursor) {
    texRectDisplayList(state, cursor, false);
}
void texRectDisplayListFlipped(State& state, const DisplayList** cursor) {
    texRectDisplayList(state, cursor, true);
}
void texRectRawNormal(State& state, const DisplayList** cursor) {
    texRectRaw(state, cursor, false);
}
void texRectRawFlipped(State& state, const DisplayList** cursor) {
    texRectRaw(state, cursor, true);
}

// ---- Synchronisation, keys, convert, scissor and modes ---------------------------------------

void fullSync(State& state, const DisplayList**) {
    state.fullSync();
    state.raiseDPInterrupt();
}

void setKeyGB(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    rdpOf(state).setKeyGB(static_cast<std::uint8_t>(c.bitsW1(24, 8)), static_cast<std::uint8_t>(c.bitsW1(16, 8)),
        static_cast<std::uint16_t>(c.bitsW0(12, 12)), static_cast<std::uint8_t>(c.bitsW1(8, 8)), static_cast<std::uint8_t>(c.bitsW1(0, 8)));
}

void setKeyR(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    rdpOf(state).setKeyR(
        static_cast<std::uint8_t>(c.bitsW1(8, 8)), static_cast<std::uint8_t>(c.bitsW1(0, 8)), static_cast<std::uint16_t>(c.bitsW1(16, 12)));
}

void setConvert(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    const auto k = [](std::uint32_t value) { return static_cast<std::int32_t>(value); };
    rdpOf(state).setConvert(k(c.bitsW0(13, 9)), k(c.bitsW0(4, 9)), k(c.bitsW0(0, 4) * 32 + c.bitsW1(27, 5)), k(c.bitsW1(18, 9)),
        k(c.bitsW1(9, 9)), k(c.bitsW1(0, 9)));
}

void setScissor(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    rdpOf(state).setScissor(static_cast<std::uint8_t>(c.bitsW1(24, 2)), static_cast<std::int32_t>(c.bitsW0(12, 12)),
        static_cast<std::int32_t>(c.bitsW0(0, 12)), static_cast<std::int32_t>(c.bitsW1(12, 12)),
        static_cast<std::int32_t>(c.bitsW1(0, 12)));
}

void setPrimDepth(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    rdpOf(state).setPrimDepth(static_cast<std::uint16_t>(c.bitsW1(16, 16)), static_cast<std::uint16_t>(c.bitsW1(0, 16)));
}

void setOtherMode(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    rdpOf(state).setOtherMode(c.bitsW0(0, 24), c.w1);
}

// ---- Tiles and loads ------------------------------------------------------------------------------

// Load TLUT, set tile size, load block and load tile: tile w1[26:24],
// uls w0[23:12], ult w0[11:0], lrs w1[23:12], lrt w1[11:0].
template <void (RDP::*Operation)(std::uint8_t, std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t)>
void tileCoordinates(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    (rdpOf(state).*Operation)(static_cast<std::uint8_t>(c.bitsW1(24, 3)), static_cast<std::uint16_t>(c.bitsW0(12, 12)),
        static_cast<std::uint16_t>(c.bitsW0(0, 12)), static_cast<std::uint16_t>(c.bitsW1(12, 12)),
        static_cast<std::uint16_t>(c.bitsW1(0, 12)));
}

void setTile(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    const auto u8 = [](std::uint32_t value) { return static_cast<std::uint8_t>(value); };
    rdpOf(state).setTile(u8(c.bitsW1(24, 3)), u8(c.bitsW0(21, 3)), u8(c.bitsW0(19, 2)), static_cast<std::uint16_t>(c.bitsW0(9, 9)),
        static_cast<std::uint16_t>(c.bitsW0(0, 9)), u8(c.bitsW1(20, 4)), u8(c.bitsW1(18, 2)), u8(c.bitsW1(8, 2)), u8(c.bitsW1(14, 4)),
        u8(c.bitsW1(4, 4)), u8(c.bitsW1(10, 4)), u8(c.bitsW1(0, 4)));
}

// ---- Rectangles and colours -------------------------------------------------------------------------

void fillRect(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    rdpOf(state).fillRect(static_cast<std::int32_t>(c.bitsW1(12, 12)), static_cast<std::int32_t>(c.bitsW1(0, 12)),
        static_cast<std::int32_t>(c.bitsW0(12, 12)), static_cast<std::int32_t>(c.bitsW0(0, 12)));
}

void setFillColor(State& state, const DisplayList** cursor) {
    rdpOf(state).setFillColor((*cursor)->w1);
}

void setFogColor(State& state, const DisplayList** cursor) {
    rdpOf(state).setFogColor((*cursor)->w1);
}

void setBlendColor(State& state, const DisplayList** cursor) {
    rdpOf(state).setBlendColor((*cursor)->w1);
}

void setPrimColor(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    rdpOf(state).setPrimColor(static_cast<std::uint8_t>(c.bitsW0(0, 8)), static_cast<std::uint8_t>(c.bitsW0(8, 5)), c.w1);
}

void setEnvColor(State& state, const DisplayList** cursor) {
    rdpOf(state).setEnvColor((*cursor)->w1);
}

// The combine mode: bits 0-23 of the first word above the second word.
void setCombine(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    rdpOf(state).setCombine((std::uint64_t {c.bitsW0(0, 24)} << 32) | c.w1);
}

// ---- Raw triangles --------------------------------------------------------------------------------------

// One attribute of a triangle: its value at the top of the major edge and
// its derivatives along x and along the edge.
struct Coefficients {
    double value = 0.0;
    double dx = 0.0;
    double de = 0.0;

    double at(double dy, double dxFromEdge) const { return value + de * dy + dx * dxFromEdge; }
};

// An s15.16 value from its integer half and fraction half.
double joinFixed(std::uint32_t integer, std::uint32_t fraction) {
    return static_cast<double>(static_cast<std::int32_t>((integer << 16) | (fraction & 0xFFFF))) / 65536.0;
}

// Channel `k` (0-3) of a shade or texture block of eight 64-bit words:
// value, d/dx, value fractions, d/dx fractions, d/de, d/dy, d/de fractions,
// d/dy fractions; each word holds four 16-bit channels.
Coefficients blockChannel(const DisplayList* block, std::uint32_t k) {
    const auto half = [k](const DisplayList& word) {
        const std::uint32_t w = k < 2 ? word.w0 : word.w1;
        return (k & 1) == 0 ? w >> 16 : w & 0xFFFF;
    };
    return Coefficients {
        joinFixed(half(block[0]), half(block[2])), joinFixed(half(block[1]), half(block[3])), joinFixed(half(block[4]), half(block[6]))};
}

// A 14-bit s11.2 coordinate in pixels.
double yCoordinate(std::uint32_t field) {
    const auto value = static_cast<std::int32_t>((field & 0x3FFF) << 18) >> 18;
    return static_cast<double>(value) / 4.0;
}

double xCoordinate(std::uint32_t word) {
    return static_cast<double>(static_cast<std::int32_t>(word)) / 65536.0;
}

// G_TRI_FILL to G_TRI_SHADE_TXTR_ZBUFF (raw 0x08-0x0F): bit 2 = shade block,
// bit 1 = texture block, bit 0 = depth block, after the four words of edge
// coefficients.
void rawTriangle(State& state, const DisplayList** cursor) {
    const DisplayList* c = *cursor;
    RDP& rdp = rdpOf(state);
    const std::uint32_t opcode = c[0].bitsW0(24, 6);
    const auto tile = static_cast<std::uint8_t>(c[0].bitsW0(16, 3));
    const auto level = static_cast<std::uint8_t>(c[0].bitsW0(19, 3));
    const double yl = yCoordinate(c[0].bitsW0(0, 14));
    const double ym = yCoordinate(c[0].bitsW1(16, 16));
    const double yh = yCoordinate(c[0].bitsW1(0, 16));
    const double xl = xCoordinate(c[1].w0);
    const double xh = xCoordinate(c[2].w0);
    const double dxhdy = xCoordinate(c[2].w1);

    const double y0 = std::floor(yh);
    const auto majorX = [&](double y) { return xh + dxhdy * (y - y0); };
    // Top and bottom lie on the major edge; the middle vertex starts the
    // minor edges.
    const std::array<double, 3> xs = {majorX(yh), majorX(yl), xl};
    const std::array<double, 3> ys = {yh, yl, ym};
    const std::array<double, 3> dxs = {0.0, 0.0, xl - majorX(ym)};

    const DisplayList* block = c + 4;
    std::array<Coefficients, 4> shade = {};
    if ((opcode & 4) != 0) {
        for (std::uint32_t k = 0; k < 4; k++) {
            shade[k] = blockChannel(block, k);
        }
        block += 8;
    }
    std::array<Coefficients, 3> texture = {}; // s, t, w
    const bool textured = (opcode & 2) != 0;
    if (textured) {
        for (std::uint32_t k = 0; k < 3; k++) {
            texture[k] = blockChannel(block, k);
        }
        block += 8;
    }
    Coefficients depth;
    if ((opcode & 1) != 0) {
        const auto whole = [](std::uint32_t word) { return static_cast<double>(static_cast<std::int32_t>(word)); };
        depth = Coefficients {whole(block[0].w0), whole(block[0].w1), whole(block[1].w0)};
    }

    const bool perspective = (rdp.otherModeH & OtherMode::G_TP_PERSP) != 0;
    rdp.trianglePositions.resize(12);
    rdp.triangleTexcoords.resize(6);
    rdp.triangleColors.resize(12);
    for (std::size_t v = 0; v < 3; v++) {
        const double dy = ys[v] - y0;
        const double dx = dxs[v];
        float w = 1.0f;
        float s = 0.0f;
        float t = 0.0f;
        if (textured) {
            const double sv = texture[0].at(dy, dx);
            const double tv = texture[1].at(dy, dx);
            if (perspective) {
                const double wv = texture[2].at(dy, dx);
                w = static_cast<float>(65536000.0 / wv);
                s = static_cast<float>(sv / wv * 1024.0);
                t = static_cast<float>(tv / wv * 1024.0);
            } else {
                s = static_cast<float>(sv * 1024.0 / 16384.0);
                t = static_cast<float>(tv * 1024.0 / 16384.0);
            }
        }
        const float z = static_cast<float>(depth.at(dy, dx) / 2147483648.0);
        float* position = &rdp.trianglePositions[v * 4];
        position[0] = static_cast<float>(xs[v]);
        position[1] = static_cast<float>(ys[v]);
        position[2] = z;
        position[3] = w;
        rdp.triangleTexcoords[v * 2] = s;
        rdp.triangleTexcoords[v * 2 + 1] = t;
        for (std::uint32_t k = 0; k < 4; k++) {
            rdp.triangleColors[v * 4 + k] = static_cast<float>(shade[k].at(dy, dx) / 255.0);
        }
    }
    rdp.drawTriangles(1, rdp.trianglePositions.data(), rdp.triangleTexcoords.data(), rdp.triangleColors.data(), tile, level);
}

// ---- Registration ------------------------------------------------------------------------------------

// The handlers both numberings share, by display-list opcode.
constexpr GBIHandler rdpHandlers[] = {
    {Rdp::G_RDPLOADSYNC, noOp},
    {Rdp::G_RDPPIPESYNC, noOp},
    {Rdp::G_RDPTILESYNC, noOp},
    {Rdp::G_RDPFULLSYNC, fullSync},
    {Rdp::G_SETKEYGB, setKeyGB},
    {Rdp::G_SETKEYR, setKeyR},
    {Rdp::G_SETCONVERT, setConvert},
    {Rdp::G_SETSCISSOR, setScissor},
    {Rdp::G_SETPRIMDEPTH, setPrimDepth},
    {Rdp::G_RDPSETOTHERMODE, setOtherMode},
    {Rdp::G_LOADTLUT, tileCoordinates<&RDP::loadTLUT>},
    {Rdp::G_SETTILESIZE, tileCoordinates<&RDP::setTileSize>},
    {Rdp::G_LOADBLOCK, tileCoordinates<&RDP::loadBlock>},
    {Rdp::G_LOADTILE, tileCoordinates<&RDP::loadTile>},
    {Rdp::G_SETTILE, setTile},
    {Rdp::G_FILLRECT, fillRect},
    {Rdp::G_SETFILLCOLOR, setFillColor},
    {Rdp::G_SETFOGCOLOR, setFogColor},
    {Rdp::G_SETBLENDCOLOR, setBlendColor},
    {Rdp::G_SETPRIMCOLOR, setPrimColor},
    {Rdp::G_SETENVCOLOR, setEnvColor},
    {Rdp::G_SETCOMBINE, setCombine},
    {Rdp::G_SETTIMG, setImage<RDP, &RDP::setTextureImage>},
    {Rdp::G_SETZIMG, setDepthImage<RDP>},
    {Rdp::G_SETCIMG, setImage<RDP, &RDP::setColorImage>},
};

// Display lists only: texture rectangles whose parameters follow in commands
// of their own.
constexpr GBIHandler displayListHandlers[] = {
    {Rdp::G_TEXRECT, texRectDisplayListNormal},
    {Rdp::G_TEXRECTFLIP, texRectDisplayListFlipped},
};

// Raw lists only: the no-op, texture rectangles with their parameters in a
// second word, and the triangles.
constexpr GBIHandler rawHandlers[] = {
    {Rdp::G_NOOP, noOp},
    {Rdp::G_TEXRECT, texRectRawNormal},
    {Rdp::G_TEXRECTFLIP, texRectRawFlipped},
    {Rdp::G_TRI_FILL, rawTriangle},
    {Rdp::G_TRI_FILL_ZBUFF, rawTriangle},
    {Rdp::G_TRI_TXTR, rawTriangle},
    {Rdp::G_TRI_TXTR_ZBUFF, rawTriangle},
    {Rdp::G_TRI_SHADE, rawTriangle},
    {Rdp::G_TRI_SHADE_ZBUFF, rawTriangle},
    {Rdp::G_TRI_SHADE_TXTR, rawTriangle},
    {Rdp::G_TRI_SHADE_TXTR_ZBUFF, rawTriangle},
};

} // namespace

void noOp(State&, const DisplayList**) {
}

void displayListTexRect(State& state, const DisplayList** cursor) {
    texRectDisplayListNormal(state, cursor);
}

void GBI::setupRDP(bool displayListNumbering) {
    const auto install = [&](std::span<const GBIHandler> handlers) {
        for (const GBIHandler& handler : handlers) {
            map[displayListNumbering ? handler.opcode : Rdp::rawOpcode(handler.opcode)] = handler.function;
        }
    };
    install(rdpHandlers);
    if (displayListNumbering) {
        // Opcode 0 is G_SPNOOP in every family; a family's own table may
        // replace it.
        map[F3dex::G_SPNOOP] = noOp;
        install(displayListHandlers);
    } else {
        install(rawHandlers);
    }
}

} // namespace Ostrel
