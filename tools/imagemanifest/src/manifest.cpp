/*
 * Turns a JSON manifest into a filled RomBuilder, and from that into a ROM image with a matching
 * game entry. Manifest::from_text parses the text and hands it to a Reader, which checks the
 * top-level keys first and then encodes each section into bytes for the builder. A Where travels
 * down with the JSON values, so that a failure at any depth can name its entry. Errors the builder
 * throws as std::invalid_argument are rethrown as ManifestError. Nothing is laid out as an image
 * until Manifest::build runs, so callers can still copy the builder and add to it.
 */
#include "imagemanifest/manifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace imagemanifest {

namespace {

using nlohmann::json;

// One row of the generated table; game_address compares the name as a whole, case included.
struct GameName {
    std::string_view name;
    std::uint32_t address;
};
// Every named game address (generated from translated/game/*.h and the
// routine lists at build time).
constexpr GameName game_names[] = {
#include "imagemanifest/game_names.inc"
};

// Where a problem is: the manifest's name and the path of the entry.
class Where {
public:
    Where(std::string source, std::string path) : source_(std::move(source)), path_(std::move(path)) {}
    // Each step returns a longer copy and leaves the original usable for sibling entries. Starting
    // from an empty path, ["words"], [0] and ["at"] give "words", "words[0]" and "words[0].at".
    Where operator[](std::string_view key) const { return {source_, path_.empty() ? std::string(key) : path_ + "." + std::string(key)}; }
    Where operator[](std::size_t index) const { return {source_, path_ + "[" + std::to_string(index) + "]"}; }
    [[noreturn]] void fail(const std::string& what) const {
        throw ManifestError(source_ + ": " + (path_.empty() ? "" : path_ + ": ") + what);
    }
    const std::string& source() const { return source_; }

private:
    std::string source_;
    std::string path_;
};

// The result refers into the given object, so the document must outlive it. On a value that is not
// an object, find returns end(), so a malformed entry is also reported as lacking the key.
const json& member(const json& object, std::string_view key, const Where& where) {
    const auto it = object.find(key);
    if (it == object.end()) {
        where.fail("missing \"" + std::string(key) + "\"");
    }
    return *it;
}

// Reads an optional sign, then decimal digits or "0x" and hex digits; "-0x10" gives -16. It
// returns nothing instead of failing, because integer() uses that result to go on and try the text
// as a game name.
std::optional<std::int64_t> parse_number_text(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const bool negative = text.front() == '-';
    if (negative || text.front() == '+') {
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Catches a lone sign, which leaves no digits, and bounds the length before conversion.
    if (text.empty() || text.size() > 16) {
        return std::nullopt;
    }
    // strtoull needs a terminated string, which a string_view does not promise.
    const std::string digits(text);
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(digits.c_str(), &end, base);
    // The end check rejects trailing characters, so "12ab" is not read as 12. The 40-bit limit
    // leaves room to negate the value and to add an offset to an address in 64 bits.
    if (errno != 0 || end != digits.c_str() + digits.size() || v > 0xFFFFFFFFFFull) {
        return std::nullopt;
    }
    return negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
}

// A number, a "0x…" text or a game name with an optional "+0x…"/"-0x…".
std::int64_t integer(const json& v, const Where& where) {
    // The JSON library keeps non-negative integers as unsigned, so the limit is checked here,
    // before the cast could turn a huge value negative. Only negative numbers from parsed text
    // reach the next branch.
    if (v.is_number_unsigned()) {
        const std::uint64_t u = v.get<std::uint64_t>();
        if (u > 0xFFFFFFFFFFull) {
            where.fail(std::to_string(u) + " is too large");
        }
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) {
        return v.get<std::int64_t>();
    }
    if (!v.is_string()) {
        where.fail("expected an integer, a \"0x…\" text or a game name, found " + v.dump());
    }
    const std::string& text = v.get_ref<const std::string&>();
    // Numbers are tried before names, so a text that reads as a number is never looked up.
    if (const auto n = parse_number_text(text)) {
        return *n;
    }
    std::string_view name = text;
    std::int64_t offset = 0;
    // The last sign splits name from offset: "frame::frame_counter+0x10" becomes the name and
    // "+0x10", which parses to 16 with its sign. A sign in first position is no separator, since
    // the name before it would be empty.
    if (const std::size_t sign = name.find_last_of("+-"); sign != std::string_view::npos && sign > 0) {
        const auto off = parse_number_text(name.substr(sign));
        if (!off) {
            where.fail("bad offset in \"" + text + "\"");
        }
        offset = *off;
        name = name.substr(0, sign);
    }
    const auto address = game_address(name);
    if (!address) {
        where.fail("no game address is named \"" + std::string(name) + "\" (names come from translated/game/*.h and the routine lists)");
    }
    return static_cast<std::int64_t>(*address) + offset;
}

// An integer that fits in `bits` bits, signed or not; its two's complement.
std::uint64_t sized(const json& v, unsigned bits, const Where& where) {
    // The accepted range joins the signed and unsigned ranges of the width: for 8 bits it is -128
    // to 255. The mask then gives -1 and 255 the same result, 0xFF. Callers pass 8, 16 or 32 bits.
    const std::int64_t n = integer(v, where);
    const std::int64_t min = -(std::int64_t(1) << (bits - 1));
    const std::int64_t max = (std::int64_t(1) << bits) - 1;
    if (n < min || n > max) {
        where.fail(std::to_string(n) + " does not fit in " + std::to_string(bits) + " bits");
    }
    return static_cast<std::uint64_t>(n) & (bits == 64 ? ~0ull : (1ull << bits) - 1);
}

// Negative numbers are accepted too and wrap to 32 bits, so -0x7FFFF000 names the same address as
// 0x80001000.
std::uint32_t address(const json& v, const Where& where) {
    return static_cast<std::uint32_t>(sized(v, 32, where));
}

// Integers pass as well, but texts do not, so hex and game names cannot be used for floating
// values.
double real(const json& v, const Where& where) {
    if (!v.is_number()) {
        where.fail("expected a number, found " + v.dump());
    }
    return v.get<double>();
}

// Takes the highest wanted byte first: 0x1234 in two bytes is shifted by 8 and then by 0, giving
// 12 34. Bits above the requested width are dropped.
std::vector<std::uint8_t> big_endian(std::uint64_t v, unsigned bytes) {
    std::vector<std::uint8_t> out(bytes);
    for (unsigned i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
    }
    return out;
}

std::vector<std::uint8_t> hex_bytes(const json& v, const Where& where) {
    if (!v.is_string()) {
        where.fail("expected hex digits in a text");
    }
    std::vector<std::uint8_t> out;
    // Holds the first digit of a pair until the second arrives, and -1 between pairs. For "1F" it
    // holds 1, and then 1 << 4 | 15 yields 0x1F. Blanks are skipped even inside a pair.
    int high = -1;
    for (char c : v.get_ref<const std::string&>()) {
        if (c == ' ' || c == '\n' || c == '\t') {
            continue;
        }
        int d = -1;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            where.fail(std::string("'") + c + "' is not a hex digit");
        }
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    // A digit still waiting here has no partner; an empty text passes and yields no bytes.
    if (high >= 0) {
        where.fail("odd number of hex digits");
    }
    return out;
}

std::vector<std::uint8_t> read_binary(const std::filesystem::path& file, const Where& where) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        where.fail("cannot read " + file.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The encoded bytes of one value of a scalar type.
struct Scalar {
    std::string_view type;
    unsigned bytes;
    bool floating;
};
// The order matters: Reader::read picks the types of the plain lists from this table by index.
constexpr Scalar scalars[] = {
    {"u8", 1, false},
    {"s8", 1, false},
    {"u16", 2, false},
    {"s16", 2, false},
    {"u32", 4, false},
    {"s32", 4, false},
    {"f32", 4, true},
    {"f64", 8, true},
};

// Both branches end in big_endian, so the host's byte order never reaches the image. An f32 is
// rounded from double to float first, and its bit pattern is written: 1.5 is 0x3FC00000, stored as
// 3F C0 00 00.
std::vector<std::uint8_t> encode(const Scalar& s, const json& v, const Where& where) {
    if (!s.floating) {
        return big_endian(sized(v, 8 * s.bytes, where), s.bytes);
    }
    if (s.bytes == 4) {
        return big_endian(std::bit_cast<std::uint32_t>(static_cast<float>(real(v, where))), 4);
    }
    return big_endian(std::bit_cast<std::uint64_t>(real(v, where)), 8);
}

// Returns a reference into the static table, so it stays valid; a value that is not a text fails
// like an unknown name.
const Scalar& scalar_named(const json& v, const Where& where) {
    if (v.is_string()) {
        for (const Scalar& s : scalars) {
            if (s.type == v.get_ref<const std::string&>()) {
                return s;
            }
        }
    }
    where.fail("unknown type " + v.dump() + " (u8 s8 u16 s16 u32 s32 f32 f64)");
}

// Fills the caller's builder section by section. It keeps a reference to that builder and must not
// outlive it, which holds for the temporary created in from_text.
class Reader {
public:
    Reader(romtools::RomBuilder& builder, const std::filesystem::path& base_dir, std::string source)
        : builder_(builder), base_dir_(base_dir), root_(std::move(source), "") {}

    // Every console-address section writes through here, so that a refusal by the builder is
    // reported with both the entry and the address.
    void code(std::uint32_t at, const std::vector<std::uint8_t>& bytes, const Where& where) {
        try {
            builder_.code_bytes(at, bytes);
        } catch (const std::invalid_argument& e) {
            where.fail(std::string(e.what()) + " (console address " + hex(at) + ")");
        }
    }

    // "words", "halves", "bytes", "floats", "doubles": {"at", "value"} or {"at", "values"}.
    void scalars_at(const json& list, const Scalar& type, const Where& where) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Where w = where[i];
            const json& entry = list[i];
            std::uint32_t at = address(member(entry, "at", w), w["at"]);
            // When an entry has both keys, "values" is used and "value" is ignored.
            if (entry.contains("values")) {
                const json& values = entry["values"];
                if (!values.is_array()) {
                    w["values"].fail("expected a list");
                }
                // The values are packed without gaps and written in one call: three words at
                // 0x80001000 occupy 0x80001000, 0x80001004 and 0x80001008.
                std::vector<std::uint8_t> bytes;
                for (std::size_t k = 0; k < values.size(); ++k) {
                    const auto b = encode(type, values[k], w["values"][k]);
                    bytes.insert(bytes.end(), b.begin(), b.end());
                }
                code(at, bytes, w);
            } else {
                code(at, encode(type, member(entry, "value", w), w["value"]), w);
            }
        }
    }

    void strings(const json& list, const Where& where) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Where w = where[i];
            const json& value = member(list[i], "value", w);
            if (!value.is_string()) {
                w["value"].fail("expected a text");
            }
            const std::string& text = value.get_ref<const std::string&>();
            std::vector<std::uint8_t> bytes(text.begin(), text.end());
            // The terminator is part of what is written, so "text" takes five bytes.
            bytes.push_back(0);
            code(address(member(list[i], "at", w), w["at"]), bytes, w);
        }
    }

    void tables(const json& list, const Where& where) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Where w = where[i];
            const json& table = list[i];
            const std::uint32_t at = address(member(table, "at", w), w["at"]);
            const std::uint32_t stride = static_cast<std::uint32_t>(sized(member(table, "stride", w), 32, w["stride"]));
            const json& fields = member(table, "fields", w);
            const json& records = member(table, "records", w);
            for (std::size_t r = 0; r < records.size(); ++r) {
                const json& record = records[r];
                // One value per field is required up front, which keeps record[f] below within
                // bounds.
                if (!record.is_array() || record.size() != fields.size()) {
                    w["records"][r].fail("expected " + std::to_string(fields.size()) + " values, one per field");
                }
                // Each field is written on its own, so bytes between fields are not touched. With
                // stride 12, the field at offset 4 of record 1 lands at at + 12 * 1 + 4 = at + 16.
                // Fields are looked up again for each record, so a table without records does not
                // have its fields checked.
                for (std::size_t f = 0; f < fields.size(); ++f) {
                    const Where fw = w["fields"][f];
                    const std::uint32_t offset = static_cast<std::uint32_t>(sized(member(fields[f], "offset", fw), 32, fw["offset"]));
                    const Scalar& type = scalar_named(member(fields[f], "type", fw), fw["type"]);
                    code(
                        at + stride * static_cast<std::uint32_t>(r) + offset, encode(type, record[f], w["records"][r][f]), w["records"][r]);
                }
            }
        }
    }

    // Shared by files() and raw(), so "rom_bytes" entries accept "text" and "path" as well as
    // "hex". Unlike strings(), text gets no terminator here.
    std::vector<std::uint8_t> content(const json& entry, const Where& w) {
        int kinds = 0;
        std::vector<std::uint8_t> bytes;
        if (entry.contains("text")) {
            ++kinds;
            if (!entry["text"].is_string()) {
                w["text"].fail("expected a text");
            }
            const std::string& t = entry["text"].get_ref<const std::string&>();
            bytes.assign(t.begin(), t.end());
        }
        if (entry.contains("hex")) {
            ++kinds;
            bytes = hex_bytes(entry["hex"], w["hex"]);
        }
        if (entry.contains("path")) {
            ++kinds;
            if (!entry["path"].is_string()) {
                w["path"].fail("expected a file name");
            }
            // A relative path is resolved against the base directory; an absolute one replaces it,
            // as the / operator of std::filesystem does.
            bytes = read_binary(base_dir_ / entry["path"].get<std::string>(), w["path"]);
        }
        // Counting instead of stopping at the first key catches entries with two sources as well
        // as those with none.
        if (kinds != 1) {
            w.fail("give exactly one of \"text\", \"hex\" and \"path\"");
        }
        return bytes;
    }

    void files(const json& list, const Where& where) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Where w = where[i];
            const json& entry = list[i];
            const json& name = member(entry, "name", w);
            if (!name.is_string()) {
                w["name"].fail("expected a text");
            }
            const std::vector<std::uint8_t> bytes = content(entry, w);
            // Options whose keys are absent keep the defaults of FileOptions.
            romtools::FileOptions options;
            if (entry.contains("align")) {
                options.align = static_cast<std::uint32_t>(sized(entry["align"], 32, w["align"]));
            }
            if (entry.contains("flag")) {
                options.flag = static_cast<std::uint8_t>(sized(entry["flag"], 8, w["flag"]));
            }
            if (entry.contains("listed_size")) {
                options.listed_size = static_cast<std::uint32_t>(sized(entry["listed_size"], 32, w["listed_size"]));
            }
            // Only the builder's std::invalid_argument is translated. A ManifestError, such as one
            // for a bad "level", derives from std::runtime_error and passes through with its more
            // exact path.
            try {
                if (entry.value("compressed", false)) {
                    romtools::DeflateOptions deflate;
                    // The level is read only for compressed files; on other entries the key has no
                    // effect.
                    if (entry.contains("level")) {
                        deflate.level = static_cast<int>(integer(entry["level"], w["level"]));
                    }
                    builder_.compressed_file(name.get<std::string>(), bytes, deflate, options);
                } else {
                    builder_.file(name.get<std::string>(), bytes, options);
                }
            } catch (const std::invalid_argument& e) {
                w.fail(e.what());
            }
        }
    }

    void raw(const json& list, const Where& where) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Where w = where[i];
            // Uses the same parser as console addresses, but the number goes to the builder as a
            // ROM offset without conversion.
            const std::uint32_t offset = address(member(list[i], "offset", w), w["offset"]);
            const auto bytes = content(list[i], w);
            try {
                builder_.rom_bytes(offset, bytes);
            } catch (const std::invalid_argument& e) {
                w.fail(e.what());
            }
        }
    }

    // Checks all top-level keys before touching the builder, then handles the sections in the
    // fixed order below, whatever their order in the document.
    void read(const json& doc) {
        if (!doc.is_object()) {
            root_.fail("expected a JSON object");
        }
        static constexpr std::string_view known[] = {"name", "internal_name", "game_code", "size", "words", "halves", "bytes", "floats",
            "doubles", "strings", "tables", "files", "rom_bytes"};
        // Rejecting unknown keys turns a misspelled section into an error instead of silently
        // missing data. The list check here is what lets the section methods index their argument
        // without testing it.
        for (const auto& [key, value] : doc.items()) {
            if (std::find(std::begin(known), std::end(known), key) == std::end(known)) {
                root_[key].fail("unknown key");
            }
            if (key != "name" && key != "internal_name" && key != "game_code" && key != "size" && !value.is_array()) {
                root_[key].fail("expected a list");
            }
        }
        try {
            if (doc.contains("internal_name")) {
                builder_.internal_name(doc["internal_name"].get<std::string>());
            }
            if (doc.contains("game_code")) {
                builder_.game_code(doc["game_code"].get<std::string>());
            }
        } catch (const std::invalid_argument& e) {
            root_.fail(e.what());
        } catch (const json::exception&) {
            // Asking a JSON value that is not a text for a std::string throws json::exception,
            // which would otherwise escape as something other than ManifestError.
            root_.fail("\"internal_name\" and \"game_code\" are texts");
        }
        if (doc.contains("size")) {
            builder_.size(static_cast<std::uint32_t>(sized(doc["size"], 32, root_["size"])));
        }
        // The indices select u32, u16, u8, f32 and f64 in the scalars table. The unsigned types
        // also take negative values, because sized() accepts them.
        const std::pair<std::string_view, const Scalar*> scalar_lists[] = {
            {"words", &scalars[4]}, {"halves", &scalars[2]}, {"bytes", &scalars[0]}, {"floats", &scalars[6]}, {"doubles", &scalars[7]}};
        for (const auto& [key, type] : scalar_lists) {
            if (doc.contains(key)) {
                scalars_at(doc[key], *type, root_[key]);
            }
        }
        if (doc.contains("strings")) {
            strings(doc["strings"], root_["strings"]);
        }
        if (doc.contains("tables")) {
            tables(doc["tables"], root_["tables"]);
        }
        if (doc.contains("files")) {
            files(doc["files"], root_["files"]);
        }
        if (doc.contains("rom_bytes")) {
            raw(doc["rom_bytes"], root_["rom_bytes"]);
        }
    }

