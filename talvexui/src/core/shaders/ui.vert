#version 460
// The UI's vertex shader. The pushed matrix is the engine's column-major
// matrix read as row-major, so the row-vector product below equals the
// matrix times the column vector. Vulkan's clip space has y pointing down:
// the result is flipped so that the projection's y-up convention holds.

layout(push_constant) uniform gInput {
    layout(row_major) mat4 transform;
    vec2 translation;
};

layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec2 inTexCoord;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outTexCoord;

void main() {
    vec4 position = vec4(inPosition + translation, 0.0, 1.0) * transform;
    position.y = -position.y;
    gl_Position = position;
    outColor = inColor;
    outTexCoord = inTexCoord;
}
