#pragma once
// The display-list command sets by name: for each microcode family the
// opcodes of the commands its RSP code runs, and the RDP commands every
// family hands on to the RDP, under the names the microcode's own
// documentation gives them (G_VTX, G_TRI1, G_SETOTHERMODE_H, G_TEXRECT ...).
// The interpreter registers its handlers by these names and the test tools
// encode and decode commands with them, so searching a command's name finds
// its handler.
//
// A command is two 32-bit words; the opcode is the first word's top byte.
// Families number their geometry commands differently (G_VTX is 0x04 here,
// 0x01 in F3DEX2), so each family has a namespace of its own; the RDP
// commands keep their numbers in every family. Each namespace's `names` lists
// every opcode it declares, once. Header-only and free of any other target.
//
// [SECTIONS] F3DEX 1.x · F3D · F3DEX2 · S2DEX · S2DEX2 · Extended · RDP

#include <cstdint>
#include <string_view>

namespace Ostrel {

// An opcode and its documented name.
struct GBIOpcodeName {
    std::uint8_t opcode;
    std::string_view name;
};

// ---- F3DEX 1.x ---------------------------------------------------------------------
// The geometry commands of the F3DEX 1.x microcodes, the game's family.
namespace F3dex {

inline constexpr std::uint8_t G_SPNOOP = 0x00;
inline constexpr std::uint8_t G_MTX = 0x01;
inline constexpr std::uint8_t G_MOVEMEM = 0x03;
inline constexpr std::uint8_t G_VTX = 0x04;
inline constexpr std::uint8_t G_DL = 0x06;
inline constexpr std::uint8_t G_SPRITE2D_BASE = 0x09;
inline constexpr std::uint8_t G_LOAD_UCODE = 0xAF;
inline constexpr std::uint8_t G_BRANCH_Z = 0xB0;
inline constexpr std::uint8_t G_TRI2 = 0xB1;
inline constexpr std::uint8_t G_MODIFYVTX = 0xB2;
inline constexpr std::uint8_t G_RDPHALF_2 = 0xB3;
inline constexpr std::uint8_t G_RDPHALF_1 = 0xB4;
inline constexpr std::uint8_t G_LINE3D = 0xB5; // also the family's quadrangles
inline constexpr std::uint8_t G_CLEARGEOMETRYMODE = 0xB6;
inline constexpr std::uint8_t G_SETGEOMETRYMODE = 0xB7;
inline constexpr std::uint8_t G_ENDDL = 0xB8;
inline constexpr std::uint8_t G_SETOTHERMODE_L = 0xB9;
inline constexpr std::uint8_t G_SETOTHERMODE_H = 0xBA;
inline constexpr std::uint8_t G_TEXTURE = 0xBB;
inline constexpr std::uint8_t G_MOVEWORD = 0xBC;
inline constexpr std::uint8_t G_POPMTX = 0xBD;
inline constexpr std::uint8_t G_CULLDL = 0xBE;
inline constexpr std::uint8_t G_TRI1 = 0xBF;

inline constexpr GBIOpcodeName names[] = {
    {G_SPNOOP, "G_SPNOOP"},
    {G_MTX, "G_MTX"},
    {G_MOVEMEM, "G_MOVEMEM"},
    {G_VTX, "G_VTX"},
    {G_DL, "G_DL"},
    {G_SPRITE2D_BASE, "G_SPRITE2D_BASE"},
    {G_LOAD_UCODE, "G_LOAD_UCODE"},
    {G_BRANCH_Z, "G_BRANCH_Z"},
    {G_TRI2, "G_TRI2"},
    {G_MODIFYVTX, "G_MODIFYVTX"},
    {G_RDPHALF_2, "G_RDPHALF_2"},
    {G_RDPHALF_1, "G_RDPHALF_1"},
    {G_LINE3D, "G_LINE3D"},
    {G_CLEARGEOMETRYMODE, "G_CLEARGEOMETRYMODE"},
    {G_SETGEOMETRYMODE, "G_SETGEOMETRYMODE"},
    {G_ENDDL, "G_ENDDL"},
    {G_SETOTHERMODE_L, "G_SETOTHERMODE_L"},
    {G_SETOTHERMODE_H, "G_SETOTHERMODE_H"},
    {G_TEXTURE, "G_TEXTURE"},
    {G_MOVEWORD, "G_MOVEWORD"},
    {G_POPMTX, "G_POPMTX"},
    {G_CULLDL, "G_CULLDL"},
    {G_TRI1, "G_TRI1"},
};

} // namespace F3dex

// ---- F3D ---------------------------------------------------------------------------
// The first geometry microcodes and their variants: F3DEX's numbering, with
// vertex indices in triangle commands stored times 10 (times 5 in the Wave
// Race variant). The variants add the commands below the family's own.
namespace F3d {

inline constexpr std::uint8_t G_SPNOOP = 0x00;
inline constexpr std::uint8_t G_MTX = 0x01;
inline constexpr std::uint8_t G_MOVEMEM = 0x03;
inline constexpr std::uint8_t G_VTX = 0x04;
inline constexpr std::uint8_t G_DL = 0x06;
inline constexpr std::uint8_t G_SPRITE2D_BASE = 0x09;
inline constexpr std::uint8_t G_RDPHALF_2 = 0xB3;
inline constexpr std::uint8_t G_RDPHALF_1 = 0xB4;
inline constexpr std::uint8_t G_QUAD = 0xB5;
inline constexpr std::uint8_t G_CLEARGEOMETRYMODE = 0xB6;
inline constexpr std::uint8_t G_SETGEOMETRYMODE = 0xB7;
inline constexpr std::uint8_t G_ENDDL = 0xB8;
inline constexpr std::uint8_t G_SETOTHERMODE_L = 0xB9;
inline constexpr std::uint8_t G_SETOTHERMODE_H = 0xBA;
inline constexpr std::uint8_t G_TEXTURE = 0xBB;
inline constexpr std::uint8_t G_MOVEWORD = 0xBC;
inline constexpr std::uint8_t G_POPMTX = 0xBD;
inline constexpr std::uint8_t G_CULLDL = 0xBE;
inline constexpr std::uint8_t G_TRI1 = 0xBF;
// The variants' own commands.
inline constexpr std::uint8_t G_VTXCOLORBASE = 0x07; // colour table of the PD variant's vertices
inline constexpr std::uint8_t G_TRI4 = 0xB1;         // GE007 and PD: four triangles
inline constexpr std::uint8_t G_TRI2 = 0xB1;         // Wave Race: two triangles
inline constexpr std::uint8_t G_WR_RDPHALF_2 = 0xB2; // Wave Race's RDP halves, one below the family's
inline constexpr std::uint8_t G_WR_RDPHALF_1 = 0xB3;

inline constexpr GBIOpcodeName names[] = {
    {G_SPNOOP, "G_SPNOOP"},
    {G_MTX, "G_MTX"},
    {G_MOVEMEM, "G_MOVEMEM"},
    {G_VTX, "G_VTX"},
    {G_DL, "G_DL"},
    {G_SPRITE2D_BASE, "G_SPRITE2D_BASE"},
    {G_RDPHALF_2, "G_RDPHALF_2"},
    {G_RDPHALF_1, "G_RDPHALF_1"},
    {G_QUAD, "G_QUAD"},
    {G_CLEARGEOMETRYMODE, "G_CLEARGEOMETRYMODE"},
    {G_SETGEOMETRYMODE, "G_SETGEOMETRYMODE"},
    {G_ENDDL, "G_ENDDL"},
    {G_SETOTHERMODE_L, "G_SETOTHERMODE_L"},
    {G_SETOTHERMODE_H, "G_SETOTHERMODE_H"},
    {G_TEXTURE, "G_TEXTURE"},
    {G_MOVEWORD, "G_MOVEWORD"},
    {G_POPMTX, "G_POPMTX"},
    {G_CULLDL, "G_CULLDL"},
    {G_TRI1, "G_TRI1"},
};

// The variants' commands, apart: their opcodes repeat the family's.
inline constexpr GBIOpcodeName variantNames[] = {
    {G_VTXCOLORBASE, "G_VTXCOLORBASE"},
    {G_TRI4, "G_TRI4"},
    {G_WR_RDPHALF_2, "G_WR_RDPHALF_2"},
};

} // namespace F3d

// ---- F3DEX2 ------------------------------------------------------------------------
// The second-generation geometry microcodes: geometry commands numbered up
// from 0x01, the RSP's own down from 0xDF.
namespace F3dex2 {

inline constexpr std::uint8_t G_SPNOOP = 0x00;
inline constexpr std::uint8_t G_VTX = 0x01;
inline constexpr std::uint8_t G_MODIFYVTX = 0x02;
inline constexpr std::uint8_t G_CULLDL = 0x03;
inline constexpr std::uint8_t G_BRANCH_Z = 0x04; // G_BRANCH_W in F3DZEX2
inline constexpr std::uint8_t G_TRI1 = 0x05;
inline constexpr std::uint8_t G_TRI2 = 0x06;
inline constexpr std::uint8_t G_QUAD = 0x07;
inline constexpr std::uint8_t G_LINE3D = 0x08;
inline constexpr std::uint8_t G_SPECIAL_1 = 0xD5;
inline constexpr std::uint8_t G_DMA_IO = 0xD6;
inline constexpr std::uint8_t G_TEXTURE = 0xD7;
inline constexpr std::uint8_t G_POPMTX = 0xD8;
inline constexpr std::uint8_t G_GEOMETRYMODE = 0xD9;
inline constexpr std::uint8_t G_MTX = 0xDA;
inline constexpr std::uint8_t G_MOVEWORD = 0xDB;
inline constexpr std::uint8_t G_MOVEMEM = 0xDC;
inline constexpr std::uint8_t G_LOAD_UCODE = 0xDD;
inline constexpr std::uint8_t G_DL = 0xDE;
inline constexpr std::uint8_t G_ENDDL = 0xDF;
inline constexpr std::uint8_t G_NOOP = 0xE0;
inline constexpr std::uint8_t G_RDPHALF_1 = 0xE1;
inline constexpr std::uint8_t G_SETOTHERMODE_L = 0xE2;
inline constexpr std::uint8_t G_SETOTHERMODE_H = 0xE3;
inline constexpr std::uint8_t G_RDPSETOTHERMODE = 0xEF; // both other-mode words through the RSP
inline constexpr std::uint8_t G_RDPHALF_2 = 0xF1;

inline constexpr GBIOpcodeName names[] = {
    {G_SPNOOP, "G_SPNOOP"},
    {G_VTX, "G_VTX"},
    {G_MODIFYVTX, "G_MODIFYVTX"},
    {G_CULLDL, "G_CULLDL"},
    {G_BRANCH_Z, "G_BRANCH_Z"},
    {G_TRI1, "G_TRI1"},
    {G_TRI2, "G_TRI2"},
    {G_QUAD, "G_QUAD"},
    {G_LINE3D, "G_LINE3D"},
    {G_SPECIAL_1, "G_SPECIAL_1"},
    {G_DMA_IO, "G_DMA_IO"},
    {G_TEXTURE, "G_TEXTURE"},
    {G_POPMTX, "G_POPMTX"},
    {G_GEOMETRYMODE, "G_GEOMETRYMODE"},
    {G_MTX, "G_MTX"},
    {G_MOVEWORD, "G_MOVEWORD"},
    {G_MOVEMEM, "G_MOVEMEM"},
    {G_LOAD_UCODE, "G_LOAD_UCODE"},
    {G_DL, "G_DL"},
    {G_ENDDL, "G_ENDDL"},
    {G_NOOP, "G_NOOP"},
    {G_RDPHALF_1, "G_RDPHALF_1"},
    {G_SETOTHERMODE_L, "G_SETOTHERMODE_L"},
    {G_SETOTHERMODE_H, "G_SETOTHERMODE_H"},
    {G_RDPHALF_2, "G_RDPHALF_2"},
};

} // namespace F3dex2

// ---- S2DEX -------------------------------------------------------------------------
// The 2-D microcodes of F3DEX's generation: backgrounds and object texture
// loads, the RSP's own commands numbered as in F3DEX.
namespace S2dex {

inline constexpr std::uint8_t G_SPNOOP = 0x00;
inline constexpr std::uint8_t G_BG_1CYC = 0x01; // scaled background
inline constexpr std::uint8_t G_BG_COPY = 0x02;
inline constexpr std::uint8_t G_DL = 0x06;
inline constexpr std::uint8_t G_LOAD_UCODE = 0xAF;
inline constexpr std::uint8_t G_OBJ_RENDERMODE = 0xB1;
inline constexpr std::uint8_t G_RDPHALF_2 = 0xB3;
inline constexpr std::uint8_t G_RDPHALF_1 = 0xB4;
inline constexpr std::uint8_t G_ENDDL = 0xB8;
inline constexpr std::uint8_t G_SETOTHERMODE_L = 0xB9;
inline constexpr std::uint8_t G_SETOTHERMODE_H = 0xBA;
inline constexpr std::uint8_t G_MOVEWORD = 0xBC;
inline constexpr std::uint8_t G_OBJ_LOADTXTR = 0xC1;
inline constexpr std::uint8_t G_OBJ_LDTX_SPRITE = 0xC2;
inline constexpr std::uint8_t G_OBJ_LDTX_RECT = 0xC3;
inline constexpr std::uint8_t G_OBJ_LDTX_RECT_R = 0xC4;

inline constexpr GBIOpcodeName names[] = {
    {G_SPNOOP, "G_SPNOOP"},
    {G_BG_1CYC, "G_BG_1CYC"},
    {G_BG_COPY, "G_BG_COPY"},
    {G_DL, "G_DL"},
    {G_LOAD_UCODE, "G_LOAD_UCODE"},
    {G_OBJ_RENDERMODE, "G_OBJ_RENDERMODE"},
    {G_RDPHALF_2, "G_RDPHALF_2"},
    {G_RDPHALF_1, "G_RDPHALF_1"},
    {G_ENDDL, "G_ENDDL"},
    {G_SETOTHERMODE_L, "G_SETOTHERMODE_L"},
    {G_SETOTHERMODE_H, "G_SETOTHERMODE_H"},
    {G_MOVEWORD, "G_MOVEWORD"},
    {G_OBJ_LOADTXTR, "G_OBJ_LOADTXTR"},
    {G_OBJ_LDTX_SPRITE, "G_OBJ_LDTX_SPRITE"},
    {G_OBJ_LDTX_RECT, "G_OBJ_LDTX_RECT"},
    {G_OBJ_LDTX_RECT_R, "G_OBJ_LDTX_RECT_R"},
};

} // namespace S2dex

// ---- S2DEX2 ------------------------------------------------------------------------
// The 2-D microcodes of F3DEX2's generation: the same commands, object
// commands numbered up from 0x05 and the RSP's own as in F3DEX2.
namespace S2dex2 {

inline constexpr std::uint8_t G_SPNOOP = 0x00;
inline constexpr std::uint8_t G_OBJ_LOADTXTR = 0x05;
inline constexpr std::uint8_t G_OBJ_LDTX_SPRITE = 0x06;
inline constexpr std::uint8_t G_OBJ_LDTX_RECT = 0x07;
inline constexpr std::uint8_t G_OBJ_LDTX_RECT_R = 0x08;
inline constexpr std::uint8_t G_BG_1CYC = 0x09;
inline constexpr std::uint8_t G_BG_COPY = 0x0A;
inline constexpr std::uint8_t G_OBJ_RENDERMODE = 0x0B;
inline constexpr std::uint8_t G_MOVEWORD = 0xDB;
inline constexpr std::uint8_t G_LOAD_UCODE = 0xDD;
inline constexpr std::uint8_t G_DL = 0xDE;
inline constexpr std::uint8_t G_ENDDL = 0xDF;
inline constexpr std::uint8_t G_NOOP = 0xE0;
inline constexpr std::uint8_t G_RDPHALF_1 = 0xE1;
inline constexpr std::uint8_t G_SETOTHERMODE_L = 0xE2;
inline constexpr std::uint8_t G_SETOTHERMODE_H = 0xE3;
inline constexpr std::uint8_t G_RDPSETOTHERMODE = 0xEF;
inline constexpr std::uint8_t G_RDPHALF_2 = 0xF1;

inline constexpr GBIOpcodeName names[] = {
    {G_SPNOOP, "G_SPNOOP"},
    {G_OBJ_LOADTXTR, "G_OBJ_LOADTXTR"},
    {G_OBJ_LDTX_SPRITE, "G_OBJ_LDTX_SPRITE"},
    {G_OBJ_LDTX_RECT, "G_OBJ_LDTX_RECT"},
    {G_OBJ_LDTX_RECT_R, "G_OBJ_LDTX_RECT_R"},
    {G_BG_1CYC, "G_BG_1CYC"},
    {G_BG_COPY, "G_BG_COPY"},
    {G_OBJ_RENDERMODE, "G_OBJ_RENDERMODE"},
    {G_MOVEWORD, "G_MOVEWORD"},
    {G_LOAD_UCODE, "G_LOAD_UCODE"},
    {G_DL, "G_DL"},
    {G_ENDDL, "G_ENDDL"},
    {G_NOOP, "G_NOOP"},
    {G_RDPHALF_1, "G_RDPHALF_1"},
    {G_SETOTHERMODE_L, "G_SETOTHERMODE_L"},
    {G_SETOTHERMODE_H, "G_SETOTHERMODE_H"},
    {G_RDPHALF_2, "G_RDPHALF_2"},
};

} // namespace S2dex2

// ---- Extended commands ---------------------------------------------------------------
// The renderer's own commands, by index (w0[23:0]) under the one opcode a
// display list chooses; the control command rides on the family's no-op.
namespace Extended {

inline constexpr std::uint32_t controlMagic = 0x4F5354; // w0[23:0] of a control no-op

inline constexpr std::uint8_t G_EX_NOOP = 0;
inline constexpr std::uint8_t G_EX_RESERVED = 1;
inline constexpr std::uint8_t G_EX_TEXRECT_ALIGNED = 2;
inline constexpr std::uint8_t G_EX_FILLRECT_ALIGNED = 3;
inline constexpr std::uint8_t G_EX_VIEWPORT_ALIGNED = 4;
inline constexpr std::uint8_t G_EX_SCISSOR_ALIGNED = 5;
inline constexpr std::uint8_t G_EX_RECT_ALIGNMENT = 6;
inline constexpr std::uint8_t G_EX_VIEWPORT_ALIGNMENT = 7;
inline constexpr std::uint8_t G_EX_SCISSOR_ALIGNMENT = 8;
inline constexpr std::uint8_t G_EX_REFRESH_RATE = 9;
inline constexpr std::uint8_t G_EX_VERTEX_DEPTH_TEST = 10;
inline constexpr std::uint8_t G_EX_END_VERTEX_DEPTH_TEST = 11;
inline constexpr std::uint8_t G_EX_MATRIX_GROUP = 12;
inline constexpr std::uint8_t G_EX_POP_MATRIX_GROUP = 13;
inline constexpr std::uint8_t G_EX_FLAG_0 = 14;
inline constexpr std::uint8_t G_EX_FLAGS_1_2 = 15;
inline constexpr std::uint8_t G_EX_FLAG_3 = 16;
inline constexpr std::uint8_t G_EX_FORCE_BRANCH = 17;
inline constexpr std::uint8_t G_EX_RENDER_TO_RAM = 18;
inline constexpr std::uint8_t G_EX_EDIT_GROUP_BY_ADDRESS = 19;
inline constexpr std::uint8_t G_EX_VERTEX_WITH_PREVIOUS = 20;
inline constexpr std::uint8_t G_EX_PUSH_VIEWPORT = 21;
inline constexpr std::uint8_t G_EX_POP_VIEWPORT = 22;
inline constexpr std::uint8_t G_EX_PUSH_SCISSOR = 23;
inline constexpr std::uint8_t G_EX_POP_SCISSOR = 24;
inline constexpr std::uint8_t G_EX_PUSH_OTHER_MODE = 25;
inline constexpr std::uint8_t G_EX_POP_OTHER_MODE = 26;
inline constexpr std::uint8_t G_EX_PUSH_COMBINE = 27;
inline constexpr std::uint8_t G_EX_POP_COMBINE = 28;
inline constexpr std::uint8_t G_EX_PUSH_PROJECTION = 29;
inline constexpr std::uint8_t G_EX_POP_PROJECTION = 30;
inline constexpr std::uint8_t G_EX_PUSH_ENV_COLOR = 31;
inline constexpr std::uint8_t G_EX_POP_ENV_COLOR = 32;
inline constexpr std::uint8_t G_EX_PUSH_BLEND_COLOR = 33;
inline constexpr std::uint8_t G_EX_POP_BLEND_COLOR = 34;
inline constexpr std::uint8_t G_EX_PUSH_FOG_COLOR = 35;
inline constexpr std::uint8_t G_EX_POP_FOG_COLOR = 36;
inline constexpr std::uint8_t G_EX_PUSH_FILL_COLOR = 37;
inline constexpr std::uint8_t G_EX_POP_FILL_COLOR = 38;
inline constexpr std::uint8_t G_EX_PUSH_PRIM_COLOR = 39;
inline constexpr std::uint8_t G_EX_POP_PRIM_COLOR = 40;
inline constexpr std::uint8_t G_EX_PUSH_GEOMETRY_MODE = 41;
inline constexpr std::uint8_t G_EX_POP_GEOMETRY_MODE = 42;
inline constexpr std::uint8_t G_EX_DITHER_NOISE = 43;
inline constexpr std::uint8_t G_EX_EXTENDED_RDRAM = 44;
inline constexpr std::uint8_t G_EX_PROJECTION_BASIS = 45;
inline constexpr std::uint8_t G_EX_VIEW_BASIS = 46;
inline constexpr std::uint8_t G_EX_NEAR_CLIPPING = 47;
inline constexpr std::uint8_t G_EX_MATRIX_FLOAT = 48;
inline constexpr std::uint8_t G_EX_VERTEX_OVERRIDE = 49;
inline constexpr std::uint8_t G_EX_TEXCOORD_WRAP = 50;
inline constexpr std::uint8_t G_EX_RECT_RENDER_MODE = 51;
inline constexpr std::uint8_t G_EX_VERTEX_RENDER_MODE = 52;

inline constexpr GBIOpcodeName names[] = {
    {G_EX_NOOP, "G_EX_NOOP"},
    {G_EX_RESERVED, "G_EX_RESERVED"},
    {G_EX_TEXRECT_ALIGNED, "G_EX_TEXRECT_ALIGNED"},
    {G_EX_FILLRECT_ALIGNED, "G_EX_FILLRECT_ALIGNED"},
    {G_EX_VIEWPORT_ALIGNED, "G_EX_VIEWPORT_ALIGNED"},
    {G_EX_SCISSOR_ALIGNED, "G_EX_SCISSOR_ALIGNED"},
    {G_EX_RECT_ALIGNMENT, "G_EX_RECT_ALIGNMENT"},
    {G_EX_VIEWPORT_ALIGNMENT, "G_EX_VIEWPORT_ALIGNMENT"},
    {G_EX_SCISSOR_ALIGNMENT, "G_EX_SCISSOR_ALIGNMENT"},
    {G_EX_REFRESH_RATE, "G_EX_REFRESH_RATE"},
    {G_EX_VERTEX_DEPTH_TEST, "G_EX_VERTEX_DEPTH_TEST"},
    {G_EX_END_VERTEX_DEPTH_TEST, "G_EX_END_VERTEX_DEPTH_TEST"},
    {G_EX_MATRIX_GROUP, "G_EX_MATRIX_GROUP"},
    {G_EX_POP_MATRIX_GROUP, "G_EX_POP_MATRIX_GROUP"},
    {G_EX_FLAG_0, "G_EX_FLAG_0"},
    {G_EX_FLAGS_1_2, "G_EX_FLAGS_1_2"},
    {G_EX_FLAG_3, "G_EX_FLAG_3"},
    {G_EX_FORCE_BRANCH, "G_EX_FORCE_BRANCH"},
    {G_EX_RENDER_TO_RAM, "G_EX_RENDER_TO_RAM"},
    {G_EX_EDIT_GROUP_BY_ADDRESS, "G_EX_EDIT_GROUP_BY_ADDRESS"},
    {G_EX_VERTEX_WITH_PREVIOUS, "G_EX_VERTEX_WITH_PREVIOUS"},
    {G_EX_PUSH_VIEWPORT, "G_EX_PUSH_VIEWPORT"},
    {G_EX_POP_VIEWPORT, "G_EX_POP_VIEWPORT"},
    {G_EX_PUSH_SCISSOR, "G_EX_PUSH_SCISSOR"},
    {G_EX_POP_SCISSOR, "G_EX_POP_SCISSOR"},
    {G_EX_PUSH_OTHER_MODE, "G_EX_PUSH_OTHER_MODE"},
    {G_EX_POP_OTHER_MODE, "G_EX_POP_OTHER_MODE"},
    {G_EX_PUSH_COMBINE, "G_EX_PUSH_COMBINE"},
    {G_EX_POP_COMBINE, "G_EX_POP_COMBINE"},
    {G_EX_PUSH_PROJECTION, "G_EX_PUSH_PROJECTION"},
    {G_EX_POP_PROJECTION, "G_EX_POP_PROJECTION"},
    {G_EX_PUSH_ENV_COLOR, "G_EX_PUSH_ENV_COLOR"},
    {G_EX_POP_ENV_COLOR, "G_EX_POP_ENV_COLOR"},
    {G_EX_PUSH_BLEND_COLOR, "G_EX_PUSH_BLEND_COLOR"},
    {G_EX_POP_BLEND_COLOR, "G_EX_POP_BLEND_COLOR"},
    {G_EX_PUSH_FOG_COLOR, "G_EX_PUSH_FOG_COLOR"},
    {G_EX_POP_FOG_COLOR, "G_EX_POP_FOG_COLOR"},
    {G_EX_PUSH_FILL_COLOR, "G_EX_PUSH_FILL_COLOR"},
    {G_EX_POP_FILL_COLOR, "G_EX_POP_FILL_COLOR"},
    {G_EX_PUSH_PRIM_COLOR, "G_EX_PUSH_PRIM_COLOR"},
    {G_EX_POP_PRIM_COLOR, "G_EX_POP_PRIM_COLOR"},
    {G_EX_PUSH_GEOMETRY_MODE, "G_EX_PUSH_GEOMETRY_MODE"},
    {G_EX_POP_GEOMETRY_MODE, "G_EX_POP_GEOMETRY_MODE"},
    {G_EX_DITHER_NOISE, "G_EX_DITHER_NOISE"},
    {G_EX_EXTENDED_RDRAM, "G_EX_EXTENDED_RDRAM"},
    {G_EX_PROJECTION_BASIS, "G_EX_PROJECTION_BASIS"},
    {G_EX_VIEW_BASIS, "G_EX_VIEW_BASIS"},
    {G_EX_NEAR_CLIPPING, "G_EX_NEAR_CLIPPING"},
    {G_EX_MATRIX_FLOAT, "G_EX_MATRIX_FLOAT"},
    {G_EX_VERTEX_OVERRIDE, "G_EX_VERTEX_OVERRIDE"},
    {G_EX_TEXCOORD_WRAP, "G_EX_TEXCOORD_WRAP"},
    {G_EX_RECT_RENDER_MODE, "G_EX_RECT_RENDER_MODE"},
    {G_EX_VERTEX_RENDER_MODE, "G_EX_VERTEX_RENDER_MODE"},
};

} // namespace Extended

// ---- RDP ---------------------------------------------------------------------------
// The RDP commands as display lists carry them: the RDP's own opcode plus
// 0xC0. Raw RDP lists, which the RDP reads itself, carry the RDP's opcode:
// six bits, 0x00-0x3F (rawOpcode).
namespace Rdp {

// The RDP's own opcode of a command named here.
constexpr std::uint8_t rawOpcode(std::uint8_t opcode) {
    return static_cast<std::uint8_t>(opcode & 0x3F);
}

inline constexpr std::uint8_t G_NOOP = 0xC0;
// Triangles given by edge coefficients: bit 2 adds a shade block, bit 1 a
// texture block, bit 0 a depth block.
inline constexpr std::uint8_t G_TRI_FILL = 0xC8;
inline constexpr std::uint8_t G_TRI_FILL_ZBUFF = 0xC9;
inline constexpr std::uint8_t G_TRI_TXTR = 0xCA;
inline constexpr std::uint8_t G_TRI_TXTR_ZBUFF = 0xCB;
inline constexpr std::uint8_t G_TRI_SHADE = 0xCC;
inline constexpr std::uint8_t G_TRI_SHADE_ZBUFF = 0xCD;
inline constexpr std::uint8_t G_TRI_SHADE_TXTR = 0xCE;
inline constexpr std::uint8_t G_TRI_SHADE_TXTR_ZBUFF = 0xCF;
inline constexpr std::uint8_t G_TEXRECT = 0xE4;
inline constexpr std::uint8_t G_TEXRECTFLIP = 0xE5;
inline constexpr std::uint8_t G_RDPLOADSYNC = 0xE6;
inline constexpr std::uint8_t G_RDPPIPESYNC = 0xE7;
inline constexpr std::uint8_t G_RDPTILESYNC = 0xE8;
inline constexpr std::uint8_t G_RDPFULLSYNC = 0xE9;
inline constexpr std::uint8_t G_SETKEYGB = 0xEA;
inline constexpr std::uint8_t G_SETKEYR = 0xEB;
inline constexpr std::uint8_t G_SETCONVERT = 0xEC;
inline constexpr std::uint8_t G_SETSCISSOR = 0xED;
inline constexpr std::uint8_t G_SETPRIMDEPTH = 0xEE;
inline constexpr std::uint8_t G_RDPSETOTHERMODE = 0xEF;
inline constexpr std::uint8_t G_LOADTLUT = 0xF0;
inline constexpr std::uint8_t G_SETTILESIZE = 0xF2;
inline constexpr std::uint8_t G_LOADBLOCK = 0xF3;
inline constexpr std::uint8_t G_LOADTILE = 0xF4;
inline constexpr std::uint8_t G_SETTILE = 0xF5;
inline constexpr std::uint8_t G_FILLRECT = 0xF6;
inline constexpr std::uint8_t G_SETFILLCOLOR = 0xF7;
inline constexpr std::uint8_t G_SETFOGCOLOR = 0xF8;
inline constexpr std::uint8_t G_SETBLENDCOLOR = 0xF9;
inline constexpr std::uint8_t G_SETPRIMCOLOR = 0xFA;
inline constexpr std::uint8_t G_SETENVCOLOR = 0xFB;
inline constexpr std::uint8_t G_SETCOMBINE = 0xFC;
inline constexpr std::uint8_t G_SETTIMG = 0xFD;
inline constexpr std::uint8_t G_SETZIMG = 0xFE;
inline constexpr std::uint8_t G_SETCIMG = 0xFF;

inline constexpr GBIOpcodeName names[] = {
    {G_NOOP, "G_NOOP"},
    {G_TRI_FILL, "G_TRI_FILL"},
    {G_TRI_FILL_ZBUFF, "G_TRI_FILL_ZBUFF"},
    {G_TRI_TXTR, "G_TRI_TXTR"},
    {G_TRI_TXTR_ZBUFF, "G_TRI_TXTR_ZBUFF"},
    {G_TRI_SHADE, "G_TRI_SHADE"},
    {G_TRI_SHADE_ZBUFF, "G_TRI_SHADE_ZBUFF"},
    {G_TRI_SHADE_TXTR, "G_TRI_SHADE_TXTR"},
    {G_TRI_SHADE_TXTR_ZBUFF, "G_TRI_SHADE_TXTR_ZBUFF"},
    {G_TEXRECT, "G_TEXRECT"},
    {G_TEXRECTFLIP, "G_TEXRECTFLIP"},
    {G_RDPLOADSYNC, "G_RDPLOADSYNC"},
    {G_RDPPIPESYNC, "G_RDPPIPESYNC"},
    {G_RDPTILESYNC, "G_RDPTILESYNC"},
    {G_RDPFULLSYNC, "G_RDPFULLSYNC"},
    {G_SETKEYGB, "G_SETKEYGB"},
    {G_SETKEYR, "G_SETKEYR"},
    {G_SETCONVERT, "G_SETCONVERT"},
    {G_SETSCISSOR, "G_SETSCISSOR"},
    {G_SETPRIMDEPTH, "G_SETPRIMDEPTH"},
    {G_RDPSETOTHERMODE, "G_RDPSETOTHERMODE"},
    {G_LOADTLUT, "G_LOADTLUT"},
    {G_SETTILESIZE, "G_SETTILESIZE"},
    {G_LOADBLOCK, "G_LOADBLOCK"},
    {G_LOADTILE, "G_LOADTILE"},
    {G_SETTILE, "G_SETTILE"},
    {G_FILLRECT, "G_FILLRECT"},
    {G_SETFILLCOLOR, "G_SETFILLCOLOR"},
    {G_SETFOGCOLOR, "G_SETFOGCOLOR"},
    {G_SETBLENDCOLOR, "G_SETBLENDCOLOR"},
    {G_SETPRIMCOLOR, "G_SETPRIMCOLOR"},
    {G_SETENVCOLOR, "G_SETENVCOLOR"},
    {G_SETCOMBINE, "G_SETCOMBINE"},
    {G_SETTIMG, "G_SETTIMG"},
    {G_SETZIMG, "G_SETZIMG"},
    {G_SETCIMG, "G_SETCIMG"},
};

} // namespace Rdp

} // namespace Ostrel
