// Fixture symbol files: the two files laid out from the records.
#include "modtools/symbol_file_builder.h"

#include <utility>

namespace modtools {

namespace {

// Appends the low byte first: 0x01020304 becomes 04 03 02 01.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// The string data with each name's range, in the order names are added.
class StringData {
public:
    // A raw range is passed through unchecked and adds no bytes, so it can point anywhere. Text is
    // appended without a terminator or a search for duplicates: "foo" and then "barz" get start 0,
    // size 3 and start 3, size 4.
    RawName add(const SymbolName& name) {
        if (const auto* raw = std::get_if<RawName>(&name)) {
            return *raw;
        }
        const std::string& text = std::get<std::string>(name);
        const RawName range {static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(text.size())};
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return range;
    }
    // Pads a copy with zeros to a multiple of 4, so 7 bytes become 8. Padding goes at the end,
    // which leaves the ranges already handed out valid.
    std::vector<std::uint8_t> padded() const {
        std::vector<std::uint8_t> bytes = bytes_;
        bytes.resize((bytes.size() + 3) & ~std::size_t {3}, 0);
        return bytes;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace

// The order of calls is the order of the sections in both files.
SymbolFileBuilder& SymbolFileBuilder::section(SymbolSection section) {
    sections_.push_back(std::move(section));
    return *this;
}
SymbolFileBuilder& SymbolFileBuilder::dependency(SymbolName name) {
    dependencies_.push_back(std::move(name));
    return *this;
}
SymbolFileBuilder& SymbolFileBuilder::import(SymbolName name, std::uint32_t dependency) {
    imports_.push_back(NamedRecord {std::move(name), dependency});
    return *this;
}
SymbolFileBuilder& SymbolFileBuilder::dependency_event(SymbolName name, std::uint32_t dependency) {
    dependency_events_.push_back(NamedRecord {std::move(name), dependency});
    return *this;
}
SymbolFileBuilder& SymbolFileBuilder::replacement(
    std::uint32_t function_index, std::uint32_t section_vrom, std::uint32_t vram, std::uint32_t flags) {
    replacements_.push_back(IndexRecord {function_index, section_vrom, vram, flags});
    return *this;
}
// Shares its record type with imports, but symbols() writes the index before the name here.
SymbolFileBuilder& SymbolFileBuilder::export_function(std::uint32_t function_index, SymbolName name) {
    exports_.push_back(NamedRecord {std::move(name), function_index});
    return *this;
}
// The two zeros only fill the record; symbols() writes just the first two values.
SymbolFileBuilder& SymbolFileBuilder::callback(std::uint32_t dependency_event, std::uint32_t function_index) {
    callbacks_.push_back(IndexRecord {dependency_event, function_index, 0, 0});
    return *this;
}
SymbolFileBuilder& SymbolFileBuilder::event(SymbolName name) {
    events_.push_back(std::move(name));
    return *this;
}
SymbolFileBuilder& SymbolFileBuilder::hook(
    std::uint32_t function_index, std::uint32_t section_vrom, std::uint32_t vram, std::uint32_t flags) {
    hooks_.push_back(IndexRecord {function_index, section_vrom, vram, flags});
    return *this;
}
SymbolFileBuilder& SymbolFileBuilder::magic(std::string magic) {
    magic_ = std::move(magic);
    return *this;
}
// Overrides are kept in call order, so the last one for a field wins.
SymbolFileBuilder& SymbolFileBuilder::header(SymbolHeaderField field, std::uint32_t value) {
    header_overrides_.emplace_back(field, value);
    return *this;
}
SymbolFileBuilder& SymbolFileBuilder::trailing(std::vector<std::uint8_t> bytes) {
    trailing_ = std::move(bytes);
    return *this;
}
// Also lengthens the file with zeros when `size` is above the natural size.
SymbolFileBuilder& SymbolFileBuilder::truncate_symbols(std::size_t size) {
    symbols_size_ = size;
    return *this;
}
SymbolFileBuilder& SymbolFileBuilder::truncate_code(std::size_t size) {
    code_size_ = size;
    return *this;
}

// Each section starts at a multiple of 4: with sections of 5 and 8 bytes, the second starts at 8
// and the total is 16. No padding follows the last one. symbols() repeats this calculation, so the
// two must change together.
std::vector<std::uint8_t> SymbolFileBuilder::code() const {
    std::vector<std::uint8_t> code;
    for (const SymbolSection& section : sections_) {
        code.resize((code.size() + 3) & ~std::size_t {3}, 0);
        code.insert(code.end(), section.bytes.begin(), section.bytes.end());
    }
    // Applied after the layout, so the offsets and sizes in symbols() still describe the full
    // code.
    if (code_size_) {
        code.resize(*code_size_);
    }
    return code;
}

// The result is the header, the string data, the records and then the trailing bytes. Records are
// built first because adding their names fills the string data, whose size the header needs.
std::vector<std::uint8_t> SymbolFileBuilder::symbols() const {
    StringData strings;
    std::vector<std::uint8_t> records;

    std::size_t code_size = 0;
    for (const SymbolSection& section : sections_) {
        // Same rounding as in code(), so the default file offset is where the section's bytes
        // really start.
        code_size = (code_size + 3) & ~std::size_t {3};
        put_u32(records, section.flags);
        // An explicit offset or size changes only the written word. The running position follows
        // the real bytes, so later sections keep their correct defaults.
        put_u32(records, section.file_offset.value_or(static_cast<std::uint32_t>(code_size)));
        put_u32(records, section.address);
        put_u32(records, section.size.value_or(static_cast<std::uint32_t>(section.bytes.size())));
        put_u32(records, section.bss_size);
        // Both counts come before the lists, which follow directly: functions first, then relocs.
        put_u32(records, static_cast<std::uint32_t>(section.functions.size()));
        put_u32(records, static_cast<std::uint32_t>(section.relocs.size()));
        for (const SymbolFunction& function : section.functions) {
            put_u32(records, function.offset);
            put_u32(records, function.size);
        }
        for (const SymbolReloc& reloc : section.relocs) {
            put_u32(records, reloc.offset);
            put_u32(records, reloc.type);
            put_u32(records, reloc.target);
            put_u32(records, reloc.target_section_vrom);
        }
        code_size += section.bytes.size();
    }
    // Writes a name as two words, start and size, and stores any text in the string data as a side
    // effect.
    const auto put_name = [&](const SymbolName& name) {
        const RawName range = strings.add(name);
        put_u32(records, range.start);
        put_u32(records, range.size);
    };
    for (const SymbolName& name : dependencies_) {
        // Each dependency record is three words: a zero, then the name's range.
        put_u32(records, 0);
        put_name(name);
    }
    for (const NamedRecord& import : imports_) {
        put_name(import.name);
        put_u32(records, import.value);
    }
    for (const NamedRecord& event : dependency_events_) {
        put_name(event.name);
        put_u32(records, event.value);
    }
    for (const IndexRecord& r : replacements_) {
        put_u32(records, r.a);
        put_u32(records, r.b);
        put_u32(records, r.c);
        put_u32(records, r.d);
    }
    for (const NamedRecord& exported : exports_) {
        put_u32(records, exported.value);
        put_name(exported.name);
    }
    for (const IndexRecord& callback : callbacks_) {
        put_u32(records, callback.a);
        put_u32(records, callback.b);
    }
    for (const SymbolName& name : events_) {
        put_name(name);
    }
    for (const IndexRecord& h : hooks_) {
        put_u32(records, h.a);
        put_u32(records, h.b);
        put_u32(records, h.c);
        put_u32(records, h.d);
    }

    // Taken only after every record group has added its names; earlier, the size and bytes would
    // be incomplete.
    const std::vector<std::uint8_t> string_data = strings.padded();
    std::vector<std::uint8_t> file(magic_.begin(), magic_.end());
    // Fits the magic to exactly 8 bytes, cutting a longer one and filling a shorter one with
    // zeros, so the header words always start at 8.
    file.resize(8, 0);
    // Eleven words follow, making a header of 52 bytes. The counts stand in the same order as the
    // record groups above, and the last word is the string size with its padding.
    for (const std::uint32_t value : {1u, static_cast<std::uint32_t>(sections_.size()), static_cast<std::uint32_t>(dependencies_.size()),
             static_cast<std::uint32_t>(imports_.size()), static_cast<std::uint32_t>(dependency_events_.size()),
             static_cast<std::uint32_t>(replacements_.size()), static_cast<std::uint32_t>(exports_.size()),
             static_cast<std::uint32_t>(callbacks_.size()), static_cast<std::uint32_t>(events_.size()),
             static_cast<std::uint32_t>(hooks_.size()), static_cast<std::uint32_t>(string_data.size())}) {
        put_u32(file, value);
    }
    // The field's value is used as a byte offset into the file, which holds only the 52 header
    // bytes at this point. Overriding a count leaves the records themselves unchanged.
    for (const auto& [field, value] : header_overrides_) {
        for (int i = 0; i < 4; ++i) {
            file[static_cast<std::size_t>(field) + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }
    file.insert(file.end(), string_data.begin(), string_data.end());
    file.insert(file.end(), records.begin(), records.end());
    file.insert(file.end(), trailing_.begin(), trailing_.end());
    // Comes last, so the cut can reach into any part, trailing bytes and header included.
    if (symbols_size_) {
        file.resize(*symbols_size_);
    }
    return file;
}

// Both files are built from the same sections, but each has its own size override, so one can be
// cut while the other stays whole.
ModFiles SymbolFileBuilder::files() const {
    const std::vector<std::uint8_t> symbol_bytes = symbols();
    const std::vector<std::uint8_t> code_bytes = code();
    return {{"mod_syms.bin", std::string(symbol_bytes.begin(), symbol_bytes.end())},
        {"mod_binary.bin", std::string(code_bytes.begin(), code_bytes.end())}};
}

std::vector<std::uint8_t> big_endian_words(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t word : words) {
        // The highest byte goes first, the reverse of put_u32: 0x01020304 becomes 01 02 03 04. The
        // shift must be signed, since the loop ends when it drops to -8.
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<std::uint8_t>(word >> shift));
        }
    }
    return bytes;
}

} // namespace modtools
