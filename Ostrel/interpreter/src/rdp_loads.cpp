// The RDP's texture loads: the command back ends that record and track them,
// the replay that copies a recorded load into TMEM, and the two questions the
// background commands ask of an RDRAM area (is it a framebuffer region, what
// is its hash).
//
// RDRAM holds the console's 32-bit words in host order: the byte at console
// address a is the host byte a ^ 3. TMEM is kept in console order; odd rows
// of a texture have the two 32-bit halves of every 64-bit word swapped, and a
// 32-bit RGBA texture keeps red and green in the low 2 KiB and blue and alpha
// at the same offsets in the high 2 KiB.
#include <algorithm>
#include <bit>
#include <cstring>

#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/texture_cache.h"
#include "ostrel/interpreter/tmem_copy.h"
#include "ostrel/interpreter/workload.h"
#define XXH_STATIC_LINKING_ONLY // the streaming state on the stack
#include "xxhash.h"

namespace Ostrel {

namespace {

constexpr std::uint32_t tmemSize = 4096;
constexpr std::uint32_t tmemHalf = 2048;

// The quantities every load derives from its tile, image and coordinates
// (10.2 fixed point). Counts are signed: an area whose lower-right lies
// before its upper-left gives a count below 1.
struct LoadArea {
    std::uint32_t rowBytes = 0;
    std::uint64_t start = 0;       // RDRAM byte address of the first texel
    std::int64_t wordsPerRow = 0;  // 64-bit words per row
    std::int64_t rows = 0;
    bool rgba32 = false;
    std::uint32_t lineBytes = 0;

    // RDRAM bytes from the start up to the end of the last row's words.
    std::uint64_t length() const {
        if (rows < 1 || wordsPerRow < 1) {
            return 0;
        }
        return std::uint64_t {rowBytes} * static_cast<std::uint64_t>(rows - 1) + static_cast<std::uint64_t>(wordsPerRow) * 8;
    }
    std::uint32_t mask() const { return rgba32 ? 255 : 511; }
    // Texels per TMEM row of the tile.
    std::uint32_t lineTexels(const TileDescriptor& tile) const { return std::uint32_t {tile.line} << ((rgba32 ? 5 : 4) - tile.siz); }
};

LoadArea loadArea(const TileDescriptor& tile, const TextureImage& image, std::uint16_t uls, std::uint16_t ult, std::uint16_t lrs,
    std::uint16_t lrt) {
    LoadArea area;
    area.rowBytes = (std::uint32_t {image.width} << image.siz) >> 1;
    area.start = ((std::uint64_t {uls} >> 2) << image.siz >> 1) + image.address + (std::uint64_t {ult} >> 2) * area.rowBytes;
    const std::int64_t texels = std::int64_t {lrs >> 2} - std::int64_t {uls >> 2};
    area.wordsPerRow = texels < 0 ? -1 : (texels >> (4 - (tile.siz & 3))) + 1;
    area.rows = std::int64_t {lrt >> 2} - std::int64_t {ult >> 2} + 1;
    area.rgba32 = tile.fmt == formatRGBA && tile.siz == pixelSize32;
    area.lineBytes = std::uint32_t {tile.line} * 8;
    return area;
}

std::uint32_t clampAddress(std::uint64_t address) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(address, UINT32_MAX));
}

// Reads console-order bytes of RDRAM; bytes outside usable RDRAM read as 0.
class RDRAMReader {
public:
    RDRAMReader(const std::uint8_t* rdram, std::uint64_t size) : rdram(rdram), size(size) {}

    std::uint8_t byte(std::uint64_t address) const { return address < size ? rdram[address ^ 3] : 0; }

private:
    const std::uint8_t* rdram;
    std::uint64_t size;
};

// Writes 64-bit words of texels into TMEM with the row's half swap (XOR 4 on
// the byte address); an RGBA32 word is split between the two halves. TMEM
// addresses stay multiples of 4, so each half is one 4-byte store.
class TMEMWriter {
public:
    TMEMWriter(std::array<std::uint8_t, 4096>& tmem, bool rgba32) : tmem(tmem), rgba32(rgba32) {}

