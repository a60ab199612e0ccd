#version 460
// The nearest hit: its distance (whole pixels) and the number of the hit
// group it ran in (a specialization constant per export), the instance's
// custom index, and the geometry and primitive it hit.
#extension GL_EXT_ray_tracing : require

layout(constant_id = 0) const uint HitGroup = 0;

layout(location = 0) rayPayloadInEXT uvec4 payload;

void main() {
    payload = uvec4((uint(gl_HitTEXT + 0.5) << 16) | (0x100 + HitGroup), uint(gl_InstanceCustomIndexEXT),
        (uint(gl_GeometryIndexEXT) << 16) | uint(gl_PrimitiveID), 0);
}
