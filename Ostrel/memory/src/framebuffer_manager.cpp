/*
 * Tracks images in RDRAM by start address, and which TMEM words hold pixels taken from them, so
 * that a texture read can be matched to an existing image. A load is turned into a pixel rectangle
 * by computeTileRegion, recorded as TMEM regions, and looked up later by findTileForTMEM.
 * Separately, hashes saved by storeRAMHashes are compared in findChangedInRAM to notice memory
 * that no longer matches. beginWorkload must run between workloads, because its marker decides
 * which tile copies may be handed out again.
 */
#include "ostrel/memory/framebuffer_manager.h"

#include <algorithm>
#include <utility>

#include <xxhash.h>
#if defined(OSTREL_XXH3_DISPATCH)
// Keeps the dispatch header from redefining the plain XXH3 names, so the dispatched variant is
// used only where it is called by name.
#define XXH_DISPATCH_DISABLE_REPLACE 1
#include <xxh_x86dispatch.h>
#endif

#include "ostrel/memory/rdram_change_store.h"

namespace Ostrel {

namespace {

std::uint32_t roundUp32(std::uint32_t value) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(value) + 31) & ~std::uint64_t {31});
}

// The part of a framebuffer's tracked bytes inside usable RDRAM: false when
// its image starts outside, else `size` is ramSize cut at the end.
bool trackedRAMRange(const Framebuffer& framebuffer, std::uint64_t rdramSize, std::uint32_t& size, bool wholeWords = false) {
    if (framebuffer.addressStart >= rdramSize) {
        return false;
    }
    // Rounding up happens before the cut at the end of RDRAM: 5 tracked bytes become 8, unless
    // fewer remain.
    const std::uint64_t tracked = wholeWords ? (std::uint64_t {framebuffer.ramSize} + 3) & ~std::uint64_t {3} : framebuffer.ramSize;
    size = static_cast<std::uint32_t>(std::min<std::uint64_t>(tracked, rdramSize - framebuffer.addressStart));
    return true;
}

} // namespace

// Both branches return the same value for the same bytes, because XXH3's result does not depend on
// the instruction set used.
std::uint64_t hashRAMBytes(const std::uint8_t* bytes, std::uint64_t size) {
#if defined(OSTREL_XXH3_DISPATCH)
    return XXH3_64bits_dispatch(bytes, size);
#else
    return XXH3_64bits(bytes, size);
#endif
}

// Hashes the object's raw bytes, so any padding would count as well. Fields added to the tile must
// leave no unset bytes, or equal tiles could hash differently.
std::uint64_t FramebufferTile::hash() const {
    return XXH3_64bits(this, sizeof(*this));
}

std::uint32_t Framebuffer::ditherPattern() const {
    std::uint32_t best = 0;
    for (std::uint32_t i = 1; i < ditherPatternCounts.size(); i++) {
        // The strict comparison gives ties to the lowest index, and pattern 0 when nothing was
        // counted.
        if (ditherPatternCounts[i] > ditherPatternCounts[best]) {
            best = i;
        }
    }
    return best;
}

FramebufferManager::FramebufferManager(PooledTextureSetFactory texturePoolSets) : texturePool(std::move(texturePoolSets)) {
}

FramebufferManager::~FramebufferManager() = default;

// Creates the entry on first use. While width and siz stay the same the height only grows:
// requests of 200, 240 and 100 rows leave 240. A change of either restarts it at the requested
// height. The old values must be compared before they are overwritten below.
Framebuffer& FramebufferManager::get(std::uint32_t address, std::uint8_t siz, std::uint32_t width, std::uint32_t height) {
    Framebuffer& framebuffer = framebuffers[address];
    framebuffer.addressStart = address;
    framebuffer.widthChanged = width != framebuffer.width;
    framebuffer.sizChanged = siz != framebuffer.siz;
    if (!framebuffer.widthChanged && !framebuffer.sizChanged) {
        framebuffer.maxHeight = std::max(framebuffer.maxHeight, height);
    } else {
        framebuffer.maxHeight = height;
        framebuffer.rowsLoaded = 0;
    }
    framebuffer.height = framebuffer.maxHeight;
    framebuffer.siz = siz;
    framebuffer.width = width;
    framebuffer.addressEnd = address + framebuffer.imageRowBytes(width) * framebuffer.height;
    return framebuffer;
}

