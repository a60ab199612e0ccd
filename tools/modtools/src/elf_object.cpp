// A relocatable MIPS ELF object turned into a code mod's symbol file.
#include "modtools/elf_object.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>

namespace modtools {

namespace {

constexpr std::uint32_t sht_symtab = 2;
constexpr std::uint32_t sht_rel = 9;
constexpr std::uint8_t stt_func = 2;
// These numbers also go unchanged into SymbolReloc::type, which uses the same MIPS ELF numbering.
constexpr std::uint32_t r_mips_32 = 2;
constexpr std::uint32_t r_mips_26 = 4;
constexpr std::uint32_t r_mips_hi16 = 5;
constexpr std::uint32_t r_mips_lo16 = 6;

// Being noreturn lets callers such as function_index_of end with this call and no return value.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("ELF fixture: " + what);
}

// The meaning of `link` and `info` depends on the type: for a symbol table `link` is the index of
// its string table, for a REL section `info` is the index of the section it patches.
struct ElfSection {
    std::string name;
    std::uint32_t type = 0, offset = 0, size = 0, link = 0, info = 0;
};
// In a relocatable object `value` is an offset inside the symbol's section, not an address.
// Section 0 means the symbol is undefined here.
struct ElfSymbol {
    std::string name;
    std::uint32_t value = 0, size = 0;
    std::uint8_t type = 0;
    std::uint16_t section = 0;
};
// `offset` is the place to patch, counted from the start of the patched section, and `symbol` is
// an index into Object::symbols().
struct ElfRel {
    std::uint32_t offset = 0, symbol = 0, type = 0;
};

// Holds the whole file in memory and parses sections and symbols in the constructor, so an
// instance that exists has been read completely. Relocations and section contents are extracted on
// request as copies, which callers may change without touching the object.
class Object {
public:
    explicit Object(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            fail("cannot open " + path);
        }
        bytes_.assign(std::istreambuf_iterator<char>(file), {});
        // 52 bytes is the size of a 32-bit ELF header. The size test comes first so that the byte
        // tests, and the header reads below, stay inside the buffer. Byte 4 is the class (1 for
        // 32-bit) and byte 5 the byte order (2 for big-endian).
        if (bytes_.size() < 52 || bytes_[0] != 0x7F || bytes_[1] != 'E' || bytes_[4] != 1 || bytes_[5] != 2) {
            fail(path + " is no 32-bit big-endian ELF file");
        }
        // The header gives the file offset of the section headers, their count, and the index of
        // the section that holds the section names.
        const std::uint32_t shoff = u32(0x20);
        const std::uint16_t shnum = u16(0x30);
        const std::uint16_t shstrndx = u16(0x32);
        for (std::uint16_t i = 0; i < shnum; ++i) {
            const std::uint32_t at = shoff + 40u * i;
            ElfSection section;
            section.type = u32(at + 4);
            section.offset = u32(at + 16);
            section.size = u32(at + 20);
            section.link = u32(at + 24);
            section.info = u32(at + 28);
            sections_.push_back(section);
            // Names wait for a second pass, because the string table they point into may come
            // later than the sections that use it.
            name_offsets_.push_back(u32(at));
        }
        for (std::size_t i = 0; i < sections_.size(); ++i) {
            sections_[i].name = string_at(sections_.at(shstrndx), name_offsets_[i]);
        }
        for (const ElfSection& section : sections_) {
            if (section.type != sht_symtab) {
                continue;
            }
            // Symbol entries are 16 bytes. All of them are kept, the empty entry 0 too, because
            // relocations refer to symbols by their position in the table.
            for (std::uint32_t at = section.offset; at + 16 <= section.offset + section.size; at += 16) {
                ElfSymbol symbol;
                symbol.name = string_at(sections_.at(section.link), u32(at));
                symbol.value = u32(at + 4);
                symbol.size = u32(at + 8);
                // The low four bits are the symbol's type; the upper four hold its binding, which
                // is not needed here.
                symbol.type = static_cast<std::uint8_t>(bytes_.at(at + 12) & 0xF);
                symbol.section = u16(at + 14);
                symbols_.push_back(symbol);
            }
        }
    }

