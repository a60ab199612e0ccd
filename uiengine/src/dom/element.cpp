// Elements: identity, tree, attributes, pseudo-classes, properties,
// listeners and focus.

#include "dom/element_state.h"

#include "context/context_state.h"
#include "core/engine_state.h"
#include "dom/rml_parser.h"
#include "events/dispatch.h"
#include "layout/layout_engine.h"
#include "layout/scroll.h"
#include "style/property_table.h"
#include "style/style_engine.h"
#include "text/text_layout.h"

#include <algorithm>
#include <cctype>

namespace uiengine {

namespace detail {
// Keeps the element tree and each element's attributes, classes, inline properties and listeners
// consistent with one another. Attribute edits end in attribute_changed(), which refreshes what is
// derived from the text, such as id_, classes_ and inline properties. Insertions end in
// attach_child() and removals in remove_child(), which keep the parent and document links in step
// with the child list. Setters mark or report what became stale, and readers such as computed()
// have the values brought up to date first.
ElementState::ElementState() = default;
ElementState::~ElementState() = default;
}  // namespace detail

using detail::state_of;

namespace {

// Runs parallel to pseudo_names: find_pseudo_class() pairs them by index, and pseudo_class_name()
// indexes the names by enum value. A new pseudo-class must therefore take the same position in the
// enum and both arrays.
const PseudoClass all_pseudo[] = {PseudoClass::Hover, PseudoClass::Active, PseudoClass::Focus,
                                  PseudoClass::FocusVisible, PseudoClass::Checked, PseudoClass::Disabled};
const char* pseudo_names[] = {"hover", "active", "focus", "focus-visible", "checked", "disabled"};

// The cast matters because std::isspace is undefined for negative values, which a plain char can
// hold for non-ASCII bytes.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Class names are split at whitespace alone: quotes and brackets are part of
// a name, so that every name set_class adds is found again.
std::vector<std::string> split_classes(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) {
            ++i;
        }
        const std::string_view t = text.substr(start, i - start);
        // Trailing whitespace gives an empty piece, which is dropped, and a repeated name is kept
        // once: "a  b a " gives a, b.
        if (!t.empty() && std::find(out.begin(), out.end(), t) == out.end()) {
            out.emplace_back(t);
        }
    }
    return out;
}

// The class attribute's text with `name` added or taken away, the rest as
// written: an added name goes at the end after one space, and a removed one
// takes one whitespace character with it (the one before it, else the one
// after), so adding a name and taking it away again gives back the text.
std::string with_class(std::string_view text, std::string_view name, bool enable) {
    if (enable) {
        std::string out(text);
        if (!out.empty()) {
            out += ' ';
        }
        out += name;
        return out;
    }
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = i;
        while (end < text.size() && !is_space(text[end])) {
            ++end;
        }
        // A whitespace character (end == i) or another name is copied as it stands. The max with i
        // + 1 guarantees progress by at least one character.
        if (end == i || text.substr(i, end - i) != name) {
            out.append(text.substr(i, std::max(end, i + 1) - i));
            i = std::max(end, i + 1);
            continue;
        }
        // Taking b from "a b c" drops the space already copied after a, and the rest adds " c",
        // giving "a c". Taking a from "a b" has nothing before it, so the space after it is
        // skipped, giving "b".
        if (!out.empty() && is_space(out.back())) {
            out.pop_back();
        } else if (end < text.size()) {
            ++end;
        }
        i = end;
    }
    return out;
}

}  // namespace

// A value beyond the table gives an empty string, never null.
const char* pseudo_class_name(PseudoClass p) {
    const auto i = static_cast<std::size_t>(p);
    return i < std::size(pseudo_names) ? pseudo_names[i] : "";
}

// Leaves `out` unchanged when the name is unknown, so callers must test the result first.
bool find_pseudo_class(std::string_view name, PseudoClass& out) {
    for (std::size_t i = 0; i < std::size(pseudo_names); ++i) {
        if (name == pseudo_names[i]) {
            out = all_pseudo[i];
            return true;
        }
    }
    return false;
}

