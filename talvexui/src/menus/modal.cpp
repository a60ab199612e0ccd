// Modals, tabbed modals and their prompt row.

#include "talvexui/menus/modal.h"

#include <iterator>
#include <memory>
#include <variant>

#include "talvexinput/players.h"
#include "talvexinput/profiles.h"
#include "talvexui/document.h"
#include "talvexui/menus/tab_set.h"
#include "talvexui/theme.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_state.h"

namespace talvexui {

namespace {

// The modal's context, open on this thread for the scope: the caller's
// context (which may be the same one) is closed first and reopened after.
class ModalContextScope {
public:
    // The initialiser list closes the caller's context before the body opens this one. Methods
    // that each make a scope can therefore call one another: the inner scope closes the modal's
    // context, opens it again and hands it back.
    explicit ModalContextScope(ContextId modal_context) : context(modal_context), previous(try_close_current_context()) { context.open(); }
    ~ModalContextScope() {
        context.close();
        if (!previous.is_null()) {
            previous.open();
        }
    }
    ModalContextScope(const ModalContextScope&) = delete;
    ModalContextScope& operator=(const ModalContextScope&) = delete;

private:
    ContextId context;
    ContextId previous;
};

// The device kind and profile whose bindings the prompt row names.
struct PromptSource {
    int kind = 2;
    int profile = -1;
};

// Single-player mode: the controller profile while the last UI input came
// from a controller, else the keyboard profile. Otherwise player 1's device
// and its profile for that kind (none without a device).
PromptSource current_prompt_source() {
    using talvexinput::InputDevice;
    if (talvexinput::is_single_player_mode()) {
        if (is_cont_active()) {
            return {static_cast<int>(InputDevice::Controller), talvexinput::get_sp_controller_profile_index()};
        }
        return {static_cast<int>(InputDevice::Keyboard), talvexinput::get_sp_keyboard_profile_index()};
    }
    const int kind = talvexinput::get_player_device_kind(0, false);
    if (kind == static_cast<int>(InputDevice::None)) {
        return {kind, -1};
    }
    return {kind, talvexinput::get_player_profile(0, static_cast<InputDevice>(kind))};
}

// The order the prompt row names the actions in.
constexpr MenuAction prompt_order[] = {
    MenuAction::Accept, MenuAction::Back, MenuAction::Toggle, MenuAction::TabLeft, MenuAction::TabRight, MenuAction::Apply};

// The bindings of the game input worth naming: not empty, and not one of
// the keys the UI itself sends for Back, TabLeft and TabRight (F15-F17),
// which no keyboard user presses.
std::vector<talvexinput::InputField> shown_bindings(int profile, talvexinput::GameInput input) {
    std::vector<talvexinput::InputField> shown;
    for (std::size_t slot = 0; slot < 2; ++slot) {
        const talvexinput::InputField field = talvexinput::read_binding(profile, input, slot);
        if (field.input_type == static_cast<std::uint32_t>(talvexinput::InputType::None)) {
            continue;
        }
        // Only keyboard fields are tested, because input_id counts as an SDL scancode only there;
        // the same number in a controller field means something else.
        if (field.input_type == static_cast<std::uint32_t>(talvexinput::InputType::Keyboard) &&
            is_internal_menu_scancode(static_cast<SDL_Scancode>(field.input_id))) {
            continue;
        }
        shown.push_back(field);
    }
    return shown;
}

constexpr Typography prompt_typography {5};

// The new context is open while T is constructed, since the constructor creates its child elements
// in it. The context takes the unique_ptr, so the returned pointer does not own the modal and must
// not be deleted.
template <typename T>
T* create_modal_in_new_context(ModalType type) {
    const ContextId previous = try_close_current_context();
    const ContextId context = create_context();
    context.open();
    Document* root = context.get_root_element();
    const ResourceId id = context.create_resource_id(true);
    auto* modal = static_cast<T*>(context.add_resource(id, std::make_unique<T>(id, root, context, type)));
    context.close();
    if (!previous.is_null()) {
        previous.open();
    }
    return modal;
}

} // namespace

// ---- ModalOverlay --------------------------------------------------------------------------------

ModalOverlay::ModalOverlay(ResourceId id, Element* parent, Modal* owner)
    : Element(id, parent,
          event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) | event_bit(EventType::Enable), "div",
          false),
      modal(owner) {
}

void ModalOverlay::process_event(const Event&) {
}

// ---- Modal ---------------------------------------------------------------------------------------

