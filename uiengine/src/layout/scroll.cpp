// Scrolling: overflow extents, offsets, smooth scrolling and scroll bars.
//
// A scrolling element gets its bars as non-document children named
// scrollbarvertical / scrollbarhorizontal, each holding slidertrack,
// sliderbar, sliderarrowdec and sliderarrowinc. Style sheets size and
// colour them like any element; their thickness is the bar element's
// computed width (vertical) or height (horizontal).

#include "layout/scroll.h"

#include "core/engine_state.h"
#include "dom/element_state.h"
#include "layout/layout_internal.h"
#include "style/style_engine.h"
#include "text/text_layout.h"
#include "uiengine/document.h"
#include "uiengine/event.h"

#include <algorithm>
#include <cmath>

namespace uiengine::detail {

namespace {

// Measures how far an element's content overflows its padding box, places its scroll bars, and
// moves its scroll offset at once or smoothly. layout_scrollbars writes the client size, scroll
// size and bar thicknesses into the element's ScrollData; max_scroll, scroll_to and the slider
// drag read them there, so their limits are those of the last layout. Presses and drags on bar
// parts end in scroll_to, which limits the offset and moves the sliders through refresh_bars
// without a new layout. clamp_scroll_offset belongs after the last layout of a pass.
bool scrolls(style::Overflow o) { return o != style::Overflow::Visible; }

// A part of a scroll bar. Pressing the slider and moving drags it; pressing
// the track pages towards the press; pressing an arrow scrolls a step.
class ScrollPart : public Element {
public:
    explicit ScrollPart(std::string tag) : Element(std::move(tag)) {}

protected:
    void on_default_action(Event& event) override {
        if (event.id() != EventId::Mousedown || event.parameters().get_int("button") != 0) {
            return;
        }
        Element* bar = parent();
        Element* owner = bar ? bar->parent() : nullptr;
        if (!owner || !state_of(*owner).scroll) {
            return;
        }
        const ScrollData& sd = *state_of(*owner).scroll;
        const bool vertical = bar->tag() == "scrollbarvertical";
        const Vector2f mouse{event.parameters().get_float("mouse_x"), event.parameters().get_float("mouse_y")};
        const float along = vertical ? mouse.y : mouse.x;
        // A copy is changed, not the stored offset: scroll_to limits the result and compares it
        // with the stored one to see whether the bars must move.
        Vector2f offset = sd.offset;
        float& axis = vertical ? offset.y : offset.x;
        const float page = vertical ? sd.client_size.y : sd.client_size.x;
        if (tag() == "sliderbar") {
            // Only the start of the drag is noted; on_pressed_move works out every later offset
            // from these two values.
            drag_from_ = along;
            drag_start_ = axis;
            return;
        }
        if (tag() == "slidertrack") {
            // Child 2 is the sliderbar, by the order in which make_bar adds the parts. With a
            // client height of 200 and an offset of 300, a press above the slider asks for 100,
            // one below it for 500.
            Element* slider = bar->child(2);
            const float slider_start = vertical ? slider->absolute_top() : slider->absolute_left();
            axis += along < slider_start ? -page : page;
        } else if (tag() == "sliderarrowdec" || tag() == "sliderarrowinc") {
            // Three lines of the owner's text, so a line height of 20 scrolls by 60. The lower
            // bound of 1 keeps the arrows working when the line height is 0.
            const float step = std::max(owner->computed().text.line_height, 1.0f) * 3.0f;
            axis += tag() == "sliderarrowdec" ? -step : step;
        }
        scroll_to(*owner, offset, false);
    }

