#version 460
// The UI's pixel shader: the texture sampled at the vertex's coordinate,
// multiplied by the vertex colour.

layout(set = 0, binding = 1) uniform sampler gSampler;
layout(set = 1, binding = 2) uniform texture2D gTexture;

layout(location = 0) in vec4 inColor;
layout(location = 1) in vec2 inTexCoord;

layout(location = 0) out vec4 outColor;

void main() {
    outColor = texture(sampler2D(gTexture, gSampler), inTexCoord) * inColor;
}
