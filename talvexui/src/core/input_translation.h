#pragma once
// The input translation behind process_sdl_event, written against the
// engine context's input entry points so that the table of SDL events to
// engine calls can be driven with any target.

#include <SDL_events.h>

#include <string_view>

#include "uiengine/context.h"
#include "uiengine/input.h"

namespace talvexui {

class InputTarget {
public:
    virtual ~InputTarget() = default;
    virtual void mouse_leave() = 0;
    virtual void set_dimensions(int width, int height) = 0;
    // Each returns true when the engine did not consume the input.
    virtual bool key_down(uiengine::Key key, int modifiers) = 0;
    virtual bool key_up(uiengine::Key key, int modifiers) = 0;
    virtual bool text_input(std::string_view text) = 0;
    virtual bool mouse_move(int x, int y, int modifiers) = 0;
    virtual bool mouse_button_down(int button, int modifiers) = 0;
    virtual bool mouse_button_up(int button, int modifiers) = 0;
    virtual bool mouse_wheel(float delta, int modifiers) = 0;
};

// The engine context as an input target.
class ContextInputTarget final : public InputTarget {
public:
    explicit ContextInputTarget(uiengine::Context& context) : context_(context) {}
    void mouse_leave() override { context_.process_mouse_leave(); }
    void set_dimensions(int width, int height) override { context_.set_dimensions({width, height}); }
    bool key_down(uiengine::Key key, int modifiers) override { return context_.process_key_down(key, modifiers); }
    bool key_up(uiengine::Key key, int modifiers) override { return context_.process_key_up(key, modifiers); }
    bool text_input(std::string_view text) override { return context_.process_text_input(text); }
    bool mouse_move(int x, int y, int modifiers) override { return context_.process_mouse_move(x, y, modifiers); }
    bool mouse_button_down(int button, int modifiers) override { return context_.process_mouse_button_down(button, modifiers); }
    bool mouse_button_up(int button, int modifiers) override { return context_.process_mouse_button_up(button, modifiers); }
    bool mouse_wheel(float delta, int modifiers) override { return context_.process_mouse_wheel(delta, modifiers); }

private:
    uiengine::Context& context_;
};

bool translate_sdl_event(InputTarget& target, const SDL_Event& event);

// The engine's button index for an SDL mouse button: left 0, right 1,
// middle 2, any other 3.
int convert_sdl_mouse_button(Uint8 button);

} // namespace talvexui
