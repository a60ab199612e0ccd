#pragma once
// The display-list command sets for the test tools: F3DEX 1.x and the RDP
// commands it passes on in full, and the other microcode families (F3D,
// F3DEX2, S2DEX, S2DEX2) and the renderer's extended commands by name and by
// the fields in which they differ from F3DEX. Opcodes, field values and
// their names are the renderer's own (ostrel/gbi/opcodes.h,
// ostrel/gbi/fields.h); where each field lies in a command, and the tables
// that print values by name, are here. Header-only; the display-list text tool
// (tools/dltext) reads commands with it and the renderer's test encoders
// write them with it.
//
// A command is two 32-bit words {w0, w1}; the opcode is w0's top byte.
// `field(w, hi, lo)` takes bits hi..lo of a word. Names are the format's own
// (G_VTX, G_MTX, G_SETOTHERMODE_H ...).
//
// [SECTIONS] opcodes · names · families · matrix parameters · move word and
// move memory indices · geometry mode · other-mode fields · image formats ·
// combiner inputs · F3D fields · F3DEX2 fields · extended commands

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ostrel/gbi/fields.h"
#include "ostrel/gbi/opcodes.h"

namespace dlfields {

// Bits hi..lo (inclusive) of a word.
constexpr std::uint32_t field(std::uint32_t w, unsigned hi, unsigned lo) {
    const unsigned width = hi - lo + 1;
    return width >= 32 ? w : (w >> lo) & ((1u << width) - 1u);
}
constexpr std::uint8_t opcode(std::uint32_t w0) {
    return static_cast<std::uint8_t>(w0 >> 24);
}

// ---- Opcodes and names ----------------------------------------------------------
// The renderer's tables: F3DEX 1.x geometry commands and fields, the
// geometry-mode bits every family shares and the RDP commands in display-list
// numbering, reachable here as dlfields::G_VTX, dlfields::G_SHADE,
// dlfields::G_TEXRECT ...
using namespace Ostrel::F3dex;
using namespace Ostrel::GeometryMode;
using namespace Ostrel::Rdp;

struct Named {
    std::uint32_t value;
    std::string_view name;
};

// The entry of `value` in a name table, if any.
template <std::size_t N>
constexpr std::optional<std::string_view> name_of(const Named (&table)[N], std::uint32_t value) {
    for (const Named& n : table) {
        if (n.value == value) {
            return n.name;
        }
    }
    return std::nullopt;
}
// The name of a command of an F3DEX 1.x display list, if it has one.
constexpr std::optional<std::string_view> command_name(std::uint8_t op) {
    const std::span<const Ostrel::GBIOpcodeName> tables[] = {Ostrel::F3dex::names, Ostrel::Rdp::names};
    for (const auto table : tables) {
        for (const Ostrel::GBIOpcodeName& n : table) {
            if (n.opcode == op) {
                return n.name;
            }
        }
    }
    return std::nullopt;
}

// ---- Families ------------------------------------------------------------------------
// The microcode families whose numbering a display list can follow.
enum class Family { F3DEX, F3D, F3DEX2, S2DEX, S2DEX2 };

// The opcode table of a family's own commands.
constexpr std::span<const Ostrel::GBIOpcodeName> family_names(Family family) {
    switch (family) {
    case Family::F3D:
        return Ostrel::F3d::names;
    case Family::F3DEX2:
        return Ostrel::F3dex2::names;
    case Family::S2DEX:
        return Ostrel::S2dex::names;
    case Family::S2DEX2:
        return Ostrel::S2dex2::names;
    case Family::F3DEX:
        break;
    }
    return Ostrel::F3dex::names;
}

// The name of a command of a display list in `family`'s numbering: the
// family's own commands first, then the RDP's.
constexpr std::optional<std::string_view> command_name(Family family, std::uint8_t op) {
    for (const auto table : {family_names(family), std::span<const Ostrel::GBIOpcodeName>(Ostrel::Rdp::names)}) {
        for (const Ostrel::GBIOpcodeName& n : table) {
            if (n.opcode == op) {
                return n.name;
            }
        }
    }
    return std::nullopt;
}

// Whether an opcode is one of the family's own commands (not the RDP's).
constexpr bool is_family_command(Family family, std::uint8_t op) {
    for (const Ostrel::GBIOpcodeName& n : family_names(family)) {
        if (n.opcode == op) {
            return true;
        }
    }
    return false;
}

// The F3D-style families (F3D, F3DEX, S2DEX) or the F3DEX2-style ones.
constexpr bool f3dex2_style(Family family) {
    return family == Family::F3DEX2 || family == Family::S2DEX2;
}

// ---- G_MTX: w0 = G_MTX | params << 16 | length; w1 = matrix address --------------
namespace mtx {
using Ostrel::F3dex::G_MTX_LOAD;       // else G_MTX_MUL
using Ostrel::F3dex::G_MTX_PROJECTION; // else G_MTX_MODELVIEW
using Ostrel::F3dex::G_MTX_PUSH;       // else G_MTX_NOPUSH
constexpr std::uint32_t params(std::uint32_t w0) {
    return field(w0, 23, 16);
}
constexpr std::uint32_t length(std::uint32_t w0) {
    return field(w0, 15, 0);
}
} // namespace mtx

// ---- G_VTX: w0 = G_VTX | (first * 2) << 16 | count << 10 | (16 * count - 1) -----
namespace vtx {
inline constexpr std::uint32_t vertex_size = 16;
constexpr std::uint32_t first(std::uint32_t w0) {
    return field(w0, 23, 17);
}
constexpr std::uint32_t count(std::uint32_t w0) {
    return field(w0, 15, 10);
}
constexpr std::uint32_t length(std::uint32_t w0) {
    return field(w0, 9, 0);
}
} // namespace vtx

// ---- G_DL: w0 bit 16 = branch (no return); w1 = list address ----------------------
namespace dl {
inline constexpr std::uint32_t G_DL_PUSH = 0;
inline constexpr std::uint32_t G_DL_NOPUSH = 1;
constexpr std::uint32_t branch(std::uint32_t w0) {
    return field(w0, 16, 16);
}
} // namespace dl

// ---- Triangles: every vertex index is stored doubled in a byte -------------------
namespace tri {
// The index held in the byte at bits hi..hi-7 of a word (bits hi..hi-6).
constexpr std::uint32_t index(std::uint32_t w, unsigned byte_hi) {
    return field(w, byte_hi, byte_hi - 6);
}
// G_TRI1: w1 = flag << 24 | 2a << 16 | 2b << 8 | 2c. G_TRI2: the first
// triangle in w0's low three bytes, the second in w1's.
constexpr std::array<std::uint32_t, 3> indices(std::uint32_t w) {
    return {index(w, 23), index(w, 15), index(w, 7)};
}
// G_LINE3D: w1 = 2a << 16 | 2b << 8 | width.
constexpr std::uint32_t line_width(std::uint32_t w1) {
    return field(w1, 7, 0);
}
} // namespace tri

// ---- G_MOVEWORD: w0 = G_MOVEWORD | offset << 8 | index; w1 = value -----------------
namespace moveword {
using Ostrel::F3dex::G_MW_CLIP;
using Ostrel::F3dex::G_MW_FOG;
using Ostrel::F3dex::G_MW_LIGHTCOL;
using Ostrel::F3dex::G_MW_MATRIX;
using Ostrel::F3dex::G_MW_NUMLIGHT;
using Ostrel::F3dex::G_MW_PERSPNORM;
using Ostrel::F3dex::G_MW_POINTS;
using Ostrel::F3dex::G_MW_SEGMENT;
inline constexpr Named names[] = {
    {G_MW_MATRIX, "G_MW_MATRIX"},
    {G_MW_NUMLIGHT, "G_MW_NUMLIGHT"},
    {G_MW_CLIP, "G_MW_CLIP"},
    {G_MW_SEGMENT, "G_MW_SEGMENT"},
    {G_MW_FOG, "G_MW_FOG"},
    {G_MW_LIGHTCOL, "G_MW_LIGHTCOL"},
    {G_MW_POINTS, "G_MW_POINTS"},
    {G_MW_PERSPNORM, "G_MW_PERSPNORM"},
};
constexpr std::uint32_t index(std::uint32_t w0) {
    return field(w0, 7, 0);
}
constexpr std::uint32_t offset(std::uint32_t w0) {
    return field(w0, 23, 8);
}
// G_MW_SEGMENT: the segment number is offset / 4.
constexpr std::uint32_t segment(std::uint32_t w0) {
    return field(w0, 13, 10);
}
} // namespace moveword

// ---- G_MOVEMEM: w0 = G_MOVEMEM | index << 16 | length; w1 = address --------------
namespace movemem {
using Ostrel::F3dex::G_MV_L0; // lights 0..7 at G_MV_L0 + 2n
using Ostrel::F3dex::G_MV_LOOKATX;
using Ostrel::F3dex::G_MV_LOOKATY;
using Ostrel::F3dex::G_MV_MATRIX_1;
using Ostrel::F3dex::G_MV_TXTATT;
using Ostrel::F3dex::G_MV_VIEWPORT;
inline constexpr Named names[] = {
    {G_MV_VIEWPORT, "G_MV_VIEWPORT"},
    {G_MV_LOOKATY, "G_MV_LOOKATY"},
    {G_MV_LOOKATX, "G_MV_LOOKATX"},
    {G_MV_L0, "G_MV_L0"},
    {Ostrel::F3dex::G_MV_L1, "G_MV_L1"},
    {Ostrel::F3dex::G_MV_L2, "G_MV_L2"},
    {Ostrel::F3dex::G_MV_L3, "G_MV_L3"},
    {Ostrel::F3dex::G_MV_L4, "G_MV_L4"},
    {Ostrel::F3dex::G_MV_L5, "G_MV_L5"},
    {Ostrel::F3dex::G_MV_L6, "G_MV_L6"},
    {Ostrel::F3dex::G_MV_L7, "G_MV_L7"},
    {G_MV_TXTATT, "G_MV_TXTATT"},
    {Ostrel::F3dex::G_MV_MATRIX_2, "G_MV_MATRIX_2"},
    {Ostrel::F3dex::G_MV_MATRIX_3, "G_MV_MATRIX_3"},
    {Ostrel::F3dex::G_MV_MATRIX_4, "G_MV_MATRIX_4"},
    {G_MV_MATRIX_1, "G_MV_MATRIX_1"},
};
constexpr std::uint32_t index(std::uint32_t w0) {
    return field(w0, 23, 16);
}
constexpr std::uint32_t length(std::uint32_t w0) {
    return field(w0, 15, 0);
}
} // namespace movemem

// ---- G_TEXTURE: w0 = level << 11 | tile << 8 | on; w1 = s scale << 16 | t scale ----
namespace texture {
constexpr std::uint32_t level(std::uint32_t w0) {
    return field(w0, 13, 11);
}
constexpr std::uint32_t tile(std::uint32_t w0) {
    return field(w0, 10, 8);
}
constexpr std::uint32_t on(std::uint32_t w0) {
    return field(w0, 7, 0);
}
} // namespace texture

// ---- Geometry mode (G_SETGEOMETRYMODE / G_CLEARGEOMETRYMODE w1) -----------------
// The bits by name: F3DEX's own (Ostrel::F3dex) and the shared ones
// (Ostrel::GeometryMode).
inline constexpr Named geometry_mode_bits[] = {
    {G_ZBUFFER, "G_ZBUFFER"},
    {G_SHADE, "G_SHADE"},
    {G_SHADING_SMOOTH, "G_SHADING_SMOOTH"},
    {G_CULL_FRONT, "G_CULL_FRONT"},
    {G_CULL_BACK, "G_CULL_BACK"},
    {G_FOG, "G_FOG"},
    {G_LIGHTING, "G_LIGHTING"},
    {G_TEXTURE_GEN, "G_TEXTURE_GEN"},
    {G_TEXTURE_GEN_LINEAR, "G_TEXTURE_GEN_LINEAR"},
    {G_LOD, "G_LOD"},
    {G_CLIPPING, "G_CLIPPING"},
};

// ---- Other modes: G_SETOTHERMODE_H/L w0 = shift << 8 | length; w1 = data ----------
// Field positions and values by name are the renderer's (Ostrel::OtherMode).
namespace othermode {
using namespace Ostrel::OtherMode;

constexpr std::uint32_t shift(std::uint32_t w0) {
    return field(w0, 15, 8);
}
constexpr std::uint32_t length(std::uint32_t w0) {
    return field(w0, 7, 0);
}

// One field of an other-mode word and the names of its values (each value
// already shifted into place, as it stands in w1).
struct Field {
    std::uint32_t shift;
    std::uint32_t length;
    std::string_view name;
    const Named* values;
    std::size_t value_count;
};

inline constexpr Named alpha_dither[] = {
    {G_AD_PATTERN, "G_AD_PATTERN"}, {G_AD_NOTPATTERN, "G_AD_NOTPATTERN"}, {G_AD_NOISE, "G_AD_NOISE"}, {G_AD_DISABLE, "G_AD_DISABLE"}};
inline constexpr Named rgb_dither[] = {
    {G_CD_MAGICSQ, "G_CD_MAGICSQ"}, {G_CD_BAYER, "G_CD_BAYER"}, {G_CD_NOISE, "G_CD_NOISE"}, {G_CD_DISABLE, "G_CD_DISABLE"}};
inline constexpr Named comb_key[] = {{G_CK_NONE, "G_CK_NONE"}, {G_CK_KEY, "G_CK_KEY"}};
inline constexpr Named text_conv[] = {{G_TC_CONV, "G_TC_CONV"}, {G_TC_FILTCONV, "G_TC_FILTCONV"}, {G_TC_FILT, "G_TC_FILT"}};
inline constexpr Named text_filt[] = {{G_TF_POINT, "G_TF_POINT"}, {G_TF_AVERAGE, "G_TF_AVERAGE"}, {G_TF_BILERP, "G_TF_BILERP"}};
inline constexpr Named text_lut[] = {{G_TT_NONE, "G_TT_NONE"}, {G_TT_RGBA16, "G_TT_RGBA16"}, {G_TT_IA16, "G_TT_IA16"}};
inline constexpr Named text_lod[] = {{G_TL_TILE, "G_TL_TILE"}, {G_TL_LOD, "G_TL_LOD"}};
inline constexpr Named text_detail[] = {{G_TD_CLAMP, "G_TD_CLAMP"}, {G_TD_SHARPEN, "G_TD_SHARPEN"}, {G_TD_DETAIL, "G_TD_DETAIL"}};
inline constexpr Named text_persp[] = {{G_TP_NONE, "G_TP_NONE"}, {G_TP_PERSP, "G_TP_PERSP"}};
inline constexpr Named cycle_type[] = {
    {G_CYC_1CYCLE, "G_CYC_1CYCLE"}, {G_CYC_2CYCLE, "G_CYC_2CYCLE"}, {G_CYC_COPY, "G_CYC_COPY"}, {G_CYC_FILL, "G_CYC_FILL"}};
// The first hardware's colour dither bit, whose names the later RGB dither
// field took over.
inline constexpr Named color_dither[] = {{0u << G_MDSFT_COLORDITHER, "G_CD_DISABLE"}, {1u << G_MDSFT_COLORDITHER, "G_CD_ENABLE"}};
inline constexpr Named pipeline[] = {{G_PM_NPRIMITIVE, "G_PM_NPRIMITIVE"}, {G_PM_1PRIMITIVE, "G_PM_1PRIMITIVE"}};
inline constexpr Named alpha_compare[] = {{G_AC_NONE, "G_AC_NONE"}, {G_AC_THRESHOLD, "G_AC_THRESHOLD"}, {G_AC_DITHER, "G_AC_DITHER"}};
inline constexpr Named z_source[] = {{G_ZS_PIXEL, "G_ZS_PIXEL"}, {G_ZS_PRIM, "G_ZS_PRIM"}};

template <std::size_t N>
constexpr Field make_field(std::uint32_t shift, std::uint32_t length, std::string_view name, const Named (&values)[N]) {
    return Field {shift, length, name, values, N};
}
constexpr Field make_field(std::uint32_t shift, std::uint32_t length, std::string_view name) {
    return Field {shift, length, name, nullptr, 0};
}

// The high word (G_SETOTHERMODE_H).
inline constexpr Field high_fields[] = {
    make_field(G_MDSFT_ALPHADITHER, 2, "G_MDSFT_ALPHADITHER", alpha_dither),
    make_field(G_MDSFT_RGBDITHER, 2, "G_MDSFT_RGBDITHER", rgb_dither),
    make_field(G_MDSFT_COMBKEY, 1, "G_MDSFT_COMBKEY", comb_key),
    make_field(G_MDSFT_TEXTCONV, 3, "G_MDSFT_TEXTCONV", text_conv),
    make_field(G_MDSFT_TEXTFILT, 2, "G_MDSFT_TEXTFILT", text_filt),
    make_field(G_MDSFT_TEXTLUT, 2, "G_MDSFT_TEXTLUT", text_lut),
    make_field(G_MDSFT_TEXTLOD, 1, "G_MDSFT_TEXTLOD", text_lod),
    make_field(G_MDSFT_TEXTDETAIL, 2, "G_MDSFT_TEXTDETAIL", text_detail),
    make_field(G_MDSFT_TEXTPERSP, 1, "G_MDSFT_TEXTPERSP", text_persp),
    make_field(G_MDSFT_CYCLETYPE, 2, "G_MDSFT_CYCLETYPE", cycle_type),
    make_field(G_MDSFT_COLORDITHER, 1, "G_MDSFT_COLORDITHER", color_dither),
    make_field(G_MDSFT_PIPELINE, 1, "G_MDSFT_PIPELINE", pipeline),
};
// The low word (G_SETOTHERMODE_L); the render mode covers bits 3..31.
inline constexpr Field low_fields[] = {
    make_field(G_MDSFT_ALPHACOMPARE, 2, "G_MDSFT_ALPHACOMPARE", alpha_compare),
    make_field(G_MDSFT_ZSRCSEL, 1, "G_MDSFT_ZSRCSEL", z_source),
    make_field(G_MDSFT_RENDERMODE, 29, "G_MDSFT_RENDERMODE"),
};

// Render-mode flags of the low word (bits 3..15); bits 16..31 hold the two
// blender cycles.
inline constexpr Named render_mode_flags[] = {
    {AA_EN, "AA_EN"},
    {Z_CMP, "Z_CMP"},
    {Z_UPD, "Z_UPD"},
    {IM_RD, "IM_RD"},
    {CLR_ON_CVG, "CLR_ON_CVG"},
    {CVG_X_ALPHA, "CVG_X_ALPHA"},
    {ALPHA_CVG_SEL, "ALPHA_CVG_SEL"},
    {FORCE_BL, "FORCE_BL"},
};
inline constexpr std::uint32_t render_mode_cvg_dst_mask = CVG_DST_SAVE; // both bits set
inline constexpr Named render_mode_cvg_dst[] = {
    {CVG_DST_CLAMP, "CVG_DST_CLAMP"}, {CVG_DST_WRAP, "CVG_DST_WRAP"}, {CVG_DST_FULL, "CVG_DST_FULL"}, {CVG_DST_SAVE, "CVG_DST_SAVE"}};
inline constexpr std::uint32_t render_mode_zmode_mask = ZMODE_DEC; // both bits set
inline constexpr Named render_mode_zmode[] = {
    {ZMODE_OPA, "ZMODE_OPA"}, {ZMODE_INTER, "ZMODE_INTER"}, {ZMODE_XLU, "ZMODE_XLU"}, {ZMODE_DEC, "ZMODE_DEC"}};
} // namespace othermode

// ---- Images: G_SETTIMG / G_SETCIMG w0 = fmt << 21 | siz << 19 | (width - 1) -------
namespace image {
inline constexpr Named formats[] = {{0, "G_IM_FMT_RGBA"}, {1, "G_IM_FMT_YUV"}, {2, "G_IM_FMT_CI"}, {3, "G_IM_FMT_IA"}, {4, "G_IM_FMT_I"}};
inline constexpr Named sizes[] = {{0, "G_IM_SIZ_4b"}, {1, "G_IM_SIZ_8b"}, {2, "G_IM_SIZ_16b"}, {3, "G_IM_SIZ_32b"}};
constexpr std::uint32_t format(std::uint32_t w0) {
    return field(w0, 23, 21);
}
constexpr std::uint32_t size(std::uint32_t w0) {
    return field(w0, 20, 19);
}
constexpr std::uint32_t width(std::uint32_t w0) {
    return field(w0, 11, 0) + 1;
}
} // namespace image

// ---- G_SETTILE -------------------------------------------------------------------
namespace tile {
constexpr std::uint32_t format(std::uint32_t w0) {
    return field(w0, 23, 21);
}
constexpr std::uint32_t size(std::uint32_t w0) {
    return field(w0, 20, 19);
}
constexpr std::uint32_t line(std::uint32_t w0) {
    return field(w0, 17, 9);
}
constexpr std::uint32_t tmem(std::uint32_t w0) {
    return field(w0, 8, 0);
}
constexpr std::uint32_t index(std::uint32_t w1) {
    return field(w1, 26, 24);
}
constexpr std::uint32_t palette(std::uint32_t w1) {
    return field(w1, 23, 20);
}
constexpr std::uint32_t cm_t(std::uint32_t w1) {
    return field(w1, 19, 18);
}
constexpr std::uint32_t mask_t(std::uint32_t w1) {
    return field(w1, 17, 14);
}
constexpr std::uint32_t shift_t(std::uint32_t w1) {
    return field(w1, 13, 10);
}
constexpr std::uint32_t cm_s(std::uint32_t w1) {
    return field(w1, 9, 8);
}
constexpr std::uint32_t mask_s(std::uint32_t w1) {
    return field(w1, 7, 4);
}
constexpr std::uint32_t shift_s(std::uint32_t w1) {
    return field(w1, 3, 0);
}
// Clamp/mirror bits of cm_s and cm_t.
using Ostrel::Rdp::G_TX_CLAMP;
using Ostrel::Rdp::G_TX_MIRROR;
} // namespace tile

// ---- Rectangles and loads: coordinates in 10.2 fixed point ------------------------
// G_LOADTLUT, G_SETTILESIZE, G_LOADBLOCK, G_LOADTILE: w0 = uls << 12 | ult;
// w1 = tile << 24 | lrs << 12 | lrt (G_LOADBLOCK: lrs = texels - 1, lrt = dxt).
// G_FILLRECT and G_TEXRECT: w0 = lrx << 12 | lry; w1 = (tile << 24 |) ulx << 12 | uly.
namespace rect {
constexpr std::uint32_t high(std::uint32_t w) {
    return field(w, 23, 12);
}
constexpr std::uint32_t low(std::uint32_t w) {
    return field(w, 11, 0);
}
constexpr std::uint32_t tile(std::uint32_t w1) {
    return field(w1, 26, 24);
}
// G_LOADTLUT: entries loaded.
constexpr std::uint32_t tlut_count(std::uint32_t w1) {
    return (high(w1) >> 2) + 1;
}
} // namespace rect

// ---- G_SETCOMBINE: two cycles of (a - b) * c + d for colour and alpha ------------
namespace combine {
// Bit positions of the sixteen inputs: {hi, lo} in w0 (first 6) or w1.
struct Input {
    std::string_view name;
    bool in_w0;
    unsigned hi;
    unsigned lo;
};
inline constexpr Input inputs[] = {
    {"a0", true, 23, 20},
    {"c0", true, 19, 15},
    {"Aa0", true, 14, 12},
    {"Ac0", true, 11, 9},
    {"a1", true, 8, 5},
    {"c1", true, 4, 0},
    {"b0", false, 31, 28},
    {"b1", false, 27, 24},
    {"Aa1", false, 23, 21},
    {"Ac1", false, 20, 18},
    {"d0", false, 17, 15},
    {"Ab0", false, 14, 12},
    {"Ad0", false, 11, 9},
    {"d1", false, 8, 6},
    {"Ab1", false, 5, 3},
    {"Ad1", false, 2, 0},
};
// Sources by input kind; values past a table's end read as 0.
inline constexpr std::string_view color_a[] = {"COMBINED", "TEXEL0", "TEXEL1", "PRIMITIVE", "SHADE", "ENVIRONMENT", "1", "NOISE"};
inline constexpr std::string_view color_b[] = {"COMBINED", "TEXEL0", "TEXEL1", "PRIMITIVE", "SHADE", "ENVIRONMENT", "CENTER", "K4"};
inline constexpr std::string_view color_c[] = {"COMBINED", "TEXEL0", "TEXEL1", "PRIMITIVE", "SHADE", "ENVIRONMENT", "SCALE",
    "COMBINED_ALPHA", "TEXEL0_ALPHA", "TEXEL1_ALPHA", "PRIMITIVE_ALPHA", "SHADE_ALPHA", "ENV_ALPHA", "LOD_FRACTION", "PRIM_LOD_FRAC", "K5"};
inline constexpr std::string_view color_d[] = {"COMBINED", "TEXEL0", "TEXEL1", "PRIMITIVE", "SHADE", "ENVIRONMENT", "1", "0"};
inline constexpr std::string_view alpha_abd[] = {"COMBINED", "TEXEL0", "TEXEL1", "PRIMITIVE", "SHADE", "ENVIRONMENT", "1", "0"};
inline constexpr std::string_view alpha_c[] = {
    "LOD_FRACTION", "TEXEL0", "TEXEL1", "PRIMITIVE", "SHADE", "ENVIRONMENT", "PRIM_LOD_FRAC", "0"};

template <std::size_t N>
constexpr std::string_view source(const std::string_view (&table)[N], std::uint32_t value) {
    return value < N ? table[value] : std::string_view("0");
}
constexpr std::uint32_t value(const Input& in, std::uint32_t w0, std::uint32_t w1) {
    return field(in.in_w0 ? w0 : w1, in.hi, in.lo);
}
} // namespace combine

// ---- F3D: vertex loads of up to 16 and vertex indices stored times 10 ----------------
namespace f3d {
// G_VTX: w0 = G_VTX | (count - 1) << 20 | first << 16 | 16 * count.
constexpr std::uint32_t vertex_count(std::uint32_t w0) {
    return field(w0, 23, 20) + 1;
}
constexpr std::uint32_t vertex_first(std::uint32_t w0) {
    return field(w0, 19, 16);
}
constexpr std::uint32_t vertex_length(std::uint32_t w0) {
    return field(w0, 15, 0);
}
// G_TRI1: w1 = 10a << 16 | 10b << 8 | 10c; G_QUAD: w1 = 10a << 24 | 10b << 16
// | 10c << 8 | 10d.
inline constexpr std::uint32_t index_scale = 10;
} // namespace f3d

// ---- F3DEX2: its own field layouts and bit values -------------------------------------
namespace f3dex2 {
// G_MTX parameters; the push bit travels inverted (set = no push).
using Ostrel::F3dex2::G_MTX_LOAD;
using Ostrel::F3dex2::G_MTX_PROJECTION;
using Ostrel::F3dex2::G_MTX_PUSH;

// Geometry mode (G_GEOMETRYMODE: w0[23:0] = the bits kept, w1 = those set):
// F3DEX2's own bits and the shared ones.
using Ostrel::F3dex2::G_CULL_BACK;
using Ostrel::F3dex2::G_CULL_FRONT;
using Ostrel::F3dex2::G_SHADING_SMOOTH;
using namespace Ostrel::GeometryMode;
inline constexpr Named geometry_mode_bits[] = {
    {G_ZBUFFER, "G_ZBUFFER"},
    {G_SHADE, "G_SHADE"},
    {G_CULL_FRONT, "G_CULL_FRONT"},
    {G_CULL_BACK, "G_CULL_BACK"},
    {G_FOG, "G_FOG"},
    {G_LIGHTING, "G_LIGHTING"},
    {G_TEXTURE_GEN, "G_TEXTURE_GEN"},
    {G_TEXTURE_GEN_LINEAR, "G_TEXTURE_GEN_LINEAR"},
    {G_LOD, "G_LOD"},
    {G_SHADING_SMOOTH, "G_SHADING_SMOOTH"},
    {G_CLIPPING, "G_CLIPPING"},
};

// G_VTX: w0 = G_VTX | count << 12 | (first + count) << 1.
constexpr std::uint32_t vertex_count(std::uint32_t w0) {
    return field(w0, 19, 12);
}
constexpr std::uint32_t vertex_end(std::uint32_t w0) {
    return field(w0, 7, 1);
}
// G_MOVEWORD: w0 = G_MOVEWORD | index << 16 | offset (index values as F3DEX).
constexpr std::uint32_t moveword_index(std::uint32_t w0) {
    return field(w0, 23, 16);
}
constexpr std::uint32_t moveword_offset(std::uint32_t w0) {
    return field(w0, 15, 0);
}
// G_MOVEMEM: w0 = G_MOVEMEM | ((length - 1) / 8) << 19 | (offset / 8) << 8 | index.
using Ostrel::F3dex2::G_MV_LIGHT;
using Ostrel::F3dex2::G_MV_MATRIX;
using Ostrel::F3dex2::G_MV_VIEWPORT;
inline constexpr Named movemem_names[] = {{G_MV_VIEWPORT, "G_MV_VIEWPORT"}, {G_MV_LIGHT, "G_MV_LIGHT"}, {G_MV_MATRIX, "G_MV_MATRIX"}};
constexpr std::uint32_t movemem_index(std::uint32_t w0) {
    return field(w0, 7, 0);
}
constexpr std::uint32_t movemem_offset(std::uint32_t w0) {
    return field(w0, 15, 8) * 8;
}
constexpr std::uint32_t movemem_length(std::uint32_t w0) {
    return field(w0, 23, 19) * 8 + 8;
}
// G_SETOTHERMODE_H/L: w0 = op | (32 - shift - length) << 8 | (length - 1).
constexpr std::uint32_t othermode_length(std::uint32_t w0) {
    return field(w0, 7, 0) + 1;
}
constexpr std::uint32_t othermode_shift(std::uint32_t w0) {
    return 32 - field(w0, 15, 8) - othermode_length(w0);
}
// G_TEXTURE: w0 = level << 11 | tile << 8 | on << 1.
constexpr std::uint32_t texture_on(std::uint32_t w0) {
    return field(w0, 7, 1);
}
// G_DL: w0[23:16] = 1 for a branch.
constexpr std::uint32_t dl_branch(std::uint32_t w0) {
    return field(w0, 23, 16);
}
} // namespace f3dex2

// ---- Extended commands: index in w0[23:0] under the opcode a list enabled ------------
namespace ext {
constexpr std::uint32_t index(std::uint32_t w0) {
    return field(w0, 23, 0);
}
// A family no-op carrying a control command: w0[23:0] = the magic,
// sub-command w1[31:28], argument w1[27:0].
constexpr bool is_control(std::uint32_t w0) {
    return field(w0, 23, 0) == Ostrel::Extended::controlMagic;
}
constexpr std::uint32_t control_sub_command(std::uint32_t w1) {
    return field(w1, 31, 28);
}
constexpr std::uint32_t control_argument(std::uint32_t w1) {
    return field(w1, 27, 0);
}
inline constexpr Named control_names[] = {{0, "DETECT"}, {1, "ENABLE"}, {2, "DISABLE"}, {3, "CALL"}, {4, "BRANCH"}};
constexpr std::optional<std::string_view> command_name(std::uint32_t index) {
    for (const Ostrel::GBIOpcodeName& n : Ostrel::Extended::names) {
        if (n.opcode == index) {
            return n.name;
        }
    }
    return std::nullopt;
}
// The commands that follow an extended command as its parameters.
constexpr std::uint32_t following_commands(std::uint32_t index) {
    switch (index) {
    case Ostrel::Extended::G_EX_TEXRECT_ALIGNED:
    case Ostrel::Extended::G_EX_SCISSOR_ALIGNMENT:
        return 2;
    case Ostrel::Extended::G_EX_FILLRECT_ALIGNED:
    case Ostrel::Extended::G_EX_VIEWPORT_ALIGNED:
    case Ostrel::Extended::G_EX_SCISSOR_ALIGNED:
    case Ostrel::Extended::G_EX_RECT_ALIGNMENT:
    case Ostrel::Extended::G_EX_VIEWPORT_ALIGNMENT:
    case Ostrel::Extended::G_EX_MATRIX_GROUP:
    case Ostrel::Extended::G_EX_EDIT_GROUP_BY_ADDRESS:
    case Ostrel::Extended::G_EX_VERTEX_WITH_PREVIOUS:
    case Ostrel::Extended::G_EX_MATRIX_FLOAT:
    case Ostrel::Extended::G_EX_VERTEX_OVERRIDE:
        return 1;
    default:
        return 0;
    }
}
} // namespace ext

} // namespace dlfields
