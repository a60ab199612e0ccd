// UI contexts: the registry, opening and closing per thread, resources, the
// work queued for the next UI frame, shown contexts, shut-down, the base
// style sheet and the context errors.

#include "talvexui/ui_context.h"

#include <SDL_error.h>
#include <SDL_messagebox.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "nucleon/base/errors.h"
#include "state/context_state.h"
#include "state/hook_state.h"
#include "state/style_state.h"
#include "talvexui/base_styles.h"
#include "talvexui/prompt.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_state.h"
#include "uiengine/core.h"
#include "uiengine/document.h"
#include "uiengine/stylesheet.h"

namespace talvexui {

namespace {

// Where the context error's exit names itself.
constexpr const char* context_error_file = "talvexui/src/core/ui_context";
// Handed to the fatal exit for each context error, whichever check failed, so only the message
// tells one error from another.
constexpr int context_error_line = 171;

// Returns the shared state without locking it. Callers hold its mutex while they read or change
// the contexts and the document map.
detail::ContextState& registry() {
    return detail::context_state();
}

// The two fields are set and cleared together: either both name the open context or both are null.
// Some checks test the pointer and others the id, so setting only one would make them disagree.
struct OpenSlot {
    Context* context = nullptr;
    ContextId id;
};

// Each thread has its own slot, but open() keeps the UI lock until close(), so at most one thread
// has a context open at a time.
thread_local OpenSlot open_slot;

// The live context of an id, under the registry lock held by the caller.
Context* find_context(ContextId id) {
    if (id.is_null()) {
        return nullptr;
    }
    return registry().contexts.get(id.slot_id);
}

// The registry lock is gone on return, so the pointer stays good only while something else keeps
// the context alive, such as the UI lock that open() holds.
Context* find_context_locked(ContextId id) {
    std::lock_guard lock(registry().mutex);
    return find_context(id);
}

// The context open on this thread when it is `id`; the two context errors
// (none open, another open) otherwise.
Context& require_open(ContextId id, int none_open_error, int other_error) {
    // An empty slot is tested first, since its null id would also differ from `id` and give the
    // wrong message. The caller passes both error numbers so that the text names its own
    // operation.
    if (open_slot.context == nullptr) {
        context_error(none_open_error);
    }
    if (open_slot.id != id) {
        context_error(other_error);
    }
    return *open_slot.context;
}

} // namespace

// ---- Opening and closing -------------------------------------------------------------------

void ContextId::open() const {
    // Tested before any lock is taken. Opening the context that is already open here is an error
    // too; nested code uses open_if_not_already() for that.
    if (!open_slot.id.is_null()) {
        context_error(0);
    }
    // The UI lock first, as the UI frame takes it: a context is never open
    // while the frame draws, and the frame never waits for a context lock.
    // The context is looked up only under it, as the UI's shut-down destroys
    // contexts under it: a context found before waiting could be gone after.
    ui_lock().lock();
    Context* context = find_context_locked(*this);
    if (context == nullptr) {
        // Given back first, so that the error box is not shown with the UI lock held.
        ui_lock().unlock();
        context_error(1);
    }
    // Taken after the registry lock has been released inside the lookup. The order is UI lock,
    // then context mutex, and close() undoes it in reverse.
    context->mutex.lock();
    open_slot = OpenSlot {context, *this};
}

void ContextId::close() const {
    if (open_slot.context == nullptr) {
        context_error(2);
    }
    if (open_slot.id != *this) {
        context_error(3);
    }
    // The mutex is reached through the slot, so it must be unlocked before the slot is cleared.
    // The UI lock goes last, when this thread no longer claims a context.
    open_slot.context->mutex.unlock();
    open_slot = OpenSlot {};
    ui_lock().unlock();
}

// True means this call opened the context and the caller has to close it; false means an outer
// caller did and will. With a different context open, open() ends in error 0.
bool ContextId::open_if_not_already() const {
    if (open_slot.id == *this) {
        return false;
    }
    open();
    return true;
}

// Returns what was open so that the caller can reopen it later, as show_context() and
// hide_context() do; null means there is nothing to reopen.
ContextId try_close_current_context() {
    if (open_slot.context == nullptr) {
        return ContextId::null();
    }
    // Copied before closing, because close() empties the slot this id is read from.
    ContextId id = open_slot.id;
    id.close();
    return id;
}

ContextId get_current_context() {
    if (open_slot.context == nullptr) {
        context_error(5);
    }
    return open_slot.id;
}

// The answer holds only for the moment of the lookup: unless the caller has the UI lock, the
// context may be destroyed right after.
bool is_live_context(ContextId id) {
    return find_context_locked(id) != nullptr;
}

bool is_live_resource(ContextId id, ResourceId resource) {
    // Under the UI lock no other thread has a context open, so the context's
    // resources hold still while they are read.
    std::lock_guard ui(ui_lock());
    std::lock_guard lock(registry().mutex);
    Context* context = find_context(id);
    // The root element is a member of the context and not an entry in its resource map, so its id
    // is compared separately. A dead context gives false.
    return context != nullptr && (resource == context->root.get_resource_id() || context->resources.contains(resource.key()));
}

// The reverse lookup, through the map create_context() fills. A document that was not registered
// there gives the null id.
ContextId get_context_from_document(uiengine::Document* document) {
    detail::ContextState& r = registry();
    std::lock_guard lock(r.mutex);
    const auto found = r.documents.find(document);
    return found != r.documents.end() ? found->second : ContextId::null();
}

// ---- Creating contexts -----------------------------------------------------------------------

uiengine::Document* create_empty_document() {
    // Null when the UI has no state or no engine context yet. The caller has to test for it, as
    // create_context() does.
    UIState* state = ui_state();
    if (state == nullptr || state->main_context == nullptr) {
        return nullptr;
    }
    std::lock_guard lock(ui_lock());
    return state->main_context->create_document("body");
}

// Registers an existing document under a new id, without opening or showing it. Both maps are
// filled under one lock, so no other thread finds the context by id but not by document.
ContextId create_context(uiengine::Document* document) {
    detail::ContextState& r = registry();
    std::lock_guard lock(r.mutex);
    const std::uint32_t key = r.contexts.create(document);
    const ContextId id {key};
    r.documents[document] = id;
    return id;
}

ContextId create_context() {
    // Tested before the document is made. Otherwise the open() below would fail with a new
    // document already created.
    if (open_slot.context != nullptr) {
        context_error(0);
    }
    uiengine::Document* document = create_empty_document();
    if (document == nullptr) {
        // Without the UI engine there is no document to hold a context.
        context_error(20);
    }
    ContextId id = create_context(document);
    id.open();
    // Relative paths of the document's markup and style sheets resolve in
    // the assets folder.
    document->set_source_url(get_asset_path("").string());
    id.close();
    // A new context stays out of sight until show_context() shows its document.
    document->hide();
    return id;
}

// ---- Resources -------------------------------------------------------------------------------

ResourceId ContextId::create_resource_id(bool is_element) const {
    // Reserves an empty slot, which add_resource() fills later. Until then the key exists but
    // get_resource() on it ends in error 13. The element bit lets process_updates() tell elements
    // from plain styles by the raw number alone.
    Context& context = require_open(*this, 6, 7);
    const std::uint32_t key = context.resources.create();
    return ResourceId {is_element ? ((key & ResourceId::key_mask) | ResourceId::element_bit) : key};
}

// The context takes ownership, and the returned pointer is good until the resource is destroyed.
// The id must come from create_resource_id() on this context, as a key without a slot is error 13.
Style* ContextId::add_resource(ResourceId id, std::unique_ptr<Style> resource) const {
    Context& context = require_open(*this, 6, 7);
    // Both the kind and the raw pointer are read before the move, which leaves `resource` empty.
    const bool element = resource->is_element();
    Style* stored = resource.get();
    std::unique_ptr<Style>* slot = context.resources.get(id.key());
    if (slot == nullptr) {
        context_error(13);
    }
    *slot = std::move(resource);
    if (element) {
        auto* e = static_cast<Element*>(stored);
        // A type name "button" with slot id 5 gives "button-5". get_focused_element() finds the
        // element again by this string, so changing it later breaks that search.
        e->set_id(std::string(e->get_type_name()) + "-" + std::to_string(id.slot_id));
        // Every new element is queued once, so it gets an update event the next time this context
        // processes its updates.
        context.pending_updates.insert(id.slot_id);
    }
    return stored;
}

// Reserves the id first, because the style is constructed with its own id.
Style* ContextId::create_style() const {
    const ResourceId id = create_resource_id(false);
    return add_resource(id, std::make_unique<Style>(id));
}

// Looks in whichever context is open on this thread; no context id takes part in the lookup. A
// resource of another context must be fetched with that context open.
Style* ContextId::get_resource(ResourceId id) {
    if (open_slot.context == nullptr) {
        context_error(12);
    }
    std::unique_ptr<Style>* slot = open_slot.context->resources.get(id.key());
    // Catches both a key that isn't in the map and one that was reserved but not filled yet.
    if (slot == nullptr || *slot == nullptr) {
        context_error(13);
    }
    return slot->get();
}

// The cast is unchecked, so the id must belong to an element and not to a plain style.
Element* ContextId::get_element(ResourceId id) {
    return static_cast<Element*>(get_resource(id));
}

void ContextId::destroy_resource(ResourceId id) const {
    Context& context = require_open(*this, 14, 15);
    // Taken out of the map before it is destroyed, so code run by its destructor no longer finds
    // it there, and the map isn't in the middle of an erase if that code destroys further
    // resources.
    std::optional<std::unique_ptr<Style>> resource = context.resources.extract(id.key());
    if (!resource) {
        context_error(16);
    }
    resource->reset();
}

// Clears what the context keeps about the element before destroying it, which the overload taking
// an id does not do. This context must be open, or the last step ends in error 14 or 15.
void ContextId::destroy_resource(Element* element) const {
    // Told while the element still exists, since the pointer is dead after the last line of this
    // method.
    if (Document* root = get_root_element()) {
        root->forget_element(element);
    }
    // The frame reads the autofocus element whenever a key finds nothing
    // focused: it must not outlive its element.
    {
        std::lock_guard lock(registry().mutex);
        if (Context* context = find_context(*this); context != nullptr && context->autofocus == element) {
            context->autofocus = nullptr;
        }
    }
    destroy_resource(element->get_resource_id());
}

void ContextId::add_root_child(Element* element) const {
    Context& context = require_open(*this, 6, 7);
    // Kept as an id and not a pointer, so shut-down can check whether the child still exists
    // before destroying it.
    context.root_children.push_back(element->get_resource_id());
}

Element* ContextId::get_focused_element() const {
    Context& context = require_open(*this, 6, 7);
    // Null when the document belongs to no engine context; nothing is focused then.
    uiengine::Context* engine = context.document->owning_context();
    uiengine::Element* focused = engine != nullptr ? engine->focus_element() : nullptr;
    // Focus in another context's document (whose resource ids may repeat
    // this one's), or on the document itself, is no element of this context.
    if (focused == nullptr || focused == context.document || focused->owner_document() != context.document) {
        return nullptr;
    }
    // A linear search, as the engine's element gives only its string id. Slots that are reserved
    // but empty, and plain styles, are passed over.
    for (auto entry : context.resources) {
        Style* resource = entry.value.get();
        if (resource != nullptr && resource->is_element()) {
            auto* element = static_cast<Element*>(resource);
            if (element->get_id() == focused->id()) {
                return element;
            }
        }
    }
    return nullptr;
}

// ---- Queued work ---------------------------------------------------------------------------------

void ContextId::queue_element_update(ResourceId id) const {
    Context& context = require_open(*this, 8, 9);
    // The root is allowed by name because it isn't in the resource map. An id unknown to this
    // context gets the same error as the wrong context being open.
    if (id != context.root.get_resource_id() && !context.resources.contains(id.key())) {
        context_error(9);
    }
    // A set, so an element queued three times before a frame gets one update event. The raw slot
    // id keeps the element bit that process_updates() tests.
    context.pending_updates.insert(id.slot_id);
}

// Texts keep their order and aren't merged: queueing "a" and then "b" for one element sets both in
// turn and leaves "b". The element is stored by id, so one destroyed in the meantime is skipped.
void ContextId::queue_set_text(Element* element, std::string text) const {
    Context& context = require_open(*this, 10, 11);
    context.pending_texts.push_back(PendingText {std::move(text), element->get_resource_id()});
}

void ContextId::process_updates() const {
    if (open_slot.context == nullptr || open_slot.id != *this) {
        context_error(20);
    }
    Context& context = *open_slot.context;
    // Moved out before any handler runs. A handler may queue more updates; those go into the
    // emptied set and wait for the next pass, and this loop's iterators stay valid.
    const std::unordered_set<std::uint32_t> updates = std::move(context.pending_updates);
    // A moved-from container may hold anything, so it is cleared explicitly.
    context.pending_updates.clear();
    const ResourceId root_id = context.root.get_resource_id();
    // The set has no order, so handlers must not count on a parent being updated before its child.
    for (const std::uint32_t raw : updates) {
        const ResourceId id {raw};
        if (id == root_id) {
            context.root.handle_event(Event::update());
        } else if (id.is_element_id()) {
            // Looked up again for each id, because an earlier handler may have destroyed this
            // element.
            std::unique_ptr<Style>* slot = context.resources.get(id.key());
            if (slot != nullptr && *slot != nullptr) {
                static_cast<Element*>(slot->get())->handle_event(Event::update());
            }
        }
    }
    // Taken only after the updates have run, so a text queued by an update handler is applied in
    // this same pass.
    const std::vector<PendingText> texts = std::move(context.pending_texts);
    context.pending_texts.clear();
    for (const PendingText& text : texts) {
        std::unique_ptr<Style>* slot = context.resources.get(text.element.key());
        if (slot != nullptr && *slot != nullptr && (*slot)->is_element()) {
            static_cast<Element*>(slot->get())->get_rml_element()->set_inner_rml(text.text);
        }
    }
}

// ---- Context properties -----------------------------------------------------------------------

Document* ContextId::get_root_element() const {
    // The context need not be open for this. The lock covers only the lookup, so the returned
    // pointer is good as long as the context lives.
    std::lock_guard lock(registry().mutex);
    Context* context = find_context(*this);
    if (context == nullptr) {
        context_error(17);
    }
    return &context->root;
}

uiengine::Document* ContextId::get_document() const {
    std::lock_guard lock(registry().mutex);
    Context* context = find_context(*this);
    if (context == nullptr) {
        context_error(17);
    }
    return context->document;
}

Element* ContextId::get_autofocus_element() const {
    std::lock_guard lock(registry().mutex);
    Context* context = find_context(*this);
    if (context == nullptr) {
        context_error(18);
    }
    return context->autofocus;
}

// The context doesn't own the element. The pointer is dropped again by destroy_resource(Element*),
// and null clears it.
void ContextId::set_autofocus_element(Element* element) const {
    std::lock_guard lock(registry().mutex);
    Context* context = find_context(*this);
    if (context == nullptr) {
        context_error(19);
    }
    context->autofocus = element;
}

Element* ContextId::get_remembered_focus_element() const {
    return get_root_element()->get_remembered_focus();
}

// A dead id simply captures nothing here, where the getters above end in a fatal error. The
// matching setters likewise ignore a dead id.
bool ContextId::captures_input() const {
    std::lock_guard lock(registry().mutex);
    Context* context = find_context(*this);
    return context != nullptr && context->captures_input;
}

bool ContextId::captures_mouse() const {
    std::lock_guard lock(registry().mutex);
    Context* context = find_context(*this);
    return context != nullptr && context->captures_mouse;
}

void ContextId::set_captures_input(bool captures) const {
    std::lock_guard lock(registry().mutex);
    if (Context* context = find_context(*this)) {
        context->captures_input = captures;
    }
}

void ContextId::set_captures_mouse(bool captures) const {
    std::lock_guard lock(registry().mutex);
    if (Context* context = find_context(*this)) {
        context->captures_mouse = captures;
    }
}

// ---- Shown contexts ------------------------------------------------------------------------------

namespace {

bool mouse_is_active_input() {
    UIState* state = ui_state();
    return state != nullptr && state->mouse_active;
}

} // namespace

// Puts the context on top of the shown list and gives its autofocus element the focus unless the
// mouse is in use. Without UI state nothing is shown.
void show_context(ContextId id) {
    // Closed for the duration, because a thread can have one context open: code that runs while
    // showing and opens a context would otherwise end in error 0. The same context is reopened at
    // the end.
    const ContextId previous = try_close_current_context();
    {
        std::lock_guard lock(ui_lock());
        if (UIState* state = ui_state()) {
            const auto shown = [id](const ShownContext& s) { return s.id == id; };
            if (std::any_of(state->shown_contexts.begin(), state->shown_contexts.end(), shown)) {
                show_error_box("Attemped to show the same context twice");
            }
            uiengine::Document* document = id.get_document();
            // The end of the list is the top, matching the pull to front below.
            // get_topmost_mouse_capturing_context() searches from this end.
            state->shown_contexts.push_back(ShownContext {id, document});
            document->pull_to_front();
            document->show(uiengine::ModalFlag::None, uiengine::FocusFlag::Auto);
            if (!mouse_is_active_input()) {
                if (Element* autofocus = id.get_autofocus_element()) {
                    autofocus->focus();
                }
            }
        }
    }
    if (!previous.is_null()) {
        previous.open();
    }
}

ContextId get_topmost_mouse_capturing_context() {
    std::lock_guard lock(ui_lock());
    UIState* state = ui_state();
    if (state == nullptr) {
        return ContextId::null();
    }
    // Searched from the top down, passing over contexts that don't capture the mouse: with A
    // capturing and B shown above it not capturing, the answer is A.
    for (auto it = state->shown_contexts.rbegin(); it != state->shown_contexts.rend(); ++it) {
        ContextId id = it->id;
        if (id.captures_mouse()) {
            return id;
        }
    }
    return ContextId::null();
}

void hide_context(ContextId id) {
    // Asked before the list changes. Afterwards it could no longer be told whether the hidden
    // context was the one on top.
    const ContextId topmost = get_topmost_mouse_capturing_context();
    const ContextId previous = try_close_current_context();
    {
        std::lock_guard lock(ui_lock());
        if (UIState* state = ui_state()) {
            auto& shown = state->shown_contexts;
            // Removes every entry with this id, so a single hide is enough even if the context was
            // listed twice.
            const auto removed = std::remove_if(shown.begin(), shown.end(), [id](const ShownContext& s) { return s.id == id; });
            const bool was_shown = removed != shown.end();
            shown.erase(removed, shown.end());
            if (!was_shown) {
                show_error_box("Attemped to hide a context that isn't shown");
            }
            id.get_document()->hide();
        }
    }
    if (!previous.is_null()) {
        previous.open();
    }
    // Focus moves only if the hidden context was the topmost one capturing the mouse. With A below
    // B and both capturing, hiding B hands the focus to A, while hiding A leaves B's focus alone.
    if (topmost == id) {
        std::lock_guard lock(ui_lock());
        ContextId next = get_topmost_mouse_capturing_context();
        if (!next.is_null()) {
            Element* remembered = next.get_remembered_focus_element();
            // The element focused earlier comes first, but only if its state is 1; otherwise the
            // autofocus element is used, if there is one.
            if (remembered != nullptr && remembered->get_nav_focus_state() == 1) {
                remembered->focus();
            } else if (Element* autofocus = next.get_autofocus_element()) {
                autofocus->focus();
            }
        }
    }
}

void hide_all_contexts() {
    std::lock_guard lock(ui_lock());
    UIState* state = ui_state();
    if (state == nullptr) {
        return;
    }
    for (const ShownContext& shown : state->shown_contexts) {
        // Uses the document stored when the context was shown, so no registry lookup is needed.
        shown.document->hide();
    }
    state->shown_contexts.clear();
}

bool is_context_shown(ContextId id) {
    std::lock_guard lock(ui_lock());
    UIState* state = ui_state();
    if (state == nullptr) {
        return false;
    }
    return std::any_of(state->shown_contexts.begin(), state->shown_contexts.end(), [id](const ShownContext& s) { return s.id == id; });
}

namespace {

// Takes the flag's getter as a member pointer, so both questions below share one loop. Each getter
// takes the registry lock inside the UI lock, the same order as elsewhere.
bool any_shown_context(bool (ContextId::*flag)() const) {
    std::lock_guard lock(ui_lock());
    UIState* state = ui_state();
    if (state == nullptr) {
        return false;
    }
    for (const ShownContext& shown : state->shown_contexts) {
        ContextId id = shown.id;
        if ((id.*flag)()) {
            return true;
        }
    }
    return false;
}

} // namespace

bool is_context_capturing_input() {
    return any_shown_context(&ContextId::captures_input);
}

bool is_context_capturing_mouse() {
    return any_shown_context(&ContextId::captures_mouse);
}

// ---- Shut-down ----------------------------------------------------------------------------------

void destroy_all_contexts() {
    std::lock_guard ui(ui_lock());
    // Takes the UI lock again while this thread already holds it, as other functions here do, so
    // that lock has to be recursive. The list is emptied first, so nothing destroyed below is
    // still listed as shown.
    hide_all_contexts();
    detail::ContextState& r = registry();
    std::lock_guard lock(r.mutex);
    // The ids are copied first, so the registry isn't being iterated while contexts are torn down
    // or erased.
    std::vector<ContextId> ids;
    for (auto entry : r.contexts) {
        ids.push_back(ContextId {entry.key});
    }
    for (ContextId id : ids) {
        Context* context = r.contexts.get(id.slot_id);
        // Opened as ContextId::open would (UI lock, then the context's).
        ui_lock().lock();
        context->mutex.lock();
        // The slot is filled by hand so that require_open() passes in the destroy_resource() calls
        // below.
        open_slot = OpenSlot {context, id};
        context->root.clear_children();
        // Taken out of the context first, so the loop stays valid whatever destroying a child does
        // to the context's own list.
        const std::vector<ResourceId> root_children = std::move(context->root_children);
        context->root_children.clear();
        for (const ResourceId child : root_children) {
            // An element destroyed before shut-down (by a mod, or with its
            // parent) is simply gone.
            if (context->resources.contains(child.key())) {
                id.destroy_resource(child);
            }
        }
        // Elements a mod made without a parent, with whatever it built under
        // them: destroyed while the context is still open here, as their
        // children's destruction needs it.
        std::vector<ResourceId> loose;
        // Only collects ids. Destroying during this loop would change the map being iterated.
        for (auto entry : context->resources) {
            Style* resource = entry.value.get();
            if (resource != nullptr && resource->is_element() && static_cast<Element*>(resource)->get_parent() == nullptr &&
                resource->get_resource_id() != context->root.get_resource_id()) {
                loose.push_back(resource->get_resource_id());
            }
        }
        for (const ResourceId element : loose) {
            // Checked again for each one, as destroying an earlier element may have taken this one
            // with it.
            if (context->resources.contains(element.key())) {
                id.destroy_resource(element);
            }
        }
        open_slot = OpenSlot {};
        context->mutex.unlock();
        ui_lock().unlock();
    }
    // Erased one by one rather than by a fresh map: the slots' generations
    // advance, so an id a mod kept from before fails its lookup instead of
    // naming a context made after a restart of the UI.
    for (ContextId id : ids) {
        r.contexts.erase(id.slot_id);
    }
    r.documents.clear();
}

// ---- Base style sheet --------------------------------------------------------------------------

void detail::BaseStylesPlugin::on_document_load(uiengine::Document* document) {
    // Null until load_base_styles() has run; documents loaded before that are left as they are.
    const std::shared_ptr<uiengine::StyleSheet>& base = style_state().base_sheet;
    if (base == nullptr) {
        return;
    }
    // The base is merged into a copy, because a sheet held by shared pointer may be in use by
    // other documents too. A document without a sheet starts from an empty one.
    std::shared_ptr<uiengine::StyleSheet> sheet =
        document->style_sheet() != nullptr ? document->style_sheet()->clone() : std::make_shared<uiengine::StyleSheet>();
    sheet->merge(*base);
    document->set_style_sheet(std::move(sheet));
}

void load_base_styles(const std::filesystem::path& rcss_file) {
    // The built-in styles are the starting point, and the file is merged into them. If the file is
    // missing or unreadable, the UI still has these.
    std::shared_ptr<uiengine::StyleSheet> base = uiengine::StyleSheet::parse(get_base_rcss(), "talvexui base styles");
    std::error_code error;
    std::ifstream file;
    // The overload with an error code doesn't throw: a missing path or a folder gives false, and
    // the file stays unopened.
    if (std::filesystem::is_regular_file(rcss_file, error)) {
        file.open(rcss_file, std::ios::binary);
    }
    std::ostringstream text;
    if (file.is_open()) {
        text << file.rdbuf();
    }
    // An empty file passes: copying nothing sets a fail flag on the text stream, not on the file,
    // so an empty sheet is merged without a warning.
    if (!file.is_open() || file.bad()) {
        std::fprintf(
            stderr, "[WARN] Could not read the style sheet \"%s\"; the built-in base styles are used alone.\n", rcss_file.string().c_str());
    } else {
        const std::string name = rcss_file.filename().string();
        base->merge(*uiengine::StyleSheet::parse(text.str(), name));
    }
    detail::StyleState& styles = detail::style_state();
    styles.base_sheet = std::move(base);
    // Removed before being added, so calling this again to reload the styles doesn't register the
    // plugin twice.
    uiengine::unregister_plugin(&styles.base_plugin);
    uiengine::register_plugin(&styles.base_plugin);
}

// ---- Errors ------------------------------------------------------------------------------------------

const char* context_error_text(int error) {
    // The error number is the index, and callers pass it as a plain literal. A new text therefore
    // goes at the end, along with a higher limit below; inserting one in the middle would shift
    // the messages after it.
    static const char* const texts[] = {
        "Attempted to open a UI context without closing another UI context",
        "Attempted to open an invalid UI context",
        "Attempted to close a UI context without one being open",
        "Attempted to close a different UI context than the one that's open",
        "Attempted to destroy an invalid UI element",
        "Attempted to get the current UI context with no UI context open",
        "Attempted to create a UI resource with no open UI context",
        "Attempted to create a UI resource in a different UI context than the one that's open",
        "Attempted to update a UI element with no open UI context",
        "Attempted to update a UI element in a different UI context than the one that's open",
        "Attempted to set the text of a UI element with no open UI context",
        "Attempted to set the text of a UI element in a different UI context than the one that's open",
        "Attempted to get a UI resource with no open UI context",
        "Failed to get a UI resource from the current open UI context",
        "Attempted to destroy a UI resource with no open UI context",
        "Attempted to destroy a UI resource in a different UI context than the one that's open",
        "Attempted to destroy a UI resource that doesn't exist in the current context",
        "Attempted to get the document of an invalid UI context",
        "Attempted to get the autofocus element of an invalid UI context",
        "Attempted to set the autofocus element of an invalid UI context",
        "Internal error in UI context",
    };
    // The table has 21 texts, 0 to 20. Both -1 and 21 give the unknown text instead of reading
    // outside it.
    if (error < 0 || error > 20) {
        return "Unknown UI context error";
    }
    return texts[error];
}

// Callers use the pointer they have just tested right after this call, so it must not return.
// Error 1 reads "Fatal error in mod - Attempted to open an invalid UI context."
void context_error(int error) {
    const std::string text = std::string("Fatal error in mod - ") + context_error_text(error) + ".";
    show_error_box(text.c_str());
    nucleon::fatal_exit(context_error_file, context_error_line, "context_error", 1);
}

namespace {

// The system's message box, or the test's handler in its place: whether it
// was shown.
bool show_system_error_box(const std::string& title, const char* message) {
    if (const auto handler = detail::hook_state().error_box_handler; handler != nullptr) {
        return handler(title.c_str(), message);
    }
    // SDL returns 0 on success and a negative number on failure.
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), message, nullptr) == 0) {
        return true;
    }
    std::fprintf(stderr, "[ERROR] The message box could not be shown (%s): %s\n", SDL_GetError(), message);
    std::fflush(stderr);
    return false;
}

} // namespace

