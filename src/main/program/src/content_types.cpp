// Texture packs as mod content.
#include "program/content_types.h"

#include "talvex/mods/mod_api.h"
#include "talvex/mods/mod_context.h"
#include "talvexui/renderer_context.h"

namespace shell {

// Makes a texture pack a kind of mod content, recognised by its content file, and passes enabling,
// disabling and reordering on to the renderer. The container extension is then tied to that type,
// whose index is returned.
std::size_t register_texture_pack_types() {
    talvex::mods::ModContentType type;
    type.content_filename = texture_pack_content_file;
    type.allow_runtime_toggle = true;
    type.on_enabled = [](talvex::mods::ModSystemContext& context, talvex::mods::ModHandle& mod) {
        talvexui::renderer::on_texture_pack_enabled(context, mod.manifest.mod_id);
    };
    type.on_disabled = [](talvex::mods::ModSystemContext&, talvex::mods::ModHandle& mod) {
        talvexui::renderer::on_texture_pack_disabled(mod.manifest.mod_id);
    };
    type.on_reordered = [](talvex::mods::ModSystemContext&) { talvexui::renderer::on_texture_packs_reordered(); };
    const std::size_t index = talvex::mods::register_mod_content_type(type);
    // The container refers to its content by index, so the type has to be registered first.
    talvex::mods::register_mod_container_type(texture_pack_container_extension, {index}, false);
    return index;
}

} // namespace shell
