// The combiner as text: selector values placed in the set-combine words at
// the positions the display-list tools' own table gives, read back as
// names with their values.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dlfields/dlfields.h"
#include "ostrel/interpreter/combiner_text.h"

namespace Ostrel {
namespace {

// Checks the text that the combiner describers give for known selector values. A case lists field
// values by name, combinerWords packs them into two words using the positions in the dlfields
// table, and expectTexts passes those words and a cycle to the color or alpha describer and
// compares the string. Because positions come from the table and not from the code under test, a
// wrong shift there shows up as a wrong name or number. Fields a case leaves out stay 0, which is
// itself a selector with a name.
struct CombinerWords {
    std::uint32_t w0 = 0;
    std::uint32_t w1 = 0;
};

// The words with each named input ("a0", "Ac1", …) set to its value.
CombinerWords combinerWords(const std::map<std::string_view, std::uint32_t>& values) {
    CombinerWords words;
    // The loop runs over the table, not over the given values, so a key that matches no table name
    // is passed over silently and its field stays 0.
    for (const dlfields::combine::Input& input : dlfields::combine::inputs) {
        const auto found = values.find(input.name);
        if (found == values.end()) {
            continue;
        }
        // Both hi and lo are inside the field, hence the + 1: hi 4 above lo means five bits and a
        // mask of 31.
        const std::uint32_t mask = (1u << (input.hi - input.lo + 1)) - 1;
        // This check does not stop the test, so the value is masked again below to keep an
        // oversized one out of the neighbouring fields.
        EXPECT_LE(found->second, mask) << input.name;
        (input.in_w0 ? words.w0 : words.w1) |= (found->second & mask) << input.lo;
    }
    return words;
}

struct TextCase {
    const char* name;
    // The keys only view their characters; the string literals used here outlive the map.
    std::map<std::string_view, std::uint32_t> values;
    std::uint32_t cycle;
    const char* text;
};

void expectTexts(const std::vector<TextCase>& cases, std::string (*describe)(std::uint32_t, std::uint32_t, std::uint32_t)) {
    for (const TextCase& c : cases) {
        // The cases share one assertion, so the trace is what tells which of them failed.
        SCOPED_TRACE(c.name);
        const CombinerWords words = combinerWords(c.values);
        EXPECT_EQ(describe(words.w0, words.w1, c.cycle), c.text);
    }
}

// The number in brackets is the raw selector, and its meaning depends on the position: 6 is one in
// A, the key center in B and the key scale in C.
TEST(CombinerTextTest, ColorCycles) {
    expectTexts(
        {
            {"texel times shade", {{"a0", 1}, {"b0", 15}, {"c0", 4}, {"d0", 7}}, 0, "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)"},
            {"A 8 and B 8 are both zero", {{"a0", 8}, {"b0", 8}, {"c0", 31}, {"d0", 6}}, 0,
                "(C_ZERO(8) - C_ZERO(8)) * C_ZERO(31) + C_ONE(6)"},
            {"A 6 and 7, B 6 and 7", {{"a1", 6}, {"b1", 6}, {"c1", 6}, {"d1", 5}}, 1,
                "(C_ONE(6) - C_KEY_CENTER(6)) * C_KEY_SCALE(6) + C_ENVIRONMENT(5)"},
            {"noise, K4, combined alpha", {{"a1", 7}, {"b1", 7}, {"c1", 7}, {"d1", 0}}, 1,
                "(C_NOISE(7) - C_K4(7)) * C_COMBINED_ALPHA(7) + C_COMBINED(0)"},
            {"C 14 and 15", {{"a0", 2}, {"b0", 3}, {"c0", 14}, {"d0", 4}}, 0,
                "(C_TEXEL1(2) - C_PRIMITIVE(3)) * C_PRIM_LOD_FRAC(14) + C_SHADE(4)"},
            {"C 15 is K5, C 16 zero", {{"a1", 5}, {"b1", 0}, {"c1", 15}, {"d1", 3}}, 1,
                "(C_ENVIRONMENT(5) - C_COMBINED(0)) * C_K5(15) + C_PRIMITIVE(3)"},
            {"C 16 and up", {{"a0", 15}, {"b0", 9}, {"c0", 16}, {"d0", 2}}, 0, "(C_ZERO(15) - C_ZERO(9)) * C_ZERO(16) + C_TEXEL1(2)"},
            // Any non-zero cycle reads cycle 1; the other cycle's fields do not
            // leak in.
            {"cycle 5 means cycle 1", {{"a0", 3}, {"a1", 1}, {"b1", 2}, {"c1", 8}, {"d1", 1}}, 5,
                "(C_TEXEL0(1) - C_TEXEL1(2)) * C_TEXEL0_ALPHA(8) + C_TEXEL0(1)"},
        },
        describeColorCombiner);
}

TEST(CombinerTextTest, EachColorCSelectorNamesItsInput) {
    const char* const names[] = {"C_COMBINED", "C_TEXEL0", "C_TEXEL1", "C_PRIMITIVE", "C_SHADE", "C_ENVIRONMENT", "C_KEY_SCALE",
        "C_COMBINED_ALPHA", "C_TEXEL0_ALPHA", "C_TEXEL1_ALPHA", "C_PRIMITIVE_ALPHA", "C_SHADE_ALPHA", "C_ENV_ALPHA", "C_LOD_FRACTION",
        "C_PRIM_LOD_FRAC", "C_K5"};
    for (std::uint32_t value = 0; value < 32; value++) {
        SCOPED_TRACE(value);
        const CombinerWords words = combinerWords({{"c0", value}});
        // The table has 16 names, so the comparison also keeps the index in range; 20, for
        // example, must give C_ZERO(20).
        const std::string expected = std::string(value < 16 ? names[value] : "C_ZERO") + "(" + std::to_string(value) + ")";
        EXPECT_EQ(describeColorCombiner(words.w0, words.w1, 0), "(C_COMBINED(0) - C_COMBINED(0)) * " + expected + " + C_COMBINED(0)");
    }
}

// Selector 0 is the combined alpha in A and D but the LOD fraction in C.
TEST(CombinerTextTest, AlphaCycles) {
    expectTexts(
        {
            {"texel times shade", {{"Aa0", 1}, {"Ab0", 7}, {"Ac0", 4}, {"Ad0", 7}}, 0,
                "(A_TEXEL0(1) - A_ZERO(7)) * A_SHADE(4) + A_ZERO(7)"},
            {"C 0 and A 0", {{"Aa0", 0}, {"Ab0", 6}, {"Ac0", 0}, {"Ad0", 5}}, 0,
                "(A_COMBINED(0) - A_ONE(6)) * A_LOD_FRACTION(0) + A_ENVIRONMENT(5)"},
            {"cycle 1, C 6", {{"Aa1", 3}, {"Ab1", 2}, {"Ac1", 6}, {"Ad1", 6}}, 1,
                "(A_PRIMITIVE(3) - A_TEXEL1(2)) * A_PRIM_LOD_FRAC(6) + A_ONE(6)"},
            {"cycle 1 ignores cycle 0", {{"Aa0", 7}, {"Ac0", 7}, {"Aa1", 4}, {"Ab1", 1}, {"Ac1", 7}, {"Ad1", 0}}, 1,
                "(A_SHADE(4) - A_TEXEL0(1)) * A_ZERO(7) + A_COMBINED(0)"},
        },
        describeAlphaCombiner);
}

// These numbers identify inputs, not selectors: 6 is the key center here, though selector 6 in A
// means one.
TEST(CombinerTextTest, InputNames) {
    EXPECT_EQ(colorCombinerInputName(0), "C_COMBINED");
    EXPECT_EQ(colorCombinerInputName(6), "C_KEY_CENTER");
    EXPECT_EQ(colorCombinerInputName(17), "C_K4");
    // 20 is the last named input and 21 the first unknown one.
    EXPECT_EQ(colorCombinerInputName(20), "C_ZERO");
    EXPECT_EQ(colorCombinerInputName(21), "C_UNKNOWN");
    EXPECT_EQ(colorCombinerInputName(0xFFFFFFFFu), "C_UNKNOWN");
}

} // namespace
} // namespace Ostrel
