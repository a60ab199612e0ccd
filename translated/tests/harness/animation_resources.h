#pragma once
// Animation resources for the cache's tests: a header file and its int and
// float block files, computed from a per-frame table of the 13 channels and
// named as the cache names them (prefix, base extension, file extensions).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace harness {

class AnimationResourceBuilder {
public:
    // One frame's channel words: 0-2 float bits, 3-12 ints.
    using Frame = std::array<std::uint32_t, 13>;

    // The name strings of the game data the cache reads.
    struct Names {
        std::string prefix = "anm/";
        std::string base_extension = ".ani";
        std::string plain_extension = ".ani";
        std::string header = ".hdr";
        std::string int_block = ".int";
        std::string float_block = ".flt";
    };

    // `present`: bit c = channel c exists. A present channel whose value is
    // the same in every frame goes into the header as a constant; an absent
    // one is a constant 0.
    AnimationResourceBuilder(std::vector<Frame> frames, std::uint32_t present);

    static Frame frame(float x, float y, float z, std::int32_t a, std::int32_t b, std::int32_t c);

    struct Files {
        std::string header_name, int_name, float_name;
        std::vector<std::uint32_t> header; // 51 words
        std::vector<std::uint32_t> int_block, float_block;
    };
    // The three files of resource `name` (block files empty when absent).
    Files build(const std::string& name, const Names& names) const;

private:
    std::vector<Frame> frames_;
    std::uint32_t present_;
};

} // namespace harness