Element::Element(std::string tag) : tag_(std::move(tag)), state_(std::make_unique<detail::ElementState>()) {
    // A shared cell pointing at this element. The destructor sets it to null, so whoever holds the
    // cell can tell that the element is gone.
    state_->alive = std::make_shared<Element*>(this);
    state_->is_text = tag_ == "#text";
}

Element::~Element() {
    // Sent before anything is torn down, so children and listeners are still in place during the
    // notification.
    if (state_->notified_create) {
        detail::notify_element_destroy(this);
    }
    // Children go first, while this element is still whole.
    children_.clear();
    dom_child_count_ = 0;
    // The loop walks a copy and the real list is emptied first. An on_detach() that calls
    // remove_event_listener() on this element then finds nothing to remove and cannot disturb the
    // iteration.
    const auto listeners = state_->listeners;
    state_->listeners.clear();
    for (const auto& l : listeners) {
        l.listener->on_detach(this);
    }
    *state_->alive = nullptr;
}

bool Element::is_text_node() const { return state_->is_text; }

// Null for an element outside a document, so callers must check it.
Context* Element::context() const { return document_ ? document_->owning_context() : nullptr; }

// ---- Identity ------------------------------------------------------------------

void Element::set_id(std::string_view id) { set_attribute("id", id); }

void Element::set_class(std::string_view name, bool enable) {
    // Empty or with whitespace, it is no single class name (a text field's
    // type may be anything): nothing to add or remove.
    if (name.empty() || std::any_of(name.begin(), name.end(), is_space)) {
        return;
    }
    // Besides saving work, this keeps with_class() from appending a name that is already there.
    if (enable == has_class(name)) {
        return;
    }
    // Going through the attribute keeps its text and classes_ in agreement, as attribute_changed()
    // rebuilds the list from the text.
    set_attribute("class", with_class(attribute_or("class", ""), name, enable));
}

bool Element::has_class(std::string_view name) const {
    return std::find(classes_.begin(), classes_.end(), name) != classes_.end();
}

// ---- Tree ----------------------------------------------------------------------

int Element::child_count(bool include_non_dom) const {
    return include_non_dom ? static_cast<int>(children_.size()) : dom_child_count_;
}

// The index runs over all children, DOM ones first, so indices from child_count() upwards reach
// the non-DOM ones. Out of range gives null.
Element* Element::child(int index) const {
    if (index < 0 || index >= static_cast<int>(children_.size())) {
        return nullptr;
    }
    return children_[static_cast<std::size_t>(index)].get();
}

void Element::set_owner_document_recursive(Document* document) {
    if (document_ != document) {
        document_ = document;
        state_->definition_dirty = true;
        state_->values_dirty = true;
        state_->descendant_dirty = true;
        // Covers an element that asked for updates before it had a context: request_updates()
        // could only set the flag then, so registration happens here.
        if (state_->wants_updates && document_ && document_->owning_context()) {
            detail::context_register_updater(*document_->owning_context(), *this);
        }
    }
    // Children are visited even if this element's own document did not change, since a descendant
    // may still differ.
    for (const auto& c : children_) {
        c->set_owner_document_recursive(document);
    }
}

// Expects the child to be in children_ already. It sets the links down the whole subtree, then
// marks the child's styles and this element's layout as stale.
void Element::attach_child(Element* child) {
    child->parent_ = this;
    Document* doc = dynamic_cast<Document*>(this);
    child->set_owner_document_recursive(doc ? doc : document_);
    detail::mark_definition_dirty(*child, true);
    detail::mark_values_dirty(*child);
    detail::mark_layout_dirty(*this);
}

