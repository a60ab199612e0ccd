#pragma once
// The fields of the display-list commands by name: matrix parameters,
// geometry-mode bits, move-word and move-memory indices, and the fields of
// the two other-mode words with their values, under the names the
// microcode's own documentation gives them (G_MW_SEGMENT, G_MV_VIEWPORT,
// G_CULL_BACK, G_MDSFT_CYCLETYPE, G_CYC_COPY ...). The interpreter's handlers
// decode commands with these names and the test tools encode and print them.
//
// Where families number a field differently it lives in the family's
// namespace, beside the family's opcodes (ostrel/gbi/opcodes.h): F3dex holds
// the F3D-style numbering, which F3D and S2DEX share; F3dex2 the F3DEX2-style
// one, which S2DEX2 shares. The geometry-mode bits every family gives the same
// value are in GeometryMode, the other-mode fields (the RDP's own, the same in
// every family) in OtherMode, the tile fields (the RDP's too) in Rdp. Values stand as they do in the command's word:
// a geometry-mode bit as it stands in w1, an other-mode value already
// shifted into place. Header-only and free of any other target.
//
// [SECTIONS] geometry mode · F3DEX 1.x fields · F3DEX2 fields · S2DEX fields ·
// tiles · other modes

#include <cstdint>

namespace Ostrel {

// ---- Geometry mode: the bits every family shares -------------------------------------
// The renderer's RSP tests these itself, whatever the family; culling and
// smooth shading differ by family (F3dex, F3dex2 below).
namespace GeometryMode {

inline constexpr std::uint32_t G_ZBUFFER = 0x00000001;
inline constexpr std::uint32_t G_SHADE = 0x00000004;
inline constexpr std::uint32_t G_FOG = 0x00010000;
inline constexpr std::uint32_t G_LIGHTING = 0x00020000;
inline constexpr std::uint32_t G_TEXTURE_GEN = 0x00040000;
inline constexpr std::uint32_t G_TEXTURE_GEN_LINEAR = 0x00080000;
inline constexpr std::uint32_t G_LOD = 0x00100000;
inline constexpr std::uint32_t G_LIGHTING_POSITIONAL = 0x00400000; // point lights, where the microcode has them
inline constexpr std::uint32_t G_CLIPPING = 0x00800000;

} // namespace GeometryMode

// ---- F3DEX 1.x fields (F3D and S2DEX alike) ------------------------------------------
namespace F3dex {

// G_MTX parameters (w0[23:16]); each bit clear means the other choice
// (model-view, multiply, no push).
inline constexpr std::uint32_t G_MTX_PROJECTION = 0x01;
inline constexpr std::uint32_t G_MTX_LOAD = 0x02;
inline constexpr std::uint32_t G_MTX_PUSH = 0x04;

// Geometry-mode bits of this numbering (the shared ones are GeometryMode's).
inline constexpr std::uint32_t G_SHADING_SMOOTH = 0x00000200;
inline constexpr std::uint32_t G_CULL_FRONT = 0x00001000;
inline constexpr std::uint32_t G_CULL_BACK = 0x00002000;
inline constexpr std::uint32_t G_CULL_BOTH = G_CULL_FRONT | G_CULL_BACK;

// G_MOVEWORD indices (w0[7:0]).
inline constexpr std::uint32_t G_MW_MATRIX = 0x00;
inline constexpr std::uint32_t G_MW_NUMLIGHT = 0x02;
inline constexpr std::uint32_t G_MW_CLIP = 0x04;
inline constexpr std::uint32_t G_MW_SEGMENT = 0x06;
inline constexpr std::uint32_t G_MW_FOG = 0x08;
inline constexpr std::uint32_t G_MW_LIGHTCOL = 0x0A;
inline constexpr std::uint32_t G_MW_POINTS = 0x0C;
inline constexpr std::uint32_t G_MW_PERSPNORM = 0x0E;

// G_MOVEMEM indices (w0[23:16]).
inline constexpr std::uint32_t G_MV_VIEWPORT = 0x80;
inline constexpr std::uint32_t G_MV_LOOKATY = 0x82; // look-at entry 1
inline constexpr std::uint32_t G_MV_LOOKATX = 0x84; // look-at entry 0
inline constexpr std::uint32_t G_MV_L0 = 0x86;      // lights 0 to 7, two apart
inline constexpr std::uint32_t G_MV_L1 = 0x88;
inline constexpr std::uint32_t G_MV_L2 = 0x8A;
inline constexpr std::uint32_t G_MV_L3 = 0x8C;
inline constexpr std::uint32_t G_MV_L4 = 0x8E;
inline constexpr std::uint32_t G_MV_L5 = 0x90;
inline constexpr std::uint32_t G_MV_L6 = 0x92;
inline constexpr std::uint32_t G_MV_L7 = 0x94;
inline constexpr std::uint32_t G_MV_TXTATT = 0x96;
inline constexpr std::uint32_t G_MV_MATRIX_2 = 0x98; // the combined matrix in four parts:
inline constexpr std::uint32_t G_MV_MATRIX_3 = 0x9A; // G_MV_MATRIX_1 carries the whole of it
inline constexpr std::uint32_t G_MV_MATRIX_4 = 0x9C;
inline constexpr std::uint32_t G_MV_MATRIX_1 = 0x9E;

} // namespace F3dex

// ---- F3DEX2 fields (S2DEX2 alike) -----------------------------------------------------
namespace F3dex2 {

// G_MTX parameters (w0[7:0]); the push bit travels inverted (set = no push).
inline constexpr std::uint32_t G_MTX_PUSH = 0x01;
inline constexpr std::uint32_t G_MTX_LOAD = 0x02;
inline constexpr std::uint32_t G_MTX_PROJECTION = 0x04;

// Geometry-mode bits of this numbering (the shared ones are GeometryMode's).
inline constexpr std::uint32_t G_CULL_FRONT = 0x00000200;
inline constexpr std::uint32_t G_CULL_BACK = 0x00000400;
inline constexpr std::uint32_t G_CULL_BOTH = G_CULL_FRONT | G_CULL_BACK;
inline constexpr std::uint32_t G_SHADING_SMOOTH = 0x00200000;

// G_MOVEWORD indices (w0[23:16]): F3DEX's, index 12 forcing the combined
// matrix instead of addressing vertex points.
inline constexpr std::uint32_t G_MW_MATRIX = 0x00;
inline constexpr std::uint32_t G_MW_NUMLIGHT = 0x02;
inline constexpr std::uint32_t G_MW_CLIP = 0x04;
inline constexpr std::uint32_t G_MW_SEGMENT = 0x06;
inline constexpr std::uint32_t G_MW_FOG = 0x08;
inline constexpr std::uint32_t G_MW_LIGHTCOL = 0x0A;
inline constexpr std::uint32_t G_MW_FORCEMTX = 0x0C;
inline constexpr std::uint32_t G_MW_PERSPNORM = 0x0E;

// G_MOVEMEM indices (w0[7:0]); lights and look-ats share one index, told
// apart by the offset in w0[15:8].
inline constexpr std::uint32_t G_MV_VIEWPORT = 8;
inline constexpr std::uint32_t G_MV_LIGHT = 10;
inline constexpr std::uint32_t G_MV_MATRIX = 14;

} // namespace F3dex2

// ---- S2DEX fields (S2DEX2 alike) ------------------------------------------------------
namespace S2dex {

// Object render mode (G_OBJ_RENDERMODE w1): bilinear filtering, which
// takes half a texel row more of each background strip.
inline constexpr std::uint32_t G_OBJRM_BILERP = 0x08;

} // namespace S2dex

// ---- Tiles: G_SETTILE's clamp and mirror bits (cms in w1[9:8], cmt in w1[19:18]) ------
namespace Rdp {

inline constexpr std::uint32_t G_TX_NOMIRROR = 0x0;
inline constexpr std::uint32_t G_TX_WRAP = 0x0;
inline constexpr std::uint32_t G_TX_MIRROR = 0x1;
inline constexpr std::uint32_t G_TX_CLAMP = 0x2;

} // namespace Rdp

// ---- Other modes: the RDP's two mode words, the same in every family ------------------
// G_SETOTHERMODE_H/L replace `length` bits from `shift` of one word; the
// values below stand already shifted into place.
namespace OtherMode {

// The bits of a field of `length` bits from `shift`.
constexpr std::uint32_t mask(std::uint32_t shift, std::uint32_t length) {
    return (length >= 32 ? 0xFFFFFFFFu : (1u << length) - 1u) << shift;
}

// High word (G_SETOTHERMODE_H): field positions.
inline constexpr std::uint32_t G_MDSFT_ALPHADITHER = 4;
inline constexpr std::uint32_t G_MDSFT_RGBDITHER = 6;
inline constexpr std::uint32_t G_MDSFT_COMBKEY = 8;
inline constexpr std::uint32_t G_MDSFT_TEXTCONV = 9;
inline constexpr std::uint32_t G_MDSFT_TEXTFILT = 12;
inline constexpr std::uint32_t G_MDSFT_TEXTLUT = 14;
inline constexpr std::uint32_t G_MDSFT_TEXTLOD = 16;
inline constexpr std::uint32_t G_MDSFT_TEXTDETAIL = 17;
inline constexpr std::uint32_t G_MDSFT_TEXTPERSP = 19;
inline constexpr std::uint32_t G_MDSFT_CYCLETYPE = 20;
inline constexpr std::uint32_t G_MDSFT_COLORDITHER = 22; // the first hardware's colour dither bit
inline constexpr std::uint32_t G_MDSFT_PIPELINE = 23;

// High word: values.
inline constexpr std::uint32_t G_AD_PATTERN = 0x00;
inline constexpr std::uint32_t G_AD_NOTPATTERN = 0x10;
inline constexpr std::uint32_t G_AD_NOISE = 0x20;
inline constexpr std::uint32_t G_AD_DISABLE = 0x30;
inline constexpr std::uint32_t G_CD_MAGICSQ = 0x00;
inline constexpr std::uint32_t G_CD_BAYER = 0x40;
inline constexpr std::uint32_t G_CD_NOISE = 0x80;
inline constexpr std::uint32_t G_CD_DISABLE = 0xC0;
inline constexpr std::uint32_t G_CK_NONE = 0x000;
inline constexpr std::uint32_t G_CK_KEY = 0x100;
inline constexpr std::uint32_t G_TC_CONV = 0x000;
inline constexpr std::uint32_t G_TC_FILTCONV = 0xA00;
inline constexpr std::uint32_t G_TC_FILT = 0xC00;
inline constexpr std::uint32_t G_TF_POINT = 0x0000;
inline constexpr std::uint32_t G_TF_BILERP = 0x2000;
inline constexpr std::uint32_t G_TF_AVERAGE = 0x3000;
inline constexpr std::uint32_t G_TT_NONE = 0x0000;
inline constexpr std::uint32_t G_TT_RGBA16 = 0x8000; // its bit is set for either table type
inline constexpr std::uint32_t G_TT_IA16 = 0xC000;
inline constexpr std::uint32_t G_TL_TILE = 0x00000;
inline constexpr std::uint32_t G_TL_LOD = 0x10000;
inline constexpr std::uint32_t G_TD_CLAMP = 0x00000;
inline constexpr std::uint32_t G_TD_SHARPEN = 0x20000;
inline constexpr std::uint32_t G_TD_DETAIL = 0x40000;
inline constexpr std::uint32_t G_TP_NONE = 0x00000;
inline constexpr std::uint32_t G_TP_PERSP = 0x80000;
inline constexpr std::uint32_t G_CYC_1CYCLE = 0x000000;
inline constexpr std::uint32_t G_CYC_2CYCLE = 0x100000;
inline constexpr std::uint32_t G_CYC_COPY = 0x200000; // its bit is set for fill too
inline constexpr std::uint32_t G_CYC_FILL = 0x300000;
inline constexpr std::uint32_t G_PM_NPRIMITIVE = 0x000000;
inline constexpr std::uint32_t G_PM_1PRIMITIVE = 0x800000;

// Low word (G_SETOTHERMODE_L): field positions; the render mode covers
// bits 3 to 31, its flags in bits 3 to 15 and the two blender cycles above.
inline constexpr std::uint32_t G_MDSFT_ALPHACOMPARE = 0;
inline constexpr std::uint32_t G_MDSFT_ZSRCSEL = 2;
inline constexpr std::uint32_t G_MDSFT_RENDERMODE = 3;

// Low word: values.
inline constexpr std::uint32_t G_AC_NONE = 0;
inline constexpr std::uint32_t G_AC_THRESHOLD = 1;
inline constexpr std::uint32_t G_AC_DITHER = 3;
inline constexpr std::uint32_t G_ZS_PIXEL = 0;
inline constexpr std::uint32_t G_ZS_PRIM = 4;

// Render-mode flags of the low word.
inline constexpr std::uint32_t AA_EN = 0x0008;
inline constexpr std::uint32_t Z_CMP = 0x0010; // depth compare
inline constexpr std::uint32_t Z_UPD = 0x0020; // depth update
inline constexpr std::uint32_t IM_RD = 0x0040;
inline constexpr std::uint32_t CLR_ON_CVG = 0x0080;
inline constexpr std::uint32_t CVG_DST_CLAMP = 0x0000;
inline constexpr std::uint32_t CVG_DST_WRAP = 0x0100;
inline constexpr std::uint32_t CVG_DST_FULL = 0x0200;
inline constexpr std::uint32_t CVG_DST_SAVE = 0x0300;
inline constexpr std::uint32_t ZMODE_OPA = 0x0000;
inline constexpr std::uint32_t ZMODE_INTER = 0x0400;
inline constexpr std::uint32_t ZMODE_XLU = 0x0800;
inline constexpr std::uint32_t ZMODE_DEC = 0x0C00;
inline constexpr std::uint32_t CVG_X_ALPHA = 0x1000;
inline constexpr std::uint32_t ALPHA_CVG_SEL = 0x2000;
inline constexpr std::uint32_t FORCE_BL = 0x4000; // force blend

} // namespace OtherMode

} // namespace Ostrel
