// A texture pack's database ("ostrel.json") as the pack loader reads it.
// Invariants beyond the sanitizers': a file that reads is written back, and
// what is written reads back to the same database (configuration, entries,
// filters, extra files and the hash index); a file that does not read is
// refused with the JSON library's own errors.

#include "fuzz_work_folder.h"

#include "ostrel/memory/replacement_database.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace {

[[noreturn]] void fail(const char* what) {
    fuzz_support::fail("fuzz_ostrel_pack_database", what);
}

bool sameDatabase(const Ostrel::ReplacementDatabase& a, const Ostrel::ReplacementDatabase& b) {
    return a.config == b.config && a.textures == b.textures && a.operationFilters == b.operationFilters &&
        a.shiftFilters == b.shiftFilters && a.extraFiles == b.extraFiles && a.hashIndex == b.hashIndex;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Ostrel::ReplacementDatabase database;
    try {
        Ostrel::from_json(nlohmann::json::parse(data, data + size), database);
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    Ostrel::ReplacementDatabase again;
    try {
        Ostrel::from_json(nlohmann::json::parse(Ostrel::writeReplacementDatabase(database)), again);
    } catch (const nlohmann::json::exception&) {
        fail("a written database does not read back");
    }
    if (!sameDatabase(database, again)) {
        fail("a written database reads back different");
    }
    return 0;
}
