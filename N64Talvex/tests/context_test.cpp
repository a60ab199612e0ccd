// The translator context: a fresh one, moves, and functions that share an
// address (seen through find_function_in_section).
#include "n64talvex/context.h"
#include "n64talvex/translate.h"

#include <gtest/gtest.h>

namespace N64Talvex {
namespace {

// Of the four flags here only accept_jal_addends starts as true, so a context whose flags were all
// zeroed would not pass for a fresh one.
TEST(Context, AFreshContextIsEmptyAndAcceptsJalAddends) {
    const Context context;
    EXPECT_TRUE(context.sections.empty());
    EXPECT_TRUE(context.functions.empty());
    EXPECT_TRUE(context.functions_by_address.empty());
    EXPECT_TRUE(context.section_functions.empty());
    EXPECT_TRUE(context.rom.empty());
    EXPECT_TRUE(context.reference_sections.empty());
    EXPECT_TRUE(context.symbols_by_name.empty());
    EXPECT_TRUE(context.dependencies.empty());
    EXPECT_TRUE(context.import_symbols.empty());
    EXPECT_TRUE(context.event_symbols.empty());
    EXPECT_TRUE(context.hooks.empty());
    EXPECT_TRUE(context.accept_jal_addends);
    EXPECT_FALSE(context.keep_all_reference_relocs);
    EXPECT_FALSE(context.call_lookup_for_all);
    EXPECT_FALSE(context.trace_mode);
    const Section section;
    EXPECT_EQ(section.ram_addr, 0u);
    EXPECT_FALSE(section.relocatable);
    EXPECT_TRUE(section.relocs.empty());
    EXPECT_TRUE(section.name.empty());
}

// A context with something in every kind of member.
Context filled_context() {
    Context context;
    Section section;
    section.ram_addr = 0x81000000;
    section.name = "mod_section_0";
    section.relocs.push_back(Reloc {0x81000004, 0x10, 0, 0, RelocType::R_MIPS_HI16, false});
    context.sections.push_back(section);
    Function function;
    function.vram = 0x81000000;
    function.words = {1, 2, 3};
    function.name = "exported";
    context.functions.push_back(function);
    // The map holds positions in functions, not pointers. 0 is the function pushed just above, so
    // the number stays right when the vectors move to another context.
    context.functions_by_address[0x81000000] = {0};
    context.rom = {1, 2, 3, 4};
    context.dependencies = {"base"};
    context.dependencies_by_name["base"] = 0;
    context.import_symbols.push_back({});
    context.event_symbols.push_back(ReferenceSymbol {"on_start", event_section_index, 0, true});
    context.symbols_by_name["on_start"] = {event_section_index, 0};
    context.section_index_remap[1] = 2;
    context.exported_functions = {0};
    // All four flags get the opposite of their fresh value, so that a move which forgets one
    // leaves the default behind and fails in expect_filled.
    context.accept_jal_addends = false;
    context.keep_all_reference_relocs = true;
    context.call_lookup_for_all = true;
    context.trace_mode = true;
    return context;
}

// The size assertions come before the [0] accesses they protect. A failed ASSERT leaves only this
// helper, not the calling test, so callers make it their last step.
void expect_filled(const Context& context) {
    ASSERT_EQ(context.sections.size(), 1u);
    EXPECT_EQ(context.sections[0].name, "mod_section_0");
    EXPECT_EQ(context.sections[0].relocs.size(), 1u);
    ASSERT_EQ(context.functions.size(), 1u);
    EXPECT_EQ(context.functions[0].words, (std::vector<std::uint32_t> {1, 2, 3}));
    EXPECT_EQ(context.functions_by_address.at(0x81000000), std::vector<std::size_t> {0});
    EXPECT_EQ(context.rom.size(), 4u);
    EXPECT_EQ(context.dependencies, std::vector<std::string> {"base"});
    EXPECT_EQ(context.event_symbols.at(0).name, "on_start");
    EXPECT_EQ(context.symbols_by_name.at("on_start").section_index, event_section_index);
    EXPECT_EQ(context.section_index_remap.at(1), 2);
    EXPECT_FALSE(context.accept_jal_addends);
    EXPECT_TRUE(context.keep_all_reference_relocs);
    EXPECT_TRUE(context.call_lookup_for_all);
    EXPECT_TRUE(context.trace_mode);
}

TEST(Context, MoveAssignmentMovesEveryMember) {
    Context source = filled_context();
    Context target;
    // The target is built first and assigned separately, because a declaration with an initializer
    // would run the move constructor instead of the assignment.
    target = std::move(source);
    expect_filled(target);
}

TEST(Context, MovingAContextOntoItselfLeavesItUnchanged) {
    Context context = filled_context();
    Context& same = context;
    // Standard containers may be left empty when moved onto themselves, so a plain
    // member-by-member move does not ensure this result.
    context = std::move(same);
    expect_filled(context);
}

TEST(Context, AssigningAFreshContextResetsIt) {
    Context context = filled_context();
    // The old contents must go and the flags must return to their defaults, one to true and
    // another to false.
    context = Context();
    EXPECT_TRUE(context.functions.empty());
    EXPECT_TRUE(context.accept_jal_addends);
    EXPECT_FALSE(context.trace_mode);
}

// Two functions at 0x80200000, in sections 1 and 2 (fixed), listed in index
// order under that address; section 0 holds the caller.
Context shared_address_context() {
    Context context;
    // Loop order gives the section indices. With size 0x100, section 0 covers 0x80000000 up to
    // 0x80000100, which leaves 0x80200000 outside it, while sections 1 and 2 cover the same range.
    for (std::uint32_t base : {0x80000000u, 0x80200000u, 0x80200000u}) {
        Section section;
        section.ram_addr = base;
        section.size = 0x100;
        context.sections.push_back(section);
    }
    for (std::uint16_t section : {1, 2}) {
        Function function;
        function.vram = 0x80200000;
        // The words must not be empty, or the lookup would pass over these functions at this
        // address.
        function.words = {0, 0};
        function.section_index = section;
        // The size before the push is the index the function is about to get: function 0 lies in
        // section 1 and function 1 in section 2. Pushing first would list each index one too high.
        context.functions_by_address[function.vram].push_back(context.functions.size());
        context.functions.push_back(function);
    }
    return context;
}

// The steps share one context and the changes add up, so their order matters.
TEST(Context, FunctionsOfTwoSectionsAtOneAddress) {
    Context context = shared_address_context();
    EXPECT_EQ(context.functions_by_address.at(0x80200000), (std::vector<std::size_t> {0, 1}));

    // 99 is no valid function index, so it cannot be mistaken for a result.
    std::size_t found = 99;
    // The searched section's own function wins, whatever its place in the list.
    EXPECT_EQ(find_function_in_section(context, 2, 0x80200000, found), FunctionLookup::Found);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(find_function_in_section(context, 1, 0x80200000, found), FunctionLookup::Found);
    EXPECT_EQ(found, 0u);
    // From elsewhere both fixed sections are candidates.
    EXPECT_EQ(find_function_in_section(context, 0, 0x80200000, found), FunctionLookup::Ambiguous);
    // A section placed at load time offers none.
    context.sections[1].relocatable = true;
    // Function 0 drops out with section 1, so function 1 is the single candidate left.
    EXPECT_EQ(find_function_in_section(context, 0, 0x80200000, found), FunctionLookup::Found);
    EXPECT_EQ(found, 1u);
    context.sections[2].relocatable = true;
    EXPECT_EQ(find_function_in_section(context, 0, 0x80200000, found), FunctionLookup::NotFound);
    // Inside the searched section with no function of it there.
    EXPECT_EQ(find_function_in_section(context, 0, 0x80000010, found), FunctionLookup::InsideWithoutFunction);
    context.call_lookup_for_all = true;
    // The same arguments gave Found at the start. Now, with the flag set and both sections
    // relocatable, section 2's own function no longer wins.
    EXPECT_EQ(find_function_in_section(context, 2, 0x80200000, found), FunctionLookup::Ambiguous);
}

TEST(Context, FunctionsWithoutWordsCountOnlyAtManuallyPatchedAddresses) {
    Context context = shared_address_context();
    context.functions[1].words.clear();
    std::size_t found = 99;
    // Function 0 still has words at this address, but it belongs to section 1 and does not stand
    // in for section 2's empty function.
    EXPECT_EQ(find_function_in_section(context, 2, 0x80200000, found), FunctionLookup::InsideWithoutFunction);

    // The same at an address whose top byte is 0x8F.
    context.functions_by_address[0x8F000000] = {1};
    context.functions[1].vram = 0x8F000000;
    // The address is far outside section 2's range and the function's words are still empty, yet
    // it is found.
    EXPECT_EQ(find_function_in_section(context, 2, 0x8F000000, found), FunctionLookup::Found);
    EXPECT_EQ(found, 1u);
}

} // namespace
} // namespace N64Talvex
