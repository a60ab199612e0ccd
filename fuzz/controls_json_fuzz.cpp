// "controls.json" as the program meets it: loaded into a fresh store at
// start, then saved when the controls tab closes. Whatever the file holds,
// the load must not crash, and what the save writes must load back into the
// same store: a second save writes the same bytes.

#include "talvexinput/input_config.h"
#include "talvexinput/input_state.h"
#include "talvexinput/profiles.h"

#include "talvex/game_registry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

std::filesystem::path& work_folder() {
    static std::filesystem::path folder;
    return folder;
}

void remove_work_folder() {
    std::error_code error;
    std::filesystem::remove_all(work_folder(), error);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string load_and_save(const std::filesystem::path& path) {
    talvexinput::test_hooks::reset_input_state();
    talvexinput::load_input_config(path);
    if (!talvexinput::save_input_config(path)) {
        std::fprintf(stderr, "fuzz_controls_json: the save failed\n");
        std::abort();
    }
    return read_file(path);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Memory-backed when there is such a folder: every save flushes to disk.
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string folder = (base / "fuzz_controls_json_XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    work_folder() = folder;
    std::atexit(remove_work_folder);
    talvex::set_app_folder_path(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = talvexinput::get_input_config_path();
    std::filesystem::remove(path.string() + ".bak");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::string first = load_and_save(path);
    const std::string second = load_and_save(path);
    if (first != second) {
        std::fprintf(stderr, "fuzz_controls_json: the saved file does not load back the same\n");
        std::abort();
    }
    return 0;
}
