// The symbol file reader: header, string data and the eleven record lists into
// the translator context, then the functions' words from the code file.
#include "talvex/mods/symbol_file.h"

#include "n64talvex/context.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace talvex::mods {

namespace {

// These eight bytes start the file. A version word at offset 8 and the ten header words at offsets
// 12 to 48 follow.
constexpr std::string_view symbol_file_magic = "N64TSYMS";
// 8 bytes of magic, 4 of version and ten 4-byte words: 8 + 4 + 40 = 52. The string data begins
// here.
constexpr std::size_t header_size = 52;

// Record sizes in bytes.
constexpr std::uint64_t section_record_size = 28;
// Two words: the function's offset from its section's start and its size in bytes.
constexpr std::uint64_t function_record_size = 8;
// Four words: offset in the section, type, target, and the word that says which kind of section
// the target belongs to.
constexpr std::uint64_t reloc_record_size = 16;
// Three words: one the reader skips, then the name's start and size.
constexpr std::uint64_t dependency_record_size = 12;
constexpr std::uint64_t import_record_size = 12;
constexpr std::uint64_t dependency_event_record_size = 12;
// Three words: a function index, then the name's start and size.
constexpr std::uint64_t export_record_size = 12;
// Two words: the dependency event first, then the function.
constexpr std::uint64_t callback_record_size = 8;
constexpr std::uint64_t event_record_size = 8;
constexpr std::uint64_t function_record_list_size = 16; // replacements and hooks

// relocation targets that are not sections
constexpr std::uint32_t import_target = 0xFFFFFFFEu;
constexpr std::uint32_t event_target = 0xFFFFFFFDu;

// Builds the value byte by byte, so neither the alignment of p nor the host's byte order matters.
// Going through unsigned char keeps bytes of 0x80 and above from being sign-extended. The bytes 34
// 12 00 80 give 0x80001234. The caller must know that four bytes are there.
std::uint32_t read_le32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 | static_cast<std::uint32_t>(b[2]) << 16 |
        static_cast<std::uint32_t>(b[3]) << 24;
}

// The fields stand in the order of the file's words, because read_mod_symbol_records fills them by
// position. Moving one here without moving its read would swap two counts silently. The lists
// themselves follow in the file in this same order.
struct Header {
    std::uint32_t num_sections;
    std::uint32_t num_dependencies;
    std::uint32_t num_imports;
    std::uint32_t num_dependency_events;
    std::uint32_t num_replacements;
    std::uint32_t num_exports;
    std::uint32_t num_callbacks;
    std::uint32_t num_events;
    std::uint32_t num_hooks;
    std::uint32_t string_data_size;
};

// A read position in the file. Each list's length is checked before it is
// read or anything is sized for it.
class Reader {
public:
    // The position must not lie past the end of the bytes: holds() subtracts it from the size, and
    // an unsigned difference below zero would make nearly any count seem to fit.
    Reader(std::span<const char> bytes, std::size_t position) : bytes_(bytes), position_(position) {}

    // Whether `count` records of `size` bytes remain (no overflow: count is
    // 32-bit, size small).
    bool holds(std::uint64_t count, std::uint64_t size) const { return count * size <= bytes_.size() - position_; }
    // Checks no bounds itself; a successful holds() for the whole record or list must come first.
    std::uint32_t u32() {
        const std::uint32_t value = read_le32(bytes_.data() + position_);
        position_ += 4;
        return value;
    }
    void skip(std::size_t n) { position_ += n; }
    bool at_end() const { return position_ == bytes_.size(); }

private:
    // A view only: the file's bytes must outlive the reader.
    std::span<const char> bytes_;
    std::size_t position_;
};

