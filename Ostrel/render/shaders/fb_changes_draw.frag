#version 460
// fbChangesDrawColor and fbChangesDrawDepth (DEPTH): the changed pixels of an
// RDRAM upload (a pooled texture at console resolution) drawn into a render
// target; unmarked pixels are discarded.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
#include "records.glsl"

layout(push_constant, scalar) uniform Constants {
    FbChangesDrawCommonCB cb;
};

layout(set = 0, binding = 1) uniform texture2D gColor;
layout(set = 0, binding = 2) uniform texture2D gDepth;
layout(set = 0, binding = 3) uniform utexture2D gBoolean;

layout(location = 0) in vec2 iUV;
layout(location = 0) out vec4 oColor;

void main() {
    ivec2 pixel = clamp(ivec2(iUV * vec2(cb.Resolution)), ivec2(0), ivec2(cb.Resolution) - 1);
    if (texelFetch(gBoolean, pixel, 0).r == 0u) {
        discard;
    }
#ifdef DEPTH
    oColor = vec4(0.0);
    gl_FragDepth = texelFetch(gDepth, pixel, 0).r;
#else
    oColor = texelFetch(gColor, pixel, 0);
#endif
}
