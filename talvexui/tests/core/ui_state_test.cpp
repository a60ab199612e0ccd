// UI start-up and its statics: listeners from attribute values, the fonts
// and their order, the program name and id, the menu-action table and the
// bounded queue of mod UI callbacks.

#include <gtest/gtest.h>

#include <stdexcept>

#include "ui_fixture.h"
#include "uiengine/core.h"
#include "uiengine/document.h"

namespace talvexui::test {
namespace {

// Starts the UI, stops it and starts it again, and reads back what it keeps for the whole process:
// listeners, fonts, program names, menu tables and queued mod callbacks. The fixture has already
// started the UI when a test begins. A test that needs a bare process first calls shutdown_hook
// and then reset_process_state, which also forgets the registered font and names. Listener
// callbacks leave their trace in one static vector that outlives a test, so it is cleared before
// use.
std::vector<std::string>& heard() {
    static std::vector<std::string> calls;
    return calls;
}

// Records both the argument and the event's name, so one string comparison shows that the two
// arrived together.
void heard_a(const std::string& argument, uiengine::Event& event) {
    heard().push_back("a[" + argument + "] " + event.name());
}
void heard_empty(const std::string& argument, uiengine::Event&) {
    heard().push_back("empty[" + argument + "]");
}

class UiStateTest : public UiTest {};

TEST_F(UiStateTest, ListenersFromAttributeValues) {
    heard().clear();
    UiEventListenerInstancer& instancer = ui_state()->listener_instancer;
    // Registration comes before any lookup, because a name that is not registered yields a null
    // listener. The document further down finds "a" through this same instancer.
    instancer.register_callback("a", &heard_a);
    instancer.register_callback("", &heard_empty);
    uiengine::EventListener* plain = instancer.instance_listener("a", nullptr);
    uiengine::EventListener* argument = instancer.instance_listener("a:b:c", nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(argument, nullptr);
    EXPECT_EQ(static_cast<UiEventListener*>(plain)->argument(), "");
    // The value is split at the first ':' and the argument keeps that colon: "a:b:c" gives the
    // name "a" and the argument ":b:c".
    EXPECT_EQ(static_cast<UiEventListener*>(argument)->argument(), ":b:c");
    // The same value shares its listener; another argument gets its own.
    EXPECT_EQ(instancer.instance_listener("a", nullptr), plain);
    EXPECT_NE(instancer.instance_listener("a:x", nullptr), argument);
    // A leading ':' looks up the empty name; an unknown name gives nothing
    // and caches nothing.
    uiengine::EventListener* empty = instancer.instance_listener(":x", nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(instancer.instance_listener("zzz", nullptr), nullptr);
    EXPECT_EQ(instancer.listeners.count("zzz"), 0u);

    // Through a document's on<event> attribute.
    ContextId id = create_context();
    uiengine::Document* document = id.get_document();
    uiengine::ElementPtr made = document->create_element("div");
    uiengine::Element* div = document->append_child(std::move(made));
    div->set_attribute("onclick", "a:go");
    div->click();
    EXPECT_EQ(heard(), std::vector<std::string> {"a[:go] click"});
}

TEST_F(UiStateTest, FontsLoadEmojiFirstThenPromptThenRegistered) {
    // A reference, so it also shows the second start-up below. That one ends at four entries, not
    // 3 + 4 = 7: the list covers just the latest start.
    const auto& loads = talvexui::test_hooks::font_loads();
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_EQ(std::filesystem::path(loads[0].path), std::filesystem::path("assets/NotoEmoji-Regular.ttf"));
    EXPECT_TRUE(loads[0].fallback);
    EXPECT_TRUE(loads[0].loaded);
    // Missing from the fixture: logged and skipped.
    EXPECT_EQ(std::filesystem::path(loads[1].path), std::filesystem::path("assets/promptfont/promptfont.ttf"));
    EXPECT_FALSE(loads[1].fallback);
    EXPECT_FALSE(loads[1].loaded);
    EXPECT_EQ(std::filesystem::path(loads[2].path), std::filesystem::path("assets/InterVariable.ttf"));
    EXPECT_TRUE(loads[2].loaded);

    shutdown_hook();
    register_font("Orbitron.ttf");
    // The font's file has to be in place only when init_hook loads it, not when the name is
    // registered.
    assets.place("Orbitron.ttf", dejavu / "DejaVuSans-Oblique.ttf");
    init_hook(nullptr, nullptr);
    ASSERT_EQ(loads.size(), 4u);
    EXPECT_EQ(std::filesystem::path(loads[3].path), std::filesystem::path("assets/Orbitron.ttf"));
    EXPECT_TRUE(loads[3].loaded);
}

TEST_F(UiStateTest, NoPrimaryFont) {
    shutdown_hook();
    // Drops the font registration that the fixture made; the render interface is then set again so
    // that the missing font is what stops init_hook.
    test_hooks::reset_process_state();
    test_hooks::set_engine_render_interface(&render);
    try {
        init_hook(nullptr, nullptr);
        // FAIL leaves the test at once, so the checks after the try block run only when the
        // exception came.
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No primary font was registered with talvexui::register_primary_font");
    }
    // A start that throws must leave neither UI state nor a running engine behind.
    EXPECT_EQ(ui_state(), nullptr);
    EXPECT_FALSE(uiengine::is_initialised());
}

TEST_F(UiStateTest, ProgramNameAndId) {
    EXPECT_EQ(programconfig::get_program_name(), "Korvalis 64: Talvexed");
    shutdown_hook();
    test_hooks::reset_process_state();
    struct Case {
        const std::string& (*get)();
        const char* message;
    };
    // Both getters throw when unset instead of returning an empty string, and each message names
    // the setter to call.
    for (const Case c : {Case {&programconfig::get_program_name,
                             "Program name has not been set. Run talvexui::programconfig::set_program_name(...) first."},
             Case {
                 &programconfig::get_program_id, "Program ID has not been set. Run talvexui::programconfig::set_program_id(...) first."}}) {
        try {
            c.get();
            // ADD_FAILURE rather than FAIL, so the second getter is still tried when the first
            // does not throw.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST_F(UiStateTest, MenuActionTable) {
    using talvexinput::GameInput;
    EXPECT_EQ(get_menu_action_from_key(uiengine::Key::Return), MenuAction::Accept);
    EXPECT_EQ(get_menu_action_from_key(uiengine::Key::F15), MenuAction::Back);
    EXPECT_EQ(get_menu_action_from_key(uiengine::Key::F17), MenuAction::TabRight);
    EXPECT_EQ(get_menu_action_from_key(uiengine::Key::Space), MenuAction::None);
    EXPECT_EQ(get_game_input_for_menu_action(MenuAction::Toggle), GameInput::TOGGLE_MENU);
    EXPECT_EQ(get_game_input_for_menu_action(MenuAction::Apply), GameInput::APPLY_MENU);
    EXPECT_EQ(static_cast<int>(get_game_input_for_menu_action(MenuAction::None)), 24);
    // Both edges of the range: 106 to 108 are internal, while 105 and 109 just outside are not.
    for (int scancode : {105, 106, 107, 108, 109}) {
        EXPECT_EQ(is_internal_menu_scancode(static_cast<SDL_Scancode>(scancode)), scancode >= 106 && scancode <= 108) << scancode;
    }
}

TEST_F(UiStateTest, QueuedModCallbacksKeepTheNewest) {
    const UICallback callback {ContextId {1}, 0x80400000u, 9};
    ::testing::internal::CaptureStderr();
    // Ten more than the queue holds. The oldest ten, slots 0 to 9, are pushed out, so the front is
    // slot 10. The last text is "t1033", which ties the limit to 1024: 1024 + 10 - 1 = 1033.
    for (std::uint32_t i = 0; i < max_queued_ui_callbacks + 10; ++i) {
        queue_ui_callback(ResourceId {i}, Event::text("t" + std::to_string(i)), callback);
    }
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    const std::vector<QueuedCallback> queued = test_hooks::take_queued_ui_callbacks();
    ASSERT_EQ(queued.size(), max_queued_ui_callbacks);
    EXPECT_EQ(queued.front().resource.slot_id, 10u);
    EXPECT_EQ(std::get<EventText>(queued.back().event.variant).text, "t1033");
    EXPECT_EQ(queued.back().callback.userdata, 9u);
    // Reported once.
    const std::string line = "[WARN] Mod UI callbacks are queued faster than they are delivered";
    EXPECT_NE(warnings.find(line), std::string::npos);
    // The first and the last match are at the same place, so the line occurs once although ten
    // callbacks were dropped.
    EXPECT_EQ(warnings.find(line), warnings.rfind(line));
}

} // namespace
} // namespace talvexui::test
