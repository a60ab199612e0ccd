#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace talvex::files {

// The whole file, binary; nothing when it cannot be opened or a read fails
// (an empty file is an empty vector).
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);

} // namespace talvex::files
