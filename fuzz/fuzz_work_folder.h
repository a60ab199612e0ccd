#pragma once
// A scratch folder of the fuzz target's own for the files each input becomes,
// memory-backed when /dev/shm exists (every safe write flushes to disk), and
// removed when the process exits.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fuzz_support {

inline std::filesystem::path& work_folder() {
    static std::filesystem::path folder;
    return folder;
}

// Creates "<base>/<target>_XXXXXX" once; ends the process when it cannot.
inline const std::filesystem::path& make_work_folder(const char* target) {
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
#ifdef _WIN32
    // No mkdtemp here: a new folder under a random name, which
    // create_directory makes only when nothing has that name yet.
    std::random_device random;
    std::filesystem::path folder;
    for (int attempt = 0;; ++attempt) {
        folder = base / (std::string(target) + "_" + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(folder, error)) {
            break;
        }
        if (attempt == 100) {
            std::fprintf(stderr, "cannot make a work folder in %s\n", base.string().c_str());
            std::abort();
        }
    }
#else
    std::string folder = (base / (std::string(target) + "_XXXXXX")).string();
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
#endif
    work_folder() = folder;
    std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(work_folder(), error);
    });
    return work_folder();
}

// Makes the input the whole content of `path`, without a ".bak" beside it.
inline void write_input(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::error_code error;
    std::filesystem::remove(path.string() + ".bak", error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reports a broken invariant of the target and stops the run.
[[noreturn]] inline void fail(const char* target, const char* what) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

} // namespace fuzz_support
