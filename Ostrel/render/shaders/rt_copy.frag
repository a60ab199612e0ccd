#version 460
// rtCopyDepthToColor and rtCopyColorToDepth (COLOR_TO_DEPTH), single-sampled
// or for SAMPLE_COUNT samples (each sample copies its own): one image of a
// framebuffer reinterpreted as the other, as the console would see the same
// 16-bit words: depth words read as RGBA 5551 colour, colour pixels read as
// depth words.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
#include "records.glsl"
#include "framebuffer_codec.glsl"

#ifdef COLOR_TO_DEPTH
layout(push_constant, scalar) uniform Constants {
    RenderTargetCopyCB cb;
};
#endif

#ifdef SAMPLE_COUNT
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#else
layout(set = 0, binding = 1) uniform texture2D gInput;
#endif

layout(location = 0) out vec4 oColor;

vec4 readInput() {
#ifdef SAMPLE_COUNT
    return texelFetch(gInput, ivec2(gl_FragCoord.xy), gl_SampleID);
#else
    return texelFetch(gInput, ivec2(gl_FragCoord.xy), 0);
#endif
}

void main() {
#ifdef COLOR_TO_DEPTH
    oColor = vec4(0.0);
    gl_FragDepth = Depth16ToFloat(Float4ToRGBA16(readInput(), -1, cb.usesHDR));
#else
    oColor = RGBA16ToFloat4(FloatToDepth16(readInput().r), 0u);
#endif
}
