#pragma once
// The engine's lifecycle and process-wide registries.
//
// Order: install the system and render interfaces, initialise(), load font
// faces, create contexts; at the end destroy contexts (shutdown() does it)
// and shut down.
//
// Threads: the engine is driven from one thread, the UI thread: the thread
// that initialised it, or the one named later with set_ui_thread() (a host
// that starts the engine on one thread and draws frames on another names the
// drawing thread at its first frame). Debug builds assert this at every
// driving call: initialise, shutdown, creating and removing contexts, font
// loading, input, update and render. Building and changing documents (creating
// them, editing their trees, showing and hiding them) may happen on another
// thread only while the host's own lock keeps the UI thread out of the
// engine.

#include "uiengine/types.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace uiengine {

class Context;
class Element;
class EventListenerInstancer;
class Plugin;
class RenderInterface;
class SystemInterface;
enum class LogType;

void set_system_interface(SystemInterface* system);
SystemInterface* system_interface();
void set_render_interface(RenderInterface* render);
RenderInterface* render_interface();

// Needs both interfaces; false (and nothing changes) without them. Runs the
// plugins' initialise notification.
bool initialise();
// Destroys every context, releases every texture, notifies and forgets the
// plugins.
void shutdown();
bool is_initialised();

// Makes the calling thread the UI thread.
void set_ui_thread();

// Contexts are owned by the engine and live until removed or shutdown().
Context* create_context(std::string_view name, Vector2i dimensions);
Context* get_context(std::string_view name);
bool remove_context(std::string_view name);

// Plugins: registered after initialise() they receive the initialise
// notification at once.
void register_plugin(Plugin* plugin);
void unregister_plugin(Plugin* plugin);

// Makes elements for a tag (replacing any earlier maker for it). The maker
// gets the tag and returns a new element, or null to fall back to a plain
// element.
using ElementInstancer = std::function<std::unique_ptr<Element>(const std::string& tag)>;
void register_element_instancer(std::string tag, ElementInstancer instancer);
// Whether an instancer is registered for the tag. The registrations end with
// shutdown(), so a host that starts the engine again registers them again.
bool has_element_instancer(std::string_view tag);
template <typename T>
void register_element_type(std::string tag) {
    register_element_instancer(std::move(tag), [](const std::string& t) { return std::unique_ptr<Element>(new T(t)); });
}

// Listeners for on<event> attributes; null removes the instancer.
void set_event_listener_instancer(EventListenerInstancer* instancer);

// Colour parsing used wherever a colour value is read (style sheets, inline
// style, property setters that take text). The installed parser replaces the
// built-in one completely; an empty function restores the built-in parser
// (#rgb, #rgba, #rrggbb, #rrggbbaa, rgb(), rgba() and a few names).
using ColourParser = std::function<bool(std::string_view text, Colour& out)>;
void set_colour_parser(ColourParser parser);
bool parse_colour(std::string_view text, Colour& out);
bool parse_colour_builtin(std::string_view text, Colour& out);

// Font faces. A fallback face supplies glyphs missing from the chosen face.
// The family comes from the file unless given. A missing or unreadable file
// is logged and false is returned; loading goes on with the next call.
bool load_font_face(const std::string& path, bool fallback_face = false, std::string_view family = {});

// Releases the texture loaded for a source; elements still showing it load
// it again when they are next drawn. True when a loaded texture existed.
bool release_texture(std::string_view source);
// Releases every texture loaded by source and the glyph atlas pages; they
// are made again when next needed. (Icon rasters belong to their elements.)
void release_textures();

// Starts rasterising an svg element's picture at `pixels` on a thread of its
// own, ahead of the element's first paint at that size (a window-sized
// picture takes tens of milliseconds). Only a picture that does not use
// currentColor is prepared (its pixels do not depend on the element's
// colour); the paint takes the prepared raster when it is drawn at exactly
// that size, and otherwise rasterises as always. False (nothing started)
// for an element that is not an svg element or has no readable source.
bool prepare_svg_raster(Element& svg, Vector2i pixels);

// Sends a message to the system interface's log (or standard error when
// there is none).
void log(LogType type, std::string_view message);

namespace test_hooks {

// Puts the engine's whole process-wide state back as at process start: shuts
// the engine down when it is initialised, drops the texture table and the
// font engine, forgets the plugins, registries and colour parser, and the
// installed interfaces and UI thread. On the UI thread, with no document or
// element of the engine kept by the caller.
void reset_engine();

} // namespace test_hooks

}  // namespace uiengine
