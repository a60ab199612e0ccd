#pragma once
// The engine's whole process-wide state, in one record.
//
// Owner: engine() (core.cpp). Created on first use and never destroyed, so no
// static destructor runs engine code after the host's own state is gone.
// Members, in construction order (none reads another while it is built):
// the installed interfaces, whether the engine is initialised and its UI
// thread, the contexts, plugins and registries, the texture table and the
// font engine (each made on first use and dropped by shutdown(), as they hold
// textures of the render interface), and the layout generation.
// shutdown() empties what a run of the engine filled; tests put all of it
// back with test_hooks::reset_engine() (uiengine/core.h).

#include "uiengine/context.h"
#include "uiengine/core.h"
#include "uiengine/interfaces.h"
#include "uiengine/plugin.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace uiengine::detail {

class FontEngine;
class TextureDatabase;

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
    std::unique_ptr<TextureDatabase> textures; // textures()
    std::unique_ptr<FontEngine> fonts;         // fonts()
    // Bumped when a font loads or a texture is released: every box's kept
    // layout is stale. Only grows, so a box laid out before never looks
    // current (the reset leaves it).
    std::uint64_t layout_generation = 1;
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
