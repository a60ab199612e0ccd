#version 460
// textureDecode: TMEM bytes into an RGBA8 texture, one thread per texel.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
#include "records.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant, scalar) uniform Constants {
    TextureDecodeCB cb;
};

layout(set = 0, binding = 1) uniform utexture1D TMEM;
layout(set = 0, binding = 2, rgba8) writeonly uniform image2D RGBA32;

#include "tmem.glsl"

void main() {
    uvec2 texel = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(texel, cb.Resolution))) {
        return;
    }
    uvec4 c = decodeTMEMTexel(texel.x, texel.y, cb.fmt, cb.siz, cb.address, cb.stride, cb.tlut, cb.palette);
    imageStore(RGBA32, ivec2(texel), vec4(c) / 255.0);
}
