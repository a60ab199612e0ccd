// The texture map: slots of live textures, their replacements, ages and
// eviction.

#include "ostrel/memory/texture_map.h"

#include <algorithm>

#include "ostrel/memory/texture.h"

namespace Ostrel {

// The map owns the textures given to add, so both lists are freed here. An evicted slot holds
// nullptr, which delete ignores, and its texture sits in evictedTextures instead, so no texture is
// deleted twice.
TextureMap::~TextureMap() {
    for (Texture* texture : textures) {
        delete texture;
    }
    for (Texture* texture : evictedTextures) {
        delete texture;
    }
}

// Takes ownership of the texture and stores it in a slot. A slot freed by evict is reused first.
// Otherwise every per-slot array grows by one element together, because one index addresses them
// all.
void TextureMap::add(std::uint64_t hash, std::uint64_t creationFrame, Texture* texture) {
    std::uint32_t index = 0;
    if (!freeIndices.empty()) {
        index = freeIndices.back();
        freeIndices.pop_back();
    } else {
        index = std::uint32_t(textures.size());
        textures.push_back(nullptr);
        cachedTextureDimensions.emplace_back();
        replacements.push_back(nullptr);
        replacementDimensions.emplace_back();
        halfShift.push_back(false);
        referenced.push_back(false);
        textureScales.push_back({1.0f, 1.0f});
        hashes.push_back(0);
        versions.push_back(0);
        creationFrames.push_back(0);
        accessIterators.push_back(accessList.end());
    }
    hashMap[hash] = index;
    textures[index] = texture;
    cachedTextureDimensions[index] = {float(texture->width), float(texture->height), 1.0f};
    replacements[index] = nullptr;
    halfShift[index] = false;
    referenced[index] = false;
    textureScales[index] = {1.0f, 1.0f};
    hashes[index] = hash;
    // Counted up and not reset, so a reused slot never shows the version it had with its former
    // texture.
    versions[index]++;
    creationFrames[index] = creationFrame;
    listVersion++;
    // The front of the access list is the most recent use. evict relies on this when it walks from
    // the back.
    accessList.push_front({index, creationFrame});
    accessIterators[index] = accessList.begin();
}

void TextureMap::replace(std::uint64_t hash, Texture* replacement, bool shifted, bool referencing) {
    const auto found = hashMap.find(hash);
    if (found == hashMap.end()) {
        return;
    }
    const std::uint32_t index = found->second;
    // The same replacement again changes only the shift: the versions stay as they are and no
    // second reference is counted.
    if (replacements[index] == replacement) {
        halfShift[index] = shifted;
        return;
    }
    // A reference is given back only if this slot took one, which referenced remembers.
    if (replacements[index] != nullptr && referenced[index]) {
        replacementMap.removeReference(replacements[index]);
    }
    replacements[index] = replacement;
    halfShift[index] = shifted;
    referenced[index] = referencing;
    const Texture* texture = textures[index];
    // A 32x32 texture with a 128x64 replacement gets the scale {4, 2}.
    textureScales[index] = {float(replacement->width) / float(texture->width), float(replacement->height) / float(texture->height)};
    replacementDimensions[index] = {float(replacement->width), float(replacement->height), float(replacement->mipmaps)};
    versions[index]++;
    listVersion++;
    if (referencing) {
        replacementMap.addReference(replacement);
    }
}

// Looks up the slot of a hash and marks it as used in this frame. For an unknown hash it returns
// false with index 0, and leaves textureDimensions and textureReplaced as the caller set them.
bool TextureMap::use(std::uint64_t hash, std::uint64_t frame, std::uint32_t& textureIndex, float2& textureScale, float3& textureDimensions,
    bool& textureReplaced, bool& hasMipmaps, bool& shifted) {
    textureScale = {1.0f, 1.0f};
    hasMipmaps = false;
    shifted = false;
    const auto found = hashMap.find(hash);
    if (found == hashMap.end()) {
        textureIndex = 0;
        return false;
    }
    const std::uint32_t index = found->second;
    textureIndex = index;
    if (replacementsEnabled && replacements[index] != nullptr) {
        textureReplaced = true;
        textureScale = textureScales[index];
        textureDimensions = replacementDimensions[index];
        hasMipmaps = replacements[index]->mipmaps >= 2;
        shifted = halfShift[index];
    } else {
        textureReplaced = false;
        textureDimensions = cachedTextureDimensions[index];
    }
    // Moving the entry to the front keeps the list ordered by last use. The stored iterator must
    // follow, since the old one is invalid after the erase.
    accessList.erase(accessIterators[index]);
    accessList.push_front({index, frame});
    accessIterators[index] = accessList.begin();
    return true;
}

// Walks from the least recently used entry towards the front and removes textures that stayed idle
// too long. Their hashes are returned so that the caller can drop what it keeps for them.
bool TextureMap::evict(std::uint64_t frame, std::vector<std::uint64_t>& evictedHashes) {
    evictedHashes.clear();
    auto entry = accessList.end();
    while (entry != accessList.begin()) {
        --entry;
        const std::uint32_t index = entry->index;
        const std::uint64_t lastUse = entry->frame;
        // Entries further to the front were used no earlier, so none of them can be idle in this
        // frame.
        if (lastUse == frame) {
            break;
        }
        if (lastUse > frame) {
            continue;
        }
        // The longer a texture was in use, the longer it may idle. One created in frame 100 and
        // last used in frame 400 has age 300, and within the two bounds it goes once frame 700 is
        // reached.
        const std::uint64_t age = lastUse > creationFrames[index] ? lastUse - creationFrames[index] : 0;
        const std::uint64_t allowedIdle = std::clamp(age, minimumIdleFrames, maximumIdleFrames);
        if (frame - lastUse < allowedIdle) {
            continue;
        }
        // The texture is only set aside here, not deleted. Whatever is still in this list when the
        // map is destroyed is freed by the destructor.
        evictedTextures.push_back(textures[index]);
        textures[index] = nullptr;
        textureScales[index] = {1.0f, 1.0f};
        const std::uint64_t hash = hashes[index];
        hashes[index] = 0;
        creationFrames[index] = 0;
        freeIndices.push_back(index);
        accessIterators[index] = accessList.end();
        hashMap.erase(hash);
        evictedHashes.push_back(hash);
        if (referenced[index] && replacements[index] != nullptr) {
            replacementMap.removeReference(replacements[index]);
        }
        replacements[index] = nullptr;
        halfShift[index] = false;
        referenced[index] = false;
        // erase returns the entry behind the removed one, which was already visited, so the
        // decrement at the loop's start moves on to the next newer entry.
        entry = accessList.erase(entry);
    }
    return !evictedHashes.empty();
}

} // namespace Ostrel
