// The low-mip cache file read onto a recording device: what it creates, the
// barriers before the copies, each copy's footprint, and the files it refuses
// whole.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ostrel/memory/low_mip_cache.h"
#include "ostrel/memory/texture.h"
#include "recording_device.h"

namespace Ostrel {
namespace {

using test::MemoryBuffer;
using test::MemoryDevice;
using test::RecordingCommandList;

constexpr std::uint32_t dxgiBC1 = 71;   // BC1_UNORM
constexpr std::uint32_t dxgiRGBA8 = 28; // R8G8B8A8_UNORM

struct LevelSpec {
    std::uint32_t size;
    std::uint32_t pitch;
};

// One entry of a test file. Nothing checks the values against each other, so a case can describe
// an entry that breaks a rule.
struct EntrySpec {
    std::string path;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t format;
    std::vector<LevelSpec> levels;
    // Version and magic come last with valid defaults, so brace lists can leave them out and only
    // the cases that test them set them.
    std::uint32_t version = 3;
    std::uint32_t magic = 0x434D4F4C;
};

// Appends the value low byte first, whatever the host's byte order: 0x434D4F4C becomes 4C 4F 4D
// 43.
void putU32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; i++) {
        bytes.push_back(std::uint8_t(value >> (8 * i)));
    }
}

// The file as its writer lays it out; each level's bytes are its level index
// + 1 + the entry's position, so copies can be traced to their source.
std::vector<std::uint8_t> lowMipFile(const std::vector<EntrySpec>& entries) {
    std::vector<std::uint8_t> bytes;
    // The counter runs on across entries rather than restarting: an entry with three levels
    // followed by one with a single level gets 1, 2, 3 and then 4.
    std::uint8_t fill = 1;
    for (const EntrySpec& entry : entries) {
        putU32(bytes, entry.magic);
        putU32(bytes, entry.version);
        putU32(bytes, entry.width);
        putU32(bytes, entry.height);
        putU32(bytes, entry.format);
        putU32(bytes, std::uint32_t(entry.levels.size()));
        putU32(bytes, std::uint32_t(entry.path.size()));
        // All sizes come before all pitches, as two separate arrays, not as pairs.
        for (const LevelSpec& level : entry.levels) {
            putU32(bytes, level.size);
        }
        for (const LevelSpec& level : entry.levels) {
            putU32(bytes, level.pitch);
        }
        bytes.insert(bytes.end(), entry.path.begin(), entry.path.end());
        for (const LevelSpec& level : entry.levels) {
            // Pads to the next multiple of 512 counted from the start of the file, not of the
            // entry. With three levels and a 14-byte path, the first entry's header, arrays and
            // path take 28 + 24 + 14 = 66 bytes, so its first level starts at 512. The padding
            // value 0xEE differs from the small fill values, so a copy that starts in padding
            // shows up. The next entry's header follows the last level without padding.
            bytes.resize((bytes.size() + 511) / 512 * 512, 0xEE);
            bytes.insert(bytes.end(), level.size, fill++);
        }
    }
    return bytes;
}

// Holds what the reader works on, kept across calls so that several files can be read in turn into
// the same map and memory total. The device is declared first and so destroyed last, after the
// staging buffer and the textures made from it.
struct Reading {
    MemoryDevice device;
    RecordingCommandList commands;
    std::unique_ptr<vantil::RenderBuffer> staging;
    std::unordered_map<std::string, ReplacementMap::LowMipCacheTexture> textures;
    std::uint64_t memory = 0;

    // Drops only the recorded commands, so that a test can check the next read's copies and
    // barriers alone; textures and the memory total stay.
    void forgetCommands() {
        commands.copies.clear();
        commands.barrierCalls.clear();
    }
    bool read(const std::vector<std::uint8_t>& file) {
        return loadLowMipCache(&device, &commands, file.data(), file.size(), staging, textures, memory);
    }
    // The map holds plain pointers, so the textures are deleted here, while the device member
    // still exists.
    ~Reading() {
        for (auto& [path, texture] : textures) {
            delete texture.texture;
        }
    }
};

// A 4 x 4 RGBA8 texture with 3 levels, 256-byte pitches.
EntrySpec rgbaEntry(const std::string& path) {
    // A row of 4 texels needs only 16 bytes, but the pitch is 256, so the sizes are 4, 2 and 1
    // rows of 256.
    return {path, 4, 4, dxgiRGBA8, {{1024, 256}, {512, 256}, {256, 256}}};
}

TEST(LowMipCache, AnEmptyFileSucceedsAndMakesNothing) {
    Reading reading;
    EXPECT_TRUE(reading.read({}));
    EXPECT_TRUE(reading.textures.empty());
    EXPECT_EQ(reading.device.buffers, 0);
    EXPECT_TRUE(reading.commands.copies.empty());
    EXPECT_TRUE(reading.commands.barrierCalls.empty());
}

