/*
 * Parses "major.minor.patch" with an optional suffix into a Version, and joins one back into text.
 * The parser locates both dots and the end of the patch digits, converts each field, and assigns
 * the result only after every check has passed, so a refused text leaves the caller's object
 * unchanged.
 */
#include "talvex/version.h"

#include <optional>

namespace talvex {

namespace {
// A whole field of decimal digits worth at most 65535.
std::optional<std::int32_t> parse_component(std::string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Cannot overflow: the value is at most 65535 here, so the result is at most 655359.
        value = value * 10u + static_cast<std::uint32_t>(c - '0');
        if (value > 0xFFFFu) {
            return std::nullopt; // stops before the sum could grow further
        }
    }
    return static_cast<std::int32_t>(value);
}
} // namespace

bool Version::from_string(std::string_view text, Version& out) {
    const std::size_t first_dot = text.find('.');
    if (first_dot == std::string_view::npos || first_dot + 1 >= text.size()) {
        return false;
    }
    const std::size_t second_dot = text.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos || second_dot + 1 >= text.size()) {
        return false;
    }
    // The patch field ends at the first non-digit: in "1.2.3-dev" that is the '-'. For "1.2.x" the
    // field is empty and is refused below.
    std::size_t patch_end = second_dot + 1;
    while (patch_end < text.size() && text[patch_end] >= '0' && text[patch_end] <= '9') {
        ++patch_end;
    }
    const auto major = parse_component(text.substr(0, first_dot));
    const auto minor = parse_component(text.substr(first_dot + 1, second_dot - first_dot - 1));
    const auto patch = parse_component(text.substr(second_dot + 1, patch_end - second_dot - 1));
    if (!major || !minor || !patch) {
        return false;
    }
    std::string_view suffix = text.substr(patch_end);
    if (!suffix.empty() && suffix.front() != '-' && suffix.front() != '+') {
        return false;
    }
    out.major = *major;
    out.minor = *minor;
    out.patch = *patch;
    out.suffix = std::string(suffix);
    return true;
}

std::string Version::to_string() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + suffix;
}

} // namespace talvex
