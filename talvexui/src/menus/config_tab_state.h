#pragma once
// The tabs' created flags, forgotten by the registry's test reset.

namespace talvexui::config::detail {

void forget_general_tab();
void forget_graphics_tab();
void forget_sound_tab();

} // namespace talvexui::config::detail
