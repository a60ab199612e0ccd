// A texture pack's low-mip cache file read onto a device that keeps textures
// as their descriptions and the staging buffer as plain memory of its exact
// size, with a command list that keeps its barriers and copies.
//
// Invariants beyond the sanitizers' (the file is a heap block of its own
// size, so a read past it is caught):
// - a refused file makes, records and counts nothing;
// - a read file makes one texture per distinct path, all behind one barrier
//   call to the copy-destination layout that comes before every copy, and
//   counts their memory;
// - every copy lies inside the staging buffer and inside its level's data
//   in the file, measured as the GPU reads it (whole 4x4 blocks for the
//   block-compressed formats, at the pitch the row width gives), at a
//   512-byte offset, with its level's size.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fuzz_work_folder.h"
#include "ostrel/memory/low_mip_cache.h"
#include "ostrel/memory/texture.h"
#include "recording_device.h"

namespace {

[[noreturn]] void fail(const char* what) {
    fuzz_support::fail("fuzz_ostrel_low_mip_cache", what);
}

void check(bool holds, const char* what) {
    if (!holds) {
        fail(what);
    }
}

std::uint32_t readU32(const std::uint8_t* bytes, std::uint64_t offset) {
    return std::uint32_t(bytes[offset]) | (std::uint32_t(bytes[offset + 1]) << 8) | (std::uint32_t(bytes[offset + 2]) << 16) |
        (std::uint32_t(bytes[offset + 3]) << 24);
}

struct LevelData {
    std::uint64_t offset;
    std::uint64_t size;
};

// The levels of a file the reader took, walked again here; of a path
// repeated in the file only the first entry's levels.
std::vector<std::vector<LevelData>> levelsOfTheFile(const std::uint8_t* bytes, std::uint64_t size) {
    std::vector<std::vector<LevelData>> entries;
    std::unordered_set<std::string> paths;
    std::uint64_t pos = 0;
    while (pos < size) {
        const std::uint32_t levels = readU32(bytes, pos + 20);
        const std::uint32_t pathLength = readU32(bytes, pos + 24);
        std::string path(reinterpret_cast<const char*>(bytes + pos + 28 + std::uint64_t(levels) * 8), pathLength);
        std::replace(path.begin(), path.end(), '\\', '/');
        std::vector<LevelData> data;
        std::uint64_t cursor = pos + 28 + std::uint64_t(levels) * 8 + pathLength;
        for (std::uint32_t j = 0; j < levels; j++) {
            const std::uint64_t levelSize = readU32(bytes, pos + 28 + std::uint64_t(j) * 4);
            cursor = (cursor + 511) / 512 * 512;
            data.push_back({cursor, levelSize});
            cursor += levelSize;
        }
        pos = cursor;
        if (paths.insert(path).second) {
            entries.push_back(std::move(data));
        }
    }
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file(data, data + size);
    file.shrink_to_fit();
    Ostrel::test::MemoryDevice device;
    Ostrel::test::RecordingCommandList commands;
    std::unique_ptr<vantil::RenderBuffer> staging;
    std::unordered_map<std::string, Ostrel::ReplacementMap::LowMipCacheTexture> textures;
    std::uint64_t memory = 0;
    // The textures belong to the map's owner: destroyed before the device.
    struct Owner {
        std::unordered_map<std::string, Ostrel::ReplacementMap::LowMipCacheTexture>& textures;
        ~Owner() {
            for (auto& [path, texture] : textures) {
                delete texture.texture;
            }
        }
    } owner {textures};
    const bool read = Ostrel::loadLowMipCache(&device, &commands, file.data(), file.size(), staging, textures, memory);
    if (!read) {
        check(textures.empty() && memory == 0 && device.aliveTextures == 0, "a refused file left a texture or counted memory");
        check(commands.copies.empty() && commands.barrierCalls.empty(), "a refused file recorded commands");
        return 0;
    }
    const std::vector<std::vector<LevelData>> entries = levelsOfTheFile(file.data(), file.size());
    check(textures.size() == entries.size() && device.aliveTextures == int(entries.size()), "not one texture per distinct path");
    std::uint64_t counted = 0;
    for (const auto& [path, texture] : textures) {
        counted += texture.texture->memorySize;
        check(!texture.transitioned, "a new texture counts as transitioned");
    }
    check(counted == memory, "the memory counted is not the textures'");
    if (entries.empty()) {
        check(commands.copies.empty() && commands.barrierCalls.empty(), "commands recorded for no texture");
    } else {
        check(commands.barrierCalls.size() == 1 && commands.barrierCalls[0].textures.size() == entries.size(),
            "not one barrier call holding every texture");
        for (const vantil::RenderTextureBarrier& barrier : commands.barrierCalls[0].textures) {
            check(barrier.layout == vantil::RenderTextureLayout::COPY_DEST, "a barrier to another layout than the copy destination");
        }
    }
    const auto* buffer = static_cast<const Ostrel::test::MemoryBuffer*>(staging.get());
    check(entries.empty() || buffer != nullptr, "textures made without a staging buffer");
    std::size_t copy = 0;
    for (std::size_t e = 0; e < entries.size(); e++) {
        check(copy < commands.copies.size(), "a texture without its copies");
        const vantil::RenderTexture* texture = commands.copies[copy].texture;
        const auto& desc = static_cast<const Ostrel::test::DescribedTexture*>(texture)->desc;
        for (std::uint32_t j = 0; j < entries[e].size(); j++, copy++) {
            check(copy < commands.copies.size(), "a level without its copy");
            const Ostrel::test::RecordedCopy& recorded = commands.copies[copy];
            check(recorded.texture == texture && recorded.level == j && recorded.barrierCallsBefore == 1,
                "copies out of order or before the barriers");
            check(recorded.buffer == staging.get(), "a copy from another buffer than the staging buffer");
            const vantil::RenderTexturePlacedFootprint& f = recorded.footprint;
            const LevelData& level = entries[e][j];
            check(f.offset == level.offset && f.offset % 512 == 0, "a copy from another offset than its level's");
            check(f.width == std::max(1u, desc.width >> j) && f.height == std::max(1u, desc.height >> j) && f.depth == 1,
                "a copy of another size than its level");
            const bool blocks = vantil::isBlockCompressed(f.format);
            const std::uint64_t element = vantil::RenderFormatSize(f.format);
            const std::uint64_t pitch = (blocks ? (std::uint64_t(f.rowWidth) + 3) / 4 : f.rowWidth) * element;
            const std::uint64_t row = (blocks ? (std::uint64_t(f.width) + 3) / 4 : f.width) * element;
            const std::uint64_t rows = blocks ? (std::uint64_t(f.height) + 3) / 4 : f.height;
            check(pitch >= row, "a copy whose pitch is shorter than a row of its level");
            const std::uint64_t end = f.offset + (rows - 1) * pitch + row;
            check(end <= level.offset + level.size, "a copy reading past its level");
            check(end <= buffer->bytes.size(), "a copy reading past the staging buffer");
        }
    }
    check(copy == commands.copies.size(), "copies beyond the levels");
    if (!entries.empty()) {
        check(buffer->bytes == file && buffer->maps == 0, "the staging buffer does not hold the file, or stays mapped");
    }
    return 0;
}