    std::optional<std::size_t> section_index(const std::string& name) const {
        for (std::size_t i = 0; i < sections_.size(); ++i) {
            if (sections_[i].name == name) {
                return i;
            }
        }
        return std::nullopt;
    }
    std::vector<std::uint8_t> contents(std::size_t index) const {
        const ElfSection& s = sections_.at(index);
        return {bytes_.begin() + s.offset, bytes_.begin() + s.offset + s.size};
    }
    // The REL entries that apply to section `index`.
    std::vector<ElfRel> relocations(std::size_t index) const {
        std::vector<ElfRel> rels;
        for (const ElfSection& s : sections_) {
            if (s.type != sht_rel || s.info != index) {
                continue;
            }
            for (std::uint32_t at = s.offset; at + 8 <= s.offset + s.size; at += 8) {
                const std::uint32_t info = u32(at + 4);
                // The info word packs the symbol index above an 8-bit type: 0x00000504 is symbol 5
                // with type 4, a jump.
                rels.push_back(ElfRel {u32(at), info >> 8, info & 0xFF});
            }
        }
        return rels;
    }
    const std::vector<ElfSymbol>& symbols() const { return symbols_; }

private:
    std::uint32_t u32(std::size_t at) const {
        if (at + 4 > bytes_.size()) {
            fail("read past the end of the object");
        }
        return static_cast<std::uint32_t>(bytes_[at]) << 24 | static_cast<std::uint32_t>(bytes_[at + 1]) << 16 |
            static_cast<std::uint32_t>(bytes_[at + 2]) << 8 | bytes_[at + 3];
    }
    std::uint16_t u16(std::size_t at) const {
        if (at + 2 > bytes_.size()) {
            fail("read past the end of the object");
        }
        return static_cast<std::uint16_t>(bytes_[at] << 8 | bytes_[at + 1]);
    }
    // `offset` counts from the start of the string table. The text ends at the first zero byte, or
    // at the end of the file if none comes.
    std::string string_at(const ElfSection& table, std::uint32_t offset) const {
        std::string text;
        for (std::size_t at = table.offset + offset; at < bytes_.size() && bytes_[at] != 0; ++at) {
            text.push_back(static_cast<char>(bytes_[at]));
        }
        return text;
    }

    std::vector<std::uint8_t> bytes_;
    std::vector<ElfSection> sections_;
    std::vector<std::uint32_t> name_offsets_;
    std::vector<ElfSymbol> symbols_;
};

std::uint32_t word_at(const std::vector<std::uint8_t>& bytes, std::uint32_t offset) {
    if (offset + 4 > bytes.size()) {
        fail("relocation outside its section");
    }
    return static_cast<std::uint32_t>(bytes[offset]) << 24 | static_cast<std::uint32_t>(bytes[offset + 1]) << 16 |
        static_cast<std::uint32_t>(bytes[offset + 2]) << 8 | bytes[offset + 3];
}
// Has no range check of its own: the caller reads the same offset through word_at first, which
// rejects a word outside the section.
void set_word(std::vector<std::uint8_t>& bytes, std::uint32_t offset, std::uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(word >> (24 - 8 * i));
    }
}

// The position in the list is the index written into the symbol file, so the side table's order
// matters. With duplicates the first one counts.
template <typename T>
std::uint32_t index_of(const std::vector<T>& list, const T& value, const std::string& what) {
    const auto found = std::find(list.begin(), list.end(), value);
    if (found == list.end()) {
        fail(what + " \"" + std::string(value) + "\" is not in the side table");
    }
    return static_cast<std::uint32_t>(found - list.begin());
}

// The object's sections that become the mod's, in mod order.
std::vector<std::size_t> mod_sections(const Object& object) {
    std::vector<std::size_t> sections;
    // A section the object lacks is skipped and the numbering closes up, so an object without
    // ".text" has ".data" as section 0.
    for (const char* name : {".text", ".data"}) {
        if (const auto index = object.section_index(name)) {
            sections.push_back(*index);
        }
    }
    return sections;
}

using FunctionList = std::vector<std::pair<std::string, std::pair<std::size_t, std::uint32_t>>>;

