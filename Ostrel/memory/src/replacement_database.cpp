// The pack database: its JSON form, the hash index, and the resolution of
// Auto operations and shifts through the filters.

#include "ostrel/memory/replacement_database.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

namespace Ostrel {

namespace {

using nlohmann::json;

// One row of a table between enumerators and their JSON text. The first row is also the answer for
// anything the table does not know, so the order of rows matters.
template <typename Enum>
struct EnumeratorText {
    Enum value;
    const char* text;
};

constexpr EnumeratorText<ReplacementAutoPath> autoPathTexts[] = {
    {ReplacementAutoPath::Ostrel, "ostrel"},
    {ReplacementAutoPath::Rice, "rice"},
};
// Unknown text reads as Preload, since that row comes first; a missing key takes the caller's
// fallback instead.
constexpr EnumeratorText<ReplacementOperation> operationTexts[] = {
    {ReplacementOperation::Preload, "preload"},
    {ReplacementOperation::Stream, "stream"},
    {ReplacementOperation::Stall, "stall"},
    {ReplacementOperation::Auto, "auto"},
};
constexpr EnumeratorText<ReplacementShift> shiftTexts[] = {
    {ReplacementShift::None, "none"},
    {ReplacementShift::Half, "half"},
    {ReplacementShift::Auto, "auto"},
};

// Reading a key of something that is not an object is the library's type
// error, as its lookup with a default raises it.
void requireDatabaseObject(const json& value) {
    // Without this test, find() on an array or a number would report the key as absent, and a
    // malformed document would quietly read as defaults.
    if (!value.is_object()) {
        throw json::type_error::create(306, std::string("cannot use value() with ") + value.type_name(), &value);
    }
}

// The enumerator whose text the value equals; the first enumerator for any
// other value (another text, a number, null). `fallback` when the key is
// absent.
template <typename Enum, std::size_t N>
Enum readEnumerator(const json& object, const char* key, Enum fallback, const EnumeratorText<Enum> (&table)[N]) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return fallback;
    }
    for (const EnumeratorText<Enum>& entry : table) {
        if (*found == entry.text) {
            return entry.value;
        }
    }
    return table[0].value;
}

// The reverse of readEnumerator, with the same first-row answer for a value outside the table.
template <typename Enum, std::size_t N>
const char* enumeratorText(Enum value, const EnumeratorText<Enum> (&table)[N]) {
    for (const EnumeratorText<Enum>& entry : table) {
        if (entry.value == value) {
            return entry.text;
        }
    }
    return table[0].text;
}

// A 32-bit number as the library converts it; a fractional or huge number
// is truncated and held inside the range instead of being cast out of it.
std::uint32_t readDatabaseNumber(const json& object, const char* key, std::uint32_t fallback) {
    const auto found = object.find(key);
    if (found != object.end() && found->is_number_float()) {
        const double value = found->get<double>();
        // Written as a negation so that NaN gives 0 too, along with zero and negative numbers.
        if (!(value > 0.0)) {
            return 0;
        }
        // 3.7 becomes 3 and 5e9 becomes 4294967295. The bound is tested before the cast because
        // casting a double outside the range is undefined.
        return value >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : std::uint32_t(value);
    }
    // Integers and a missing key end up here; a string or null under the key raises the library's
    // type error.
    return object.value(key, fallback);
}

ReplacementConfiguration readConfiguration(const json& object) {
    requireDatabaseObject(object);
    ReplacementConfiguration config;
    // A missing version counts as 1, so such a configuration also gets the unshifted default
    // below.
    const std::uint32_t versionRead = readDatabaseNumber(object, "configurationVersion", 1);
    config.autoPath = readEnumerator(object, "autoPath", ReplacementAutoPath::Ostrel, autoPathTexts);
    config.defaultOperation = readEnumerator(object, "defaultOperation", ReplacementOperation::Stream, operationTexts);
    // Layouts before version 3 sampled without the half-texel shift.
    config.defaultShift =
        readEnumerator(object, "defaultShift", versionRead >= 3 ? ReplacementShift::Half : ReplacementShift::None, shiftTexts);
    config.hashVersion = readDatabaseNumber(object, "hashVersion", 1);
    // The version has done its work once the default shift is chosen. The result is in the current
    // layout, whatever version was read.
    config.configurationVersion = ReplacementDatabase::currentConfigurationVersion;
    return config;
}

ReplacementTexture readTexture(const json& object) {
    requireDatabaseObject(object);
    ReplacementTexture texture;
    texture.path = object.value("path", std::string());
    const auto hashes = object.find("hashes");
    if (hashes != object.end()) {
        requireDatabaseObject(*hashes);
        // The legacy key first, so that "ostrel" wins when both are present.
        const std::string legacy = hashes->value("ostrelv1", std::string());
        // A present "ostrel" wins even when its text is empty, because the legacy value is merely
        // the default for a missing key.
        texture.hashes.ostrel = hashes->value("ostrel", legacy);
        texture.hashes.rice = hashes->value("rice", std::string());
    }
    // A missing operation or shift stays Auto and is settled later by resolveOperation and
    // resolveShift.
    texture.operation = readEnumerator(object, "operation", ReplacementOperation::Auto, operationTexts);
    texture.shift = readEnumerator(object, "shift", ReplacementShift::Auto, shiftTexts);
    return texture;
}

