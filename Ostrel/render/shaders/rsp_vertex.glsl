// The vertex rules of the RSP processing pass, shared by the passes that
// transform recorded vertices. Matrices are stored row-major for row vectors
// (p' = p × M); read as GLSL's column-major mat4 they are transposed, so
// p × M is computed as M * p.
#ifndef OSTREL_RSP_VERTEX_GLSL
#define OSTREL_RSP_VERTEX_GLSL

const float PI = 3.14159265358979;

// A vertex moved back along its velocity to the moment `weight` (1 = as
// recorded, 0 = where it was one frame earlier).
vec3 interpolatePosition(vec3 position, vec3 velocity, float weight) {
    return position - velocity * (1.0 - weight);
}

// Clip position to screen pixels (y down) with the viewport; w is kept.
vec4 clipToScreen(vec4 clip, RSPViewport viewport) {
    vec3 ndc = clip.xyz / clip.w;
    return vec4(ndc.x * viewport.scale.x + viewport.translate.x, -ndc.y * viewport.scale.y + viewport.translate.y,
                ndc.z * viewport.scale.z + viewport.translate.z, clip.w);
}

// The normal of a vertex (signed bytes) in the world transform's space,
// normalised; zero when it has no length.
vec3 worldNormal(ivec3 normal, mat4 world) {
    vec3 n = mat3(world) * vec3(normal);
    float len = length(n);
    return len > 0.0 ? n / len : vec3(0.0);
}

// Lights `first` .. `first + count - 1`; the last one is the ambient light.
// Directional lights add colour × max(n · normalize(direction), 0); point
// lights (kc not 0) the same toward the light, attenuated by
// 8 / (kc + kl × distance / 16 + kq × distance² / 4096).
vec3 lightVertex(vec3 n, vec3 worldPosition, uint first, uint count) {
    vec3 color = rspLightVector[first + count - 1u].col;
    for (uint k = 0u; k + 1u < count; k++) {
        RSPLight light = rspLightVector[first + k];
        if (light.kc == 0u) {
            float len = length(light.posDir);
            vec3 direction = len > 0.0 ? light.posDir / len : vec3(0.0);
            color += light.col * max(dot(n, direction), 0.0);
        } else {
            vec3 delta = light.posDir - worldPosition;
            float distance = length(delta);
            vec3 direction = distance > 0.0 ? delta / distance : vec3(0.0);
            float attenuation = 8.0 / (float(light.kc) + float(light.kl) * distance / 16.0 + float(light.kq) * distance * distance / 4096.0);
            color += light.col * max(dot(n, direction), 0.0) * attenuation;
        }
    }
    return min(color, vec3(1.0));
}

// Fog factor as the shade alpha: depth / w × mul + offset, clamped to 0..255.
float fogAlpha(vec4 clip, RSPFog fog) {
    return clamp(clip.z / clip.w * fog.mul + fog.offset, 0.0, 255.0) / 255.0;
}

// Texture generation from the world normal and the lookAt directions, in
// texels: scale / 64 texels over the sphere (scale as recorded, unscaled).
// Linear generation maps the angle instead of its cosine.
vec2 generateTexcoord(vec3 n, RSPLookAt lookAt, bool linear, vec2 scale) {
    vec2 d = vec2(dot(n, lookAt.x), dot(n, lookAt.y));
    vec2 unit = linear ? acos(clamp(-d, -1.0, 1.0)) / PI : d * 0.5 + 0.5;
    return unit * scale / 64.0;
}

#endif
