#pragma once
// The frame every settings page and every modal shares. ConfigHeaderFooter is
// a bar with a left and a right container: in its header form it has a border
// below, in its footer form a border above and rounded bottom corners. Pages
// and modals put their controls into `left` and `right`. ConfigBody is a row
// of two equal columns; ConfigPage stacks a header, a body and a footer, the
// bars hidden until the page that needs them shows them.
//
// Created as resources of the context open on the calling thread
// (ContextId::create_element); UI thread only. Lengths are in dp.

#include "talvexui/container.h"
#include "talvexui/element.h"

namespace talvexui {

class ConfigHeaderFooter : public Element {
public:
    // A horizontal navigation list holding two, each itself a horizontal
    // list: `left` packed to the start, `right` to the end.
    ConfigHeaderFooter(ResourceId id, Element* parent, bool is_header);
    std::string_view get_type_name() override { return "ConfigHeaderFooter"; }

    Container* left = nullptr;
    Container* right = nullptr;
};

class ConfigBody : public Element {
public:
    ConfigBody(ResourceId id, Element* parent);
    std::string_view get_type_name() override { return "ConfigBody"; }

    Element* left = nullptr;
    Element* right = nullptr;
};

class ConfigPage : public Element {
public:
    // `events_enabled` is the deriving page's event mask.
    ConfigPage(ResourceId id, Element* parent, std::uint32_t events_enabled);
    std::string_view get_type_name() override { return "ConfigPage"; }

    ConfigHeaderFooter* show_header();
    void hide_header();
    // The footer carries the rounded bottom corners while it is shown.
    ConfigHeaderFooter* show_footer();
    void hide_footer();

    ConfigHeaderFooter* header = nullptr;
    ConfigBody* body = nullptr;
    ConfigHeaderFooter* footer = nullptr;
};

} // namespace talvexui
