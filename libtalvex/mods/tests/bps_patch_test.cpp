// The BPS applier against the fixture encoder (round trips) and hand-made
// patches: what it accepts, what it rejects, and the size caps.
#include "talvex/mods/bps_patch.h"

#include "modtools/bps.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using modtools::BpsWriter;
using talvex::apply_bps_patch;
using talvex::BpsResult;
using Bytes = std::vector<std::uint8_t>;

// The seed fixes the bytes, since std::mt19937 gives the same sequence on each platform, so a
// failing case can be repeated. Values stay in 0 to 15, and the edits below use bytes outside that
// range.
Bytes pattern(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random() % 16); // few values: runs and repeats occur
    }
    return bytes;
}

TEST(BpsPatch, EncodedPatchesRebuildTheirTarget) {
    const Bytes source = pattern(4096, 1);
    Bytes edited = source;
    for (std::size_t i = 100; i < 200; ++i) {
        // XOR with 0x5A changes each byte of the stretch into one the source does not hold: 0x0A
        // becomes 0x50, and the results lie in 0x50 to 0x5F.
        edited[i] ^= 0x5A; // a changed stretch
    }
    Bytes moved(source.begin() + 2048, source.end()); // the source's second half first
    moved.insert(moved.end(), source.begin(), source.begin() + 2048);
    Bytes grown = source;
    grown.insert(grown.end(), 300, 0xEE); // a run repeating the byte just written
    const struct {
        const char* name;
        Bytes target;
    } cases[] = {
        {"identical", source},
        {"edited", edited},
        {"halves swapped", moved},
        {"grown by a run", grown},
        {"shrunk", Bytes(source.begin(), source.begin() + 1000)},
        {"unrelated", pattern(3000, 2)},
        {"empty target", {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const Bytes patch = modtools::bps_encode(source, k.target);
        // The output starts with a leftover byte, so the empty target case passes only if the
        // applier replaces what the vector held instead of appending to it.
        Bytes out = {0xAB};
        ASSERT_EQ(apply_bps_patch(source, patch, out), BpsResult::Good);
        EXPECT_EQ(out, k.target);
    }
}

// Each target can be worked out by hand. The first source copy takes 7 and 8 from offset 6 and
// leaves the offset at 8; moving by -8 returns to 0, and the next three bytes are 1, 2, 3. In the
// target copy, offset 1 holds 5 and each byte written is the next one read, which gives four more
// 5s.
TEST(BpsPatch, HandMadePatchesAreAppliedAsTheirActionsSay) {
    const Bytes source = {1, 2, 3, 4, 5, 6, 7, 8};
    const struct {
        const char* name;
        Bytes patch;
        Bytes target;
    } cases[] = {
        {"source read, target read", BpsWriter(8, 6).source_read(3).target_read({9, 9, 9}).finish(source, {}), {1, 2, 3, 9, 9, 9}},
        {"wrong checksums are not verified", BpsWriter(8, 2).source_read(2).finish(source, {}, true), {1, 2}},
        {"fewer bytes than declared", BpsWriter(8, 100).source_read(2).finish(source, {}), {1, 2}},
        {"metadata is skipped", BpsWriter(8, 1, 5).source_read(1).finish(source, {}), {1}},
        {"source copies move their own offset", BpsWriter(8, 5).source_copy(6, 2).source_copy(-8, 3).finish(source, {}), {7, 8, 1, 2, 3}},
        {"a target copy one byte back repeats it", BpsWriter(8, 6).target_read({7, 5}).target_copy(1, 4).finish(source, {}),
            {7, 5, 5, 5, 5, 5}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Bytes out;
        ASSERT_EQ(apply_bps_patch(source, k.patch, out), BpsResult::Good);
        // The patch that declares 100 bytes but writes 2 must give an output of 2: the declared
        // size is a limit, not the length of the result.
        EXPECT_EQ(out, k.target);
    }
}

TEST(BpsPatch, MalformedPatchesLeaveTheOutputAlone) {
    const Bytes source = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes footer_13 = BpsWriter(8, 1).source_read(1).finish(source, {});
    // The last 12 bytes are the footer, so this puts one stray byte between it and the last
    // action. A BPS number ends at a byte with its high bit set, which 0x00 lacks.
    footer_13.insert(footer_13.end() - 12, 0x00);
    const Bytes cut_number = BpsWriter(8, 1).raw({0x00, 0x00}).finish(source, {}); // a number that runs into the footer
    // Some sizes worked out: a metadata length of 0xFF means 127 bytes, with none following; 0xFD
    // holds 125, that is (32 - 1) * 4 + 1, a target read of 32 bytes; copying 3 bytes from offset
    // 6 would end at 9 in a source of 8; ten groups of 7 bits make 70, more than 64.
    const struct {
        const char* name;
        Bytes patch;
        BpsResult result;
    } cases[] = {
        {"only the magic", {'B', 'P', 'S', '1'}, BpsResult::Malformed},
        {"another magic", {'U', 'P', 'S', '1', 0x88, 0x81, 0x80}, BpsResult::Malformed},
        {"sizes cut short", {'B', 'P', 'S', '1', 0x08}, BpsResult::Malformed},
        {"metadata past the end", {'B', 'P', 'S', '1', 0x88, 0x81, 0xFF}, BpsResult::Malformed},
        {"made for an image one byte longer", BpsWriter(9, 1).source_read(1).finish(source, {}), BpsResult::SourceSizeMismatch},
        {"13 bytes after the last action", footer_13, BpsResult::Malformed},
        {"a number cut short", cut_number, BpsResult::Malformed},
        {"source read past the source", BpsWriter(8, 9).source_read(9).finish(source, {}), BpsResult::Malformed},
        {"target read past the patch", BpsWriter(8, 40).raw({0xFD}).finish(source, {}), BpsResult::Malformed}, // 32 bytes, 12 left
        {"source copy starting before the source", BpsWriter(8, 2).source_copy(-1, 1).finish(source, {}), BpsResult::Malformed},
        {"source copy past the source", BpsWriter(8, 4).source_copy(6, 3).finish(source, {}), BpsResult::Malformed},
        {"target copy at the target's size", BpsWriter(8, 6).target_read({1, 2}).target_copy(2, 1).finish(source, {}),
            BpsResult::Malformed},
        {"target copy of an empty target", BpsWriter(8, 6).target_copy(0, 1).finish(source, {}), BpsResult::Malformed},
        {"target copy offset overflowing", BpsWriter(8, 6).target_read({1}).target_copy(INT64_MAX, 1).finish(source, {}),
            BpsResult::Malformed},
        {"a number beyond 64 bits", BpsWriter(8, 1).raw(Bytes(10, 0x7F)).raw({0x80}).finish(source, {}), BpsResult::Malformed},
        // The caps: nothing beyond the declared size, nothing beyond 256 MiB.
        {"more bytes than declared", BpsWriter(8, 3).source_read(4).finish(source, {}), BpsResult::Malformed},
        {"a target above 256 MiB", BpsWriter(8, talvex::max_bps_target_size + 1).source_read(1).finish(source, {}), BpsResult::Malformed},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Two marker bytes reveal a write to the output. Some cases fail only after an action has
        // succeeded, such as the target copy that follows a read of 1 and 2, so partial results
        // must not reach the caller's vector.
        Bytes out = {0xAB, 0xCD};
        EXPECT_EQ(apply_bps_patch(source, k.patch, out), k.result);
        EXPECT_EQ(out, (Bytes {0xAB, 0xCD}));
    }
    // Exactly the cap is allowed (the actions here write one byte of it).
    Bytes out;
    EXPECT_EQ(apply_bps_patch(source, BpsWriter(8, talvex::max_bps_target_size).source_read(1).finish(source, {}), out), BpsResult::Good);
    EXPECT_EQ(out, (Bytes {1}));
}

} // namespace
