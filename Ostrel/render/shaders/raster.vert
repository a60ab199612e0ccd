#version 460
#extension GL_GOOGLE_include_directive : require
// The raster programs' vertex stage: the vertex's screen position (x, y in
// the units the draw's screen scale and offset convert to the target, z, w),
// its texture coordinate in texels and its colour, smooth and, unless
// NO_FLAT_COLOR, also flat from the provoking vertex. All three of x, y and
// z are multiplied by w, so that after the division by w the depth is the
// screen z itself, as the depth image holds it: draws under different
// projections (different w for the same screen z) then compare as the
// console compares them, and clipping stays linear in clip space.
#include "records.glsl"

layout(push_constant, scalar) uniform RasterParamsBlock { RasterParams raster; };

layout(location = 0) in vec4 inPosition;
layout(location = 1) in vec2 inTexcoord;
layout(location = 2) in vec4 inColor;

layout(location = 0) out vec2 outTexcoord;
layout(location = 1) out vec4 outSmoothColor;
#ifndef NO_FLAT_COLOR
layout(location = 2) flat out vec4 outFlatColor;
#endif

void main() {
    const vec2 xy = inPosition.xy * raster.screenScale + raster.screenOffset;
    gl_Position = vec4(xy, inPosition.z, 1.0) * inPosition.w;
    outTexcoord = inTexcoord;
    outSmoothColor = inColor;
#ifndef NO_FLAT_COLOR
    outFlatColor = inColor;
#endif
}
