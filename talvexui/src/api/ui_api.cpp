// The mod UI exports: contexts, element creation and removal, text, input
// values, callbacks, navigation and the style setters, and their
// registration.

#include "talvexui/ui_api.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <variant>

#include "talvex/guest_memory.h"
#include "talvex/heap.h"
#include "talvex/overlays.h"
#include "talvexui/button.h"
#include "talvexui/radio.h"
#include "talvexui/slider.h"
#include "talvexui/text_input.h"
#include "talvexui/ui_context.h"
#include "ui_api_support.h"

namespace talvexui::api {

namespace {

// ---- Contexts ------------------------------------------------------------------------------

TALVEXUI_EXPORT(talvexui_create_context) {
    // The mod receives the registry key as a bare 32-bit word and passes it back as argument 0,
    // from which arg_context rebuilds the ContextId. A result of 0xFFFFFFFF would read as the null
    // context.
    call.ret(create_context().slot_id);
}

// Opening is per thread. The exports that take an element or style id but no context, such as
// talvexui_set_text and the style setters, look the id up in the context opened here, so a mod
// calls this first.
TALVEXUI_EXPORT(talvexui_open_context) {
    call.arg_context(0).open();
}

// The counterpart of the open call, to be made on the same thread. Ids alone name nothing once
// their context is closed, because a lookup goes through the context open on the calling thread.
TALVEXUI_EXPORT(talvexui_close_context) {
    call.arg_context(0).close();
}

// The context argument is not read: the root has the same id in each context. The id therefore
// means something only together with a context, which is why the creators hand both to
// resolve_parent.
TALVEXUI_EXPORT(talvexui_context_root) {
    call.ret(id_root);
}

// A context the mod names for showing or hiding must still exist: one the
// UI destroyed (at its shut-down) is refused, naming the call.
ContextId live_context_arg(const Call& call) {
    const ContextId context = call.arg_context(0);
    // Only show and hide go through this check; the other exports use arg_context directly.
    if (!is_live_context(context)) {
        // One helper serves two exports, so __LINE__ is the same for both and call.name() is what
        // tells the mod author which call was wrong.
        call.fail(std::string("Fatal error in mod - ") + call.name() +
                " was given a UI context that does not exist (destroyed, or never created)",
            __LINE__);
    }
    return context;
}

// The liveness check is the argument expression, so it has finished before show_context starts.
TALVEXUI_EXPORT(talvexui_show_context) {
    show_context(live_context_arg(call));
}

TALVEXUI_EXPORT(talvexui_hide_context) {
    hide_context(live_context_arg(call));
}

// Any nonzero word counts as true, so 1 and 0xFFFFFFFF do the same. The flag is a property of the
// context itself and can be set without opening it.
TALVEXUI_EXPORT(talvexui_set_context_captures_input) {
    call.arg_context(0).set_captures_input(call.arg(1) != 0);
}

// Separate from the input flag: a mod that wants both captured makes both calls. The same nonzero
// rule applies.
TALVEXUI_EXPORT(talvexui_set_context_captures_mouse) {
    call.arg_context(0).set_captures_mouse(call.arg(1) != 0);
}

// A style takes no parent because it is a resource outside the element tree. Its id works with the
// style setters, which accept any resource, but not as the parent in talvexui_destroy_element,
// which insists on an element.
TALVEXUI_EXPORT(talvexui_create_style) {
    ret_resource(call, call.arg_context(0).create_style());
}

// ---- Creators -----------------------------------------------------------------------------------

TALVEXUI_EXPORT(talvexui_create_element) {
    const ContextId context = call.arg_context(0);
    // The parent is resolved before anything is created, since create_element needs the pointer.
    // The other creators below follow the same order: context, parent, further arguments,
    // creation, id returned.
    Element* parent = resolve_parent(call, context, call.arg(1));
    ret_resource(call, context.create_element<Element>(parent));
}

// Arguments: context, parent id, address of the text, style number.
TALVEXUI_EXPORT(talvexui_create_button) {
    const ContextId context = call.arg_context(0);
    Element* parent = resolve_parent(call, context, call.arg(1));
    // The text is read into a host string before the button is made, so construction works from a
    // copy and not from guest memory that the mod may reuse.
    const std::string text = call.string(call.arg(2));
    // The style number is cast unchanged, which makes the values of ButtonStyle part of the mod
    // interface: renumbering them would change existing mods. The size is not an argument; mods
    // get the large button.
    ret_resource(call, context.create_element<Button>(parent, text, static_cast<ButtonStyle>(call.arg(3)), large_button_size));
}

TALVEXUI_EXPORT(talvexui_create_label) {
    const ContextId context = call.arg_context(0);
    Element* parent = resolve_parent(call, context, call.arg(1));
    const std::string text = call.string(call.arg(2));
    // As with buttons, the number in argument 3 becomes the LabelStyle directly, so the order of
    // that enumeration has to stay fixed.
    ret_resource(call, context.create_element<Label>(parent, text, static_cast<LabelStyle>(call.arg(3))));
}

TALVEXUI_EXPORT(talvexui_create_textinput) {
    const ContextId context = call.arg_context(0);
    Element* parent = resolve_parent(call, context, call.arg(1));
    // The flag is all that separates this export from talvexui_create_passwordinput, which passes
    // false.
    ret_resource(call, context.create_element<TextInput>(parent, true));
}

TALVEXUI_EXPORT(talvexui_create_passwordinput) {
    const ContextId context = call.arg_context(0);
    Element* parent = resolve_parent(call, context, call.arg(1));
    // Also a TextInput, so the input text exports reach it through the same methods as a plain
    // text input.
    ret_resource(call, context.create_element<TextInput>(parent, false));
}

TALVEXUI_EXPORT(talvexui_create_labelradio) {
    const ContextId context = call.arg_context(0);
    Element* parent = resolve_parent(call, context, call.arg(1));
    // The radio starts without options and is filled below. A count of 0 skips the loop and
    // returns a radio to which this call added none.
    Radio* radio = context.create_element<Radio>(parent);
    // Guest address of an array of 32-bit words, each the guest address of one option's string.
    const std::uint32_t strings = call.arg(2);
    const std::uint32_t count = call.arg(3);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Two reads per option: the word at strings + 4 * i gives the string's address, then the
        // string itself is read. With strings at 0x80100000, option 2 takes its address from
        // 0x80100008. Options are added in array order.
        radio->add_option(call.string(call.word(strings + 4 * i)));
    }
    ret_resource(call, radio);
}

TALVEXUI_EXPORT(talvexui_create_slider) {
    const ContextId context = call.arg_context(0);
    Element* parent = resolve_parent(call, context, call.arg(1));
    // Arguments: context, parent id, slider type, minimum, maximum, step, initial value. The type
    // is given to the constructor; the numbers follow through setters.
    Slider* slider = context.create_element<Slider>(parent, static_cast<SliderType>(call.arg(2)));
    slider->set_min_value(call.arg_float(3));
    slider->set_max_value(call.arg_float(4));
    slider->set_step_value(call.arg_float(5));
    // The value comes last, so that set_value meets the mod's own range and step and not those the
    // slider was constructed with. Widening float to double is exact, so the cast changes nothing
    // in the number.
    slider->set_value(static_cast<double>(call.arg_float(6)));
    ret_resource(call, slider);
}

// Argument 0 is the parent and argument 1 the child to destroy. Naming the parent lets the call
// check the relation before anything is removed.
TALVEXUI_EXPORT(talvexui_destroy_element) {
    Style* resource = resolve_resource(call.arg(0));
    // resolve_resource also returns plain styles, so this test must come before the cast to
    // Element below; a style has no children to search.
    if (!resource->is_element()) {
        call.fail("Fatal error in mod - attempted to remove child from non-element or element not found in context", __LINE__);
    }
    auto* parent = static_cast<Element*>(resource);
    // Taken as a raw id and not resolved: the search below decides whether it names anything under
    // this parent.
    const ResourceId child_id {call.arg(1)};
    const std::vector<Element*>& children = parent->get_children();
    // Only direct children are searched, so a grandchild is refused. The comparison covers the
    // whole 32-bit id, unlike map lookups, which mask it to 30 bits: if the child's id is
    // 0x40000005, passing 5 does not match.
    const auto found = std::find_if(children.begin(), children.end(), [child_id](Element* e) { return e->get_resource_id() == child_id; });
    // The code below dereferences found, so it relies on fail not returning when the search comes
    // up empty.
    if (found == children.end()) {
        call.fail("Fatal error in mod - attempted to remove child from wrong parent", __LINE__);
    }
    // The slider's knob or a radio's option lives and dies with its parent,
    // which keeps a pointer to it.
    if ((*found)->is_part()) {
        call.fail("Fatal error in mod - attempted to remove an inner part of an element", __LINE__);
    }
    // children is a reference to the parent's own list, which this call changes. Neither children
    // nor found may be used after it.
    parent->remove_child(child_id, true);
}

// ---- Text and input values -----------------------------------------------------------------

TALVEXUI_EXPORT(talvexui_set_text) {
    Element* element =
        resolve_element(call, call.arg(0), "Fatal error in mod - attempted to set text of non-element or element not found in context", __LINE__);
    // The string is read after the element is resolved, so a call with both a bad id and a bad
    // address reports the id first.
    element->set_text(call.string(call.arg(1)));
}

// Shared by the integer and float getters; each passes its own __LINE__, which tells them apart in
// a report.
constexpr const char* get_value_message = "Fatal error in mod - attempted to get value of non-element or element not found in context";
constexpr const char* set_value_message = "Fatal error in mod - attempted to set value of non-element or element not found in context";

TALVEXUI_EXPORT(talvexui_get_input_value_u32) {
    call.ret(resolve_element(call, call.arg(0), get_value_message, __LINE__)->get_input_value_u32());
}

// Goes back through ret_float, the float counterpart of ret, so that the fraction is kept.
TALVEXUI_EXPORT(talvexui_get_input_value_float) {
    call.ret_float(resolve_element(call, call.arg(0), get_value_message, __LINE__)->get_input_value_float());
}

TALVEXUI_EXPORT(talvexui_get_input_text) {
    Element* element = resolve_element(
        call, call.arg(0), "Fatal error in mod - attempted to get input text of non-element or element not found in context", __LINE__);
    // A host copy, so the size used for the allocation and the bytes written below come from the
    // same text.
    const std::string text = element->get_input_text();
    // One byte more than the text for the terminator: "abc" takes 4 bytes and an empty text still
    // takes 1. Nothing here frees the block or remembers it, so it belongs to the mod. The text of
    // a delivered event differs: its block is freed as soon as the callback returns.
    auto* block = static_cast<std::uint8_t*>(talvex::alloc_guest_memory(call.rdram(), text.size() + 1));
    // Here a full guest heap is an error, whereas callback delivery only warns and passes the
    // event on without its text.
    if (block == nullptr) {
        call.fail("Fatal error in mod - the guest heap has no room for the input text (" + std::to_string(text.size() + 1) + " bytes)",
            __LINE__);
    }
    // The mod cannot use a host pointer. The block's offset within rdram plus guest_base gives the
    // address it sees: a block 0x1000 bytes into rdram becomes guest_base + 0x1000.
    const std::uint32_t address = talvex::guest_base + static_cast<std::uint32_t>(block - call.rdram());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Written byte by byte through store_u8 and not copied onto block, so how guest memory is
        // laid out on the host stays the accessor's concern.
        talvex::store_u8(call.rdram(), address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(text[i]));
    }
    // The terminator lands on the last byte of the block, the one added to the size above.
    talvex::store_u8(call.rdram(), address + static_cast<std::uint32_t>(text.size()), 0);
    call.ret(address);
}

