// A texture pack's database and archive together, resolved into the pack's
// lookup map and preload set. The input holds the database text's length
// (4 bytes, little-endian), the text, then the archive.
// Invariants beyond the sanitizers': every record names an entry of the
// archive by a plain path inside the pack (no "..", ".", empty part or
// root) under the hash it is keyed by, and every preload path is a record's.

#include "fuzz_work_folder.h"
#include "two_files_input.h"

#include "ostrel/memory/file_system.h"
#include "ostrel/memory/file_system_zip.h"
#include "ostrel/memory/replacement_database.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>

namespace {

[[noreturn]] void fail(const char* what) {
    fuzz_support::fail("fuzz_ostrel_pack_paths", what);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::make_work_folder("fuzz_ostrel_pack_paths");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [text, archive] = fuzz_support::split_two_files<std::uint32_t>(data, size);
    Ostrel::ReplacementDatabase database;
    try {
        Ostrel::from_json(nlohmann::json::parse(text.begin(), text.end()), database);
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    const std::filesystem::path path = fuzz_support::work_folder() / "pack.osz";
    fuzz_support::write_input(path, archive.data(), archive.size());
    const std::unique_ptr<Ostrel::FileSystemZip> pack = Ostrel::FileSystemZip::create(path, "");
    if (pack == nullptr) {
        return 0;
    }
    Ostrel::ReplacementLookupMap lookupMap;
    std::unordered_set<std::string> preload;
    database.resolvePaths(pack.get(), 1, lookupMap, preload);
    for (const auto& [hash, check] : lookupMap) {
        if (check.hash != hash || check.directoryIndex != 1) {
            fail("a record is not keyed by its hash");
        }
        if (!pack->exists(check.relativePath)) {
            fail("a record names no entry of the archive");
        }
        const std::optional<std::string> plain = Ostrel::normalizePackPath(check.relativePath);
        if (!plain || *plain != check.relativePath) {
            fail("a record's path is not a plain path inside the pack");
        }
    }
    for (const std::string& preloadPath : preload) {
        bool named = false;
        for (const auto& [hash, check] : lookupMap) {
            named = named || check.relativePath == preloadPath;
        }
        if (!named) {
            fail("a preload path is no record's");
        }
    }
    return 0;
}
