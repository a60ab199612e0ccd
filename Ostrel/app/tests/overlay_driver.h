#pragma once
// Drives the "Game editor" window by label: the mouse is given to the GUI
// library directly (an overlay without an input back end) and controls are
// found through the item-rectangle hook of the last frame. `frame` builds
// one overlay frame (the State's inspect, or a whole renderer frame).

#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <functional>

#include "ostrel/app/game_editor.h"

namespace Ostrel::test {

struct InspectorDriver {
    std::function<void()> frame;

    // Moves the mouse over a labelled item, presses and releases the left
    // button (three frames): at its centre, or `fromLeft` pixels into it, after scrolling
    // it into view (not for a combo's list, a window of its own). The mouse
    // then leaves the window, so nothing stays highlighted.
    void click(const char* label, float fromLeft = -1, bool scroll = true) const {
        if (scroll) {
            scrollIntoView(label);
        }
        const test_hooks::ItemRect* rect = test_hooks::lastItemRect(label);
        ASSERT_NE(rect, nullptr) << label << " was not drawn";
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(fromLeft >= 0 ? rect->left + fromLeft : (rect->left + rect->right) / 2, (rect->top + rect->bottom) / 2);
        frame(); // hovered first: items that may overlap others (tabs) take a press only then
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    // Scrolls the "Game editor" window with the mouse wheel until the item
    // lies inside the part of the window on the display, below the tab bar
    // (items outside it are clipped and take no clicks), or until it no
    // longer moves.
    void scrollIntoView(const char* label) const {
        ImGuiIO& io = ImGui::GetIO();
        for (int step = 0; step < 40; step++) {
            const test_hooks::ItemRect* rect = test_hooks::lastItemRect(label);
            const test_hooks::ItemRect* window = test_hooks::lastItemRect("Game editor");
            if (rect == nullptr || window == nullptr) {
                return;
            }
            const float visibleTop = window->top + 50;
            const float visibleBottom = std::min(window->bottom, io.DisplaySize.y) - 8;
            if (rect->top >= visibleTop && rect->bottom <= visibleBottom) {
                return;
            }
            const float top = rect->top;
            io.MousePos = ImVec2((window->left + std::min(window->right, io.DisplaySize.x)) / 2, (visibleTop + visibleBottom) / 2);
            io.MouseWheel = rect->bottom > visibleBottom ? -0.5f : 0.5f;
            frame();
            io.MouseWheel = 0;
            frame();
            const test_hooks::ItemRect* moved = test_hooks::lastItemRect(label);
            if (moved == nullptr || moved->top == top) {
                return;
            }
        }
    }

    // Opens a combo and picks one of its items (the list, like a new
    // window, takes input from its second frame on).
    void choose(const char* combo, const char* item) const {
        click(combo);
        frame();
        click(item, -1, false);
    }
};

} // namespace Ostrel::test
