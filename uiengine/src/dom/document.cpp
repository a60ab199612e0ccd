// Documents: showing, stacking, style sheet and element creation.

#include "uiengine/document.h"

#include "context/context_state.h"
#include "core/engine_state.h"
#include "layout/layout_engine.h"
#include "style/style_engine.h"
#include "uiengine/stylesheet.h"

namespace uiengine {

// Keeps a document's visibility, stacking order and style sheet, and tells its context when these
// affect hover or focus. The context may be null, so each use of it is guarded. Closing goes
// through hiding, and elements are created by the engine's tag factory.
Document::Document(Context* context, std::string tag)
    : Element(std::move(tag)), context_(context), style_sheet_(std::make_shared<StyleSheet>()) {
    // A document is its own owner document.
    static_cast<Element*>(this)->document_ = this;
}

Document::~Document() = default;

namespace {

// Searches depth first in child order, so a match inside an earlier child wins over a later
// sibling.
Element* find_autofocus(Element& e) {
    for (int i = 0; i < e.child_count(); ++i) {
        Element* c = e.child(i);
        if (c->has_attribute("autofocus")) {
            return c;
        }
        if (Element* found = find_autofocus(*c)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

void Document::show(ModalFlag modal, FocusFlag focus) {
    (void)modal;
    if (!shown_) {
        shown_ = true;
        if (context_) {
            detail::context_state(*context_).hover_stale = true;
        }
    }
    // Runs even if the document was already shown. One autofocus element is tried; if there is
    // none or it refuses, the document itself takes the focus.
    if (focus == FocusFlag::Auto && context_) {
        Element* target = find_autofocus(*this);
        if (!target || !target->focus(false)) {
            detail::context_set_focus(*context_, this, false);
        }
    }
}

void Document::hide() {
    // Keeps the context from being told twice about the same hiding.
    if (!shown_) {
        return;
    }
    shown_ = false;
    if (context_) {
        detail::context_document_hidden(*context_, *this);
        detail::context_state(*context_).hover_stale = true;
    }
}

void Document::pull_to_front() {
    if (context_) {
        // Incremented before use: a counter at 5 gives this document 6, above the values handed
        // out here before.
        z_order_ = ++detail::context_state(*context_).next_z;
        detail::context_state(*context_).hover_stale = true;
    }
}

void Document::close() {
    closing_ = true;
    hide();
}

void Document::set_source_url(std::string url) { source_url_ = std::move(url); }

void Document::set_style_sheet(std::shared_ptr<StyleSheet> sheet) {
    // A null sheet becomes an empty one, so style_sheet_ stays non-null.
    style_sheet_ = sheet ? std::move(sheet) : std::make_shared<StyleSheet>();
    detail::mark_definition_dirty(*this, true);
}

ElementPtr Document::create_element(std::string_view tag) { return detail::instance_element(std::string(tag)); }

ElementPtr Document::create_text_node(std::string_view text) {
    ElementPtr t = detail::instance_element("#text");
    t->set_text(text);
    return t;
}

void Document::update_document() { detail::ensure_layout(*this); }

}  // namespace uiengine
