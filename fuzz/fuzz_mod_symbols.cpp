// A code mod's "mod_syms.bin" and "mod_binary.bin" as the load sequence reads
// them. The input is a 32-bit little-endian length, that many bytes of symbol
// file, and the code file after them. Whatever they hold, a failed read must
// leave the translator context empty, a good one must hold only words that
// lie in the code file, and reading again must give the same context.

#include "talvex/mods/symbol_file.h"

#include "fuzz_work_folder.h"
#include "two_files_input.h"

#include "n64talvex/context.h"

#include <cstdint>
#include <cstring>
#include <span>

namespace {

[[noreturn]] void fail(const char* what) {
    fuzz_support::fail("fuzz_mod_symbols", what);
}

bool is_empty(const N64Talvex::Context& c) {
    return c.sections.empty() && c.functions.empty() && c.functions_by_address.empty() && c.dependencies.empty() &&
        c.dependencies_by_name.empty() && c.import_symbols.empty() && c.dependency_events.empty() && c.replacements.empty() &&
        c.exported_functions.empty() && c.callbacks.empty() && c.event_symbols.empty() && c.symbols_by_name.empty() && c.hooks.empty();
}

// The game's code sections the relocations may name.
const talvex::mods::SectionRomMap& section_map() {
    static const talvex::mods::SectionRomMap map {{0x1000, 0}, {0x2000, 1}};
    return map;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [symbol_bytes, code_bytes] = fuzz_support::split_two_files<std::uint32_t>(data, size);
    const std::span<const char> symbols(reinterpret_cast<const char*>(symbol_bytes.data()), symbol_bytes.size());
    const std::span<const char> code(reinterpret_cast<const char*>(code_bytes.data()), code_bytes.size());

    N64Talvex::Context context;
    const talvex::mods::SymbolFileResult result = talvex::mods::read_mod_symbol_file(symbols, code, section_map(), context);
    if (result != talvex::mods::SymbolFileResult::Good) {
        if (!is_empty(context)) {
            fail("a failed read left records in the context");
        }
        return 0;
    }
    for (const N64Talvex::Function& function : context.functions) {
        if (static_cast<std::uint64_t>(function.rom) + 4 * function.words.size() > code.size()) {
            fail("a function's words lie outside the code file");
        }
        for (std::size_t i = 0; i < function.words.size(); ++i) {
            if (std::memcmp(&function.words[i], code.data() + function.rom + 4 * i, 4) != 0) {
                fail("a function's words are not its bytes in the code file");
            }
        }
    }
    N64Talvex::Context again;
    if (talvex::mods::read_mod_symbol_file(symbols, code, section_map(), again) != result ||
        again.functions.size() != context.functions.size() || again.sections.size() != context.sections.size() ||
        again.import_symbols.size() != context.import_symbols.size() || again.hooks.size() != context.hooks.size()) {
        fail("a second read gave another context");
    }
    return 0;
}