// Reads the record lists one after another into the translator context, sharing one forward
// cursor, in_. It stops at the first bad record and leaves what it has already stored in the
// context, so the caller has to discard that. It keeps references to its arguments and is meant
// for a single read() within their lifetime.
class RecordReader {
public:
    // The records begin right behind the string data: with 16 bytes of strings the cursor starts
    // at 52 + 16 = 68.
    RecordReader(std::span<const char> bytes, const Header& header, const SectionRomMap& section_rom_map, N64Talvex::Context& context,
        std::vector<FunctionExtent>& extents, std::string_view mod_id)
        : bytes_(bytes), header_(header), section_rom_map_(section_rom_map), context_(context), extents_(extents),
          in_(bytes, header_size + header.string_data_size), mod_id_(mod_id) {}

    // The order is fixed twice over. The lists carry no offsets, so each one starts where the
    // previous one ended, and later lists are checked against earlier ones: imports against
    // dependencies, callbacks against dependency events and functions. The last condition refuses
    // a file with bytes left over after the hooks.
    bool read() {
        return read_sections() && read_dependencies() && read_imports() && read_dependency_events() && read_replacements() &&
            read_exports() && read_callbacks() && read_events() && read_hooks() && in_.at_end();
    }

private:
    // The name at (start, size) of the string data, when it lies inside.
    bool name(std::uint32_t start, std::uint32_t size, std::string& out) const {
        // The sum is made in 64 bits: a start of 0xFFFFFFFF with a size of 2 would wrap to 1 in 32
        // bits and pass. A name that ends exactly at the end of the string data is allowed.
        if (static_cast<std::uint64_t>(start) + size > header_.string_data_size) {
            return false;
        }
        // Names are taken by length; the string data needs no terminators.
        out.assign(bytes_.data() + header_size + start, size);
        return true;
    }
    // Wraps name() with a message that says which record of which list was bad.
    bool name_or_report(const char* what, std::size_t index, std::uint32_t start, std::uint32_t size, std::string& out) const {
        if (name(start, size, out)) {
            return true;
        }
        std::printf("%s %zu has a name start of %u and size of %u, which extend beyond the string data's total size of %zu\n", what, index,
            start, size, static_cast<std::size_t>(header_.string_data_size));
        return false;
    }
    // Must run before a list's vectors are sized, so that a huge count in a small file is refused
    // instead of causing a huge allocation.
    bool check_list(std::uint32_t count, std::uint64_t record_size, const char* what) const {
        if (in_.holds(count, record_size)) {
            return true;
        }
        std::printf("Failed to read %s (count: %zu)\n", what, static_cast<std::size_t>(count));
        return false;
    }

    bool read_sections() {
        // Only a lower bound, enough to size the vector. Each section record is followed by its
        // own functions and relocations, so read_section checks again before it reads the next
        // record.
        if (!in_.holds(header_.num_sections, section_record_size)) {
            return false;
        }
        // Sized once, before any section is read, so the reference read_section holds to its
        // section stays valid.
        context_.sections.resize(header_.num_sections);
        for (std::size_t s = 0; s < header_.num_sections; ++s) {
            if (!read_section(s)) {
                return false;
            }
        }
        // A local target may lie in a section later in the file: checked
        // once every section's size is known.
        for (std::size_t s = 0; s < header_.num_sections; ++s) {
            // By now every local section index has been checked by read_section, so the lookup of
            // the target cannot leave the vector.
            if (!check_local_targets(s)) {
                return false;
            }
        }
        // The translator walks a section's relocations with a forward
        // cursor; records of one address keep their file order.
        for (N64Talvex::Section& section : context_.sections) {
            std::stable_sort(section.relocs.begin(), section.relocs.end(),
                [](const N64Talvex::Reloc& a, const N64Talvex::Reloc& b) { return a.address < b.address; });
        }
        return true;
    }

