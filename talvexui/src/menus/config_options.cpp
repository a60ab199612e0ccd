// Option rows and the options page that shows a configuration.

#include "talvexui/menus/config_options.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "talvexui/theme.h"
#include "talvexui/ui_context.h"

namespace talvexui {

using talvex::config::Config;
using talvex::config::ConfigOptionType;
using talvex::config::ConfigOptionUpdateType;
using talvex::config::ConfigValue;

// ---- Rows -----------------------------------------------------------------------------

ConfigOptionElement::ConfigOptionElement(ResourceId id, Element* parent, std::string option_id_, std::size_t option_index_,
    const Config* config_, OptionChangeCallback option_change_callback_, OptionHoverCallback hover_callback_)
    : Element(id, parent, event_bit(EventType::Focus) | event_bit(EventType::Hover), "div", false), option_id(std::move(option_id_)),
      option_index(option_index_), config(config_), option_change_callback(std::move(option_change_callback_)),
      hover_callback(std::move(hover_callback_)) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    // Children stack in creation order, so the label made below sits above whatever control the
    // derived constructor adds afterwards.
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::FlexStart);
    set_justify_content(JustifyContent::FlexStart);
    set_padding(12.0f);
    set_height_auto();
    set_width(100.0f, Unit::Percent);
    set_as_navigation_container(NavigationType::Spatial);
    const std::string& name = config->get_option(option_index).name;
    name_label = get_current_context().create_element<Label>(this, std::string_view(name), Typography {4});
    // A nameless row keeps its empty label but drops the 12-unit top padding and gets no label
    // margin here, which avoids a blank band above the control.
    if (name.empty()) {
        set_padding_top(0.0f);
    } else {
        name_label->set_margin_bottom(8.0f);
    }
    update_hidden();
}

// A hidden row is both taken out of the layout and disabled. The state is read from the
// configuration on every call, so a caller only has to say that something changed, not what.
void ConfigOptionElement::update_hidden() {
    const bool hidden = config->is_option_hidden(option_index);
    set_display(hidden ? Display::None : Display::Flex);
    set_enabled(!hidden);
}

// With requires_confirmation the row shows the temporary value, so edits that are still waiting
// for Apply stay visible when the row is refreshed. Without it there is no pending stage and the
// stored value is read. The caller unpacks the result with std::get, which throws if the variant
// holds a type other than the row's own.
ConfigValue ConfigOptionElement::current_value() const {
    const std::string& id = config->get_option(option_index).id;
    return config->requires_confirmation ? config->get_temp_option_value(id) : config->get_option_value(id);
}

// Both focus and hover report this option as the one to describe. Events with active unset are
// ignored here; clearing the description is left to the page.
void ConfigOptionElement::process_event(const Event& event) {
    if (event.type == EventType::Focus && std::get<EventFocus>(event.variant).active) {
        hover_callback(option_id);
        // Only focus scrolls the list, since navigation can land on a row outside the visible
        // part. Hover leaves the list where it is.
        scroll_into_view();
    } else if (event.type == EventType::Hover && std::get<EventHover>(event.variant).active) {
        hover_callback(option_id);
    }
}

