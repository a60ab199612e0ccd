#pragma once
// Two small stores for moving RDRAM contents to the GPU.
//
// TexturePool keeps GPU textures for uploads of RDRAM images (framebuffer
// contents the game's CPU code wrote) and hands out a free one of the same
// kind and size instead of creating textures every frame. Sizes are rounded up
// to multiples of 32 so that slightly different sizes share textures; entries
// are never freed before the pool, which grows only to the largest number of
// textures one piece of work uses at once. Each pool is used by one thread at
// a time; no locks.
//
// The two descriptor sets of an entry have layouts of the built-in shader
// library, which lives above this target: the pool's owner passes a
// PooledTextureSetFactory that makes them.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "vantil/render_builders.h"
#include "vantil/render_interface.h"

namespace Ostrel {

// Makes an entry's descriptor sets: `readSet` has three TEXTURE ranges, read
// in the SHADER_READ layout; `writeSet` three READ_WRITE_TEXTURE ranges, used
// in the GENERAL layout. Each returns a builder whose set is created on the
// device; the pool writes the change image, the change image again and the
// byte image at descriptor indices 0, 1 and 2.
struct PooledTextureSetFactory {
    std::function<std::unique_ptr<vantil::RenderDescriptorSetBuilder>(vantil::RenderDevice* device)> makeReadSet;
    std::function<std::unique_ptr<vantil::RenderDescriptorSetBuilder>(vantil::RenderDevice* device)> makeWriteSet;
};

struct PooledTexture {
    std::uint64_t id = 0;
    bool depth = false;
    std::uint32_t width = 0;  // multiple of 32
    std::uint32_t height = 0; // multiple of 32
    // R32_FLOAT for depth, else colorBufferFormat of the high-precision flag.
    std::unique_ptr<vantil::RenderTexture> texture;
    // R8_UINT.
    std::unique_ptr<vantil::RenderTexture> byteTexture;
    std::unique_ptr<vantil::RenderDescriptorSetBuilder> readSet;
    std::unique_ptr<vantil::RenderDescriptorSetBuilder> writeSet;
    bool used = false;
};

// The format of an entry's change image: R32_FLOAT for depth, else the
// renderer's colour format.
vantil::RenderFormat pooledTextureFormat(bool depth, bool highPrecision);

class TexturePool {
public:
    explicit TexturePool(PooledTextureSetFactory setFactory);
    TexturePool(const TexturePool&) = delete;
    TexturePool& operator=(const TexturePool&) = delete;
    // Destroys every entry: its descriptor sets, then its textures.
    ~TexturePool();

    // The first unused entry (in id order) of the same kind and rounded size,
    // or a new one with the next id; marked used either way. The reference
    // stays valid as long as the pool.
    PooledTexture& use(vantil::RenderDevice* device, bool depth, std::uint32_t width, std::uint32_t height, bool highPrecision);
    // Marks every entry unused (at the start of each piece of work).
    void releaseAll();
    PooledTexture* find(std::uint64_t id);
    void release(std::uint64_t id);
    // Entries made from now on get their descriptor sets from `factory` (a
    // pool made before the shader library exists gets it at set-up).
    void setSetFactory(PooledTextureSetFactory factory) { setFactory = std::move(factory); }

    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::unique_ptr<PooledTexture>> entries;

private:
    PooledTextureSetFactory setFactory;
};

} // namespace Ostrel
