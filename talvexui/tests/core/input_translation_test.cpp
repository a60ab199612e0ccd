// SDL events into engine input: the keycode table, modifiers, buttons, the
// wheel, line breaks, window events and the results handed back.

#include <gtest/gtest.h>

#include <SDL_keyboard.h>

#include <sstream>
#include <string>
#include <vector>

#include "input_translation.h"
#include "null_render_interface.h"
#include "talvexui/system_interface.h"
#include "uiengine/uiengine.h"

namespace talvexui {
namespace {

using uiengine::Key;

// Pins the numeric key values as plain ints, so a renumbered engine key shows up here as well as a
// changed mapping. Runs are checked at their ends: SDLK_a gives 12 and SDLK_z 37, which leaves
// exactly 26 places for the letters. A key of 0 is expected where a keycode has no counterpart, as
// for SDLK_EQUALS, SDLK_QUOTE or SDLK_F16.
TEST(ConvertSdlKey, Table) {
    const struct {
        SDL_Keycode sdl;
        int key;
    } cases[] = {
        {SDLK_a, 12},
        {SDLK_z, 37},
        {SDLK_0, 2},
        {SDLK_9, 11},
        {SDLK_SPACE, 1},
        {SDLK_BACKSPACE, 69},
        {SDLK_TAB, 70},
        {SDLK_RETURN, 72},
        {SDLK_ESCAPE, 81},
        {SDLK_DELETE, 99},
        {SDLK_QUOTEDBL, 48},
        {SDLK_PLUS, 39},
        {SDLK_COMMA, 40},
        {SDLK_MINUS, 41},
        {SDLK_PERIOD, 42},
        {SDLK_SLASH, 43},
        {SDLK_SEMICOLON, 38},
        {SDLK_LEFTBRACKET, 45},
        {SDLK_BACKSLASH, 46},
        {SDLK_RIGHTBRACKET, 47},
        {SDLK_BACKQUOTE, 44},
        {SDLK_QUOTE, 0},
        {SDLK_EQUALS, 0},
        {SDLK_CAPSLOCK, 74},
        {SDLK_F1, 107},
        {SDLK_F12, 118},
        {SDLK_F13, 119},
        {SDLK_F15, 121},
        {SDLK_F16, 0},
        {SDLK_F24, 0},
        {SDLK_SCROLLLOCK, 132},
        {SDLK_PAUSE, 73},
        {SDLK_INSERT, 98},
        {SDLK_HOME, 89},
        {SDLK_PAGEUP, 86},
        {SDLK_END, 88},
        {SDLK_PAGEDOWN, 87},
        {SDLK_RIGHT, 92},
        {SDLK_LEFT, 90},
        {SDLK_DOWN, 93},
        {SDLK_UP, 91},
        {SDLK_NUMLOCKCLEAR, 131},
        {SDLK_KP_DIVIDE, 67},
        {SDLK_KP_MULTIPLY, 62},
        {SDLK_KP_MINUS, 65},
        {SDLK_KP_PLUS, 63},
        {SDLK_KP_ENTER, 61},
        {SDLK_KP_1, 52},
        {SDLK_KP_9, 60},
        {SDLK_KP_0, 51},
        {SDLK_KP_PERIOD, 66},
        {SDLK_KP_EQUALS, 68},
        {SDLK_HELP, 100},
        {SDLK_CLEAR, 71},
        {SDLK_LCTRL, 140},
        {SDLK_LSHIFT, 138},
        {SDLK_LALT, 142},
        {SDLK_LGUI, 175},
        {SDLK_RCTRL, 141},
        {SDLK_RSHIFT, 139},
        {SDLK_RALT, 143},
        {SDLK_RGUI, 176},
        {'A', 0} /* upper-case letters are not keycodes */,
        {SDLK_UNKNOWN, 0},
        {SDLK_MUTE, 0},
    };
    // The message prints the keycode in hex, where bit 30 of a scancode-based keycode is easy to
    // see.
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(convert_sdl_key(c.sdl)), c.key) << "keycode 0x" << std::hex << c.sdl;
    }
}

