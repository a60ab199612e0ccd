#version 460
// One triangle from a vertex buffer of 2D positions, passed through.
layout(location = 0) in vec2 inPosition;

void main() {
    gl_Position = vec4(inPosition, 0.0, 1.0);
}
