#pragma once
// The UI functions exported to mods: 103 names beginning "talvexui_", each a
// host function of the translated shape, called with the console compiler's
// convention on the register context:
// - arguments 1 to 4 in the low 32 bits of a0..a3, arguments 5 to 7 as whole
//   32-bit words at sp + 16, sp + 20 and sp + 24;
// - a float argument travels as its single-precision bit pattern in its
//   argument word, never in a floating-point register;
// - an integer result in v0, sign-extended; a float result in the low 32
//   bits of f0.
//
// Ids: a ContextId names a UI context; a ResourceId names a style or an
// element of the context open on the calling thread (bit 30 set for
// elements); -1 means none and -2 the root element (of the open context, or
// for the parent of a new element, of the context the creator names).
//
// Mods call them on their own game threads, opening a context before they
// build in it (ui_context.h). Every misuse ends the process: an error box
// "Fatal error in mod - ..." and the runtime's fatal exit with status 1,
// naming the export. Guest strings, arrays, colour records, pixels and file
// bytes are read byte by byte in the mod's byte order; a read that would
// leave usable guest memory is such a misuse.
//
// Callbacks a mod registers are queued for every event their element
// receives (ui_state.h); nothing delivers them to mod code yet.

#include <string>
#include <vector>

namespace talvexui {

// Registers the 98 context, element, style and input exports in their fixed
// order, then the image exports; a name already in the export table keeps
// its first function. Called once at start-up, before the runtime starts.
void register_ui_exports();
// The five image exports: talvexui_create_texture_rgba32,
// talvexui_create_texture_image_bytes, talvexui_destroy_texture,
// talvexui_create_imageview, talvexui_set_imageview_texture.
void register_image_exports();
// The 103 names in registration order.
std::vector<std::string> ui_export_names();

} // namespace talvexui
