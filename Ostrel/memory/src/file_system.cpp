// What every pack file system shares: which paths stay inside a pack, and
// UTF-8 paths.

#include "ostrel/memory/file_system.h"

#include <vector>

namespace Ostrel {

namespace {

// Whether the path is already normal: not empty, forward slashes only, no
// drive letter, and no empty, "." or ".." part (so not rooted either).
bool isNormalPackPath(std::string_view path) {
    if (path.empty() || path.find_first_of(std::string_view("\\\0:", 3)) != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

} // namespace

std::optional<std::string> normalizePackPath(std::string_view path) {
    // Most paths a pack names are normal already.
    if (isNormalPackPath(path)) {
        return std::string(path);
    }
    if (path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string text(path);
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    // Rooted: "/x", "//server/share", "C:x" and "C:/x".
    if (!text.empty() && text[0] == '/') {
        return std::nullopt;
    }
    if (text.size() >= 2 && text[1] == ':' && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
        return std::nullopt;
    }
    std::vector<std::string_view> parts;
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (parts.empty()) {
                return std::nullopt;
            }
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    if (parts.empty()) {
        return std::nullopt;
    }
    std::string result;
    for (const std::string_view part : parts) {
        if (!result.empty()) {
            result += '/';
        }
        result += part;
    }
    return result;
}

std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string pathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

} // namespace Ostrel
