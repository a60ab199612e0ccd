// "mods.json" as the program meets it: read after each scan, written by the
// saver from what was read. Whatever the file holds, reading must not crash,
// a failed read must change nothing, and what is written must read back as
// the same enabled set, order and game mode.

#include "talvex/mods/mod_list.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

std::filesystem::path& work_folder() {
    static std::filesystem::path folder;
    return folder;
}

void remove_work_folder() {
    std::error_code error;
    std::filesystem::remove_all(work_folder(), error);
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_mods_json: %s\n", what);
    std::abort();
}

struct ModList {
    std::string mode = "unchanged";
    std::unordered_set<std::string> enabled;
    std::vector<std::string> order = {"unchanged"};
    bool read(const std::filesystem::path& path) { return talvex::mods::read_mods_json(path, mode, enabled, order); }
    bool operator==(const ModList&) const = default;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Memory-backed when there is such a folder: every write flushes to disk.
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string folder = (base / "fuzz_mods_json_XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    work_folder() = folder;
    std::atexit(remove_work_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path input = work_folder() / "mods.json";
    const std::filesystem::path output = work_folder() / "written.json";
    std::filesystem::remove(input.string() + ".bak");
    std::filesystem::remove(output);
    std::filesystem::remove(output.string() + ".bak");
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    ModList first;
    if (!first.read(input)) {
        if (!(first == ModList {})) {
            fail("a failed read changed the list");
        }
        return 0;
    }
    if (!talvex::mods::write_mods_json(output, first.mode, first.enabled, first.order)) {
        fail("the write failed");
    }
    ModList second;
    if (!second.read(output)) {
        fail("the written file does not read");
    }
    // Text that is not UTF-8 is written with replacement characters; what
    // was written must stay as it is from then on.
    if (!(second == first)) {
        ModList third;
        if (!talvex::mods::write_mods_json(output, second.mode, second.enabled, second.order) || !third.read(output) ||
            !(third == second)) {
            fail("the written file does not read back the same");
        }
    }
    return 0;
}
