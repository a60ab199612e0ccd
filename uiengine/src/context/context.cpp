// Contexts: documents, size and dp ratio, the update and render passes.

#include "context/context_state.h"

#include "core/engine_state.h"
#include "dom/rml_parser.h"
#include "layout/layout_engine.h"
#include "layout/scroll.h"
#include "render/paint_order.h"
#include "render/renderer.h"
#include "style/style_engine.h"

#include <algorithm>

namespace uiengine {

namespace detail {

ContextState& context_state(Context& c) { return ElementAccess::context(c); }

// Builds a fresh list sorted by ascending z, leaving out hidden documents and those waiting to be
// closed. The pointers are borrowed, so the list must not be used after one of its documents is
// unloaded.
std::vector<Document*> shown_documents(const Context& c) {
    std::vector<Document*> docs;
    for (const auto& d : ElementAccess::context(const_cast<Context&>(c)).documents) {
        if (d->is_shown() && !ElementAccess::document_closing(*d)) {
            docs.push_back(d.get());
        }
    }
    // The stable sort keeps documents with equal z in the order the context holds them.
    std::stable_sort(docs.begin(), docs.end(), [](Document* a, Document* b) {
        return ElementAccess::document_z(*a) < ElementAccess::document_z(*b);
    });
    return docs;
}

// Adding an element twice has no effect, so its hook runs once per update. Entries are only
// dropped in Context::update.
void context_register_updater(Context& c, Element& e) {
    auto& list = context_state(c).updaters;
    for (const auto& h : list) {
        if (get(h) == &e) {
            return;
        }
    }
    list.push_back(handle_of(&e));
}

}  // namespace detail

using detail::context_state;

Context::Context(std::string name, Vector2i dimensions)
    : name_(std::move(name)), dimensions_(dimensions), state_(std::make_unique<detail::ContextState>()) {}

// Each unload erases the last entry, which ends the loop, and the notifications go out while the
// context's state still exists.
Context::~Context() {
    auto& docs = state_->documents;
    while (!docs.empty()) {
        unload_document(docs.back().get());
    }
}

void Context::set_dimensions(Vector2i dimensions) {
    if (dimensions == dimensions_) {
        return;
    }
    dimensions_ = dimensions;
    for (const auto& d : state_->documents) {
        detail::ElementAccess::document_layout_dirty(*d) = true;
    }
    state_->hover_stale = true;
}

// The negated test also rejects NaN, along with zero and negative ratios.
void Context::set_density_independent_pixel_ratio(float ratio) {
    if (ratio == dp_ratio_ || !(ratio > 0.0f)) {
        return;
    }
    dp_ratio_ = ratio;
    for (const auto& d : state_->documents) {
        // Lengths in dp resolve through the ratio (10dp is 10px at 1 and 20px at 2), so styles are
        // marked as well as layout.
        detail::mark_definition_dirty(*d, true);
        detail::ElementAccess::document_layout_dirty(*d) = true;
    }
    state_->hover_stale = true;
}

Document* Context::create_document(std::string_view tag) {
    auto doc = std::make_unique<Document>(this, std::string(tag.empty() ? "body" : tag));
    Document* raw = doc.get();
    detail::ElementAccess::document_z(*raw) = ++state_->next_z;
    state_->documents.push_back(std::move(doc));
    detail::notify_document_load(raw);
    return raw;
}

Document* Context::load_document_from_memory(std::string_view rml, std::string_view source_url) {
    const std::string source = source_url.empty() ? std::string("[document from memory]") : std::string(source_url);
    detail::notify_document_open(this, source.c_str());
    auto doc = std::make_unique<Document>(this, "body");
    Document* raw = doc.get();
    raw->set_source_url(source);
    detail::ElementAccess::document_z(*raw) = ++state_->next_z;
    // The document joins the list before parsing, so code that runs during the parse already finds
    // it in the context. The load notification waits until the content is there.
    state_->documents.push_back(std::move(doc));
    detail::parse_rml_document(*raw, rml, source);
    detail::notify_document_load(raw);
    return raw;
}

// A failed read returns before any document is created or any open notification is sent.
Document* Context::load_document(const std::string& path) {
    std::string text;
    if (!detail::read_file(path, text)) {
        detail::log_message(LogType::Error, "cannot read document '" + path + "'");
        return nullptr;
    }
    return load_document_from_memory(text, path);
}

// A pointer that is not in this context's list, null included, is ignored.
void Context::unload_document(Document* document) {
    auto& docs = state_->documents;
    auto it = std::find_if(docs.begin(), docs.end(), [&](const auto& d) { return d.get() == document; });
    if (it == docs.end()) {
        return;
    }
    detail::notify_document_unload(document);
    detail::context_element_detached(*this, *document);
    // The search is repeated because the two calls above may run code that changes the list, which
    // would leave the first iterator invalid.
    it = std::find_if(docs.begin(), docs.end(), [&](const auto& d) { return d.get() == document; });
    if (it == docs.end()) {
        return;
    }
    // Taking ownership out first means the list no longer holds the document while its destructor
    // runs.
    std::unique_ptr<Document> doomed = std::move(*it);
    docs.erase(it);
    doomed.reset();
}

int Context::document_count() const { return static_cast<int>(state_->documents.size()); }

// Indices follow the order of creation, not z, and shift down when an earlier document is
// unloaded.
Document* Context::document(int index) const {
    if (index < 0 || index >= static_cast<int>(state_->documents.size())) {
        return nullptr;
    }
    return state_->documents[static_cast<std::size_t>(index)].get();
}

bool Context::update() {
    detail::check_ui_thread("Context::update");
    auto& st = *state_;
    // Documents closed since the last update go now.
    for (std::size_t i = 0; i < st.documents.size();) {
        Document* d = st.documents[i].get();
        if (detail::ElementAccess::document_closing(*d)) {
            // Unloading moves the next document into slot i, so the index advances only when
            // nothing was removed.
            unload_document(d);
        } else {
            ++i;
        }
    }
    double now = 0.0;
    if (SystemInterface* s = detail::engine().system) {
        now = s->elapsed_time();
    }
    // A negative last_time gives a zero step, and so does a clock that runs backwards: from 10.0
    // to 10.5 dt is 0.5, from 10.0 to 9.5 it is 0.
    const double dt = st.last_time < 0.0 ? 0.0 : std::max(0.0, now - st.last_time);
    st.last_time = now;

    // Per-update hooks of elements in shown documents.
    std::vector<detail::Handle> updaters;
    for (const auto& h : st.updaters) {
        Element* e = detail::get(h);
        if (e && detail::state_of(*e).wants_updates && e->context() == this) {
            updaters.push_back(h);
        }
    }
    // The loop below walks the local copy, so a hook may register further elements without
    // disturbing it; those first run in the next update.
    st.updaters = updaters;
    for (const auto& h : updaters) {
        // The handle is resolved again because an earlier hook may have destroyed this element.
        // Elements of hidden documents stay registered but are skipped.
        Element* e = detail::get(h);
        if (e && e->owner_document() && e->owner_document()->is_shown()) {
            detail::ElementAccess::update_hook(*e, now);
        }
    }

    for (Document* d : detail::shown_documents(*this)) {
        detail::ensure_layout(*d);
        detail::advance_document_scrolling(*d, dt);
    }
    if (st.hover_stale) {
        // Cleared before the refresh, so a request raised during it is kept for the next update.
        st.hover_stale = false;
        detail::context_refresh_hover(*this);
    }
    return true;
}

bool Context::render() {
    detail::check_ui_thread("Context::render");
    for (Document* d : detail::shown_documents(*this)) {
        // Changes made since the last update are laid out here, before drawing.
        detail::ensure_layout(*d);
    }
    detail::render_context(*this);
    return true;
}

Element* Context::focus_element() const { return detail::get(state_->focus); }
Element* Context::hover_element() const { return detail::get(state_->hover); }

Element* Context::element_at_point(Vector2f point) const {
    const auto docs = detail::shown_documents(*this);
    // Walks from the highest z down, so the topmost document with a hit wins: with z 1, 2 and 5,
    // the one at 5 is tested first.
    for (auto it = docs.rbegin(); it != docs.rend(); ++it) {
        detail::ensure_layout(**it);
        if (Element* e = detail::hit_test_document(**it, point)) {
            return e;
        }
    }
    return nullptr;
}

void Context::set_debugger_visible(bool visible) { state_->debugger = visible; }
bool Context::debugger_visible() const { return state_->debugger; }

const ContextStatistics& Context::statistics() const { return state_->stats; }

}  // namespace uiengine
