#pragma once
// Plugins receive notifications about the engine's life and its objects.
// The engine does not own plugins; unregister one before destroying it.

namespace uiengine {

class Context;
class Document;
class Element;

class Plugin {
public:
    enum EventClasses : int { Basic = 1, Document = 2, Element = 4, All = 7 };

    virtual ~Plugin() = default;
    // Which notification groups the plugin wants: Basic (initialise,
    // shutdown, contexts), Document (open, load, unload), Element (create,
    // destroy).
    virtual int event_classes() { return All; }

    virtual void on_initialise() {}
    virtual void on_shutdown() {}
    virtual void on_context_create(Context* context) { (void)context; }
    virtual void on_context_destroy(Context* context) { (void)context; }
    // Before a document is parsed from markup (`source` names it).
    virtual void on_document_open(Context* context, const char* source) { (void)context; (void)source; }
    // After a document was parsed, or created empty by code.
    virtual void on_document_load(uiengine::Document* document) { (void)document; }
    virtual void on_document_unload(uiengine::Document* document) { (void)document; }
    virtual void on_element_create(uiengine::Element* element) { (void)element; }
    virtual void on_element_destroy(uiengine::Element* element) { (void)element; }
};

}  // namespace uiengine
