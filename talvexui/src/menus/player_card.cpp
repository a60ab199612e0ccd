// Player cards of the controls page and of the assign-players modal.

#include "talvexui/menus/player_card.h"

#include <string>
#include <variant>

#include "talvexinput/controller_identity.h"
#include "talvexinput/players.h"
#include "talvexinput/profiles.h"
#include "talvexui/button.h"
#include "talvexui/theme.h"
#include "talvexui/ui_context.h"

namespace talvexui {

namespace {

using talvexinput::InputDevice;

// The option of a profile in the card's drop-down.
SelectOption profile_option(std::int32_t profile) {
    // The value is the profile index in decimal. The change callback of the drop-down turns it
    // back into a number with std::stoi, so it must stay purely numeric.
    return SelectOption {talvexinput::get_input_profile_name(profile), std::to_string(profile), 2};
}

} // namespace

PlayerCard::PlayerCard(ResourceId id, Element* parent, int player, bool assignment)
    : Element(id, parent, event_bit(EventType::Focus), "div", false), player_index(player), assignment_mode(assignment) {
    // Assignment cards are half the size of the controls page's cards. The width is also used as
    // the frame's height, which makes the frame square.
    const float card_width = assignment_mode ? 128.0f : 256.0f;
    const float icon_size = assignment_mode ? 64.0f : 128.0f;
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::FlexStart);
    set_justify_content(JustifyContent::FlexStart);
    set_width(card_width);
    set_height_auto();
    set_gap(8.0f);

    ContextId context = get_current_context();
    if (!assignment_mode) {
        set_as_navigation_container(NavigationType::VerticalGrid);
        set_padding_top(64.0f);
        set_padding_bottom(64.0f);
        context.create_element<Label>(this, "Player " + std::to_string(player_index + 1), LabelStyle::Small);
    }

    frame = context.create_element<Element>(this);
    frame->set_display(Display::Flex);
    frame->set_position(Position::Relative);
    frame->set_flex_direction(FlexDirection::Column);
    frame->set_align_items(AlignItems::Center);
    frame->set_justify_content(JustifyContent::Center);
    frame->set_width(card_width);
    frame->set_height(card_width);
    frame->set_border_color(ThemeColor::BorderSoft);
    frame->set_border_width(theme_border_width);
    frame->set_border_radius(theme_border_radius_small);
    frame->set_background_color(ThemeColor::Transparent);

    if (assignment_mode) {
        Label* number = context.create_element<Label>(frame, "P" + std::to_string(player_index + 1), LabelStyle::Annotation);
        number->set_position(Position::Absolute);
        number->set_top(8.0f);
        number->set_left(8.0f);
        number->set_color(ThemeColor::TextDim);
    }

    device_icon = context.create_element<Svg>(frame, std::string_view("icons/RecordBorder.svg"));
    device_icon->set_width(icon_size);
    device_icon->set_height(icon_size);
    device_icon->set_color(ThemeColor::TextDim);
    device_icon->set_display(Display::None);
    // Assignment cards end here, so profile_select and edit_profile_button are not created for
    // them. Their icon stays hidden until update_assignment_state() runs.
    if (assignment_mode) {
        return;
    }

    update_device_icon();
    Label* profile_label = context.create_element<Label>(this, std::string("Profile"), LabelStyle::Small);
    profile_label->set_margin_top(8.0f);

    // A player without a device lists the keyboard's profiles.
    const std::uint32_t index = static_cast<std::uint32_t>(player_index);
    const InputDevice kind = talvexinput::get_player_device_kind(index, false) == 0 ? InputDevice::Controller : InputDevice::Keyboard;
    if (kind == InputDevice::Controller) {
        const std::int32_t own = talvexinput::get_controller_profile(talvexinput::get_player_device(player_index, false).controller);
        // A negative index means the controller has no profile of its own, and the list then
        // starts with the single-player one. With own profile 5, single-player profile 1 and
        // custom profile 7, the options are 5, 1 and 7.
        if (own >= 0) {
            profile_options.push_back(profile_option(own));
        }
        profile_options.push_back(profile_option(talvexinput::get_sp_controller_profile_index()));
    } else {
        profile_options.push_back(profile_option(talvexinput::get_or_create_mp_keyboard_profile(player_index)));
        profile_options.push_back(profile_option(talvexinput::get_sp_keyboard_profile_index()));
    }
    for (const std::int32_t custom : talvexinput::get_custom_profile_indices(kind)) {
        profile_options.push_back(profile_option(custom));
    }
    const bool has_device = talvexinput::is_player_index_valid(index, false);
    // The initial choice is matched by value, so it is the player's profile index written the same
    // way as in profile_option().
    profile_select =
        context.create_element<Select>(this, profile_options, std::to_string(talvexinput::get_player_profile(player_index, kind)));
    profile_select->set_width(100.0f, Unit::Percent);
    profile_select->set_enabled(has_device);
    profile_select->add_change_callback([this](SelectOption& option, int) {
        const int profile = std::stoi(option.value);
        // Tested when the choice changes, so the owner can set the callback after the card is
        // constructed.
        if (profile_selected_callback) {
            profile_selected_callback(player_index, profile);
        }
    });

    edit_profile_button = context.create_element<Button>(this, std::string("Edit Profile"), ButtonStyle::Secondary, medium_button_size);
    edit_profile_button->set_width(100.0f, Unit::Percent);
    edit_profile_button->set_enabled(has_device);
    edit_profile_button->add_pressed_callback([this] {
        if (edit_profile_callback) {
            edit_profile_callback(player_index);
        }
    });
}