// Complements the table above: that one pins chosen values, while this count notices a mapping
// that was added or lost elsewhere. Adding a key to the conversion means raising the total here.
TEST(ConvertSdlKey, ExactlyTheListedKeycodesHaveAKey) {
    // Keycodes are characters (below 0x200) or scancodes with bit 30 set.
    int converted = 0;
    // Two ranges of 512 codes are walked, one from 0 and one from 1 << 30, so 1024 candidates are
    // tried in total.
    for (SDL_Keycode base : {0, 1 << 30}) {
        for (SDL_Keycode code = base; code < base + 0x200; ++code) {
            // The comparison yields a bool, which adds 1 for each keycode that has a key and 0 for
            // the rest.
            converted += convert_sdl_key(code) != Key::Unknown;
        }
    }
    EXPECT_EQ(converted, 108);
}

// Left and right variants of a modifier share one bit, and the GUI, Scroll Lock and Mode states
// give none. The last row shows that bits combine: left Ctrl, right Shift, Caps and Num give 1 + 2
// + 16 + 32 = 51.
TEST(ConvertSdlModifiers, Bits) {
    const struct {
        int state;
        int bits;
    } cases[] = {
        {KMOD_NONE, 0},
        {KMOD_LCTRL, 1},
        {KMOD_RCTRL, 1},
        {KMOD_LSHIFT, 2},
        {KMOD_RSHIFT, 2},
        {KMOD_LALT, 4},
        {KMOD_RALT, 4},
        {KMOD_CAPS, 16},
        {KMOD_NUM, 32},
        {KMOD_LGUI, 0},
        {KMOD_RGUI, 0},
        {KMOD_SCROLL, 0},
        {KMOD_MODE, 0},
        {KMOD_LCTRL | KMOD_RSHIFT | KMOD_CAPS | KMOD_NUM, 1 | 2 | 16 | 32},
    };
    for (const auto& c : cases) {
        // The states are held as int because or-ing SDL_Keymod values gives an integer, which C++
        // does not turn back into the enum without a cast.
        EXPECT_EQ(convert_sdl_modifiers(static_cast<SDL_Keymod>(c.state)), c.bits) << "state 0x" << std::hex << c.state;
    }
}

// SDL numbers the buttons left 1, middle 2, right 3, while the engine side wants right as 1 and
// middle as 2. Subtracting one from the SDL number would therefore swap these two.
TEST(ConvertSdlMouseButton, Indices) {
    EXPECT_EQ(convert_sdl_mouse_button(SDL_BUTTON_LEFT), 0);
    EXPECT_EQ(convert_sdl_mouse_button(SDL_BUTTON_RIGHT), 1);
    EXPECT_EQ(convert_sdl_mouse_button(SDL_BUTTON_MIDDLE), 2);
    // Both extra buttons share index 3, so the engine cannot tell them apart.
    EXPECT_EQ(convert_sdl_mouse_button(SDL_BUTTON_X1), 3);
    EXPECT_EQ(convert_sdl_mouse_button(SDL_BUTTON_X2), 3);
}

// Records the engine calls as text and answers with `answer` (whether the
// input goes on to others).
class RecordingTarget : public InputTarget {
public:
    // Kept in call order, so a comparison with an expected list checks the sequence too.
    std::vector<std::string> calls;
    bool answer = true;
    // Separate from answer because one press of Return makes both a key_down and a text_input
    // call, and a test must be able to answer the two differently.
    bool text_answer = true;

