#pragma once
#include <cstdint>
#include <string>

namespace talvex {

// A program or mod version: major.minor.patch with an optional suffix text
// (such as "-dev").
struct Version {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;
    std::string suffix;

    friend bool operator==(const Version&, const Version&) = default;
};

} // namespace talvex