// Takes ownership and returns a plain pointer for convenience, or null if nothing was inserted.
// The new parent may be another element, because DOM children are passed on to child_container().
Element* Element::append_child(ElementPtr child, bool dom_child) {
    if (!child || child.get() == this) {
        return nullptr;
    }
    if (dom_child) {
        Element* target = child_container();
        if (target && target != this) {
            return target->append_child(std::move(child), true);
        }
    }
    Element* raw = child.get();
    if (dom_child) {
        // DOM children fill the first dom_child_count_ places and non-DOM ones follow. With a and
        // b as DOM children and x as non-DOM, adding c to [a, b, x] gives [a, b, c, x] and a count
        // of 3. Other methods rely on this split.
        children_.insert(children_.begin() + dom_child_count_, std::move(child));
        ++dom_child_count_;
    } else {
        children_.push_back(std::move(child));
    }
    attach_child(raw);
    return raw;
}

Element* Element::insert_before(ElementPtr child, Element* adjacent) {
    if (!child) {
        return nullptr;
    }
    Element* target = child_container();
    if (target && target != this) {
        return target->insert_before(std::move(child), adjacent);
    }
    // Looks among DOM children alone, so a DOM child can never land behind a non-DOM one.
    for (int i = 0; i < dom_child_count_; ++i) {
        if (children_[static_cast<std::size_t>(i)].get() == adjacent) {
            Element* raw = child.get();
            children_.insert(children_.begin() + i, std::move(child));
            ++dom_child_count_;
            attach_child(raw);
            return raw;
        }
    }
    // An `adjacent` that is null or not a DOM child here means adding at the end.
    return append_child(std::move(child), true);
}

// Hands ownership back to the caller; ignoring the result destroys the child. It searches direct
// children of this element and does not pass on to child_container(), so it must be called on the
// actual parent. Null means the child was not found.
ElementPtr Element::remove_child(Element* child) {
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (children_[i].get() != child) {
            continue;
        }
        // Told first, while the child still has its parent and document links.
        if (Context* c = context()) {
            detail::context_element_detached(*c, *child);
        }
        ElementPtr owned = std::move(children_[i]);
        children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
        // The count shrinks only for a child from the DOM part; otherwise the boundary would slip
        // and hide the last DOM child.
        if (static_cast<int>(i) < dom_child_count_) {
            --dom_child_count_;
        }
        owned->parent_ = nullptr;
        owned->set_owner_document_recursive(nullptr);
        detail::mark_layout_dirty(*this);
        return owned;
    }
    return nullptr;
}

Element* Element::element_by_id(std::string_view id) {
    // The search includes this element and goes depth first through DOM and non-DOM children
    // alike. An empty id matches nothing, although elements without an id hold an empty one.
    if (id_ == id && !id.empty()) {
        return this;
    }
    for (const auto& c : children_) {
        if (Element* e = c->element_by_id(id)) {
            return e;
        }
    }
    return nullptr;
}

// Strict: an element is not its own ancestor, and null gives false.
bool Element::is_ancestor_of(const Element* other) const {
    for (const Element* p = other ? other->parent_ : nullptr; p; p = p->parent_) {
        if (p == this) {
            return true;
        }
    }
    return false;
}

// ---- Attributes ------------------------------------------------------------------

void Element::set_attribute(std::string_view name, std::string_view value) {
    for (auto& [n, v] : attributes_) {
        if (n == name) {
            // Setting the same value again has no effects at all, so for instance an event
            // attribute does not create a second listener.
            if (v == value) {
                return;
            }
            v = std::string(value);
            attribute_changed(n);
            return;
        }
    }
    attributes_.emplace_back(std::string(name), std::string(value));
    attribute_changed(attributes_.back().first);
}

// The attribute exists with an empty value; has_attribute() and attribute() tell that apart from
// absence.
void Element::set_attribute(std::string_view name) { set_attribute(name, std::string_view()); }

void Element::remove_attribute(std::string_view name) {
    for (auto it = attributes_.begin(); it != attributes_.end(); ++it) {
        if (it->first == name) {
            // Copied because erasing destroys the stored name. The erase comes before the call so
            // that attribute_changed() finds no value and treats the attribute as removed.
            const std::string n = it->first;
            attributes_.erase(it);
            attribute_changed(n);
            return;
        }
    }
}

bool Element::has_attribute(std::string_view name) const { return attribute(name) != nullptr; }

