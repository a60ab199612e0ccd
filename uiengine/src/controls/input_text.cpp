// The input element: a single-line text field (type text, or password
// shown masked). Its "value" attribute and the edited text stay in step:
// setting the attribute replaces the text without an event; each edit by
// the user updates the attribute and dispatches "change" with "value".
//
// The keys it handles (Backspace, Delete, Home, End, Left, Right and the
// clipboard shortcuts) are consumed: their keydown stops propagating, so
// the surrounding navigation never sees them. A password field does not
// copy or cut its text to the clipboard.

#include "controls/input_text.h"

#include "core/engine_state.h"
#include "core/utf8.h"
#include "dom/element_state.h"
#include "render/text_painter.h"
#include "text/text_layout.h"
#include "uiengine/context.h"
#include "uiengine/input.h"
#include "uiengine/painter.h"

#include <algorithm>
#include <cmath>

namespace uiengine::detail {

namespace {

// Edits one line of UTF-8 text, with caret_ and anchor_ as byte offsets into value_; when they are
// equal nothing is selected. A listener passes events to handle(), and edits run through
// replace_selection to set_value_from_user, which updates the attribute and sends Change. shape()
// caches the pen position of each displayed byte, and x_of and index_at use it to convert between
// offsets and pixels for mouse and painting. A password field displays one star per character, so
// value offsets must pass through display_index before they are used on the displayed text.
std::size_t prev_boundary(const std::string& s, std::size_t i) {
    if (i == 0) {
        return 0;
    }
    --i;
    // UTF-8 continuation bytes have the form 10xxxxxx, so this steps back to the lead byte. From
    // the end of a two-byte character, 2 goes to 1 and then to 0.
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
        --i;
    }
    return i;
}

// next_codepoint advances i past one whole character; at or beyond the end the result stays at the
// size.
std::size_t next_boundary(const std::string& s, std::size_t i) {
    if (i >= s.size()) {
        return s.size();
    }
    next_codepoint(s, i);
    return i;
}

// Drops control characters (line breaks included): a field holds one line.
std::string single_line(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint32_t cp = next_codepoint(text, i);
        // Control characters vanish without a space in their place: "a", tab, "b" becomes "ab".
        if (cp >= 0x20 && cp != 0x7F) {
            append_utf8(out, cp);
        }
    }
    return out;
}

// Counts the characters that start before byte end. For "a" followed by a two-byte character, end
// 1 gives 1 and end 3 gives 2.
std::size_t codepoints(std::string_view s, std::size_t end) {
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < end && i < s.size()) {
        next_codepoint(s, i);
        ++n;
    }
    return n;
}

}  // namespace

// Forwards events to the field that owns it, so the reference stays valid for the handler's
// lifetime.
class InputText::Handler : public EventListener {
public:
    explicit Handler(InputText& owner) : owner_(owner) {}
    void process_event(Event& e) override { owner_.handle(e); }

private:
    InputText& owner_;
};

InputText::InputText(std::string tag) : Element(std::move(tag)), handler_(std::make_unique<Handler>(*this)) {
    for (EventId id : {EventId::Keydown, EventId::Textinput, EventId::Mousedown, EventId::Focus, EventId::Blur}) {
        add_event_listener(id, handler_.get());
    }
    // A field without a type attribute sees no type change, so its class has to be added here.
    set_type_class("text", true);
    type_class_own_ = true;
}

// The listeners were registered as raw pointers and must go before handler_ is destroyed.
InputText::~InputText() {
    for (EventId id : {EventId::Keydown, EventId::Textinput, EventId::Mousedown, EventId::Focus, EventId::Blur}) {
        remove_event_listener(id, handler_.get());
    }
}

// The mere presence of disabled counts, whatever its value. Types other than text and password are
// not edited here.
bool InputText::editable() const {
    return (type_ == "text" || type_ == "password") && !has_attribute("disabled");
}

void InputText::on_attribute_change(const std::vector<std::string>& changed) {
    for (const auto& n : changed) {
        if (n == "type") {
            std::string next = attribute_or("type", "text");
            if (next.empty()) {
                next = "text";
            }
            if (next != type_) {
                const std::string old = type_;
                type_ = next;
                if (type_class_own_) {
                    set_type_class(old, false);  // a class of that name from the markup stays
                }
                keep_type_class();
            }
        } else if (n == "class" && !setting_type_class_) {
            // New markup classes may have dropped the type class, so it is put back. The flag
            // keeps the field's own class changes from coming round again.
            keep_type_class();
        } else if (n == "value" && !syncing_) {
            // Only values set from outside arrive here, and they put the caret at the end. Without
            // syncing_, the caret would jump there after each edit in the middle.
            value_ = single_line(attribute_or("value", ""));
            caret_ = anchor_ = value_.size();
            scroll_ = 0.0f;
        }
    }
}