Modal::Modal(ResourceId id, Document* parent, ContextId context, ModalType type)
    : Element(id, parent, event_bit(EventType::MenuAction), "div", false), modal_type(type), context_id(context) {
    set_display(Display::None);
    set_position(Position::Absolute);
    set_inset(0.0f);

    overlay = context.create_element<ModalOverlay>(this, this);
    overlay->set_display(Display::Block);
    overlay->set_position(Position::Absolute);
    overlay->set_inset(0.0f);
    overlay->set_background_color(ThemeColor::BGOverlay);

    Element* centring = context.create_element<Element>(overlay);
    centring->set_display(Display::Flex);
    centring->set_position(Position::Absolute);
    centring->set_inset(0.0f);
    // The padding keeps a strip of 64 free below modal_box. The prompt row, which is 64 high and
    // pinned to the bottom of the overlay, fits into that strip without covering the box.
    centring->set_padding(64.0f);
    centring->set_align_items(AlignItems::Center);
    centring->set_justify_content(JustifyContent::Center);

    modal_box = context.create_element<Element>(centring);
    modal_box->set_display(Display::Flex);
    modal_box->set_position(Position::Relative);
    modal_box->set_flex(1.0f, 1.0f, 100.0f, Unit::Percent);
    modal_box->set_flex_direction(FlexDirection::Column);
    modal_box->set_width(100.0f, Unit::Percent);
    modal_box->set_max_width(1920.0f);
    modal_box->set_height(100.0f, Unit::Percent);
    modal_box->set_margin_auto();
    modal_box->set_border_width(theme_border_width);
    modal_box->set_border_radius(theme_border_radius_large);
    modal_box->set_border_color(ThemeColor::Border);
    modal_box->set_background_color(ThemeColor::ModalOverlay);
    modal_box->set_as_navigation_container(NavigationType::Vertical);
    modal_box->set_nav_wrapping(true);

    header = context.create_element<ConfigHeaderFooter>(modal_box, true);
    header->set_padding_top(0.0f);
    header->set_padding_bottom(0.0f);
    header->set_padding_left(8.0f);
    header->set_padding_right(8.0f);
    header->set_border_top_left_radius(theme_border_radius_large);
    header->set_border_top_right_radius(theme_border_radius_large);

    body = context.create_element<Element>(modal_box);
    body->set_display(Display::Flex);
    body->set_position(Position::Relative);
    body->set_flex(1.0f, 1.0f);
    body->set_flex_direction(FlexDirection::Row);
    body->set_width(100.0f, Unit::Percent);

    // This has to come after the overlay is created, because set_menu_action() builds the prompt
    // row as its child. Registering Toggle again later replaces this default.
    set_menu_action(
        MenuAction::Toggle, [this] { close(); }, "Close");
}

// Menu actions are looked up in menu_actions, and one without an entry is ignored. Updates poll
// for a change of input device; each one queues the next, so polling goes on while the modal is
// closed.
void Modal::process_event(const Event& event) {
    switch (event.type) {
    case EventType::MenuAction: {
        const auto found = menu_actions.find(std::get<EventMenuAction>(event.variant).action);
        if (found != menu_actions.end()) {
            // A copy: the action may replace itself.
            const std::function<void()> action = found->second.action;
            action();
        }
        break;
    }
    case EventType::Update:
        // A closed modal leaves its prompts alone. If the device changed in the meantime, the
        // first update after open() finds the difference and redraws the row.
        if (is_open) {
            const PromptSource source = current_prompt_source();
            if (source.kind != prompt_device_kind || source.profile != prompt_profile) {
                update_prompts();
            }
        }
        queue_update();
        break;
    default:
        break;
    }
}

void Modal::open() {
    ModalContextScope scope(context_id);
    if (!is_context_shown(context_id)) {
        show_context(context_id);
    }
    is_open = true;
    set_display(Display::Block);
}

// The inner block ends the scope before the callback runs, so the callback finds the caller's
// context current again and is_open already false. The callback also runs when the context was not
// shown.
bool Modal::close() {
    {
        ModalContextScope scope(context_id);
        if (is_context_shown(context_id)) {
            set_display(Display::None);
            hide_context(context_id);
        }
        is_open = false;
    }
    if (close_callback) {
        close_callback();
    }
    return true;
}

// A second registration of the same action replaces both callback and label. An empty label keeps
// the action working but leaves it out of the prompt row.
void Modal::set_menu_action(MenuAction action, std::function<void()> callback, std::string label) {
    menu_actions.insert_or_assign(action, RegisteredAction {std::move(callback), std::move(label)});
    update_prompts();
}

