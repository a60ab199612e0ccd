#pragma once
// UI contexts and their resources. Every piece of UI (the launcher, the
// prompt, each modal, every mod's screens) lives in a UI context: one engine
// document in the engine context "main", plus the styles and elements made for
// it, held in the context's resource map under ResourceIds.
//
// The rule: a thread opens a context before it creates, finds, changes or
// destroys anything in it, and holds at most one open at a time. Opening takes
// the process-wide UI lock and then the context's own lock, and holds both
// until the context is closed: the UI frame (which holds the UI lock while it
// draws) and a thread building in a context therefore never run at the same
// time. Lock order everywhere: UI lock -> registry lock -> a context's lock.
//
// Every misuse of the rule is fatal: an error box "Fatal error in mod - <the
// error's text>." and the runtime's fatal exit with status 1.
//
// Shown contexts are kept by the UI state, bottom to top; the topmost context
// that captures the mouse decides where focus goes.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "talvexui/document.h"
#include "talvexui/element.h"
#include "talvexui/ui_types.h"

namespace uiengine {
class Document;
}

namespace talvexui {

// Creates a closed, hidden context with a new empty document whose relative
// paths resolve in the assets folder. Context error 0 when this thread has a
// context open.
ContextId create_context();
// Registers a context for an existing document.
ContextId create_context(uiengine::Document* document);
// Closes the context open on this thread and returns it (null when none).
ContextId try_close_current_context();
// The context open on this thread (context error 5 when none).
ContextId get_current_context();
// Whether a context id names a context that exists (not destroyed, not
// made up).
bool is_live_context(ContextId id);
// Whether a resource of that context still exists (takes the UI lock).
bool is_live_resource(ContextId id, ResourceId resource);
// The context of a document (null when it belongs to none).
ContextId get_context_from_document(uiengine::Document* document);

// ---- Shown contexts (UI lock) -------------------------------------------------------------
void show_context(ContextId context);
void hide_context(ContextId context);
void hide_all_contexts();
bool is_context_shown(ContextId context);
// Whether any shown context takes keyboard and controller input / mouse
// input; false while there is no UI state.
bool is_context_capturing_input();
bool is_context_capturing_mouse();
// The topmost shown context that captures the mouse (null when none).
ContextId get_topmost_mouse_capturing_context();
// A new empty "body" document in the engine context "main".
uiengine::Document* create_empty_document();

// ---- Life cycle -------------------------------------------------------------------------------
// UI shut-down: hides and destroys every context and its resources.
void destroy_all_contexts();
// The base style sheet every document carries: the built-in base styles, then
// the style file's rules on top (a file that cannot be read leaves the
// built-in styles alone, with one warning).
void load_base_styles(const std::filesystem::path& rcss_file);

// ---- Errors -----------------------------------------------------------------------------------
// The error box ("Fatal error in mod - <text>.") and the fatal exit with
// status 1. Numbers above 20 report "Unknown UI context error".
[[noreturn]] void context_error(int error);
// The text of a context error.
const char* context_error_text(int error);
// A blocking message box with the error icon titled with the program's name,
// and "[ERROR] <message>" on standard output. Where the system cannot show
// the box (SDL reports the failure: on Linux without zenity or the X
// server's core fonts), the failure and the message go to standard error
// and the shared prompt shows the message at the next UI frame, as an
// information prompt with the program's name above it and one button, "OK";
// that prompt does not block (a later prompt replaces it). Any thread.
void show_error_box(const char* message);

// The error boxes that could not be shown, as prompts: the UI frame calls it
// once per frame, on the UI thread, before the shown contexts take their
// updates. Opens one prompt per message, in the order they came (the last
// one stays).
void show_pending_error_prompts();

namespace test_hooks {
// Replaces the system's message box of show_error_box (the "[ERROR]" line is
// still printed): the handler answers whether the box was shown, and false
// takes the prompt's way. Null restores the system's box.
void set_error_box_handler(bool (*handler)(const char* title, const char* message));
// The ids in the root-children list of a context (in order), and its pending
// texts and update count.
std::vector<ResourceId> root_children(ContextId context);
std::vector<std::pair<std::string, ResourceId>> pending_texts(ContextId context);
std::size_t pending_update_count(ContextId context);
} // namespace test_hooks

// ---- Element factories ------------------------------------------------------------------------

template <typename T, typename... Args>
T* ContextId::create_element(Element* parent, Args&&... args) const {
    const ResourceId id = create_resource_id(true);
    std::unique_ptr<Style> element;
    if constexpr (std::is_same_v<T, Element> && sizeof...(Args) == 0) {
        element = std::make_unique<Element>(id, parent, 0u, "div", false);
    } else {
        element = std::make_unique<T>(id, parent, std::forward<Args>(args)...);
    }
    return static_cast<T*>(add_resource(id, std::move(element)));
}

} // namespace talvexui
