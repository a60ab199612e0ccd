// Element: the engine element, the element tree, conditional styles, the
// enabled state, text and values.

#include "talvexui/element.h"

#include <algorithm>
#include <stdexcept>

#include "talvex/arith.h"
#include "talvexui/document.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_state.h"
#include "uiengine/core.h"
#include "uiengine/document.h"

namespace talvexui {

using P = uiengine::PropertyId;

// Ties each UI element to an engine element and passes tree changes, styles, text, attributes and
// events between them. An element owns its engine node through base_owning only while detached;
// once appended, the engine parent owns it and base is a plain pointer. Properties are written to
// the engine and to the element's own record, which apply_styles writes out again before the
// active conditional styles. Events arrive in handle_event, which queues registered callbacks and
// then runs process_event. Creation, destruction and text changes go through the current context.
std::string escape_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        // The only character that becomes an element instead of an entity, so that it still breaks
        // the line once the text is read as markup.
        case '\n':
            out += "<br/>";
            break;
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

// ---- Construction and the tree --------------------------------------------------------------

Element::Element(ResourceId id, Element* parent_element, std::uint32_t events, std::string tag, bool text_settable)
    : Style(id), can_set_text(text_settable) {
    uiengine::Document* document = get_current_context().get_document();
    base_owning = document->create_element(tag);
    base = base_owning.get();
    if (parent_element != nullptr) {
        // Ownership passes to the engine parent here. The empty base_owning later tells the
        // destructor to take the node out through that parent.
        base = parent_element->base->append_child(std::move(base_owning));
        // A parent that takes text keeps no list of children, so its destructor, clear_children
        // and the spreading of the disabled state do not reach this element.
        if (!parent_element->can_set_text) {
            parent_element->children.push_back(this);
            // ~Element returns early for a shim and destroys no children, so the child is also
            // handed to the context.
            if (parent_element->shim) {
                get_current_context().add_root_child(this);
            }
        }
    }
    parent = parent_element;
    set_display(Display::Block);
    set_property(P::BoxSizing, uiengine::Property::keyword(static_cast<int>(uiengine::style::BoxSizing::BorderBox)));
    register_event_listeners(events);
}

// Wraps an engine element owned elsewhere: base_owning stays empty, and the shim mark makes the
// destructor leave the node in place.
Element::Element(ResourceId id, uiengine::Element* element) : Style(id), base(element), shim(true) {
}

Element::~Element() {
    if (shim) {
        return;
    }
    if (!children.empty()) {
        ContextId context = get_current_context();
        // The list is moved out first, so a change to this element's children during the loop
        // cannot disturb the iteration.
        const std::vector<Element*> doomed = std::move(children);
        children.clear();
        for (Element* child : doomed) {
            context.destroy_resource(child);
        }
    }
    // Comes after the children, which are taken out of the engine tree while their own engine
    // parent still exists. remove_child hands back ownership, and dropping the result frees the
    // node. A detached node is freed by base_owning instead.
    if (base_owning == nullptr && base != nullptr) {
        if (uiengine::Element* engine_parent = base->parent()) {
            engine_parent->remove_child(base);
        }
    }
}

void Element::set_parent(Element* new_parent) {
    // An element created without a parent stays where it is. For the others new_parent must not be
    // null, as it is used without a test.
    if (parent == nullptr) {
        return;
    }
    ContextId context = get_current_context();
    auto& siblings = parent->children;
    const auto found = std::find_if(siblings.begin(), siblings.end(), [this](Element* e) { return e->resource_id == resource_id; });
    // The entry can be missing, since a parent that takes text lists no children.
    if (found != siblings.end()) {
        siblings.erase(found);
    }
    if (uiengine::Element* engine_parent = base->parent()) {
        // The old engine parent gives ownership back and append_child passes it on, so the same
        // node moves instead of being built again.
        base_owning = engine_parent->remove_child(base);
    }
    parent = new_parent;
    base = new_parent->base->append_child(std::move(base_owning));
    if (!new_parent->can_set_text) {
        new_parent->children.push_back(this);
        if (new_parent->shim) {
            context.add_root_child(this);
        }
    }
}

void Element::clear_children() {
    if (children.empty()) {
        return;
    }
    ContextId context = get_current_context();
    const std::vector<Element*> doomed = std::move(children);
    children.clear();
    for (Element* child : doomed) {
        context.destroy_resource(child);
    }
}

// Looks at direct children only and returns false when the id is not among them. With destroy
// false just the list entry goes: the element and its engine node stay as they are, and this
// element no longer destroys it.
bool Element::remove_child(ResourceId child, bool destroy) {
    const auto found = std::find_if(children.begin(), children.end(), [child](Element* e) { return e->resource_id == child; });
    if (found == children.end()) {
        return false;
    }
    Element* element = *found;
    // Erased before the element is destroyed, so the list does not hold a dangling pointer in the
    // meantime.
    children.erase(found);
    if (destroy) {
        get_current_context().destroy_resource(element);
    }
    return true;
}

void Element::register_event_listeners(std::uint32_t events) {
    // The whole mask is kept because bits are tested again later: propagate_disabled looks for
    // Enable, which attaches no engine listener, and the document looks for MenuAction.
    events_enabled = events;
    using uiengine::EventId;
    const auto listen = [this](EventId id) { base->add_event_listener(id, &listener, false); };
    if (events & event_bit(EventType::Click)) {
        listen(EventId::Click);
    }
    if (events & event_bit(EventType::Focus)) {
        listen(EventId::Focus);
        listen(EventId::Blur);
    }
    if (events & event_bit(EventType::Hover)) {
        listen(EventId::Mouseover);
        listen(EventId::Mouseout);
    }
    if (events & event_bit(EventType::Drag)) {
        listen(EventId::Drag);
        listen(EventId::Dragstart);
        listen(EventId::Dragend);
    }
    if (events & event_bit(EventType::Text)) {
        listen(EventId::Change);
    }
    if (events & event_bit(EventType::MouseButton)) {
        listen(EventId::Mousedown);
        listen(EventId::Mouseup);
    }
    // Both kinds come from the same key event. One joint test attaches the listener once even when
    // both bits are set.
    if (events & (event_bit(EventType::Navigate) | event_bit(EventType::MenuAction))) {
        listen(EventId::Keydown);
    }
}

void Element::listen_for_focus_within() {
    base->add_event_listener(uiengine::EventId::Focus, &listener, true);
    base->add_event_listener(uiengine::EventId::Blur, &listener, true);
}

// ---- Style slots ------------------------------------------------------------------------------

void Element::set_property(P property, const uiengine::Property& value) {
    // Both writes are needed: the first changes what the engine shows, the second records the
    // value as the element's own, which apply_styles sets again before any conditional style.
    base->set_property(property, value);
    Style::set_property(property, value);
}

void Element::clear_property(P property) {
    base->remove_property(property);
    Style::clear_property(property);
}

// ---- Element slots ------------------------------------------------------------------------------

bool Element::handle_key_navigation(uiengine::Event&) {
    return false;
}

void Element::process_event(const Event&) {
}

ElementValue Element::get_value() {
    return std::monostate {};
}

void Element::set_value(const ElementValue&) {
}

void Element::set_text(std::string_view text) {
    if (!can_set_text) {
        return;
    }
    get_current_context().queue_set_text(this, escape_text(text));
}

// Passes the text on as markup, so the caller has to do any escaping; set_text is the one for
// plain text.
void Element::set_text_unsafe(std::string_view text) {
    if (!can_set_text) {
        return;
    }
    get_current_context().queue_set_text(this, std::string(text));
}

// ---- Conditional styles ----------------------------------------------------------------------

void Element::add_style(Style* style, std::string_view style_name) {
    add_style(style, {style_name});
}

// styles_counter holds how many of a style's names are still inactive, and the style applies at 0.
// One that needs "hover" and "focus" while only "hover" is active starts at 1. Nothing is applied
// here; that waits for the next apply_styles. Only the pointer is stored, so the style has to
// outlive its use by this element.
void Element::add_style(Style* style, std::initializer_list<std::string_view> style_names) {
    const std::uint32_t index = static_cast<std::uint32_t>(styles.size());
    std::uint32_t counter = 0;
    for (const std::string_view name_view : style_names) {
        style_name_index_map.emplace(name_view, index);
        if (style_active_set.count(name_view) == 0) {
            ++counter;
        }
    }
    styles.push_back(style);
    styles_counter.push_back(counter);
}

void Element::set_style_enabled(std::string_view style_name, bool enable) {
    if (enable) {
        // A repeated call with the same state has to stop here. Otherwise one name would be
        // counted down twice, and a style could apply with another of its names still inactive.
        if (!style_active_set.insert(style_name).second) {
            return;
        }
    } else if (style_active_set.erase(style_name) == 0) {
        return;
    }
    const auto range = style_name_index_map.equal_range(style_name);
    for (auto it = range.first; it != range.second; ++it) {
        if (enable) {
            --styles_counter[it->second];
        } else {
            ++styles_counter[it->second];
        }
    }
    apply_styles();
}

bool Element::is_style_enabled(std::string_view style_name) const {
    return style_active_set.count(style_name) != 0;
}

void Element::apply_style(const Style& style) {
    for (const auto& [property, value] : style.get_property_overrides()) {
        const uiengine::Property* local = base->local_property(property);
        // Only a missing or different property is written, so applying the same styles again
        // leaves the engine's properties untouched.
        if (local == nullptr || local->unit != value.unit || !local->same_value(value)) {
            // Written to the engine directly: going through set_property would record a
            // conditional value as the element's own.
            base->set_property(property, value);
        }
    }
}

void Element::apply_styles() {
    // The element's own properties go first, then the active styles in the order they were added,
    // so the later one wins where two set the same property.
    apply_style(*this);
    for (std::size_t i = 0; i < styles.size(); ++i) {
        if (styles_counter[i] == 0) {
            apply_style(*styles[i]);
        }
    }
}

// ---- Attributes, text and values -------------------------------------------------------------

void Element::set_id(const std::string& new_id) {
    id = new_id;
    base->set_id(new_id);
}

void Element::set_attribute(const std::string& attribute_key, const std::string& attribute_value) {
    base->set_attribute(attribute_key, attribute_value);
}

std::string Element::get_input_text() {
    const std::string* value = base->attribute("value");
    return value != nullptr ? *value : std::string();
}

void Element::set_input_text(std::string_view text) {
    base->set_attribute("value", text);
}

void Element::set_src(std::string_view src) {
    base->set_attribute("src", src);
}

void Element::set_select_value(std::string_view value) {
    if (base->tag() == "select") {
        base->set_attribute("value", value);
    }
}

// Returns the first match as a shim, so dropping the returned object leaves the engine child in
// place. No match throws, since there is no empty element to return.
Element Element::get_select_child_by_tag(const std::string& tag) {
    const int count = base->child_count(true);
    for (int i = 0; i < count; ++i) {
        uiengine::Element* child = base->child(i);
        if (child != nullptr && child->tag() == tag) {
            return Element(ResourceId {0}, child);
        }
    }
    throw std::runtime_error("Select element has no child with the specified tag name");
}

bool Element::is_pseudo_class_set(const std::string& pseudo_class) {
    return base->is_pseudo_class_set(pseudo_class);
}

std::uint32_t value_as_u32(const ElementValue& value) {
    return std::visit(
        [](auto v) -> std::uint32_t {
            using V = decltype(v);
            if constexpr (std::is_same_v<V, std::monostate>) {
                return 0;
            } else if constexpr (std::is_same_v<V, std::uint32_t>) {
                return v;
            } else {
                // Casting a negative floating-point number straight to an unsigned type is
                // undefined. Going through a signed integer gives a defined result: -1 becomes
                // 4294967295.
                return static_cast<std::uint32_t>(talvex::trunc_f64_s64(static_cast<double>(v)));
            }
        },
        value);
}

float value_as_float(const ElementValue& value) {
    return std::visit(
        [](auto v) -> float {
            if constexpr (std::is_same_v<decltype(v), std::monostate>) {
                return 0.0f;
            } else {
                // Large whole numbers can lose their last digits: 16777217 becomes 16777216.
                return static_cast<float>(v);
            }
        },
        value);
}

// Reads through get_value, which holds nothing in this class, so an element that supplies no value
// gives 0.
std::uint32_t Element::get_input_value_u32() {
    return value_as_u32(get_value());
}

float Element::get_input_value_float() {
    return value_as_float(get_value());
}

// ---- Events ------------------------------------------------------------------------------------

void Element::handle_event(const Event& event) {
    // Callbacks are queued in the order they were registered and before the element's own
    // handling, so nothing process_event does can change which ones are queued for this event.
    for (const UICallback& callback : callbacks) {
        queue_ui_callback(resource_id, event, callback);
    }
    process_event(event);
}

void Element::register_callback(ContextId context, std::uint32_t callback, std::uint32_t userdata) {
    callbacks.push_back(UICallback {context, callback, userdata});
}

void Element::queue_update() {
    // The id is queued, not the pointer, so the request does not keep the element alive.
    get_current_context().queue_element_update(resource_id);
}

// ---- Enabled state --------------------------------------------------------------------------------

void Element::set_enabled(bool enable) {
    enabled = enable;
    // The parent's share is passed on unchanged, so enabling an element below a disabled parent
    // leaves it disabled.
    propagate_disabled(disabled_from_parent);
}

bool Element::is_enabled() const {
    return enabled && !disabled_from_parent;
}

// An element is disabled by its own flag or by its parent's state. disabled_attribute keeps the
// combined state last given to the engine, and when that is unchanged the walk stops, as the
// children have nothing new to learn. A button switched off by itself therefore stays off when its
// disabled panel is enabled again, while its siblings come back.
void Element::propagate_disabled(bool parent_disabled) {
    disabled_from_parent = parent_disabled;
    const bool disabled = !enabled || parent_disabled;
    if (disabled == disabled_attribute) {
        return;
    }
    disabled_attribute = disabled;
    if (disabled) {
        base->set_attribute("disabled");
    } else {
        base->remove_attribute("disabled");
    }
    // Sent after the flags and the attribute are set, so a handler that asks is_enabled gets the
    // new answer. Parents hear of the change before their children.
    if (events_enabled & event_bit(EventType::Enable)) {
        handle_event(Event::enable(!disabled));
    }
    for (Element* child : children) {
        child->propagate_disabled(disabled);
    }
}

// ---- Focus and scrolling ----------------------------------------------------------------------------

void Element::enable_focus() {
    // The tab search needs both settings: it passes over an element whose focus is None and stops
    // only at one whose tab index is Auto.
    set_tab_index_auto();
    set_focus(true);
    set_nav_auto(NavDirection::Up);
    set_nav_auto(NavDirection::Down);
    set_nav_auto(NavDirection::Left);
    set_nav_auto(NavDirection::Right);
}

bool Element::focus() {
    return base->focus(false);
}

void Element::scroll_into_view(bool smooth) {
    if (base == nullptr) {
        return;
    }
    base->scroll_into_view(uiengine::ScrollAlignment::Nearest, uiengine::ScrollAlignment::Nearest,
        smooth ? uiengine::ScrollBehavior::Smooth : uiengine::ScrollBehavior::Instant);
}

// ---- Geometry ----------------------------------------------------------------------------------------

float Element::get_absolute_left() {
    return base->absolute_left();
}
float Element::get_absolute_top() {
    return base->absolute_top();
}
float Element::get_offset_top() {
    return base->offset_top();
}
float Element::get_scroll_top() {
    return base->scroll_top();
}
float Element::get_client_width() {
    return base->client_width();
}
float Element::get_client_height() {
    return base->client_height();
}

// ---- Label and Svg ------------------------------------------------------------------------------------

namespace {

// The typography preset of a label style; -1 for none.
int label_preset(LabelStyle style) {
    switch (style) {
    case LabelStyle::Annotation:
        return 6;
    case LabelStyle::Small:
        return 7;
    case LabelStyle::Normal:
        return 4;
    case LabelStyle::Large:
        return 2;
    }
    // Reached only for a value outside the four styles; the constructor then sets no typography.
    return -1;
}

} // namespace

// The last argument allows text. With false, set_text would return without doing anything.
Label::Label(ResourceId id, Element* parent, LabelStyle label_style) : Element(id, parent, 0, "div", true) {
    const int preset = label_preset(label_style);
    if (preset >= 0) {
        // The number is cast straight to Typography, so label_preset and that enum have to change
        // together.
        set_typography(static_cast<Typography>(preset));
    }
}

Label::Label(ResourceId id, Element* parent, const std::string& text, LabelStyle label_style) : Label(id, parent, label_style) {
    set_text(text);
}

Label::Label(ResourceId id, Element* parent, std::string_view text, Typography preset) : Element(id, parent, 0, "div", true) {
    set_typography(preset);
    set_text(text);
}

// Text is not allowed here, so set_text has no effect and the picture is chosen through the src
// attribute.
Svg::Svg(ResourceId id, Element* parent, std::string_view src) : Element(id, parent, 0, "svg", false) {
    set_src(src);
}

bool Svg::prepare_raster(int width, int height) {
    return uiengine::prepare_svg_raster(*get_rml_element(), {width, height});
}

} // namespace talvexui