// ElementValue picks its alternative from the static type of the initialiser. arg yields an
// integer word, so the element receives the std::uint32_t alternative.
TALVEXUI_EXPORT(talvexui_set_input_value_u32) {
    resolve_element(call, call.arg(0), set_value_message, __LINE__)->set_value(ElementValue {call.arg(1)});
}

// The same slot as the integer setter, but arg_float makes the variant hold a float. Reading the
// argument with arg instead would store the bit pattern as an integer: 1.0 would arrive as
// 0x3F800000.
TALVEXUI_EXPORT(talvexui_set_input_value_float) {
    resolve_element(call, call.arg(0), set_value_message, __LINE__)->set_value(ElementValue {call.arg_float(1)});
}

TALVEXUI_EXPORT(talvexui_set_input_text) {
    Element* element = resolve_element(
        call, call.arg(0), "Fatal error in mod - attempted to set input text of non-element or element not found in context", __LINE__);
    // Text has a method of its own because ElementValue has no string alternative.
    element->set_input_text(call.string(call.arg(1)));
}

// ---- Callbacks and navigation ----------------------------------------------------------------

TALVEXUI_EXPORT(talvexui_register_callback) {
    // The context open at registration is stored with the callback. Delivery later uses it to
    // check that the element still exists, and drops the event if the context or the element is
    // gone.
    const ContextId context = get_current_context();
    Element* element = resolve_element(
        call, call.arg(0), "Fatal error in mod - attempted to register callback on non-element or element not found in context", __LINE__);
    // Argument 1 is the guest function's address and argument 2 the user data. The function is not
    // called here: queued events reach it on a game thread, with the element id in a0, the address
    // of the event record in a1 and this user data in a2.
    element->register_callback(context, call.arg(1), call.arg(2));
}

