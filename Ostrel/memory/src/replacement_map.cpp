// The replacement map: loaded replacement textures, their references and
// memory, and the least-recently-released eviction.

#include "ostrel/memory/replacement_map.h"

#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include <xxhash.h>

#include "ostrel/memory/texture.h"

namespace Ostrel {

// The textures in both maps belong to this object until evict or clear hands them out.
ReplacementMap::~ReplacementMap() {
    for (auto& [key, loaded] : loadedTextures) {
        delete loaded.texture;
    }
    for (auto& [path, lowMip] : lowMipCacheTextures) {
        delete lowMip.texture;
    }
}

// Hashes the directory index as four little-endian bytes followed by the path, so the same path in
// two directories has two keys. Index 1 contributes 01 00 00 00 on any host.
std::uint64_t ReplacementMap::pathKey(std::uint32_t directoryIndex, const std::string& relativePath) {
    std::vector<std::uint8_t> bytes(4 + relativePath.size());
    for (int i = 0; i < 4; i++) {
        bytes[std::size_t(i)] = std::uint8_t(directoryIndex >> (8 * i));
    }
    std::memcpy(bytes.data() + 4, relativePath.data(), relativePath.size());
    return XXH3_64bits(bytes.data(), bytes.size());
}

// Returns the texture the map holds for this file. If that is not the one passed in, the caller
// still owns its own copy. Without `lruManaged` the texture is outside reference counting and
// eviction.
Texture* ReplacementMap::addLoadedTexture(
    Texture* texture, std::uint32_t directoryIndex, const std::string& relativePath, bool lruManaged) {
    const auto [position, inserted] = loadedTextures.try_emplace(pathKey(directoryIndex, relativePath));
    LoadedReplacement& loaded = position->second;
    if (!inserted) {
        // The file is loaded already: slots may show that texture, and the
        // released list and textureToLoaded point at this entry, so it stays
        // and the new copy goes back to the caller. A file that is also
        // preloaded leaves the released list for good.
        Texture* kept = loaded.texture;
        const auto managed = textureToLoaded.find(kept);
        if (!lruManaged && managed != textureToLoaded.end()) {
            // A referenced texture is already part of `usedMemory`; a released one is added now.
            // Either way its size stays counted after the entry stops being managed.
            if (loaded.references == 0) {
                releasedTextures.erase(loaded.releasedPosition);
                usedMemory += kept->memorySize;
            }
            loaded.references = 0;
            textureToLoaded.erase(managed);
        }
        return kept;
    }
    loaded.directoryIndex = directoryIndex;
    loaded.relativePath = relativePath;
    loaded.texture = texture;
    if (lruManaged) {
        // A managed texture starts without references, as the newest on the released list, so
        // evict may take it until addReference is called.
        releasedTextures.push_front(texture);
        loaded.releasedPosition = releasedTextures.begin();
        // Points into `loadedTextures`, so this mapping has to be erased along with the entry.
        textureToLoaded[texture] = &loaded;
        cachedMemory += texture->memorySize;
    }
    return texture;
}

bool ReplacementMap::isLruManaged(const Texture* texture) const {
    return textureToLoaded.count(texture) > 0;
}

Texture* ReplacementMap::getFromRelativePath(std::uint32_t directoryIndex, const std::string& relativePath) const {
    const auto found = loadedTextures.find(pathKey(directoryIndex, relativePath));
    return found != loadedTextures.end() ? found->second.texture : nullptr;
}

// The first reference takes the texture off the released list, out of evict's reach, and counts it
// as used. Textures that are not managed are ignored.
void ReplacementMap::addReference(Texture* texture) {
    const auto found = textureToLoaded.find(texture);
    if (found == textureToLoaded.end()) {
        return;
    }
    LoadedReplacement& loaded = *found->second;
    if (loaded.references == 0) {
        releasedTextures.erase(loaded.releasedPosition);
        usedMemory += texture->memorySize;
    }
    loaded.references++;
}

void ReplacementMap::removeReference(Texture* texture) {
    const auto found = textureToLoaded.find(texture);
    // A release without a matching reference is ignored, so the count cannot drop below zero.
    if (found == textureToLoaded.end() || found->second->references == 0) {
        return;
    }
    LoadedReplacement& loaded = *found->second;
    loaded.references--;
    if (loaded.references == 0) {
        // Goes to the front; evict takes from the back, where the longest released texture is.
        releasedTextures.push_front(texture);
        loaded.releasedPosition = releasedTextures.begin();
        usedMemory -= texture->memorySize;
    }
}

// Drops released textures until the cache fits its budget, and passes them to the caller, who then
// owns them. With budget 100, 130 cached and two released textures of 20, both go: 110, then 90.
// Referenced textures are not on the list, so the cache can remain over budget.
void ReplacementMap::evict(std::vector<Texture*>& evictedTextures) {
    while (cachedMemory > memoryBudget && !releasedTextures.empty()) {
        Texture* texture = releasedTextures.back();
        releasedTextures.pop_back();
        evictedTextures.push_back(texture);
        const auto found = textureToLoaded.find(texture);
        if (found != textureToLoaded.end()) {
            const LoadedReplacement& loaded = *found->second;
            if (loaded.directoryIndex < streamedPaths.size()) {
                streamedPaths[loaded.directoryIndex].erase(loaded.relativePath);
            }
            // `loaded` lives inside the entry about to be erased, so the key is worked out first.
            const std::uint64_t key = pathKey(loaded.directoryIndex, loaded.relativePath);
            textureToLoaded.erase(found);
            loadedTextures.erase(key);
        }
        cachedMemory -= texture->memorySize;
    }
}

// Hands over the textures of both maps, referenced or not. The released list needs no pass of its
// own, as its textures are also in `loadedTextures`. The database is left alone.
void ReplacementMap::clear(std::vector<Texture*>& evictedTextures) {
    for (auto& [key, loaded] : loadedTextures) {
        evictedTextures.push_back(loaded.texture);
    }
    for (auto& [path, lowMip] : lowMipCacheTextures) {
        evictedTextures.push_back(lowMip.texture);
    }
    loadedTextures.clear();
    textureToLoaded.clear();
    releasedTextures.clear();
    lowMipCacheTextures.clear();
    directories.clear();
    hashVersionsInUse.clear();
    pendingReplacements.clear();
    singleDirectory = false;
    usedMemory = 0;
    cachedMemory = 0;
}

bool ReplacementMap::saveDatabase(std::ostream& stream) const {
    std::string text;
    try {
        // The text is complete before the stream is touched, so a conversion error writes nothing.
        text = writeReplacementDatabase(database);
    } catch (const nlohmann::json::exception& error) {
        std::fprintf(stderr, "JSON writing error: %s\n", error.what());
        return false;
    }
    stream << text;
    // Flushing first brings out errors of buffered writes, which the result then reports.
    stream.flush();
    return !stream.fail();
}

// Keeps entries that have a path of their own, or whose hash leads to a path in the first lookup
// map. With no lookup map, the entry's own path decides.
void ReplacementMap::pruneDatabase() {
    const ReplacementLookupMap* firstLookupMap = lookupMaps.empty() ? nullptr : &lookupMaps[0];
    std::vector<ReplacementTexture> kept;
    for (ReplacementTexture& texture : database.textures) {
        bool keep = !texture.path.empty();
        if (!keep && firstLookupMap != nullptr) {
            const auto found = firstLookupMap->find(hashFromString(texture.hashes.ostrel));
            keep = found != firstLookupMap->end() && !found->second.relativePath.empty();
        }
        if (keep) {
            kept.push_back(std::move(texture));
        }
    }
    database.textures = std::move(kept);
    // Removing entries shifts the positions, so the old index would point at the wrong textures.
    database.buildHashMaps();
}

} // namespace Ostrel
