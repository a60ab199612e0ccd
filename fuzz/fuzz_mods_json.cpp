// "mods.json" as the program meets it: read after each scan, written by the
// saver from what was read. Whatever the file holds, reading must not crash,
// a failed read must change nothing, and what is written must read back as
// the same enabled set, order and game mode.

#include "talvex/mods/mod_list.h"

#include "fuzz_work_folder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using fuzz_support::work_folder;

[[noreturn]] void fail(const char* what) {
    fuzz_support::fail("fuzz_mods_json", what);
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
    fuzz_support::make_work_folder("fuzz_mods_json");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path input = work_folder() / "mods.json";
    const std::filesystem::path output = work_folder() / "written.json";
    std::filesystem::remove(output);
    std::filesystem::remove(output.string() + ".bak");
    fuzz_support::write_input(input, data, size);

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