// Shared by the three navigation exports for the element being changed; the target of
// talvexui_set_nav has its own message.
constexpr const char* nav_message = "Fatal error in mod - attempted to set navigation on non-element or element not found in context";

TALVEXUI_EXPORT(talvexui_set_nav_auto) {
    get_current_context();
    // The direction is passed by number: 0 up, 1 right, 2 down, 3 left.
    resolve_element(call, call.arg(0), nav_message, __LINE__)->set_nav_auto(static_cast<NavDirection>(call.arg(1)));
}

TALVEXUI_EXPORT(talvexui_set_nav_none) {
    get_current_context();
    resolve_element(call, call.arg(0), nav_message, __LINE__)->set_nav_none(static_cast<NavDirection>(call.arg(1)));
}

TALVEXUI_EXPORT(talvexui_set_nav) {
    get_current_context();
    Element* element = resolve_element(call, call.arg(0), nav_message, __LINE__);
    // The target is argument 2, after the direction. It is resolved in the same way as the
    // element, with no context named, so both ids are looked up in the context open on this
    // thread.
    Element* target = resolve_element(call, call.arg(2),
        "Fatal error in mod - attempted to set element navigation to non-element or target element not found in context", __LINE__);
    element->set_nav(static_cast<NavDirection>(call.arg(1)), target);
}

