#pragma once
// The frame every settings page and every modal shares. ConfigHeaderFooter is
// a bar with a left and a right container: in its header form it has a border
// below, in its footer form a border above and rounded bottom corners. Pages
// and modals put their controls into `left` and `right`.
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

} // namespace talvexui