Framebuffer* FramebufferManager::find(std::uint32_t address) {
    const auto it = framebuffers.find(address);
    return it != framebuffers.end() ? &it->second : nullptr;
}

Framebuffer* FramebufferManager::findMostRecentContaining(std::uint32_t start, std::uint32_t end) {
    Framebuffer* chosen = nullptr;
    for (auto& [address, framebuffer] : framebuffers) {
        // On equal timestamps the framebuffer visited later wins.
        if (framebuffer.overlaps(start, end) && (chosen == nullptr || framebuffer.writeTimestamp >= chosen->writeTimestamp)) {
            chosen = &framebuffer;
        }
    }
    return chosen;
}

void FramebufferManager::markOverlapping(const Framebuffer& framebuffer, std::uint32_t start, std::uint32_t end) {
    for (auto& [address, other] : framebuffers) {
        if (&other != &framebuffer && other.overlaps(start, end)) {
            other.overlapped = true;
        }
    }
}

void FramebufferManager::resetTracking() {
    for (auto& [address, framebuffer] : framebuffers) {
        // With maxHeight at 0, the next get can settle on a smaller height even for an unchanged
        // width and siz, and storeRAMHashes passes over the framebuffer until then.
        framebuffer.maxHeight = 0;
        framebuffer.ditherPatternCounts = {};
    }
}

void FramebufferManager::beginWorkload() {
    texturePool.releaseAll();
    reinterpretCache.clear();
    // Releases every tile copy at once: findTileCopyId skips only copies stamped with the current
    // marker.
    workloadMarker++;
}

// Pointers and references obtained earlier to an erased framebuffer dangle afterwards. Addresses
// with no framebuffer are ignored.
void FramebufferManager::discardFramebuffers(const std::vector<std::uint32_t>& addresses) {
    for (const std::uint32_t address : addresses) {
        framebuffers.erase(address);
    }
}

void FramebufferManager::storeRAMHashes(const std::uint8_t* rdram, std::uint64_t rdramSize, bool depthBuffers) {
    for (auto& [address, framebuffer] : framebuffers) {
        std::uint32_t size = 0;
        if (!depthBuffers && framebuffer.fmt == formatDepth) {
            continue;
        }
        // A framebuffer skipped here keeps its previous hash, and findChangedInRAM will compare
        // against that one.
        if (framebuffer.maxHeight != 0 && framebuffer.ramSize != 0 && trackedRAMRange(framebuffer, rdramSize, size)) {
            framebuffer.ramHash = hashRAMBytes(rdram + address, size);
        }
    }
}

void FramebufferManager::findChangedInRAM(
    const std::uint8_t* rdram, std::uint64_t rdramSize, std::vector<Framebuffer*>& changed, bool storeHash) {
    changed.clear();
    for (auto& [address, framebuffer] : framebuffers) {
        std::uint32_t size = 0;
        if (!trackedRAMRange(framebuffer, rdramSize, size)) {
            continue;
        }
        const std::uint64_t hash = hashRAMBytes(rdram + address, size);
        if (hash != framebuffer.ramHash) {
            changed.push_back(&framebuffer);
            // With storeHash a change is reported once; without it, later calls report the
            // framebuffer again until the hash is stored or the bytes return to their old content.
            if (storeHash) {
                framebuffer.ramHash = hash;
            }
        }
    }
}

