#pragma once
// The assign-players modal: the dialog in which players claim their devices
// while the input layer's player assignment runs. It lives alone in a UI
// context of its own, built once at UI start (create_assign_players_modal,
// installed as the UI parts' init_assign_players_modal), and shows one
// assignment-form PlayerCard per player slot. The footer offers "Keep
// players" (end without changes), "Retry" / "Reassign" (a new assignment) and
// "Confirm" (the joined devices become the players), each enabled for the
// assignment's state.
//
// Threads: built, opened and updated on the UI thread. The input layer asks
// for the close from the main thread when an assignment ends; the request is
// only recorded there, and the modal closes itself at its next Update on the
// UI thread, with its context open. Opening the modal drops a close request
// that has not been carried out yet.

#include <atomic>
#include <vector>

#include "talvexui/button.h"
#include "talvexui/element.h"
#include "talvexui/menus/player_card.h"

namespace talvexui {

class Document;

class AssignPlayersModal : public Element {
public:
    AssignPlayersModal(ResourceId id, Element* parent);
    ~AssignPlayersModal() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "AssignPlayersModal"; }

    // Footer buttons for the assignment's state: while it runs "Keep
    // players" hidden, "Retry" disabled and "Confirm" shown; otherwise "Keep
    // players" (enabled when the active players suffice) and "Reassign",
    // the focus on the first of them that is enabled, "Confirm" hidden.
    void update_buttons();
    // The invisible focus sink takes the focus, or lets it go once the focus
    // has moved elsewhere.
    void hold_focus(bool take);
    void rebuild_player_cards();
    // Shows the modal (its context open on the calling thread).
    void open_in_context();
    // Hides the modal and its context (its context open on the calling
    // thread).
    void close_in_context();

    bool get_is_open() const { return is_open; }
    Element* get_cards_area() const { return cards_area; }
    Element* get_focus_sink() const { return focus_sink; }
    const std::vector<PlayerCard*>& get_player_cards() const { return player_cards; }
    Button* get_keep_players_button() const { return keep_players_button; }
    Button* get_retry_button() const { return retry_button; }
    Button* get_confirm_button() const { return confirm_button; }

private:
    void retry();

    bool is_open = false;
    // The buttons show a running assignment's state.
    bool buttons_show_running = false;
    Element* cards_area = nullptr;
    Element* focus_sink = nullptr;
    std::vector<PlayerCard*> player_cards;
    Button* keep_players_button = nullptr;
    Button* retry_button = nullptr;
    Button* confirm_button = nullptr;
};

// Creates the modal's context and the modal in it (UI thread, at UI start).
void create_assign_players_modal();
// Shows the modal (UI thread); nothing before it exists.
void open_assign_players_modal();
// Asks for the modal to close at its next Update (any thread); nothing
// before it exists.
void close_assign_players_modal();
// Null before create_assign_players_modal and after the UI's shut-down.
AssignPlayersModal* get_assign_players_modal();
ContextId get_assign_players_context();

// Installs create_assign_players_modal as the UI parts' step and the close
// as the input layer's hook.
void connect_assign_players_hooks();

} // namespace talvexui
