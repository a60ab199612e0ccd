/*
 * Turns a per-frame table of channel words into the contents and names of three resource files.
 * Each channel is sorted into one of two kinds: constant, with a value in the header and a bit in
 * the constant mask, or varying, with a column in the float or int block. The header's first 13
 * words then hold column numbers, which the filling loop uses to place the words, so columns must
 * be assigned before the blocks are sized and filled.
 */
#include "harness/animation_resources.h"

#include <bit>

namespace harness {

namespace {

// Cuts at the first dot, not the last, so a dot in the prefix would cut there too. With the
// default names, "walk" has no dot after the prefix and becomes "anm/walk.ani"; the second round
// then swaps that for "anm/walk.hdr".
std::string anim_fixture_extension(const std::string& text, const std::string& extension, const std::string& plain) {
    const std::size_t dot = text.find('.');
    return dot == std::string::npos ? text + plain : text.substr(0, dot) + extension;
}

} // namespace

AnimationResourceBuilder::AnimationResourceBuilder(std::vector<Frame> frames, std::uint32_t present)
    : frames_(std::move(frames)), present_(present) {
}

AnimationResourceBuilder::Frame AnimationResourceBuilder::frame(float x, float y, float z, std::int32_t a, std::int32_t b, std::int32_t c) {
    // Zeroed first, so channels 6 to 12 read as 0 in every frame made here.
    Frame f {};
    f[0] = std::bit_cast<std::uint32_t>(x);
    f[1] = std::bit_cast<std::uint32_t>(y);
    f[2] = std::bit_cast<std::uint32_t>(z);
    f[3] = static_cast<std::uint32_t>(a);
    f[4] = static_cast<std::uint32_t>(b);
    f[5] = static_cast<std::uint32_t>(c);
    return f;
}

AnimationResourceBuilder::Files AnimationResourceBuilder::build(const std::string& name, const Names& names) const {
    Files files;
    const std::string base = anim_fixture_extension(names.prefix + name, names.base_extension, names.plain_extension);
    files.header_name = anim_fixture_extension(base, names.header, names.header);
    files.int_name = anim_fixture_extension(base, names.int_block, names.int_block);
    files.float_name = anim_fixture_extension(base, names.float_block, names.float_block);
    files.header.assign(51, 0);
    std::uint32_t constant = 0;
    std::uint32_t int_columns = 0;
    std::uint32_t float_columns = 0;
    std::vector<std::uint32_t> varying;
    for (std::uint32_t c = 0; c < 13; ++c) {
        // An empty table makes every channel absent, which keeps front() from being read below;
        // the constant mask is then 0x1FFF.
        const bool present = ((present_ >> c) & 1) != 0 && !frames_.empty();
        bool same = true;
        for (const Frame& f : frames_) {
            // Compares bit patterns, so 0.0 and -0.0 count as different. With a single frame the
            // result is always true and both blocks stay empty.
            same = same && f[c] == frames_.front()[c];
        }
        if (!present || same) {
            constant |= 1u << c;
            files.header[0x90 / 4 + c] = present ? frames_.front()[c] : 0;
            continue;
        }
        // Float and int columns are numbered separately from 0. If channels 0, 2 and 4 vary, their
        // words are 0, 1 and 0.
        files.header[c] = c < 3 ? float_columns++ : int_columns++;
        varying.push_back(c);
    }
    files.header[0x78 / 4] = static_cast<std::uint32_t>(frames_.size());
    files.header[0x80 / 4] = present_;
    files.header[0x84 / 4] = int_columns;
    files.header[0x88 / 4] = float_columns;
    files.header[0x8C / 4] = constant;
    files.int_block.assign(frames_.size() * int_columns, 0);
    files.float_block.assign(frames_.size() * float_columns, 0);
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        for (const std::uint32_t c : varying) {
            if (c < 3) {
                // Rows are frames: with 2 float columns, frame 2 of column 1 lands at word 2 * 2 +
                // 1 = 5.
                files.float_block[i * float_columns + files.header[c]] = frames_[i][c];
            } else {
                files.int_block[i * int_columns + files.header[c]] = frames_[i][c];
            }
        }
    }
    return files;
}

} // namespace harness
