// The shared prompt on a running UI: the three kinds, replacing and closing,
// the quit prompt, and actions that open or close prompts themselves.

#include <gtest/gtest.h>

#include "talvex/run_state.h"
#include "talvexinput/ui_services.h"
#include "talvexui/prompt.h"
#include "ui_fixture.h"
#include "uiengine/document.h"

namespace talvexui::test {
namespace {

class PromptTest : public UiTest {
protected:
    ContextId prompt_context() { return get_prompt_context(); }
    bool shown() { return is_context_shown(prompt_context()); }

    // Texts show at the next frame.
    std::string text_of(Element* element) {
        frame();
        return element->get_rml_element()->inner_rml();
    }
    std::string header() { return text_of(test_hooks::prompt_header_label()); }
    std::string content() { return text_of(test_hooks::prompt_content_label()); }
    static bool visible(Element* element) { return element->get_display() != Display::None; }

    // A press of the button as the user makes it.
    void press(Button* button) {
        ContextId context = prompt_context();
        context.open();
        button->get_rml_element()->click();
        context.close();
    }
};

TEST_F(PromptTest, KindsShowTheirButtons) {
    Button* confirm = test_hooks::prompt_confirm_button();
    Button* cancel = test_hooks::prompt_cancel_button();
    Element* row = test_hooks::prompt_button_row();
    ASSERT_FALSE(shown());

    open_choice_prompt("Header", "Body", "Yes", "No", nullptr, nullptr, ButtonStyle::Warning, ButtonStyle::Basic, false);
    EXPECT_TRUE(shown());
    EXPECT_TRUE(visible(row) && visible(confirm) && visible(cancel));
    EXPECT_EQ(text_of(confirm->get_label()), "Yes");
    EXPECT_EQ(text_of(cancel->get_label()), "No");
    EXPECT_EQ(confirm->get_style(), ButtonStyle::Warning);
    EXPECT_EQ(cancel->get_style(), ButtonStyle::Basic);
    EXPECT_EQ(prompt_context().get_autofocus_element(), confirm);

    int runs = 0;
    open_info_prompt(
        "Info", "Read this", "OK", [&runs] { ++runs; }, ButtonStyle::Primary);
    EXPECT_TRUE(visible(row) && visible(cancel));
    EXPECT_FALSE(visible(confirm));
    EXPECT_EQ(text_of(cancel->get_label()), "OK");
    EXPECT_EQ(prompt_context().get_autofocus_element(), cancel);
    press(cancel);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(shown());

    open_notification("Working", "Please wait");
    EXPECT_FALSE(visible(row) || visible(confirm) || visible(cancel));
    EXPECT_EQ(header(), "Working");
    EXPECT_EQ(content(), "Please wait");
    frame();
    EXPECT_TRUE(shown());
    close_prompt();
    EXPECT_FALSE(shown());
    EXPECT_TRUE(error_boxes().empty());
}

TEST_F(PromptTest, ReplacingRunsTheReplacedCancelActionOnce) {
    int info_runs = 0;
    open_info_prompt(
        "Info", "First", "OK", [&info_runs] { ++info_runs; }, ButtonStyle::Primary);
    open_choice_prompt("Choice", "Second", "Yes", "No", nullptr, nullptr, ButtonStyle::Success, ButtonStyle::Danger, false);
    EXPECT_EQ(info_runs, 1);
    EXPECT_EQ(header(), "Choice");
    EXPECT_EQ(content(), "Second");
    // The choice's own actions are empty: replacing it runs nothing more.
    open_notification("Third", "");
    EXPECT_EQ(info_runs, 1);

    // close_prompt runs the cancel action and keeps it; opening the next
    // prompt while none is shown drops it without running it again.
    int closes = 0;
    open_info_prompt(
        "Kept", "", "OK", [&closes] { ++closes; }, ButtonStyle::Primary);
    close_prompt();
    EXPECT_EQ(closes, 1);
    open_choice_prompt("Again", "", "Yes", "No", nullptr, nullptr, ButtonStyle::Success, ButtonStyle::Danger, false);
    EXPECT_EQ(closes, 1);
}

TEST_F(PromptTest, CloseWithNothingShownRunsNothing) {
    int runs = 0;
    open_info_prompt(
        "Info", "", "OK", [&runs] { ++runs; }, ButtonStyle::Primary);
    close_prompt();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(shown());
    close_prompt();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(error_boxes().empty());
}

TEST_F(PromptTest, QuitPromptFocusesCancel) {
    // Asked for by the input layer (a window-close request).
    install_input_hooks();
    talvexinput::get_ui_services().open_quit_game_prompt();
    EXPECT_EQ(header(), "Are you sure you want to quit?");
    EXPECT_EQ(content(), "Any progress since your last save will be lost.");
    Button* confirm = test_hooks::prompt_confirm_button();
    Button* cancel = test_hooks::prompt_cancel_button();
    EXPECT_EQ(text_of(confirm->get_label()), "Quit");
    EXPECT_EQ(text_of(cancel->get_label()), "Cancel");
    EXPECT_EQ(confirm->get_style(), ButtonStyle::Danger);
    EXPECT_EQ(cancel->get_style(), ButtonStyle::Tertiary);
    ContextId context = prompt_context();
    context.open();
    EXPECT_EQ(context.get_focused_element(), cancel);
    context.close();

    press(cancel);
    EXPECT_FALSE(shown());
    EXPECT_FALSE(talvex::exit_requested());
    open_quit_game_prompt();
    press(confirm);
    EXPECT_TRUE(talvex::exit_requested());
}

TEST_F(PromptTest, AnActionMayOpenTheNextPrompt) {
    // The confirm action asks a follow-up question: pressing confirm leaves
    // the new prompt shown.
    open_choice_prompt(
        "Delete?", "", "Yes", "No", [] { open_info_prompt("Deleted", "Done", "OK", nullptr, ButtonStyle::Primary); }, nullptr,
        ButtonStyle::Danger, ButtonStyle::Tertiary, false);
    press(test_hooks::prompt_confirm_button());
    EXPECT_TRUE(shown());
    EXPECT_EQ(header(), "Deleted");
    EXPECT_FALSE(visible(test_hooks::prompt_confirm_button()));

    // Cancel actions run by a replacement or by close_prompt may call the
    // prompt themselves.
    int notified = 0;
    open_info_prompt(
        "One", "", "OK",
        [&notified] {
            ++notified;
            open_notification("Replaced by one's action", "");
        },
        ButtonStyle::Primary);
    open_choice_prompt("Two", "", "Yes", "No", nullptr, nullptr, ButtonStyle::Success, ButtonStyle::Danger, false);
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(shown());
    EXPECT_EQ(header(), "Replaced by one's action");

    open_info_prompt(
        "Three", "", "OK", [] { open_notification("Opened while closing", ""); }, ButtonStyle::Primary);
    close_prompt();
    EXPECT_TRUE(shown());
    EXPECT_EQ(header(), "Opened while closing");
    EXPECT_TRUE(error_boxes().empty());
}

} // namespace
} // namespace talvexui::test
