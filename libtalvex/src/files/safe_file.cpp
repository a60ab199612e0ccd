#include "talvex/safe_file.h"

#include "files/file_sync.h"
#include "files/whole_file.h"

#include <system_error>

namespace talvex {

namespace fs = std::filesystem;

namespace {

// Puts the finished temporary file in place. The flush comes first so that
// the replacement can never publish a file whose blocks are not on the disk
// yet; the replacement then swaps the file in one step.
bool commit_temp(const fs::path& path, bool keep_backup) {
    const fs::path temp = temp_file_path(path);
    if (!files::sync_file_to_disk(temp)) {
        return false;
    }
    std::error_code ec;
    if (keep_backup && fs::exists(path, ec)) {
        if (!files::copy_file_over(path, backup_file_path(path))) {
            return false;
        }
    }
    if (!files::replace_file(temp, path)) {
        return false;
    }
    files::sync_folder_to_disk(path.parent_path());
    return true;
}

bool finish_temp(std::ofstream& out, const fs::path& path, bool keep_backup) {
    if (out.is_open()) {
        out.close(); // flushes; a failed flush sets failbit
    }
    if (out.fail()) {
        std::error_code ec;
        fs::remove(temp_file_path(path), ec);
        return false;
    }
    return commit_temp(path, keep_backup);
}

template <typename Bytes>
bool write_through_temp(const fs::path& path, const Bytes& bytes, bool keep_backup) {
    std::ofstream out;
    open_temp_output_file(out, path, std::ios::binary);
    if (!out.good()) {
        return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return finish_temp(out, path, keep_backup);
}

} // namespace

fs::path temp_file_path(const fs::path& path) {
    fs::path result = path;
    result += ".temp";
    return result;
}

fs::path backup_file_path(const fs::path& path) {
    fs::path result = path;
    result += ".bak";
    return result;
}

void open_temp_output_file(std::ofstream& out, const fs::path& path, std::ios::openmode mode) {
    if (out.is_open()) {
        out.close();
    }
    out.clear();
    out.open(temp_file_path(path), mode | std::ios::out | std::ios::trunc);
}

bool commit_temp_output_file(const fs::path& path) {
    return commit_temp(path, true);
}

bool finish_temp_output_file(std::ofstream& out, const fs::path& path) {
    return finish_temp(out, path, true);
}

bool write_file_safely(const fs::path& path, std::span<const std::uint8_t> bytes) {
    return write_through_temp(path, bytes, true);
}

bool write_file_safely(const fs::path& path, std::string_view text) {
    return write_through_temp(path, text, true);
}

std::vector<std::uint8_t> read_file_bytes(const fs::path& path) {
    return files::read_whole_file(path).value_or(std::vector<std::uint8_t> {});
}

bool write_file_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
    return write_through_temp(path, bytes, false);
}

std::ifstream open_input_file_with_backup(const fs::path& path, std::ios::openmode mode) {
    std::ifstream in(path, mode | std::ios::in);
    if (in.good()) {
        return in;
    }
    return open_backup_input_file(path, mode);
}

std::ifstream open_backup_input_file(const fs::path& path, std::ios::openmode mode) {
    return std::ifstream(backup_file_path(path), mode | std::ios::in);
}

namespace files {

std::optional<std::vector<std::uint8_t>> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.good()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    }
    if (in.bad()) {
        return std::nullopt; // a read error (a folder, a failing disk)
    }
    return bytes;
}

} // namespace files

} // namespace talvex