// ---- Style setters ----------------------------------------------------------------------------
// Each resolves a0 as a resource (no element check, no test of -1) and
// forwards to one Style operation.

#define TALVEXUI_LENGTH_SETTER(name, operation)                                                                                        \
    TALVEXUI_EXPORT(name) {                                                                                                            \
        resolve_resource(call.arg(0))->operation(call.arg_float(1), static_cast<Unit>(call.arg(2)));                                   \
    }
// For settings without a value. They need exports of their own because Unit has only Px, Dp and
// Percent, so a length call cannot express auto.
#define TALVEXUI_AUTO_SETTER(name, operation)                                                                                          \
    TALVEXUI_EXPORT(name) {                                                                                                            \
        resolve_resource(call.arg(0))->operation();                                                                                    \
    }
// For plain factors, which carry no unit; argument 2 is not read.
#define TALVEXUI_NUMBER_SETTER(name, operation)                                                                                        \
    TALVEXUI_EXPORT(name) {                                                                                                            \
        resolve_resource(call.arg(0))->operation(call.arg_float(1));                                                                   \
    }
// Argument 1 is turned into a colour by call.colour. The style is resolved in a statement of its
// own, so a bad id shows up before the colour is read.
#define TALVEXUI_COLOUR_SETTER(name, operation)                                                                                        \
    TALVEXUI_EXPORT(name) {                                                                                                            \
        Style* style = resolve_resource(call.arg(0));                                                                                  \
        style->operation(call.colour(call.arg(1)));                                                                                    \
    }