private:
    static std::string hex(std::uint32_t v) {
        // Ten characters and the terminator need 11 bytes.
        char buf[12];
        std::snprintf(buf, sizeof buf, "0x%08X", v);
        return buf;
    }

    romtools::RomBuilder& builder_;
    std::filesystem::path base_dir_;
    Where root_;
};

} // namespace

std::optional<std::uint32_t> game_address(std::string_view name) {
    // The name is tried as given, then inside korvalis::game, then inside korvalis. So
    // "frame::frame_counter" can match through the second form and "game::frame::frame_counter"
    // through the third. The earliest form that matches wins, wherever its row stands in the
    // table.
    const std::string candidates[] = {std::string(name), "korvalis::game::" + std::string(name), "korvalis::" + std::string(name)};
    for (const std::string& candidate : candidates) {
        for (const GameName& g : game_names) {
            if (g.name == candidate) {
                return g.address;
            }
        }
    }
    return std::nullopt;
}

Manifest Manifest::from_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw ManifestError(file.string() + ": cannot be read");
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The manifest's own directory becomes the base, so "path" entries do not depend on the
    // working directory.
    Manifest m = from_text(text, file.string(), file.parent_path());
    // The stem also steps in when "name" is an empty text or not a text: "boot_a.json" gives
    // "boot_a".
    if (m.name_.empty()) {
        m.name_ = file.stem().string();
    }
    return m;
}

