// Interim file services of the controller pak (see pak_files.h).
#include "pak_files.h"

#include <mutex>

namespace game::pak_files {

namespace {
// Guards g_app_folder. Both accessors copy the whole path under it, so a reader never sees a
// half-assigned one.
std::mutex g_folder_mutex;
std::filesystem::path g_app_folder;
} // namespace

std::filesystem::path get_app_folder_path() {
    std::lock_guard lock(g_folder_mutex);
    return g_app_folder;
}

void set_app_folder_path(const std::filesystem::path& path) {
    std::lock_guard lock(g_folder_mutex);
    g_app_folder = path;
}

// Appends to the full name instead of replacing the extension: pak.bin becomes pak.bin.temp in the
// same folder.
std::filesystem::path temp_file_path(const std::filesystem::path& path) {
    std::filesystem::path out = path;
    out += ".temp";
    return out;
}

std::filesystem::path backup_file_path(const std::filesystem::path& path) {
    std::filesystem::path out = path;
    out += ".bak";
    return out;
}

void open_temp_output_file(std::ofstream& out, const std::filesystem::path& path, std::ios::openmode mode) {
    out.open(temp_file_path(path), mode | std::ios::out | std::ios::trunc);
}

// Backup first, rename second: when the copy fails, the target is still in place. Close the stream
// before calling, since bytes left in its buffer are not yet in the temporary file.
bool commit_temp_output_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        std::filesystem::copy_file(path, backup_file_path(path), std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            return false;
        }
    }
    std::filesystem::rename(temp_file_path(path), path, ec);
    return !ec;
}

std::ifstream open_input_file_with_backup(const std::filesystem::path& path, std::ios::openmode mode) {
    std::ifstream in(path, mode | std::ios::in);
    // Only a failed open leads to the backup; judging the content is left to the caller.
    if (!in.good()) {
        in = std::ifstream(backup_file_path(path), mode | std::ios::in);
    }
    return in;
}

} // namespace game::pak_files