    std::uint32_t addressMask() const { return rgba32 ? 0x7FF : 0xFFF; }
    std::uint32_t startMask() const { return rgba32 ? 0x7F8 : 0xFF8; }
    std::uint32_t step() const { return rgba32 ? 4 : 8; }

    // Writes the word at t (XOR odd) and returns the next t.
    std::uint32_t put(std::uint32_t t, std::uint32_t odd, std::uint32_t first, std::uint32_t second) {
        if (!rgba32) {
            store((t ^ odd) & 0xFFC, first);
            store(((t + 4) ^ odd) & 0xFFC, second);
            return (t + 8) & 0xFFF;
        }
        // R0 G0 B0 A0 R1 G1 B1 A1: R0 G0 R1 G1 low, B0 A0 B1 A1 high.
        const std::uint32_t low = (first & 0xFFFF) | (second << 16);
        const std::uint32_t high = (first >> 16) | (second & 0xFFFF0000u);
        const std::uint32_t address = (t ^ odd) & 0x7FC;
        store(address, low);
        store(address | tmemHalf, high);
        return (t + 4) & 0x7FF;
    }

    std::array<std::uint8_t, 4096>& tmem;
    bool rgba32;

private:
    void store(std::uint32_t address, std::uint32_t value) { std::memcpy(tmem.data() + address, &value, 4); }
};

// Rows of a load that a later row overwrites after wrapping are not copied:
// the first row kept, its TMEM address and half swap.
struct RowPlan {
    std::uint64_t start = 0;
    std::uint32_t t = 0;
    std::uint32_t odd = 0;
    std::int64_t rows = 0;
};

RowPlan planRows(std::uint64_t start, std::uint32_t tmemWord, std::int64_t rows, std::uint32_t rowBytes, std::uint32_t stride,
    std::uint64_t rowTMEMBytes, const TMEMWriter& writer) {
    RowPlan plan {start, (tmemWord * 8) & writer.startMask(), 0, rows};
    if (stride != 0 && stride >= rowTMEMBytes) {
        const std::uint32_t size = writer.rgba32 ? tmemHalf : tmemSize;
        const std::int64_t keep = (size + stride - 1) / stride;
        if (keep < rows) {
            const std::int64_t skip = rows - keep;
            plan.start += static_cast<std::uint64_t>(skip) * rowBytes;
            plan.t = static_cast<std::uint32_t>((std::uint64_t {tmemWord} * 8 + static_cast<std::uint64_t>(skip) * stride) & writer.startMask());
            plan.odd = static_cast<std::uint32_t>(skip & 1) * 4;
            plan.rows = keep;
        }
    }
    return plan;
}

} // namespace

void RDP::loadTile(std::uint8_t tile, std::uint16_t uls, std::uint16_t ult, std::uint16_t lrs, std::uint16_t lrt) {
    storeTileCoordinates(tile, uls, ult, lrs, lrt);
    // An area whose bottom lies above its top is as empty as one whose right
    // lies left of its left.
    if (lrs < uls || lrt < ult) {
        return;
    }
    const TileDescriptor& descriptor = tiles[tile & 7];
    warnSizeMismatch("loadTile", tile);
    loadTileOperation(descriptor, textureImage, true);
    recordLoad(LoadOperation::Type::Tile, tile, uls, ult, lrs, lrt);
}

void RDP::loadBlock(std::uint8_t tile, std::uint16_t sl, std::uint16_t tl, std::uint16_t sh, std::uint16_t dxt) {
    storeTileCoordinates(tile, sl, tl, sh, dxt);
    if (sh < sl || sh >= 2048) {
        return;
    }
    const TileDescriptor& descriptor = tiles[tile & 7];
    warnSizeMismatch("loadBlock", tile);
    loadBlockOperation(descriptor, textureImage, true);
    recordLoad(LoadOperation::Type::Block, tile, sl, tl, sh, dxt);
}

