// Lifecycle, interfaces, contexts, plugins and registries.

#include "core/engine_state.h"

#include "layout/layout_engine.h"
#include "render/textures.h"
#include "text/font_engine.h"

#include "uiengine/document.h"
#include "uiengine/event.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

namespace uiengine {

namespace detail {

// The pointer's initialiser runs the placement new on the first call only, and the language makes
// concurrent first calls wait for it. Only the pointer is a static with a lifetime to end, so no
// destructor of the record runs at program exit.
EngineState& engine() {
    // Never destroyed (engine_state.h). Built in static storage, not on the
    // heap, so that the record does not shift where the UI's own allocations
    // land (the frames' allocator cost moves with that).
    alignas(EngineState) static unsigned char storage[sizeof(EngineState)];
    static EngineState* const state = new (storage) EngineState();
    return *state;
}

void check_ui_thread(const char* function) {
#ifndef NDEBUG
    const EngineState& e = engine();
    // A default thread id means no UI thread is recorded, as before initialise and after shutdown,
    // and any thread then passes. With NDEBUG defined the whole check compiles away.
    if (e.ui_thread != std::thread::id() && e.ui_thread != std::this_thread::get_id()) {
        std::fprintf(stderr, "uiengine: %s was called from a thread other than the UI thread\n", function);
        std::abort();
    }
#else
    (void)function;
#endif
}

namespace {

// Calls f in registration order on the plugins whose event_classes mask shares a bit with
// event_class. Since the loop walks a copy of raw pointers, a plugin unregistered during the round
// can still be called and must stay alive until it ends, while one registered during the round
// waits for the next notification.
template <typename F>
void for_plugins(int event_class, F&& f) {
    // Copy: a notification may register or unregister plugins.
    const std::vector<Plugin*> plugins = engine().plugins;
    for (Plugin* p : plugins) {
        if (p->event_classes() & event_class) {
            f(p);
        }
    }
}

}  // namespace

void notify_context_create(Context* c) { for_plugins(Plugin::Basic, [&](Plugin* p) { p->on_context_create(c); }); }
void notify_context_destroy(Context* c) { for_plugins(Plugin::Basic, [&](Plugin* p) { p->on_context_destroy(c); }); }
void notify_document_open(Context* c, const char* s) {
    for_plugins(Plugin::Document, [&](Plugin* p) { p->on_document_open(c, s); });
}
void notify_document_load(Document* d) { for_plugins(Plugin::Document, [&](Plugin* p) { p->on_document_load(d); }); }
void notify_document_unload(Document* d) { for_plugins(Plugin::Document, [&](Plugin* p) { p->on_document_unload(d); }); }
void notify_element_create(Element* e) { for_plugins(Plugin::Element, [&](Plugin* p) { p->on_element_create(e); }); }
void notify_element_destroy(Element* e) { for_plugins(Plugin::Element, [&](Plugin* p) { p->on_element_destroy(e); }); }

void log_message(LogType type, const std::string& message) {
    // The stderr fallback lets initialise report a missing system interface. The interface's
    // return value is not used.
    if (SystemInterface* s = engine().system) {
        s->log_message(type, message);
        return;
    }
    std::fprintf(stderr, "uiengine: %s\n", message.c_str());
}

// Returns true with the whole content in out, which is empty for an empty file. On false, out is
// empty too, so only the return value tells the two apart.
bool read_file(const std::string& path, std::string& out) {
    out.clear();
    std::error_code ec;
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    // Directories are turned away here too, since fopen succeeds on them on some platforms.
    if (!std::filesystem::is_regular_file(path, ec)) {
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    char buffer[65536];
    std::size_t n;
    bool ok = true;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        out.append(buffer, n);
    }
    // fread returns 0 both at the end of the file and on an error, so ferror has to decide. A
    // partial read is dropped rather than handed back.
    if (std::ferror(f)) {
        ok = false;
        out.clear();
    }
    std::fclose(f);
    return ok;
}

}  // namespace detail

using detail::engine;

void set_system_interface(SystemInterface* system) { engine().system = system; }
SystemInterface* system_interface() { return engine().system; }
void set_render_interface(RenderInterface* render) { engine().render = render; }
RenderInterface* render_interface() { return engine().render; }

bool initialise() {
    auto& e = engine();
    // A repeated call succeeds without notifying the plugins again.
    if (e.initialised) {
        detail::check_ui_thread("initialise");
        return true;
    }
    if (!e.system || !e.render) {
        detail::log_message(LogType::Error, "initialise needs a system interface and a render interface");
        return false;
    }
    // The thread and the flag are set before the plugins are told, so that a plugin can already
    // call create_context from on_initialise.
    e.ui_thread = std::this_thread::get_id();
    e.initialised = true;
    detail::for_plugins(Plugin::Basic, [](Plugin* p) { p->on_initialise(); });
    return true;
}

// Contexts go while the plugins are still registered, so plugins receive the unload and destroy
// notifications before on_shutdown. The system and render interfaces and the colour parser are
// kept for a later initialise, but plugins and instancers must be registered again.
void shutdown() {
    auto& e = engine();
    if (!e.initialised) {
        return;
    }
    detail::check_ui_thread("shutdown");
    while (!e.contexts.empty()) {
        // Removal goes by name, which finds this same context because create_context refuses
        // duplicate names.
        remove_context(e.contexts.back()->name());
    }
    detail::for_plugins(Plugin::Basic, [](Plugin* p) { p->on_shutdown(); });
    detail::destroy_textures();
    detail::destroy_fonts();
    e.plugins.clear();
    e.instancers.clear();
    e.listener_instancer = nullptr;
    e.initialised = false;
    e.ui_thread = std::thread::id();
}

bool is_initialised() { return engine().initialised; }

namespace test_hooks {

// shutdown returns at once if the engine is not initialised, so its clearing steps are repeated
// here. Unlike shutdown, this also drops the colour parser and both interfaces.
void reset_engine() {
    shutdown();
    // A texture table or font engine made without initialise() goes too,
    // its textures released through the render interface that made them.
    detail::destroy_textures();
    detail::destroy_fonts();
    auto& e = engine();
    e.plugins.clear();
    e.instancers.clear();
    e.listener_instancer = nullptr;
    e.colour_parser = {};
    e.system = nullptr;
    e.render = nullptr;
    e.ui_thread = std::thread::id();
}

} // namespace test_hooks

void set_ui_thread() { engine().ui_thread = std::this_thread::get_id(); }

// The engine owns the context, and the returned pointer holds until remove_context or shutdown.
// Null means the engine is not initialised or the name is taken.
Context* create_context(std::string_view name, Vector2i dimensions) {
    detail::check_ui_thread("create_context");
    auto& e = engine();
    if (!e.initialised) {
        detail::log_message(LogType::Error, "create_context called before initialise");
        return nullptr;
    }
    if (get_context(name)) {
        detail::log_message(LogType::Error, "a context named '" + std::string(name) + "' already exists");
        return nullptr;
    }
    e.contexts.push_back(std::make_unique<Context>(std::string(name), dimensions));
    Context* c = e.contexts.back().get();
    // The context is already in the list, so a plugin can find it with get_context during this
    // call.
    detail::notify_context_create(c);
    return c;
}

Context* get_context(std::string_view name) {
    for (const auto& c : engine().contexts) {
        if (c->name() == name) {
            return c.get();
        }
    }
    return nullptr;
}

bool remove_context(std::string_view name) {
    detail::check_ui_thread("remove_context");
    auto& contexts = engine().contexts;
    for (auto it = contexts.begin(); it != contexts.end(); ++it) {
        if ((*it)->name() == name) {
            Context* c = it->get();
            // Documents go first, so plugins see them unloaded before the context goes.
            while (c->document_count() > 0) {
                // Unloads from the back: with three documents the indexes are 2, 1, 0. The loop
                // relies on each unload lowering the count.
                c->unload_document(c->document(c->document_count() - 1));
            }
            detail::notify_context_destroy(c);
            // Plugins called above may have created or removed other contexts, which can
            // invalidate the iterator, so the entry is looked up again by address.
            auto again = std::find_if(contexts.begin(), contexts.end(), [&](const auto& p) { return p.get() == c; });
            // Ownership leaves the list before the context is destroyed, so get_context cannot
            // return it while its destructor runs.
            std::unique_ptr<Context> doomed = std::move(*again);
            contexts.erase(again);
            doomed.reset();
            return true;
        }
    }
    return false;
}

// Stores the pointer without taking ownership. Null and duplicates are ignored. A plugin added
// after initialise gets its on_initialise here, but is not told of contexts that already exist.
void register_plugin(Plugin* plugin) {
    auto& e = engine();
    if (!plugin || std::find(e.plugins.begin(), e.plugins.end(), plugin) != e.plugins.end()) {
        return;
    }
    e.plugins.push_back(plugin);
    if (e.initialised && (plugin->event_classes() & Plugin::Basic)) {
        plugin->on_initialise();
    }
}

// The plugin gets no on_shutdown from this. An unknown pointer changes nothing.
void unregister_plugin(Plugin* plugin) {
    auto& p = engine().plugins;
    p.erase(std::remove(p.begin(), p.end(), plugin), p.end());
}

void register_element_instancer(std::string tag, ElementInstancer instancer) {
    // A second registration for the same tag replaces the first.
    engine().instancers[std::move(tag)] = std::move(instancer);
}

bool has_element_instancer(std::string_view tag) {
    const auto& registry = engine().instancers;
    return registry.find(std::string(tag)) != registry.end();
}

void set_event_listener_instancer(EventListenerInstancer* instancer) { engine().listener_instancer = instancer; }

void set_colour_parser(ColourParser parser) { engine().colour_parser = std::move(parser); }

bool parse_colour(std::string_view text, Colour& out) {
    const auto& parser = engine().colour_parser;
    // A custom parser replaces the built-in one entirely: when it returns false, the built-in
    // parser is not tried.
    return parser ? parser(text, out) : parse_colour_builtin(text, out);
}

void log(LogType type, std::string_view message) { detail::log_message(type, std::string(message)); }

bool load_font_face(const std::string& path, bool fallback_face, std::string_view family) {
    detail::check_ui_thread("load_font_face");
    // Layouts are dropped before the load, whether or not it succeeds.
    detail::discard_layouts();
    return detail::fonts().load_face(path, fallback_face, family);
}

bool release_texture(std::string_view source) {
    // Images of that source measure again when it loads anew.
    detail::discard_layouts();
    return detail::textures().release(std::string(source));
}

void release_textures() {
    detail::discard_layouts();
    detail::textures().release_all();
    // The font atlas holds textures of its own, which need this separate call.
    detail::fonts().atlas().release_textures();
}

// ---- System interface defaults ---------------------------------------------

std::string SystemInterface::join_path(std::string_view base, std::string_view path) {
    // An empty path gives the base back unchanged, file name included.
    if (path.empty()) {
        return std::string(base);
    }
    std::filesystem::path p{std::string(path)};
    if (p.is_absolute()) {
        return p.lexically_normal().generic_string();
    }
    std::string b(base);
    // A base that names a file resolves against its folder.
    const std::size_t slash = b.find_last_of("/\\");
    // Keeps everything up to the last slash: base "ui/main.doc" becomes "ui/", and with path
    // "../img/a.png" the result is "img/a.png". A base without a slash, even a folder name such as
    // "ui", counts as a file and adds nothing, so folders need a trailing slash.
    b = slash == std::string::npos ? std::string() : b.substr(0, slash + 1);
    const std::filesystem::path joined = std::filesystem::path(b) / p;
    std::string result = joined.lexically_normal().generic_string();
    return result;
}

bool SystemInterface::log_message(LogType type, std::string_view message) {
    // Indexed by the numeric value of type, so the order and number of names must match LogType.
    static const char* const names[] = {"error", "warning", "info", "debug"};
    // A string_view need not end in a null character, so the length is passed through %.*s, which
    // takes an int.
    std::fprintf(stderr, "uiengine %s: %.*s\n", names[static_cast<int>(type)], static_cast<int>(message.size()),
                 message.data());
    return true;
}

}  // namespace uiengine
