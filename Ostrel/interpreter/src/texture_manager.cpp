/*
 * Names TMEM contents by a 64-bit hash and queues an upload to the texture cache the first time a
 * hash turns up. Inserting into uploadedHashes is both the test and the mark, so repeated calls
 * cost a hash but no second upload, and a hash counts as new again once it is removed. A hash is
 * marked even when no cache is passed. Dumping runs beside this with its own set of seen hashes,
 * so a texture already uploaded can still be dumped.
 */
#include "ostrel/interpreter/texture_manager.h"

#include <algorithm>

#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/texture_cache.h"
#include "ostrel/memory/tmem_hasher.h"
#define XXH_STATIC_LINKING_ONLY // the streaming state on the stack
#include "xxhash.h"

namespace Ostrel {

namespace {

// An empty dump path switches dumping off.
bool dumping(const State& state) {
    return !state.textureDumpPath.empty();
}

} // namespace

void TextureManager::uploadHash(
    State&, TextureCache* textureCache, std::uint64_t creationFrame, std::uint16_t width, std::uint16_t height, std::uint64_t hash) {
    if (!uploadedHashes.insert(hash).second) {
        return;
    }
    if (textureCache != nullptr) {
        // The caller already knows the hash, so no TMEM bytes go along: the data pointer is null
        // and its size 0.
        textureCache->queueGPUUploadTMEM(hash, creationFrame, nullptr, 0, width, height, 0, LoadTile {}, false);
    }
}

std::uint64_t TextureManager::uploadRawTMEM(State& state, const LoadTile& loadTile, TextureCache* textureCache, std::uint64_t creationFrame,
    std::uint16_t start, std::uint16_t size, std::uint16_t width, std::uint16_t height, std::uint32_t tlut) {
    const std::array<std::uint8_t, 4096>& tmem = state.rdp->tmem;
    const std::uint16_t first = std::min<std::uint16_t>(start, 4096);
    // With first held to 4096 the subtraction cannot wrap. A start of 4000 and a size of 200 leave
    // 96 bytes; a start past the end leaves none.
    const auto count = static_cast<std::uint16_t>(std::min<std::uint32_t>(size, 4096u - first));
    XXH3_state_t hashState;
    XXH3_64bits_reset(&hashState);
    XXH3_64bits_update(&hashState, tmem.data() + first, count);
    // The range itself is hashed too, low byte first, so equal bytes at another place in TMEM get
    // another hash.
    const std::uint8_t trailer[4] = {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(count),
        static_cast<std::uint8_t>(count >> 8)};
    XXH3_64bits_update(&hashState, trailer, sizeof(trailer));
    const std::uint64_t hash = XXH3_64bits_digest(&hashState);
    if (uploadedHashes.insert(hash).second && textureCache != nullptr) {
        // The hash covers only the range, but all of TMEM is handed over.
        textureCache->queueGPUUploadTMEM(hash, creationFrame, tmem.data(), 4096, width, height, 0, LoadTile {}, false);
    }
    if (dumping(state) && width != 0 && height != 0 && width <= 4096 && height <= 4096) {
        dumpTexture(hash, state, loadTile, width, height, tlut, false);
    }
    return hash;
}

std::uint64_t TextureManager::uploadTile(State& state, const LoadTile& loadTile, TextureCache* textureCache, std::uint64_t creationFrame,
    std::uint16_t width, std::uint16_t height, std::uint32_t tlut) {
    const std::array<std::uint8_t, 4096>& tmem = state.rdp->tmem;
    const std::uint64_t hash = TMEMHasher::hash(tmem, loadTile, width, height, tlut, TMEMHasher::currentVersion);
    if (uploadedHashes.insert(hash).second && textureCache != nullptr) {
        textureCache->queueGPUUploadTMEM(hash, creationFrame, tmem.data(), 4096, width, height, tlut, loadTile, true);
    }
    if (dumping(state)) {
        dumpTexture(hash, state, loadTile, width, height, tlut, true);
    }
    return hash;
}

void TextureManager::removeHashes(const std::vector<std::uint64_t>& hashes) {
    for (std::uint64_t hash : hashes) {
        removeHash(hash);
    }
}

std::size_t TextureManager::removeHash(std::uint64_t hash) {
    // Returns 1 when the hash was known and 0 otherwise.
    return uploadedHashes.erase(hash);
}

} // namespace Ostrel
