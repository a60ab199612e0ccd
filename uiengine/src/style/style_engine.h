#pragma once
// Computing styles: which elements need it, the cascade into computed
// values, and what a change means for layout.

#include "uiengine/element.h"

namespace uiengine::detail {

// An inline property changed: recompute this element.
void mark_values_dirty(Element& e);
// Rules may match differently: rematch this element (and, for a subtree
// change, every descendant).
void mark_definition_dirty(Element& e, bool subtree);
// A class, attribute, id or pseudo-class changed; consults the document's
// style sheet for how far the change reaches.
enum class NameKind { Class, Attribute, Id };
void name_changed(Element& e, NameKind kind, const std::string& name);
void pseudo_changed(Element& e, PseudoClass p);
// Something that is not a style still changed the layout (text, tree).
void mark_layout_dirty(Element& e);

// Brings the computed styles of the document's dirty elements up to date.
// Layout-relevant changes mark the document's layout dirty.
void update_document_styles(Document& document);
// Makes sure `e`'s computed values are current (updating its document, or
// computing a detached element alone).
void ensure_computed(const Element& e);

// dp-to-pixel ratio of the element's context (1 without one).
float dp_ratio_of(const Element& e);

}  // namespace uiengine::detail
