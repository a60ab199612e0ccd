#pragma once
// PlayerCard: one player slot of the input layer. In its normal form (the
// controls page's players view) it shows "Player <n>", the player's device
// icon, a "Profile" drop-down of the profiles of the player's device kind and
// "Edit Profile". In its assignment form (the assign-players modal) it is a
// smaller square labelled "P<n>" whose icon tells whether the slot is taken
// (keyboard or controller), is the next to be claimed (a spinning icon on a
// tinted frame) or is still free; a taken slot's icon jumps for a quarter
// second after each press of its player.
//
// The card's table is the assignment table while it is in assignment form
// and an assignment runs, else the active table. The card reads the input
// layer's tables only through its queries, each of which answers under the
// layer's lock.
//
// Created as resources of the context open on the calling thread; UI thread
// only.

#include <cstdint>
#include <functional>

#include "talvexui/button.h"
#include "talvexui/element.h"
#include "talvexui/menus/pill_button.h"
#include "talvexui/menus/select.h"

namespace talvexui {

enum class PlayerIconState : std::uint32_t { None = 0, Keyboard = 1, Controller = 2, Empty = 3, Waiting = 4 };

class PlayerCard : public Element {
public:
    PlayerCard(ResourceId id, Element* parent, int player_index, bool assignment_mode);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "PlayerCard"; }

    // The icon and its state from the card's table.
    void update_device_icon();
    // Assignment form, once per UI frame: icon, rotation, jump, colours and
    // the add-keyboard pill.
    void update_assignment_state();
    void show_add_keyboard_pill();
    // "Edit Profile" takes the focus at the card's next Update (the caller
    // queues it).
    void request_focus() { focus_requested = true; }

    std::function<void(int player, int profile)> profile_selected_callback;
    std::function<void(int player)> edit_profile_callback;

    int get_player_index() const { return player_index; }
    bool is_assignment_mode() const { return assignment_mode; }
    PlayerIconState get_icon_state() const { return icon_state; }
    Element* get_frame() const { return frame; }
    Svg* get_device_icon() const { return device_icon; }
    PillButton* get_add_keyboard_pill() const { return add_keyboard_pill; }
    Button* get_edit_profile_button() const { return edit_profile_button; }
    Select* get_profile_select() const { return profile_select; }
    // The options the profile select was built with.
    const std::vector<SelectOption>& get_profile_options() const { return profile_options; }

    // The icon's jump g (1 at the press, 0 after a quarter second) for the
    // seconds since the player's last press; 0 outside (0, 0.25).
    static float activity_jump(double seconds);

private:
    bool uses_assignment_table() const;

    Element* frame = nullptr;
    Svg* device_icon = nullptr;
    PillButton* add_keyboard_pill = nullptr;
    Button* edit_profile_button = nullptr;
    Select* profile_select = nullptr;
    std::vector<SelectOption> profile_options;
    int player_index;
    bool assignment_mode;
    PlayerIconState icon_state = PlayerIconState::None;
    bool was_next_slot = false;
    bool focus_requested = false;
    bool focused_by_request = false;
};

} // namespace talvexui
