#pragma once
// The contexts' area of the UI process state (ui_context.cpp, document.cpp):
// the registry of UI contexts and the count behind the documents' names.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "talvex/slot_map.h"
#include "talvexui/document.h"
#include "talvexui/ui_types.h"

namespace uiengine {
class Document;
}

namespace talvexui {

// A text to set on an element at the context's next update.
struct PendingText {
    std::string text;
    ResourceId element;
};

// One UI context, stored in the registry's slot map; never moves.
struct Context {
    explicit Context(uiengine::Document* engine_document)
        : document(engine_document), root(ResourceId {resources.create()}, engine_document) {
        *resources.get(root.get_resource_id().key()) = std::make_unique<Element>(root.get_resource_id(), engine_document);
    }

    std::mutex mutex;
    talvex::SlotMap<std::unique_ptr<Style>> resources;
    uiengine::Document* document = nullptr;
    Document root;
    Element* autofocus = nullptr;
    // Elements made directly under a wrapper element, by id: one destroyed
    // earlier is skipped at shut-down.
    std::vector<ResourceId> root_children;
    std::unordered_set<std::uint32_t> pending_updates;
    std::vector<PendingText> pending_texts;
    bool captures_input = true;
    bool captures_mouse = true;
};

namespace detail {

struct ContextState {
    // Guards `contexts` and `documents`. Lock order: UI lock, this mutex, a
    // context's own mutex.
    std::recursive_mutex mutex;
    talvex::SlotMap<Context> contexts;
    std::unordered_map<uiengine::Document*, ContextId> documents;
    // The number in the next root document's name ("Document #<n>").
    std::atomic<std::uint64_t> document_count {0};
};

ContextState& context_state();

} // namespace detail

} // namespace talvexui
