// Microcode detection: XXH3-64 digests of growing prefixes of the task's
// text and data segments looked up in the database, and the family records
// built on first selection.
#include "ostrel/interpreter/gbi_manager.h"

#include <xxhash.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>

#include "gbi_database.h"
#include "gbi_handlers.h"

namespace Ostrel {

namespace {

// The tables are shared by every manager in the process. Detection finds one row in `text` and one
// in `data`, and a description named by both selects the family record. The search needs both row
// tables in ascending order of size, so any code that adds or reloads rows has to restore that
// order.
struct Database {
    std::vector<GBISegment> text;
    std::vector<GBISegment> data;
    std::vector<const GBIDescription*> descriptions;
};

// Replaces whatever the tables held, so rows added later are dropped too. The rows come back in
// their source order, and the caller has to sort them before any search. It takes the database as
// a parameter because it runs while `database()` is still initialising its static, where calling
// that function again would be undefined.
void loadBuiltInRows(Database& database) {
    const auto text = knownTextSegments();
    const auto data = knownDataSegments();
    database.text.assign(text.begin(), text.end());
    database.data.assign(data.begin(), data.end());
}

Database& database() {
    static Database instance = [] {
        Database built;
        loadBuiltInRows(built);
        for (const GBIDescription& description : knownGBIDescriptions()) {
            // Only the address is kept, and versions are later compared by address, so the
            // descriptions must stay in place for the life of the process.
            built.descriptions.push_back(&description);
        }
        return built;
    }();
    return instance;
}

void sortRows(std::vector<GBISegment>& rows) {
    // Stable, because among rows of equal size and digest the last one wins in `findSegment`;
    // their table order therefore decides the result.
    std::stable_sort(rows.begin(), rows.end(), [](const GBISegment& a, const GBISegment& b) { return a.size < b.size; });
}

// The tables are sorted by prefix size once per process, by the first
// manager: detection visits the rows with one hash state moving forward.
void sortDatabaseOnce() {
    static std::once_flag sorted;
    std::call_once(sorted, [] {
        sortRows(database().text);
        sortRows(database().data);
    });
}

using GBIBuilder = void (*)(GBI& gbi);

// The family's builder; none for `None`, which is recognised but never
// walked.
GBIBuilder builderFor(GBIUCode ucode) {
    switch (ucode) {
    case GBIUCode::F3D:
        return buildF3D;
    case GBIUCode::F3DGE007:
        return buildF3DGE007;
    case GBIUCode::F3DPD:
        return buildF3DPD;
    case GBIUCode::F3DWaveRace:
        return buildF3DWaveRace;
    case GBIUCode::F3DEX:
        return buildF3DEX;
    case GBIUCode::F3DEX2:
        return buildF3DEX2;
    case GBIUCode::F3DZEX2:
        return buildF3DZEX2;
    case GBIUCode::L3DEX2:
        return buildL3DEX2;
    case GBIUCode::S2DEX:
        return buildS2DEX;
    case GBIUCode::S2DEX2:
        return buildS2DEX2;
    default:
        return nullptr;
    }
}

struct HashStateDeleter {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

// The bytes of a segment inside usable RDRAM.
std::uint64_t bytesAvailable(std::uint64_t rdramSize, std::uint32_t address) {
    // The comparison comes first because the unsigned subtraction would wrap for an address past
    // the end. With a size of 0x400000, address 0x3FF000 leaves 0x1000 bytes and address 0x500000
    // leaves 0.
    return address < rdramSize ? rdramSize - address : 0;
}

// The last row (in the sorted order, so the longest prefix) whose digest
// equals that of the segment's first `size` bytes. Rows past the readable
// bytes cannot match.
const GBISegment* findSegment(const std::vector<GBISegment>& rows, const std::uint8_t* bytes, std::uint64_t available) {
    const std::unique_ptr<XXH3_state_t, HashStateDeleter> hashState(XXH3_createState());
    XXH3_64bits_reset(hashState.get());
    std::uint64_t fed = 0;
    const GBISegment* found = nullptr;
    for (const GBISegment& row : rows) {
        if (!row.hash.has_value()) {
            continue;
        }
        // Every later row is at least as long, so the search can stop here. This also keeps the
        // hash from reading past usable RDRAM.
        if (row.size > available) {
            break;
        }
        // Feeds only the bytes not hashed yet; taking a digest leaves the state open for more.
        // Rows of 0x800, 0x1000 and 0x1000 bytes feed 0x800, then another 0x800, then nothing.
        if (row.size > fed) {
            // The bytes are hashed as they lie in host memory, without the reordering
            // `printUCodeInfo` does, so the stored digests must be taken over that same layout.
            XXH3_64bits_update(hashState.get(), bytes + fed, row.size - fed);
            fed = row.size;
        }
        const XXH64_hash_t digest = XXH3_64bits_digest(hashState.get());
        // A row holding this marker instead of a real digest prints the digest of the segment's
        // prefix at that row's size.
        if (*row.hash == GBIManager::printHash) {
            std::printf("HASH: 0x%016llXULL SIZE: 0x%X\n", static_cast<unsigned long long>(digest), row.size);
        }
        if (digest == *row.hash) {
            found = &row;
        }
    }
    return found;
}

GBI& recordOf(std::array<GBI, gbiUCodeCount>& gbis, GBIUCode ucode) {
    return gbis[static_cast<std::size_t>(ucode)];
}

// The big-endian word and halfword at a console offset of a buffer in
// console byte order.
std::uint32_t consoleWord(const std::uint8_t* bytes, std::uint32_t offset) {
    // Each byte is widened before its shift; a plain byte would promote to signed int, and 0x80
    // shifted by 24 does not fit there.
    return (std::uint32_t {bytes[offset]} << 24) | (std::uint32_t {bytes[offset + 1]} << 16) | (std::uint32_t {bytes[offset + 2]} << 8) |
        bytes[offset + 3];
}

std::uint32_t consoleHalf(const std::uint8_t* bytes, std::uint32_t offset) {
    return (std::uint32_t {bytes[offset]} << 8) | bytes[offset + 1];
}

void insertRow(std::vector<GBISegment>& rows, std::uint32_t size, std::uint64_t hash, std::initializer_list<std::string_view> names) {
    sortDatabaseOnce();
    GBISegment row {size, hash, {}};
    std::size_t count = 0;
    for (const std::string_view name : names) {
        const GBIDescription* description = test_hooks::findGBIDescription(name);
        assert(description != nullptr && count < row.gbis.size() && "a row names one to three known versions");
        row.gbis[count++] = description;
    }
    // The new row goes after those of equal size, so it takes precedence over an older row with
    // the same digest. Inserting may move the rows, which invalidates pointers to them.
    const auto at = std::upper_bound(rows.begin(), rows.end(), size, [](std::uint32_t s, const GBISegment& r) { return s < r.size; });
    rows.insert(at, row);
}

} // namespace

bool GBISegment::names(const GBIDescription* description) const {
    // Compares addresses, not name strings. Unused slots are null, so a null argument would match
    // one; callers check for null first.
    return std::find(gbis.begin(), gbis.end(), description) != gbis.end();
}

GBIManager::GBIManager() {
    sortDatabaseOnce();
    fillExtendedFunctions(extendedFunctions);
}

// The record returned belongs to this manager and is shared by all versions of its family:
// selecting another version changes the flags seen through earlier pointers. On failure the result
// is null and the previous selection stays.
GBI* GBIManager::getGBIForUCode(const std::uint8_t* rdram, std::uint64_t rdramSize, std::uint32_t textAddress, std::uint32_t dataAddress) {
    const GBISegment* text = findSegment(textSegments(), rdram + textAddress, bytesAvailable(rdramSize, textAddress));
    const GBISegment* data = findSegment(dataSegments(), rdram + dataAddress, bytesAvailable(rdramSize, dataAddress));
    if (text == nullptr || data == nullptr) {
        std::fputs("Unable to find a matching GBI in the current database. This game is not supported in HLE.\n", stderr);
        printUCodeInfo(rdram, rdramSize, dataAddress);
        return nullptr;
    }
    // The last version the two rows share.
    const GBIDescription* chosen = nullptr;
    // If the text row names A, B and C and the data row names A and B, B is chosen.
    for (const GBIDescription* description : text->gbis) {
        if (description != nullptr && data->names(description)) {
            chosen = description;
        }
    }
    if (chosen == nullptr) {
        std::fputs(
            "Unable to find a GBI that is shared between the text and data segment. Is the GBI database configured incorrectly?\n", stderr);
        return nullptr;
    }
    GBI& gbi = recordOf(gbis, chosen->ucode);
    // `None` marks a record not built yet, so handlers are installed once per family and kept for
    // later selections.
    if (gbi.ucode == GBIUCode::None) {
        gbi.ucode = chosen->ucode;
        // The RDP handlers go in before the family's, because a builder may replace some of them,
        // as F3DEX2 does with the other-mode and image commands.
        gbi.setupRDP(true);
        if (const GBIBuilder builder = builderFor(chosen->ucode)) {
            builder(gbi);
        }
    }
    // Versions of one family differ in these.
    gbi.flags = chosen->flags;
    gbi.pointLighting = chosen->pointLighting;
    selectedDescription = chosen;
    return &gbi;
}

GBI* GBIManager::getGBIForRDP() {
    GBI& gbi = recordOf(gbis, GBIUCode::RDPCommands);
    if (gbi.ucode != GBIUCode::RDPCommands) {
        gbi.ucode = GBIUCode::RDPCommands;
        gbi.setupRDP(false);
    }
    return &gbi;
}

GBIFunction GBIManager::getExtendedFunction() const {
    return dispatchExtended;
}

void GBIManager::printUCodeInfo(const std::uint8_t* rdram, std::uint64_t rdramSize, std::uint32_t dataAddress) const {
    // The first 2048 bytes of the data segment in console order (zeros past
    // usable RDRAM).
    std::array<std::uint8_t, 2048> bytes = {};
    // Rounded down to whole words because the swapped index reaches the end of its word: with 6
    // bytes available, index 4 would read offset 7.
    const std::uint64_t available = std::min<std::uint64_t>(bytes.size(), bytesAvailable(rdramSize, dataAddress)) & ~std::uint64_t {3};
    for (std::uint32_t i = 0; i < available; i++) {
        // Offsets 0, 1, 2, 3 read bytes 3, 2, 1, 0 of each word. Only `i` is swapped, so this
        // relies on a word-aligned `dataAddress`.
        bytes[i] = rdram[dataAddress + (i ^ 3)];
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), available);
    const std::size_t start = text.find("RSP");
    if (start == std::string_view::npos) {
        return;
    }
    std::size_t end = start;
    // The name ends at a newline, a zero or any other byte up to 10. The unsigned cast keeps bytes
    // from 0x80 up from comparing as negative.
    while (end < text.size() && static_cast<std::uint8_t>(text[end]) > 10) {
        end++;
    }
    const std::string_view name = text.substr(start, end - start);
    std::fprintf(stderr, "Detected name in data: %.*s\n", static_cast<int>(name.size()), name.data());
    if (name.size() <= 4) {
        return;
    }
    const auto contains = [&](std::string_view part) { return name.find(part) != std::string_view::npos; };
    if (contains("F3DEX") && contains("2.")) {
        std::fprintf(stderr, "Detected text size is 0x%X\n", consoleWord(bytes.data(), 0x410) + consoleHalf(bytes.data(), 0x414) + 1);
        std::fprintf(stderr, "Estimated data size is 0x%X\n", consoleHalf(bytes.data(), 0x380));
    }
    if (contains("S2DEX") && contains("2.")) {
        std::fprintf(stderr, "Detected text size is 0x%X\n", consoleWord(bytes.data(), 0x31C) + consoleHalf(bytes.data(), 0x320) + 1);
    }
}

bool GBIManager::familyWalkable(GBIUCode ucode) {
    return builderFor(ucode) != nullptr;
}

const std::vector<GBISegment>& GBIManager::textSegments() {
    return database().text;
}

const std::vector<GBISegment>& GBIManager::dataSegments() {
    return database().data;
}

const std::vector<const GBIDescription*>& GBIManager::descriptions() {
    return database().descriptions;
}

namespace test_hooks {

const GBIDescription* findGBIDescription(std::string_view name) {
    for (const GBIDescription* description : database().descriptions) {
        if (description->name == name) {
            return description;
        }
    }
    return nullptr;
}

void addTextSegment(std::uint32_t size, std::uint64_t hash, std::initializer_list<std::string_view> names) {
    insertRow(database().text, size, hash, names);
}

void addDataSegment(std::uint32_t size, std::uint64_t hash, std::initializer_list<std::string_view> names) {
    insertRow(database().data, size, hash, names);
}

void restoreGBIDatabase() {
    // Uses up the one-time sort, which will not run again; the reloaded rows are therefore sorted
    // explicitly below.
    sortDatabaseOnce();
    loadBuiltInRows(database());
    sortRows(database().text);
    sortRows(database().data);
}

} // namespace test_hooks

} // namespace Ostrel
