#pragma once
// Toggle: the on/off switch of the settings pages, a pill-shaped track whose
// round knob slides from the left (off) to the right (on) at up to 740 dp per
// second of the runtime's clock (nucleon::time_since_start), one step per UI
// frame. IconToggle adds an icon at each end, the one on the knob's side at
// full strength, and its own off colours.
//
// A click of an enabled toggle flips it, slides the knob and calls the
// checked callbacks; set_checked shows a stored value at once and calls
// nothing. Looks are conditional styles switched by the names "hover",
// "focus", "disabled" and "checked" on the toggle, its outline and its knob.
//
// Created as resources of the context open on the calling thread; events and
// callbacks run on the UI thread.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "talvexui/element.h"

namespace talvexui {

// Any value other than Small is taken as Large.
enum class ToggleSize : std::uint32_t { Small = 0, Large = 1 };

// The dimensions of a size, in dp.
struct ToggleMetrics {
    float width;
    float height;
    float knob_size;
    float inset;
    // The knob's left at rest: off and on (width - knob - inset).
    float knob_off;
    float knob_on;
    // IconToggle: the icons' size (knob - 2 x inset) and their distance from
    // their end (2 x inset), so each sits where the knob rests on its side.
    float icon_size;
    float icon_distance;
};
ToggleMetrics toggle_metrics(ToggleSize size);

// Theme colours of one state: border, hover and focus background, knob, and
// the knob while disabled.
struct TogglePalette {
    ThemeColor border;
    ThemeColor hover;
    ThemeColor knob;
    ThemeColor disabled_knob;
};

class Toggle : public Element {
public:
    // The slide's speed, dp per second.
    static constexpr float slide_speed = 740.0f;

    Toggle(ResourceId id, Element* parent, ToggleSize size);

    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Toggle"; }
    virtual TogglePalette get_unchecked_palette() const;
    virtual TogglePalette get_checked_palette() const;
    // The one path that changes the state: unless forced, nothing when it
    // is unchanged; with `animate` the knob slides from where it is, else it
    // jumps to its rest; with `notify` the checked callbacks hear the state.
    virtual void set_checked_state(bool checked, bool animate, bool force, bool notify);

    // Shows a stored value: no animation, no callbacks.
    void set_checked(bool checked) { set_checked_state(checked, false, false, false); }
    bool is_checked() const { return checked; }
    void add_checked_callback(std::function<void(bool)> callback);
    // Writes the palette of the off (false) or on (true) group into its
    // styles.
    void apply_palette(bool on_group);

    ToggleSize get_size() const { return size; }
    // The knob's left in dp.
    float get_knob_position() const { return knob_position; }
    Element* get_knob() const { return knob; }
    Element* get_outline() const { return outline; }
    Element* get_focus_border() const { return focus_border; }

private:
    // One part's styles in a state group.
    struct PartStyles {
        Style base {ResourceId {}};
        Style hover {ResourceId {}};
        Style focus {ResourceId {}};
        Style disabled {ResourceId {}};
    };
    // The toggle's, the knob's and the outline's styles of one group.
    struct GroupStyles {
        PartStyles self;
        PartStyles knob;
        PartStyles outline;
    };

    // The style name on the toggle, its outline and its knob.
    void set_part_style(std::string_view name, bool enable);
    void slide_step();
    float rest_position() const;

    Element* knob = nullptr;
    Element* outline = nullptr;
    Element* focus_border = nullptr;
    float knob_position = 0.0f;
    std::int64_t last_animation_time = 0;
    std::vector<std::function<void(bool)>> checked_callbacks;
    GroupStyles off_styles;
    GroupStyles on_styles;
    bool checked = false;
    ToggleSize size;
};

class IconToggle : public Toggle {
public:
    // Icons are paths in the assets folder (or image request names).
    IconToggle(ResourceId id, Element* parent, std::string_view left_icon_src, std::string_view right_icon_src, ToggleSize size);

    std::string_view get_type_name() override { return "IconToggle"; }
    TogglePalette get_unchecked_palette() const override;
    // The Toggle's, then the icons' opacities when forced or changed.
    void set_checked_state(bool checked, bool animate, bool force, bool notify) override;

    Element* get_left_icon() const { return left_icon; }
    Element* get_right_icon() const { return right_icon; }

private:
    void show_icon_opacities();

    Svg* left_icon = nullptr;
    Svg* right_icon = nullptr;
};

} // namespace talvexui
