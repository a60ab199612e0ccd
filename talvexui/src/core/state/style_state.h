#pragma once
// The style sheets' area of the UI process state (base_styles.cpp,
// ui_context.cpp, color_parser.cpp): the base style text and sheet with the
// plugin that hands the sheet to every document, and the colour names with
// the parsers installed in the engine.

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "talvexui/color_parser.h"
#include "talvexui/theme.h"
#include "uiengine/plugin.h"
#include "uiengine/stylesheet.h"

namespace talvexui::detail {

// Gives every loaded document the base style sheet after its own rules.
class BaseStylesPlugin final : public uiengine::Plugin {
public:
    int event_classes() override { return Document; }
    void on_document_load(uiengine::Document* document) override;
};

struct StyleState {
    // The base style text, built on first use (get_base_rcss) and kept.
    std::mutex base_text_mutex;
    std::string base_text;
    // The parsed base sheet with the style file on top (UI start-up, UI
    // thread); null until the first start-up.
    std::shared_ptr<uiengine::StyleSheet> base_sheet;
    // Registered with the engine at each UI start-up; the engine drops it at
    // shut-down.
    BaseStylesPlugin base_plugin;

    // Lower-case colour name to colour, refilled by each parser built.
    std::unordered_map<std::string, Color> named_colors;
    // Every parser built: the engine's colour parser refers to the last one
    // until another replaces it, so none is destroyed while installed.
    std::mutex parsers_mutex;
    std::vector<std::unique_ptr<PropertyParserColorHack>> parsers;
};

StyleState& style_state();

} // namespace talvexui::detail