// The type parameter names the enumeration the word is cast to, so those enumerations must keep
// their numbers. It need not be an enumeration: talvexui_set_font_weight passes std::uint32_t and
// forwards the number itself.
#define TALVEXUI_KEYWORD_SETTER(name, operation, type)                                                                                 \
    TALVEXUI_EXPORT(name) {                                                                                                            \
        resolve_resource(call.arg(0))->operation(static_cast<type>(call.arg(1)));                                                      \
    }

TALVEXUI_LENGTH_SETTER(talvexui_set_left, set_left)
TALVEXUI_LENGTH_SETTER(talvexui_set_top, set_top)
TALVEXUI_LENGTH_SETTER(talvexui_set_right, set_right)
TALVEXUI_LENGTH_SETTER(talvexui_set_bottom, set_bottom)
TALVEXUI_LENGTH_SETTER(talvexui_set_width, set_width)
TALVEXUI_LENGTH_SETTER(talvexui_set_height, set_height)
TALVEXUI_LENGTH_SETTER(talvexui_set_min_width, set_min_width)
TALVEXUI_LENGTH_SETTER(talvexui_set_min_height, set_min_height)
TALVEXUI_LENGTH_SETTER(talvexui_set_max_width, set_max_width)
TALVEXUI_LENGTH_SETTER(talvexui_set_max_height, set_max_height)
TALVEXUI_LENGTH_SETTER(talvexui_set_padding, set_padding)
TALVEXUI_LENGTH_SETTER(talvexui_set_padding_left, set_padding_left)
TALVEXUI_LENGTH_SETTER(talvexui_set_padding_top, set_padding_top)
TALVEXUI_LENGTH_SETTER(talvexui_set_padding_right, set_padding_right)
TALVEXUI_LENGTH_SETTER(talvexui_set_padding_bottom, set_padding_bottom)
TALVEXUI_LENGTH_SETTER(talvexui_set_margin, set_margin)
TALVEXUI_LENGTH_SETTER(talvexui_set_margin_left, set_margin_left)
TALVEXUI_LENGTH_SETTER(talvexui_set_margin_top, set_margin_top)
TALVEXUI_LENGTH_SETTER(talvexui_set_margin_right, set_margin_right)
TALVEXUI_LENGTH_SETTER(talvexui_set_margin_bottom, set_margin_bottom)
TALVEXUI_LENGTH_SETTER(talvexui_set_border_width, set_border_width)
TALVEXUI_LENGTH_SETTER(talvexui_set_border_left_width, set_border_left_width)
TALVEXUI_LENGTH_SETTER(talvexui_set_border_top_width, set_border_top_width)
TALVEXUI_LENGTH_SETTER(talvexui_set_border_right_width, set_border_right_width)
TALVEXUI_LENGTH_SETTER(talvexui_set_border_bottom_width, set_border_bottom_width)
TALVEXUI_LENGTH_SETTER(talvexui_set_border_radius, set_border_radius)
TALVEXUI_LENGTH_SETTER(talvexui_set_border_top_left_radius, set_border_top_left_radius)
TALVEXUI_LENGTH_SETTER(talvexui_set_border_top_right_radius, set_border_top_right_radius)
TALVEXUI_LENGTH_SETTER(talvexui_set_border_bottom_left_radius, set_border_bottom_left_radius)
TALVEXUI_LENGTH_SETTER(talvexui_set_border_bottom_right_radius, set_border_bottom_right_radius)
TALVEXUI_LENGTH_SETTER(talvexui_set_flex_basis, set_flex_basis)
TALVEXUI_LENGTH_SETTER(talvexui_set_font_size, set_font_size)
TALVEXUI_LENGTH_SETTER(talvexui_set_letter_spacing, set_letter_spacing)
TALVEXUI_LENGTH_SETTER(talvexui_set_line_height, set_line_height)
TALVEXUI_LENGTH_SETTER(talvexui_set_gap, set_gap)
TALVEXUI_LENGTH_SETTER(talvexui_set_row_gap, set_row_gap)
TALVEXUI_LENGTH_SETTER(talvexui_set_column_gap, set_column_gap)