void RDP::loadTLUT(std::uint8_t tile, std::uint16_t uls, std::uint16_t ult, std::uint16_t lrs, std::uint16_t lrt) {
    storeTileCoordinates(tile, uls, ult, lrs, lrt);
    const TileDescriptor& descriptor = tiles[tile & 7];
    Workload& workload = state->currentWorkload();
    const auto index = static_cast<std::uint32_t>(workload.drawData.loadOperations.size());
    if (state->developerMode()) {
        if (textureImage.siz != pixelSize16) {
            Warning warning = Warning::format("Load Operation #%u: RDP::loadTLUT called with incorrect texture image siz %u. Loading TLUTs that "
                                              "don't use 16-bit formats might not work correctly.",
                index, textureImage.siz);
            warning.index = index;
            workload.warnings.push_back(std::move(warning));
        }
        if (descriptor.siz != 0) {
            Warning warning = Warning::format("Load Operation #%u: RDP::loadTLUT called with incorrect tile descriptor #%u with siz %u. Loading "
                                              "TLUTs that don't use 4-bit formats as their tile size might not work correctly.",
                index, tile & 7u, descriptor.siz);
            warning.index = index;
            workload.warnings.push_back(std::move(warning));
        }
    }
    loadTLUTOperation(descriptor, textureImage, true);
    recordLoad(LoadOperation::Type::TLUT, tile, uls, ult, lrs, lrt);
}

void RDP::warnSizeMismatch(const char* command, std::uint8_t tile) {
    const TileDescriptor& descriptor = tiles[tile & 7];
    if (!state->developerMode() || descriptor.siz == textureImage.siz) {
        return;
    }
    Workload& workload = state->currentWorkload();
    const auto index = static_cast<std::uint32_t>(workload.drawData.loadOperations.size());
    Warning warning = Warning::format("Load Operation #%u: RDP::%s called with texture image siz %u and tile descriptor #%u with siz %u. "
                                      "Pixel size mismatch might not work correctly.",
        index, command, textureImage.siz, tile & 7u, descriptor.siz);
    warning.index = index;
    workload.warnings.push_back(std::move(warning));
}

void RDP::recordLoad(
    LoadOperation::Type type, std::uint8_t tile, std::uint16_t uls, std::uint16_t ult, std::uint16_t lrs, std::uint16_t lrt) {
    LoadOperation operation;
    operation.type = type;
    operation.tile = tiles[tile & 7];
    operation.texImage = textureImage;
    operation.tileIndex = tile & 7;
    operation.uls = uls;
    operation.ult = ult;
    operation.lrs = lrs;
    operation.lrt = lrt;
    state->currentWorkload().drawData.loadOperations.push_back(operation);
    mark(DrawAttribute::Texture);
}

void RDP::loadTileOperation(const TileDescriptor& tile, const TextureImage& image, bool track) {
    const LoadArea area = loadArea(tile, image, tile.uls, tile.ult, tile.lrs, tile.lrt);
    if (area.rows < 1 || area.wordsPerRow < 1) {
        return;
    }
    if (track) {
        const std::uint64_t end = area.start + area.length();
        checkImageOverlap(clampAddress(area.start), clampAddress(end));
        const std::uint64_t tmemBytes =
            std::uint64_t {area.lineBytes} * static_cast<std::uint64_t>(area.rows - 1) + static_cast<std::uint64_t>(area.wordsPerRow) * (area.rgba32 ? 4 : 8);
        const auto tmemWords = static_cast<std::uint32_t>(std::min<std::uint64_t>(tmemBytes >> 3, UINT32_MAX));
        state->framebufferManager.clearTMEMRegions(tile.tmem, tmemWords, area.mask());
        trackFramebufferLoad(tile.tmem, tmemWords, area.mask(), clampAddress(area.start), clampAddress(end), area.lineTexels(tile),
            static_cast<std::uint32_t>(area.rows), area.rgba32, true);
        return;
    }

    const TMEMWriter writer(tmem, area.rgba32);
    const RowPlan plan = planRows(area.start, tile.tmem, area.rows, area.rowBytes, area.lineBytes,
        static_cast<std::uint64_t>(area.wordsPerRow) * writer.step(), writer);
    tmem::TexelRows rows;
    rows.source = plan.start;
    rows.rowBytes = area.rowBytes;
    rows.t = plan.t;
    rows.lineBytes = area.lineBytes;
    rows.odd = plan.odd;
    rows.rows = static_cast<std::uint64_t>(plan.rows);
    rows.words = static_cast<std::uint32_t>(area.wordsPerRow);
    rows.rgba32 = area.rgba32;
    tmem::copyTexelRows(tmem, state->rdram, state->rdramSize, rows);
}

