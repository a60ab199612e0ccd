#pragma once
// The texture cache: turns the textures the game loads into TMEM into GPU
// textures (on its own upload thread) and finds their replacements.
//
// Declared here as the operations the interpreter uses; GPUTextureCache
// (ostrel_render, ostrel/render/gpu_texture_cache.h) implements it.

#include <cstdint>
#include <vector>

#include "ostrel/memory/rdp_records.h"

namespace Ostrel {

class TextureCache {
public:
    virtual ~TextureCache() = default;
    // Queues the upload of one texture: the whole TMEM (`byteCount` 4096), or
    // no bytes for a load whose hash is already known.
    virtual void queueGPUUploadTMEM(std::uint64_t hash, std::uint64_t creationFrame, const std::uint8_t* tmemBytes, std::uint32_t byteCount,
        std::uint32_t width, std::uint32_t height, std::uint32_t tlut, const LoadTile& loadTile, bool decodeTMEM) = 0;
    // Returns once no GPU upload is pending.
    virtual void waitForGPUUploads() = 0;
    // The texture map's slot of the hash, marked used in `frame`; false when
    // the cache does not hold it.
    virtual bool useTexture(std::uint64_t hash, std::uint64_t frame, std::uint32_t& textureIndex) = 0;
    virtual bool hasReplacement(std::uint64_t hash) = 0;
    // Whether any of its texture maps holds a texture of this hash.
    virtual bool hasTexture(std::uint64_t hash) = 0;
    // Evicts the textures unused for long enough before `frame`; their
    // hashes go to `evictedHashes` (emptied first). True when any was.
    virtual bool evict(std::uint64_t frame, std::vector<std::uint64_t>& evictedHashes) = 0;
    // While locked, textures queued for deletion are kept.
    virtual void incrementLock() = 0;
    virtual void decrementLock() = 0;
};

} // namespace Ostrel
