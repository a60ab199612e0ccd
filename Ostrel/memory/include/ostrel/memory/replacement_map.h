#pragma once
// What the texture cache knows of the loaded texture packs: per pack
// (directory) its file system, the table from TMEM hashes to replacement
// files and the hash version of that table; the replacement textures loaded
// from files with their memory; the low-mip stand-ins.
//
// Streamed replacements are reference-counted by the texture map's slots;
// those no slot uses wait in a least-recently-released list and are evicted
// once the cached memory exceeds the budget. Textures registered outside that
// list (preloaded ones, low-mip stand-ins) are never evicted.
//
// Lives inside the texture map, guarded by the texture cache's texture-map
// mutex. Pack loading fills the per-directory tables; until it exists they
// stay empty and every lookup misses.

#include <cstdint>
#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ostrel/memory/file_system.h"
#include "ostrel/memory/replacement_database.h"

namespace Ostrel {

struct Texture;

// One pack to load: a folder, or an archive with the folder inside it that
// is the pack root.
struct ReplacementDirectory {
    std::wstring dirOrZipPath;
    std::string zipBasePath;
};

class ReplacementMap {
public:
    struct LoadedReplacement {
        std::uint32_t directoryIndex = 0;
        std::string relativePath;
        Texture* texture = nullptr; // owned
        std::uint32_t references = 0;
        std::list<Texture*>::iterator releasedPosition; // LRU-managed textures only
    };

    struct LowMipCacheTexture {
        Texture* texture = nullptr; // owned
        bool transitioned = false;  // moved to the shader-read layout by the upload thread
    };

    ReplacementMap() = default;
    ReplacementMap(const ReplacementMap&) = delete;
    ReplacementMap& operator=(const ReplacementMap&) = delete;
    // Destroys every loaded and low-mip texture.
    ~ReplacementMap();

    // The key of a file: XXH3-64 of the directory index (4 bytes,
    // little-endian) followed by the path's bytes.
    static std::uint64_t pathKey(std::uint32_t directoryIndex, const std::string& relativePath);

    // Registers a texture loaded from a file and returns the texture the
    // file now has. An LRU-managed one starts released and counts in
    // cachedMemory; the caller counts any other in usedMemory and
    // cachedMemory itself.
    //
    // A file has one texture. When it is loaded already (two requests for it
    // finished, one streamed while another loaded it in place), the texture
    // registered first stays and is returned: `texture` is not taken, the
    // caller still owns it and counts no memory for it. Registering a file
    // that is loaded as LRU-managed without that flag (it is also preloaded)
    // takes its texture off the released list for good: it counts as used
    // from then on and is never evicted.
    Texture* addLoadedTexture(Texture* texture, std::uint32_t directoryIndex, const std::string& relativePath, bool lruManaged);
    // Whether `texture` is LRU-managed: slots that show it must hold a
    // reference, or eviction can take it from under them.
    bool isLruManaged(const Texture* texture) const;
    Texture* getFromRelativePath(std::uint32_t directoryIndex, const std::string& relativePath) const;
    // For LRU-managed textures only; others are ignored.
    void addReference(Texture* texture);
    void removeReference(Texture* texture);
    // Evicts released textures, longest released first, while cachedMemory
    // exceeds memoryBudget; they go to `evictedTextures`.
    void evict(std::vector<Texture*>& evictedTextures);
    // Moves every loaded and low-mip texture to `evictedTextures` and forgets
    // the loaded packs' state; file systems, lookup maps, hash versions,
    // streamed paths, the database and the budget stay.
    void clear(std::vector<Texture*>& evictedTextures);
    // Writes the database as its file holds it (indentation of 4, a final
    // newline) and flushes; false when the stream fails or the database
    // cannot be written as JSON ("JSON writing error: %s\n").
    bool saveDatabase(std::ostream& stream) const;
    // Drops the database entries without a path whose hash the first
    // directory's lookup map does not resolve to a file.
    void pruneDatabase();

    std::unordered_map<std::uint64_t, LoadedReplacement> loadedTextures;
    std::unordered_map<const Texture*, LoadedReplacement*> textureToLoaded;
    std::list<Texture*> releasedTextures; // most recently released at the front
    std::vector<std::uint32_t> hashVersionsInUse; // ascending
    std::unordered_map<std::string, LowMipCacheTexture> lowMipCacheTextures;
    std::vector<std::unique_ptr<FileSystem>> fileSystems;
    std::vector<std::unordered_map<std::uint64_t, ReplacementCheck>> lookupMaps;
    std::vector<std::uint32_t> hashVersions;
    std::vector<std::unordered_set<std::string>> streamedPaths;
    std::vector<std::unordered_multimap<std::string, ReplacementCheck>> pendingReplacements;
    std::vector<ReplacementDirectory> directories;
    std::uint64_t usedMemory = 0;
    std::uint64_t cachedMemory = 0;
    std::uint64_t memoryBudget = 0;
    ReplacementDatabase database;
    bool singleDirectory = false;
};

} // namespace Ostrel
