#pragma once
// Key identifiers and modifier bits of the engine's input calls.
//
// The numbers are fixed: hosts translate their own key codes into them and
// keep tables keyed by them. Unlisted numbers inside the range are unused
// (reserved) and must stay so.

namespace uiengine {

enum class Key : int {
    Unknown = 0,
    Space = 1,
    Digit0 = 2, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,  // 2..11
    A = 12, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,  // 12..37
    Semicolon = 38,
    Plus = 39,
    Comma = 40,
    Minus = 41,
    Period = 42,
    Slash = 43,
    Backquote = 44,
    LeftBracket = 45,
    Backslash = 46,
    RightBracket = 47,
    Quote = 48,
    Numpad0 = 51, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,  // 51..60
    NumpadEnter = 61,
    NumpadMultiply = 62,
    NumpadAdd = 63,
    NumpadSubtract = 65,
    NumpadDecimal = 66,
    NumpadDivide = 67,
    NumpadEqual = 68,
    Backspace = 69,
    Tab = 70,
    Clear = 71,
    Return = 72,
    Pause = 73,
    CapsLock = 74,
    Escape = 81,
    PageUp = 86,
    PageDown = 87,
    End = 88,
    Home = 89,
    Left = 90,
    Up = 91,
    Right = 92,
    Down = 93,
    Insert = 98,
    Delete = 99,
    Help = 100,
    F1 = 107, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,  // 107..118
    F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,  // 119..130
    NumLock = 131,
    ScrollLock = 132,
    LeftShift = 138,
    RightShift = 139,
    LeftControl = 140,
    RightControl = 141,
    LeftAlt = 142,
    RightAlt = 143,
    LeftMeta = 175,
    RightMeta = 176,
};

// Modifier bits passed with every input call.
namespace modifier {
constexpr int ctrl = 1;
constexpr int shift = 2;
constexpr int alt = 4;
constexpr int meta = 8;
constexpr int caps_lock = 16;
constexpr int num_lock = 32;
}  // namespace modifier

// Mouse button indices: 0 primary (left), 1 secondary (right), 2 middle.
constexpr int mouse_button_primary = 0;

}  // namespace uiengine
