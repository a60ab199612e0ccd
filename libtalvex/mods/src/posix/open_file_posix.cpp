/*
 * Opens a file for binary reading through the C library's fopen.
 */
#include "paths.h"

namespace talvex::mods {

std::FILE* open_file_for_reading(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "rb");
}

} // namespace talvex::mods