    // A relocation into one of the file's own sections must target a place
    // inside it: at most its size with BSS from its start (the end itself is
    // allowed, as a symbol marking it may be).
    bool check_local_targets(std::size_t s) const {
        const std::vector<N64Talvex::Reloc>& relocs = context_.sections[s].relocs;
        for (std::size_t k = 0; k < relocs.size(); ++k) {
            const N64Talvex::Reloc& reloc = relocs[k];
            // For imports, events and game sections, target_section is not an index into this
            // file's sections, so it must not be used to look one up.
            if (reloc.reference_section) {
                continue;
            }
            const N64Talvex::Section& target = context_.sections[reloc.target_section];
            const std::uint64_t extent = static_cast<std::uint64_t>(target.size) + target.bss_size;
            // With a size of 0x100 and 0x20 bytes of BSS the extent is 0x120: offset 0x120 passes
            // and 0x121 is refused.
            if (reloc.target_section_offset > extent) {
                std::printf("Mod %.*s: reloc %zu in section %zu targets offset 0x%X of section %u, past its 0x%llX bytes\n",
                    static_cast<int>(mod_id_.size()), mod_id_.data(), k, s, reloc.target_section_offset,
                    static_cast<unsigned>(reloc.target_section), static_cast<unsigned long long>(extent));
                return false;
            }
        }
        return true;
    }
    // An import or event relocation must name one of the file's records.
    bool check_symbol_index(std::size_t k, std::size_t s, const char* kind, std::uint32_t index, std::uint32_t count) const {
        // The count comes from the header, because the import and event lists are read only after
        // all sections.
        if (index < count) {
            return true;
        }
        std::printf("Mod %.*s: reloc %zu in section %zu references %s %u, but only %zu %ss were specified\n",
            static_cast<int>(mod_id_.size()), mod_id_.data(), k, s, kind, index, static_cast<std::size_t>(count), kind);
        return false;
    }

