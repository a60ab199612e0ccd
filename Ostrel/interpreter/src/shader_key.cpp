/*
 * Gives a RenderParams two forms: a 64-bit XXH3 hash of its raw bytes, and shader source text that
 * declares rp and assigns the same values as literals.
 */
#include <cstring>
#include <string>

#include <xxhash.h>

#include "ostrel/interpreter/shader_records.h"

namespace Ostrel {

std::uint64_t RenderParams::hash() const {
    // The words are host order, which is little-endian on every target.
    unsigned char bytes[sizeof(RenderParams)];
    // The whole object is hashed, so a new field counts without a change here.
    std::memcpy(bytes, this, sizeof(bytes));
    return XXH3_64bits(bytes, sizeof(bytes));
}

std::string RenderParams::specializationText() const {
    std::string text = "RenderParams rp;";
    text += "rp.omL = " + std::to_string(omL) + "U;";
    text += "rp.omH = " + std::to_string(omH) + "U;";
    text += "rp.ccL = " + std::to_string(ccL) + "U;";
    text += "rp.ccH = " + std::to_string(ccH) + "U;";
    text += "rp.flags = " + std::to_string(flags) + ";";
    return text;
}

} // namespace Ostrel
