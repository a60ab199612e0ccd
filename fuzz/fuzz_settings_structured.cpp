// A settings tab's file and its backup (settings_fuzz.h), mutated as JSON
// documents: a file that parses has one of its members replaced by a value of
// another kind, an edge value or a choice key in another letter case, removed,
// or joined by an unknown one, or the document is nested or cut short; a file
// that does not parse is mutated byte by byte. The checks are the byte-level
// target's.

#include "settings_fuzz.h"

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

const char* const keys[] = {"mode", "count", "scale", "volume", "flag", "name", "unknown", ""};
const char* const choices[] = {"first", "FIRST", "Second", "second", "third", "Third", "", "fourth"};

json edge_value(std::minstd_rand& rng) {
    switch (rng() % 16) {
    case 0: return nullptr;
    case 1: return rng() % 2 == 0;
    case 2: return choices[rng() % std::size(choices)];
    case 3: return std::numeric_limits<std::int64_t>::min();
    case 4: return std::numeric_limits<std::uint64_t>::max();
    case 5: return std::numeric_limits<double>::max();
    case 6: return -std::numeric_limits<double>::denorm_min();
    case 7: return 1e300 * (rng() % 2 == 0 ? 1 : -1);
    case 8: return static_cast<std::int64_t>(rng() % 201) - 100;
    case 9: return static_cast<double>(rng() % 2001) / 1000.0 - 1.0;
    case 10: return json::array({1, "first"});
    case 11: return json::object({{"mode", "first"}});
    case 12: return std::string(rng() % 64, static_cast<char>('a' + rng() % 26));
    case 13: return std::string("\xC3\x28 not UTF-8");
    case 14: return 2147483648.0;
    default: return -0.0;
    }
}

// Mutates one document; false when the text is not JSON.
bool mutate_document(std::string& text, std::minstd_rand& rng) {
    json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        return false;
    }
    if (!document.is_object()) {
        document = rng() % 2 == 0 ? json::object() : json::object({{"mode", document}});
    }
    const char* key = keys[rng() % std::size(keys)];
    switch (rng() % 8) {
    case 0: document.erase(key); break;
    case 1: document = json::array({document}); break;
    case 2: document = json::object({{"storage", document}}); break;
    default: document[key] = edge_value(rng); break;
    }
    // Text that is not UTF-8 (from the byte-level mutations) is kept as it is.
    const int indent = rng() % 2 == 0 ? -1 : static_cast<int>(rng() % 5);
    text = document.dump(indent, ' ', false, json::error_handler_t::ignore);
    if (rng() % 16 == 0 && !text.empty()) {
        text.resize(rng() % text.size()); // cut short, as a crash in the middle of a write would
    }
    return true;
}

std::string as_text(std::span<const std::uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// libFuzzer's own mutator; weak, as the corpus test links this file without
// libFuzzer and never mutates.
extern "C" [[gnu::weak]] std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
    std::minstd_rand rng(seed);
    const auto [file_bytes, backup_bytes] = fuzz_support::split_two_files<std::uint16_t>(data, size);
    std::string file = as_text(file_bytes);
    std::string backup = as_text(backup_bytes);
    std::string& target = rng() % 4 == 0 ? backup : file;
    if (!mutate_document(target, rng)) {
        const std::size_t room = std::min<std::size_t>(max_size, 4096);
        std::vector<std::uint8_t> bytes(target.begin(), target.end());
        bytes.resize(room);
        bytes.resize(LLVMFuzzerMutate(bytes.data(), std::min(target.size(), room), room));
        target.assign(bytes.begin(), bytes.end());
    }
    file.resize(std::min<std::size_t>(file.size(), 0xFFFF));
    const std::uint16_t length = static_cast<std::uint16_t>(file.size());
    std::string out(2, '\0');
    std::memcpy(out.data(), &length, 2);
    out += file;
    out += backup;
    if (out.size() > max_size) {
        return size; // unchanged: the result would not fit
    }
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return settings_fuzz::initialize("fuzz_settings_structured");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return settings_fuzz::test_one_input(data, size);
}
