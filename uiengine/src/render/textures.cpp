// The shared texture table.

#include "render/textures.h"

#include "core/engine_state.h"
#include "uiengine/document.h"

namespace uiengine::detail {

// Keeps one shared record per source name and loads its texture on demand. get() only creates the
// record; ensure_loaded() must return true before the handle or size is used. release() drops the
// texture but keeps the record, so elements holding it see it as not loaded and can load it again.
std::shared_ptr<TextureSource> TextureDatabase::get(const std::string& source) {
    auto& slot = sources_[source];
    if (!slot) {
        slot = std::make_shared<TextureSource>();
        slot->source = source;
    }
    return slot;
}

bool TextureDatabase::ensure_loaded(TextureSource& t) {
    if (t.loaded) {
        return true;
    }
    if (t.failed || t.source.empty()) {
        return false;
    }
    RenderInterface* ri = engine().render;
    // Not marked as failed, so a later call can still load once an interface is set.
    if (!ri) {
        return false;
    }
    TextureHandle h = 0;
    Vector2i size;
    if (!ri->load_texture(h, size, t.source)) {
        t.failed = true;
        log_message(LogType::Warning, "image '" + t.source + "' could not be loaded");
        return false;
    }
    t.handle = h;
    t.size = size;
    t.loaded = true;
    return true;
}

bool TextureDatabase::release(const std::string& source) {
    auto it = sources_.find(source);
    if (it == sources_.end()) {
        return false;
    }
    TextureSource& t = *it->second;
    const bool was_loaded = t.loaded;
    if (t.loaded) {
        if (RenderInterface* ri = engine().render) {
            ri->release_texture(t.handle);
        }
    }
    t.loaded = false;
    t.failed = false;
    t.handle = 0;
    return was_loaded;
}

void TextureDatabase::release_all() {
    for (auto& entry : sources_) {
        // release() does not erase from the map, so this iteration stays valid.
        release(entry.first);
    }
}

TextureDatabase& textures() {
    std::unique_ptr<TextureDatabase>& table = engine().textures;
    if (!table) {
        table = std::make_unique<TextureDatabase>();
    }
    return *table;
}

void destroy_textures() {
    std::unique_ptr<TextureDatabase>& table = engine().textures;
    if (table) {
        // Must come before reset() and while the render interface is still set, because destroying
        // the table frees no textures.
        table->release_all();
        table.reset();
    }
}

std::string resolve_source(const Element& e, const std::string& src) {
    if (src.empty() || src[0] == '?') {
        return src;
    }
    const Document* d = e.owner_document();
    // Without an owner document the base is empty.
    const std::string base = d ? d->source_url() : std::string();
    SystemInterface* s = engine().system;
    return s ? s->join_path(base, src) : src;
}

}  // namespace uiengine::detail
