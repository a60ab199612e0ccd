/*
 * Turns the two combine words into readable formulas of the form (A - B) * C + D, one for colour
 * and one for alpha. Each describe function cuts the four selector fields of the requested cycle
 * out of the words, maps them to input names and hands names and raw values to combinerFormula.
 * Colour selectors pass through one function per slot, because the same number can mean different
 * inputs in different slots. Alpha selectors index their name tables directly. Nothing is kept
 * between calls.
 */
#include "ostrel/interpreter/combiner_text.h"

#include <array>

namespace Ostrel {

namespace {

// Indexed by the numeric value of ColorCombinerInput, so the order here must follow that enum.
constexpr std::array<const char*, 21> colorInputNames = {"C_COMBINED", "C_TEXEL0", "C_TEXEL1", "C_PRIMITIVE", "C_SHADE", "C_ENVIRONMENT",
    "C_KEY_CENTER", "C_KEY_SCALE", "C_COMBINED_ALPHA", "C_TEXEL0_ALPHA", "C_TEXEL1_ALPHA", "C_PRIMITIVE_ALPHA", "C_SHADE_ALPHA",
    "C_ENV_ALPHA", "C_LOD_FRACTION", "C_PRIM_LOD_FRAC", "C_NOISE", "C_K4", "C_K5", "C_ONE", "C_ZERO"};

// Alpha names of the A, B and D selectors, then of the C selector.
constexpr std::array<const char*, 8> alphaAddNames = {
    "A_COMBINED", "A_TEXEL0", "A_TEXEL1", "A_PRIMITIVE", "A_SHADE", "A_ENVIRONMENT", "A_ONE", "A_ZERO"};
// Differs from the A, B and D names only at 0 and 6, which select the two LOD fractions here.
constexpr std::array<const char*, 8> alphaMulNames = {
    "A_LOD_FRACTION", "A_TEXEL0", "A_TEXEL1", "A_PRIMITIVE", "A_SHADE", "A_ENVIRONMENT", "A_PRIM_LOD_FRAC", "A_ZERO"};

std::uint32_t selectorBits(std::uint32_t word, unsigned low, unsigned count) {
    return (word >> low) & ((1u << count) - 1u);
}

// What each selector value of a colour slot feeds in. Values 0 to 5 are the
// inputs of the same id in every slot.
ColorCombinerInput colorInputOfA(std::uint32_t value) {
    switch (value) {
    case 6:
        return ColorCombinerInput::One;
    case 7:
        return ColorCombinerInput::Noise;
    // Slot A is cut as 4 bits, so 8 to 15 land here and give Zero.
    default:
        return value < 6 ? ColorCombinerInput(value) : ColorCombinerInput::Zero;
    }
}

ColorCombinerInput colorInputOfB(std::uint32_t value) {
    switch (value) {
    case 6:
        return ColorCombinerInput::KeyCenter;
    case 7:
        return ColorCombinerInput::K4;
    default:
        return value < 6 ? ColorCombinerInput(value) : ColorCombinerInput::Zero;
    }
}

ColorCombinerInput colorInputOfC(std::uint32_t value) {
    if (value < 6) {
        return ColorCombinerInput(value);
    }
    if (value < 15) {
        // Id 6, the key centre, cannot be selected in C, so selectors 6 to 14 sit one below their
        // ids: 6 gives id 7, 14 gives id 15.
        return ColorCombinerInput(value + 1); // key scale up to the primitive LOD fraction
    }
    return value == 15 ? ColorCombinerInput::K5 : ColorCombinerInput::Zero;
}

ColorCombinerInput colorInputOfD(std::uint32_t value) {
    if (value < 6) {
        return ColorCombinerInput(value);
    }
    return value == 6 ? ColorCombinerInput::One : ColorCombinerInput::Zero;
}

// The raw value stays visible because several selectors share a name: C_ZERO(8) and C_ZERO(15) are
// different words.
std::string combinerTerm(const std::string& name, std::uint32_t value) {
    return name + "(" + std::to_string(value) + ")";
}

// Colour selectors 1, 8, 4, 7 give "(C_TEXEL0(1) - C_ZERO(8)) * C_SHADE(4) + C_ZERO(7)".
std::string combinerFormula(const std::array<std::string, 4>& names, const std::array<std::uint32_t, 4>& values) {
    // Appended in order: GCC 12 takes "(" + a temporary (an insert at its
    // front) for an overlapping copy (-Wrestrict).
    std::string formula = "(";
    formula.append(combinerTerm(names[0], values[0])).append(" - ").append(combinerTerm(names[1], values[1])).append(") * ");
    formula.append(combinerTerm(names[2], values[2])).append(" + ").append(combinerTerm(names[3], values[3]));
    return formula;
}

} // namespace

std::string colorCombinerInputName(std::uint32_t input) {
    return input < colorInputNames.size() ? colorInputNames[input] : "C_UNKNOWN";
}

std::string describeColorCombiner(std::uint32_t combineL, std::uint32_t combineH, std::uint32_t cycle) {
    const std::uint32_t l = combineL;
    const std::uint32_t h = combineH;
    std::array<std::uint32_t, 4> values = {selectorBits(l, 20, 4), selectorBits(h, 28, 4), selectorBits(l, 15, 5), selectorBits(h, 15, 3)};
    // Any cycle other than 0 selects the second set.
    if (cycle != 0) {
        values = {selectorBits(l, 5, 4), selectorBits(h, 24, 4), selectorBits(l, 0, 5), selectorBits(h, 6, 3)};
    }
    const auto name = [](ColorCombinerInput input) { return colorCombinerInputName(std::uint32_t(input)); };
    return combinerFormula(
        {name(colorInputOfA(values[0])), name(colorInputOfB(values[1])), name(colorInputOfC(values[2])), name(colorInputOfD(values[3]))},
        values);
}

std::string describeAlphaCombiner(std::uint32_t combineL, std::uint32_t combineH, std::uint32_t cycle) {
    const std::uint32_t l = combineL;
    const std::uint32_t h = combineH;
    // Fields of 3 bits cannot exceed 7, so the eight-entry tables need no bounds check below.
    std::array<std::uint32_t, 4> values = {selectorBits(l, 12, 3), selectorBits(h, 12, 3), selectorBits(l, 9, 3), selectorBits(h, 9, 3)};
    if (cycle != 0) {
        values = {selectorBits(h, 21, 3), selectorBits(h, 3, 3), selectorBits(h, 18, 3), selectorBits(h, 0, 3)};
    }
    return combinerFormula(
        {alphaAddNames[values[0]], alphaAddNames[values[1]], alphaMulNames[values[2]], alphaAddNames[values[3]]}, values);
}

} // namespace Ostrel