// Shows the message at once if the system can, and prints it in either case. This returns to the
// caller; only context_error() ends the program.
void show_error_box(const char* message) {
    std::string title;
    try {
        title = programconfig::get_program_name();
    } catch (const std::runtime_error&) {
        // No name yet: the box goes without a title rather than not at all.
    }
    const bool shown = show_system_error_box(title, message);
    std::printf("[ERROR] %s\n", message);
    std::fflush(stdout);
    // Kept for show_pending_error_prompts(), which the UI frame calls. The mutex is needed because
    // errors may come from threads other than the one drawing the UI.
    if (!shown) {
        detail::HookState& hooks = detail::hook_state();
        const std::lock_guard lock(hooks.error_prompts_mutex);
        hooks.pending_error_prompts.emplace_back(title, message);
    }
}

void show_pending_error_prompts() {
    std::vector<std::pair<std::string, std::string>> pending;
    {
        detail::HookState& hooks = detail::hook_state();
        const std::lock_guard lock(hooks.error_prompts_mutex);
        // Swapped out so that the prompts are opened without the mutex held. An error raised while
        // opening one can then be queued, and waits for the next call.
        pending.swap(hooks.pending_error_prompts);
    }
    for (const auto& [title, message] : pending) {
        open_info_prompt(
            title, message, "OK", [] {}, ButtonStyle::Tertiary);
    }
}

namespace test_hooks {

// Null brings back the system's message box.
void set_error_box_handler(bool (*handler)(const char* title, const char* message)) {
    detail::hook_state().error_box_handler = handler;
}

// Returns a copy, empty for a dead context, and doesn't need the context to be open.
std::vector<ResourceId> root_children(ContextId id) {
    Context* context = find_context_locked(id);
    return context != nullptr ? context->root_children : std::vector<ResourceId> {};
}

// Lists the queued texts in the order they will be applied, without taking them out of the queue.
std::vector<std::pair<std::string, ResourceId>> pending_texts(ContextId id) {
    std::vector<std::pair<std::string, ResourceId>> out;
    if (Context* context = find_context_locked(id)) {
        for (const PendingText& text : context->pending_texts) {
            out.emplace_back(text.text, text.element);
        }
    }
    return out;
}

// Counts distinct ids, so an element queued twice counts once. A dead context gives 0.
std::size_t pending_update_count(ContextId id) {
    Context* context = find_context_locked(id);
    return context != nullptr ? context->pending_updates.size() : 0;
}

} // namespace test_hooks

} // namespace talvexui