Manifest Manifest::from_text(std::string_view text, std::string_view source, const std::filesystem::path& base_dir) {
    // With exceptions turned off, the parser returns a discarded value on bad input, which the
    // next check turns into a ManifestError.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        throw ManifestError(std::string(source) + ": not valid JSON");
    }
    Manifest m;
    // Has to run before the lookups below: it makes sure that the document is an object and that
    // "internal_name" is a text, so get cannot throw there.
    Reader(m.builder_, base_dir, std::string(source)).read(doc);
    if (doc.contains("name")) {
        // A name that is not a text counts as none. Only from_file then supplies one; a manifest
        // made directly from text keeps an empty name.
        m.name_ = doc["name"].is_string() ? doc["name"].get<std::string>() : "";
    }
    if (doc.contains("internal_name")) {
        m.internal_name_ = doc["internal_name"].get<std::string>();
    }
    return m;
}

talvex::GameEntry Manifest::game_entry(const romtools::RomImage& rom) const {
    talvex::GameEntry entry;
    // The digest comes from the argument, so a caller who extended a copy of the builder gets an
    // entry that matches that image.
    entry.rom_hash = rom.digest;
    entry.internal_name = internal_name_;
    entry.display_name = "Test image " + name_;
    entry.game_id = "test." + name_;
    entry.mod_game_id = entry.game_id;
    // Sets the upper 32 bits to ones, which is the 64-bit sign extension of an address whose top
    // bit is set.
    entry.entrypoint_address = 0xFFFFFFFF00000000ull | romtools::code_load_address;
    return entry;
}

BuiltImage Manifest::build() const {
    BuiltImage built;
    try {
        built.rom = builder_.build();
    } catch (const std::invalid_argument& e) {
        // No single entry can be blamed at this stage, so the message starts with the manifest's
        // name instead of a path.
        throw ManifestError(name_ + ": " + e.what());
    }
    // Must follow the build, since the entry copies the finished image's digest.
    built.entry = game_entry(built.rom);
    return built;
}

} // namespace imagemanifest