void RDP::loadBlockOperation(const TileDescriptor& tile, const TextureImage& image, bool track) {
    const std::uint32_t rowBytes = (std::uint32_t {image.width} << image.siz) >> 1;
    const std::uint64_t start = (std::uint64_t {tile.uls} << image.siz >> 1) + image.address + std::uint64_t {rowBytes} * tile.ult;
    if (tile.lrs < tile.uls) {
        return;
    }
    const std::uint32_t words = ((tile.lrs - tile.uls) >> (4 - (tile.siz & 3))) + 1;
    const bool rgba32 = tile.fmt == formatRGBA && tile.siz == pixelSize32;
    const std::uint32_t mask = rgba32 ? 255 : 511;
    if (track) {
        const std::uint64_t end = start + std::uint64_t {words} * 8;
        checkImageOverlap(clampAddress(start), clampAddress(end));
        const std::uint32_t tmemWords = (words << (rgba32 ? 2 : 3)) >> 3;
        state->framebufferManager.clearTMEMRegions(tile.tmem, tmemWords, mask);
        trackFramebufferLoad(tile.tmem, tmemWords, mask, clampAddress(start), clampAddress(end), 0, 0, rgba32, true);
        return;
    }

    const TMEMWriter writer(tmem, rgba32);
    const std::uint32_t lineBytes = std::uint32_t {tile.line} * 8;
    const std::uint32_t dxt = tile.lrt;
    std::uint32_t t = (std::uint32_t {tile.tmem} * 8) & writer.startMask();
    std::uint32_t odd = 0;
    std::uint32_t counter = 0;
    // Words go to consecutive TMEM words until the dxt counter reaches 2048
    // (the last word of a row): each such run is copied as a whole.
    for (std::uint32_t i = 0; i < words;) {
        std::uint32_t count = words - i;
        if (dxt != 0) {
            count = std::min(count, (2048 - counter + dxt - 1) / dxt);
        }
        tmem::TexelRows run;
        run.source = start + std::uint64_t {i} * 8;
        run.t = t;
        run.odd = odd;
        run.rows = 1;
        run.words = count;
        run.rgba32 = rgba32;
        tmem::copyTexelRows(tmem, state->rdram, state->rdramSize, run);
        // The run's last word, then the rows the counter completed with it.
        t = (t + (count - 1) * writer.step()) & writer.addressMask();
        counter += count * dxt;
        while (counter >= 2048) {
            t += lineBytes;
            odd ^= 4;
            counter -= 2048;
        }
        t = (t + writer.step()) & writer.addressMask();
        i += count;
    }
}