// Turns backslashes into slashes, because wildcardMatch compares separators byte by byte and knows
// no escapes.
std::string readWildcard(const json& object) {
    requireDatabaseObject(object);
    std::string wildcard = object.value("wildcard", std::string());
    for (char& c : wildcard) {
        if (c == '\\') {
            c = '/';
        }
    }
    return wildcard;
}

// The array under `key` (empty when absent); anything else is a type error.
const json& readArray(const json& object, const char* key) {
    // Static, because a reference to it is returned. In the other case the reference points into
    // `object`, which has to outlive its use.
    static const json emptyArray = json::array();
    const auto found = object.find(key);
    if (found == object.end()) {
        return emptyArray;
    }
    if (!found->is_array()) {
        throw json::type_error::create(302, std::string("type must be array, but is ") + found->type_name(), &*found);
    }
    return *found;
}

} // namespace

// Adds the texture, or overwrites the one with the same hash in place, so positions handed out
// earlier stay valid. The comparison uses the parsed number: "0xAB" and "ab" are the same
// replacement.
std::uint32_t ReplacementDatabase::addReplacement(const ReplacementTexture& texture) {
    const std::uint64_t hash = hashFromString(texture.hashes.ostrel);
    const auto found = hashIndex.find(hash);
    if (found != hashIndex.end()) {
        textures[found->second] = texture;
        return found->second;
    }
    const auto position = std::uint32_t(textures.size());
    textures.push_back(texture);
    hashIndex[hash] = position;
    return position;
}

// Returns a copy, or a default-constructed texture for an unknown hash.
ReplacementTexture ReplacementDatabase::getReplacement(std::uint64_t hash) const {
    const auto found = hashIndex.find(hash);
    return found != hashIndex.end() ? textures[found->second] : ReplacementTexture {};
}

// Must run again whenever `textures` is reordered or replaced, as the index stores positions.
// Entries without a hash text are left out, and of two equal hashes the later position wins.
void ReplacementDatabase::buildHashMaps() {
    hashIndex.clear();
    for (std::size_t i = 0; i < textures.size(); i++) {
        if (!textures[i].hashes.ostrel.empty()) {
            hashIndex[hashFromString(textures[i].hashes.ostrel)] = std::uint32_t(i);
        }
    }
}

ReplacementOperation ReplacementDatabase::resolveOperation(const std::string& relativePath, ReplacementOperation operation) const {
    if (operation != ReplacementOperation::Auto) {
        return operation;
    }
    ReplacementOperation result = config.defaultOperation;
    for (const ReplacementOperationFilter& filter : operationFilters) {
        if (wildcardMatch(filter.wildcard, relativePath)) {
            result = filter.operation;
        }
    }
    return result;
}

// Follows the rule of resolveOperation, with the shift filters and the default shift: an explicit
// value stands, otherwise the last matching filter decides.
ReplacementShift ReplacementDatabase::resolveShift(const std::string& relativePath, ReplacementShift shift) const {
    if (shift != ReplacementShift::Auto) {
        return shift;
    }
    ReplacementShift result = config.defaultShift;
    for (const ReplacementShiftFilter& filter : shiftFilters) {
        if (wildcardMatch(filter.wildcard, relativePath)) {
            result = filter.shift;
        }
    }
    return result;
}

// The conversion the JSON library calls for json(database). The version written is the current
// one, which fits because the default shift is written out and no longer depends on the version.
void to_json(json& out, const ReplacementDatabase& database) {
    out = json::object();
    out["configuration"] = {
        {"autoPath", enumeratorText(database.config.autoPath, autoPathTexts)},
        {"configurationVersion", ReplacementDatabase::currentConfigurationVersion},
        {"defaultOperation", enumeratorText(database.config.defaultOperation, operationTexts)},
        {"defaultShift", enumeratorText(database.config.defaultShift, shiftTexts)},
        {"hashVersion", database.config.hashVersion},
    };
    json& textures = out["textures"] = json::array();
    for (const ReplacementTexture& texture : database.textures) {
        // The library turns a braced list of pairs that begin with a string into an object, so
        // "hashes" becomes a nested object.
        json entry = {{"path", texture.path}, {"hashes", {{"ostrel", texture.hashes.ostrel}, {"rice", texture.hashes.rice}}}};
        // Auto is left out, as readTexture gives Auto back for a missing key.
        if (texture.operation != ReplacementOperation::Auto) {
            entry["operation"] = enumeratorText(texture.operation, operationTexts);
        }
        if (texture.shift != ReplacementShift::Auto) {
            entry["shift"] = enumeratorText(texture.shift, shiftTexts);
        }
        textures.push_back(std::move(entry));
    }
    json& operationFilters = out["operationFilters"] = json::array();
    for (const ReplacementOperationFilter& filter : database.operationFilters) {
        operationFilters.push_back({{"wildcard", filter.wildcard}, {"operation", enumeratorText(filter.operation, operationTexts)}});
    }
    json& shiftFilters = out["shiftFilters"] = json::array();
    for (const ReplacementShiftFilter& filter : database.shiftFilters) {
        shiftFilters.push_back({{"wildcard", filter.wildcard}, {"shift", enumeratorText(filter.shift, shiftTexts)}});
    }
    out["extraFiles"] = database.extraFiles;
}

