// Reading a mod's files: zip archives through libzip, folders through the
// file system.
#include "talvex/mods/mod_files.h"

#include "paths.h"

#include <zip.h>

#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <system_error>

namespace talvex::mods {

namespace fs = std::filesystem;

namespace {

// Members are streamed in pieces of this size.
constexpr std::size_t chunk_size = 64 * 1024;

// Names this long are not names of anything a mod or the installer uses; a
// fixed-size name buffer would cut them into another, shorter name.
constexpr std::size_t max_entry_name_length = 1023;

// A buffer for a whole file, or nothing when it cannot be had: a declared size
// beyond what any mod file may use, or an allocation the system refuses.
std::optional<std::vector<char>> allocate_file_buffer(std::uint64_t size) {
    if (size > max_mod_file_size) {
        return std::nullopt;
    }
    try {
        return std::vector<char>(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace

// ---- Zip archives ---------------------------------------------------------------

ZipModFileHandle::ZipModFileHandle(const fs::path& path, ModOpenError& error) {
    // A folder is no archive on every system (Windows would not even open it
    // as a file).
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        error = ModOpenError::InvalidZip;
        return;
    }
    std::FILE* file = open_file_for_reading(path);
    if (file == nullptr) {
        error = ModOpenError::FileError;
        return;
    }
    zip_error_t zip_error;
    zip_error_init(&zip_error);
    // The source owns the file from here on and closes it with the archive.
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &zip_error);
    if (source == nullptr) {
        std::fclose(file);
        zip_error_fini(&zip_error);
        error = ModOpenError::InvalidZip;
        return;
    }
    archive_ = zip_open_from_source(source, ZIP_RDONLY, &zip_error);
    zip_error_fini(&zip_error);
    if (archive_ == nullptr) {
        zip_source_free(source);
        error = ModOpenError::InvalidZip;
        return;
    }
    error = ModOpenError::Good;
}

ZipModFileHandle::~ZipModFileHandle() {
    if (archive_ != nullptr) {
        zip_discard(archive_); // read-only: nothing to write back
    }
}

std::optional<std::uint64_t> ZipModFileHandle::locate(const std::string& path) {
    if (archive_ == nullptr || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    // Raw names: the bytes as stored, compared exactly, letter case included.
    const zip_int64_t index = zip_name_locate(archive_, path.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(index);
}

std::vector<char> ZipModFileHandle::read_file(const std::string& path, bool& found) {
    found = false;
    const std::optional<std::uint64_t> index = locate(path);
    if (!index) {
        return {};
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, *index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
        return {};
    }
    std::optional<std::vector<char>> buffer = allocate_file_buffer(stat.size);
    if (!buffer) {
        return {};
    }
    // extract_entry never passes data beyond the recorded size.
    const bool read = extract_entry(*index, [&](std::uint64_t offset, const char* data, std::size_t size) {
        std::memcpy(buffer->data() + offset, data, size);
        return true;
    });
    if (!read) {
        return {};
    }
    found = true;
    return std::move(*buffer);
}

bool ZipModFileHandle::file_exists(const std::string& path) {
    return locate(path).has_value();
}

std::uint64_t ZipModFileHandle::entry_count() {
    if (archive_ == nullptr) {
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::optional<std::string> ZipModFileHandle::entry_name(std::uint64_t index) {
    if (archive_ == nullptr) {
        return std::nullopt;
    }
    // The default encoding flag gives UTF-8: names stored as UTF-8 stay as
    // they are, names in the legacy code page are converted.
    const char* name = zip_get_name(archive_, index, ZIP_FL_ENC_GUESS);
    if (name == nullptr || std::strlen(name) > max_entry_name_length) {
        return std::nullopt;
    }
    return std::string(name);
}

bool ZipModFileHandle::extract_entry(std::uint64_t index, const ChunkWriter& write) {
    if (archive_ == nullptr) {
        return false;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
        return false;
    }
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(archive_, index, 0), zip_fclose);
    if (!file) {
        return false;
    }
    std::vector<char> chunk(chunk_size);
    std::uint64_t offset = 0;
    for (;;) {
        // libzip checks the member's checksum and size when it reaches the end
        // of the data: a mismatch makes that read fail.
        const zip_int64_t count = zip_fread(file.get(), chunk.data(), chunk.size());
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            break;
        }
        const auto size = static_cast<std::uint64_t>(count);
        if (size > stat.size - offset) {
            return false; // more data than the member declares
        }
        if (!write(offset, chunk.data(), static_cast<std::size_t>(size))) {
            return false;
        }
        offset += size;
    }
    return offset == stat.size && zip_fclose(file.release()) == 0;
}

bool ZipModFileHandle::file_exists_ignoring_case(const std::string& path) {
    if (archive_ == nullptr || path.find('\0') != std::string::npos) {
        return false;
    }
    return zip_name_locate(archive_, path.c_str(), ZIP_FL_NOCASE) >= 0;
}

// ---- Folders --------------------------------------------------------------------

LooseModFileHandle::LooseModFileHandle(const fs::path& root, ModOpenError& error) : root_path(root) {
    std::error_code ec;
    const fs::file_status status = fs::status(root_path, ec);
    if (ec) {
        error = ModOpenError::FileError;
    } else if (!fs::is_directory(status)) {
        error = ModOpenError::NotAFileOrFolder;
    } else {
        error = ModOpenError::Good;
    }
}

#ifdef _WIN32
namespace {
// Whether every part of `relative` below `root` is there with exactly its
// letter case: Windows' file names ignore case, a mod's files are found by
// their exact names (as in an archive, and on other systems).
bool exact_names(const fs::path& root, const fs::path& relative) {
    fs::path at = root;
    for (const fs::path& part : relative) {
        if (part == "." || part == "..") {
            at /= part;
            continue;
        }
        bool found = false;
        std::error_code ec;
        for (fs::directory_iterator entry(at, ec), end; !ec && entry != end; entry.increment(ec)) {
            if (entry->path().filename().native() == part.native()) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
        at /= part;
    }
    return true;
}
} // namespace
#endif

std::optional<fs::path> LooseModFileHandle::file_path(const std::string& path) const {
    // The file system would end the name at a NUL byte and find another file.
    if (path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const fs::path relative = utf8_to_path(path);
#ifdef _WIN32
    if (!exact_names(root_path, relative)) {
        return std::nullopt;
    }
#endif
    return root_path / relative;
}

std::vector<char> LooseModFileHandle::read_file(const std::string& path, bool& found) {
    found = false;
    const std::optional<fs::path> file = file_path(path);
    std::error_code ec;
    if (!file || !fs::is_regular_file(*file, ec)) {
        return {};
    }
    std::ifstream in(*file, std::ios::binary | std::ios::ate);
    if (!in) {
        return {};
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return {};
    }
    std::optional<std::vector<char>> buffer = allocate_file_buffer(static_cast<std::uint64_t>(size));
    if (!buffer) {
        return {};
    }
    in.seekg(0);
    if (!in.read(buffer->data(), static_cast<std::streamsize>(buffer->size()))) {
        return {};
    }
    found = true;
    return std::move(*buffer);
}

bool LooseModFileHandle::file_exists(const std::string& path) {
    const std::optional<fs::path> file = file_path(path);
    std::error_code ec;
    return file && fs::is_regular_file(*file, ec);
}

std::unique_ptr<LooseModFileHandle> make_loose_mod_file_handle(const fs::path& root, ModOpenError& error) {
    return std::make_unique<LooseModFileHandle>(root, error);
}

} // namespace talvex::mods
