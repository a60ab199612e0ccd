#pragma once
// The base style sheet every UI document starts from: a body rule from the
// theme's body typography (preset 7), the "Text" colour and the primary
// font's family, then fixed rules for common elements, form controls and
// scroll bars. It names theme colours, so only the theme-aware colour parser
// reads it as meant. The UI start-up parses it under the source name
// "talvexui base styles" and puts the style file "talvex.rcss" on top.

#include <string>

namespace talvexui {

// Built on the first call from the theme and the primary font as they are
// then; every later call returns the same text. Any thread.
const std::string& get_base_rcss();

} // namespace talvexui
