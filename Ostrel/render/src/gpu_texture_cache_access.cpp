// The framebuffer renderer's reads of the GPU texture cache.
#include "ostrel/render/gpu_framebuffer_renderer.h"
#include "ostrel/render/gpu_texture_cache.h"

namespace Ostrel {

// Gives the renderer two callbacks, so it can work with the base TextureCache type. Each casts to
// GPUTextureCache: for another type `mirror` leaves its output untouched and `use` returns false.
GPUFramebufferRenderer::TextureCacheAccess gpuTextureCacheAccess() {
    GPUFramebufferRenderer::TextureCacheAccess access;
    access.mirror = [](TextureCache* textureCache, GPUFramebufferRenderer::TextureSlotMirror& mirror) {
        auto* cache = dynamic_cast<GPUTextureCache*>(textureCache);
        if (cache == nullptr) {
            return;
        }
        // Held for the whole copy, so slots, versions and change counter describe the same state.
        // The texture pointers copied are not owned by the mirror.
        std::lock_guard lock(cache->textureMapMutex);
        const TextureMap& map = cache->textureMap;
        mirror.slotCount = static_cast<std::uint32_t>(map.textures.size());
        mirror.versions = map.versions;
        // Makes the list as long as the slot list, with 0 for slots that have no version, so one
        // index fits all the mirror's lists.
        mirror.versions.resize(mirror.slotCount, 0);
        mirror.cached.assign(mirror.slotCount, {});
        mirror.replacements.assign(mirror.slotCount, {});
        for (std::uint32_t i = 0; i < mirror.slotCount; i++) {
            if (const Texture* texture = map.textures[i]; texture != nullptr) {
                // The decoded texture when there is one, else the TMEM image.
                if (texture->texture != nullptr) {
                    // The last field tells the two kinds apart: false for a decoded texture, true
                    // for a raw TMEM image.
                    mirror.cached[i] = {texture->texture.get(), nullptr, false};
                } else if (texture->tmem != nullptr) {
                    mirror.cached[i] = {texture->tmem.get(), nullptr, true};
                }
            }
            // The replacement list is bounds-checked separately, as its length is not assumed to
            // equal that of the texture list.
            if (i < map.replacements.size() && map.replacements[i] != nullptr && map.replacements[i]->texture != nullptr) {
                mirror.replacements[i] = {map.replacements[i]->texture.get(), nullptr, false};
            }
        }
        mirror.freeIndices = map.freeIndices;
        mirror.changeCounter = map.listVersion;
        mirror.replacementsEnabled = map.replacementsEnabled;
    };
    access.use = [](TextureCache* textureCache, std::uint64_t hash, std::uint64_t frame, GPUFramebufferRenderer::CachedTextureUse& use) {
        auto* cache = dynamic_cast<GPUTextureCache*>(textureCache);
        return cache != nullptr &&
            cache->useTexture(hash, frame, use.index, use.scale, use.dimensions, use.replaced, use.mipmaps, use.shifted);
    };
    return access;
}

} // namespace Ostrel
