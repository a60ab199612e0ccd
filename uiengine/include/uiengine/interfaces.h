#pragma once
// The two interfaces the host installs before initialising the engine.
//
// The engine knows nothing about windows, GPUs or clipboards: it asks the
// system interface for time, paths, cursors, the clipboard and the on-screen
// keyboard, and it draws only through the render interface. Both are called
// on the UI thread only.

#include "uiengine/types.h"

#include <string>
#include <string_view>

namespace uiengine {

enum class LogType { Error, Warning, Info, Debug };

class SystemInterface {
public:
    virtual ~SystemInterface() = default;

    // Seconds since some fixed moment; drives animations, smooth scrolling
    // and the caret blink.
    virtual double elapsed_time() = 0;
    // Resolves `path` relative to the document path `base` (a folder ending
    // in a separator, or a file). The default joins them like file paths,
    // keeps absolute paths as they are and folds "." and ".." parts.
    virtual std::string join_path(std::string_view base, std::string_view path);
    // A message of the engine (markup or style errors name the source and the
    // line). The default prints to standard error. Returns true to continue.
    virtual bool log_message(LogType type, std::string_view message);
    // Called when the computed cursor of the hovered element changes; an
    // empty name means the default cursor.
    virtual void set_mouse_cursor(std::string_view name) { (void)name; }
    virtual void set_clipboard_text(std::string_view text) { (void)text; }
    virtual void get_clipboard_text(std::string& text) { text.clear(); }
    // A text field took or lost keyboard focus (on-screen keyboards, input
    // methods). The caret position is in window pixels.
    virtual void activate_keyboard(Vector2f caret_position, float line_height) { (void)caret_position; (void)line_height; }
    virtual void deactivate_keyboard() {}
};

class RenderInterface {
public:
    virtual ~RenderInterface() = default;

    // Draws indexed triangles. Vertex positions are in pixels relative to
    // `translation`; window pixels have their origin at the top left. A
    // texture of 0 means untextured (white).
    virtual void render_geometry(const Vertex* vertices, int vertex_count, const std::uint32_t* indices,
                                 int index_count, TextureHandle texture, Vector2f translation) = 0;
    // Scissoring on or off, and its rectangle in window pixels.
    virtual void enable_scissor_region(bool enable) = 0;
    virtual void set_scissor_region(int x, int y, int width, int height) = 0;
    // Loads a texture by source name. Sources starting with '?' are names
    // the host registered itself and reach this call unchanged; others are
    // paths already joined to the document's location. On success fills the
    // handle and the size in pixels.
    virtual bool load_texture(TextureHandle& handle, Vector2i& dimensions, const std::string& source) = 0;
    // Makes a texture from straight-alpha RGBA bytes, rows top first.
    virtual bool generate_texture(TextureHandle& handle, const std::uint8_t* rgba, Vector2i dimensions) = 0;
    virtual void release_texture(TextureHandle handle) = 0;
    // Sets the transform applied to the following geometry (a column-major
    // matrix applied to (x + translation.x, y + translation.y, 0, 1)), or
    // clears it when null.
    virtual void set_transform(const Matrix4f* transform) = 0;
};

}  // namespace uiengine