// Builds everything in a local database and moves it over at the end. A type error thrown on the
// way therefore leaves the caller's database as it was.
void from_json(const json& in, ReplacementDatabase& database) {
    requireDatabaseObject(in);
    ReplacementDatabase result;
    const auto configuration = in.find("configuration");
    // Without this section the configuration keeps the defaults of its own type, and
    // readConfiguration is not run.
    if (configuration != in.end()) {
        result.config = readConfiguration(*configuration);
    }
    const json& textures = readArray(in, "textures");
    result.textures.reserve(textures.size());
    for (const json& texture : textures) {
        result.textures.push_back(readTexture(texture));
    }
    for (const json& filter : readArray(in, "operationFilters")) {
        result.operationFilters.push_back(
            {readWildcard(filter), readEnumerator(filter, "operation", ReplacementOperation::Stream, operationTexts)});
    }
    for (const json& filter : readArray(in, "shiftFilters")) {
        result.shiftFilters.push_back({readWildcard(filter), readEnumerator(filter, "shift", ReplacementShift::Half, shiftTexts)});
    }
    result.extraFiles = in.value("extraFiles", std::vector<std::string>());
    // Has to follow the reading of the textures, since the index is made from their positions.
    result.buildHashMaps();
    database = std::move(result);
}

// Indents by four spaces. The library throws when a string is not valid UTF-8, so callers need to
// expect its exception, as saveDatabase does.
std::string writeReplacementDatabase(const ReplacementDatabase& database) {
    return json(database).dump(4) + "\n";
}

// Sixteen lowercase digits padded with zeros, plus the terminator: 0xAB gives "00000000000000ab".
// hashFromString reads the text back to the same number.
std::string hashToString(std::uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof(text), "%016" PRIx64, hash);
    return text;
}

// Reads hexadecimal text much as strtoull does: leading white space and one 0x prefix are passed
// over, and the first other character ends the number. " 0x1Fz" gives 1, then 1 * 16 + 15 = 31.
// Text without digits gives 0, and a number too large for 64 bits gives the maximum.
std::uint64_t hashFromString(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        i++;
    }
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size(); i++) {
        const char c = text[i];
        std::uint64_t digit;
        if (c >= '0' && c <= '9') {
            digit = std::uint64_t(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = std::uint64_t(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = std::uint64_t(c - 'A' + 10);
        } else {
            break;
        }
        // Tested before the shift, which would push the top four bits out. The flag stays set once
        // raised. Leading zeros do no harm, so text longer than sixteen digits can still fit.
        overflow = overflow || value > (std::numeric_limits<std::uint64_t>::max() >> 4);
        value = (value << 4) | digit;
    }
    return overflow ? std::numeric_limits<std::uint64_t>::max() : value;
}

// Compares the last four characters without regard to ASCII case and leaves the rest of the path
// as it is: "a.b.PNG" gives "a.b". Other extensions stay.
std::string removeKnownExtension(const std::string& path) {
    if (path.size() < 4) {
        return path;
    }
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return tail == ".dds" || tail == ".png" ? path.substr(0, path.size() - 4) : path;
}

// Matches the whole path, with case. A star takes any run of bytes, slashes and the empty run
// included, and a question mark takes exactly one. Going back to the latest star is enough, since
// it can absorb whatever an earlier star might have taken. For "*ab" and "aab", the star first
// takes nothing and "b" fails against the second "a"; the star then takes one byte and "ab" fits.
bool wildcardMatch(std::string_view pattern, std::string_view path) {
    std::size_t p = 0;
    std::size_t q = 0;
    std::size_t afterStar = std::string_view::npos;
    std::size_t starPath = 0;
    while (p < path.size()) {
        // Tested before the literal comparison, so that a star in the path itself does not use up
        // the pattern's star as a plain character.
        if (q < pattern.size() && pattern[q] == '*') {
            afterStar = ++q;
            starPath = p;
        } else if (q < pattern.size() && (pattern[q] == '?' || pattern[q] == path[p])) {
            p++;
            q++;
        } else if (afterStar != std::string_view::npos) {
            // The last star takes one more byte; the pattern resumes after it.
            q = afterStar;
            p = ++starPath;
        } else {
            return false;
        }
    }
    // The path is used up here, and stars left at the end of the pattern match nothing.
    while (q < pattern.size() && pattern[q] == '*') {
        q++;
    }
    return q == pattern.size();
}

} // namespace Ostrel
