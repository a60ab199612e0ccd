#version 460
// rspModify: screen positions changed by the display list after the vertex
// was recorded. Each entry is (vertex × 2, value) for x and y (two signed
// 16-bit quarter pixels, x in the high half) or (vertex × 2 + 1, value) for z
// (unsigned, / 65536), the same values the interpreter gave its CPU copy.
#extension GL_EXT_scalar_block_layout : require
#extension GL_GOOGLE_include_directive : require
#include "records.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant, scalar) uniform Constants {
    RSPModifyCB cb;
};

layout(set = 0, binding = 1) uniform usamplerBuffer srcModifyPos;
layout(set = 0, binding = 2, scalar) buffer ScreenPos { vec4 screenPos[]; };

float signed16(uint value) {
    return float(int(value << 16) >> 16);
}

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= cb.modifyCount) {
        return;
    }
    uint target = texelFetch(srcModifyPos, int(i * 2u)).r;
    uint value = texelFetch(srcModifyPos, int(i * 2u + 1u)).r;
    uint v = target >> 1;
    if ((target & 1u) == 0u) {
        screenPos[v].x = signed16(value >> 16) * 0.25;
        screenPos[v].y = signed16(value & 0xFFFFu) * 0.25;
    } else {
        screenPos[v].z = float(value) / 65536.0;
    }
}