// Places the radio and its note side by side below the label, then fills them from the
// configuration. The entries must be in the radio before the update calls at the end, because
// update_value selects by position and update_disabled walks the radio's options.
ConfigOptionEnum::ConfigOptionEnum(ResourceId id, Element* parent, std::string option_id_, std::size_t option_index_, const Config* config_,
    OptionChangeCallback option_change_callback_, OptionHoverCallback hover_callback_)
    : ConfigOptionElement(
          id, parent, std::move(option_id_), option_index_, config_, std::move(option_change_callback_), std::move(hover_callback_)) {
    const ContextId context = get_current_context();
    Element* line = context.create_element<Element>(this, 0u, "div", false);
    line->set_display(Display::Flex);
    line->set_flex_direction(FlexDirection::Row);
    line->set_align_items(AlignItems::Center);
    line->set_justify_content(JustifyContent::FlexStart);
    line->set_width(100.0f, Unit::Percent);
    line->set_gap(12.0f);
    // Replaces the margin chosen by the base constructor, for named and nameless rows alike.
    name_label->set_margin_bottom(4.0f);
    radio = context.create_element<Radio>(line);
    // The radio takes focus itself, so it reports the option through its own callback in addition
    // to the row's process_event.
    radio->set_focus_callback([this](bool active) {
        if (active) {
            hover_callback(option_id);
        }
    });
    // The radio speaks in positions while the configuration stores entry values, so the index is
    // translated here. With entries valued 5 and 9, index 1 reports 9.
    radio->add_index_changed_callback([this](std::uint32_t index) {
        const auto& entries = std::get<talvex::config::ConfigOptionEnum>(config->get_option(option_index).variant).options;
        // update_value can select a position one past the last entry, so an index outside the list
        // must be dropped before it is used to read an entry.
        if (index < entries.size()) {
            option_change_callback(option_id, ConfigValue {entries[index].value});
        }
    });
    note_label = context.create_element<Label>(line, std::string_view {}, Typography {6});
    note_label->set_color(ThemeColor::Primary);
    // Entries are added in schema order, which makes a radio index equal to the entry's position.
    // Both update_value and the index callback rely on that match.
    for (const talvex::config::EnumOption& entry :
        std::get<talvex::config::ConfigOptionEnum>(config->get_option(option_index).variant).options) {
        radio->add_option(entry.name);
    }
    update_value();
    update_note();
    update_disabled();
}

// Does the reverse of the index callback: it searches the entries for the current value and
// selects the position found. With entries valued 5 and 9 and a current value of 9, the loop stops
// at position 1. If two entries share a value, the first is selected.
void ConfigOptionEnum::update_value() {
    const std::uint32_t value = std::get<std::uint32_t>(current_value());
    const auto& entries = std::get<talvex::config::ConfigOptionEnum>(config->get_option(option_index).variant).options;
    std::uint32_t position = 0;
    while (position < entries.size() && entries[position].value != value) {
        ++position;
    }
    // When no entry matches, position equals the number of entries here, so the radio is given an
    // index that belongs to none of them.
    radio->set_index(position);
}

void ConfigOptionEnum::update_note() {
    note_label->set_text(config->get_option_note(option_index));
}

void ConfigOptionEnum::update_disabled() {
    const std::vector<RadioOption*>& options = radio->get_options();
    // With no radio options there is nothing to switch, so the configuration is not consulted.
    if (options.empty()) {
        return;
    }
    // The row-wide flag is combined with each entry's own flag rather than replacing it. When the
    // whole option is enabled again, entries that are disabled individually therefore stay
    // disabled.
    const bool whole = config->is_option_disabled(option_index);
    for (std::size_t i = 0; i < options.size(); ++i) {
        options[i]->set_enabled(!whole && !config->is_enum_option_value_disabled(option_index, static_cast<std::uint32_t>(i)));
    }
}

ConfigOptionNumber::ConfigOptionNumber(ResourceId id, Element* parent, std::string option_id_, std::size_t option_index_,
    const Config* config_, OptionChangeCallback option_change_callback_, OptionHoverCallback hover_callback_)
    : ConfigOptionElement(
          id, parent, std::move(option_id_), option_index_, config_, std::move(option_change_callback_), std::move(hover_callback_)) {
    const auto& number = std::get<talvex::config::ConfigOptionNumber>(config->get_option(option_index).variant);
    // The slider type is fixed at construction from the schema's percent flag; later updates
    // change only the value.
    slider = get_current_context().create_element<Slider>(this, number.percent ? SliderType::Percent : SliderType::Double);
    slider->set_width(100.0f, Unit::Percent);
    slider->set_max_width(512.0f);
    // Range, step and precision are in place before update_value runs, so the first value is set
    // on a slider that already has its final limits.
    slider->set_min_value(number.min);
    slider->set_max_value(number.max);
    slider->set_step_value(number.step);
    slider->set_precision(number.precision);
    slider->add_value_changed_callback([this](double value) { option_change_callback(option_id, ConfigValue {value}); });
    slider->set_focus_callback([this](bool active) {
        if (active) {
            hover_callback(option_id);
        }
    });
    update_value();
    update_disabled();
}

