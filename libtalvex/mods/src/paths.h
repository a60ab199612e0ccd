#pragma once
// Paths as UTF-8 text and back: every path the mod system prints, and every
// "/"-separated path inside a mod, is UTF-8 whatever the host's own encoding.

#include <cstdio>
#include <filesystem>
#include <string>

namespace talvex::mods {

inline std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::filesystem::path utf8_to_path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Opens the file for binary reading; null when it cannot be opened. The
// operating system's variant lives in posix/ or win32/.
std::FILE* open_file_for_reading(const std::filesystem::path& path);

} // namespace talvex::mods
