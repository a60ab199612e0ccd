// The default binding tables.

#include "input_fixture.h"

#include "talvexinput/default_bindings.h"

#include <vector>

namespace {

using namespace talvexinput;

// Copies the returned list into a vector, which can be compared with the expected one and printed
// when they differ.
std::vector<InputField> defaults(InputDevice device, GameInput input) {
    const auto list = get_default_bindings(device, input);
    return {list.begin(), list.end()};
}

// Lists are compared whole, so the order of two defaults matters as well as their values. The last
// four rows cover a device without defaults, a device number out of range and two input numbers
// out of range, which must give an empty list.
TEST(DefaultBindingsTest, ListsOfTheTwoKinds) {
    const struct {
        InputDevice device;
        GameInput input;
        std::vector<InputField> expected;
    } cases[] = {
        {InputDevice::Controller, GameInput::C_LEFT, {{4, -3}, {3, 3}}},
        {InputDevice::Controller, GameInput::Y_AXIS_POS, {{4, -2}}},
        {InputDevice::Controller, GameInput::R, {{4, 6}}},
        {InputDevice::Controller, GameInput::APPLY_MENU, {{3, 3}, {3, 6}}},
        {InputDevice::Keyboard, GameInput::B, {{1, 225}}},
        {InputDevice::Keyboard, GameInput::BACK_MENU, {{1, 106}}},
        {InputDevice::None, GameInput::A, {}},
        {InputDevice {-1}, GameInput::A, {}},
        {InputDevice::Keyboard, GameInput {24}, {}},
        {InputDevice::Controller, GameInput {0xFFFFFFFFu}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(defaults(c.device, c.input), c.expected)
            << "kind " << static_cast<int>(c.device) << ", input " << static_cast<std::uint32_t>(c.input);
    }
}

TEST(DefaultBindingsTest, EveryInputHasOneOrTwoDefaultsOfItsKind) {
    for (std::uint32_t input = 0; input < game_input_count; ++input) {
        const auto keyboard = get_default_bindings(InputDevice::Keyboard, static_cast<GameInput>(input));
        // Fatal on a wrong size, because the next line reads element 0.
        ASSERT_EQ(keyboard.size(), 1u) << input;
        EXPECT_EQ(keyboard[0].input_type, 1u) << input;
        const auto controller = get_default_bindings(InputDevice::Controller, static_cast<GameInput>(input));
        // An empty list would let the loop below pass without checking anything, so at least one
        // default is required first.
        ASSERT_GE(controller.size(), 1u) << input;
        ASSERT_LE(controller.size(), 2u) << input;
        for (const InputField& field : controller) {
            EXPECT_TRUE(field.input_type == 3 || field.input_type == 4) << input;
        }
    }
}

} // namespace
