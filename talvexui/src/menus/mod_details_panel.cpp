// The mod menu's details panel.

#include "talvexui/menus/mod_details_panel.h"

#include <utility>

#include "talvex/mods/mod_context.h"
#include "talvexui/container.h"
#include "talvexui/theme.h"
#include "talvexui/ui_context.h"

namespace talvexui {

// The first name follows a space and later ones a comma, so {"Ann", "Bo"} gives "Authors: Ann,
// Bo"; an empty list gives just "Authors:" with no trailing space.
std::string authors_line(const std::vector<std::string>& authors) {
    std::string line = "Authors:";
    for (std::size_t i = 0; i < authors.size(); ++i) {
        line += i == 0 ? " " : ", ";
        line += authors[i];
    }
    return line;
}

// Builds the whole element tree once; set_mod_details later changes only its contents and state.
// Header, body and footer are created in that order because the column stacks them as they are
// added to the panel.
ModDetailsPanel::ModDetailsPanel(ResourceId id, Element* parent) : Element(id, parent, 0u, "div", false) {
    // Placeholder version, held until the first set_mod_details replaces the whole record.
    details.version = talvex::Version {-1, -1, -1, ""};
    set_flex(1.0f, 1.0f, 200.0f, Unit::Percent);
    set_height(100.0f, Unit::Percent);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_background_color(ThemeColor::BGOverlay);

    // The children are created through whichever context is current here, so the panel has to be
    // constructed while its own context is open.
    const ContextId context = get_current_context();
    header = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    header->set_flex(0.0f, 0.0f);
    header->set_flex_basis_auto();
    header->set_padding(16.0f);
    header->set_gap(16.0f);
    header->set_background_color(ThemeColor::BGShadow);
    header->set_border_bottom_width(theme_border_width);
    header->set_border_bottom_color(ThemeColor::BorderSoft);

    thumbnail_column = context.create_element<Container>(header, FlexDirection::Column, JustifyContent::SpaceEvenly, 0u);
    thumbnail_column->set_flex(0.0f, 0.0f);
    thumbnail_column->set_flex_basis_auto();
    thumbnail = context.create_element<Image>(thumbnail_column, std::string_view());
    thumbnail->set_width(100.0f);
    thumbnail->set_height(100.0f);
    thumbnail->set_background_color(ThemeColor::BGOverlay);

    text_column = context.create_element<Container>(header, FlexDirection::Column, JustifyContent::SpaceEvenly, 0u);
    // Starts at the full row width and shrinks to what the thumbnail leaves, since that column may
    // not shrink. With 600 inside the header's padding, 100 for the thumbnail and a gap of 16, the
    // text gets 484.
    text_column->set_flex_grow(1.0f);
    text_column->set_flex_shrink(1.0f);
    text_column->set_flex_basis(100.0f, Unit::Percent);
    text_column->set_text_align(TextAlign::Left);
    title_label = context.create_element<Label>(text_column, LabelStyle::Large);
    version_label = context.create_element<Label>(text_column, LabelStyle::Normal);

    body = context.create_element<ScrollContainer>(this, ScrollDirection::Vertical);
    body->set_text_align(TextAlign::Left);
    body->set_padding(16.0f);
    authors_label = context.create_element<Label>(body, LabelStyle::Normal);
    authors_label->set_margin_bottom(16.0f);
    description_label = context.create_element<Label>(body, LabelStyle::Normal);

    footer = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::SpaceBetween, 0u);
    footer->set_as_navigation_container(NavigationType::Horizontal);
    footer->set_flex(0.0f, 0.0f);
    footer->set_flex_basis_auto();
    footer->set_padding(16.0f);
    footer->set_border_top_width(theme_border_width);
    footer->set_border_top_color(ThemeColor::BorderSoft);
    footer->set_background_color(ThemeColor::BGShadow);

    toggle_row = context.create_element<Container>(footer, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    toggle_row->set_align_items(AlignItems::Center);
    toggle_row->set_gap(16.0f);
    enable_toggle = context.create_element<Toggle>(toggle_row, ToggleSize::Large);
    // The member is looked up on each change, so the owner can set or replace the callback after
    // construction; while none is set, the change is ignored.
    enable_toggle->add_checked_callback([this](bool checked) {
        if (toggled_callback) {
            toggled_callback(checked);
        }
    });
    note_label = context.create_element<Label>(toggle_row, LabelStyle::Annotation);
    note_label->set_color(ThemeColor::Primary);

    configure_button = context.create_element<Button>(footer, std::string("Configure"), ButtonStyle::Secondary, large_button_size);
    configure_button->add_pressed_callback([this] {
        if (configure_callback) {
            configure_callback();
        }
    });
}

// Copies the record into the panel, then fills the labels from that copy. The flags are applied as
// given, without being checked against each other or the mod; exclusion_reason is read only when
// note_shown is true.
void ModDetailsPanel::set_mod_details(const talvex::mods::ModDetails& shown, const std::string& thumbnail_name, bool toggle_checked,
    bool toggle_enabled, bool note_shown, bool configurable, std::int32_t exclusion_reason) {
    details = shown;
    thumbnail->set_src(thumbnail_name);
    title_label->set_text(details.display_name);
    version_label->set_text(details.version.to_string());
    authors_label->set_text(authors_line(details.authors));
    description_label->set_text(details.description);
    enable_toggle->set_checked(toggle_checked);
    enable_toggle->set_enabled(toggle_enabled);
    configure_button->set_enabled(configurable);
    if (note_shown) {
        // An earlier mod may have hidden the label, so it has to be made visible again.
        note_label->set_display(Display::Block);
        // Zero means no exclusion, leaving a dependent mod as the reason for the note. Other
        // values are cast unchecked, so the caller must pass a ModExclusionReason value.
        if (exclusion_reason != 0) {
            note_label->set_text(talvex::mods::exclusion_reason_to_string(static_cast<talvex::mods::ModExclusionReason>(exclusion_reason)));
        } else {
            note_label->set_text("A currently enabled mod requires this mod");
        }
    } else {
        // The old text stays in the hidden label; the branch above rewrites it before it is seen
        // again.
        note_label->set_display(Display::None);
    }
}

// Lasts only until the next set_mod_details, which sets the toggle's enabled state from its own
// argument.
void ModDetailsPanel::disable_mod_toggle() {
    enable_toggle->set_enabled(false);
}

// Replaces any earlier callback; an empty function turns the notification off.
void ModDetailsPanel::set_mod_toggled_callback(std::function<void(bool)> callback) {
    toggled_callback = std::move(callback);
}

// Kept separately from the button's enabled state, which set_mod_details controls through
// configurable.
void ModDetailsPanel::set_mod_configure_pressed_callback(std::function<void()> callback) {
    configure_callback = std::move(callback);
}

} // namespace talvexui