// The value must be held as a double, the same type the slider callback reports; std::get throws
// std::bad_variant_access for another type, including an integer.
void ConfigOptionNumber::update_value() {
    slider->set_value(std::get<double>(current_value()));
}

void ConfigOptionNumber::update_disabled() {
    set_enabled(!config->is_option_disabled(option_index));
}

ConfigOptionString::ConfigOptionString(ResourceId id, Element* parent, std::string option_id_, std::size_t option_index_,
    const Config* config_, OptionChangeCallback option_change_callback_, OptionHoverCallback hover_callback_)
    : ConfigOptionElement(
          id, parent, std::move(option_id_), option_index_, config_, std::move(option_change_callback_), std::move(hover_callback_)) {
    name_label->set_margin_bottom(4.0f);
    text_input = get_current_context().create_element<TextInput>(this, true);
    text_input->set_width(100.0f, Unit::Percent);
    text_input->set_max_width(100.0f, Unit::Percent);
    // The initial text is set before the change callback is added, so filling the field cannot be
    // reported as an edit.
    update_value();
    text_input->add_text_changed_callback([this](const std::string& text) { option_change_callback(option_id, ConfigValue {text}); });
    text_input->set_focus_callback([this](bool active) {
        if (active) {
            hover_callback(option_id);
        }
    });
}

void ConfigOptionString::update_value() {
    text_input->set_text(std::get<std::string>(current_value()));
}

void ConfigOptionString::update_disabled() {
    text_input->set_enabled(!config->is_option_disabled(option_index));
}

// Does not apply the disabled state itself; the page calls update_disabled on every row once it
// has been constructed.
ConfigOptionBool::ConfigOptionBool(ResourceId id, Element* parent, std::string option_id_, std::size_t option_index_, const Config* config_,
    OptionChangeCallback option_change_callback_, OptionHoverCallback hover_callback_)
    : ConfigOptionElement(
          id, parent, std::move(option_id_), option_index_, config_, std::move(option_change_callback_), std::move(hover_callback_)) {
    name_label->set_margin_bottom(4.0f);
    toggle = get_current_context().create_element<Toggle>(this, ToggleSize::Small);
    // Set before the checked callback exists, so showing the stored state does not write it back
    // to the configuration.
    update_value();
    toggle->add_checked_callback([this](bool checked) { option_change_callback(option_id, ConfigValue {checked}); });
}

void ConfigOptionBool::update_value() {
    toggle->set_checked(std::get<bool>(current_value()));
}

void ConfigOptionBool::update_disabled() {
    toggle->set_enabled(!config->is_option_disabled(option_index));
}

// ---- Page -----------------------------------------------------------------------------

ConfigPageOptionsMenu::ConfigPageOptionsMenu(ResourceId id, Element* parent, Config& config_, bool description_is_markup_)
    : ConfigPage(id, parent, event_bit(EventType::Hover) | event_bit(EventType::Update) | event_bit(EventType::MenuAction)),
      config(&config_), description_is_markup(description_is_markup_) {
    set_as_navigation_container(NavigationType::Vertical);
    // The rows are built before the description element and the Apply button exist. The handlers
    // the rows call therefore check both pointers for null, and that must hold if this order is
    // kept.
    render_config_options();
    description = get_current_context().create_element<Element>(body->right, 0u, "p", true);
    description->set_typography(Typography {7});
    description->set_line_height(28.0f);
    description->set_padding(8.0f);
    // Starts with an empty panel; text appears once a row reports focus or hover.
    show_description("");
    if (config->requires_confirmation) {
        render_confirmation_footer();
    }
}

// The flag given at construction decides how all description text is interpreted: as markup
// through set_text_unsafe, or as plain text through set_text. Every change to the panel goes
// through here so the two modes cannot be mixed.
void ConfigPageOptionsMenu::show_description(const std::string& text) {
    if (description_is_markup) {
        description->set_text_unsafe(text);
    } else {
        description->set_text(text);
    }
}

