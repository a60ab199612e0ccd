#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace talvex {

// A program or mod version: major.minor.patch with an optional suffix text
// (such as "-dev").
struct Version {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;
    std::string suffix; // empty, or starting with "-" or "+"

    // Parses "major.minor.patch" with an optional suffix that starts with "-"
    // or "+" and runs to the end ("2.10.3-beta"). Each number is one or more
    // decimal digits (leading zeros allowed) worth at most 65535. On failure
    // returns false and leaves `out` unchanged.
    static bool from_string(std::string_view text, Version& out);
    // "major.minor.patch" followed by the suffix.
    std::string to_string() const;

    friend bool operator==(const Version&, const Version&) = default;
};

} // namespace talvex