// Function symbols by (mod section, offset), in function-index order.
FunctionList functions_of(const Object& object, const std::vector<std::size_t>& sections) {
    FunctionList functions;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        std::vector<const ElfSymbol*> found;
        for (const ElfSymbol& symbol : object.symbols()) {
            if (symbol.type == stt_func && symbol.section == sections[s]) {
                found.push_back(&symbol);
            }
        }
        // The symbol table need not be in address order, but function indexes must be. Values are
        // offsets within one section here, so they compare directly.
        std::sort(found.begin(), found.end(), [](const ElfSymbol* a, const ElfSymbol* b) { return a->value < b->value; });
        for (const ElfSymbol* symbol : found) {
            // Stores the mod's section number `s`, not the ELF section index, since linked_section
            // filters by it.
            functions.push_back({symbol->name, {s, symbol->value}});
        }
    }
    return functions;
}

// Link addresses: the text first, each section 16-byte aligned after the last.
std::vector<std::uint32_t> link_addresses(const Object& object, const std::vector<std::size_t>& sections) {
    std::vector<std::uint32_t> addresses;
    std::uint32_t next = elf_text_address;
    for (const std::size_t index : sections) {
        addresses.push_back(next);
        // Adding 15 and clearing the low four bits rounds up: a text of 0x24 bytes ends at
        // 0x80100024, so the data starts at 0x80100030. An empty section takes no room, and the
        // next one gets the same address.
        next = (next + static_cast<std::uint32_t>(object.contents(index).size()) + 15) & ~15u;
    }
    return addresses;
}

// The relocation of a call of an undefined symbol: an import, an event or a
// game function.
SymbolReloc undefined_symbol_reloc(const ElfRel& rel, const ElfSymbol& symbol, const CodeModSideTable& side) {
    // The symbol has no address at this point, so there is nothing to split into halves or store
    // as a word. Only the 26-bit jump field is accepted.
    if (rel.type != r_mips_26) {
        fail("undefined symbol \"" + symbol.name + "\" used other than by jal");
    }
    const auto game = std::find_if(side.game_functions.begin(), side.game_functions.end(),
        [&](const CodeModSideTable::GameFunction& g) { return g.symbol == symbol.name; });
    const auto import =
        std::find_if(side.imports.begin(), side.imports.end(), [&](const CodeModSideTable::Import& i) { return i.symbol == symbol.name; });
    // A game function wins over an import of the same name, and an import over an event. A symbol
    // found in none of the three lists ends in index_of's error.
    if (game != side.game_functions.end()) {
        return SymbolReloc {rel.offset, r_mips_26, game->offset, game->section_rom};
    }
    if (import != side.imports.end()) {
        return SymbolReloc {rel.offset, r_mips_26, static_cast<std::uint32_t>(import - side.imports.begin()), import_target};
    }
    return SymbolReloc {rel.offset, r_mips_26, index_of(side.events, symbol.name, "event"), event_target};
}

// The addend of relocation `r` of `rels`, read from the words as the object
// holds them (`unpatched`): a HI16/LO16 pair reads its partner before that
// one was patched.
std::uint32_t relocation_addend(const std::vector<ElfRel>& rels, std::size_t r, const std::vector<std::uint8_t>& unpatched) {
    const ElfRel& rel = rels[r];
    const std::uint32_t word = word_at(unpatched, rel.offset);
    if (rel.type == r_mips_32) {
        return word;
    }
    if (rel.type == r_mips_26) {
        // The jump field counts words, so it is shifted back to bytes.
        return (word & 0x03FFFFFFu) << 2;
    }
    if (rel.type != r_mips_hi16 && rel.type != r_mips_lo16) {
        fail("relocation type " + std::to_string(rel.type) + " is not supported");
    }
    // The pair's high half comes from the HI16, the low half from the LO16
    // that follows it (or the one it follows).
    std::optional<std::uint32_t> hi;
    std::optional<std::uint32_t> lo;
    if (rel.type == r_mips_hi16) {
        hi = word & 0xFFFF;
        // Other relocations may stand between the two halves, so the search runs on to the first
        // LO16 against the same symbol.
        for (std::size_t n = r + 1; n < rels.size() && !lo; ++n) {
            if (rels[n].type == r_mips_lo16 && rels[n].symbol == rel.symbol) {
                lo = word_at(unpatched, rels[n].offset) & 0xFFFF;
            }
        }
    } else {
        lo = word & 0xFFFF;
        // Walks backwards from r - 1 to the nearest HI16 of the symbol. Testing before the
        // decrement lets the unsigned counter stop at 0, and several LO16s can share one HI16.
        for (std::size_t n = r; n-- > 0 && !hi;) {
            if (rels[n].type == r_mips_hi16 && rels[n].symbol == rel.symbol) {
                hi = word_at(unpatched, rels[n].offset) & 0xFFFF;
            }
        }
    }
    if (!hi || !lo) {
        fail("unpaired HI16/LO16 relocation");
    }
    // The low half is signed, as the instructions that use it add it with sign extension. Halves
    // 0x0001 and 0x8000 give 0x10000 - 0x8000 = 0x8000.
    return (*hi << 16) + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(*lo)));
}