void FramebufferManager::recordRAMSnapshots(
    RDRAMChangeStore& snapshots, const std::uint8_t* rdram, std::uint64_t rdramSize, std::uint32_t id) {
    for (auto& [address, framebuffer] : framebuffers) {
        std::uint32_t size = 0;
        // Whole words: a last partial word's bytes sit at their XOR-3 places.
        if (trackedRAMRange(framebuffer, rdramSize, size, true) && size != 0) {
            snapshots.add(id, address, rdram + address, size);
        }
    }
}

void FramebufferRAMTransfer::recycleBuffers() {
    if (usedBuffers >= 2) {
        // The last buffer in use moves to slot 0 and stays counted. With three in use, buffer 2
        // becomes buffer 0, and the displaced one takes slot 2 instead of being destroyed.
        std::swap(transferBuffers[usedBuffers - 1], transferBuffers[0]);
        usedBuffers = 1;
    }
    recordedReadbacks = 0;
    consumedReadbacks = 0;
}

// Only whole words are written; one to three trailing bytes are left to the caller. The two ranges
// must not overlap, since a byte would be overwritten before it is read.
void reverseWordBytes(std::uint8_t* destination, const std::uint8_t* source, std::size_t size) {
    const std::size_t whole = size & ~std::size_t {3};
    for (std::size_t i = 0; i < whole; i += 4) {
        destination[i] = source[i + 3];
        destination[i + 1] = source[i + 2];
        destination[i + 2] = source[i + 1];
        destination[i + 3] = source[i];
    }
}

void copyConsoleBytesToRDRAM(
    std::uint8_t* rdram, std::uint64_t rdramSize, std::uint64_t rdramOffset, const std::uint8_t* bytes, std::uint64_t size) {
    if (rdramOffset >= rdramSize) {
        return;
    }
    size = std::min(size, rdramSize - rdramOffset);
    const std::uint64_t whole = size & ~std::uint64_t {3};
    reverseWordBytes(rdram + rdramOffset, bytes, static_cast<std::size_t>(whole));
    for (std::uint64_t i = whole; i < size; i++) {
        // Assumes a word-aligned rdramOffset. For offset 8 and size 6, the last two bytes go to 15
        // and 14, leaving 12 and 13 untouched. The XOR can point past the end when RDRAM ends
        // inside a word, hence the check.
        const std::uint64_t position = rdramOffset + whole + ((i - whole) ^ 3);
        if (position < rdramSize) {
            rdram[position] = bytes[i];
        }
    }
}