// The type stays one of the classes; the field owns that class only when it
// added it itself, so that a type change does not take a class of the same
// name from the markup away (whatever order the attributes come in).
void InputText::keep_type_class() {
    type_class_own_ = !has_class(type_);
    if (type_class_own_) {
        set_type_class(type_, true);
    }
}

void InputText::set_type_class(const std::string& name, bool enable) {
    // The earlier flag is restored rather than cleared, so a nested call does not end the outer
    // guard too soon.
    const bool outer = setting_type_class_;
    setting_type_class_ = true;
    set_class(name, enable);
    setting_type_class_ = outer;
}

// Change goes out last, when value_ and the attribute already agree, so a handler reads the same
// text from both.
void InputText::set_value_from_user(std::string value) {
    value_ = std::move(value);
    syncing_ = true;
    set_attribute("value", value_);
    syncing_ = false;
    last_activity_ = now();
    EventParameters p;
    p.set("value", value_);
    dispatch_event(EventId::Change, std::move(p));
}

// Without a system interface time stands at 0, which leaves the caret in its visible phase.
double InputText::now() const {
    SystemInterface* s = engine().system;
    return s ? s->elapsed_time() : 0.0;
}

// Replaces the bytes between the two ends, whichever comes first; empty text deletes and equal
// ends insert. In "hello" with caret 4 and anchor 1, "i" gives "hio" and a caret of 2.
void InputText::replace_selection(std::string_view text) {
    const std::size_t a = std::min(caret_, anchor_);
    const std::size_t b = std::max(caret_, anchor_);
    std::string next = value_.substr(0, a) + std::string(text) + value_.substr(b);
    // Set before the Change event, since a handler may set a new value and with it the caret.
    caret_ = anchor_ = a + text.size();
    set_value_from_user(std::move(next));
}

std::string InputText::display_text() const {
    if (type_ != "password") {
        return value_;
    }
    return std::string(codepoints(value_, value_.size()), '*');
}

// Each star is one byte, so the display index is a character count: after one two-byte character,
// value offset 2 becomes 1.
std::size_t InputText::display_index(std::size_t value_index) const {
    return type_ == "password" ? codepoints(value_, value_index) : value_index;
}

// Does nothing while font, displayed text and spacing are unchanged, so x_of can call it each
// time. offsets_ is empty only before the first run.
void InputText::shape() {
    FontInstance* font = font_of(*this);
    const std::string text = display_text();
    const float spacing = computed().text.letter_spacing;
    if (font == shaped_font_ && text == shaped_text_ && spacing == shaped_spacing_ && !offsets_.empty()) {
        return;
    }
    shaped_font_ = font;
    shaped_text_ = text;
    shaped_spacing_ = spacing;
    fonts().shape(font, text, spacing, glyphs_);
    // Pen position of every byte offset that starts a character.
    offsets_.assign(text.size() + 1, -1.0f);
    float pen = 0.0f;
    for (const auto& g : glyphs_) {
        // Several glyphs can share one cluster; the first one sets its position.
        if (g.cluster < offsets_.size() && offsets_[g.cluster] < 0.0f) {
            offsets_[g.cluster] = pen;
        }
        pen += g.advance;
    }
    offsets_[text.size()] = pen;
    // Bytes inside a character take the position of the next known one.
    for (std::size_t i = text.size(); i-- > 0;) {
        // Running backward means the entry after i is already filled. For one two-byte character 8
        // wide, the offsets become 0, 8, 8.
        if (offsets_[i] < 0.0f) {
            offsets_[i] = offsets_[i + 1];
        }
    }
}

float InputText::x_of(std::size_t value_index) {
    shape();
    // The clamp keeps an offset past the text at the end position.
    const std::size_t d = std::min(display_index(value_index), offsets_.size() - 1);
    return offsets_[d];
}