    // Reads one section record, then its functions, then its relocations, which lie directly
    // behind it. Functions go to the context's common list, numbered across sections: if section 0
    // has three, the first of section 1 is function 3. Relocations stay with the section.
    bool read_section(std::size_t s) {
        if (!in_.holds(1, section_record_size)) {
            return false;
        }
        N64Talvex::Section& section = context_.sections[s];
        const std::uint32_t flags = in_.u32();
        const std::uint32_t file_offset = in_.u32();
        const std::uint32_t address = in_.u32();
        section.rom_addr = file_offset;
        section.ram_addr = address;
        section.size = in_.u32();
        section.bss_size = in_.u32();
        const std::uint32_t num_funcs = in_.u32();
        const std::uint32_t num_relocs = in_.u32();
        section.name = "mod_section_" + std::to_string(s);
        section.relocatable = true;
        // Bit 0 means a fixed address and bit 1 globally loaded; other bits are ignored. The two
        // checks below let the bits pass only when both are set or both are clear.
        section.fixed_address = (flags & 1u) != 0;
        section.globally_loaded = (flags & 2u) != 0;
        if (section.fixed_address && !section.globally_loaded) {
            std::printf("Fixed address sections that aren't globally loaded aren't currently supported\n");
            return false;
        }
        if (section.globally_loaded && !section.fixed_address) {
            std::printf("A globally loaded section must have a fixed address\n");
            return false;
        }
        if (!in_.holds(num_funcs, function_record_size)) {
            std::printf("Failed to read funcs (count: %d)\n", static_cast<int>(num_funcs));
            return false;
        }
        // Covers both lists together, since the cursor still stands before the functions. Two
        // functions and three relocations need 8 * 2 + 16 * 3 = 64 bytes. The check above only
        // lets the message name the functions when they alone do not fit.
        if (!in_.holds(1, function_record_size * num_funcs + reloc_record_size * num_relocs)) {
            std::printf("Failed to read relocs (count: %d)\n", static_cast<int>(num_relocs));
            return false;
        }

        context_.functions.reserve(context_.functions.size() + num_funcs);
        for (std::size_t j = 0; j < num_funcs; ++j) {
            const std::uint32_t offset = in_.u32();
            const std::uint32_t size = in_.u32();
            // Kept in 64 bits so that a large offset cannot wrap round to a small, valid-looking
            // place in the code file. The full value goes into the extent, which is what the
            // bounds check on the code file uses.
            const std::uint64_t rom = static_cast<std::uint64_t>(file_offset) + offset;
            // It is the sum that must be aligned, not the section's offset or the function's
            // offset alone.
            if (rom % 4 != 0) {
                std::printf("Function %zu in section %zu file offset is not a multiple of 4\n", j, s);
                return false;
            }
            // The size is later divided by 4 to get the number of words, so a remainder would be
            // lost.
            if (size % 4 != 0) {
                std::printf("Function %zu in section %zu size is not a multiple of 4\n", j, s);
                return false;
            }
            // The name stays empty here; read_exports fills it in for exported functions and takes
            // an empty name to mean not yet exported.
            N64Talvex::Function& function = context_.functions.emplace_back();
            function.vram = address + offset;
            function.rom = static_cast<std::uint32_t>(rom);
            function.section_index = static_cast<std::uint16_t>(s);
            // Pushed in step with the function, so that extents_[i] describes functions[i].
            // read_mod_symbol_file relies on this when it loads the words.
            extents_.push_back(FunctionExtent {rom, size});
            // A list per address, since functions may share one. The index is that of the function
            // just added.
            context_.functions_by_address[function.vram].push_back(context_.functions.size() - 1);
        }

        section.relocs.resize(num_relocs);
        for (std::size_t k = 0; k < num_relocs; ++k) {
            N64Talvex::Reloc& reloc = section.relocs[k];
            const std::uint32_t offset = in_.u32();
            const std::uint32_t type = in_.u32();
            const std::uint32_t target = in_.u32();
            const std::uint32_t target_section_vrom = in_.u32();
            reloc.address = address + offset;
            // Only the low byte of the word carries the type; the upper bits are dropped.
            reloc.type = static_cast<N64Talvex::RelocType>(type & 0xFFu);
            // These two values must be tested before the local case below, because they have the
            // top bit set too: 0xFFFFFFFE would otherwise be read as local section 0xFFFE.
            if (target_section_vrom == event_target || target_section_vrom == import_target) {
                const bool event = target_section_vrom == event_target;
                if (!check_symbol_index(k, s, event ? "event" : "import", target, event ? header_.num_events : header_.num_imports)) {
                    return false;
                }
                // The target word is a position in the import or event list here, not an offset.
                // It goes into symbol_index, and a reserved section index tells the two lists
                // apart.
                reloc.target_section =
                    target_section_vrom == event_target ? N64Talvex::event_section_index : N64Talvex::import_section_index;
                reloc.symbol_index = target;
                reloc.target_section_offset = 0;
                reloc.reference_section = true;
            } else if ((target_section_vrom & 0x80000000u) != 0) {
                // The top bit marks one of the file's own sections and the low 16 bits are its
                // index: 0x80000002 is section 2. That section may not have been read yet, so only
                // the index is checked here and the offset later, in check_local_targets.
                const std::uint32_t local = target_section_vrom & 0xFFFFu;
                if (local >= header_.num_sections) {
                    std::printf("Reloc %zu in section %zu references local section %u, but only %zu exist\n", k, s, local,
                        static_cast<std::size_t>(header_.num_sections));
                    return false;
                }
                reloc.target_section = static_cast<std::uint16_t>(local);
                reloc.target_section_offset = target;
                reloc.symbol_index = 0;
                // This is what makes check_local_targets look at the relocation.
                reloc.reference_section = false;
            } else {
                // With the top bit clear, the word is the ROM address of a game section, and it
                // must match a key of the map exactly. The map turns it into the section index
                // stored below.
                const auto game_section = section_rom_map_.find(target_section_vrom);
                if (game_section == section_rom_map_.end()) {
                    std::printf("Reloc %zu in section %zu has a target section vrom (%08X) that doesn't match any original section\n", k, s,
                        target_section_vrom);
                    return false;
                }
                reloc.target_section = game_section->second;
                reloc.target_section_offset = target;
                reloc.symbol_index = 0;
                reloc.reference_section = true;
            }
        }
        return true;
    }