// The row element is made on the first call and kept; later calls empty and refill it, so its
// layout is set only once.
void Modal::update_prompts() {
    ModalContextScope scope(context_id);
    if (prompt_row != nullptr) {
        prompt_row->clear_children();
    } else {
        prompt_row = context_id.create_element<Element>(overlay);
        prompt_row->set_position(Position::Absolute);
        prompt_row->set_bottom(0.0f);
        prompt_row->set_margin_left_auto();
        prompt_row->set_margin_right_auto();
        prompt_row->set_padding_left(64.0f);
        prompt_row->set_padding_right(64.0f);
        prompt_row->set_width(100.0f, Unit::Percent);
        // 2048 less 64 of padding on each side leaves 1920, the same as the maximum width of
        // modal_box.
        prompt_row->set_max_width(2048.0f);
        prompt_row->set_height(64.0f);
        prompt_row->set_display(Display::Flex);
        prompt_row->set_justify_content(JustifyContent::FlexStart);
        prompt_row->set_align_items(AlignItems::Center);
        prompt_row->set_gap(32.0f);
    }

    const PromptSource source = current_prompt_source();
    // Stored before the early return below. Otherwise, with no device, process_event() would see a
    // difference on each update and rebuild the empty row again and again.
    prompt_device_kind = source.kind;
    prompt_profile = source.profile;
    if (source.kind == static_cast<int>(talvexinput::InputDevice::None)) {
        return;
    }

    // An action gets a prompt only if it is registered, has a label, maps to a game input and has
    // a binding to show. A modal with just the default Toggle shows "Close:" with one or two
    // glyphs, or nothing when Toggle has no binding to show.
    for (const MenuAction action : prompt_order) {
        const auto found = menu_actions.find(action);
        if (found == menu_actions.end() || found->second.label.empty()) {
            continue;
        }
        const talvexinput::GameInput input = get_game_input_for_menu_action(action);
        if (input == talvexinput::GameInput::COUNT) {
            continue;
        }
        const std::vector<talvexinput::InputField> bindings = shown_bindings(source.profile, input);
        if (bindings.empty()) {
            continue;
        }
        Element* prompt = context_id.create_element<Element>(prompt_row, 0u, std::string("span"), false);
        prompt->set_display(Display::Flex);
        prompt->set_flex_direction(FlexDirection::Row);
        prompt->set_align_items(AlignItems::Center);
        prompt->set_gap(4.0f);
        prompt->set_color(ThemeColor::TextA80);
        context_id.create_element<Label>(prompt, std::string_view(found->second.label + ":"), prompt_typography);
        for (const talvexinput::InputField& binding : bindings) {
            Label* glyph = context_id.create_element<Label>(prompt, std::string_view(binding.to_string()), prompt_typography);
            glyph->set_font_family("promptfont");
            glyph->set_font_style(FontStyle::Normal);
            glyph->set_font_weight(400);
        }
    }
}

void Modal::set_close_callback(std::function<void()> callback) {
    close_callback = std::move(callback);
}

// ---- TabbedModal -----------------------------------------------------------------------------------

TabbedModal::TabbedModal(ResourceId id, Document* parent, ContextId context, ModalType type) : Modal(id, parent, context, type) {
    // Back moves the focus to the tab bar and leaves the modal open. The action can arrive before
    // a tab was added, when tab_set is still null.
    set_menu_action(
        MenuAction::Back,
        [this] {
            if (tab_set != nullptr) {
                tab_set->focus_selected_tab();
            }
        },
        "Back");
    set_menu_action(
        MenuAction::TabLeft, [this] { step_tab(-1); }, "Previous Tab");
    set_menu_action(
        MenuAction::TabRight, [this] { step_tab(1); }, "Next Tab");
}

// Selecting a tab only changes current_tab; the contents are built here, once an update finds that
// it differs from rendered_tab. Going from tab 0 to 1 and on to 2 between two updates therefore
// builds only tab 2.
void TabbedModal::process_event(const Event& event) {
    if (event.type == EventType::Update) {
        if (rendered_tab != current_tab) {
            body->clear_children();
            if (is_valid_tab(current_tab)) {
                // A copy, because the function may call add_tab(), and a growing vector would move
                // the stored function while it is running.
                const std::function<void(ContextId, Element*)> fill = tabs[static_cast<std::size_t>(current_tab)].create_contents;
                fill(context_id, body);
            }
            rendered_tab = current_tab;
        }
        queue_update();
    }
    Modal::process_event(event);
}

