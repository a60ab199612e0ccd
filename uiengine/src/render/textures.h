#pragma once
// Textures loaded by source name through the render interface, shared by
// every element that shows the same source. Releasing a source frees its
// texture; elements still showing it load it again on their next use.

#include "uiengine/element.h"
#include "uiengine/types.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace uiengine::detail {

struct TextureSource {
    std::string source;
    TextureHandle handle = 0;
    Vector2i size;
    bool loaded = false;
    bool failed = false;  // the last load failed; not retried until released
};

class TextureDatabase {
public:
    std::shared_ptr<TextureSource> get(const std::string& source);
    // Loads when not loaded (and not failed before); true when usable.
    bool ensure_loaded(TextureSource& t);
    bool release(const std::string& source);
    void release_all();

private:
    std::unordered_map<std::string, std::shared_ptr<TextureSource>> sources_;
};

TextureDatabase& textures();
void destroy_textures();

// Resolves an element's source attribute: names starting with '?' pass
// unchanged; others join the document's location through the system
// interface.
std::string resolve_source(const Element& e, const std::string& src);

}  // namespace uiengine::detail
