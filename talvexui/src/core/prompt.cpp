// The shared prompt.

#include "talvexui/prompt.h"

#include <mutex>
#include <utility>

#include "state/prompt_state.h"
#include "talvex/run_state.h"
#include "talvexui/theme.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_state.h"

namespace talvexui {

namespace {

using detail::PromptState;

// Runs one shared prompt: init_prompt_context builds its context once, and open_prompt refills the
// same labels and buttons for each request. The three public open functions differ in the
// PromptRequest they pass. A button press or close_prompt picks up its action under the locks and
// runs it after they are released, so an action may open or close a prompt itself. The serial,
// raised by each open, then tells run_then_hide whether the prompt on screen is still the one that
// was answered. Code that needs both locks takes the UI lock before the prompt's mutex.
PromptState& prompt() {
    return detail::prompt_state();
}

// The kind decides what is visible: Choice shows both buttons, Info shows the cancel button alone,
// and Notification hides the whole row.
enum class PromptKind { Choice, Info, Notification };

// The texts are references, so a request must not outlive the arguments of the call that built it;
// open_prompt has finished with them when it returns. The actions are held by value so that they
// can be moved into the shared state.
struct PromptRequest {
    PromptKind kind;
    const std::string& header;
    const std::string& content;
    const std::string& confirm_text;
    const std::string& cancel_text;
    std::function<void()> confirm_action;
    std::function<void()> cancel_action;
    ButtonStyle confirm_style;
    ButtonStyle cancel_style;
    bool focus_cancel;
};

// Showing sets Flex, the same value init_prompt_context gives the button row, so hiding and
// showing the row again keeps its flex layout.
void set_shown(Element* element, bool shown) {
    element->set_display(shown ? Display::Flex : Display::None);
}

// Takes the request by value so that its actions can be moved out. Before init_prompt_context has
// run, or after forget_prompt_context, the context is null and the request is dropped without
// running either action.
void open_prompt(PromptRequest request) {
    PromptState& state = prompt();
    std::function<void()> replaced;
    bool run_replaced = false;
    {
        const std::lock_guard ui(ui_lock());
        const std::lock_guard lock(state.mutex);
        if (state.prompt_context.is_null()) {
            return;
        }
        // Taken out before the new action overwrites the slot. Whether it runs is decided further
        // down, once it is known if the prompt was still on screen.
        replaced = std::exchange(state.cancel_action, nullptr);

        // The caller may be in the middle of building another context. That one is closed while
        // the prompt's is edited and opened again afterwards, so the caller can carry on where it
        // was.
        const ContextId previous = try_close_current_context();
        state.prompt_context.open();
        state.header_label->set_text(request.header);
        state.content_label->set_text(request.content);
        const bool choice = request.kind == PromptKind::Choice;
        const bool info = request.kind == PromptKind::Info;
        set_shown(state.button_row, choice || info);
        set_shown(state.confirm_button, choice);
        set_shown(state.cancel_button, choice || info);
        if (choice) {
            state.confirm_button->set_text(request.confirm_text);
        }
        if (choice || info) {
            state.cancel_button->set_text(request.cancel_text);
        }
        // An info prompt's single button is the cancel button, so its action lives in the cancel
        // slot. A notification empties both slots, which keeps actions of an earlier prompt from
        // running later.
        state.confirm_action = choice ? std::move(request.confirm_action) : nullptr;
        state.cancel_action = choice || info ? std::move(request.cancel_action) : nullptr;
        if (choice) {
            state.confirm_button->set_style(request.confirm_style);
        }
        if (choice || info) {
            state.cancel_button->set_style(request.cancel_style);
        }
        state.prompt_context.close();
        if (!previous.is_null()) {
            previous.open();
        }

        // An info prompt focuses its one visible button whatever focus_cancel says; a choice
        // prompt follows the flag.
        const bool focus_cancel = info || (choice && request.focus_cancel);
        state.prompt_context.set_autofocus_element(focus_cancel ? state.cancel_button : state.confirm_button);
        ++state.serial;
        run_replaced = is_context_shown(state.prompt_context);
        if (!run_replaced) {
            // The replaced action belonged to a prompt no longer shown.
            show_context(state.prompt_context);
        }
    }
    // Runs after both locks are released, since the replaced action is the caller's code and may
    // call back into the prompt.
    if (run_replaced && replaced) {
        replaced();
    }
}

// Runs an action taken from the prompt, then hides the prompt unless the
// action opened another one or closed it.
void run_then_hide(const std::function<void()>& action, std::uint64_t serial) {
    if (action) {
        action();
    }
    PromptState& state = prompt();
    // Held from the serial check to the hide. open_prompt needs the same lock, so no new prompt
    // can appear in between and be hidden by mistake.
    const std::lock_guard ui(ui_lock());
    ContextId context;
    {
        const std::lock_guard lock(state.mutex);
        // If the button press read serial 4 and the action opened another prompt, the serial is
        // now 5, and the new prompt has to stay on screen.
        if (state.serial != serial) {
            return;
        }
        context = state.prompt_context;
    }
    if (!context.is_null() && is_context_shown(context)) {
        hide_context(context);
    }
}

// The member pointer selects the confirm or the cancel slot. Exchanging it with null means a
// second press finds no action to run, and reading the serial under the same lock ties it to the
// prompt the action came from. An empty slot still hides the prompt.
void on_prompt_button(std::function<void()> PromptState::*slot) {
    PromptState& state = prompt();
    std::function<void()> action;
    std::uint64_t serial = 0;
    {
        const std::lock_guard ui(ui_lock());
        const std::lock_guard lock(state.mutex);
        action = std::exchange(state.*slot, nullptr);
        serial = state.serial;
    }
    run_then_hide(action, serial);
}

} // namespace

// Adds two siblings to the parent, both absolute with zero inset so that each covers it: the shade
// first, then a flex layer that centres the box. The box is returned for the caller to fill; it
// takes the full width up to 700 units and grows in height with its content.
Element* create_modal_box(ContextId context, Element* parent, ThemeColor border_color) {
    Element* shade = context.create_element<Element>(parent);
    shade->set_background_color(ThemeColor::BGOverlay);
    shade->set_position(Position::Absolute);
    shade->set_inset(0.0f);

    Element* centring = context.create_element<Element>(parent);
    centring->set_display(Display::Flex);
    centring->set_position(Position::Absolute);
    centring->set_inset(0.0f);
    centring->set_align_items(AlignItems::Center);
    centring->set_justify_content(JustifyContent::Center);

    Element* box = context.create_element<Element>(centring);
    box->set_display(Display::Flex);
    box->set_position(Position::Relative);
    box->set_flex(1.0f, 1.0f, 100.0f, Unit::Percent);
    box->set_flex_direction(FlexDirection::Column);
    box->set_width(100.0f, Unit::Percent);
    box->set_max_width(700.0f);
    box->set_height_auto();
    box->set_margin_auto();
    box->set_border_width(theme_border_width);
    box->set_border_radius(theme_border_radius_large);
    box->set_border_color(border_color);
    box->set_background_color(ThemeColor::ModalOverlay);
    return box;
}

// Builds the elements with empty texts and keeps pointers to them for open_prompt to refill. The
// context is stored after it has been closed, and a null context is how the other functions
// recognise that the prompt is not ready.
void init_prompt_context() {
    const ContextId context = create_context();
    PromptState& state = prompt();
    const std::lock_guard ui(ui_lock());
    const std::lock_guard lock(state.mutex);
    context.open();
    Element* root = context.get_root_element();

    Element* overlay = context.create_element<Element>(root);
    overlay->set_display(Display::Flex);
    overlay->set_flex_direction(FlexDirection::Column);
    overlay->set_background_color(ThemeColor::Transparent);

    Element* box = create_modal_box(context, overlay, ThemeColor::WhiteA20);

    state.header_label = context.create_element<Label>(box, std::string(), LabelStyle::Large);
    state.header_label->set_margin(24.0f);
    state.content_label = context.create_element<Label>(box, std::string(), LabelStyle::Small);
    state.content_label->set_margin(24.0f);
    state.content_label->set_margin_top(0.0f);

    Element* row = context.create_element<Element>(box);
    row->set_display(Display::Flex);
    row->set_flex_direction(FlexDirection::Row);
    row->set_as_navigation_container(NavigationType::Horizontal);
    row->set_justify_content(JustifyContent::SpaceBetween);
    row->set_align_items(AlignItems::Center);
    row->set_padding(24.0f);
    row->set_border_top_width(theme_border_width);
    row->set_border_top_color(ThemeColor::BorderSoft);
    state.button_row = row;

    state.confirm_button = context.create_element<Button>(row, std::string(), ButtonStyle::Success, large_button_size);
    state.confirm_button->set_min_width(185.0f);
    // The callback stays the same for the button's life. What a press does is looked up in the
    // shared state at that moment, so a new prompt has nothing to register again.
    state.confirm_button->add_pressed_callback(&on_prompt_confirm);
    state.cancel_button = context.create_element<Button>(row, std::string(), ButtonStyle::Danger, large_button_size);
    state.cancel_button->set_min_width(185.0f);
    state.cancel_button->add_pressed_callback(&on_prompt_cancel);

    context.close();
    state.prompt_context = context;
    state.confirm_action = nullptr;
    state.cancel_action = nullptr;
}

void open_choice_prompt(const std::string& header, const std::string& content, const std::string& confirm_text,
    const std::string& cancel_text, std::function<void()> confirm_action, std::function<void()> cancel_action, ButtonStyle confirm_style,
    ButtonStyle cancel_style, bool focus_cancel) {
    open_prompt(PromptRequest {PromptKind::Choice, header, content, confirm_text, cancel_text, std::move(confirm_action),
        std::move(cancel_action), confirm_style, cancel_style, focus_cancel});
}

// The action travels as the cancel action, so pressing the button and calling close_prompt both
// run it.
void open_info_prompt(const std::string& header, const std::string& content, const std::string& button_text, std::function<void()> action,
    ButtonStyle style) {
    // The request holds references, so the unused confirm text still needs a string that lives
    // through the call.
    const std::string none;
    open_prompt(PromptRequest {PromptKind::Info, header, content, none, button_text, nullptr, std::move(action), style, style, true});
}

// Has neither button nor action, so it stays up until close_prompt hides it or another prompt
// takes its place.
void open_notification(const std::string& header, const std::string& content) {
    const std::string none;
    open_prompt(PromptRequest {
        PromptKind::Notification, header, content, none, none, nullptr, nullptr, ButtonStyle::Primary, ButtonStyle::Primary, false});
}

// Counts as cancelling: the cancel action runs, then the prompt is hidden unless the action opened
// another. With no prompt on screen nothing runs.
void close_prompt() {
    PromptState& state = prompt();
    std::function<void()> action;
    std::uint64_t serial = 0;
    {
        const std::lock_guard ui(ui_lock());
        const std::lock_guard lock(state.mutex);
        if (state.prompt_context.is_null() || !is_context_shown(state.prompt_context)) {
            return;
        }
        // The action stays stored: a later replacement of a shown prompt
        // runs it again.
        action = state.cancel_action;
        serial = state.serial;
    }
    run_then_hide(action, serial);
}

void on_prompt_confirm() {
    on_prompt_button(&PromptState::confirm_action);
}

void on_prompt_cancel() {
    on_prompt_button(&PromptState::cancel_action);
}

ContextId get_prompt_context() {
    PromptState& state = prompt();
    const std::lock_guard lock(state.mutex);
    return state.prompt_context;
}

// Forgets the elements without hiding or destroying them. The serial is left alone, so an action
// still running can compare against it; run_then_hide then finds the null context and hides
// nothing.
void forget_prompt_context() {
    PromptState& state = prompt();
    const std::lock_guard lock(state.mutex);
    state.prompt_context = ContextId::null();
    state.header_label = nullptr;
    state.content_label = nullptr;
    state.button_row = nullptr;
    state.confirm_button = nullptr;
    state.cancel_button = nullptr;
    state.confirm_action = nullptr;
    state.cancel_action = nullptr;
}

// Cancel gets the initial focus, so confirming straight away does not quit. Its action is empty
// because hiding the prompt is all that is needed.
void open_quit_game_prompt() {
    open_choice_prompt(
        "Are you sure you want to quit?", "Any progress since your last save will be lost.", "Quit", "Cancel",
        [] { talvex::quit_program(); }, [] {}, ButtonStyle::Danger, ButtonStyle::Tertiary, true);
}

namespace test_hooks {

Button* prompt_confirm_button() {
    return prompt().confirm_button;
}
Button* prompt_cancel_button() {
    return prompt().cancel_button;
}
Element* prompt_button_row() {
    return prompt().button_row;
}
Label* prompt_header_label() {
    return prompt().header_label;
}
Label* prompt_content_label() {
    return prompt().content_label;
}

} // namespace test_hooks

} // namespace talvexui