    void on_pressed_move(Vector2f mouse) override {
        Element* bar = parent();
        Element* owner = bar ? bar->parent() : nullptr;
        if (tag() != "sliderbar" || !owner || !state_of(*owner).scroll) {
            return;
        }
        const ScrollData& sd = *state_of(*owner).scroll;
        const bool vertical = bar->tag() == "scrollbarvertical";
        const float track = vertical ? state_of(*bar->child(1)).box.size.y : state_of(*bar->child(1)).box.size.x;
        const float slider = vertical ? state_of(*this).box.size.y : state_of(*this).box.size.x;
        const float range = vertical ? sd.scroll_size.y - sd.client_size.y : sd.scroll_size.x - sd.client_size.x;
        const float free = track - slider;
        // A slider that fills its track has no travel, and dividing by `free` below would fail;
        // without a range there is nothing to scroll.
        if (free <= 0.0f || range <= 0.0f) {
            return;
        }
        const float moved = (vertical ? mouse.y : mouse.x) - drag_from_;
        // Slider travel is scaled to the scroll range: with a track of 100, a slider of 20 and a
        // range of 400, moving the mouse by 10 adds 10 * 400 / 80 = 50. Counting from the start of
        // the drag, not from the last offset, keeps rounding and clamping from adding up over many
        // moves.
        Vector2f offset = sd.offset;
        (vertical ? offset.y : offset.x) = drag_start_ + moved * range / free;
        scroll_to(*owner, offset, false);
    }

private:
    // Mouse position along the bar's axis, and below it the scroll offset, both taken when the
    // slider was pressed.
    float drag_from_ = 0.0f;
    float drag_start_ = 0.0f;
};

// A part of a scroll bar; fixed to its parent and outside the flow.
Element* make_part(Element& parent, const char* tag) {
    ElementPtr part = std::make_unique<ScrollPart>(tag);
    ElementState& s = state_of(*part);
    // layout_scrollbars skips children with these flags, so a bar never adds to the overflow it
    // serves. They are set before the part enters the tree.
    s.fixed_to_parent = true;
    s.out_of_flow_part = true;
    return parent.append_child(std::move(part), false);
}

// The order of the parts is fixed: layout_bar and the mouse handlers find them by index, 0 to 3.
// The tree owns the parts; ScrollData holds plain pointers to the bars.
Element* make_bar(Element& owner, bool vertical) {
    Element* bar = make_part(owner, vertical ? "scrollbarvertical" : "scrollbarhorizontal");
    make_part(*bar, "sliderarrowdec");
    make_part(*bar, "slidertrack");
    make_part(*bar, "sliderbar");
    make_part(*bar, "sliderarrowinc");
    return bar;
}

Element* part(Element& bar, int index) { return bar.child(index); }

float thickness_of(Element& bar, bool vertical, float dp) {
    // The bar may have been created just before by scrollbar_thickness, so its style is brought up
    // to date before it is read.
    ensure_computed(bar);
    const auto& v = state_of(bar).computed.box;
    const LengthValue& l = vertical ? v.width : v.height;
    // An auto size gives 0, and so does a percentage, as it is taken of 0. A bar of thickness 0
    // counts as absent.
    return is_auto(l) ? 0.0f : std::max(0.0f, resolve(l, 0.0f, dp));
}

// Sets the box directly, with `r` relative to the parent's border box. An empty rectangle leaves
// the part unplaced but still records its offset and size.
void place(Element& e, Rectangle r, float dp) {
    ElementState& s = state_of(e);
    LayoutBox& box = s.box;
    bool am[4];
    compute_edges(e, r.width, dp, box, am);
    box.placed = r.width > 0.0f && r.height > 0.0f;
    box.offset = {r.x, r.y};
    box.size = {std::max(0.0f, r.width), std::max(0.0f, r.height)};
    box.fragments.clear();
}

// The bar and its parts stay in the tree and are placed again when a later layout needs them. Null
// means that the bar was never created.
void hide_bar(Element* bar) {
    if (!bar) {
        return;
    }
    state_of(*bar).box.placed = false;
    for (int i = 0; i < bar->child_count(true); ++i) {
        state_of(*bar->child(i)).box.placed = false;
    }
}

// Lays out one bar inside `area` (relative to the owner's border box).
void layout_bar(Element& bar, Rectangle area, bool vertical, float client, float total, float offset, float dp) {
    place(bar, area, dp);
    Element* dec = part(bar, 0);
    Element* track = part(bar, 1);
    Element* slider = part(bar, 2);
    Element* inc = part(bar, 3);
    // An arrow's length along the bar comes from its style; at auto it is 0, so place() leaves the
    // arrow unplaced and the track takes the room.
    auto length_of = [&](Element& p) {
        ensure_computed(p);
        const auto& v = state_of(p).computed.box;
        const LengthValue& l = vertical ? v.height : v.width;
        return is_auto(l) ? 0.0f : std::max(0.0f, resolve(l, 0.0f, dp));
    };
    const float len = vertical ? area.height : area.width;
    const float thick = vertical ? area.width : area.height;
    // Each arrow gets at most half the bar, so the two never overlap: on a bar of 30, two arrows
    // of 20 shrink to 15 each and the track is left with 0.
    const float dec_len = std::min(length_of(*dec), len / 2.0f);
    const float inc_len = std::min(length_of(*inc), len / 2.0f);
    const float track_len = std::max(0.0f, len - dec_len - inc_len);
    auto rect = [&](float start, float length) {
        return vertical ? Rectangle{0.0f, start, thick, length} : Rectangle{start, 0.0f, length, thick};
    };
    place(*dec, rect(0.0f, dec_len), dp);
    place(*track, rect(dec_len, track_len), dp);
    place(*inc, rect(len - inc_len, inc_len), dp);
    // The slider keeps at least its own thickness in length.
    const float ratio = total > 0.0f ? std::min(1.0f, client / total) : 1.0f;
    // With a track of 200, a client size of 100 and a total of 400 the slider is 50 long. A total
    // of 4000 would give 5, which a thickness of 12 raises to 12. The outer minimum comes last so
    // that a short track still holds its slider.
    const float slider_len = std::min(track_len, std::max(track_len * ratio, thick));
    const float range = total - client;
    // An offset of 150 in a range of 300 puts the slider halfway along its free travel. The clamp
    // matters during layout, when the stored offset may still exceed the new range.
    const float pos = range > 0.0f ? (track_len - slider_len) * std::clamp(offset / range, 0.0f, 1.0f) : 0.0f;
    place(*slider, rect(dec_len + pos, slider_len), dp);
}

}  // namespace

// Asking for the thickness creates the scroll data and the bar on first use. That adds a child to
// `e`, so this must not be called while looping over its children.
float scrollbar_thickness(Element& e, bool vertical, float dp) {
    ElementState& st = state_of(e);
    if (!st.scroll) {
        st.scroll = std::make_unique<ScrollData>();
    }
    Element*& bar = vertical ? st.scroll->vbar : st.scroll->hbar;
    if (!bar) {
        bar = make_bar(e, vertical);
    }
    return thickness_of(*bar, vertical, dp);
}

// Needs st.scroll to exist, and the boxes of `e` and its children to be laid out.
void layout_scrollbars(Element& e, float dp) {
    ElementState& st = state_of(e);
    ScrollData& sd = *st.scroll;
    const LayoutBox& box = st.box;
    const auto& v = st.computed.box;
    const Vector2f padding_origin{box.border.left, box.border.top};
    const Vector2f padding_size{std::max(0.0f, box.size.x - box.border.horizontal()),
                                std::max(0.0f, box.size.y - box.border.vertical())};

    // Scrollable overflow: the children's margin boxes and text lines.
    Vector2f extent;
    for (const auto& c : ElementAccess::children(e)) {
        const ElementState& cs = state_of(*c);
        if (cs.fixed_to_parent || cs.out_of_flow_part || !cs.box.placed) {
            continue;
        }
        // Child boxes are relative to the border box, so the border is taken off to measure from
        // the padding box. The extent starts at 0: content beyond the left or top edge adds
        // nothing to scroll to.
        auto grow = [&](const Rectangle& r) {
            extent.x = std::max(extent.x, r.right() - padding_origin.x);
            extent.y = std::max(extent.y, r.bottom() - padding_origin.y);
        };
        if (cs.is_text) {
            if (cs.text_layout) {
                for (const auto& f : cs.text_layout->fragments) {
                    grow(f);
                }
            }
        } else if (!cs.box.fragments.empty()) {
            for (const auto& f : cs.box.fragments) {
                grow(f);
            }
        } else {
            // The offset is that of the child's border box. At y 10 with a height of 50 and
            // margins of 4 and 6, the margin box runs from 6 to 66.
            grow({cs.box.offset.x - cs.box.margin.left, cs.box.offset.y - cs.box.margin.top,
                  cs.box.size.x + cs.box.margin.horizontal(), cs.box.size.y + cs.box.margin.vertical()});
        }
    }
    // The leading padding is already part of the children's offsets; only the trailing padding has
    // to be added.
    extent.x += box.padding.right;
    extent.y += box.padding.bottom;

    float vw = 0.0f;
    float hh = 0.0f;
    // The vertical bar is decided first because its width narrows the room tested for the
    // horizontal one. With a padding box 300 wide and a bar of 12, content 295 wide overflows. The
    // half pixel of tolerance keeps rounding from bringing up an auto bar.
    if (v.overflow_y == style::Overflow::Scroll ||
        (v.overflow_y == style::Overflow::Auto && extent.y > padding_size.y + 0.5f)) {
        vw = scrollbar_thickness(e, true, dp);
    }
    if (v.overflow_x == style::Overflow::Scroll ||
        (v.overflow_x == style::Overflow::Auto && extent.x > padding_size.x - vw + 0.5f)) {
        hh = scrollbar_thickness(e, false, dp);
    }
    sd.vertical_bar = vw > 0.0f;
    sd.horizontal_bar = hh > 0.0f;
    sd.bar_width = vw;
    sd.bar_height = hh;
    sd.client_size = {std::max(0.0f, padding_size.x - vw), std::max(0.0f, padding_size.y - hh)};
    // Never less than the client size, so content that fits gives a scroll range of 0.
    sd.scroll_size = {std::max(extent.x, sd.client_size.x), std::max(extent.y, sd.client_size.y)};
    // The offset is kept: a box can be laid out more than once in a pass
    // (measured with the height of its content, then given its height), and
    // only its last layout limits how far it scrolls (clamp_scroll_offset).
    if (sd.vertical_bar) {
        // vbar cannot be null here: a thickness above 0 comes only from scrollbar_thickness, which
        // creates it. The bar ends at the client height, leaving the corner free when both bars
        // show.
        layout_bar(*sd.vbar, {padding_origin.x + padding_size.x - vw, padding_origin.y, vw, sd.client_size.y}, true,
                   sd.client_size.y, sd.scroll_size.y, sd.offset.y, dp);
    } else {
        hide_bar(sd.vbar);
    }
    if (sd.horizontal_bar) {
        layout_bar(*sd.hbar, {padding_origin.x, padding_origin.y + padding_size.y - hh, sd.client_size.x, hh}, false,
                   sd.client_size.x, sd.scroll_size.x, sd.offset.x, dp);
    } else {
        hide_bar(sd.hbar);
    }
}

void clamp_scroll_offset(Element& e) {
    ElementState& st = state_of(e);
    if (!st.scroll) {
        return;
    }
    // The sliders were placed with the offset limited already.
    ScrollData& sd = *st.scroll;
    const Vector2f mx = max_scroll(e);
    sd.offset = {std::clamp(sd.offset.x, 0.0f, mx.x), std::clamp(sd.offset.y, 0.0f, mx.y)};
    // The target is limited too, or a smooth scroll would head for a place that shrunken content
    // no longer has.
    sd.target = {std::clamp(sd.target.x, 0.0f, mx.x), std::clamp(sd.target.y, 0.0f, mx.y)};
}

void hide_scrollbars(Element& e) {
    ElementState& st = state_of(e);
    if (st.scroll) {
        hide_bar(st.scroll->vbar);
        hide_bar(st.scroll->hbar);
    }
}

Vector2f max_scroll(const Element& e) {
    const ElementState& st = state_of(e);
    if (!st.scroll) {
        return {};
    }
    const ScrollData& sd = *st.scroll;
    // Kept at 0 or more because callers use it as the upper bound of std::clamp with 0 as the
    // lower.
    return {std::max(0.0f, sd.scroll_size.x - sd.client_size.x), std::max(0.0f, sd.scroll_size.y - sd.client_size.y)};
}

namespace {
void refresh_bars(Element& e) {
    ElementState& st = state_of(e);
    if (!st.scroll) {
        return;
    }
    ScrollData& sd = *st.scroll;
    const float dp = dp_ratio_of(e);
    if (sd.vertical_bar && sd.vbar) {
        // The bar's own box still holds the area from the last layout, so passing it back changes
        // only the slider's position.
        const LayoutBox& b = state_of(*sd.vbar).box;
        layout_bar(*sd.vbar, {b.offset.x, b.offset.y, b.size.x, b.size.y}, true, sd.client_size.y, sd.scroll_size.y,
                   sd.offset.y, dp);
    }
    if (sd.horizontal_bar && sd.hbar) {
        const LayoutBox& b = state_of(*sd.hbar).box;
        layout_bar(*sd.hbar, {b.offset.x, b.offset.y, b.size.x, b.size.y}, false, sd.client_size.x, sd.scroll_size.x,
                   sd.offset.x, dp);
    }
}
}  // namespace

void scroll_to(Element& e, Vector2f offset, bool smooth) {
    ElementState& st = state_of(e);
    if (!st.scroll) {
        st.scroll = std::make_unique<ScrollData>();
    }
    ScrollData& sd = *st.scroll;
    // Without an earlier layout both sizes are 0, so any requested offset becomes 0.
    const Vector2f mx = max_scroll(e);
    const Vector2f clamped{std::clamp(offset.x, 0.0f, mx.x), std::clamp(offset.y, 0.0f, mx.y)};
    if (smooth) {
        sd.target = clamped;
        // Already being at the target starts no movement. The offset itself is left to
        // advance_smooth_scroll.
        sd.smooth = sd.target != sd.offset;
        return;
    }
    sd.smooth = false;
    sd.target = clamped;
    if (sd.offset != clamped) {
        sd.offset = clamped;
        refresh_bars(e);
    }
}

bool can_scroll(const Element& e, bool vertical) {
    const ElementState& st = state_of(e);
    const auto& v = st.computed.box;
    // A hidden overflow reports false even with room to move, though scroll_to can still move such
    // an element.
    if (!st.scroll || !scrolls(vertical ? v.overflow_y : v.overflow_x) ||
        (vertical ? v.overflow_y : v.overflow_x) == style::Overflow::Hidden) {
        return false;
    }
    const Vector2f mx = max_scroll(e);
    return (vertical ? mx.y : mx.x) > 0.0f;
}

bool advance_smooth_scroll(Element& e, double dt) {
    ElementState& st = state_of(e);
    if (!st.scroll || !st.scroll->smooth) {
        return false;
    }
    ScrollData& sd = *st.scroll;
    // Exponential approach: most of the way in about a quarter second.
    const float k = 1.0f - static_cast<float>(std::exp(-dt * 14.0));
    // The share covered depends on elapsed time: a step of 1/60 s covers about 21% of what is
    // left, and 0.25 s about 97%, however it is divided into steps.
    Vector2f next = sd.offset + (sd.target - sd.offset) * k;
    // The approach alone only gets ever closer, so it ends by jumping to the target once both axes
    // are within half a pixel. That call already returns false.
    if (std::fabs(next.x - sd.target.x) < 0.5f && std::fabs(next.y - sd.target.y) < 0.5f) {
        next = sd.target;
        sd.smooth = false;
    }
    sd.offset = next;
    refresh_bars(e);
    return sd.smooth;
}

}  // namespace uiengine::detail
