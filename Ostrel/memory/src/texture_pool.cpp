/*
 * Lends out pairs of images, a colour or depth image and a byte image of the same size, together
 * with the descriptor sets that read and write them. TexturePool::use returns a free entry of the
 * same kind and rounded size, or creates one and fills its sets once. release and releaseAll only
 * clear the used mark, so images and sets stay ready for the next use. An entry is marked as used
 * before it is returned, and must be released before it can be handed out again.
 */
#include "ostrel/memory/texture_pool.h"

#include <utility>

#include "ostrel/memory/render_formats.h"

namespace Ostrel {

namespace {

// Rounds up to a multiple of 32, so that slightly different sizes share an entry: 320 stays 320,
// and 321 becomes 352.
std::uint32_t poolRoundUp32(std::uint32_t value) {
    return (value + 31u) & ~31u;
}

std::unique_ptr<vantil::RenderTexture> makeTexture(vantil::RenderDevice* device, std::uint32_t width, std::uint32_t height,
                                                   vantil::RenderFormat format) {
    vantil::RenderTextureDesc desc;
    desc.dimension = vantil::RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = format;
    desc.flags = vantil::RenderTextureFlags::STORAGE | vantil::RenderTextureFlags::UNORDERED_ACCESS;
    return device->createTexture(desc);
}

// Binds the change image twice (as colour and as depth input) and the byte
// image; the backend has already reported whatever could not be created.
void writeSet(vantil::RenderDescriptorSetBuilder* set, const PooledTexture& entry, vantil::RenderTextureLayout layout) {
    // If the factory gave no usable set or an image could not be created, the set stays unwritten,
    // and the entry is still pooled and returned.
    if (set == nullptr || set->get() == nullptr || !set->get()->isValid() || !entry.texture->isValid() || !entry.byteTexture->isValid()) {
        return;
    }
    set->get()->setTexture(0, entry.texture.get(), layout);
    set->get()->setTexture(1, entry.texture.get(), layout);
    set->get()->setTexture(2, entry.byteTexture.get(), layout);
}

} // namespace

vantil::RenderFormat pooledTextureFormat(bool depth, bool highPrecision) {
    return depth ? vantil::RenderFormat::R32_FLOAT : colorBufferFormat(highPrecision);
}

TexturePool::TexturePool(PooledTextureSetFactory setFactory) : setFactory(std::move(setFactory)) {}

TexturePool::~TexturePool() = default;

PooledTexture& TexturePool::use(vantil::RenderDevice* device, bool depth, std::uint32_t width, std::uint32_t height, bool highPrecision) {
    // Rounding comes before the search, because the entries store rounded sizes and are compared
    // with them.
    width = poolRoundUp32(width);
    height = poolRoundUp32(height);
    for (auto& [id, entry] : entries) {
        if (!entry->used && entry->depth == depth && entry->width == width && entry->height == height) {
            entry->used = true;
            return *entry;
        }
    }

    auto entry = std::make_unique<PooledTexture>();
    entry->id = nextId++;
    entry->depth = depth;
    entry->width = width;
    entry->height = height;
    entry->texture = makeTexture(device, width, height, pooledTextureFormat(depth, highPrecision));
    entry->byteTexture = makeTexture(device, width, height, vantil::RenderFormat::R8_UINT);
    entry->readSet = setFactory.makeReadSet(device);
    entry->writeSet = setFactory.makeWriteSet(device);
    // The two sets bind the same images and differ in the layout: one for sampling, the other for
    // writing from a shader.
    writeSet(entry->readSet.get(), *entry, vantil::RenderTextureLayout::SHADER_READ);
    writeSet(entry->writeSet.get(), *entry, vantil::RenderTextureLayout::GENERAL);
    entry->used = true;
    // The reference is taken before the pointer is moved into the map. It remains valid, since the
    // move leaves the heap object where it is.
    PooledTexture& result = *entry;
    entries.emplace(result.id, std::move(entry));
    return result;
}

void TexturePool::releaseAll() {
    for (auto& [id, entry] : entries) {
        entry->used = false;
    }
}

// Returns nullptr for an unknown id, which makes release of such an id do nothing.
PooledTexture* TexturePool::find(std::uint64_t id) {
    const auto it = entries.find(id);
    return it != entries.end() ? it->second.get() : nullptr;
}

void TexturePool::release(std::uint64_t id) {
    if (PooledTexture* entry = find(id)) {
        entry->used = false;
    }
}

} // namespace Ostrel
