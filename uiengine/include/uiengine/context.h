#pragma once
// A context: a named surface of a given pixel size holding documents, the
// focused and hovered elements, and the input and frame entry points.
//
// Threads: input, update() and render() come from the UI thread (checked in
// debug builds); document calls follow the rule in core.h. Per frame the host
// feeds input, then calls update() and render().

#include "uiengine/document.h"
#include "uiengine/input.h"
#include "uiengine/types.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace uiengine {

namespace detail {
struct ContextState;
}

struct ContextStatistics {
    int layouts = 0;       // document layouts run so far
    int boxes_laid_out = 0; // boxes laid out by them (a box whose earlier layout stood is not counted)
    int style_updates = 0; // elements whose computed style was recomputed
    int draw_calls = 0;    // render_geometry calls in the last render()
};

class Context {
public:
    Context(std::string name, Vector2i dimensions);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const std::string& name() const { return name_; }

    Vector2i dimensions() const { return dimensions_; }
    // An unchanged size is ignored.
    void set_dimensions(Vector2i dimensions);
    // dp = px x ratio. An unchanged ratio is ignored.
    float density_independent_pixel_ratio() const { return dp_ratio_; }
    void set_density_independent_pixel_ratio(float ratio);

    // A new empty document with the given root tag; plugins receive the
    // document-load notification for it.
    Document* create_document(std::string_view tag = "body");
    // Parses markup into a new document. `source_url` names it in messages
    // and is its base for relative sources. Malformed markup is reported
    // through the system interface's log and parsed as far as sound.
    Document* load_document_from_memory(std::string_view rml, std::string_view source_url = {});
    // Reads the file and parses it; null (with a log message) when the file
    // cannot be read.
    Document* load_document(const std::string& path);
    // Removes and destroys the document (at once).
    void unload_document(Document* document);
    int document_count() const;
    Document* document(int index) const;

    // Brings styles and layout of the shown documents up to date, runs
    // animations and smooth scrolling, and refreshes hover after layout.
    bool update();
    // Draws the shown documents, bottom first, through the render interface.
    bool render();

    Element* focus_element() const;
    Element* hover_element() const;
    // The element under a point (window pixels), honouring pointer-events,
    // visibility, z-order, clipping and transforms; null over nothing.
    Element* element_at_point(Vector2f point) const;
    // The next element in tab order after `from` (or before it when
    // `forward` is false); the search wraps around the document. Null when
    // nothing in the document can take focus that way.
    Element* find_next_focusable(Element* from, bool forward) const;

    // ---- Input; each returns true when the engine did not consume it ------
    bool process_mouse_move(int x, int y, int modifiers);
    bool process_mouse_button_down(int button, int modifiers);
    bool process_mouse_button_up(int button, int modifiers);
    // Positive delta scrolls down (content moves up), in lines.
    bool process_mouse_wheel(float delta, int modifiers);
    void process_mouse_leave();
    bool process_key_down(Key key, int modifiers);
    bool process_key_up(Key key, int modifiers);
    // UTF-8 text typed by the user.
    bool process_text_input(std::string_view text);

    // ---- Debugging aid -------------------------------------------------------
    // While visible, the hovered element is outlined and its tag, id and box
    // sizes are printed beside it.
    void set_debugger_visible(bool visible);
    bool debugger_visible() const;

    const ContextStatistics& statistics() const;

private:
    friend struct detail::ElementAccess;
    friend class Document;

    std::string name_;
    Vector2i dimensions_;
    float dp_ratio_ = 1.0f;
    std::unique_ptr<detail::ContextState> state_;
};

}  // namespace uiengine