TEST(LowMipCache, EntriesBecomeTexturesWithOneBarrierCallBeforeEveryCopy) {
    Reading reading;
    // The BC1 level is 16 blocks of 8 bytes across, a pitch of 128, and 16 block rows high.
    const std::vector<std::uint8_t> file = lowMipFile({rgbaEntry("textures\\a.dds"), {"b.dds", 64, 64, dxgiBC1, {{128 * 16, 128}}}});
    ASSERT_TRUE(reading.read(file));
    ASSERT_EQ(reading.textures.size(), 2u);
    // Backslashes read as slashes.
    ASSERT_EQ(reading.textures.count("textures/a.dds"), 1u);
    const Texture& a = *reading.textures.at("textures/a.dds").texture;
    const Texture& b = *reading.textures.at("b.dds").texture;
    // The only barriers recorded are those to the copy destination, so the flag must still say
    // that the texture has not been moved on from there.
    EXPECT_FALSE(reading.textures.at("b.dds").transitioned);
    EXPECT_EQ(a.format, vantil::RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(a.mipmaps, 3u);
    EXPECT_EQ(a.memorySize, 1024u + 512u + 256u);
    EXPECT_EQ(b.format, vantil::RenderFormat::BC1_UNORM);
    EXPECT_EQ(b.width, 64u);
    EXPECT_EQ(reading.memory, a.memorySize + b.memorySize);

    // One staging buffer holding the whole file.
    ASSERT_EQ(reading.device.buffers, 1);
    const auto& staging = static_cast<const MemoryBuffer&>(*reading.staging);
    EXPECT_EQ(staging.bytes, file);
    EXPECT_EQ(staging.maps, 0);
    // All barriers in one call, to the copy destination, before any copy.
    ASSERT_EQ(reading.commands.barrierCalls.size(), 1u);
    ASSERT_EQ(reading.commands.barrierCalls[0].textures.size(), 2u);
    for (const vantil::RenderTextureBarrier& barrier : reading.commands.barrierCalls[0].textures) {
        EXPECT_EQ(barrier.layout, vantil::RenderTextureLayout::COPY_DEST);
    }
    ASSERT_EQ(reading.commands.copies.size(), 4u);
    for (const test::RecordedCopy& copy : reading.commands.copies) {
        EXPECT_EQ(copy.barrierCallsBefore, 1u);
        EXPECT_EQ(copy.buffer, reading.staging.get());
        EXPECT_EQ(copy.footprint.offset % 512, 0u);
        // Each level's copy starts at its own bytes in the file.
        EXPECT_EQ(file[copy.footprint.offset], std::uint8_t(copy.texture == a.texture.get() ? 1 + copy.level : 4)) << copy.level;
    }
    // The RGBA levels: sizes halve, a 256-byte pitch is 64 texels.
    for (std::uint32_t level = 0; level < 3; level++) {
        const vantil::RenderTexturePlacedFootprint& footprint = reading.commands.copies[level].footprint;
        EXPECT_EQ(footprint.width, 4u >> level);
        EXPECT_EQ(footprint.rowWidth, 64u);
    }
    // A 64 x 64 BC1 level with a pitch of 128 bytes: rows of 64 texels.
    EXPECT_EQ(reading.commands.copies[3].footprint.rowWidth, 64u);
    EXPECT_EQ(reading.commands.copies[3].footprint.height, 64u);
}

TEST(LowMipCache, APathAlreadyHeldOrRepeatedKeepsTheFirstTexture) {
    Reading reading;
    ASSERT_TRUE(reading.read(lowMipFile({rgbaEntry("a.dds")})));
    Texture* first = reading.textures.at("a.dds").texture;
    const std::uint64_t memory = reading.memory;
    // A later file (an earlier pack) with the same path adds nothing; one
    // path twice in a file keeps its first texture and makes no other.
    reading.forgetCommands();
    // The second c.dds is 8 x 8 where the first is 4 x 4, so the width checked below tells which
    // of the two was kept.
    ASSERT_TRUE(reading.read(lowMipFile({rgbaEntry("a.dds"), rgbaEntry("c.dds"), {"c.dds", 8, 8, dxgiRGBA8, {{2048, 256}}}})));
    EXPECT_EQ(reading.textures.at("a.dds").texture, first);
    ASSERT_EQ(reading.textures.size(), 2u);
    EXPECT_EQ(reading.textures.at("c.dds").texture->width, 4u);
    EXPECT_EQ(reading.device.textures.size(), 2u);
    EXPECT_EQ(reading.device.aliveTextures, 2);
    // a.dds and c.dds have the same levels, so the total is exactly double; a skipped entry that
    // was still counted would raise it.
    EXPECT_EQ(reading.memory, 2 * memory);
    // Only the three levels of the first c.dds are copied.
    EXPECT_EQ(reading.commands.copies.size(), 3u);
}

// Every refused file: nothing made, recorded or counted, and textures of
// earlier files stay.
TEST(LowMipCache, AFileBreakingARuleIsRefusedWhole) {
    const EntrySpec good = rgbaEntry("good.dds");
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
    };
    std::vector<Case> cases;
    // A valid entry precedes the bad one, so a reader that kept what it made before reaching the
    // fault would leave good.dds behind and fail the checks below.
    const auto withSecond = [&](EntrySpec bad) { return lowMipFile({good, bad}); };
    EntrySpec entry = rgbaEntry("x.dds");
    entry.version = 4;
    cases.push_back({"version 4 after a valid entry", withSecond(entry)});
    // Starts again from a valid entry, so that the previous case's fault isn't carried over and
    // each file breaks one rule.
    entry = rgbaEntry("x.dds");
    entry.magic = 0x434D4F4D;
    cases.push_back({"bad magic", withSecond(entry)});
    // A side of 4 allows three levels: 4, 2 and 1.
    cases.push_back(
        {"four levels for a side of 4", withSecond({"x.dds", 4, 4, dxgiRGBA8, {{1024, 256}, {512, 256}, {256, 256}, {256, 256}}})});
    // The pitch is right for the width, 16385 x 4 = 65540, so only the side is at fault.
    cases.push_back({"a side above 16384", withSecond({"x.dds", 16385, 1, dxgiRGBA8, {{65540, 65540}}})});
    cases.push_back({"a side of 0", withSecond({"x.dds", 0, 4, dxgiRGBA8, {{1024, 256}}})});
    cases.push_back({"no levels", withSecond({"x.dds", 4, 4, dxgiRGBA8, {}})});
    cases.push_back({"a format without a render format", withSecond({"x.dds", 4, 4, 0, {{1024, 256}}})});
    cases.push_back({"a typeless BC7 format", withSecond({"x.dds", 4, 4, 97, {{1024, 256}}})});
    // A row of 128 texels takes 512 bytes, twice the pitch given, while the size would fit four
    // full rows.
    cases.push_back({"a pitch below a row", withSecond({"x.dds", 128, 4, dxgiRGBA8, {{2048, 256}}})});
    // One byte less than 256 x 4. The last row must have its full pitch too, although its texels
    // end after 16 bytes.
    cases.push_back({"a size below pitch x rows", withSecond({"x.dds", 4, 4, dxgiRGBA8, {{1023, 256}}})});
    // Block formats count rows of blocks: 64 / 4 = 16 rows of 128 bytes make 2048, and this is one
    // less.
    cases.push_back({"a BC1 size below pitch x block rows", withSecond({"x.dds", 64, 64, dxgiBC1, {{128 * 16 - 1, 128}}})});
    std::vector<std::uint8_t> cut = lowMipFile({good, rgbaEntry("x.dds")});
    cut.pop_back();
    cases.push_back({"the last level cut short", cut});
    std::vector<std::uint8_t> header = lowMipFile({good});
    const std::vector<std::uint8_t> second = lowMipFile({rgbaEntry("x.dds")});
    // The fixed header is seven 4-byte fields, 28 bytes, so this cut falls after the fifth.
    header.insert(header.end(), second.begin(), second.begin() + 20);
    cases.push_back({"a header cut short", header});
    std::vector<std::uint8_t> nearlyHeader = lowMipFile({good});
    nearlyHeader.insert(nearlyHeader.end(), second.begin(), second.begin() + 27);
    cases.push_back({"a header one byte short", nearlyHeader}); // the copy holds exactly its bytes
    std::vector<std::uint8_t> path = lowMipFile({good});
    const std::vector<std::uint8_t> longPath = lowMipFile({rgbaEntry(std::string(600, 'p'))});
    // Keeps the 28-byte header, the 24 bytes of sizes and pitches for three levels, and 100 of the
    // 600 path bytes.
    path.insert(path.end(), longPath.begin(), longPath.begin() + 28 + 24 + 100);
    cases.push_back({"a path running past the end", path});
    std::vector<std::uint8_t> huge = lowMipFile({good});
    // 15 levels are allowed for its sides, but the file ends after the header.
    const std::vector<std::uint8_t> hugeLevels = lowMipFile({{"x.dds", 16384, 16384, dxgiRGBA8, std::vector<LevelSpec>(15, {1, 1})}});
    huge.insert(huge.end(), hugeLevels.begin(), hugeLevels.begin() + 28);
    cases.push_back({"level arrays past the end", huge});

    // Each case gets a fresh state with one texture already loaded, so a refusal must leave that
    // texture and the memory total as they were.
    for (const Case& c : cases) {
        Reading reading;
        ASSERT_TRUE(reading.read(lowMipFile({rgbaEntry("earlier.dds")})));
        // Without this, the copies of earlier.dds would still be recorded and the last check would
        // fail.
        reading.forgetCommands();
        const std::uint64_t memory = reading.memory;
        EXPECT_FALSE(reading.read(c.file)) << c.what;
        EXPECT_EQ(reading.textures.size(), 1u) << c.what;
        EXPECT_EQ(reading.textures.count("earlier.dds"), 1u) << c.what;
        // Counts textures alive on the device, so one that was created and leaked without reaching
        // the map is noticed as well.
        EXPECT_EQ(reading.device.aliveTextures, 1) << c.what;
        EXPECT_EQ(reading.memory, memory) << c.what;
        EXPECT_TRUE(reading.commands.copies.empty() && reading.commands.barrierCalls.empty()) << c.what;
    }
}

} // namespace
} // namespace Ostrel
