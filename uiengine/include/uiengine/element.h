#pragma once
// An element of a document tree.
//
// Ownership: an element made by code (Document::create_element, or a custom
// instancer) is owned by its ElementPtr until it is appended; append_child
// takes the ownership and remove_child hands it back. Destroying an element
// destroys its subtree.
//
// Threads: elements are touched only by the thread that drives the engine
// (the UI thread), or by another thread while the host's own lock keeps the
// UI thread out of the engine.

#include "uiengine/computed_values.h"
#include "uiengine/event.h"
#include "uiengine/property.h"
#include "uiengine/types.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace uiengine {

class Context;
class Document;
class Element;
class Painter;
using ElementPtr = std::unique_ptr<Element>;

namespace detail {
struct ElementState;
struct ElementAccess;
}  // namespace detail

// Pseudo-classes the engine sets; hosts may set `checked` themselves.
enum class PseudoClass : std::uint8_t { Hover, Active, Focus, FocusVisible, Checked, Disabled, Count };
const char* pseudo_class_name(PseudoClass p);
bool find_pseudo_class(std::string_view name, PseudoClass& out);

enum class ScrollAlignment : std::uint8_t { Start, Center, End, Nearest };
enum class ScrollBehavior : std::uint8_t { Instant, Smooth };

class Element {
public:
    explicit Element(std::string tag);
    virtual ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    // ---- Identity ----------------------------------------------------------
    const std::string& tag() const { return tag_; }
    const std::string& id() const { return id_; }
    // Also sets the "id" attribute.
    void set_id(std::string_view id);
    void set_class(std::string_view name, bool enable);
    bool has_class(std::string_view name) const;
    const std::vector<std::string>& classes() const { return classes_; }
    // A text node ("#text") holds text and no element children.
    bool is_text_node() const;

    // ---- Tree --------------------------------------------------------------
    Element* parent() const { return parent_; }
    Document* owner_document() const { return document_; }
    Context* context() const;
    // Children are the document children followed by the non-document
    // children that some elements keep (a select's value, arrow and list
    // box, scroll bars). `child` indexes the whole list.
    int child_count(bool include_non_dom = false) const;
    Element* child(int index) const;
    // Appends (as a document child, or as a non-document child) and returns
    // the raw pointer. Some elements place document children elsewhere: a
    // select moves option elements into its list box.
    Element* append_child(ElementPtr child, bool dom_child = true);
    // Inserts before `adjacent` (a document child of this element), or
    // appends when `adjacent` is null or not a child.
    Element* insert_before(ElementPtr child, Element* adjacent);
    // Detaches `child` and returns its ownership; null when it is not a
    // child of this element.
    ElementPtr remove_child(Element* child);
    // The first element in this subtree (this one included) with that id.
    Element* element_by_id(std::string_view id);
    bool is_ancestor_of(const Element* other) const;

    // ---- Attributes --------------------------------------------------------
    // Setting "id", "class", "style", "disabled" or an on<event> attribute
    // also changes the id, the classes, inline properties, the disabled
    // pseudo-class or the listeners.
    void set_attribute(std::string_view name, std::string_view value);
    // A valueless (boolean) attribute.
    void set_attribute(std::string_view name);
    void remove_attribute(std::string_view name);
    bool has_attribute(std::string_view name) const;
    // Null when absent; an empty string for a valueless attribute.
    const std::string* attribute(std::string_view name) const;
    std::string attribute_or(std::string_view name, std::string_view fallback) const;
    const std::vector<std::pair<std::string, std::string>>& attributes() const { return attributes_; }

    // ---- Content -----------------------------------------------------------
    // Replaces the document children with the parsed markup.
    void set_inner_rml(std::string_view rml);
    std::string inner_rml() const;
    // The text of a text node (empty for other elements).
    const std::string& text() const;
    void set_text(std::string_view text);

    // ---- Pseudo-classes ----------------------------------------------------
    bool is_pseudo_class_set(std::string_view name) const;
    bool is_pseudo_class_set(PseudoClass p) const;
    void set_pseudo_class(PseudoClass p, bool enable);