// Called only for configurations that need confirmation, so apply_button stays null for the others
// and serves elsewhere as the test for whether a footer exists.
void ConfigPageOptionsMenu::render_confirmation_footer() {
    show_footer();
    footer->set_as_navigation_container(NavigationType::Horizontal);
    apply_button = get_current_context().create_element<Button>(footer->right, "Apply", ButtonStyle::Secondary, large_button_size);
    // Starts disabled; changes reported by the rows, or the next Update event, enable it when the
    // configuration is dirty.
    apply_button->set_enabled(false);
    apply_button->set_as_primary_focus(true);
    apply_button->add_pressed_callback([this] {
        config->save_config();
        // The dirty state is read back after saving instead of being assumed clear, so the button
        // follows what the configuration reports.
        apply_button->set_enabled(config->is_dirty());
    });
}

// Rebuilds the left column from the schema, one row per option and in schema order. Old children
// are removed first, and option_rows is emptied with them because it holds plain pointers to those
// elements.
void ConfigPageOptionsMenu::render_config_options() {
    Element* left = body->left;
    left->clear_children();
    left->set_padding(0.0f);
    left->set_display(Display::Block);
    left->set_position(Position::Relative);
    left->set_height(100.0f, Unit::Percent);
    const ContextId context = get_current_context();
    Element* list = context.create_element<Element>(left, 0u, "div", false);
    list->set_display(Display::Block);
    list->set_width(100.0f, Unit::Percent);
    // Minimum and maximum height are both the full column, so a long list scrolls inside this
    // element instead of stretching the page.
    list->set_min_height(100.0f, Unit::Percent);
    list->set_max_height(100.0f, Unit::Percent);
    list->set_padding(16.0f);
    list->set_overflow_y(Overflow::Auto);
    list->set_as_navigation_container(NavigationType::Vertical);

    option_rows.clear();
    // Both callbacks must be assigned before the loop, because rows receive them at construction
    // and call them without checking; calling an empty std::function throws.
    hover_callback = [this](const std::string& option_id) { on_option_hover(option_id); };
    option_change_callback = [this](const std::string& option_id, const ConfigValue& value) { on_option_change(option_id, value); };
    const std::vector<talvex::config::ConfigOption>& options = config->get_config_schema().options;
    // Each row keeps i as its index into the schema for later reads, so the order of the options
    // must not change while the rows exist.
    for (std::size_t i = 0; i < options.size(); ++i) {
        ConfigOptionElement* row = nullptr;
        switch (options[i].type) {
        case ConfigOptionType::Number:
            row = context.create_element<ConfigOptionNumber>(list, options[i].id, i, config, option_change_callback, hover_callback);
            break;
        case ConfigOptionType::String:
            row = context.create_element<ConfigOptionString>(list, options[i].id, i, config, option_change_callback, hover_callback);
            break;
        case ConfigOptionType::Bool:
            row = context.create_element<ConfigOptionBool>(list, options[i].id, i, config, option_change_callback, hover_callback);
            break;
        // Every remaining type is built as an enum row, whose constructor reads the enum variant.
        // A new option type needs its own case, or std::get throws there.
        default:
            row = context.create_element<ConfigOptionEnum>(list, options[i].id, i, config, option_change_callback, hover_callback);
            break;
        }
        row->update_disabled();
        row->update_hidden();
        // Kept in a flat list so that apply_option_updates can find a row by its option ID.
        option_rows.push_back(row);
    }
}

// Remembers which option the panel describes, so a later change to that option's description can
// refresh the text. An ID that is not in the schema throws instead of leaving old text in place.
void ConfigPageOptionsMenu::on_option_hover(const std::string& option_id) {
    if (description == nullptr) {
        return;
    }
    description_option_id = option_id;
    const auto& index_by_id = config->get_config_schema().options_by_id;
    const auto found = index_by_id.find(option_id);
    if (found == index_by_id.end()) {
        throw std::out_of_range("Option ID not found: " + option_id);
    }
    show_description(config->get_option_description(found->second));
}

