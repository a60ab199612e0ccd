#pragma once
// The texture cache's table of live textures. Each distinct TMEM texture
// (keyed by its TMEM hash) has a numbered slot; draws refer to slots, so the
// map keeps parallel per-slot arrays the renderer copies in one piece each
// frame. A slot may carry a replacement from a texture pack with the scale
// between the two sizes. Slots unused for a while are evicted: their textures
// move to evictedTextures, which the texture cache empties once no workload
// can still sample them.
//
// Not thread-safe: the texture cache calls everything with its texture-map
// mutex held. Invariants: every per-slot vector has the same length; a slot
// is live (in hashMap, one accessList entry) or free (in freeIndices, hash 0,
// no texture).

#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

#include "ostrel/memory/replacement_map.h"
#include "ostrel/settings/vector_types.h"

namespace Ostrel {

struct Texture;

class TextureMap {
public:
    // Idle frames a slot may stay unused, by its age (last use - creation).
    static constexpr std::uint64_t minimumIdleFrames = 8;
    static constexpr std::uint64_t maximumIdleFrames = 128;

    struct Access {
        std::uint32_t index = 0;
        std::uint64_t frame = 0; // last use
    };

    TextureMap() = default;
    TextureMap(const TextureMap&) = delete;
    TextureMap& operator=(const TextureMap&) = delete;
    // Destroys every texture of the slots and of evictedTextures, then the
    // replacement map.
    ~TextureMap();

    // Takes ownership; `hash` must not be live. The slot is the last freed
    // one, else a new one at the end.
    void add(std::uint64_t hash, std::uint64_t creationFrame, Texture* texture);
    // Attaches a replacement (owned by the replacement map) to the hash's slot.
    void replace(std::uint64_t hash, Texture* replacement, bool halfShift, bool referenced);
    // The hash's slot, marked used in `frame`; false (index 0) when not live.
    bool use(std::uint64_t hash, std::uint64_t frame, std::uint32_t& textureIndex, float2& textureScale, float3& textureDimensions,
        bool& textureReplaced, bool& hasMipmaps, bool& shifted);
    // Evicts the slots idle for longer than their age allows (8 to 128
    // frames) and returns their hashes; true when any was evicted.
    bool evict(std::uint64_t frame, std::vector<std::uint64_t>& evictedHashes);

    std::unordered_map<std::uint64_t, std::uint32_t> hashMap;
    std::vector<Texture*> textures;                // owned; null for a free slot
    std::vector<float3> cachedTextureDimensions;   // (width, height, 1)
    std::vector<Texture*> replacements;            // owned by replacementMap
    std::vector<float3> replacementDimensions;     // (width, height, mipmaps)
    std::vector<bool> halfShift;
    std::vector<bool> referenced;                  // the slot holds a reference on its replacement
    std::vector<float2> textureScales;             // replacement / texture size; (1, 1) without
    std::vector<std::uint64_t> hashes;             // 0 for a free slot
    std::vector<std::uint32_t> freeIndices;        // reused last freed first
    std::vector<std::uint32_t> versions;
    std::vector<std::uint64_t> creationFrames;
    std::uint32_t listVersion = 0;
    std::list<Access> accessList;                  // most recently used at the front
    std::vector<std::list<Access>::iterator> accessIterators;
    std::vector<Texture*> evictedTextures;         // owned, waiting for destruction
    ReplacementMap replacementMap;
    bool replacementsEnabled = true;
};

} // namespace Ostrel
