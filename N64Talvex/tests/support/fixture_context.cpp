/*
 * Builds a Context from a raw .text image and its nm listing. The listing is parsed into symbols,
 * the sized text symbols are sorted by address, and each one's words are copied out of the image
 * at the symbol's distance from the section start. Words keep the byte order of the image, so on a
 * little-endian host their numeric value is not the instruction; file_order_word and
 * decode_function convert between the two forms. Symbol lookups parse the listing again, while
 * function lookups search a finished Context.
 */
#include "fixture_context.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace N64Talvex::test {

namespace {

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(fmt::format("cannot open fixture {}", path.string()));
    }
    // The braces still select the iterator-range constructor, because stream iterators do not
    // convert to bytes. An empty file gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Symbol {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    // Tells a line without a size column from one whose size is 0.
    bool has_size = false;
    char type = 0;
    std::string name;
};

// Lines of nm -S: "<address> [<size>] <type> <name>"; addresses of 32-bit
// objects are printed sign-extended to 64 bits.
std::vector<Symbol> read_listing(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error(fmt::format("cannot open fixture listing {}", path.string()));
    }
    std::vector<Symbol> symbols;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts {std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
        // Undefined symbols print only a type and a name, so they are dropped here along with
        // blank lines.
        if (parts.size() != 3 && parts.size() != 4) {
            continue;
        }
        Symbol symbol;
        // All 16 digits are parsed before the cast drops the sign extension: ffffffff80000400
        // becomes 0x80000400. A field that is not hexadecimal makes stoull throw.
        symbol.address = static_cast<std::uint32_t>(std::stoull(parts[0], nullptr, 16));
        symbol.has_size = parts.size() == 4;
        if (symbol.has_size) {
            symbol.size = static_cast<std::uint32_t>(std::stoull(parts[1], nullptr, 16));
        }
        // Counted from the end, so the type is found with or without the size column.
        symbol.type = parts[parts.size() - 2][0];
        symbol.name = parts.back();
        symbols.push_back(symbol);
    }
    return symbols;
}

} // namespace

Context fixture_context(const std::filesystem::path& binary, const std::filesystem::path& listing) {
    Context context;
    context.rom = read_bytes(binary);
    const std::vector<Symbol> symbols = read_listing(listing);

    std::vector<Symbol> functions;
    std::uint32_t start = 0;
    bool have_start = false;
    for (const Symbol& symbol : symbols) {
        // Only sets the load address; the label never becomes a function, even if it has a size.
        if (symbol.name == "_ftext") {
            start = symbol.address;
            have_start = true;
        } else if ((symbol.type == 'T' || symbol.type == 't') && symbol.has_size) {
            functions.push_back(symbol);
        }
    }
    // The fallback start below relies on the lowest address being first. Symbols sharing an
    // address are all kept, in no guaranteed order.
    std::sort(functions.begin(), functions.end(), [](const Symbol& a, const Symbol& b) { return a.address < b.address; });
    if (!have_start && !functions.empty()) {
        start = functions.front().address;
    }

    Section section;
    // Image byte k therefore sits at guest address start + k.
    section.rom_addr = 0;
    section.ram_addr = start;
    section.size = static_cast<std::uint32_t>(context.rom.size());
    section.name = "fixture";
    context.sections.push_back(section);
    context.section_functions.resize(1);

    for (const Symbol& symbol : functions) {
        // 64-bit arithmetic keeps offset + size from wrapping. With start 0x80000400, a 0x20-byte
        // function at 0x80000410 has offset 0x10 and needs an image of at least 0x30 bytes. An
        // address below start would underflow, so it is tested first.
        const std::uint64_t offset = std::uint64_t {symbol.address} - start;
        if (symbol.address < start || offset + symbol.size > context.rom.size() || symbol.size % 4 != 0) {
            throw std::runtime_error(fmt::format("function {} lies outside {}", symbol.name, binary.string()));
        }
        Function function;
        function.vram = symbol.address;
        function.rom = static_cast<std::uint32_t>(offset);
        function.name = symbol.name;
        function.section_index = 0;
        function.words.resize(symbol.size / 4);
        std::memcpy(function.words.data(), context.rom.data() + offset, symbol.size);
        // Taken before the push, so it is the index the new function is about to get.
        const std::size_t index = context.functions.size();
        context.functions.push_back(std::move(function));
        context.functions_by_address[symbol.address].push_back(index);
        context.section_functions[0].push_back(index);
    }
    return context;
}

Context fixture_context(const std::filesystem::path& folder, const std::string& name) {
    return fixture_context(folder / (name + ".bin"), folder / (name + ".functions"));
}

// Matches symbols of any type, sized or not; the first one in the listing wins.
std::uint32_t fixture_symbol(const std::filesystem::path& folder, const std::string& name, const std::string& symbol) {
    for (const Symbol& entry : read_listing(folder / (name + ".functions"))) {
        if (entry.name == symbol) {
            return entry.address;
        }
    }
    throw std::runtime_error(fmt::format("no symbol {} in fixture {}", symbol, name));
}

std::size_t function_named(const Context& context, const std::string& name) {
    for (std::size_t i = 0; i < context.functions.size(); ++i) {
        if (context.functions[i].name == name) {
            return i;
        }
    }
    throw std::runtime_error("no fixture function named " + name);
}

std::uint32_t file_order_word(std::uint32_t instruction) {
    // Most significant byte first, whatever the host order. 0x03E00008 becomes bytes 03 E0 00 08,
    // which a little-endian host reads back as 0x0800E003.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(instruction >> 24), static_cast<std::uint8_t>(instruction >> 16),
        static_cast<std::uint8_t>(instruction >> 8), static_cast<std::uint8_t>(instruction)};
    std::uint32_t word = 0;
    std::memcpy(&word, bytes, 4);
    return word;
}

std::vector<Instruction> decode_function(const Function& function) {
    std::vector<Instruction> instructions;
    instructions.reserve(function.words.size());
    for (std::size_t i = 0; i < function.words.size(); ++i) {
        // The inverse of file_order_word: going through bytes gives the same instruction on any
        // host.
        std::uint8_t bytes[4];
        std::memcpy(bytes, &function.words[i], 4);
        const std::uint32_t word =
            (std::uint32_t {bytes[0]} << 24) | (std::uint32_t {bytes[1]} << 16) | (std::uint32_t {bytes[2]} << 8) | bytes[3];
        instructions.emplace_back(word, function.vram + static_cast<std::uint32_t>(i * 4));
    }
    return instructions;
}

} // namespace N64Talvex::test
