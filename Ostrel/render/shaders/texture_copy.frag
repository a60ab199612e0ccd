#version 460
// textureCopy and textureResolve (SAMPLE_COUNT): the drawn area takes the
// source texels [uvScroll, uvScroll + uvScale); a resolve averages the
// samples of each texel.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
#include "records.glsl"

layout(push_constant, scalar) uniform Constants {
    TextureCopyCB cb;
};

#ifdef SAMPLE_COUNT
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#else
layout(set = 0, binding = 1) uniform texture2D gInput;
#endif

layout(location = 0) in vec2 iUV;
layout(location = 0) out vec4 oColor;

void main() {
    ivec2 texel = ivec2(floor(cb.uvScroll + iUV * cb.uvScale));
#ifdef SAMPLE_COUNT
    vec4 sum = vec4(0.0);
    for (int i = 0; i < SAMPLE_COUNT; i++) {
        sum += texelFetch(gInput, texel, i);
    }
    oColor = sum / float(SAMPLE_COUNT);
#else
    oColor = texelFetch(gInput, texel, 0);
#endif
}