std::size_t InputText::index_at(float x) {
    shape();
    // The character boundary nearest to x.
    std::size_t best = 0;
    float best_d = 1e30f;
    std::size_t i = 0;
    while (true) {
        const float d = std::fabs(x_of(i) - x);
        // On a tie the earlier boundary stays: with boundaries at 0, 10 and 20, x = 14 picks 10,
        // and so does 15. An x outside the text picks the nearer end.
        if (d < best_d) {
            best_d = d;
            best = i;
        }
        if (i >= value_.size()) {
            break;
        }
        i = next_boundary(value_, i);
    }
    return best;
}

void InputText::handle(Event& e) {
    if (e.current_element() != this) {
        return;
    }
    switch (e.id()) {
    case EventId::Focus:
        last_activity_ = now();
        if (SystemInterface* s = engine().system) {
            const Vector2f p = absolute_offset(BoxArea::Content);
            // The caret's window position, less the scrolled part, tells the system where text is
            // being typed.
            s->activate_keyboard({p.x + x_of(caret_) - scroll_, p.y}, computed().text.line_height);
        }
        break;
    case EventId::Blur:
        if (SystemInterface* s = engine().system) {
            s->deactivate_keyboard();
        }
        break;
    case EventId::Mousedown:
        if (editable() && e.parameters().get_int("button") == 0) {
            // Converts a window position into one in the unscrolled text: mouse 130, content left
            // 100 and scroll 20 give 50.
            const float x = e.parameters().get_float("mouse_x") - absolute_offset(BoxArea::Content).x + scroll_;
            // Moving both ends drops any selection and fixes the anchor for a drag that may
            // follow.
            caret_ = anchor_ = index_at(x);
            last_activity_ = now();
        }
        break;
    case EventId::Textinput: {
        if (!editable()) {
            break;
        }
        const std::string text = single_line(e.parameters().get_string("text"));
        // Input made only of control characters must not delete the selection or send Change.
        if (!text.empty()) {
            replace_selection(text);
        }
        break;
    }
    case EventId::Keydown:
        // Keys that key() declines, such as Tab and Return, go on propagating and reach the
        // context's default actions.
        if (editable() && key(static_cast<Key>(e.parameters().get_int("key_identifier")),
                              e.parameters().get_int("ctrl_key") != 0, e.parameters().get_int("shift_key") != 0)) {
            e.stop_propagation();
        }
        break;
    default:
        break;
    }
}

// Returns whether the field uses the key, even if nothing changes: Left at offset 0 is still
// consumed, so the focus does not jump away at the edge of the text.
bool InputText::key(Key k, bool ctrl, bool shift) {
    const bool has_selection = caret_ != anchor_;
    auto move = [&](std::size_t to) {
        caret_ = to;
        // With Shift the anchor stays behind, which extends the selection.
        if (!shift) {
            anchor_ = caret_;
        }
        last_activity_ = now();
    };
    switch (k) {
    case Key::Backspace:
        if (has_selection) {
            replace_selection("");
        } else if (caret_ > 0) {
            // Selects the one character before the caret, then deletes it as a selection.
            anchor_ = prev_boundary(value_, caret_);
            replace_selection("");
        }
        return true;
    case Key::Delete:
        if (has_selection) {
            replace_selection("");
        } else if (caret_ < value_.size()) {
            anchor_ = next_boundary(value_, caret_);
            replace_selection("");
        }
        return true;
    case Key::Left:
        // Without Shift, a selection collapses to its near edge and the caret goes no further.
        if (has_selection && !shift) {
            move(std::min(caret_, anchor_));
        } else {
            move(prev_boundary(value_, caret_));
        }
        return true;
    case Key::Right:
        if (has_selection && !shift) {
            move(std::max(caret_, anchor_));
        } else {
            move(next_boundary(value_, caret_));
        }
        return true;
    case Key::Home:
        move(0);
        return true;
    case Key::End:
        move(value_.size());
        return true;
    case Key::C:
    case Key::X:
        // Without Ctrl this is ordinary typing, whose character comes in as text input.
        if (!ctrl) {
            return false;
        }
        if (has_selection && type_ != "password") {
            if (SystemInterface* s = engine().system) {
                const std::size_t a = std::min(caret_, anchor_);
                s->set_clipboard_text(std::string_view(value_).substr(a, std::max(caret_, anchor_) - a));
            }
            if (k == Key::X) {
                replace_selection("");
            }
        }
        return true;
    case Key::V:
        if (!ctrl) {
            return false;
        }
        if (SystemInterface* s = engine().system) {
            std::string clip;
            s->get_clipboard_text(clip);
            clip = single_line(clip);
            // An empty clipboard, or one with nothing printable, leaves the selection as it is.
            if (!clip.empty()) {
                replace_selection(clip);
            }
        }
        return true;
    default:
        return false;
    }
}

