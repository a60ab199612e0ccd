#pragma once
// The small types every part of the UI framework passes around: the ids of UI
// contexts and of their resources, the enumerations the style setters take
// (their numbers are part of the mod interface: mods pass them through
// unchanged), element events and their payloads, element values and the
// callbacks mods register on elements.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace uiengine {
class Document;
}

namespace talvexui {

class Document;
class Element;
class Style;

// ---- Resource ids ------------------------------------------------------------------------

// A key of one context's resource map (the slot map's 30-bit key). Bit 30 is
// set in the ids of elements; lookups read only bits 0-29. -1 means none.
struct ResourceId {
    std::uint32_t slot_id = 0xFFFFFFFFu;

    static constexpr std::uint32_t element_bit = 0x40000000u;
    static constexpr std::uint32_t key_mask = 0x3FFFFFFFu;

    constexpr std::uint32_t key() const { return slot_id & key_mask; }
    constexpr bool is_element_id() const { return (slot_id & element_bit) != 0 && (slot_id & 0x80000000u) == 0; }
    constexpr bool operator==(const ResourceId&) const = default;
};

// ---- Enumerations of the style setters -----------------------------------------------------

enum class Unit : std::uint32_t { Px = 0, Dp = 1, Percent = 2 };
enum class Position : std::uint32_t { Absolute = 0, Relative = 1 };
enum class Visibility : std::uint32_t { Visible = 0, Hidden = 1 };
enum class Display : std::uint32_t {
    None = 0,
    Block,
    Inline,
    InlineBlock,
    FlowRoot,
    Flex,
    InlineFlex,
    Table,
    InlineTable,
    TableRow,
    TableRowGroup,
    TableColumn,
    TableColumnGroup,
    TableCell
};
enum class FlexDirection : std::uint32_t { Row = 0, Column = 1, RowReverse = 2, ColumnReverse = 3 };
enum class JustifyContent : std::uint32_t { FlexStart = 0, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class AlignItems : std::uint32_t { FlexStart = 0, FlexEnd, Center, Baseline, Stretch };
enum class Overflow : std::uint32_t { Visible = 0, Hidden, Auto, Scroll };
enum class TextAlign : std::uint32_t { Left = 0, Right, Center, Justify };
enum class WhiteSpace : std::uint32_t { Normal = 0, Pre, Nowrap, PreWrap, PreLine };
enum class TextTransform : std::uint32_t { None = 0, Capitalize, Uppercase, Lowercase };
enum class Drag : std::uint32_t { None = 0, Drag, DragDrop, Block, Clone };
enum class FontStyle : std::uint32_t { Normal = 0, Italic = 1 };
enum class PointerEvents : std::uint32_t { None = 0, Auto = 1 };
enum class TabIndex : std::uint32_t { None = 0, Auto = 1 };
enum class Cursor : std::uint32_t { None = 0, Pointer = 1 };
enum class NavDirection : std::uint32_t { Up = 0, Right = 1, Down = 2, Left = 3 };

// The kind of a navigation container.
enum class NavigationType : std::int32_t { Spatial = 1, Vertical = 2, Horizontal = 3, VerticalGrid = 4, HorizontalGrid = 5 };

// ---- Events ----------------------------------------------------------------------------------

// An element's enabled-event mask holds bit (1 << EventType).
enum class EventType : std::uint32_t {
    None = 0,
    Click,
    Focus,
    Hover,
    Enable,
    Drag,
    Text,
    Update,
    Navigate,
    MouseButton,
    MenuAction,
    Count
};
constexpr std::uint32_t event_bit(EventType type) {
    return 1u << static_cast<std::uint32_t>(type);
}

enum class DragPhase : std::uint32_t { None = 0, Start = 1, Move = 2, End = 3 };
enum class MouseButton : std::uint32_t { Left = 0, Right = 1, Middle = 2 };
enum class MenuAction : std::uint32_t { None = 0, Accept, Apply, Back, Toggle, TabLeft, TabRight };

struct EventClick {
    float x = 0.0f;
    float y = 0.0f;
};
struct EventFocus {
    bool active = false;
};
// The pointer came onto the element or one of its descendants (true), or
// left the element and all of them (false).
struct EventHover {
    bool active = false;
};
struct EventEnable {
    bool active = false;
};
struct EventDrag {
    float x = 0.0f;
    float y = 0.0f;
    DragPhase phase = DragPhase::None;
};
struct EventText {
    std::string text;
};
struct EventNavigate {
    NavDirection direction = NavDirection::Up;
};
struct EventMouseButton {
    float x = 0.0f;
    float y = 0.0f;
    MouseButton button = MouseButton::Left;
    bool pressed = false;
};
struct EventMenuAction {
    MenuAction action = MenuAction::None;
};

// One event an element handles: its type and the payload of that type
// (Update carries none).
struct Event {
    using Payload = std::variant<EventClick, EventFocus, EventHover, EventEnable, EventDrag, EventText, EventNavigate, EventMouseButton,
        EventMenuAction, std::monostate>;

