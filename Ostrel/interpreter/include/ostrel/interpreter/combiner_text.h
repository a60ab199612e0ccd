#pragma once
// One cycle of the RDP's colour or alpha combiner as readable text, for the
// frame debugger: "(A(a) - B(b)) * C(c) + D(d)" with each selector's input
// name and its raw value.
//
// The combiner state is the two words of the set-combine command: word 0
// (`combineL` of a draw call) and word 1 (`combineH`). Pure functions.

#include <cstdint>
#include <string>

namespace Ostrel {

// The colour combiner's inputs, by the id the debugger names them with.
enum class ColorCombinerInput : std::uint32_t {
    Combined = 0,
    Texel0 = 1,
    Texel1 = 2,
    Primitive = 3,
    Shade = 4,
    Environment = 5,
    KeyCenter = 6,
    KeyScale = 7,
    CombinedAlpha = 8,
    Texel0Alpha = 9,
    Texel1Alpha = 10,
    PrimitiveAlpha = 11,
    ShadeAlpha = 12,
    EnvAlpha = 13,
    LodFraction = 14,
    PrimLodFrac = 15,
    Noise = 16,
    K4 = 17,
    K5 = 18,
    One = 19,
    Zero = 20,
};

// "C_COMBINED" … "C_ZERO" for ids 0 to 20; "C_UNKNOWN" for any other id.
std::string colorCombinerInputName(std::uint32_t input);

// The colour formula of `cycle` (0, or any other value for cycle 1).
std::string describeColorCombiner(std::uint32_t combineL, std::uint32_t combineH, std::uint32_t cycle);

// The alpha formula of `cycle`, with the alpha combiner's own input names.
std::string describeAlphaCombiner(std::uint32_t combineL, std::uint32_t combineH, std::uint32_t cycle);

} // namespace Ostrel