TALVEXUI_AUTO_SETTER(talvexui_set_width_auto, set_width_auto)
TALVEXUI_AUTO_SETTER(talvexui_set_height_auto, set_height_auto)
TALVEXUI_AUTO_SETTER(talvexui_set_margin_auto, set_margin_auto)
TALVEXUI_AUTO_SETTER(talvexui_set_margin_left_auto, set_margin_left_auto)
TALVEXUI_AUTO_SETTER(talvexui_set_margin_top_auto, set_margin_top_auto)
TALVEXUI_AUTO_SETTER(talvexui_set_margin_right_auto, set_margin_right_auto)
TALVEXUI_AUTO_SETTER(talvexui_set_margin_bottom_auto, set_margin_bottom_auto)
TALVEXUI_AUTO_SETTER(talvexui_set_flex_basis_auto, set_flex_basis_auto)

TALVEXUI_NUMBER_SETTER(talvexui_set_opacity, set_opacity)
TALVEXUI_NUMBER_SETTER(talvexui_set_flex_grow, set_flex_grow)
TALVEXUI_NUMBER_SETTER(talvexui_set_flex_shrink, set_flex_shrink)

TALVEXUI_COLOUR_SETTER(talvexui_set_background_color, set_background_color)
TALVEXUI_COLOUR_SETTER(talvexui_set_border_color, set_border_color)
TALVEXUI_COLOUR_SETTER(talvexui_set_border_left_color, set_border_left_color)
TALVEXUI_COLOUR_SETTER(talvexui_set_border_top_color, set_border_top_color)
TALVEXUI_COLOUR_SETTER(talvexui_set_border_right_color, set_border_right_color)
TALVEXUI_COLOUR_SETTER(talvexui_set_border_bottom_color, set_border_bottom_color)
TALVEXUI_COLOUR_SETTER(talvexui_set_color, set_color)

TALVEXUI_KEYWORD_SETTER(talvexui_set_visibility, set_visibility, Visibility)
TALVEXUI_KEYWORD_SETTER(talvexui_set_position, set_position, Position)
TALVEXUI_KEYWORD_SETTER(talvexui_set_cursor, set_cursor, Cursor)
TALVEXUI_KEYWORD_SETTER(talvexui_set_display, set_display, Display)
TALVEXUI_KEYWORD_SETTER(talvexui_set_justify_content, set_justify_content, JustifyContent)
TALVEXUI_KEYWORD_SETTER(talvexui_set_flex_direction, set_flex_direction, FlexDirection)
TALVEXUI_KEYWORD_SETTER(talvexui_set_align_items, set_align_items, AlignItems)
TALVEXUI_KEYWORD_SETTER(talvexui_set_overflow, set_overflow, Overflow)
TALVEXUI_KEYWORD_SETTER(talvexui_set_overflow_x, set_overflow_x, Overflow)
TALVEXUI_KEYWORD_SETTER(talvexui_set_overflow_y, set_overflow_y, Overflow)
TALVEXUI_KEYWORD_SETTER(talvexui_set_font_style, set_font_style, FontStyle)
TALVEXUI_KEYWORD_SETTER(talvexui_set_font_weight, set_font_weight, std::uint32_t)
TALVEXUI_KEYWORD_SETTER(talvexui_set_text_align, set_text_align, TextAlign)
TALVEXUI_KEYWORD_SETTER(talvexui_set_drag, set_drag, Drag)
TALVEXUI_KEYWORD_SETTER(talvexui_set_tab_index, set_tab_index, TabIndex)

#undef TALVEXUI_LENGTH_SETTER
#undef TALVEXUI_AUTO_SETTER
#undef TALVEXUI_NUMBER_SETTER
#undef TALVEXUI_COLOUR_SETTER
#undef TALVEXUI_KEYWORD_SETTER

} // namespace

} // namespace talvexui::api