// The word of a relocation of `type` with the linked address put in.
std::uint32_t patched_word(std::uint32_t type, std::uint32_t word, std::uint32_t linked) {
    switch (type) {
    case r_mips_32:
        return linked;
    case r_mips_26:
        // Keeps the six opcode bits and replaces the word index. For a target of 0x80100040, the
        // word 0x0C000000 becomes 0x0C040010.
        return (word & 0xFC000000u) | ((linked >> 2) & 0x03FFFFFFu);
    case r_mips_hi16:
        // Adding 0x8000 makes up for the signed low half. 0x80108010 splits into 0x8011 and
        // 0x8010, and 0x80110000 - 0x7FF0 is the address again.
        return (word & 0xFFFF0000u) | (((linked + 0x8000u) >> 16) & 0xFFFF);
    // Only LO16 gets here, since relocation_addend has already refused other types.
    default:
        return (word & 0xFFFF0000u) | (linked & 0xFFFF);
    }
}

// Mod section `s`: its bytes linked at its address, its functions and its
// relocations.
SymbolSection linked_section(const Object& object, const std::vector<std::size_t>& sections, std::size_t s,
    const std::vector<std::uint32_t>& addresses, const FunctionList& functions, const CodeModSideTable& side) {
    // Turns an ELF section index into the mod's section number, or nothing if the section is not
    // part of the mod.
    const auto mod_section_of = [&](std::uint16_t elf_section) -> std::optional<std::size_t> {
        for (std::size_t m = 0; m < sections.size(); ++m) {
            if (sections[m] == elf_section) {
                return m;
            }
        }
        return std::nullopt;
    };
    SymbolSection section;
    section.address = addresses[s];
    section.bytes = object.contents(sections[s]);
    for (std::size_t i = 0; i < functions.size(); ++i) {
        const std::string& name = functions[i].first;
        if (functions[i].second.first != s) {
            continue;
        }
        // The function list carries no sizes, so the symbol is looked up again by name. The names
        // were taken from these same symbols, so there is a match.
        const auto symbol =
            std::find_if(object.symbols().begin(), object.symbols().end(), [&](const ElfSymbol& e) { return e.name == name; });
        section.functions.push_back(SymbolFunction {functions[i].second.second, symbol->size});
    }
    const std::vector<ElfRel> rels = object.relocations(sections[s]);
    // Addends must come from the words as assembled. If a HI16 were patched first, its LO16 would
    // read the linked high half as part of the addend and the base address would count twice.
    const std::vector<std::uint8_t> unpatched = section.bytes;
    for (std::size_t r = 0; r < rels.size(); ++r) {
        const ElfRel& rel = rels[r];
        const ElfSymbol& symbol = object.symbols().at(rel.symbol);
        // Section 0 marks an undefined symbol. Its instruction keeps the assembled bytes, and just
        // the relocation record says where the call goes.
        if (symbol.section == 0) {
            section.relocs.push_back(undefined_symbol_reloc(rel, symbol, side));
            continue;
        }
        const std::optional<std::size_t> target = mod_section_of(symbol.section);
        if (!target) {
            fail("relocation against a section that is not text or data");
        }
        // The symbol's place in its section plus the addend gives the offset in the target
        // section. For a section symbol, whose value is 0, the addend carries the whole offset.
        const std::uint32_t offset = symbol.value + relocation_addend(rels, r, unpatched);
        const std::uint32_t linked = addresses[*target] + offset;
        // The record keeps the section-relative offset while the bytes get the link address, so
        // the target can be worked out again for another load address.
        section.relocs.push_back(SymbolReloc {rel.offset, rel.type, offset, local_section(static_cast<std::uint16_t>(*target))});
        set_word(section.bytes, rel.offset, patched_word(rel.type, word_at(unpatched, rel.offset), linked));
    }
    return section;
}

