#version 460
// A ray that hits nothing: tag 1 and nothing else.
#extension GL_EXT_ray_tracing : require

layout(location = 0) rayPayloadInEXT uvec4 payload;

void main() {
    payload = uvec4(1, 0, 0, 0);
}