void RDP::loadTLUTOperation(const TileDescriptor& tile, const TextureImage& image, bool track) {
    const LoadArea area = loadArea(tile, image, tile.uls, tile.ult, tile.lrs, tile.lrt);
    // One 16-bit entry per texel of the row; an empty row or area loads nothing.
    const std::int64_t entries = std::int64_t {tile.lrs >> 2} - std::int64_t {tile.uls >> 2} + 1;
    if (entries < 1 || area.rows < 1) {
        return;
    }
    const std::uint32_t stride = std::uint32_t {tile.line} * 32;
    if (track) {
        const std::uint64_t end =
            area.start + std::uint64_t {area.rowBytes} * static_cast<std::uint64_t>(area.rows - 1) + static_cast<std::uint64_t>(entries) * 8;
        checkImageOverlap(clampAddress(area.start), clampAddress(end));
        const std::uint64_t tmemBytes =
            std::uint64_t {stride} * static_cast<std::uint64_t>(area.rows - 1) + (static_cast<std::uint64_t>(entries) << (area.rgba32 ? 0 : 1));
        const auto tmemWords = static_cast<std::uint32_t>(std::min<std::uint64_t>(tmemBytes >> 3, UINT32_MAX));
        FramebufferManager& manager = state->framebufferManager;
        manager.clearTMEMRegions(tile.tmem, tmemWords, area.mask());
        Framebuffer* framebuffer = manager.findMostRecentContaining(clampAddress(area.start), clampAddress(end));
        if (framebuffer != nullptr && state->copyWithGPU()) {
            const std::uint64_t imageEnd =
                framebuffer->addressStart + std::uint64_t {framebuffer->imageRowBytes(framebuffer->width)} * framebuffer->maxHeight;
            const bool overlap = area.start < imageEnd && framebuffer->addressStart < end;
            manager.insertTMEMRegions(framebuffer->addressStart, tile.tmem, std::min<std::uint32_t>(tmemWords, 512), area.mask(), area.rgba32,
                overlap);
        }
        return;
    }

    TMEMWriter writer(tmem, area.rgba32);
    const RDRAMReader reader(state->rdram, state->rdramSize);
    const RowPlan plan =
        planRows(area.start, tile.tmem, area.rows, area.rowBytes, stride, static_cast<std::uint64_t>(entries) * writer.step(), writer);
    std::uint64_t source = plan.start;
    std::uint32_t rowT = plan.t;
    std::uint32_t odd = plan.odd;
    for (std::int64_t row = 0; row < plan.rows; row++) {
        std::uint32_t t = rowT;
        for (std::int64_t i = 0; i < entries; i++) {
            const std::uint64_t address = source + static_cast<std::uint64_t>(i) * 2;
            const std::uint8_t pair[4] = {reader.byte(address), reader.byte(address + 1), reader.byte(address), reader.byte(address + 1)};
            std::uint32_t entry = 0;
            std::memcpy(&entry, pair, 4);
            // Four copies of the entry; an RGBA32 palette keeps the same
            // pair in both halves.
            t = writer.put(t, odd, entry, entry);
        }
        source += area.rowBytes;
        rowT = (rowT + stride) & writer.addressMask();
        odd ^= 4;
    }
}

