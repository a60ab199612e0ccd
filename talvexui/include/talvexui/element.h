#pragma once
// Element: the base of every visible piece of the UI. It pairs one engine
// element with a Style, keeps the program's own element tree beside the
// engine's, applies conditional styles by name, carries the enabled state down
// the tree, turns engine events into Event records for process_event and for
// the callbacks mods register, and holds the bookkeeping that keyboard and
// controller navigation walks.
//
// Every element is a resource of a UI context: the context owns it, gives it
// its ResourceId and id string, and destroys it. Elements are created, changed
// and destroyed only while their context is open on the calling thread (the
// operations that need it end in the context error "Attempted to get the
// current UI context with no UI context open" otherwise).
//
// Element classes derive from Element, pass their engine tag, enabled-event
// mask and can-set-text flag to the constructor, react to events in
// process_event and return their class name from get_type_name. Visual states
// are conditional styles switched by name; style names are held as string
// views, so they must be constants that outlive the element. Text changes
// show at the next UI frame.

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "talvexui/style.h"
#include "uiengine/element.h"
#include "uiengine/event.h"

namespace talvexui {

class Element : public Style {
public:
    // The main constructor: creates the engine element with `tag` in the
    // open context's document, under `parent` when one is given (outside any
    // tree otherwise), sets display block and box-sizing border-box and
    // listens to the engine events of the mask's bits.
    Element(ResourceId id, Element* parent, std::uint32_t events_enabled, std::string tag, bool can_set_text);
    // Wraps an engine element that already exists: registers nothing, sets
    // nothing, and neither destroys the engine element nor the children.
    Element(ResourceId id, uiengine::Element* element);
    ~Element() override;

    // ---- Style slots -------------------------------------------------------------------
    // Sets the property on the engine element, then records the override.
    void set_property(uiengine::PropertyId property, const uiengine::Property& value) override;
    // Removes the property from the engine element, then the override.
    void clear_property(uiengine::PropertyId property) override;
    bool is_element() const override { return true; }

    // ---- Element slots -----------------------------------------------------------------
    // 8: false here; the root document moves focus with the arrow keys.
    virtual bool handle_key_navigation(uiengine::Event& event);
    // 9: reacts to one event (nothing here).
    virtual void process_event(const Event& event);
    // 10, 11: the element's value (the empty alternative here).
    virtual ElementValue get_value();
    virtual void set_value(const ElementValue& value);
    // 12
    virtual std::string_view get_type_name() { return "Element"; }
    // 13: escapes the text (newline "<br/>", '"' "&quot;", '&' "&amp;", '<'
    // "&lt;", '>' "&gt;") and queues it for the next UI frame; nothing when
    // the element cannot hold text.
    virtual void set_text(std::string_view text);

    // ---- Tree --------------------------------------------------------------------------
    // Moves the element (and its engine element) under another parent;
    // nothing when it has no parent.
    void set_parent(Element* new_parent);
    // Destroys every child of the child list through the open context.
    void clear_children();
    // Removes the first child with the id from the child list (and destroys
    // it when asked); false when there is none.
    bool remove_child(ResourceId child, bool destroy = true);
    void register_event_listeners(std::uint32_t events_enabled);
    // Focus events also for the focus entering or leaving a descendant (the
    // engine's focus and blur do not bubble; they are taken on their way
    // down): an element that is no focus target itself, such as a row of
    // buttons, then hears when one of them takes or loses the focus. Moving
    // between two descendants gives a blur and then a focus.
    void listen_for_focus_within();

    // ---- Conditional styles ------------------------------------------------------------
    // The style applies while every one of the names is enabled. Adding
    // applies nothing.
    void add_style(Style* style, std::string_view style_name);
    void add_style(Style* style, std::initializer_list<std::string_view> style_names);
    void set_style_enabled(std::string_view style_name, bool enable);
    bool is_style_enabled(std::string_view style_name) const;
    // Applies the own overrides, then every style whose names are all
    // enabled, in the order added; writes only what differs from the engine
    // element's local property.
    void apply_styles();

    // ---- Attributes, text and values -------------------------------------------------------
    void set_id(const std::string& id);
    const std::string& get_id() const { return id; }
    void set_attribute(const std::string& attribute_key, const std::string& attribute_value);
    // The text as engine markup, queued like set_text but not escaped.
    void set_text_unsafe(std::string_view text);
    std::string get_input_text();
    void set_input_text(std::string_view text);
    void set_src(std::string_view src);
    void set_select_value(std::string_view value);
    // A wrapper (ResourceId 0) around the first engine child with the tag,
    // the select control's own parts included; throws std::runtime_error
    // "Select element has no child with the specified tag name" otherwise.
    Element get_select_child_by_tag(const std::string& tag);
    bool is_pseudo_class_set(const std::string& pseudo_class);
    // The value as u32 / float (value_as_u32, value_as_float).
    std::uint32_t get_input_value_u32();
    float get_input_value_float();

    // ---- Events ------------------------------------------------------------------------
    // The engine listener's entry (bubble and target phases).
    void ProcessEvent(uiengine::Event& event);
    // Queues one UI callback per registered callback, then process_event.
    void handle_event(const Event& event);
    void register_callback(ContextId context, std::uint32_t callback, std::uint32_t userdata);
    // One Update event for the element at the next UI frame.
    void queue_update();