namespace talvexui {

namespace {

// The context, element, style and input exports in registration order.
const std::vector<api::Export>& element_exports() {
    using namespace api;
// The name string is made from the function's identifier, so the name a mod imports and the
// function behind it cannot drift apart.
#define TALVEXUI_ENTRY(name) Export {#name, name}
    // Built on the first call and kept for the life of the program, so registration and
    // ui_export_names work from the same list in the same order. The functions have internal
    // linkage, which is why their table stands in the same source file.
    static const std::vector<Export> exports = {
        TALVEXUI_ENTRY(talvexui_create_context),
        TALVEXUI_ENTRY(talvexui_open_context),
        TALVEXUI_ENTRY(talvexui_close_context),
        TALVEXUI_ENTRY(talvexui_context_root),
        TALVEXUI_ENTRY(talvexui_show_context),
        TALVEXUI_ENTRY(talvexui_hide_context),
        TALVEXUI_ENTRY(talvexui_set_context_captures_input),
        TALVEXUI_ENTRY(talvexui_set_context_captures_mouse),
        TALVEXUI_ENTRY(talvexui_create_style),
        TALVEXUI_ENTRY(talvexui_create_element),
        TALVEXUI_ENTRY(talvexui_destroy_element),
        TALVEXUI_ENTRY(talvexui_create_button),
        TALVEXUI_ENTRY(talvexui_create_label),
        TALVEXUI_ENTRY(talvexui_create_textinput),
        TALVEXUI_ENTRY(talvexui_create_passwordinput),
        TALVEXUI_ENTRY(talvexui_create_labelradio),
        TALVEXUI_ENTRY(talvexui_create_slider),
        TALVEXUI_ENTRY(talvexui_set_visibility),
        TALVEXUI_ENTRY(talvexui_set_position),
        TALVEXUI_ENTRY(talvexui_set_left),
        TALVEXUI_ENTRY(talvexui_set_top),
        TALVEXUI_ENTRY(talvexui_set_right),
        TALVEXUI_ENTRY(talvexui_set_bottom),
        TALVEXUI_ENTRY(talvexui_set_width),
        TALVEXUI_ENTRY(talvexui_set_width_auto),
        TALVEXUI_ENTRY(talvexui_set_height),
        TALVEXUI_ENTRY(talvexui_set_height_auto),
        TALVEXUI_ENTRY(talvexui_set_min_width),
        TALVEXUI_ENTRY(talvexui_set_min_height),
        TALVEXUI_ENTRY(talvexui_set_max_width),
        TALVEXUI_ENTRY(talvexui_set_max_height),
        TALVEXUI_ENTRY(talvexui_set_padding),
        TALVEXUI_ENTRY(talvexui_set_padding_left),
        TALVEXUI_ENTRY(talvexui_set_padding_top),
        TALVEXUI_ENTRY(talvexui_set_padding_right),
        TALVEXUI_ENTRY(talvexui_set_padding_bottom),
        TALVEXUI_ENTRY(talvexui_set_margin),
        TALVEXUI_ENTRY(talvexui_set_margin_left),
        TALVEXUI_ENTRY(talvexui_set_margin_top),
        TALVEXUI_ENTRY(talvexui_set_margin_right),
        TALVEXUI_ENTRY(talvexui_set_margin_bottom),
        TALVEXUI_ENTRY(talvexui_set_margin_auto),
        TALVEXUI_ENTRY(talvexui_set_margin_left_auto),
        TALVEXUI_ENTRY(talvexui_set_margin_top_auto),
        TALVEXUI_ENTRY(talvexui_set_margin_right_auto),
        TALVEXUI_ENTRY(talvexui_set_margin_bottom_auto),
        TALVEXUI_ENTRY(talvexui_set_border_width),
        TALVEXUI_ENTRY(talvexui_set_border_left_width),
        TALVEXUI_ENTRY(talvexui_set_border_top_width),
        TALVEXUI_ENTRY(talvexui_set_border_right_width),
        TALVEXUI_ENTRY(talvexui_set_border_bottom_width),
        TALVEXUI_ENTRY(talvexui_set_border_radius),
        TALVEXUI_ENTRY(talvexui_set_border_top_left_radius),
        TALVEXUI_ENTRY(talvexui_set_border_top_right_radius),
        TALVEXUI_ENTRY(talvexui_set_border_bottom_left_radius),
        TALVEXUI_ENTRY(talvexui_set_border_bottom_right_radius),
        TALVEXUI_ENTRY(talvexui_set_background_color),
        TALVEXUI_ENTRY(talvexui_set_border_color),
        TALVEXUI_ENTRY(talvexui_set_border_left_color),
        TALVEXUI_ENTRY(talvexui_set_border_top_color),
        TALVEXUI_ENTRY(talvexui_set_border_right_color),
        TALVEXUI_ENTRY(talvexui_set_border_bottom_color),
        TALVEXUI_ENTRY(talvexui_set_color),
        TALVEXUI_ENTRY(talvexui_set_cursor),
        TALVEXUI_ENTRY(talvexui_set_opacity),
        TALVEXUI_ENTRY(talvexui_set_display),
        TALVEXUI_ENTRY(talvexui_set_justify_content),
        TALVEXUI_ENTRY(talvexui_set_flex_grow),
        TALVEXUI_ENTRY(talvexui_set_flex_shrink),
        TALVEXUI_ENTRY(talvexui_set_flex_basis_auto),
        TALVEXUI_ENTRY(talvexui_set_flex_basis),
        TALVEXUI_ENTRY(talvexui_set_flex_direction),
        TALVEXUI_ENTRY(talvexui_set_align_items),
        TALVEXUI_ENTRY(talvexui_set_overflow),
        TALVEXUI_ENTRY(talvexui_set_overflow_x),
        TALVEXUI_ENTRY(talvexui_set_overflow_y),
        TALVEXUI_ENTRY(talvexui_set_text),
        TALVEXUI_ENTRY(talvexui_set_font_size),
        TALVEXUI_ENTRY(talvexui_set_letter_spacing),
        TALVEXUI_ENTRY(talvexui_set_line_height),
        TALVEXUI_ENTRY(talvexui_set_font_style),
        TALVEXUI_ENTRY(talvexui_set_font_weight),
        TALVEXUI_ENTRY(talvexui_set_text_align),
        TALVEXUI_ENTRY(talvexui_set_gap),
        TALVEXUI_ENTRY(talvexui_set_row_gap),
        TALVEXUI_ENTRY(talvexui_set_column_gap),
        TALVEXUI_ENTRY(talvexui_set_drag),
        TALVEXUI_ENTRY(talvexui_set_tab_index),
        TALVEXUI_ENTRY(talvexui_get_input_value_u32),
        TALVEXUI_ENTRY(talvexui_get_input_value_float),
        TALVEXUI_ENTRY(talvexui_get_input_text),
        TALVEXUI_ENTRY(talvexui_set_input_value_u32),
        TALVEXUI_ENTRY(talvexui_set_input_value_float),
        TALVEXUI_ENTRY(talvexui_set_input_text),
        TALVEXUI_ENTRY(talvexui_set_nav_auto),
        TALVEXUI_ENTRY(talvexui_set_nav_none),
        TALVEXUI_ENTRY(talvexui_set_nav),
        TALVEXUI_ENTRY(talvexui_register_callback),
    };
#undef TALVEXUI_ENTRY
    // A reference to the static vector, so callers may keep its address, as ui_export_names does
    // during its loop.
    return exports;
}

} // namespace

// Makes the UI available to mods in three steps: the exports of the table above, then the image
// exports, then the hook that delivers callbacks.
void register_ui_exports() {
    for (const api::Export& entry : element_exports()) {
        talvex::overlays::register_export(entry.name, entry.function);
    }
    register_image_exports();
    // Sets the frame swap hook, through which queued callbacks are run. Registering a callback
    // only stores it on the element; this hook is what carries its events to mod code.
    install_ui_callback_delivery();
}

// Lists the names without registering anything: first the table above, then the image exports, the
// order in which register_ui_exports takes them.
std::vector<std::string> ui_export_names() {
    std::vector<std::string> names;
    // Looping over addresses avoids copying the two tables. Both must have the same vector type,
    // or the braced list has no single element type to deduce.
    for (const auto* table : {&element_exports(), &api::image_exports()}) {
        for (const api::Export& entry : *table) {
            names.emplace_back(entry.name);
        }
    }
    return names;
}

} // namespace talvexui