    void mouse_leave() override { calls.push_back("leave"); }
    // The engine call returns nothing, so the value from record is dropped and answer has no
    // effect on a resize.
    void set_dimensions(int width, int height) override { record("size", width, height); }
    bool key_down(Key key, int modifiers) override { return record("down", int(key), modifiers); }
    bool key_up(Key key, int modifiers) override { return record("up", int(key), modifiers); }
    bool text_input(std::string_view text) override {
        // The text follows the colon with nothing added, so a line break is recorded as "text:\n"
        // and compared byte for byte.
        calls.push_back("text:" + std::string(text));
        return text_answer;
    }
    bool mouse_move(int x, int y, int modifiers) override { return record("move", x, y, modifiers); }
    bool mouse_button_down(int button, int modifiers) override { return record("press", button, modifiers); }
    bool mouse_button_up(int button, int modifiers) override { return record("release", button, modifiers); }
    bool mouse_wheel(float delta, int modifiers) override {
        std::ostringstream text;
        // The stream writes a whole float without decimals, so a delta of -1 with no modifiers
        // reads "wheel -1 0".
        text << "wheel " << delta << " " << modifiers;
        calls.push_back(text.str());
        return answer;
    }

private:
    // Writes the name and then each argument with a space before it, from left to right:
    // record("move", 31, 47, 0) stores "move 31 47 0". Returning answer lets the overrides above
    // be one line each.
    template <typename... Args>
    bool record(const char* name, Args... args) {
        std::ostringstream text;
        text << name;
        ((text << " " << args), ...);
        calls.push_back(text.str());
        return answer;
    }
};

// Leaves keysym.mod alone. A test about modifiers sets it on the returned event, since a key's
// modifiers are read from there.
SDL_Event key_event(Uint32 type, SDL_Keycode keycode) {
    SDL_Event event {};
    event.type = type;
    event.key.keysym.sym = keycode;
    return event;
}

// For a size change data1 is the new width and data2 the new height; the other subtypes used here
// leave both at 0.
SDL_Event window_event(Uint8 subtype, int data1 = 0, int data2 = 0) {
    SDL_Event event {};
    event.type = SDL_WINDOWEVENT;
    event.window.event = subtype;
    event.window.data1 = data1;
    event.window.data2 = data2;
    return event;
}

// Serves presses and releases alike, as SDL keeps both in the same button member and tells them
// apart by type.
SDL_Event button_event(Uint32 type, Uint8 button) {
    SDL_Event event {};
    event.type = type;
    event.button.button = button;
    return event;
}

class InputTranslationTest : public ::testing::Test {
protected:
    // SDL's modifier state belongs to the whole process, not to the fixture. It is cleared before
    // and after each test so that modifiers set in one cannot turn up in the mouse calls of
    // another.
    void SetUp() override { SDL_SetModState(KMOD_NONE); }
    void TearDown() override { SDL_SetModState(KMOD_NONE); }

    // Translates one event and returns the engine calls it caused. The list is emptied first, so
    // calls from earlier events never mix in. When result is given it receives the translation's
    // return value, where true means the event goes on to others.
    std::vector<std::string> translate(const SDL_Event& event, bool* result = nullptr) {
        target.calls.clear();
        const bool propagated = translate_sdl_event(target, event);
        if (result != nullptr) {
            *result = propagated;
        }
        return target.calls;
    }

    // Google Test builds a new fixture for each test, so both answers are true again at the start
    // of each one.
    RecordingTarget target;
};

using Calls = std::vector<std::string>;

