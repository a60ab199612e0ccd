#include "paths.h"

namespace talvex::mods {

// Wide names: a mods folder or archive name outside the ANSI code page still
// opens.
std::FILE* open_file_for_reading(const std::filesystem::path& path) {
    std::FILE* file = nullptr;
    return _wfopen_s(&file, path.c_str(), L"rb") == 0 ? file : nullptr;
}

} // namespace talvex::mods