// The pointer leads into the attribute list, so do not keep it across a change of attributes.
const std::string* Element::attribute(std::string_view name) const {
    for (const auto& [n, v] : attributes_) {
        if (n == name) {
            return &v;
        }
    }
    return nullptr;
}

std::string Element::attribute_or(std::string_view name, std::string_view fallback) const {
    const std::string* v = attribute(name);
    return v ? *v : std::string(fallback);
}

void Element::attribute_changed(const std::string& name_ref) {
    const std::string name = name_ref;  // the attribute list may change below
    // Null here means the attribute was removed, and the branches below use that to undo or clear.
    const std::string* value = attribute(name);
    if (name == "id") {
        const std::string old = id_;
        id_ = value ? *value : std::string();
        // Both names are reported, since rules for the old id may stop matching and rules for the
        // new one may start. id_ already holds the new value by then.
        if (old != id_) {
            if (!old.empty()) {
                detail::name_changed(*this, detail::NameKind::Id, old);
            }
            if (!id_.empty()) {
                detail::name_changed(*this, detail::NameKind::Id, id_);
            }
        }
    } else if (name == "class") {
        std::vector<std::string> next = value ? split_classes(*value) : std::vector<std::string>{};
        // Reports just the difference: going from "a b" to "b c" reports a and c, but not b.
        // classes_ is replaced before the first report, so a lookup made during it sees the new
        // set.
        std::vector<std::string> old = std::move(classes_);
        classes_ = next;
        for (const auto& c : old) {
            if (std::find(next.begin(), next.end(), c) == next.end()) {
                detail::name_changed(*this, detail::NameKind::Class, c);
            }
        }
        for (const auto& c : next) {
            if (std::find(old.begin(), old.end(), c) == old.end()) {
                detail::name_changed(*this, detail::NameKind::Class, c);
            }
        }
    } else if (name == "style") {
        if (value) {
            detail::PropertyList parsed;
            const std::string text = *value;
            std::size_t start = 0;
            // Runs one step past the last character so that a final declaration without a
            // semicolon is handled too. "left: 1px; top: 2px" gives two pieces, cut at the
            // semicolon and at the end.
            for (std::size_t i = 0; i <= text.size(); ++i) {
                if (i == text.size() || text[i] == ';') {
                    const std::string_view decl = detail::trim(std::string_view(text).substr(start, i - start));
                    start = i + 1;
                    if (decl.empty()) {
                        continue;
                    }
                    const std::size_t colon = decl.find(':');
                    // A bad declaration is logged, and the loop goes on with the others.
                    if (colon == std::string_view::npos ||
                        !detail::parse_declaration(decl.substr(0, colon), decl.substr(colon + 1), parsed)) {
                        detail::log_message(LogType::Warning, "invalid inline style '" + std::string(decl) + "' on <" + tag_ + ">");
                    }
                }
            }
            for (auto& [id, p] : parsed) {
                set_property(id, p);
            }
        }
    } else if (name == "disabled") {
        // Presence alone counts, so disabled with an empty value or even "false" still disables
        // the element.
        set_pseudo_class(PseudoClass::Disabled, value != nullptr);
    } else if (name.size() > 2 && name[0] == 'o' && name[1] == 'n') {
        EventId ev;
        // The part after "on" must be a known event name; for "onclick" the lookup gets "click".
        // Other names starting with "on" are ordinary attributes.
        if (find_event(std::string_view(name).substr(2), ev)) {
            auto& attached = state_->attribute_listeners;
            for (auto it = attached.begin(); it != attached.end(); ++it) {
                // The listener made from the previous value goes first, or both would run. Its
                // record is erased before the removal, which calls on_detach(), so the callback
                // does not meet a stale entry.
                if (it->first == ev) {
                    EventListener* old = it->second;
                    attached.erase(it);
                    remove_event_listener(ev, old, false);
                    break;
                }
            }
            if (value) {
                // With no instancer installed, or when it returns null, the attribute keeps its
                // text but gets no listener.
                if (EventListenerInstancer* inst = detail::engine().listener_instancer) {
                    if (EventListener* l = inst->instance_listener(*value, this)) {
                        add_event_listener(ev, l, false);
                        state_->attribute_listeners.emplace_back(ev, l);
                    }
                }
            }
        }
    }
    // Reached for all names, including those handled above. The hook comes last, so overrides see
    // the derived state already updated.
    detail::name_changed(*this, detail::NameKind::Attribute, name);
    on_attribute_change({name});
}