    bool read_dependencies() {
        if (!check_list(header_.num_dependencies, dependency_record_size, "dependencies")) {
            return false;
        }
        for (std::size_t i = 0; i < header_.num_dependencies; ++i) {
            // The first word is not used, but has to be stepped over to reach the name.
            in_.skip(4);
            const std::uint32_t start = in_.u32();
            const std::uint32_t size = in_.u32();
            std::string dependency;
            if (!name_or_report("Dependency", i, start, size, dependency)) {
                return false;
            }
            // A repeated name adds no entry, so later dependencies move down: records A, A, B give
            // A index 0 and B index 1, and an import that names dependency 2 is refused.
            if (context_.dependencies_by_name.contains(dependency)) {
                continue;
            }
            // The size before the push is the index the new name will get. The name list and the
            // two per-dependency tables below grow together, so one index serves all three.
            context_.dependencies_by_name.emplace(dependency, context_.dependencies.size());
            context_.dependencies.push_back(std::move(dependency));
            context_.dependency_import_names.emplace_back();
            context_.dependency_event_names.emplace_back();
        }
        return true;
    }

    // Indices into the dependencies are checked against those recorded: a
    // repeated name records one dependency for two records.
    bool read_imports() {
        if (!check_list(header_.num_imports, import_record_size, "imports")) {
            return false;
        }
        context_.import_symbols.reserve(header_.num_imports);
        for (std::size_t i = 0; i < header_.num_imports; ++i) {
            const std::uint32_t start = in_.u32();
            const std::uint32_t size = in_.u32();
            const std::uint32_t dependency = in_.u32();
            N64Talvex::ImportSymbol import;
            if (!name_or_report("Import", i, start, size, import.name)) {
                return false;
            }
            // Needed before the index is used on dependency_import_names below, which has one
            // entry per recorded dependency.
            if (dependency >= context_.dependencies.size()) {
                std::printf("Import %zu belongs to dependency %u, but only %zu dependencies were specified\n", i, dependency,
                    context_.dependencies.size());
                return false;
            }
            import.section_index = N64Talvex::import_section_index;
            import.section_offset = 0;
            import.is_function = true;
            import.dependency_index = dependency;
            // If a name comes twice for one dependency, the table points to the later record. Both
            // records still enter import_symbols, so positions there match the record numbers that
            // relocations use.
            context_.dependency_import_names[dependency][import.name] = context_.import_symbols.size();
            context_.import_symbols.push_back(std::move(import));
        }
        return true;
    }

    bool read_dependency_events() {
        if (!check_list(header_.num_dependency_events, dependency_event_record_size, "dependency events")) {
            return false;
        }
        context_.dependency_events.reserve(header_.num_dependency_events);
        for (std::size_t i = 0; i < header_.num_dependency_events; ++i) {
            const std::uint32_t start = in_.u32();
            const std::uint32_t size = in_.u32();
            const std::uint32_t dependency = in_.u32();
            std::string event;
            if (!name_or_report("Dependency event", i, start, size, event)) {
                return false;
            }
            if (dependency >= context_.dependency_event_names.size()) {
                continue; // names no recorded dependency: adds nothing
            }
            auto& names = context_.dependency_event_names[dependency];
            // A repeated event of the same dependency is dropped and takes no index. Together with
            // the records skipped above, this can leave dependency_events shorter than the
            // header's count.
            if (names.contains(event)) {
                continue;
            }
            names.emplace(event, context_.dependency_events.size());
            context_.dependency_events.push_back(N64Talvex::DependencyEvent {dependency, std::move(event)});
        }
        return true;
    }

    // Function indices count over all sections in file order. Every section has been read by the
    // time this is called, so the size is final.
    bool function_index_or_report(const char* what, std::size_t i, std::uint32_t function_index) const {
        if (function_index < context_.functions.size()) {
            return true;
        }
        std::printf("%s %zu uses function %u, but only %zu functions were specified\n", what, i, function_index, context_.functions.size());
        return false;
    }