// An assignment card reads the assignment table only while assignment is running; afterwards it
// shows the regular players, as the other cards do.
bool PlayerCard::uses_assignment_table() const {
    return assignment_mode && talvexinput::is_assigning_players();
}

// Sets icon_state together with the picture, and update_assignment_state() relies on that state. A
// slot without a device hides the icon on the controls page, while an assignment card shows a
// spinner if it is next in line and a plain ring if not.
void PlayerCard::update_device_icon() {
    const bool assignment = uses_assignment_table();
    const std::uint32_t index = static_cast<std::uint32_t>(player_index);
    if (talvexinput::is_player_index_valid(index, assignment)) {
        if (talvexinput::get_player_device_kind(index, assignment) == 0) {
            icon_state = PlayerIconState::Controller;
            device_icon->set_src("icons/Cont.svg");
        } else {
            icon_state = PlayerIconState::Keyboard;
            device_icon->set_src("icons/Keyboard.svg");
        }
        device_icon->set_display(Display::Block);
    } else if (!assignment_mode) {
        icon_state = PlayerIconState::None;
        device_icon->set_display(Display::None);
    } else {
        const bool next = talvexinput::is_next_player_slot(player_index);
        icon_state = next ? PlayerIconState::Waiting : PlayerIconState::Empty;
        device_icon->set_src(next ? "icons/RecordSpinner.svg" : "icons/RecordBorder.svg");
        device_icon->set_display(Display::Block);
    }
}

float PlayerCard::activity_jump(double seconds) {
    if (seconds > 0.0 && seconds < 0.25) {
        return static_cast<float>(1.0 - 4.0 * seconds);
    }
    return 0.0f;
}

void PlayerCard::update_assignment_state() {
    update_device_icon();
    if (icon_state == PlayerIconState::Waiting) {
        const std::int64_t ms = decoration_time_ns() / 1000000;
        // This makes 180 degrees a second, so 500 ms gives 90 degrees and a full turn takes two
        // seconds.
        device_icon->set_rotation(static_cast<float>(static_cast<double>(ms) * 0.001 * 360.0 * 0.5));
    } else {
        // Without the reset, a slot that stops waiting would keep its device icon tilted at the
        // last spinner angle.
        device_icon->set_rotation(0.0f);
    }

    const bool next = talvexinput::is_next_player_slot(player_index);
    if (next) {
        if (talvexinput::is_keyboard_assigned()) {
            show_add_keyboard_pill();
        }
        // Scrolls only on the update in which the slot becomes next. Doing so each time would pull
        // the view back while the user scrolls.
        if (!was_next_slot) {
            scroll_into_view(true);
        }
    } else if (add_keyboard_pill != nullptr) {
        // The pointer is cleared along with the removal, since show_add_keyboard_pill() takes a
        // non-null pointer to mean that the pill still exists.
        frame->remove_child(add_keyboard_pill->get_resource_id());
        add_keyboard_pill = nullptr;
    }
    was_next_slot = next;

    if (talvexinput::is_player_index_valid(static_cast<std::uint32_t>(player_index), uses_assignment_table())) {
        frame->set_background_color(ThemeColor::PrimaryA20);
        const std::uint64_t ns = talvexinput::get_time_since_player_activity(static_cast<std::uint32_t>(player_index));
        // Nanoseconds are turned into seconds first. At 125 ms g is 0.5, so the icon is drawn at
        // 1.075 times its size with an opacity of 227, and it settles at 1.0 and 200.
        const float g = activity_jump(static_cast<double>(ns) / 1e6 / 1000.0);
        device_icon->set_scale_2D(1.0f + 0.15f * g, 1.0f + 0.15f * g);
        device_icon->set_color(ThemeColor::Text, 200 + static_cast<int>(55.0f * g));
    } else if (next) {
        device_icon->set_scale_2D(1.1f, 1.1f);
        frame->set_background_color(ThemeColor::PrimaryL, 0x33);
        device_icon->set_color(ThemeColor::PrimaryL);
    } else {
        device_icon->set_scale_2D(1.0f, 1.0f);
        frame->set_background_color(ThemeColor::Transparent);
        device_icon->set_color(ThemeColor::TextDim);
    }
}

void PlayerCard::show_add_keyboard_pill() {
    // Repeated updates reach this while the slot stays next, so an existing pill is kept.
    if (add_keyboard_pill != nullptr) {
        return;
    }
    // The pill is created in whichever context is current, so the card's own context must be open
    // when the assignment state is updated.
    add_keyboard_pill = get_current_context().create_element<PillButton>(
        frame, std::string(), std::string("icons/PlusKeyboard.svg"), ButtonStyle::Tertiary, compact_button_size);
    add_keyboard_pill->add_pressed_callback(talvexinput::add_keyboard_to_assignment);
    add_keyboard_pill->set_position(Position::Absolute);
    add_keyboard_pill->set_right(4.0f);
    add_keyboard_pill->set_bottom(4.0f);
}

void PlayerCard::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Update:
        // A requested focus is carried out on the next update and only once. focused_by_request is
        // set before focus() so that the Focus case can already see it. An assignment card has no
        // edit button and just drops the request.
        if (focus_requested) {
            focus_requested = false;
            if (edit_profile_button != nullptr) {
                focused_by_request = true;
                edit_profile_button->focus();
            }
        }
        break;
    case EventType::Focus:
        if (!assignment_mode && std::get<EventFocus>(event.variant).active) {
            // Passes false when the focus came from a request and true when it came another way.
            // The flag is then cleared, so it covers a single focus event.
            scroll_into_view(!focused_by_request);
            focused_by_request = false;
        }
        break;
    default:
        break;
    }
}

} // namespace talvexui
