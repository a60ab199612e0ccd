#pragma once
// Small float vectors and matrices shared by the renderer's CPU side and the
// records its shaders read. The vectors are tightly packed (a float3 is 12
// bytes), as in the shaders' scalar block layout; matrices are row-major rows
// of float4 used with row vectors (p' = p × M, translation in row 3).

#include <array>
#include <cstdint>

namespace Ostrel {

struct float2 {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const float2&, const float2&) = default;
};

struct float3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    friend bool operator==(const float3&, const float3&) = default;
};

struct float4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
    // Component i (0 x, 1 y, 2 z, 3 w).
    float& operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    friend bool operator==(const float4&, const float4&) = default;
};

// Three float4 rows: the rotation part of a matrix with a fourth column.
struct alignas(16) float3x4 {
    std::array<float4, 3> rows;
    float4& operator[](int r) { return rows[static_cast<std::size_t>(r)]; }
    const float4& operator[](int r) const { return rows[static_cast<std::size_t>(r)]; }
    friend bool operator==(const float3x4&, const float3x4&) = default;
};

// Element [r][c] is row r, column c.
struct alignas(16) float4x4 {
    std::array<float4, 4> rows;
    float4& operator[](int r) { return rows[static_cast<std::size_t>(r)]; }
    const float4& operator[](int r) const { return rows[static_cast<std::size_t>(r)]; }
    friend bool operator==(const float4x4&, const float4x4&) = default;
};

static_assert(sizeof(float2) == 8 && sizeof(float3) == 12 && sizeof(float4) == 16);
static_assert(sizeof(float3x4) == 48 && sizeof(float4x4) == 64);

} // namespace Ostrel