    EventType type = EventType::None;
    Payload variant = std::monostate {};

    static Event click(float x, float y) { return {EventType::Click, EventClick {x, y}}; }
    static Event focus(bool active) { return {EventType::Focus, EventFocus {active}}; }
    static Event hover(bool active) { return {EventType::Hover, EventHover {active}}; }
    static Event enable(bool active) { return {EventType::Enable, EventEnable {active}}; }
    static Event drag(float x, float y, DragPhase phase) { return {EventType::Drag, EventDrag {x, y, phase}}; }
    static Event text(std::string text) { return {EventType::Text, EventText {std::move(text)}}; }
    static Event navigate(NavDirection direction) { return {EventType::Navigate, EventNavigate {direction}}; }
    static Event mouse_button(float x, float y, MouseButton button, bool pressed) {
        return {EventType::MouseButton, EventMouseButton {x, y, button, pressed}};
    }
    static Event menu_action(MenuAction action) { return {EventType::MenuAction, EventMenuAction {action}}; }
    static Event update() { return {EventType::Update, std::monostate {}}; }
};

// The value of an element's get_value and set_value slots.
using ElementValue = std::variant<std::uint32_t, float, double, std::monostate>;

// ---- Context ids -------------------------------------------------------------------------------

// A key of the context registry's slot map; -1 means no context. The
// operations are those of the context registry (ui_context.h); a thread opens
// a context before it creates, finds, changes or destroys anything in it.
struct ContextId {
    std::uint32_t slot_id = 0xFFFFFFFFu;

    static constexpr ContextId null() { return ContextId {}; }
    constexpr bool is_null() const { return slot_id == 0xFFFFFFFFu; }
    constexpr bool operator==(const ContextId&) const = default;

    // Opening and closing on the calling thread.
    void open() const;
    void close() const;
    bool open_if_not_already() const;

    // Context properties (no need to open the context).
    Document* get_root_element() const;
    uiengine::Document* get_document() const;
    Element* get_autofocus_element() const;
    void set_autofocus_element(Element* element) const;
    Element* get_remembered_focus_element() const;
    bool captures_input() const;
    bool captures_mouse() const;
    void set_captures_input(bool captures) const;
    void set_captures_mouse(bool captures) const;

    // Resources of the context open on the calling thread.
    ResourceId create_resource_id(bool is_element) const;
    Style* add_resource(ResourceId id, std::unique_ptr<Style> resource) const;
    template <typename T, typename... Args>
    T* create_element(Element* parent, Args&&... args) const;
    Style* create_style() const;
    static Style* get_resource(ResourceId id);
    static Element* get_element(ResourceId id);
    void destroy_resource(ResourceId id) const;
    void destroy_resource(Element* element) const;
    void add_root_child(Element* element) const;
    Element* get_focused_element() const;

    // Work for the next UI frame.
    void queue_element_update(ResourceId id) const;
    void queue_set_text(Element* element, std::string text) const;
    void process_updates() const;
};

// A callback a mod registered on an element: its context, the guest
// function's address and the guest user data.
struct UICallback {
    ContextId context;
    std::uint32_t callback = 0;
    std::uint32_t userdata = 0;
};

} // namespace talvexui
