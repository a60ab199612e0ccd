// The low-mip cache file: checked whole, then one upload buffer holding the
// file and one copy per level from its place in the file.

#include "ostrel/memory/low_mip_cache.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "ostrel/image/image_texture.h"
#include "ostrel/memory/texture.h"

namespace Ostrel {

namespace {

constexpr std::uint32_t lowMipMagic = 0x434D4F4C; // "LOMC"
// Lower version numbers pass as well and are read with this same layout.
constexpr std::uint32_t lowMipNewestVersion = 3;
// Counted from the start of the file. The file is copied to byte 0 of the upload buffer, so an
// offset aligned here is equally aligned there.
constexpr std::uint64_t lowMipLevelAlignment = 512;

struct LowMipLevel {
    std::uint64_t offset = 0; // in the file and in the upload buffer
    std::uint64_t size = 0;
    std::uint32_t rowWidth = 0; // of the copy's footprint, in texels
};

struct LowMipEntry {
    std::string path;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    vantil::RenderFormat format = vantil::RenderFormat::UNKNOWN;
    std::vector<LowMipLevel> levels;
    bool skipped = false; // the path already has a texture
};

// Puts four little-endian bytes together, so the result depends neither on the host's byte order
// nor on the alignment of `offset`. The caller must have checked that four bytes are there.
std::uint32_t lowMipReadU32(const std::uint8_t* bytes, std::uint64_t offset) {
    return std::uint32_t(bytes[offset]) | (std::uint32_t(bytes[offset + 1]) << 8) | (std::uint32_t(bytes[offset + 2]) << 16) |
        (std::uint32_t(bytes[offset + 3]) << 24);
}

// Length of the full mip chain down to one texel: side 8 shifts to 4, 2, 1 and then 0, which gives
// 4 levels.
std::uint32_t lowMipLevelsFor(std::uint32_t side) {
    std::uint32_t levels = 1;
    while ((side >> levels) > 0) {
        levels++;
    }
    return levels;
}

// Reads and checks every entry; false at the first that breaks a rule.
bool parseLowMipEntries(const std::uint8_t* bytes, std::uint64_t fileSize, std::vector<LowMipEntry>& entries) {
    // `pos` stays at or below `fileSize` at each step, so the subtractions below cannot wrap. An
    // empty file passes with no entries.
    std::uint64_t pos = 0;
    while (pos < fileSize) {
        // The fixed header is seven 32-bit fields, 28 bytes.
        if (fileSize - pos < 28) {
            return false;
        }
        const std::uint32_t magic = lowMipReadU32(bytes, pos);
        const std::uint32_t version = lowMipReadU32(bytes, pos + 4);
        LowMipEntry entry;
        entry.width = lowMipReadU32(bytes, pos + 8);
        entry.height = lowMipReadU32(bytes, pos + 12);
        const std::uint32_t dxgiFormat = lowMipReadU32(bytes, pos + 16);
        const std::uint32_t levelCount = lowMipReadU32(bytes, pos + 20);
        const std::uint32_t pathLength = lowMipReadU32(bytes, pos + 24);
        if (magic != lowMipMagic || version > lowMipNewestVersion) {
            return false;
        }
        // The sides are tested before the level count, so the chain length is worked out from
        // sides already known to be in range.
        if (entry.width == 0 || entry.height == 0 || entry.width > maxTextureSide || entry.height > maxTextureSide || levelCount == 0 ||
            levelCount > lowMipLevelsFor(std::max(entry.width, entry.height))) {
            return false;
        }
        entry.format = ddsToRenderFormat(dxgiFormat);
        if (entry.format == vantil::RenderFormat::UNKNOWN) {
            return false;
        }
        const bool blocks = vantil::isBlockCompressed(entry.format);
        if (blocks) {
            // The typeless BC5, BC6H and BC7 formats have no block size the
            // copy could use.
            std::uint32_t blockWidth = 1;
            std::uint32_t blockHeight = 1;
            ddsBlockSize(dxgiFormat, blockWidth, blockHeight);
            if (blockWidth != 4 || blockHeight != 4) {
                return false;
            }
        }
        const std::uint64_t arrays = std::uint64_t(levelCount) * 8;
        // Two 4-byte values per level, then the path. Comparing with what is left of the file, in
        // 64 bits, keeps a huge count or path length from wrapping past the check.
        if (fileSize - pos - 28 < arrays + pathLength) {
            return false;
        }
        // After the header come the level sizes, the level pitches, the path and then the level
        // data. With `pos` 0, two levels and a 10-byte path: sizes at 28, pitches at 36, path at
        // 44, its end at 54.
        const std::uint64_t sizes = pos + 28;
        const std::uint64_t pitches = sizes + std::uint64_t(levelCount) * 4;
        const std::uint64_t pathStart = pos + 28 + arrays;
        entry.path.assign(reinterpret_cast<const char*>(bytes + pathStart), pathLength);
        // The path becomes the map key, so both separator spellings have to give the same string.
        std::replace(entry.path.begin(), entry.path.end(), '\\', '/');
        pos = pathStart + pathLength;
        // Bytes of one element: a texel, or a 4x4 block in a compressed format.
        const std::uint64_t elementSize = vantil::RenderFormatSize(entry.format);
        for (std::uint32_t j = 0; j < levelCount; j++) {
            LowMipLevel level;
            level.size = lowMipReadU32(bytes, sizes + std::uint64_t(j) * 4);
            const std::uint64_t pitch = lowMipReadU32(bytes, pitches + std::uint64_t(j) * 4);
            // The shorter side reaches zero first and is held at one: 8x2 at level 2 is 2x1.
            const std::uint64_t levelWidth = std::max(1u, entry.width >> j);
            const std::uint64_t levelHeight = std::max(1u, entry.height >> j);
            // A partly covered block still takes a whole one: 10 texels across need 3 blocks.
            const std::uint64_t across = blocks ? (levelWidth + 3) / 4 : levelWidth;
            const std::uint64_t rows = blocks ? (levelHeight + 3) / 4 : levelHeight;
            // The copy reads whole elements: its pitch is the file's rounded
            // up to one.
            const std::uint64_t elementsPerRow = (pitch + elementSize - 1) / elementSize;
            const std::uint64_t readPitch = elementsPerRow * elementSize;
            // The pitch must hold one row, and the level must hold its rows at the rounded pitch,
            // or the copy would read beyond the level. The last test keeps the multiplication by 4
            // below within 32 bits.
            if (pitch < across * elementSize || level.size < readPitch * rows || elementsPerRow > 0xFFFFFFFFull / 4) {
                return false;
            }
            level.rowWidth = std::uint32_t(elementsPerRow * (blocks ? 4 : 1));
            // Rounds up to the next multiple of 512: 54 becomes 512, 513 becomes 1024, and 512
            // stays.
            level.offset = (pos + lowMipLevelAlignment - 1) / lowMipLevelAlignment * lowMipLevelAlignment;
            // The offset is tested first because the rounding can carry it past the end, where the
            // subtraction would wrap.
            if (level.offset > fileSize || fileSize - level.offset < level.size) {
                return false;
            }
            // The next entry's header follows the last level directly, without padding.
            pos = level.offset + level.size;
            entry.levels.push_back(level);
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

} // namespace

// Parses the file, uploads it whole, creates the textures and records the copies. The texture map
// and `memoryCounter` change after the last point of failure, so a false result leaves both as
// they were. The copies read `stagingBuffer` when the command list runs, so the caller has to keep
// it until then.
bool loadLowMipCache(vantil::RenderDevice* device, vantil::RenderCommandList* commandList, const std::uint8_t* fileBytes,
    std::uint64_t fileSize, std::unique_ptr<vantil::RenderBuffer>& stagingBuffer,
    std::unordered_map<std::string, ReplacementMap::LowMipCacheTexture>& lowMipCacheTextures, std::uint64_t& memoryCounter) {
    std::vector<LowMipEntry> entries;
    if (!parseLowMipEntries(fileBytes, fileSize, entries)) {
        return false;
    }
    std::unordered_set<std::string> seen;
    bool anyNew = false;
    for (LowMipEntry& entry : entries) {
        // Of entries that share a path within the file the first one counts; a path already in the
        // map keeps its texture.
        entry.skipped = lowMipCacheTextures.count(entry.path) > 0 || !seen.insert(entry.path).second;
        anyNew = anyNew || !entry.skipped;
    }
    // With nothing to upload this is a success, and `stagingBuffer` is left untouched.
    if (!anyNew) {
        return true;
    }

    vantil::RenderBufferDesc bufferDesc;
    // Headers and skipped entries are included, which lets the level offsets serve unchanged as
    // buffer offsets.
    bufferDesc.size = fileSize;
    bufferDesc.heapType = vantil::RenderHeapType::UPLOAD;
    stagingBuffer = device->createBuffer(bufferDesc);
    if (stagingBuffer == nullptr || !stagingBuffer->isValid()) {
        stagingBuffer.reset();
        return false;
    }
    void* mapped = stagingBuffer->map();
    if (mapped == nullptr) {
        return false;
    }
    std::memcpy(mapped, fileBytes, fileSize);
    stagingBuffer->unmap();

    // Owns the textures until the function can no longer fail, in the order of the entries that
    // are not skipped.
    std::vector<std::pair<std::string, std::unique_ptr<Texture>>> created;
    std::vector<vantil::RenderTextureBarrier> barriers;
    std::uint64_t memory = 0;
    for (const LowMipEntry& entry : entries) {
        if (entry.skipped) {
            continue;
        }
        vantil::RenderTextureDesc desc;
        desc.dimension = vantil::RenderTextureDimension::TEXTURE_2D;
        desc.width = entry.width;
        desc.height = entry.height;
        desc.mipLevels = std::uint32_t(entry.levels.size());
        desc.format = entry.format;
        auto texture = std::make_unique<Texture>();
        texture->texture = device->createTexture(desc);
        if (texture->texture == nullptr || !texture->texture->isValid()) {
            return false; // the textures made so far go with `created`
        }
        texture->format = entry.format;
        texture->width = entry.width;
        texture->height = entry.height;
        texture->mipmaps = desc.mipLevels;
        // Counts the bytes of the levels in the file, not what the device allocates.
        for (const LowMipLevel& level : entry.levels) {
            texture->memorySize += level.size;
        }
        memory += texture->memorySize;
        barriers.push_back({texture->texture.get(), vantil::RenderTextureLayout::COPY_DEST});
        created.emplace_back(entry.path, std::move(texture));
    }
    // The textures must be in the copy destination layout before the first copy is recorded, hence
    // one batch ahead of the loop.
    commandList->barriers(vantil::RenderBarrierScope::COPY, nullptr, 0, barriers.data(), std::uint32_t(barriers.size()));
    // Steps through `created` in time with the entries, so this loop must skip exactly those the
    // loop above skipped.
    std::size_t next = 0;
    for (const LowMipEntry& entry : entries) {
        if (entry.skipped) {
            continue;
        }
        const Texture& texture = *created[next++].second;
        for (std::uint32_t j = 0; j < entry.levels.size(); j++) {
            const LowMipLevel& level = entry.levels[j];
            commandList->copyTextureRegion(vantil::RenderTextureCopyLocation::Subresource(texture.texture.get(), j),
                vantil::RenderTextureCopyLocation::PlacedFootprint(stagingBuffer.get(), entry.format, std::max(1u, entry.width >> j),
                    std::max(1u, entry.height >> j), 1, level.rowWidth, level.offset));
        }
    }
    // Ownership passes to the map as a raw pointer. Skipped paths never get here, so no texture
    // already in the map is overwritten.
    for (auto& [path, texture] : created) {
        lowMipCacheTextures[path] = {texture.release(), false};
    }
    memoryCounter += memory;
    return true;
}

} // namespace Ostrel