void RDP::trackFramebufferLoad(std::uint32_t tmemStart, std::uint32_t tmemWords, std::uint32_t tmemMask, std::uint32_t rdramStart,
    std::uint32_t rdramEnd, std::uint32_t lineWidth, std::uint32_t rows, bool rgba32, bool tileCopy) {
    FramebufferManager& manager = state->framebufferManager;
    Framebuffer* framebuffer = manager.findMostRecentContaining(rdramStart, rdramEnd);
    if (framebuffer == nullptr || !state->copyWithGPU()) {
        return;
    }
    FramebufferTile region;
    const bool hasRegion = tileCopy && manager.computeTileRegion(*framebuffer, rdramStart, rdramEnd, lineWidth, rows, region);
    const std::uint64_t imageEnd =
        framebuffer->addressStart + std::uint64_t {framebuffer->imageRowBytes(framebuffer->width)} * framebuffer->maxHeight;
    const bool overlap = rdramStart < imageEnd && framebuffer->addressStart < rdramEnd;
    const std::uint32_t words = std::min<std::uint32_t>(tmemWords, 512);
    if (!hasRegion) {
        manager.insertTMEMRegions(framebuffer->addressStart, tmemStart, words, tmemMask, rgba32, overlap);
        return;
    }
    manager.insertTMEMRegions(framebuffer->addressStart, tmemStart, words, tmemMask, rgba32, overlap, &pendingRegions);

    if (framebuffer->tileIdsMarker != manager.currentWorkloadMarker() || framebuffer->tileIdsTimestamp != framebuffer->writeTimestamp) {
        framebuffer->tileIds.clear();
        framebuffer->tileIdsMarker = manager.currentWorkloadMarker();
        framebuffer->tileIdsTimestamp = framebuffer->writeTimestamp;
    }
    const std::uint64_t key = region.hash();
    std::uint64_t tileId = 0;
    if (const auto found = framebuffer->tileIds.find(key); found != framebuffer->tileIds.end()) {
        tileId = found->second;
    } else {
        tileId = manager.findTileCopyId(region.right - region.left, region.bottom - region.top);
        state->pendingOperations.push_back(FramebufferManager::makeCreateTileCopy(tileId, region));
        framebuffer->tileIds.emplace(key, tileId);
    }
    for (TMEMRegion* entry : pendingRegions) {
        entry->tile = region;
        entry->tileId = tileId;
    }
}

bool RDP::checkFramebufferTile(std::uint8_t tile, std::uint16_t uls, std::uint16_t ult, std::uint16_t lrs, std::uint16_t lrt) {
    if (lrs < uls || lrt < ult || !state->copyWithGPU()) {
        return false;
    }
    const TileDescriptor& descriptor = tiles[tile & 7];
    const LoadArea area = loadArea(descriptor, textureImage, uls, ult, lrs, lrt);
    const std::uint32_t start = clampAddress(area.start);
    const std::uint32_t end = clampAddress(area.start + area.length());
    checkImageOverlap(start, end);
    const Framebuffer* framebuffer = state->framebufferManager.findMostRecentContaining(start, end);
    if (framebuffer == nullptr) {
        return false;
    }
    FramebufferTile region;
    return state->framebufferManager.computeTileRegion(
        *framebuffer, start, end, area.lineTexels(descriptor), static_cast<std::uint32_t>(area.rows), region);
}

bool RDP::hashRDRAMTile(std::uint8_t tile, std::uint16_t uls, std::uint16_t ult, std::uint16_t lrs, std::uint16_t lrt, std::uint8_t keyByte0,
    std::uint8_t keyByte1, std::uint16_t keyHalf0, std::uint16_t keyHalf1, std::uint64_t& hash) {
    if (lrs < uls || lrt < ult) {
        return false;
    }
    // Whole texels, as the 14-bit coordinates address them.
    const auto whole = [](std::uint16_t value) { return static_cast<std::uint16_t>(((value >> 2) & 0x3FFF) << 2); };
    const LoadArea area = loadArea(tiles[tile & 7], textureImage, whole(uls), whole(ult), whole(lrs), whole(lrt));
    const std::uint64_t length = area.length();
    XXH3_state_t hashState;
    XXH3_64bits_reset(&hashState);
    // The bytes as they lie in host memory; what lies beyond usable RDRAM is
    // not part of the texture.
    const std::uint64_t available = area.start < state->rdramSize ? state->rdramSize - area.start : 0;
    XXH3_64bits_update(&hashState, state->rdram + std::min(area.start, state->rdramSize), std::min(length, available));
    const std::uint8_t keys[6] = {keyByte0, keyByte1, static_cast<std::uint8_t>(keyHalf0), static_cast<std::uint8_t>(keyHalf0 >> 8),
        static_cast<std::uint8_t>(keyHalf1), static_cast<std::uint8_t>(keyHalf1 >> 8)};
    XXH3_64bits_update(&hashState, keys, sizeof(keys));
    hash = XXH3_64bits_digest(&hashState);
    return state->ext.textureCache != nullptr && state->ext.textureCache->hasTexture(hash);
}

} // namespace Ostrel
