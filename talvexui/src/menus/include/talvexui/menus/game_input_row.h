#pragma once
// One row of the controls page: a game input's name, its two bindings as
// BindingButtons and a trailing icon button that clears both bindings (trash)
// or restores the device's defaults (reset).
//
// Pressing a binding button calls the row's bind callback with (input, slot)
// and toggles the button's recording mark: the label fades out and a red dot
// pulses inside a ring until the page, having seen the capture end, hands the
// row its bindings again (update_bindings). The row never reads the input
// layer itself.
//
// Created as resources of the context open on the calling thread; UI thread
// only.

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "talvexinput/game_input.h"
#include "talvexinput/input_field.h"
#include "talvexui/button.h"
#include "talvexui/element.h"

namespace talvexui {

// What the page knows of one game input when it builds its row.
struct GameInputContext {
    std::string name;
    std::string description;
    talvexinput::GameInput input = talvexinput::GameInput::Y_AXIS_POS;
    bool clearable = true; // trash button; false: reset button
};

// An invisible box 16 dp larger than its parent on every side: scrolling it
// into view keeps a margin around the parent visible.
class ScrollBuffer : public Element {
public:
    ScrollBuffer(ResourceId id, Element* parent);
    std::string_view get_type_name() override { return "ScrollBuffer"; }
};

class BindingButton : public Element {
public:
    BindingButton(ResourceId id, Element* parent, std::string binding_text);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "BindingButton"; }

    void add_pressed_callback(std::function<void()> callback);
    // The name the element tree shows for this button (its row names it).
    void set_debug_name(std::string text) { name = std::move(text); }
    // The display text of a binding: "UNKNOWN" shows the question icon
    // instead of the text; an empty text an empty button.
    void set_binding(std::string text);
    // The recording mark on or off; the label and icon keep their display.
    void set_recording(bool on);

    bool is_recording() const { return recording; }
    const std::string& get_binding_text() const { return binding_text; }
    Element* get_label() const { return label; }
    Svg* get_unknown_icon() const { return unknown_icon; }
    Element* get_recording_overlay() const { return recording_overlay; }
    Element* get_record_dot() const { return record_dot; }

    // The record dot's scale at `ms` milliseconds of the runtime's clock:
    // 0.85 + 0.075 sin(2 pi ms / 1500), a pulse of 1.5 s.
    static float record_dot_scale(std::int64_t ms);

private:
    bool recording = false;
    std::string binding_text;
    Element* label = nullptr;
    Svg* unknown_icon = nullptr;
    Element* recording_overlay = nullptr;
    Element* record_dot = nullptr;
    Element* record_ring = nullptr;
    Style hover_style {ResourceId {}};
    Style focus_style {ResourceId {}};
    Style disabled_style {ResourceId {}};
    Style hover_disabled_style {ResourceId {}};
    std::list<std::function<void()>> pressed_callbacks;
};

class GameInputRow : public Element {
public:
    GameInputRow(ResourceId id, Element* parent, const GameInputContext& context, std::function<void()> focus_callback,
        std::function<void(talvexinput::GameInput, int slot)> bind_callback,
        std::function<void(talvexinput::GameInput, bool reset)> clear_or_reset_callback);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "GameInputRow"; }

    // Ends the recording mark of every button and gives a button a new text
    // only when its binding differs from the one it shows.
    void update_bindings(const std::vector<talvexinput::InputField>& bindings);

    talvexinput::GameInput get_input() const { return input; }
    const std::array<talvexinput::InputField, 2>& get_shown_bindings() const { return shown_bindings; }
    const std::array<BindingButton*, 2>& get_binding_buttons() const { return binding_buttons; }
    IconButton* get_trailing_button() const { return trailing_button; }
    ScrollBuffer* get_scroll_buffer() const { return scroll_buffer; }

private:
    talvexinput::GameInput input;
    std::array<talvexinput::InputField, 2> shown_bindings {};
    ScrollBuffer* scroll_buffer = nullptr;
    std::array<BindingButton*, 2> binding_buttons {};
    IconButton* trailing_button = nullptr;
    Style active_style {ResourceId {}};
    std::function<void()> focus_callback;
};

} // namespace talvexui
