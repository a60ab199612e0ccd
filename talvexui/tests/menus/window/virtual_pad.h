#pragma once
// A game controller attached through SDL's virtual joysticks, for the menus'
// window tests: attached on construction, detached on destruction; a button
// set shows at SDL's next pump.

#include <gtest/gtest.h>

#include <SDL.h>

class VirtualTestPad {
public:
    explicit VirtualTestPad(const char* name) {
        SDL_VirtualJoystickDesc desc {};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        joystick = SDL_JoystickOpen(index);
        EXPECT_NE(joystick, nullptr) << SDL_GetError();
        instance = SDL_JoystickInstanceID(joystick);
    }
    ~VirtualTestPad() {
        SDL_JoystickClose(joystick);
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == instance) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
        }
    }
    VirtualTestPad(const VirtualTestPad&) = delete;
    VirtualTestPad& operator=(const VirtualTestPad&) = delete;

    // Shows at SDL's next pump.
    void set(SDL_GameControllerButton button, bool down) { SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0); }
    SDL_JoystickID instance_id() const { return instance; }

private:
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID instance = -1;
};
