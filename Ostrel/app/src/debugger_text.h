#pragma once
// The debugger's drawing helpers: every item goes through these, which
// draw it with the GUI library and, for the tests, record it as text with
// its place.

#include <imgui.h>

#include <cstdint>
#include <cstdio>
#include <string>

// The format checks follow the formatter text() uses: on mingw-w64, whose C++
// library picks its own ISO printf (%zu), GNU's rules, not the system C run
// time's.
#if defined(__MINGW32__)
#define OSTREL_DEBUGGER_TEXT_FORMAT __MINGW_PRINTF_FORMAT
#else
#define OSTREL_DEBUGGER_TEXT_FORMAT printf
#endif

namespace Ostrel::debugger_text {

// Starts a recorded frame (clears the last frame's lines and rectangles).
void beginFrame();

[[gnu::format(OSTREL_DEBUGGER_TEXT_FORMAT, 1, 2)]] void text(const char* format, ...);
// On the same line as the last item.
[[gnu::format(OSTREL_DEBUGGER_TEXT_FORMAT, 1, 2)]] void sameLineText(const char* format, ...);
bool button(const char* label);
bool checkbox(const char* label, bool& value);
bool sliderInt(const char* label, std::int32_t& value, std::int32_t min, std::int32_t max);
bool sliderFloat(const char* label, float& value, float min, float max);
bool collapsingHeader(const char* label);
// A tree node with an id of its own; `label` is what it shows. Open nodes
// are indented until treePop.
bool treeNode(const char* id, const std::string& label);
void treePop();
bool selectable(const std::string& label);
void indent();
void unindent();
void separator();
void disabled(bool on);
void enableAgain();

} // namespace Ostrel::debugger_text