// Runs one event of each kind with no modifiers held and compares the full list of calls. An empty
// list is a real expectation: gaining focus and SDL_QUIT must reach the engine in no form.
TEST_F(InputTranslationTest, EventsBecomeEngineCalls) {
    SDL_Event motion {};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 31;
    motion.motion.y = 47;
    // SDL counts scrolling away from the user as positive, while the expected engine delta is -1,
    // so the translation has to flip the sign.
    SDL_Event wheel {};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1; // away from the user
    SDL_Event text {};
    text.type = SDL_TEXTINPUT;
    // Five bytes of UTF-8 with two-byte characters around a plain t, to show that text passes
    // through unchanged. The snprintf call keeps the copy inside SDL's fixed array and ends it
    // with a null.
    std::snprintf(text.text.text, sizeof(text.text.text), "%s", "\xC3\xA9t\xC3\xA9");
    SDL_Event quit {};
    quit.type = SDL_QUIT;

    // Return and keypad Enter expect two calls on the press, the key first and then a line break
    // as text, but just the key on release. F16 has no engine key and is still passed on, as key
    // 0.
    const struct {
        const char* what;
        SDL_Event event;
        Calls calls;
    } cases[] = {
        {"key down", key_event(SDL_KEYDOWN, SDLK_a), {"down 12 0"}},
        {"key up", key_event(SDL_KEYUP, SDLK_a), {"up 12 0"}},
        {"Return", key_event(SDL_KEYDOWN, SDLK_RETURN), {"down 72 0", "text:\n"}},
        {"keypad Enter", key_event(SDL_KEYDOWN, SDLK_KP_ENTER), {"down 61 0", "text:\n"}},
        {"Return released", key_event(SDL_KEYUP, SDLK_RETURN), {"up 72 0"}},
        {"F16", key_event(SDL_KEYDOWN, SDLK_F16), {"down 0 0"}},
        {"text", text, {"text:\xC3\xA9t\xC3\xA9"}},
        {"motion", motion, {"move 31 47 0"}},
        {"left press", button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT), {"press 0 0"}},
        {"right press", button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT), {"press 1 0"}},
        {"middle release", button_event(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE), {"release 2 0"}},
        {"extra button", button_event(SDL_MOUSEBUTTONUP, SDL_BUTTON_X1), {"release 3 0"}},
        {"wheel", wheel, {"wheel -1 0"}},
        {"mouse left the window", window_event(SDL_WINDOWEVENT_LEAVE), {"leave"}},
        {"size changed", window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 1280, 720), {"size 1280 720"}},
        {"other window event", window_event(SDL_WINDOWEVENT_FOCUS_GAINED), {}},
        {"other event", quit, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(translate(c.event), c.calls) << c.what;
    }
}

TEST_F(InputTranslationTest, KeysCarryTheirOwnModifiersAndTheMouseTheKeyboardStateAtTheCall) {
    // A key's modifiers are the ones held when it was pressed (Caps Lock
    // counting for keys that are not letters too), whatever the keyboard
    // holds when the UI takes the event: Shift was let go meanwhile.
    SDL_SetModState(KMOD_NONE);
    // The digits start at 2, so SDLK_5 is key 7, and Caps Lock is bit 16.
    SDL_Event digit = key_event(SDL_KEYDOWN, SDLK_5);
    digit.key.keysym.mod = KMOD_CAPS;
    EXPECT_EQ(translate(digit), Calls {"down 7 16"});
    SDL_Event tab = key_event(SDL_KEYDOWN, SDLK_TAB);
    // The keyboard state is still KMOD_NONE here, so the 2 in the expected call can come from
    // nowhere but the event itself.
    tab.key.keysym.mod = KMOD_LSHIFT;
    EXPECT_EQ(translate(tab), Calls {"down 70 2"});
    // Only the type changes; the event keeps its Shift, which shows that releases read their own
    // modifiers too.
    tab.type = SDL_KEYUP;
    EXPECT_EQ(translate(tab), Calls {"up 70 2"});
    // An SDL mouse button event has no modifier field, so the keyboard state is what counts: Ctrl
    // 1 plus Alt 4 gives 5.
    SDL_SetModState(static_cast<SDL_Keymod>(KMOD_LCTRL | KMOD_RALT));
    EXPECT_EQ(translate(button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT)), Calls {"press 0 5"});
}