// ---- Content ---------------------------------------------------------------------

void Element::set_inner_rml(std::string_view rml) {
    Element* container = child_container();
    if (!container) {
        container = this;
    }
    // Removes DOM children alone, leaving non-DOM ones in place. The front child is a DOM child
    // while the count is above zero, and the discarded return value destroys it.
    while (container->dom_child_count_ > 0) {
        container->remove_child(container->children_.front().get());
    }
    const std::string source = document_ ? document_->source_url() : std::string("inline markup");
    detail::parse_rml_into(*this, rml, source);
}

std::string Element::inner_rml() const { return detail::serialise_children(*this); }

const std::string& Element::text() const { return state_->text; }

void Element::set_text(std::string_view text) {
    // Does nothing on elements other than text nodes, or when the text is the same.
    if (!state_->is_text || state_->text == text) {
        return;
    }
    state_->text = std::string(text);
    // The kept layout belongs to the old text, so it is dropped along with marking the element.
    state_->text_layout.reset();
    detail::mark_layout_dirty(*this);
}

// ---- Pseudo-classes --------------------------------------------------------------

bool Element::is_pseudo_class_set(std::string_view name) const {
    PseudoClass p;
    return find_pseudo_class(name, p) && is_pseudo_class_set(p);
}

bool Element::is_pseudo_class_set(PseudoClass p) const {
    // Each pseudo-class has one bit at its enum value: value 2 is tested with mask 4.
    return (state_->pseudo >> static_cast<int>(p)) & 1u;
}

void Element::set_pseudo_class(PseudoClass p, bool enable) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << static_cast<int>(p));
    const std::uint8_t next = enable ? static_cast<std::uint8_t>(state_->pseudo | bit)
                                     : static_cast<std::uint8_t>(state_->pseudo & ~bit);
    // Setting a state that already holds reports no change, so repeated calls cost no restyling.
    if (next == state_->pseudo) {
        return;
    }
    state_->pseudo = next;
    detail::pseudo_changed(*this, p);
}

// ---- Properties ------------------------------------------------------------------

bool Element::set_property(PropertyId id, const Property& property) {
    // Refuses an id outside the table or a unit the property does not take, before touching the
    // list.
    if (static_cast<int>(id) >= property_count || !detail::property_accepts_unit(id, property.unit)) {
        return false;
    }
    auto& list = state_->inline_properties;
    // The list is sorted by id with at most one entry per property. The binary search finds either
    // the entry or the place where inserting keeps that order, which the other lookups depend on.
    auto it = std::lower_bound(list.begin(), list.end(), id, [](const auto& e, PropertyId v) { return e.first < v; });
    if (it != list.end() && it->first == id) {
        // An equal value is still stored, but the computed values are not marked stale. The call
        // counts as a success.
        if (it->second.same_value(property)) {
            it->second = property;
            return true;
        }
        it->second = property;
    } else {
        list.insert(it, {id, property});
    }
    detail::mark_values_dirty(*this);
    return true;
}

bool Element::set_property(std::string_view name, std::string_view value) {
    detail::PropertyList parsed;
    if (!detail::parse_declaration(name, value, parsed)) {
        return false;
    }
    // One declaration can parse into several properties, so each is set in turn.
    for (auto& [id, p] : parsed) {
        set_property(id, p);
    }
    return true;
}

void Element::remove_property(PropertyId id) {
    auto& list = state_->inline_properties;
    auto it = std::lower_bound(list.begin(), list.end(), id, [](const auto& e, PropertyId v) { return e.first < v; });
    if (it != list.end() && it->first == id) {
        list.erase(it);
        detail::mark_values_dirty(*this);
    }
}