// Maps a loaded byte range to the rectangle of framebuffer pixels it covers. Returns false, with
// `tile` untouched, when the range misses the image, starts inside a pixel or does not form a
// rectangle.
bool FramebufferManager::computeTileRegion(const Framebuffer& framebuffer, std::uint32_t loadStart, std::uint32_t loadEnd,
    std::uint32_t lineWidth, std::uint32_t tileHeight, FramebufferTile& tile) const {
    // In 64 bits throughout: RDRAM addresses near the top of the range must
    // not wrap while rows are added.
    const std::uint64_t rowBytes = framebuffer.imageRowBytes(framebuffer.width);
    // Gives 1, 2 and 4 bytes for siz 1, 2 and 3, and 0 for siz 0, which is rejected because it has
    // no whole-byte pixel.
    const std::uint64_t pixelBytes = (1u << framebuffer.siz) >> 1;
    if (rowBytes == 0 || pixelBytes == 0) {
        return false;
    }

    // Skip whole rows before the image.
    std::uint64_t start = loadStart;
    if (start < framebuffer.addressStart) {
        // Rounding up to whole rows keeps the column. With 640-byte rows, an image at 1000 and a
        // load at 300, two rows are skipped and start becomes 1580.
        start += (framebuffer.addressStart - start + rowBytes - 1) / rowBytes * rowBytes;
    }
    if (start >= framebuffer.addressEnd || loadEnd <= start) {
        return false;
    }
    const std::uint64_t offset = start - framebuffer.addressStart;
    if (offset % pixelBytes != 0) {
        return false;
    }

    // With 640-byte rows and 2-byte pixels, offset 1300 is row 2, column 10.
    const std::uint64_t top = offset / rowBytes;
    const std::uint64_t left = offset % rowBytes / pixelBytes;
    std::uint64_t right = lineWidth != 0 ? left + lineWidth : framebuffer.width;
    std::uint64_t bottom = 0;
    if (tileHeight != 0) {
        bottom = top + tileHeight;
    } else {
        // Without a tile height, the rows come from the bytes loaded, rounded down but at least
        // one. A load that begins mid-row and spans several rows would wrap around the image's
        // edge, so it is refused.
        const std::uint64_t rows = std::max<std::uint64_t>((loadEnd - start) / rowBytes, 1);
        if (left != 0 && rows > 1) {
            return false;
        }
        bottom = top + rows;
    }

    // Counted from the image's start, so the division below gives the row where the loaded data
    // ends. A partly loaded last row counts: 1300 bytes of 640-byte rows allow 3.
    const std::uint64_t loadedBytes = std::min<std::uint64_t>(loadEnd, framebuffer.addressEnd) - framebuffer.addressStart;
    right = std::min<std::uint64_t>(right, framebuffer.width);
    bottom = std::min({bottom, std::uint64_t {framebuffer.height}, (loadedBytes + rowBytes - 1) / rowBytes});
    if (bottom <= top || right <= left) {
        return false;
    }

    tile = FramebufferTile {};
    tile.address = framebuffer.addressStart;
    tile.siz = framebuffer.siz;
    tile.fmt = framebuffer.fmt;
    tile.left = static_cast<std::uint32_t>(left);
    tile.top = static_cast<std::uint32_t>(top);
    tile.right = static_cast<std::uint32_t>(right);
    tile.bottom = static_cast<std::uint32_t>(bottom);
    tile.lineWidth = lineWidth != 0 ? lineWidth : static_cast<std::uint32_t>(right - left);
    tile.ditherPattern = framebuffer.ditherPattern();
    return true;
}

// Adds one region, or a pair 256 words apart. Only the tile's address is filled in; the pointers
// in `inserted` let the caller complete the rest, and hold until a clear erases the region. Older
// regions on the same words stay, and findTileForTMEM takes the first match, so clear the words
// beforehand.
void FramebufferManager::insertTMEMRegions(std::uint32_t address, std::uint32_t tmemStart, std::uint32_t size, std::uint32_t mask,
    bool upperHalfToo, bool fromDrawnArea, std::vector<TMEMRegion*>* inserted) {
    if (inserted != nullptr) {
        inserted->clear();
    }
    const std::uint32_t start = tmemStart & mask;
    const std::uint32_t halves = upperHalfToo ? 2 : 1;
    for (std::uint32_t half = 0; half < halves; half++) {
        TMEMRegion region;
        region.start = start + half * 256;
        region.end = start + size + half * 256;
        region.tile.address = address;
        region.fromDrawnArea = fromDrawnArea;
        tmemRegions.push_back(region);
        if (inserted != nullptr) {
            inserted->push_back(&tmemRegions.back());
        }
    }
}

// The mask must be a power of two minus one. With mask 511, start 500 and size 20, words 500 to
// 511 are cleared, then words 0 to 7.
void FramebufferManager::clearTMEMRegions(std::uint32_t tmemStart, std::uint32_t size, std::uint32_t mask) {
    const std::uint32_t top = mask + 1;
    const std::uint32_t start = tmemStart & mask;
    const std::uint32_t end = start + size;
    if (end > top) {
        // The part past the end of TMEM wraps to word 0; never more than the
        // words before the start, so a wrapped clear does not meet itself.
        clearTMEMRange(start, top);
        clearTMEMRange(0, std::min(size - (top - start), start));
    } else {
        clearTMEMRange(start, end);
    }
}

