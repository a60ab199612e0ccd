#pragma once
// The microcode families' command tables and the database that identifies a
// graphics task's microcode.
//
// A task names its RSP microcode only by the RDRAM addresses of its text and
// data segments. Detection digests a prefix of each segment with XXH3-64
// (seed 0, over RDRAM as the host holds it) and looks the digests up in two
// tables of known prefixes, one per segment; the description the two matching
// rows share decides the family and two per-version properties (no near
// clipping, point lighting). A family's record is built on its first
// selection and kept for the life of the manager.
//
// The database holds every known version and the prefix size of every row;
// only the rows that tell this game's microcode apart carry a digest. A row
// without one never matches.
//
// Graphics thread only; the one-time sort of the tables runs in the first
// construction.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "ostrel/interpreter/microcode_family.h"

namespace Ostrel {

// One known microcode version.
struct GBIDescription {
    static constexpr std::uint32_t noNFlag = GBI::noNFlag;
    static constexpr std::uint32_t special1Flag = 0x1000000; // the special-1 command resets

    std::string_view name;
    GBIUCode ucode = GBIUCode::None;
    std::uint32_t flags = 0;
    bool pointLighting = false;
};

// A row of a segment table: the digest of the segment's first `size` bytes
// and the versions whose segment starts that way.
struct GBISegment {
    std::uint32_t size = 0;
    std::optional<std::uint64_t> hash; // none: the row never matches
    std::array<const GBIDescription*, 3> gbis = {};

    bool names(const GBIDescription* description) const;
};

class GBIManager {
public:
    static constexpr std::uint32_t extendedFunctionCount = 53;
    // A row whose digest is all ones prints the digest it saw.
    static constexpr std::uint64_t printHash = 0xFFFFFFFFFFFFFFFFull;

    // Twelve empty records and the extended command table; the first
    // construction in the process sorts the database by prefix size.
    GBIManager();
    GBIManager(const GBIManager&) = delete;
    GBIManager& operator=(const GBIManager&) = delete;

    // The record of the microcode whose segments start at `textAddress` and
    // `dataAddress` (masked by the caller), built on its family's first
    // selection and given the version's flags; null when the microcode is
    // not recognised (the reason goes to standard error). Reads only the
    // first `rdramSize` bytes of `rdram`.
    GBI* getGBIForUCode(const std::uint8_t* rdram, std::uint64_t rdramSize, std::uint32_t textAddress, std::uint32_t dataAddress);
    // The record of raw RDP lists, built on the first call.
    GBI* getGBIForRDP();
    // The dispatcher of the extended commands.
    GBIFunction getExtendedFunction() const;
    // What the data segment tells of an unrecognised microcode: its name and
    // sizes, on standard error.
    void printUCodeInfo(const std::uint8_t* rdram, std::uint64_t rdramSize, std::uint32_t dataAddress) const;

    // Whether the family has command handlers beyond the RDP commands: only
    // such a family's display lists can be walked (nothing else ends a walk).
    static bool familyWalkable(GBIUCode ucode);

    // The segment tables in their sorted order.
    static const std::vector<GBISegment>& textSegments();
    static const std::vector<GBISegment>& dataSegments();
    // Every known version.
    static const std::vector<const GBIDescription*>& descriptions();

    std::array<GBI, gbiUCodeCount> gbis;
    // The extended commands by index (shared by every family); null entries
    // are skipped.
    std::array<GBIFunction, extendedFunctionCount> extendedFunctions = {};
    // The version the last successful detection chose.
    const GBIDescription* selectedDescription = nullptr;
};

namespace test_hooks {
// The known version of that name, or null.
const GBIDescription* findGBIDescription(std::string_view name);
// Adds a row naming the given versions (which must exist) to a table, after
// the rows of the same size.
void addTextSegment(std::uint32_t size, std::uint64_t hash, std::initializer_list<std::string_view> names);
void addDataSegment(std::uint32_t size, std::uint64_t hash, std::initializer_list<std::string_view> names);
// Puts both tables back to the built-in rows.
void restoreGBIDatabase();
} // namespace test_hooks

} // namespace Ostrel
