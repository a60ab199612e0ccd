#pragma once
// Fixture symbol files for code mods: records in, the two files a code mod
// ships out ("mod_syms.bin", little-endian records; "mod_binary.bin", the
// sections' bytes in the console's byte order).
//
// Each section's bytes go into the code file in order, each at a multiple of
// 4; names go into the string data, which is padded to a multiple of 4. A
// test that wants a malformed file states what to break: a header field, a
// raw name range, the section's file offset, bytes appended or cut off.

#include "modtools/mod_builder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace modtools {

// A name as the records give it: text placed in the string data, or a raw
// (start, size) range that need not lie inside it.
struct RawName {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
};
using SymbolName = std::variant<std::string, RawName>;

struct SymbolFunction {
    std::uint32_t offset = 0; // from the section's start
    std::uint32_t size = 0;   // bytes
};

struct SymbolReloc {
    std::uint32_t offset = 0; // from the section's start
    std::uint32_t type = 2;   // MIPS ELF numbering
    std::uint32_t target = 0; // offset in the target section, or the import's or event's index
    std::uint32_t target_section_vrom = 0;
};

// target_section_vrom of a relocation against this file's section n, an
// import, or an event of this mod.
constexpr std::uint32_t local_section(std::uint16_t n) {
    return 0x80000000u | n;
}
inline constexpr std::uint32_t import_target = 0xFFFFFFFEu;
inline constexpr std::uint32_t event_target = 0xFFFFFFFDu;

struct SymbolSection {
    std::uint32_t address = 0;          // link address
    std::vector<std::uint8_t> bytes {}; // in the code file, big-endian code as the console has it
    std::uint32_t bss_size = 0;
    std::uint32_t flags = 0; // bit 0 fixed address, bit 1 globally loaded
    std::vector<SymbolFunction> functions {};
    std::vector<SymbolReloc> relocs {};
    std::optional<std::uint32_t> file_offset {}; // where the record says its bytes are (default: where they were put)
    std::optional<std::uint32_t> size {};        // what the record says its size is (default: the bytes')
};

// Header fields after the magic, by byte offset.
enum class SymbolHeaderField : std::uint32_t {
    Version = 8,
    NumSections = 12,
    NumDependencies = 16,
    NumImports = 20,
    NumDependencyEvents = 24,
    NumReplacements = 28,
    NumExports = 32,
    NumCallbacks = 36,
    NumEvents = 40,
    NumHooks = 44,
    StringDataSize = 48,
};

class SymbolFileBuilder {
public:
    SymbolFileBuilder& section(SymbolSection section);
    SymbolFileBuilder& dependency(SymbolName name);
    SymbolFileBuilder& import(SymbolName name, std::uint32_t dependency);
    SymbolFileBuilder& dependency_event(SymbolName name, std::uint32_t dependency);
    SymbolFileBuilder& replacement(std::uint32_t function_index, std::uint32_t section_vrom, std::uint32_t vram, std::uint32_t flags = 0);
    SymbolFileBuilder& export_function(std::uint32_t function_index, SymbolName name);
    SymbolFileBuilder& callback(std::uint32_t dependency_event, std::uint32_t function_index);
    SymbolFileBuilder& event(SymbolName name);
    SymbolFileBuilder& hook(std::uint32_t function_index, std::uint32_t section_vrom, std::uint32_t vram, std::uint32_t flags = 0);

    // Malformations of the symbol file.
    SymbolFileBuilder& magic(std::string magic);                             // 8 bytes
    SymbolFileBuilder& header(SymbolHeaderField field, std::uint32_t value); // replaces the computed value
    SymbolFileBuilder& trailing(std::vector<std::uint8_t> bytes);            // after the last hook record
    SymbolFileBuilder& truncate_symbols(std::size_t size);                   // keep only the first `size` bytes
    SymbolFileBuilder& truncate_code(std::size_t size);

    std::vector<std::uint8_t> symbols() const; // "mod_syms.bin"
    std::vector<std::uint8_t> code() const;    // "mod_binary.bin"
    // {"mod_syms.bin", …}, {"mod_binary.bin", …} for write_zip_mod and kin.
    ModFiles files() const;

private:
    struct NamedRecord {
        SymbolName name;
        std::uint32_t value = 0; // dependency index or function index; unused for events
    };
    struct IndexRecord {
        std::uint32_t a = 0, b = 0, c = 0, d = 0;
    };

    std::vector<SymbolSection> sections_;
    std::vector<SymbolName> dependencies_;
    std::vector<NamedRecord> imports_;
    std::vector<NamedRecord> dependency_events_;
    std::vector<IndexRecord> replacements_;
    std::vector<NamedRecord> exports_;
    std::vector<IndexRecord> callbacks_;
    std::vector<SymbolName> events_;
    std::vector<IndexRecord> hooks_;
    std::string magic_ = "N64TSYMS";
    std::vector<std::pair<SymbolHeaderField, std::uint32_t>> header_overrides_;
    std::vector<std::uint8_t> trailing_;
    std::optional<std::size_t> symbols_size_;
    std::optional<std::size_t> code_size_;
};

// A big-endian byte image of 32-bit words (MIPS instructions as the console
// stores them).
std::vector<std::uint8_t> big_endian_words(const std::vector<std::uint32_t>& words);

} // namespace modtools
