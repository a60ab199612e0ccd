#pragma once
// Slider: a horizontal value slider with a value label on its left and a
// track with a knob that the pointer or the Left and Right keys move. Its
// value is a double and is its element value.
//
// The value snaps to the step (when the step is not 0) and is not clamped to
// the range when set by a caller; the knob stays at the nearer end. Pointer
// and key changes call the value-changed callbacks; set_value never does.
// Non-finite values, ranges and steps are refused (the old one stays).
//
// The label, track, fill and knob are resources of the context open on the
// calling thread, made by the constructor and destroyed with the slider.
// Events and callbacks run on the UI thread.

#include <functional>
#include <vector>

#include "talvexui/clickable.h"
#include "talvexui/element.h"

namespace talvexui {

// How the label shows the value: Double "%.*f" with the precision, Percent
// "%d%%" and Integer "%d" of the value truncated toward zero (any value
// above 1 counts as Integer).
enum class SliderType : std::uint32_t { Double = 0, Percent = 1, Integer = 2 };

class Slider : public Element {
public:
    Slider(ResourceId id, Element* parent, SliderType type);

    // The one path that changes the value: snapping, then (unless forced)
    // nothing when unchanged, then the knob, the label and, when asked, the
    // value-changed callbacks.
    void set_value_internal(double v, bool force, bool notify);
    void set_value(double v) { set_value_internal(v, false, false); }
    double get_value_double() const { return value; }
    // Stored only; knob and label follow at the next value change.
    void set_min_value(double v);
    void set_max_value(double v);
    void set_step_value(double v);
    void set_precision(int p) { precision = p; }
    double get_min_value() const { return min_value; }
    double get_max_value() const { return max_value; }
    double get_step_value() const { return step_value; }
    void add_value_changed_callback(std::function<void(double value)> callback);
    void set_focus_callback(std::function<void(bool active)> callback);

    // A pointer at window x over the track: the value at that point of the
    // range, then focus. Ignored while the track has no width.
    void pointer_at(float x);
    // The knob's place in percent of the fill: (value - min) / (max - min)
    // clamped to [0, 1], and 0 for an empty range.
    double knob_ratio() const;

    void process_event(const Event& event) override;
    ElementValue get_value() override { return value; }
    // u32, float and double as double; the empty alternative does nothing.
    void set_value(const ElementValue& value) override;
    std::string_view get_type_name() override { return "Slider"; }

    Label* get_value_label() const { return value_label; }
    Clickable* get_track() const { return track; }
    Clickable* get_knob() const { return knob; }

private:
    void show_value(double v);

    SliderType type;
    Label* value_label = nullptr;
    Clickable* track = nullptr;
    Clickable* fill = nullptr;
    Clickable* knob = nullptr;
    double value = 50.0;
    double min_value = 0.0;
    double max_value = 100.0;
    double step_value = 0.0;
    int precision = 0;
    std::vector<std::function<void(double)>> value_changed_callbacks;
    std::function<void(bool)> focus_callback;
};

// The label text of a value (at most 31 characters).
std::string slider_label_text(SliderType type, double value, int precision);

} // namespace talvexui
