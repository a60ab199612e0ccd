#pragma once
// The texture cache's front door on the graphics thread: the hashes of the
// textures the State has already handed to the cache (so each is uploaded
// once until the cache evicts it) and those dumped for pack authors.
//
// The State owns one. For each texture a draw call samples it hashes the
// TMEM contents (or takes the hash a load already carries), queues the upload
// the first time it meets the hash and returns the hash; after the frame the
// State hands back the hashes the cache evicted. Graphics thread only; no
// lock (the cache's queue has its own).

#include <cstdint>
#include <set>
#include <vector>

#include "ostrel/memory/rdp_records.h"

#include <nlohmann/json_fwd.hpp>

namespace Ostrel {

class State;
class TextureCache;

class TextureManager {
public:
    // A texture whose hash is already known (taken whole from RDRAM): queued
    // without bytes, at that size, the first time.
    void uploadHash(State& state, TextureCache* textureCache, std::uint64_t creationFrame, std::uint16_t width, std::uint16_t height,
        std::uint64_t hash);
    // The hash of TMEM bytes [start, start + size) followed by start and size
    // (16 bits each, little-endian); the whole TMEM is queued undecoded the
    // first time. A range running past the end of TMEM is clipped there.
    // Width or height 0 (a palette) is never dumped.
    std::uint64_t uploadRawTMEM(State& state, const LoadTile& loadTile, TextureCache* textureCache, std::uint64_t creationFrame,
        std::uint16_t start, std::uint16_t size, std::uint16_t width, std::uint16_t height, std::uint32_t tlut);
    // The TMEM hash (current version) of the tile's texture; the whole TMEM
    // is queued for decoding the first time.
    std::uint64_t uploadTile(State& state, const LoadTile& loadTile, TextureCache* textureCache, std::uint64_t creationFrame,
        std::uint16_t width, std::uint16_t height, std::uint32_t tlut);
    // Forgets evicted hashes, so their next use queues them again.
    void removeHashes(const std::vector<std::uint64_t>& hashes);
    // 1 when the hash was known, else 0.
    std::size_t removeHash(std::uint64_t hash);
    // Writes the texture's dump files into the State's dump folder, once per
    // hash for the manager's life: "<hash>.v5" (16 lower-case hex digits)
    // followed by ".tmem" (the TMEM), ".png" (when `png`; decoded with
    // decodeTMEM), ".rice.rdram" and ".rice.json" (the RDRAM the texture was
    // loaded from and that load), ".rice.palette.rdram" and
    // ".rice.palette.json" (when `tlut` is set) and ".tile.json". Files are
    // created or emptied; one that cannot be opened, or a link at its name,
    // is skipped. RDRAM is read only inside usable RDRAM (a range starting
    // outside is not written, one running past its end is clipped).
    void dumpTexture(std::uint64_t hash, State& state, const LoadTile& loadTile, std::uint16_t width, std::uint16_t height,
        std::uint32_t tlut, bool png);

    std::set<std::uint64_t> uploadedHashes;  // queued to the texture cache and not evicted since
    std::set<std::uint64_t> dumpedHashes;    // dump files written; never emptied
    std::vector<std::uint32_t> decodeBuffer; // RGBA scratch of PNG dumps
};

// The JSON forms of the dump files: objects of unsigned members named as the
// fields (sorted by name when written), enumerators as their names.
void to_json(nlohmann::json& json, const LoadTile& tile);
void to_json(nlohmann::json& json, const TextureImage& image);
void to_json(nlohmann::json& json, LoadOperation::Type type);
void to_json(nlohmann::json& json, TLUTType type);

} // namespace Ostrel
