#pragma once
// Markup parsing into element trees, and writing trees back as markup.

#include "uiengine/document.h"

#include <string>
#include <string_view>

namespace uiengine::detail {

// Appends the elements and text of `rml` to `parent`. Problems are logged
// with `source` and the line.
void parse_rml_into(Element& parent, std::string_view rml, const std::string& source);
// Parses a whole document, including an optional rml/head/body frame with
// style blocks and linked style sheets.
void parse_rml_document(Document& document, std::string_view rml, const std::string& source);
// The markup of an element's document children.
std::string serialise_children(const Element& e);

}  // namespace uiengine::detail
