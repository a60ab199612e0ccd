#pragma once
// A configuration shown as a settings page: one row per option of its schema
// (a radio for an enumeration, a slider for a number, a text field for a
// string, a toggle for a bool), the description of the option under the
// pointer or focus, and for a configuration that requires confirmation an
// "Apply" button in the footer. Rows forward every change to the page, which
// sets it in the configuration; every UI frame the page applies the
// configuration's pending UI updates to its rows.
//
// UI thread only, with the page's context open. The configuration outlives
// the page.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "talvex/config.h"
#include "talvexui/button.h"
#include "talvexui/menus/config_page.h"
#include "talvexui/menus/toggle.h"
#include "talvexui/radio.h"
#include "talvexui/slider.h"
#include "talvexui/text_input.h"

namespace talvexui {

using OptionChangeCallback = std::function<void(const std::string& option_id, talvex::config::ConfigValue value)>;
using OptionHoverCallback = std::function<void(const std::string& option_id)>;

class ConfigOptionElement : public Element {
public:
    ConfigOptionElement(ResourceId id, Element* parent, std::string option_id, std::size_t option_index,
        const talvex::config::Config* config, OptionChangeCallback option_change_callback, OptionHoverCallback hover_callback);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ConfigOptionElement"; }

    // Shows the option's current value (temporary with confirmation, else
    // stored) without reporting a change.
    virtual void update_value() = 0;
    virtual void update_disabled() = 0;
    // A hidden row is not displayed and is disabled.
    void update_hidden();

    const std::string& get_option_id() const { return option_id; }
    Label* get_name_label() const { return name_label; }

protected:
    talvex::config::ConfigValue current_value() const;

    std::string option_id;
    std::size_t option_index = 0;
    const talvex::config::Config* config = nullptr;
    OptionChangeCallback option_change_callback;
    OptionHoverCallback hover_callback;
    Label* name_label = nullptr;
};

class ConfigOptionEnum : public ConfigOptionElement {
public:
    ConfigOptionEnum(ResourceId id, Element* parent, std::string option_id, std::size_t option_index, const talvex::config::Config* config,
        OptionChangeCallback option_change_callback, OptionHoverCallback hover_callback);
    std::string_view get_type_name() override { return "ConfigOptionEnum"; }
    void update_value() override;
    void update_disabled() override;
    void update_note();

    Radio* get_radio() const { return radio; }
    Label* get_note_label() const { return note_label; }

private:
    Radio* radio = nullptr;
    Label* note_label = nullptr;
};

class ConfigOptionNumber : public ConfigOptionElement {
public:
    ConfigOptionNumber(ResourceId id, Element* parent, std::string option_id, std::size_t option_index,
        const talvex::config::Config* config, OptionChangeCallback option_change_callback, OptionHoverCallback hover_callback);
    std::string_view get_type_name() override { return "ConfigOptionNumber"; }
    void update_value() override;
    void update_disabled() override;

    Slider* get_slider() const { return slider; }

private:
    Slider* slider = nullptr;
};

class ConfigOptionString : public ConfigOptionElement {
public:
    ConfigOptionString(ResourceId id, Element* parent, std::string option_id, std::size_t option_index,
        const talvex::config::Config* config, OptionChangeCallback option_change_callback, OptionHoverCallback hover_callback);
    std::string_view get_type_name() override { return "ConfigOptionString"; }
    void update_value() override;
    void update_disabled() override;

    TextInput* get_text_input() const { return text_input; }

private:
    TextInput* text_input = nullptr;
};

class ConfigOptionBool : public ConfigOptionElement {
public:
    ConfigOptionBool(ResourceId id, Element* parent, std::string option_id, std::size_t option_index, const talvex::config::Config* config,
        OptionChangeCallback option_change_callback, OptionHoverCallback hover_callback);
    std::string_view get_type_name() override { return "ConfigOptionBool"; }
    void update_value() override;
    void update_disabled() override;

    Toggle* get_toggle() const { return toggle; }

private:
    Toggle* toggle = nullptr;
};

class ConfigPageOptionsMenu : public ConfigPage {
public:
    ConfigPageOptionsMenu(ResourceId id, Element* parent, talvex::config::Config& config, bool description_is_markup);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ConfigPageOptionsMenu"; }

    void render_config_options();
    void render_confirmation_footer();
    void on_option_hover(const std::string& option_id);
    void on_option_change(const std::string& option_id, const talvex::config::ConfigValue& value);
    // Queues the next frame's update, then applies and drops the pending
    // UI updates taken from the configuration.
    void apply_option_updates();

    const std::vector<ConfigOptionElement*>& get_option_rows() const { return option_rows; }
    Element* get_description() const { return description; }
    Button* get_apply_button() const { return apply_button; }

private:
    void show_description(const std::string& text);

    talvex::config::Config* config = nullptr;
    bool description_is_markup = false;
    std::vector<ConfigOptionElement*> option_rows;
    Element* description = nullptr;
    std::string description_option_id;
    Button* apply_button = nullptr;
    OptionHoverCallback hover_callback;
    OptionChangeCallback option_change_callback;
};

} // namespace talvexui