// Only the caret follows the mouse; the anchor stays where the press put it, so the drag selects.
void InputText::on_pressed_move(Vector2f mouse) {
    if (!editable()) {
        return;
    }
    caret_ = index_at(mouse.x - absolute_offset(BoxArea::Content).x + scroll_);
    last_activity_ = now();
}

bool InputText::intrinsic_size(Vector2f& size, float& ratio) {
    const auto& t = computed().text;
    // Ten font sizes wide and one line high: a font size of 16 gives a width of 160.
    size = {t.font_size * 10.0f, t.line_height};
    ratio = 0.0f;
    return true;
}

void InputText::on_render(Painter& painter) {
    if (type_ != "text" && type_ != "password") {
        return;
    }
    const ComputedValues& v = computed();
    const Vector2f pos = absolute_offset(BoxArea::Content);
    const Vector2f size = box_size(BoxArea::Content);
    shape();
    // Keep the caret inside the field.
    const float caret_x = x_of(caret_);
    // In a field 100 wide, a caret at 130 sets the scroll to 31, which leaves one pixel for the
    // caret at the right edge.
    if (caret_x - scroll_ > size.x - 1.0f) {
        scroll_ = caret_x - size.x + 1.0f;
    }
    if (caret_x - scroll_ < 0.0f) {
        scroll_ = caret_x;
    }
    // Limits the scroll to what the text needs, so that after a deletion no empty space stays on
    // the right. Text 50 wide in a field of 100 gives 0.
    scroll_ = std::max(0.0f, std::min(scroll_, std::max(0.0f, x_of(value_.size()) - size.x + 1.0f)));
    FontInstance* font = shaped_font_;
    // Without a font the two parts still add up to the font size, so centring and the caret height
    // work.
    const float ascent = font ? font->ascent() : v.text.font_size * 0.8f;
    const float descent = font ? font->descent() : v.text.font_size * 0.2f;
    const float top = pos.y + (size.y - (ascent + descent)) / 2.0f;
    const float baseline = top + ascent;
    Colour colour = v.inherited.color;
    colour.a = static_cast<std::uint8_t>(std::lround(colour.a * painter.opacity()));

    auto rect = [&](float x0, float x1, Colour c) {
        // Cuts the rectangle to the content box, so a selection that runs past the visible part
        // does not spill over the edges.
        x0 = std::max(x0, pos.x);
        x1 = std::min(x1, pos.x + size.x);
        if (x1 <= x0) {
            return;
        }
        const Vertex q[4] = {{{x0, top}, c, {}}, {{x1, top}, c, {}}, {{x1, top + ascent + descent}, c, {}},
                             {{x0, top + ascent + descent}, c, {}}};
        const std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
        painter.draw_geometry(q, 4, idx, 6);
    };
    const bool focused = is_pseudo_class_set(PseudoClass::Focus);
    if (focused && caret_ != anchor_) {
        Colour sel = colour;
        sel.a = static_cast<std::uint8_t>(sel.a / 4);
        rect(pos.x + x_of(std::min(caret_, anchor_)) - scroll_, pos.x + x_of(std::max(caret_, anchor_)) - scroll_, sel);
    }
    std::vector<PositionedGlyph> placed;
    float pen = 0.0f;
    // Advances the pen just as shape() does, so glyphs line up with the caret and selection
    // positions.
    for (const auto& g : glyphs_) {
        placed.push_back({g.font, g.glyph, pen + g.x_offset, -g.y_offset});
        pen += g.advance;
    }
    draw_glyphs(painter, placed, {pos.x - scroll_, baseline}, colour, pos.x, pos.x + size.x);
    // The caret blinks: on for half a second after each edit or move, then every other half second.
    if (focused && editable() && std::fmod(std::max(0.0, now() - last_activity_), 1.0) < 0.5) {
        // Rounding puts the caret on whole pixels. It is a sixteenth of the font size wide but at
        // least 1: size 32 gives 2.
        const float x = std::round(pos.x + caret_x - scroll_);
        rect(x, x + std::max(1.0f, std::round(v.text.font_size / 16.0f)), colour);
    }
}

}  // namespace uiengine::detail
