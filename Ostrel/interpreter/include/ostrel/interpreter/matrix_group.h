#pragma once
// The record of the RSP's matrix-group stacks and of the Workload's
// `transformGroups`: an id the extended display-list commands give a matrix,
// and how the render workers interpolate and order what it transforms.

#include <cstdint>

namespace Ostrel {

struct MatrixGroup {
    std::uint32_t id = 0xFFFFFFFF; // 0xFFFFFFFF: no group
    std::uint8_t key = 1;
    // Interpolation choices per component (values read by the render workers).
    std::uint8_t POS = 2;
    std::uint8_t ROT = 2;
    std::uint8_t SCA = 2;
    std::uint8_t SKEW = 2;
    std::uint8_t PERSP = 2;
    std::uint8_t VERT = 0;
    std::uint8_t TC = 0;
    std::uint8_t TILE = 2;
    std::uint8_t LOOKAT = 2;
    std::uint8_t ORDER = 1;
    std::uint8_t ASPECT = 0;
    std::uint8_t EDIT = 0;

    friend bool operator==(const MatrixGroup&, const MatrixGroup&) = default;
};

} // namespace Ostrel
