#pragma once
// A document: the root element ("body") of one tree inside a context. It
// owns its style-sheet container, knows the base URL that relative sources
// resolve against, and is shown, hidden and stacked by its context.

#include "uiengine/element.h"

#include <memory>
#include <string>
#include <string_view>

namespace uiengine {

class StyleSheet;

enum class ModalFlag : std::uint8_t { None };
enum class FocusFlag : std::uint8_t {
    None,  // leave focus where it is
    Auto,  // the first element with the "autofocus" attribute, else the document
};

class Document : public Element {
public:
    Document(Context* context, std::string tag = "body");
    ~Document() override;

    Context* owning_context() const { return context_; }

    void show(ModalFlag modal = ModalFlag::None, FocusFlag focus = FocusFlag::Auto);
    void hide();
    bool is_shown() const { return shown_; }
    // Moves the document above every other document of its context.
    void pull_to_front();
    // Removes the document from its context at the next update.
    void close();

    // Relative sources (images, icons, linked style sheets) resolve against
    // this path through the system interface's path joining.
    const std::string& source_url() const { return source_url_; }
    void set_source_url(std::string url);

    // The style sheet container of the document (never null).
    const std::shared_ptr<StyleSheet>& style_sheet() const { return style_sheet_; }
    void set_style_sheet(std::shared_ptr<StyleSheet> sheet);

    // Creates an element by tag through the registered instancers (an
    // unknown tag gives a plain inline element), owned by the caller until
    // appended.
    ElementPtr create_element(std::string_view tag);
    ElementPtr create_text_node(std::string_view text);

    // Brings styles and layout up to date now (normally done by the
    // context's update).
    void update_document();

private:
    friend class Context;
    friend struct detail::ElementAccess;

    Context* context_;
    std::string source_url_;
    std::shared_ptr<StyleSheet> style_sheet_;
    bool shown_ = false;
    bool closing_ = false;
    bool style_dirty_ = true;
    bool layout_dirty_ = true;
    int z_order_ = 0;
};

}  // namespace uiengine
