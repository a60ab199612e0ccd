#pragma once
// The engine's process-wide state: installed interfaces, contexts, plugins,
// registries. One owner (this struct), reached through engine(); created on
// first use and emptied by shutdown().

#include "uiengine/context.h"
#include "uiengine/core.h"
#include "uiengine/interfaces.h"
#include "uiengine/plugin.h"

#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace uiengine::detail {

struct EngineState {
    SystemInterface* system = nullptr;
    RenderInterface* render = nullptr;
    bool initialised = false;
    std::thread::id ui_thread;
    std::vector<std::unique_ptr<Context>> contexts;
    std::vector<Plugin*> plugins;
    std::unordered_map<std::string, ElementInstancer> instancers;
    EventListenerInstancer* listener_instancer = nullptr;
    ColourParser colour_parser;
};

EngineState& engine();

// Debug builds stop with a message when a driving call comes from a thread
// other than the UI thread.
void check_ui_thread(const char* function);

// Plugin notifications, filtered by each plugin's event classes.
void notify_context_create(Context* context);
void notify_context_destroy(Context* context);
void notify_document_open(Context* context, const char* source);
void notify_document_load(Document* document);
void notify_document_unload(Document* document);
void notify_element_create(Element* element);
void notify_element_destroy(Element* element);

// Makes an element for a tag: a registered instancer, a built-in control, or
// a plain element.
ElementPtr instance_element(const std::string& tag);

void log_message(LogType type, const std::string& message);

// Reads a whole regular file; false (and nothing read) for a missing or
// unreadable file or a folder.
bool read_file(const std::string& path, std::string& out);

}  // namespace uiengine::detail