// Passes the edit to the configuration at once; for confirmed configurations the Apply button then
// follows the dirty state. The null check covers a row reporting a change while the constructor is
// still building the list, before the footer is made.
void ConfigPageOptionsMenu::on_option_change(const std::string& option_id, const ConfigValue& value) {
    config->set_option_value(option_id, value);
    if (config->requires_confirmation && apply_button != nullptr) {
        apply_button->set_enabled(config->is_dirty());
    }
}

void ConfigPageOptionsMenu::process_event(const Event& event) {
    switch (event.type) {
    case EventType::MenuAction:
        // The menu action saves just as the Apply button does. It does not touch the button, which
        // the Update case brings back in line.
        if (std::get<EventMenuAction>(event.variant).action == MenuAction::Apply && config->requires_confirmation) {
            config->save_config();
        }
        break;
    case EventType::Update:
        // Catches changes of the dirty state that do not pass through on_option_change, such as a
        // save by menu action or a revert from the tab's close prompt. The button is only written
        // when the two differ.
        if (apply_button != nullptr && apply_button->is_enabled() != config->is_dirty()) {
            apply_button->set_enabled(config->is_dirty());
        }
        apply_option_updates();
        break;
    case EventType::Hover:
        // Leaving the page clears the text but not description_option_id.
        if (!std::get<EventHover>(event.variant).active) {
            show_description("");
        }
        break;
    default:
        break;
    }
}

void ConfigPageOptionsMenu::apply_option_updates() {
    // Requests the following update before doing any work, which keeps the polling going even when
    // nothing is pending.
    queue_update();
    // Taken out of the configuration whole: an update queued while these are
    // applied (a change callback, another thread) waits for the next frame
    // instead of being dropped with them.
    // The schema does not change once the configuration is shared, except
    // for descriptions, which are read through their own locked getter.
    const std::vector<talvex::config::ConfigOptionUpdate> updates = config->take_pending_ui_updates();
    const std::vector<talvex::config::ConfigOption>& options = config->get_config_schema().options;
    for (const talvex::config::ConfigOptionUpdate& entry : updates) {
        // An index beyond the schema is skipped, so one bad entry does not stop the rest of the
        // batch.
        if (entry.option_index >= options.size()) {
            continue;
        }
        const talvex::config::ConfigOption& option = options[entry.option_index];
        ConfigOptionElement* row = nullptr;
        for (ConfigOptionElement* candidate : option_rows) {
            if (candidate->get_option_id() == option.id) {
                row = candidate;
                break;
            }
        }
        if (row == nullptr) {
            std::printf("Failed to update conf option: '%s'\n", option.id.c_str());
            continue;
        }
        // One entry can carry several kinds of change for the same option; they are applied in the
        // order given, each reading its state from the configuration.
        for (const ConfigOptionUpdateType kind : entry.updates) {
            switch (kind) {
            case ConfigOptionUpdateType::Disabled:
                row->update_disabled();
                break;
            case ConfigOptionUpdateType::Hidden:
                row->update_hidden();
                break;
            case ConfigOptionUpdateType::Note:
                // Only enum rows have a note, so the request has no effect on other rows. The cast
                // yields null for them.
                if (auto* enum_row = dynamic_cast<ConfigOptionEnum*>(row)) {
                    enum_row->update_note();
                }
                break;
            case ConfigOptionUpdateType::EnumDisabled:
                if (auto* enum_row = dynamic_cast<ConfigOptionEnum*>(row)) {
                    enum_row->update_disabled();
                }
                break;
            case ConfigOptionUpdateType::Value:
                row->update_value();
                break;
            case ConfigOptionUpdateType::Description:
                // The panel is shared by all rows, so new text is shown only if this option was
                // the last one reported by focus or hover.
                if (description != nullptr && description_option_id == option.id) {
                    show_description(config->get_option_description(entry.option_index));
                }
                break;
            }
        }
    }
}

} // namespace talvexui
