#pragma once
// The shared prompt: one UI context, built at UI start-up, that shows a modal
// box with a header, a content text and up to two buttons over everything
// else. A choice prompt has confirm and cancel buttons, an information prompt
// one button (the cancel button, whose action also runs when the prompt is
// replaced or closed), a notification none. Opening a prompt while one is
// shown replaces it and runs the replaced prompt's cancel action.
//
// Threads: the open operations and close_prompt may be called on any thread;
// they close the calling thread's open context for their work and reopen it
// afterwards. They take the UI lock before the prompt's own lock, as the UI
// frame does when a button press reaches a handler, so the two never wait
// on each other. Actions run after the prompt lock is released, so an action
// may open or close a prompt itself; a button press or close_prompt hides
// the prompt after the action only when the action did not open another
// prompt meanwhile.

#include <functional>
#include <string>

#include "talvexui/button.h"
#include "talvexui/theme.h"
#include "talvexui/ui_types.h"

namespace talvexui {

// The frame of a modal over a whole context, built under `parent` in
// `context` (which the caller has open): a BGOverlay shade over everything,
// and above it a column box centred in the context, at most 700 dp wide, with
// the large corner radius, the ModalOverlay background and a border of
// `border_color`. Returns the box; the prompt and the assign-players modal
// fill theirs.
Element* create_modal_box(ContextId context, Element* parent, ThemeColor border_color);

// Creates the prompt context and builds the box (once, at UI start-up); the
// context stays hidden until a prompt opens.
void init_prompt_context();

void open_choice_prompt(const std::string& header, const std::string& content, const std::string& confirm_text,
    const std::string& cancel_text, std::function<void()> confirm_action, std::function<void()> cancel_action, ButtonStyle confirm_style,
    ButtonStyle cancel_style, bool focus_cancel);
void open_info_prompt(
    const std::string& header, const std::string& content, const std::string& button_text, std::function<void()> action, ButtonStyle style);
void open_notification(const std::string& header, const std::string& content);
// When a prompt is shown: runs its cancel action (which stays stored), then
// hides it. Nothing otherwise.
void close_prompt();

// The pressed callbacks of the confirm and cancel buttons: take the action
// out, run it, hide the prompt.
void on_prompt_confirm();
void on_prompt_cancel();

// The prompt's context (null before init_prompt_context and after
// forget_prompt_context).
ContextId get_prompt_context();
// UI shut-down, with every context destroyed: the prompt is gone until the
// next start-up builds it (the open operations do nothing meanwhile).
void forget_prompt_context();

namespace test_hooks {
// The prompt's buttons (null before init_prompt_context).
Button* prompt_confirm_button();
Button* prompt_cancel_button();
Element* prompt_button_row();
Label* prompt_header_label();
Label* prompt_content_label();
} // namespace test_hooks

} // namespace talvexui