    // ---- Properties ----------------------------------------------------------
    // Inline properties, stored per id in ascending id order. Returns false
    // (and stores nothing) for a value whose unit the property cannot take.
    bool set_property(PropertyId id, const Property& property);
    // Parses "name: value" text, shorthands included; false when the name or
    // the value is not understood.
    bool set_property(std::string_view name, std::string_view value);
    void remove_property(PropertyId id);
    // The inline property, else the value from the best matching style-sheet
    // rule, else null. Inherited and default values are not local.
    const Property* local_property(PropertyId id) const;
    // The computed style, brought up to date first.
    const ComputedValues& computed() const;
    // Own visibility: display is not none and visibility is visible
    // (ancestors are not consulted).
    bool is_visible() const;

    // ---- Focus and actions -------------------------------------------------
    // Gives this element keyboard focus; false when its computed focus is
    // none, it is not in a shown document, or it is not visible.
    bool focus(bool focus_visible = false);
    // When focused, focus moves to the owner document.
    void blur();
    // Dispatches a click on the element as if the user clicked it.
    void click();

    // ---- Events --------------------------------------------------------------
    void add_event_listener(EventId id, EventListener* listener, bool in_capture_phase = false);
    void remove_event_listener(EventId id, EventListener* listener, bool in_capture_phase = false);
    // Dispatches through capture, target and bubble phases, then runs the
    // default action unless propagation was stopped. Returns whether the
    // event was still propagating at the end.
    bool dispatch_event(EventId id, EventParameters parameters = {});

    // ---- Geometry (in pixels, layout brought up to date first) -------------
    // Top-left corner of the area in window coordinates (before transforms).
    Vector2f absolute_offset(BoxArea area = BoxArea::Border) const;
    Vector2f box_size(BoxArea area = BoxArea::Border) const;
    float absolute_left() const { return absolute_offset().x; }
    float absolute_top() const { return absolute_offset().y; }
    // Border-box top relative to the parent's padding box, and the parent.
    float offset_top() const;
    float offset_left() const;
    Element* offset_parent() const;
    float scroll_top() const;
    float scroll_left() const;
    void set_scroll_top(float value);
    void set_scroll_left(float value);
    float scroll_width() const;
    float scroll_height() const;
    // The padding box less any scroll bar.
    float client_width() const;
    float client_height() const;
    void scroll_into_view(ScrollAlignment vertical = ScrollAlignment::Nearest,
                          ScrollAlignment horizontal = ScrollAlignment::Nearest,
                          ScrollBehavior behavior = ScrollBehavior::Instant);

protected:
    // Hooks for element classes (custom tags and the built-in controls).

    // After attributes changed (once per set/remove), with their names.
    virtual void on_attribute_change(const std::vector<std::string>& changed);
    // Draws extra content after the element's background and border and
    // before its children. Geometry goes through the painter.
    virtual void on_render(Painter& painter);
    // Document children appended to this element go to the returned element
    // (a select returns its list box).
    virtual Element* child_container() { return this; }
    // Runs after dispatch when propagation was not stopped, with the element
    // as the event's target.
    virtual void on_default_action(Event& event);
    // Natural size for replaced content (images, icons, fields); false when
    // the element has none. `ratio` is width / height, 0 when free.
    virtual bool intrinsic_size(Vector2f& size, float& ratio);
    // Called once per context update while the element is in a shown
    // document and asked for it with request_updates(true).
    virtual void on_update(double time);
    // Called while the element is pressed (primary button) and the mouse
    // moves, with the mouse in window coordinates.
    virtual void on_pressed_move(Vector2f mouse);
    void request_updates(bool enable);
    // Marks the layout of the owner document as stale.
    void invalidate_layout();

private:
    friend struct detail::ElementAccess;
    friend class Document;

    void set_owner_document_recursive(Document* document);
    void attribute_changed(const std::string& name);
    void attach_child(Element* child);

    std::string tag_;
    std::string id_;
    std::vector<std::string> classes_;
    std::vector<std::pair<std::string, std::string>> attributes_;
    Element* parent_ = nullptr;
    Document* document_ = nullptr;
    std::vector<ElementPtr> children_;
    int dom_child_count_ = 0;
    std::unique_ptr<detail::ElementState> state_;
};

}  // namespace uiengine
