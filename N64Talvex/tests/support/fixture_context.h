#pragma once
// Translator contexts built from MIPS fixtures assembled at build time
// (tests/fixtures/*.S, see cmake/mips_fixtures.cmake): one section holding
// the fixture's .text, one function per sized text symbol, named after it.

#include "n64talvex/context.h"
#include "n64talvex/decoder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace N64Talvex::test {

// `binary` holds the .text bytes, `listing` the nm -S -n output. The section
// (index 0, named "fixture") starts at _ftext, or at the first function when
// the listing has no _ftext; it is not relocatable. Functions are in address
// order, entered in functions_by_address and section_functions. Throws
// std::runtime_error naming the file when a file cannot be read or a
// function lies outside the binary.
Context fixture_context(const std::filesystem::path& binary, const std::filesystem::path& listing);

// The fixture files <name>.bin and <name>.functions in `folder`.
Context fixture_context(const std::filesystem::path& folder, const std::string& name);

// The address of any symbol of fixture <name> in `folder` (its listing);
// throws std::runtime_error when there is none.
std::uint32_t fixture_symbol(const std::filesystem::path& folder, const std::string& name, const std::string& symbol);

// The index of the function with that name; throws std::runtime_error when
// there is none.
std::size_t function_named(const Context& context, const std::string& name);

// An instruction as a Function word holds it: its four big-endian bytes in
// file order.
std::uint32_t file_order_word(std::uint32_t instruction);

// A function's words decoded in order at their addresses (the words hold the
// image bytes in file order: the instruction is their big-endian reading).
std::vector<Instruction> decode_function(const Function& function);

} // namespace N64Talvex::test
