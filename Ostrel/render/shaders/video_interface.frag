#version 460
// The video-interface output into the swap chain: the shown part of the
// framebuffer's texture stretched over the viewport through the pass's
// border sampler (nearest or linear), raised to the VI's gamma. With
// PIXEL_SCALING texels stay sharp squares whose edges are blended over one
// output pixel (anti-aliased pixel scaling).
#extension GL_GOOGLE_include_directive : require
#include "records.glsl"

layout(push_constant, scalar) uniform Constants {
    VideoInterfaceCB cb;
};

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform sampler gSampler;

layout(location = 0) in vec2 iUV;
layout(location = 0) out vec4 oColor;

void main() {
    vec2 texel = iUV * cb.videoResolution;
#ifdef PIXEL_SCALING
    vec2 outputPerTexel = 1.0 / max(fwidth(texel), vec2(1e-6));
    vec2 texelFloor = floor(texel);
    vec2 centerDistance = texel - texelFloor - 0.5;
    vec2 region = max(vec2(0.5) - 0.5 / outputPerTexel, vec2(0.0));
    texel = texelFloor + 0.5 + (centerDistance - clamp(centerDistance, -region, region)) * outputPerTexel;
#endif
    vec3 color = texture(sampler2D(gInput, gSampler), texel / cb.textureResolution).rgb;
    oColor = vec4(pow(max(color, vec3(0.0)), vec3(cb.gamma)), 1.0);
}
