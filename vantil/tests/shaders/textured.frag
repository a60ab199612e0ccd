#version 460
// Samples a texture through a separate sampler and scales it by a colour
// from a uniform buffer.
layout(set = 0, binding = 0) uniform Tint {
    vec4 tint;
} tint;
layout(set = 0, binding = 1) uniform texture2D sourceTexture;
layout(set = 0, binding = 2) uniform sampler sourceSampler;

layout(location = 0) in vec2 inUV;
layout(location = 0) out vec4 outColor;

void main() {
    outColor = texture(sampler2D(sourceTexture, sourceSampler), inUV) * tint.tint;
}