// The function index of the object's function `name`.
std::uint32_t function_index_of(const FunctionList& functions, const std::string& name, const std::string& object_path) {
    for (std::size_t i = 0; i < functions.size(); ++i) {
        if (functions[i].first == name) {
            return static_cast<std::uint32_t>(i);
        }
    }
    fail("no function \"" + name + "\" in " + object_path);
}

// The side table's dependencies, imports, callbacks, replacements, exports,
// events and hooks, in the symbol file's order.
void add_side_table(
    SymbolFileBuilder& builder, const CodeModSideTable& side, const FunctionList& functions, const std::string& object_path) {
    const auto function_index = [&](const std::string& name) { return function_index_of(functions, name, object_path); };
    for (const std::string& dependency : side.dependencies) {
        builder.dependency(dependency);
    }
    // Added in side-table order, because undefined_symbol_reloc has already used the position in
    // this list as the import's index. The events further down depend on their order in the same
    // way.
    for (const CodeModSideTable::Import& import : side.imports) {
        builder.import(import.symbol, index_of(side.dependencies, import.dependency, "dependency"));
    }
    // Callbacks refer to a dependency's event by index, so each distinct pair of dependency and
    // event gets one record. Two callbacks on the same event share it.
    std::vector<std::pair<std::string, std::string>> dependency_events;
    for (const CodeModSideTable::Callback& callback : side.callbacks) {
        const std::pair<std::string, std::string> key {callback.dependency, callback.event};
        if (std::find(dependency_events.begin(), dependency_events.end(), key) == dependency_events.end()) {
            dependency_events.push_back(key);
            builder.dependency_event(callback.event, index_of(side.dependencies, callback.dependency, "dependency"));
        }
    }
    for (const CodeModSideTable::Redirect& replacement : side.replacements) {
        builder.replacement(function_index(replacement.function), replacement.section_rom, replacement.vram, replacement.flags);
    }
    for (const std::string& exported : side.exports) {
        builder.export_function(function_index(exported), exported);
    }
    for (const CodeModSideTable::Callback& callback : side.callbacks) {
        // The search cannot miss, as the loop above has entered the pair of each callback.
        const auto event = std::find(dependency_events.begin(), dependency_events.end(), std::pair {callback.dependency, callback.event});
        builder.callback(static_cast<std::uint32_t>(event - dependency_events.begin()), function_index(callback.function));
    }
    for (const std::string& event : side.events) {
        builder.event(event);
    }
    for (const CodeModSideTable::Redirect& hook : side.hooks) {
        builder.hook(function_index(hook.function), hook.section_rom, hook.vram, hook.flags);
    }
}

} // namespace

std::vector<std::string> object_function_names(const std::string& object_path) {
    const Object object(object_path);
    std::vector<std::string> names;
    // Uses the same section and function helpers as symbols_from_object, so a position in this
    // list is the function index in the symbol file.
    for (const auto& function : functions_of(object, mod_sections(object))) {
        names.push_back(function.first);
    }
    return names;
}

SymbolFileBuilder symbols_from_object(const std::string& object_path, const CodeModSideTable& side) {
    const Object object(object_path);
    const std::vector<std::size_t> sections = mod_sections(object);
    const FunctionList functions = functions_of(object, sections);
    // All addresses are fixed before a section is linked, since the text may refer to the data
    // that follows it.
    const std::vector<std::uint32_t> addresses = link_addresses(object, sections);

    SymbolFileBuilder builder;
    // Sections must be added in this order: the relocations name their target by its number in
    // `sections`.
    for (std::size_t s = 0; s < sections.size(); ++s) {
        builder.section(linked_section(object, sections, s, addresses, functions, side));
    }
    add_side_table(builder, side, functions, object_path);
    return builder;
}

} // namespace modtools
