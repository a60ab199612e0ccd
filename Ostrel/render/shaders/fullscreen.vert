#version 460
// The full-screen triangle of every graphics pass: three vertices, no vertex
// buffers. oUV runs from (0, 0) at the upper-left corner of the viewport to
// (1, 1) at its lower-right one. Positions are built in the renderer's
// +y-up device coordinates and y is negated for Vulkan's +y-down ones.
layout(location = 0) out vec2 oUV;

void main() {
    vec2 uv = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
    oUV = uv;
    vec2 device = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    gl_Position = vec4(device.x, -device.y, 0.0, 1.0);
}
