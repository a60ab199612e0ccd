#version 460
// Overlay vertices: window-pixel positions mapped to clip space by one scale
// and one offset; Vulkan's clip space has y down like the window, so nothing
// is flipped.

layout(push_constant) uniform gInput {
    vec2 scale;
    vec2 translation;
};

layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec2 inTexCoord;
layout(location = 2) in vec4 inColor;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outTexCoord;

void main() {
    gl_Position = vec4(inPosition * scale + translation, 0.0, 1.0);
    outColor = inColor;
    outTexCoord = inTexCoord;
}