void FramebufferManager::clearTMEMRange(std::uint32_t start, std::uint32_t end) {
    for (auto it = tmemRegions.begin(); it != tmemRegions.end();) {
        TMEMRegion& region = *it;
        if (region.start >= end || region.end <= start) {
            ++it;
            continue;
        }
        const bool startsInside = region.start >= start;
        const bool endsInside = region.end <= end;
        if (startsInside && endsInside) {
            it = tmemRegions.erase(it);
            continue;
        }
        // A partly overwritten region gives up its tile, whose rectangle no longer describes the
        // words left, but keeps fromDrawnArea so overlap checks still see them. Clearing 16 to 32
        // in a region of 0 to 64 leaves 0 to 16 and 32 to 64. The reset comes before the split so
        // that both halves lose the tile.
        region.tile = FramebufferTile {};
        if (startsInside) {
            region.start = end;
        } else if (endsInside) {
            region.end = start;
        } else {
            // The cleared words split the region in two; the second half joins
            // the end of the list (it lies past `end`, so this walk skips it).
            TMEMRegion tail = region;
            tail.start = end;
            region.end = start;
            tmemRegions.push_back(tail);
        }
        if (region.start >= region.end) {
            it = tmemRegions.erase(it);
        } else {
            ++it;
        }
    }
}

// Regions keep their tiles and can still be matched; they just stop counting as drawn data in the
// overlap checks.
void FramebufferManager::resetTMEMRegionFlags() {
    for (TMEMRegion& region : tmemRegions) {
        region.fromDrawnArea = false;
    }
}

bool FramebufferManager::drawnDataOverlaps(std::uint32_t start, std::uint32_t end) const {
    return std::any_of(tmemRegions.begin(), tmemRegions.end(),
        [&](const TMEMRegion& region) { return region.fromDrawnArea && region.start < end && region.end > start; });
}

// Looks for a tile that can stand in for the texture read from words `start` up to `end`. Once a
// valid region holds the whole range, any mismatch ends the search with a break instead of trying
// later regions.
TMEMTileMatch FramebufferManager::findTileForTMEM(std::uint32_t start, std::uint32_t end, std::uint32_t lineWidth, std::uint8_t siz,
    std::uint8_t fmt, bool checkPalette, std::uint32_t paletteIndex) const {
    const bool rgba32 = siz == pixelSize32 && fmt == formatRGBA;
    TMEMTileMatch result;
    for (const TMEMRegion& region : tmemRegions) {
        // Noted even for regions that cannot match, so a failed search still tells the caller that
        // drawn data lies under the read.
        if (region.fromDrawnArea && region.start < end && region.end > start) {
            result.drawnAreaOverlap = true;
        }
        if (!region.tile.isValid() || region.start > start || region.end < end) {
            continue;
        }

        // The first valid region holding the whole range decides.
        const FramebufferTile& tile = region.tile;
        bool reinterpret = false;
        if (siz == pixelSize16 && tile.siz == pixelSize16) {
            // Depth and RGBA count as one format at 16 bits, so reading one as the other needs no
            // reinterpretation.
            const auto depthAsRGBA = [](std::uint8_t format) { return format == formatDepth ? formatRGBA : format; };
            reinterpret = depthAsRGBA(fmt) != depthAsRGBA(tile.fmt);
        } else {
            reinterpret = tile.siz == 1 || fmt != tile.fmt;
        }

        std::uint32_t width = tile.right - tile.left;
        if (tile.lineWidth == lineWidth && tile.siz == siz) {
            // Read as written.
        } else if (tile.lineWidth < lineWidth && tile.siz > siz) {
            // Each step of siz halves the pixel size, so the line must hold proportionally more
            // pixels. A siz 2 tile with lineWidth 32 read at siz 1 needs lineWidth 64, and its
            // width doubles.
            const std::uint32_t shift = tile.siz - siz;
            if (lineWidth != tile.lineWidth << shift) {
                break;
            }
            width <<= shift;
            reinterpret = true;
        } else if (tile.lineWidth > lineWidth && tile.siz < siz) {
            // The reverse case: a siz 1 tile with lineWidth 64 read at siz 2 needs lineWidth 32,
            // and its width halves.
            const std::uint32_t shift = siz - tile.siz;
            if (lineWidth << shift != tile.lineWidth) {
                break;
            }
            width >>= shift;
            lineWidth >>= shift;
            reinterpret = true;
        } else {
            break;
        }

        // A 32-bit RGBA texture is split between the two halves of TMEM, so the same tile must
        // also sit 256 words higher. Both regions of the pair need the same tileId for this to
        // succeed.
        if (rgba32) {
            const bool twin = std::any_of(tmemRegions.begin(), tmemRegions.end(), [&](const TMEMRegion& other) {
                return other.tileId == region.tileId && other.start == region.start + 256 && other.end == region.end + 256;
            });
            if (!twin) {
                break;
            }
        }

        result.found = true;
        result.tileId = region.tileId;
        result.width = width;
        result.height = tile.bottom - tile.top;
        result.lineWidth = lineWidth;
        result.siz = tile.siz;
        result.fmt = tile.fmt;
        result.reinterpret = reinterpret;
        return result;
    }

    // Drawn data may also lie in the upper half, outside the range searched. RGBA32 checks its
    // matching range there, other nonzero siz values check the whole half, and siz 0 checks one
    // 16-word bank: palette 3 is words 304 to 319.
    if (checkPalette && !result.drawnAreaOverlap) {
        if (rgba32) {
            result.drawnAreaOverlap = drawnDataOverlaps(start + 256, end + 256);
        } else if (siz != 0) {
            result.drawnAreaOverlap = drawnDataOverlaps(256, 512);
        } else {
            result.drawnAreaOverlap = drawnDataOverlaps(paletteIndex * 16 + 256, paletteIndex * 16 + 272);
        }
    }
    return result;
}

