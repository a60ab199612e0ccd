/*
 * Declares a text field element that holds its string together with a caret and an anchor, both
 * indexes that start at 0. Input reaches it as events, pointer moves and changed attributes.
 * Beside the string it keeps the last shaped text with its font, spacing, glyphs and offsets, the
 * state for drawing and for turning an index into an x position and back.
 */
#pragma once
// The single-line text field (input of type text or password).

#include "text/font_engine.h"
#include "uiengine/element.h"
#include "uiengine/input.h"

#include <memory>
#include <string>
#include <vector>

namespace uiengine::detail {

class InputText : public Element {
public:
    explicit InputText(std::string tag);
    ~InputText() override;

    // The reference follows later edits and dies with the element, so copy the string to keep an
    // old value.
    const std::string& value() const { return value_; }
    std::size_t caret() const { return caret_; }
    std::size_t anchor() const { return anchor_; }

protected:
    void on_attribute_change(const std::vector<std::string>& changed) override;
    bool intrinsic_size(Vector2f& size, float& ratio) override;
    void on_render(Painter& painter) override;
    void on_pressed_move(Vector2f mouse) override;

private:
    // Only declared here, so the destructor has to be defined where Handler is complete:
    // unique_ptr needs the full type to delete it.
    class Handler;
    void handle(Event& e);
    bool key(Key k, bool ctrl, bool shift);
    bool editable() const;
    void replace_selection(std::string_view text);
    void set_value_from_user(std::string value);
    void keep_type_class();
    void set_type_class(const std::string& name, bool enable);
    std::string display_text() const;
    std::size_t display_index(std::size_t value_index) const;
    void shape();
    float x_of(std::size_t value_index);
    std::size_t index_at(float x);
    double now() const;

    std::unique_ptr<Handler> handler_;
    std::string type_ = "text";
    std::string value_;
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    bool syncing_ = false;
    bool type_class_own_ = false;      // the type's class was added by the field, not the markup
    bool setting_type_class_ = false;  // the class attribute changes through set_type_class
    float scroll_ = 0.0f;
    double last_activity_ = 0.0;
    FontInstance* shaped_font_ = nullptr;
    std::string shaped_text_;
    float shaped_spacing_ = 0.0f;
    std::vector<ShapedGlyph> glyphs_;
    std::vector<float> offsets_;
};

}  // namespace uiengine::detail