// An inline property wins and needs no style pass. Otherwise the style is brought up to date
// before the definition is searched. Null means neither has it, and inherited or default values
// are not looked up here.
const Property* Element::local_property(PropertyId id) const {
    const auto& list = state_->inline_properties;
    auto it = std::lower_bound(list.begin(), list.end(), id, [](const auto& e, PropertyId v) { return e.first < v; });
    if (it != list.end() && it->first == id) {
        return &it->second;
    }
    detail::ensure_computed(*this);
    return state_->definition ? state_->definition->find(id) : nullptr;
}

const ComputedValues& Element::computed() const {
    // Must run before the reference is handed out, as earlier setters may have left the stored
    // values stale.
    detail::ensure_computed(*this);
    return state_->computed;
}

bool Element::is_visible() const {
    const ComputedValues& v = computed();
    // Looks at this element's own display value; an ancestor with display none is not checked
    // here.
    return v.box.display != style::Display::None && v.inherited.visibility == style::Visibility::Visible;
}

// ---- Focus and actions -----------------------------------------------------------

bool Element::focus(bool focus_visible) {
    Context* c = context();
    // False without a context, otherwise whatever the context decides.
    return c && detail::context_set_focus(*c, this, focus_visible);
}

void Element::blur() {
    Context* c = context();
    // Acts only if this very element has the focus, not one of its descendants. The focus then
    // passes to the owner document instead of being cleared.
    if (!c || detail::get(detail::context_state(*c).focus) != this) {
        return;
    }
    detail::context_set_focus(*c, document_, false);
}

void Element::click() {
    // Sends a left-at-zero click: position (0, 0) and button 0, through the same dispatch as other
    // events.
    EventParameters p;
    p.set("mouse_x", 0.0f);
    p.set("mouse_y", 0.0f);
    p.set("button", 0);
    dispatch_event(EventId::Click, std::move(p));
}

// ---- Events ----------------------------------------------------------------------

void Element::add_event_listener(EventId id, EventListener* listener, bool in_capture_phase) {
    if (!listener) {
        return;
    }
    // Event, listener and phase together identify a registration. A repeat is ignored without
    // another on_attach(), while the same listener may be added once for each phase.
    for (const auto& l : state_->listeners) {
        if (l.id == id && l.listener == listener && l.capture == in_capture_phase) {
            return;
        }
    }
    state_->listeners.push_back({id, listener, in_capture_phase});
    listener->on_attach(this);
}

void Element::remove_event_listener(EventId id, EventListener* listener, bool in_capture_phase) {
    auto& list = state_->listeners;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->id == id && it->listener == listener && it->capture == in_capture_phase) {
            // Erased before the callback, so on_detach() sees the list without it. The return
            // follows at once because the erase has invalidated the iterator.
            list.erase(it);
            listener->on_detach(this);
            return;
        }
    }
}

bool Element::dispatch_event(EventId id, EventParameters parameters) {
    return detail::dispatch(*this, id, std::move(parameters));
}

// ---- Hooks -----------------------------------------------------------------------

void Element::on_attribute_change(const std::vector<std::string>& changed) { (void)changed; }
void Element::on_render(Painter& painter) { (void)painter; }
void Element::on_default_action(Event& event) { (void)event; }
// By default there is no intrinsic size: false is returned and both outputs stay as they were.
bool Element::intrinsic_size(Vector2f& size, float& ratio) {
    (void)size;
    (void)ratio;
    return false;
}
void Element::on_update(double time) { (void)time; }
void Element::on_pressed_move(Vector2f mouse) { (void)mouse; }

void Element::request_updates(bool enable) {
    // The wish is remembered even without a context, and set_owner_document_recursive() acts on it
    // later. Turning it off clears the flag and does not unregister here.
    state_->wants_updates = enable;
    if (enable) {
        if (Context* c = context()) {
            detail::context_register_updater(*c, *this);
        }
    }
}

void Element::invalidate_layout() { detail::mark_layout_dirty(*this); }

}  // namespace uiengine