    // Replacements and hooks: four words each, taken over as they are; the
    // first, a function index, must name a function.
    template <typename Record>
    bool read_function_records(std::uint32_t count, const char* list, const char* what, std::vector<Record>& records) {
        // The plural names the list in a length error and the singular names a single record in an
        // index error.
        if (!check_list(count, function_record_list_size, list)) {
            return false;
        }
        records.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            records[i] = Record {in_.u32(), in_.u32(), in_.u32(), in_.u32()}; // braced: read in order
            if (!function_index_or_report(what, i, records[i].function_index)) {
                return false;
            }
        }
        return true;
    }
    bool read_replacements() {
        return read_function_records(header_.num_replacements, "replacements", "Replacement", context_.replacements);
    }

    bool read_exports() {
        if (!check_list(header_.num_exports, export_record_size, "exports")) {
            return false;
        }
        context_.exported_functions.resize(header_.num_exports);
        for (std::size_t i = 0; i < header_.num_exports; ++i) {
            const std::uint32_t function_index = in_.u32();
            const std::uint32_t start = in_.u32();
            const std::uint32_t size = in_.u32();
            if (function_index >= context_.functions.size()) {
                std::printf("Export %zu has a function index of %u, but the symbol file only has %zu functions\n", i, function_index,
                    context_.functions.size());
                return false;
            }
            std::string exported;
            if (!name_or_report("Export", i, start, size, exported)) {
                return false;
            }
            N64Talvex::Function& function = context_.functions[function_index];
            // A function has room for one name, so a second export of it under another name is
            // refused rather than replacing the first.
            if (!function.name.empty()) {
                std::printf("Function %u is exported twice (%s and %s)\n", function_index, function.name.c_str(), exported.c_str());
                return false;
            }
            // Stored by record number, so entry i of this list is export i of the file.
            context_.exported_functions[i] = function_index;
            function.name = std::move(exported);
        }
        return true;
    }

    bool read_callbacks() {
        if (!check_list(header_.num_callbacks, callback_record_size, "callbacks")) {
            return false;
        }
        context_.callbacks.reserve(header_.num_callbacks);
        for (std::size_t i = 0; i < header_.num_callbacks; ++i) {
            const std::uint32_t dependency_event = in_.u32();
            const std::uint32_t function_index = in_.u32();
            // Compared with the events actually recorded, not the header's count, because repeated
            // or skipped records take no index.
            if (dependency_event >= context_.dependency_events.size()) {
                std::printf("Callback %zu is connected to dependency event %u, but only %zu dependency events were specified\n", i,
                    dependency_event, context_.dependency_events.size());
                return false;
            }
            if (function_index >= context_.functions.size()) {
                std::printf(
                    "Callback %zu uses function %u, but only %zu functions were specified\n", i, function_index, context_.functions.size());
                return false;
            }
            // The file gives the event first and the function second; the record takes them the
            // other way round.
            context_.callbacks.push_back(N64Talvex::Callback {function_index, dependency_event});
        }
        return true;
    }

    bool read_events() {
        if (!check_list(header_.num_events, event_record_size, "events")) {
            return false;
        }
        context_.event_symbols.reserve(header_.num_events);
        for (std::size_t i = 0; i < header_.num_events; ++i) {
            const std::uint32_t start = in_.u32();
            const std::uint32_t size = in_.u32();
            N64Talvex::ReferenceSymbol event;
            if (!name_or_report("Event", i, start, size, event.name)) {
                return false;
            }
            event.section_index = N64Talvex::event_section_index;
            event.section_offset = 0;
            event.is_function = true;
            // For a repeated event name, the later record takes over the lookup. Each record still
            // gets its own entry in event_symbols, which keeps i equal to the symbol_index of
            // event relocations.
            context_.symbols_by_name[event.name] = N64Talvex::SymbolLocation {N64Talvex::event_section_index, i};
            context_.event_symbols.push_back(std::move(event));
        }
        return true;
    }

    bool read_hooks() { return read_function_records(header_.num_hooks, "hooks", "Hook", context_.hooks); }

    std::span<const char> bytes_;
    // Refers to the header on the stack of read_mod_symbol_records, which is still alive because
    // read() runs inside that call.
    const Header& header_;
    const SectionRomMap& section_rom_map_;
    N64Talvex::Context& context_;
    std::vector<FunctionExtent>& extents_;
    Reader in_;
    std::string_view mod_id_;
};

} // namespace