// Reuses a copy from an earlier workload whose size rounds to the same multiples of 32, so 100x50
// and 120x60 share one as 128x64. Within one workload, every call gets a different id.
std::uint64_t FramebufferManager::findTileCopyId(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t roundedWidth = roundUp32(width);
    const std::uint32_t roundedHeight = roundUp32(height);
    TileCopy* chosen = nullptr;
    for (auto& [id, copy] : tileCopies) {
        if (copy.workloadMarker != workloadMarker && roundUp32(copy.width) == roundedWidth && roundUp32(copy.height) == roundedHeight) {
            chosen = &copy;
            break;
        }
    }
    if (chosen == nullptr) {
        // Takes the id after the highest key, which relies on the map being ordered. Ids start at
        // 1.
        const std::uint64_t id = tileCopies.empty() ? 1 : tileCopies.rbegin()->first + 1;
        chosen = &tileCopies[id];
        chosen->id = id;
    }
    chosen->width = width;
    chosen->height = height;
    // The stamp reserves the copy until beginWorkload raises the marker.
    chosen->workloadMarker = workloadMarker;
    return chosen->id;
}

FramebufferOperation FramebufferManager::makeCreateTileCopy(std::uint64_t tileId, const FramebufferTile& tile) {
    FramebufferOperation operation;
    operation.type = FramebufferOperationType::CreateTileCopy;
    // For a tile from computeTileRegion this is the framebuffer's start address, the key that find
    // expects.
    operation.createTileCopy.address = tile.address;
    operation.createTileCopy.tileId = tileId;
    operation.createTileCopy.tile = tile;
    return operation;
}

FramebufferOperation FramebufferManager::makeReinterpretTile(const FramebufferOperation::ReinterpretTile& fields) {
    FramebufferOperation operation;
    operation.type = FramebufferOperationType::ReinterpretTile;
    operation.reinterpretTile = fields;
    return operation;
}

} // namespace Ostrel