    // ---- Enabled state ---------------------------------------------------------------------
    void set_enabled(bool enabled);
    bool is_enabled() const;
    void propagate_disabled(bool parent_disabled);

    // ---- Focus and navigation ----------------------------------------------------------------
    void enable_focus();
    bool focus();
    void scroll_into_view(bool smooth = false);
    void set_as_navigation_container(NavigationType type);
    Element* get_nav_container();
    void set_nav_wrapping(bool wrapping);
    void set_as_primary_focus(bool primary);
    // 2: invisible (own visibility), not enabled (own flag) or focus none;
    // else 1 with tab-index auto, 0 with tab-index none.
    int get_nav_focus_state();
    void collect_focusable_descendants(Element* container);
    void build_nav_children(Element* container, Element* focused);

    // ---- Geometry (pixels, from the engine element) -------------------------------------
    float get_absolute_left();
    float get_absolute_top();
    float get_offset_top();
    float get_scroll_top();
    float get_client_width();
    float get_client_height();

    // ---- State queries ---------------------------------------------------------------------
    uiengine::Element* get_rml_element() const { return base; }
    Element* get_parent() const { return parent; }
    const std::vector<Element*>& get_children() const { return children; }
    const std::vector<Element*>& get_nav_children() const { return nav_children; }
    std::vector<Element*>& nav_children_list() { return nav_children; }
    bool is_nav_container() const { return nav_container; }
    NavigationType get_navigation_type() const { return nav_type; }
    bool get_nav_wrapping() const { return nav_wrapping; }
    bool is_primary_focus() const { return primary_focus; }
    bool is_wrapper() const { return shim; }
    bool is_disabled() const { return disabled_attribute; }
    bool get_can_set_text() const { return can_set_text; }
    std::uint32_t get_events_enabled() const { return events_enabled; }
    const std::vector<UICallback>& get_callbacks() const { return callbacks; }
    const std::string& get_name() const { return name; }
    // A child its parent element keeps a pointer to (a slider's knob, a
    // radio's options): it lives and dies with that parent, and the mod
    // interface refuses to remove it on its own.
    void mark_as_part() { part = true; }
    bool is_part() const { return part; }

protected:
    // Listens to the engine element on the element's behalf.
    class Listener final : public uiengine::EventListener {
    public:
        explicit Listener(Element* owner) : owner_(owner) {}
        void process_event(uiengine::Event& event) override { owner_->ProcessEvent(event); }

    private:
        Element* owner_;
    };

    void apply_style(const Style& style);
    bool has_focusable_state();

    Listener listener {this};
    uiengine::Element* base = nullptr;
    uiengine::ElementPtr base_owning;
    std::uint32_t events_enabled = 0;
    std::vector<Style*> styles;
    std::vector<std::uint32_t> styles_counter;
    std::unordered_set<std::string_view> style_active_set;
    std::unordered_multimap<std::string_view, std::uint32_t> style_name_index_map;
    std::vector<UICallback> callbacks;
    Element* parent = nullptr;
    std::vector<Element*> children;
    std::string id;
    std::string name;
    bool shim = false;
    bool enabled = true;
    bool disabled_attribute = false;
    bool disabled_from_parent = false;
    bool can_set_text = false;
    bool nav_container = false;
    bool nav_wrapping = false;
    NavigationType nav_type = NavigationType::Spatial;
    bool primary_focus = false;
    std::vector<Element*> nav_children;
    bool part = false;
    // Whether the last Hover event said the pointer was on the element or
    // on one of its descendants.
    bool pointer_within = false;
};

// Element values converted as the value slots' users read them: u32 as is,
// float and double truncated toward zero into 64 bits and cut to the low 32
// (so -2.7 gives 0xFFFFFFFE; NaN and values beyond 64 bits give the defined
// result of talvex::trunc_f64_s64); the empty alternative gives 0.
std::uint32_t value_as_u32(const ElementValue& value);
// u32 converted, float as is, double narrowed; the empty alternative 0.
float value_as_float(const ElementValue& value);

// The five bytes the engine's markup gives a meaning, escaped.
std::string escape_text(std::string_view text);

// A text label: "div", no events, text settable.
enum class LabelStyle : std::uint32_t { Annotation = 0, Small = 1, Normal = 2, Large = 3 };

class Label : public Element {
public:
    // LabelStyle 0-3 apply typography presets 6, 7, 4, 2; any other value none.
    Label(ResourceId id, Element* parent, LabelStyle label_style);
    Label(ResourceId id, Element* parent, const std::string& text, LabelStyle label_style);
    Label(ResourceId id, Element* parent, std::string_view text, Typography preset);
    std::string_view get_type_name() override { return "Label"; }
};

// An SVG image: "svg", no events, no text.
class Svg : public Element {
public:
    Svg(ResourceId id, Element* parent, std::string_view src);
    std::string_view get_type_name() override { return "Svg"; }
    // Rasterises the picture at width x height pixels ahead of its first
    // paint at that size, on a thread of its own (uiengine::prepare_svg_raster).
    bool prepare_raster(int width, int height);
};

} // namespace talvexui