// Reads everything behind the magic and version, which it does not check; that is left to
// read_mod_symbol_file. The context and the extents should come in empty, since entries are
// appended and the two lists are matched by index. When it returns false, the context may be
// partly filled.
bool read_mod_symbol_records(std::span<const char> symbols, const SectionRomMap& section_rom_map, N64Talvex::Context& context,
    std::vector<FunctionExtent>& function_extents, std::string_view mod_id) {
    if (symbols.size() < header_size) {
        return false;
    }
    const char* p = symbols.data();
    // Offsets 0 to 11 hold the magic and version. The size check above covers the last read, bytes
    // 48 to 51.
    const Header header {read_le32(p + 12), read_le32(p + 16), read_le32(p + 20), read_le32(p + 24), read_le32(p + 28), read_le32(p + 32),
        read_le32(p + 36), read_le32(p + 40), read_le32(p + 44), read_le32(p + 48)};
    if (header.string_data_size % 4 != 0) {
        std::printf("String data size of %zu is not a multiple of 4\n", static_cast<std::size_t>(header.string_data_size));
        return false;
    }
    // Guarantees that the record reader starts inside the file or exactly at its end, as Reader
    // requires.
    if (header_size + static_cast<std::uint64_t>(header.string_data_size) > symbols.size()) {
        return false;
    }
    return RecordReader(symbols, header, section_rom_map, context, function_extents, mod_id).read();
}

// Checks the magic and version, has the records read, then copies each function's words out of the
// code file. The context is either completely filled, with Good as the result, or empty.
SymbolFileResult read_mod_symbol_file(std::span<const char> symbols, std::span<const char> code, const SectionRomMap& section_rom_map,
    N64Talvex::Context& context, std::string_view mod_id) {
    context = N64Talvex::Context();
    // The steps sit in a lambda so that each early return still passes through the clean-up below.
    const SymbolFileResult result = [&] {
        // Twelve bytes are the magic plus the version word, which makes the read at offset 8 below
        // valid. A shorter file is reported as having a bad magic.
        if (symbols.size() < 12 || std::string_view(symbols.data(), symbol_file_magic.size()) != symbol_file_magic) {
            return SymbolFileResult::BadMagic;
        }
        if (read_le32(symbols.data() + 8) != 1) {
            return SymbolFileResult::UnsupportedVersion;
        }
        std::vector<FunctionExtent> extents;
        if (!read_mod_symbol_records(symbols, section_rom_map, context, extents, mod_id)) {
            return SymbolFileResult::BadRecords;
        }
        for (std::size_t i = 0; i < extents.size(); ++i) {
            const FunctionExtent& extent = extents[i];
            // A function may end exactly at the end of the code file. This has to come before the
            // resize and the reads, which trust the extent.
            if (extent.file_offset + extent.size > code.size()) {
                return SymbolFileResult::WordsOutsideCodeFile;
            }
            std::vector<std::uint32_t>& words = context.functions[i].words;
            // The size is a known multiple of 4 from read_section: 32 bytes give 8 words.
            words.resize(extent.size / 4);
            for (std::size_t w = 0; w < words.size(); ++w) {
                // The code file's words are read as little-endian, like those of the symbol file,
                // and stored as host integers.
                words[w] = read_le32(code.data() + extent.file_offset + 4 * w);
            }
        }
        return SymbolFileResult::Good;
    }();
    // Throws away the sections, names and words stored before the failure, so that the caller
    // never gets a half-read mod.
    if (result != SymbolFileResult::Good) {
        context = N64Talvex::Context();
    }
    return result;
}

} // namespace talvex::mods