TEST_F(InputTranslationTest, ResultsAreTheEnginesAnswers) {
    bool result = false;
    // Window events and events that are not passed on always go on.
    target.answer = false;
    // The engine calls for a resize and for the mouse leaving return nothing, so there is no
    // answer to hand back and the result stays true even with answer set to false.
    translate(window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 10, 10), &result);
    EXPECT_TRUE(result);
    translate(window_event(SDL_WINDOWEVENT_LEAVE), &result);
    EXPECT_TRUE(result);
    translate(key_event(SDL_KEYUP, SDLK_a), &result);
    EXPECT_FALSE(result);

    // Return goes on only when both the key and the line break went on.
    const struct {
        // The four rows are the truth table of a logical and: a false from either call is enough
        // to stop the event.
        bool key, text, result;
    } line_breaks[] = {{true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
    for (const auto& c : line_breaks) {
        target.answer = c.key;
        target.text_answer = c.text;
        translate(key_event(SDL_KEYDOWN, SDLK_RETURN), &result);
        EXPECT_EQ(result, c.result) << c.key << " " << c.text;
    }
}

// An empty name means the arrow, and the two scroll names share the move cursor. CursorCount is
// the result for a name that is not known. Matching is case-sensitive, so "Pointer" is unknown,
// and "scroll" without its prefix is too.
TEST(SystemInterfaceCursor, Names) {
    using S = SystemInterface_SDL;
    const struct {
        const char* name;
        S::Cursor cursor;
    } cases[] = {
        {"", S::Arrow},
        {"arrow", S::Arrow},
        {"move", S::Move},
        {"pointer", S::Pointer},
        {"resize", S::Resize},
        {"cross", S::Cross},
        {"text", S::Text},
        {"unavailable", S::Unavailable},
        {"rmlui-scroll-vertical", S::Move},
        {"rmlui-scroll", S::Move},
        {"help", S::CursorCount},
        {"Pointer", S::CursorCount},
        {"scroll", S::CursorCount},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(S::cursor_for_name(c.name), c.cursor) << "'" << c.name << "'";
    }
}

// The translation on a real engine context.
TEST(ProcessSdlEvent, DrivesTheEngineContext) {
    SystemInterface_SDL system; // no video: its cursors stay absent
    test::NullRenderInterface render;
    // The engine is given the addresses of two locals, which is why it is reset at the end of the
    // body while both still exist.
    uiengine::set_system_interface(&system);
    uiengine::set_render_interface(&render);
    ASSERT_TRUE(uiengine::initialise());
    uiengine::Context* context = uiengine::create_context("main", {640, 480});
    ASSERT_NE(context, nullptr);
    uiengine::Document* document = context->load_document_from_memory(
        R"(<rml><body style="width: 100%; height: 100%"><input id="field" type="text" style="width: 200px; height: 30px"/></body></rml>)",
        "test.rml");
    document->show();
    // Done before the events are sent, since the click below depends on the field having its place
    // and size.
    context->update();

    // A resize is applied and reported as not consumed.
    EXPECT_TRUE(process_sdl_event(context, window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600)));
    EXPECT_EQ(context->dimensions(), (uiengine::Vector2i {800, 600}));

    // A click on the field focuses it; typed text lands in it.
    SDL_Event motion {};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 20;
    motion.motion.y = 10;
    // The button calls carry no position, so the pointer must be moved over the field first. The
    // point (20, 10) lies inside its 200 by 30 px box.
    process_sdl_event(context, motion);
    process_sdl_event(context, button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
    process_sdl_event(context, button_event(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT));
    uiengine::Element* field = document->element_by_id("field");
    EXPECT_EQ(context->focus_element(), field);
    SDL_Event text {};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof(text.text.text), "%s", "ok");
    // Needs the focus gained by the click above, as the text event names no target.
    process_sdl_event(context, text);
    EXPECT_EQ(field->attribute_or("value", ""), "ok");

    // The motion above left the pointer over the document, so a null hover element here shows that
    // the leave took effect.
    process_sdl_event(context, window_event(SDL_WINDOWEVENT_LEAVE));
    EXPECT_EQ(context->hover_element(), nullptr);

    uiengine::test_hooks::reset_engine();
}

} // namespace
} // namespace talvexui
