#pragma once
// Modal: a full-screen element that lives alone in a UI context of its own:
// a dimmed overlay, a centred box with a header (a ConfigHeaderFooter) and a
// body, and along the bottom of the screen a row of prompts naming the keys
// or controller buttons of the modal's menu actions. Menu actions (Accept,
// Back, Toggle, TabLeft, TabRight, Apply) run the functions registered for
// them; the prompt row follows the player's input device and profile, checked
// once per UI frame while the modal is open.
//
// TabbedModal adds a tab set in the header and one TabContext per tab: its
// create_contents fills the body when the tab becomes the current one, and
// its can_close may refuse to let the tab go (on a tab switch, when the modal
// opens again, and when it closes).
//
// Make them with create_modal / create_tabbed_modal; each is the only content
// of its context and lives as long as the context. Everything runs on the UI
// thread; the operations open the modal's context for their duration when it
// is not the one open on the calling thread (and reopen the caller's). The
// prompt row reads bindings with talvexinput::read_binding, since the main
// thread's binding capture writes profiles while the UI thread reads them.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "talvexui/element.h"
#include "talvexui/menus/config_page.h"

namespace talvexui {

class Document;
class TabSet;

// The kind of a modal; no behaviour depends on it.
enum class ModalType : std::uint32_t { Fullscreen = 0 };

// Why a tab is being left: another tab was chosen (or the modal opened again
// and re-checks its current tab), or the modal is closing.
enum class TabCloseContext : std::uint32_t { TabSwitch = 0, ModalClose = 1 };

class Modal;

// The overlay that dims everything below the modal; it takes the pointer's
// events so that nothing below reacts, and ignores them.
class ModalOverlay : public Element {
public:
    ModalOverlay(ResourceId id, Element* parent, Modal* modal);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModalOverlay"; }

private:
    Modal* modal; // not owned
};

class Modal : public Element {
public:
    // Builds the overlay, box, header and body and registers the Toggle
    // action "Close", which runs the virtual close.
    Modal(ResourceId id, Document* parent, ContextId context, ModalType type);

    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Modal"; }

    // Shows the modal's context (once) and the modal.
    virtual void open();
    // Hides the modal and its context, then calls the close callback; true
    // when the modal closed.
    virtual bool close();

    // Stores or replaces the action and prompt label of a menu action, then
    // rebuilds the prompt row.
    void set_menu_action(MenuAction action, std::function<void()> callback, std::string label);
    // Rebuilds the prompt row for the current input device and profile: one
    // "<label>:" and its bindings per registered action that has a label and
    // a binding to show, in the order Accept, Back, Toggle, TabLeft, TabRight,
    // Apply; empty while player 1 has no input device.
    void update_prompts();
    void set_close_callback(std::function<void()> callback);

    bool get_is_open() const { return is_open; }
    ContextId get_context_id() const { return context_id; }
    ModalType get_modal_type() const { return modal_type; }
    ModalOverlay* get_overlay() const { return overlay; }
    Element* get_modal_box() const { return modal_box; }
    ConfigHeaderFooter* get_header() const { return header; }
    Element* get_body() const { return body; }
    // Null until the first update_prompts.
    Element* get_prompt_row() const { return prompt_row; }
    // The device kind (0 controller, 1 keyboard, 2 none) and profile the
    // prompt row was last built for.
    int get_prompt_device_kind() const { return prompt_device_kind; }
    int get_prompt_profile() const { return prompt_profile; }

protected:
    struct RegisteredAction {
        std::function<void()> action;
        std::string label;
    };

    bool is_open = false;
    Element* modal_box = nullptr;
    ConfigHeaderFooter* header = nullptr;
    ModalOverlay* overlay = nullptr;
    Element* body = nullptr;
    Element* prompt_row = nullptr;
    ModalType modal_type = ModalType::Fullscreen;
    std::function<void()> close_callback;
    std::unordered_map<MenuAction, RegisteredAction> menu_actions;
    int prompt_device_kind = 2;
    int prompt_profile = -1;
    ContextId context_id;
};

// One tab of a TabbedModal. `create_contents` fills the modal's body (it is
// given the modal's context and the body); `can_close` may refuse to let the
// tab go and `on_close` hears that it was left; both may be empty.
struct TabContext {
    TabContext(std::string tab_name, std::string tab_id, std::function<void(ContextId, Element*)> contents,
        std::function<bool(TabCloseContext)> may_close, std::function<void(TabCloseContext)> closed)
        : name(std::move(tab_name)), id(std::move(tab_id)), create_contents(std::move(contents)), can_close(std::move(may_close)),
          on_close(std::move(closed)) {}
    virtual ~TabContext() = default;
    TabContext(const TabContext&) = default;
    TabContext& operator=(const TabContext&) = default;

    std::string name;
    std::string id;
    std::function<void(ContextId, Element*)> create_contents;
    std::function<bool(TabCloseContext)> can_close;
    std::function<void(TabCloseContext)> on_close;
};

class TabbedModal : public Modal {
public:
    // A Modal that also registers Back "Back" (focus the selected tab),
    // TabLeft "Previous Tab" and TabRight "Next Tab" (switch with wrap-around,
    // focusing the new tab unless its switch was refused).
    TabbedModal(ResourceId id, Document* parent, ContextId context, ModalType type);

    // At an Update, rebuilds the body when the current tab changed, then
    // the Modal's handling.
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "TabbedModal"; }

    // The Modal's open, then focus on the selected tab and a re-check of the
    // current tab (TabSwitch).
    void open() override;
    // False, changing nothing, when the current tab refuses (ModalClose).
    bool close() override;

    void add_tab(std::string name, std::string id, std::function<void(ContextId, Element*)> create_contents,
        std::function<bool(TabCloseContext)> can_close, std::function<void(TabCloseContext)> on_close);
    // The first call puts the tab set into the header's left container.
    void initialize_tab(TabContext& tab);
    // Selects the tab (with the change check); out-of-range indices and ids
    // no tab has change nothing.
    void set_selected_tab(int index);
    void set_selected_tab(const std::string& id);

    const std::vector<TabContext>& get_tabs() const { return tabs; }
    TabSet* get_tab_set() const { return tab_set; }
    int get_current_tab() const { return current_tab; }
    int get_rendered_tab() const { return rendered_tab; }

private:
    bool is_valid_tab(int index) const { return index >= 0 && index < static_cast<int>(tabs.size()); }
    // Whether the current tab lets go for a switch; a refusal re-selects it
    // silently in the tab set. On consent its on_close hears TabSwitch.
    bool release_current_tab();
    void on_tab_selected(int index);
    void step_tab(int step);

    std::vector<TabContext> tabs;
    TabSet* tab_set = nullptr;
    int rendered_tab = -1;
    int current_tab = -1;
};

// A new hidden context holding a new Modal (TabbedModal) under its root.
// Closes the calling thread's context for the duration and reopens it.
Modal* create_modal(ModalType type);
TabbedModal* create_tabbed_modal(ModalType type);

} // namespace talvexui
