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
// receives (ui_state.h) and run on a game thread, never on the UI's own
// thread: only one game thread runs at a time, and mod code must not run
// beside it. The point is the game's buffer swap (once per frame it shows):
// the swapping game thread runs every callback queued until then, in the
// order they were queued, with
// - a0: the element's ResourceId (sign-extended),
// - a1: the guest address of the event record (below),
// - a2: the userdata given at registration,
// on a frame below that thread's stack pointer, each call starting from the
// thread's registers as they were. A callback of a context or element that
// no longer exists is dropped. While nothing delivers (no game running), the
// queue keeps the newest 1024.
//
// The event record: word 0 the EventType (ui_types.h), then its payload as
// 32-bit words (floats as their bit patterns), unused words 0:
//   Click: x, y. Focus, Hover, Enable: active (0 or 1). Drag: x, y, phase.
//   Text: guest address of a NUL-terminated copy of the text in the guest
//   heap, freed after the call (0 when the heap has no room). Navigate:
//   direction. MouseButton: x, y, button, pressed. MenuAction: action.
//   Update: none.
// The record and the text live for the call only.

#include <cstdint>
#include <string>
#include <vector>

#include "talvex/cpu_context.h"

namespace talvexui {

// The event record's size in bytes: the type and at most four payload words.
inline constexpr std::uint32_t ui_event_record_size = 20;

// Runs every queued mod UI callback on the calling game thread (above).
void deliver_ui_callbacks(std::uint8_t* rdram, cpu_context* ctx);
// Makes the game's buffer swap deliver them (nucleon::set_frame_swap_hook);
// register_ui_exports does it.
void install_ui_callback_delivery();

// Registers the 98 context, element, style and input exports in their fixed
// order, then the image exports; a name already in the export table keeps
// its first function; then installs the delivery of mod UI callbacks. Called
// once at start-up, before the runtime starts.
void register_ui_exports();
// The five image exports: talvexui_create_texture_rgba32,
// talvexui_create_texture_image_bytes, talvexui_destroy_texture,
// talvexui_create_imageview, talvexui_set_imageview_texture.
void register_image_exports();
// The 103 names in registration order.
std::vector<std::string> ui_export_names();

} // namespace talvexui
