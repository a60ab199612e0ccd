#version 460
// boxFilter: each output pixel is the average of a ResolutionScale block of
// the input, the blocks shifted left by Misalignment source pixels (the
// input's horizontal misalignment); blocks are clamped to the input.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
#include "records.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant, scalar) uniform Constants {
    BoxFilterCB cb;
};

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) writeonly uniform image2D gOutput;

void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    ivec2 outputSize = imageSize(gOutput);
    if (any(greaterThanEqual(pixel, outputSize))) {
        return;
    }
    ivec2 inputSize = min(textureSize(gInput, 0), cb.Resolution);
    ivec2 origin = pixel * cb.ResolutionScale - cb.Misalignment;
    vec4 sum = vec4(0.0);
    for (int y = 0; y < cb.ResolutionScale.y; y++) {
        for (int x = 0; x < cb.ResolutionScale.x; x++) {
            sum += texelFetch(gInput, clamp(origin + ivec2(x, y), ivec2(0), inputSize - 1), 0);
        }
    }
    imageStore(gOutput, pixel, sum / float(cb.ResolutionScale.x * cb.ResolutionScale.y));
}
