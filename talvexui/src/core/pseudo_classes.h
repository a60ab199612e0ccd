#pragma once
// The pseudo-class names the controls set on their elements for the style
// sheets to match.

#include <string_view>

namespace talvexui {

inline constexpr std::string_view hover_name = "hover";
inline constexpr std::string_view focus_name = "focus";
inline constexpr std::string_view disabled_name = "disabled";
inline constexpr std::string_view checked_name = "checked";

} // namespace talvexui
