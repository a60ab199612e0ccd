#version 460
// 3D positions from a vertex buffer; each instance lands a quarter of the
// target further right (gl_InstanceIndex counts from the first instance).
layout(location = 0) in vec3 inPosition;

void main() {
    gl_Position = vec4(inPosition.x + 0.5 * float(gl_InstanceIndex), inPosition.yz, 1.0);
}
