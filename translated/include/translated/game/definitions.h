#pragma once
// Object definition records by class (the pools the definition files fill).

#include <cstdint>

namespace korvalis::game::definitions {

// Class-9 records: 244 of 88 bytes.
inline constexpr std::uint32_t class9_records = 0x800B1BE8u;
namespace class9_record {
inline constexpr std::uint32_t size = 88;
constexpr std::uint32_t at(std::uint32_t i) {
    return class9_records + size * i;
}
} // namespace class9_record

} // namespace korvalis::game::definitions