// The tab set's selection becomes current_tab here, so the next update can build it without a
// change callback having run. A tab still current from an earlier opening is released first, and
// if it refuses, current_tab stays as it was.
void TabbedModal::open() {
    Modal::open();
    if (tab_set == nullptr) {
        return;
    }
    ModalContextScope scope(context_id);
    tab_set->focus_selected_tab();
    const int selected = tab_set->get_selected_index();
    if (!release_current_tab()) {
        return;
    }
    current_tab = selected;
}

// The current tab is asked first and can keep the modal open by refusing; nothing has been hidden
// or reported at that point. Its on_close runs before the modal's own close callback. Without a
// valid tab the modal closes directly.
bool TabbedModal::close() {
    if (is_valid_tab(current_tab)) {
        const TabContext tab = tabs[static_cast<std::size_t>(current_tab)];
        if (tab.can_close && !tab.can_close(TabCloseContext::ModalClose)) {
            return false;
        }
        if (tab.on_close) {
            tab.on_close(TabCloseContext::ModalClose);
        }
    }
    return Modal::close();
}

// tabs and the tab set grow together, so an index names the same tab in both, and the selection
// code relies on that. can_close and on_close may be empty, but create_contents may not: calling
// an empty std::function throws.
void TabbedModal::add_tab(std::string name, std::string id, std::function<void(ContextId, Element*)> create_contents,
    std::function<bool(TabCloseContext)> can_close, std::function<void(TabCloseContext)> on_close) {
    tabs.emplace_back(std::move(name), std::move(id), std::move(create_contents), std::move(can_close), std::move(on_close));
    initialize_tab(tabs.back());
}

void TabbedModal::initialize_tab(TabContext& tab) {
    ModalContextScope scope(context_id);
    // The tab bar is made along with the first tab. Its change callback is set before the tab is
    // added, so a selection made while adding would already reach on_tab_selected().
    if (tab_set == nullptr) {
        header->set_padding_left(0.0f);
        tab_set = context_id.create_element<TabSet>(header->left);
        tab_set->set_change_callback([this](int index) { on_tab_selected(index); });
    }
    tab_set->add_tab(tab.name);
}

// current_tab is not set here; it changes when the tab set reports the selection to
// on_tab_selected(). Before the first tab is added, the call does nothing.
void TabbedModal::set_selected_tab(int index) {
    if (tab_set == nullptr) {
        return;
    }
    ModalContextScope scope(context_id);
    tab_set->select_tab(index, true);
}

// Tabs are searched in the order they were added. With duplicate ids the first one wins, and an
// unknown id leaves the selection alone.
void TabbedModal::set_selected_tab(const std::string& id) {
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (tabs[i].id == id) {
            set_selected_tab(static_cast<int>(i));
            return;
        }
    }
}

// Asks the current tab whether it may be left and tells it so if it agrees; without a valid tab
// there is nothing to ask. If tab 1 refuses a move to tab 2, the tab set is put back on 1, and the
// caller must leave current_tab at 1.
bool TabbedModal::release_current_tab() {
    if (!is_valid_tab(current_tab)) {
        return true;
    }
    const TabContext tab = tabs[static_cast<std::size_t>(current_tab)];
    if (tab.can_close && !tab.can_close(TabCloseContext::TabSwitch)) {
        tab_set->select_tab(current_tab, false);
        return false;
    }
    if (tab.on_close) {
        tab.on_close(TabCloseContext::TabSwitch);
    }
    return true;
}

// The old tab is released while current_tab still points to it. The body is cleared only by a
// later update, so the old contents are still there when on_close runs.
void TabbedModal::on_tab_selected(int index) {
    if (!release_current_tab()) {
        return;
    }
    current_tab = index;
}

void TabbedModal::step_tab(int step) {
    if (tabs.empty() || tab_set == nullptr) {
        return;
    }
    const int next = tab_set->get_next_tab_index(tab_set->get_selected_index(), step);
    tab_set->select_tab(next, true);
    // current_tab equals next only if the move was accepted or led back to the same tab. After a
    // refusal the focus is left where it was.
    if (current_tab == next) {
        tab_set->focus_selected_tab();
    }
}

// ---- Factories -----------------------------------------------------------------------------------

Modal* create_modal(ModalType type) {
    // The modal comes back hidden; open() shows it.
    return create_modal_in_new_context<Modal>(type);
}

TabbedModal* create_tabbed_modal(ModalType type) {
    // The tab bar does not exist until the first add_tab(), and tab contents are built only after
    // open() or a selection has set current_tab.
    return create_modal_in_new_context<TabbedModal>(type);
}

} // namespace talvexui
