// The cascade: tag defaults, inherited values, matched rules, then inline
// properties, into computed values; and the dirty tracking that keeps the
// work to the elements that changed.

#include "style/style_engine.h"

#include "dom/element_state.h"
#include "style/property_table.h"
#include "uiengine/context.h"
#include "uiengine/document.h"
#include "uiengine/stylesheet.h"

#include <algorithm>
#include <cmath>

namespace uiengine::detail {

namespace {

// Keeps computed styles current with as little work as possible. Changes come in through the mark
// and change functions, which flag an element, flag its ancestors as having a dirty descendant and
// flag the document. update_document_styles later walks down from the root along those flags;
// update_element rematches rules where needed, calls compute for the cascade and compares old and
// new values to decide whether layout and children are affected. Parents are computed before their
// children, since inheritance reads the parent's finished values.
void propagate_up(Element& e) {
    for (Element* p = e.parent(); p; p = p->parent()) {
        auto& s = state_of(*p);
        // An ancestor already flagged is taken to have flagged ancestors too, so repeated changes
        // in one area stay cheap. Code that sets descendant_dirty must keep that true by marking
        // upwards as well.
        if (s.descendant_dirty) {
            break;
        }
        s.descendant_dirty = true;
    }
    // Done even when the loop stopped early, because update_document_styles returns at once
    // without this flag.
    if (Document* d = e.owner_document()) {
        ElementAccess::document_style_dirty(*d) = true;
    }
}

// Sets descendant_dirty on each element as well, since update_element goes below an unforced
// element just when that flag is set. The ancestors are left to the caller, which runs
// propagate_up afterwards.
void mark_subtree_definition(Element& e) {
    auto& s = state_of(e);
    s.definition_dirty = true;
    s.descendant_dirty = true;
    for (const auto& c : ElementAccess::children(e)) {
        mark_subtree_definition(*c);
    }
}

// Keeps dp and percent unresolved, as they are not converted here; a plain number becomes px. A
// record of another kind, such as a string, gives a zero length with Unit::None.
LengthValue to_length(const Property& p) {
    switch (p.unit) {
    case Unit::Keyword:
        return LengthValue::keyword();
    case Unit::Number:
        return {p.as_float(), Unit::Px};
    case Unit::Px:
    case Unit::Dp:
    case Unit::Percent:
        return {p.as_float(), p.unit};
    default:
        return {0.0f, Unit::None};
    }
}

// A length that does not depend on a box: px, dp or (for text) percent of
// `reference`.
float absolute_px(const Property& p, float ratio, float reference) {
    // With ratio 1.5, 10dp gives 15; 150% of a reference of 16 gives 24. A keyword falls to the
    // default and gives 0.
    switch (p.unit) {
    case Unit::Px:
    case Unit::Number:
        return p.as_float();
    case Unit::Dp:
        return p.as_float() * ratio;
    case Unit::Percent:
        return p.as_float() * reference / 100.0f;
    default:
        return 0.0f;
    }
}

// Writes `out` just when the record holds a valid index into the property's keyword list;
// otherwise the inherited or default value stays. The index is cast straight to the enum, so the
// enumerators must stand in the same order as the keyword list.
template <typename Enum>
bool keyword(PropertyId id, const Property& p, Enum& out) {
    if (p.unit != Unit::Keyword) {
        return false;
    }
    const int k = p.as_int();
    if (k < 0 || k >= static_cast<int>(property_keywords(id).size())) {
        return false;
    }
    out = static_cast<Enum>(k);
    return true;
}

// Callers pass the value already in place as the fallback, so a record without a colour changes
// nothing.
Colour colour_of(const Property& p, Colour fallback) {
    if (const Colour* c = std::get_if<Colour>(&p.value)) {
        return *c;
    }
    return fallback;
}

// A string record names a target and sets the keyword to Auto. The other records are read with the
// keyword list of NavUp whichever direction is asked for, so the four nav properties must share
// one list.
NavValue nav_of(const Property& p) {
    NavValue n;
    if (p.unit == Unit::String) {
        if (const auto* s = std::get_if<std::string>(&p.value)) {
            n.target = *s;
            n.keyword = style::Nav::Auto;
        }
    } else {
        keyword(PropertyId::NavUp, p, n.keyword);
    }
    return n;
}

// Text sizes that cannot be resolved while properties are still arriving: the other two may be
// relative to the font size, which may come later or be overridden. The pointers refer to records
// in the definition and the inline list, so neither may change until compute has used them.
struct Pending {
    const Property* line_height = nullptr;
    const Property* letter_spacing = nullptr;
    const Property* font_size = nullptr;
};

// Stores one record in its group of computed values. A later call for the same property overwrites
// the earlier one, so the order of calls is the cascade. Keyword and colour cases leave the old
// value when the record does not fit; length cases always write.
void apply(ComputedValues& v, PropertyId id, const Property& p, float ratio, Pending& pending) {
    auto& b = v.box;
    auto& pa = v.paint;
    auto& t = v.text;
    auto& in = v.inherited;
    using P = PropertyId;
    switch (id) {
    case P::Width: b.width = to_length(p); break;
    case P::Height: b.height = to_length(p); break;
    case P::MinWidth: b.min_width = to_length(p); break;
    case P::MinHeight: b.min_height = to_length(p); break;
    case P::MaxWidth: b.max_width = to_length(p); break;
    case P::MaxHeight: b.max_height = to_length(p); break;
    case P::Top: b.top = to_length(p); break;
    case P::Right: b.right = to_length(p); break;
    case P::Bottom: b.bottom = to_length(p); break;
    case P::Left: b.left = to_length(p); break;
    // Four-sided arrays run top, right, bottom, left; readers of margin, padding and the border
    // arrays must use the same order.
    case P::MarginTop: b.margin[0] = to_length(p); break;
    case P::MarginRight: b.margin[1] = to_length(p); break;
    case P::MarginBottom: b.margin[2] = to_length(p); break;
    case P::MarginLeft: b.margin[3] = to_length(p); break;
    case P::PaddingTop: b.padding[0] = to_length(p); break;
    case P::PaddingRight: b.padding[1] = to_length(p); break;
    case P::PaddingBottom: b.padding[2] = to_length(p); break;
    case P::PaddingLeft: b.padding[3] = to_length(p); break;
    case P::BorderTopWidth: b.border_width[0] = to_length(p); break;
    case P::BorderRightWidth: b.border_width[1] = to_length(p); break;
    case P::BorderBottomWidth: b.border_width[2] = to_length(p); break;
    case P::BorderLeftWidth: b.border_width[3] = to_length(p); break;
    case P::BorderTopColor: pa.border_color[0] = colour_of(p, pa.border_color[0]); break;
    case P::BorderRightColor: pa.border_color[1] = colour_of(p, pa.border_color[1]); break;
    case P::BorderBottomColor: pa.border_color[2] = colour_of(p, pa.border_color[2]); break;
    case P::BorderLeftColor: pa.border_color[3] = colour_of(p, pa.border_color[3]); break;
    // Corners run clockwise from the top left.
    case P::BorderTopLeftRadius: pa.border_radius[0] = to_length(p); break;
    case P::BorderTopRightRadius: pa.border_radius[1] = to_length(p); break;
    case P::BorderBottomRightRadius: pa.border_radius[2] = to_length(p); break;
    case P::BorderBottomLeftRadius: pa.border_radius[3] = to_length(p); break;
    case P::Display: keyword(id, p, b.display); break;
    case P::Position: keyword(id, p, b.position); break;
    case P::ZIndex:
        if (p.unit == Unit::Keyword) {
            pa.z_index_auto = true;
            // The number is reset too, so that an earlier z-index from a weaker rule does not
            // linger behind "auto".
            pa.z_index = 0;
        } else if (p.unit == Unit::Number) {
            pa.z_index_auto = false;
            pa.z_index = p.as_int();
        }
        break;
    case P::BoxSizing: keyword(id, p, b.box_sizing); break;
    case P::OverflowX: keyword(id, p, b.overflow_x); break;
    case P::OverflowY: keyword(id, p, b.overflow_y); break;
    case P::Visibility: keyword(id, p, in.visibility); break;
    case P::FlexDirection: keyword(id, p, b.flex_direction); break;
    case P::FlexWrap: keyword(id, p, b.flex_wrap); break;
    case P::FlexGrow: b.flex_grow = std::max(0.0f, p.as_float()); break;
    case P::FlexShrink: b.flex_shrink = std::max(0.0f, p.as_float()); break;
    case P::FlexBasis: b.flex_basis = to_length(p); break;
    case P::JustifyContent: keyword(id, p, b.justify_content); break;
    case P::AlignItems: keyword(id, p, b.align_items); break;
    case P::RowGap: b.row_gap = to_length(p); break;
    case P::ColumnGap: b.column_gap = to_length(p); break;
    case P::BackgroundColor: pa.background_color = colour_of(p, pa.background_color); break;
    case P::Color: in.color = colour_of(p, in.color); break;
    case P::ImageColor: pa.image_color = colour_of(p, pa.image_color); break;
    case P::Opacity: pa.opacity = std::clamp(p.as_float(), 0.0f, 1.0f); break;
    case P::FontFamily:
        if (const auto* s = std::get_if<std::string>(&p.value)) {
            t.font_family = *s;
        }
        break;
    case P::FontSize: pending.font_size = &p; break;
    case P::FontWeight: {
        // Weights are not indices into the keyword list, so the keyword helper cannot be used;
        // values outside 1 to 1000 leave the inherited weight.
        const int w = p.as_int();
        if (w >= 1 && w <= 1000) {
            t.font_weight = w;
        }
        break;
    }
    case P::FontStyle: keyword(id, p, t.font_style); break;
    case P::LineHeight: pending.line_height = &p; break;
    case P::LetterSpacing: pending.letter_spacing = &p; break;
    case P::TextAlign: keyword(id, p, t.text_align); break;
    case P::TextTransform: keyword(id, p, t.text_transform); break;
    case P::WhiteSpace: keyword(id, p, t.white_space); break;
    case P::Cursor:
        if (const auto* s = std::get_if<std::string>(&p.value)) {
            in.cursor = *s;
        }
        break;
    case P::Focus: keyword(id, p, in.focus); break;
    case P::TabIndex: keyword(id, p, pa.tab_index); break;
    case P::PointerEvents: keyword(id, p, in.pointer_events); break;
    case P::Drag: keyword(id, p, pa.drag); break;
    case P::NavUp: pa.nav[0] = nav_of(p); break;
    case P::NavRight: pa.nav[1] = nav_of(p); break;
    case P::NavDown: pa.nav[2] = nav_of(p); break;
    case P::NavLeft: pa.nav[3] = nav_of(p); break;
    case P::Transform:
        if (const auto* tr = std::get_if<TransformPtr>(&p.value)) {
            // An empty list is stored as null, so that a non-null pointer means there is something
            // to apply; update_element tests just that.
            pa.transform = (*tr && !(*tr)->primitives.empty()) ? *tr : nullptr;
        }
        break;
    case P::Count: break;
    }
    (void)ratio;
}

// Runs the cascade for one element, weakest source first: inherited values, tag defaults, matched
// rules, inline properties. It reads st.definition as it stands, so the caller must have refreshed
// it, and the parent's values must be final.
ComputedValues compute(Element& e, const ComputedValues* parent, float ratio) {
    ComputedValues v;
    // Just the text and inherited groups pass from parent to child; box and paint start from their
    // defaults.
    if (parent) {
        v.text = parent->text;
        v.inherited = parent->inherited;
    }
    auto& st = state_of(e);
    // A text node has no tag defaults, rules or inline properties of its own, so what it inherits
    // is the result.
    if (st.is_text) {
        return v;
    }
    apply_tag_defaults(e.tag(), v);
    Pending pending;
    if (st.definition) {
        // The definition holds one record per property with specificity already settled, so inline
        // records applied after it win in each case.
        for (const auto& [id, p] : st.definition->properties) {
            apply(v, id, p, ratio, pending);
        }
    }
    for (const auto& [id, p] : st.inline_properties) {
        apply(v, id, p, ratio, pending);
    }
    // A percentage font size refers to the parent's: 150% under a 20px parent gives 30. The root
    // falls back on its own default size.
    const float parent_font = parent ? parent->text.font_size : v.text.font_size;
    // The font size has to be settled first, because letter spacing and line height below take it
    // as their reference.
    if (pending.font_size) {
        v.text.font_size = std::max(0.0f, absolute_px(*pending.font_size, ratio, parent_font));
    }
    if (pending.letter_spacing) {
        v.text.letter_spacing = absolute_px(*pending.letter_spacing, ratio, v.text.font_size);
    }
    if (pending.line_height) {
        // A plain number is kept as a factor, so children scale it by their own font size; a
        // length is fixed here and inherited as pixels. At font size 20, "1.5" and "150%" both
        // give 30, but a child with font size 10 gets 15 from the first and 30 from the second.
        if (pending.line_height->unit == Unit::Number) {
            v.text.line_height_factor = std::max(0.0f, pending.line_height->as_float());
        } else {
            v.text.line_height_factor = 0.0f;
            v.text.line_height = std::max(0.0f, absolute_px(*pending.line_height, ratio, v.text.font_size));
        }
    }
    // Also runs when just the factor was inherited, which adapts the line height to this element's
    // font size.
    if (v.text.line_height_factor > 0.0f) {
        v.text.line_height = v.text.line_height_factor * v.text.font_size;
    }
    // Flex items and absolutely placed boxes are block-level.
    using style::Display;
    const bool flex_parent = parent && (parent->box.display == Display::Flex || parent->box.display == Display::InlineFlex);
    const bool out_of_flow = v.box.position == style::Position::Absolute || v.box.position == style::Position::Fixed;
    // Has to wait until both position and display are final, as they can come from different
    // rules. Display values not named here stay as they are.
    if (flex_parent || out_of_flow) {
        if (v.box.display == Display::Inline || v.box.display == Display::InlineBlock) {
            v.box.display = Display::Block;
        } else if (v.box.display == Display::InlineFlex) {
            v.box.display = Display::Flex;
        }
    }
    return v;
}

// Recomputes the element if it is dirty or `force` is set, then visits the children where needed.
// `force` means that something the parent hands down has changed; it recomputes values but does
// not match rules again.
void update_element(Element& e, const ComputedValues* parent, bool force, Document* doc, float ratio) {
    auto& st = state_of(e);
    bool children_forced = false;
    if (force || st.definition_dirty || st.values_dirty) {
        if (st.definition_dirty) {
            // Matching is the costly step and is skipped when just values changed. Text nodes get
            // no definition.
            st.definition = (!st.is_text && doc) ? doc->style_sheet()->data().definition_for(e) : nullptr;
            st.definition_dirty = false;
        }
        ComputedValues nv = compute(e, parent, ratio);
        const bool first = !st.computed_once;
        // A transform makes the element the containing block of its
        // positioned descendants.
        if (first || !(nv.box == st.computed.box) || !(nv.text == st.computed.text) ||
            static_cast<bool>(nv.paint.transform) != static_cast<bool>(st.computed.paint.transform)) {
            mark_layout_dirty(e);
        }
        // Children need recomputing when inherited groups changed, and also when display changed,
        // since a flex parent turns inline children into blocks. Each child then makes its own
        // comparison, so the forcing ends where values stop differing.
        children_forced = first || !(nv.text == st.computed.text) || !(nv.inherited == st.computed.inherited) ||
                          nv.box.display != st.computed.box.display;
        // The comparisons above read the old values, so they must come before this move.
        st.computed = std::move(nv);
        st.computed_once = true;
        st.values_dirty = false;
    }
    if (st.descendant_dirty || children_forced) {
        for (const auto& c : ElementAccess::children(e)) {
            update_element(*c, &st.computed, children_forced, doc, ratio);
        }
    }
    // Cleared after the children have been brought up to date; leaving it set would make
    // propagate_up stop here too early next time.
    st.descendant_dirty = false;
}

}  // namespace

// Keeps the matched definition, so the next update repeats the cascade without matching selectors.
void mark_values_dirty(Element& e) {
    state_of(e).values_dirty = true;
    propagate_up(e);
}

void mark_definition_dirty(Element& e, bool subtree) {
    if (subtree) {
        mark_subtree_definition(e);
    } else {
        state_of(e).definition_dirty = true;
    }
    propagate_up(e);
}

void name_changed(Element& e, NameKind kind, const std::string& name) {
    Document* d = e.owner_document();
    // Without a document there is no style sheet to ask, so the element is simply flagged for
    // rematching.
    if (!d) {
        state_of(e).definition_dirty = true;
        return;
    }
    auto& data = d->style_sheet()->data();
    ChangeScope scope = ChangeScope::None;
    switch (kind) {
    case NameKind::Class: scope = data.scope_of_class(name); break;
    case NameKind::Attribute: scope = data.scope_of_attribute(name); break;
    case NameKind::Id: scope = data.scope_of_id(name); break;
    }
    // A name that no rule mentions costs nothing: no flag is set and no update follows.
    if (scope != ChangeScope::None) {
        mark_definition_dirty(e, scope == ChangeScope::Subtree);
    }
}

void pseudo_changed(Element& e, PseudoClass p) {
    Document* d = e.owner_document();
    // A detached element is computed without rules, so its pseudo-classes cannot alter its style.
    if (!d) {
        return;
    }
    const ChangeScope scope = d->style_sheet()->data().scope_of_pseudo(p);
    if (scope != ChangeScope::None) {
        mark_definition_dirty(e, scope == ChangeScope::Subtree);
    }
}

// A change of size can reach each ancestor, so the whole chain loses its cached measures. Unlike
// propagate_up, this walk does not stop early.
void mark_layout_dirty(Element& e) {
    for (Element* a = &e; a; a = a->parent()) {
        ElementState& st = state_of(*a);
        st.layout_stale = true;
        st.measures[0].valid = st.measures[1].valid = false;
    }
    if (Document* d = e.owner_document()) {
        ElementAccess::document_layout_dirty(*d) = true;
    }
}

float dp_ratio_of(const Element& e) {
    const Document* d = e.owner_document();
    const Context* c = d ? ElementAccess::document_context(*d) : nullptr;
    return c ? c->density_independent_pixel_ratio() : 1.0f;
}

void update_document_styles(Document& d) {
    if (!ElementAccess::document_style_dirty(d)) {
        return;
    }
    // Cleared before the walk, so that a mark made while it runs is kept for the next call instead
    // of being wiped.
    ElementAccess::document_style_dirty(d) = false;
    update_element(d, nullptr, false, &d, dp_ratio_of(d));
}

void ensure_computed(const Element& ce) {
    // The computed values are a cache inside the element, so callers holding a const element may
    // still cause them to be refreshed.
    Element& e = const_cast<Element&>(ce);
    if (Document* d = e.owner_document()) {
        update_document_styles(*d);
        return;
    }
    // Detached: compute this element (and its ancestors) on their own.
    auto& st = state_of(e);
    if (!st.computed_once || st.values_dirty || st.definition_dirty) {
        const ComputedValues* parent = nullptr;
        if (e.parent()) {
            // Goes up to the topmost ancestor first, so inherited values are ready on the way back
            // down.
            ensure_computed(*e.parent());
            parent = &state_of(*e.parent()).computed;
        }
        // Rules belong to a document's sheet, so a detached element gets tag defaults, inherited
        // values and inline properties, with 1dp taken as 1px.
        st.definition = nullptr;
        st.definition_dirty = false;
        st.computed = compute(e, parent, 1.0f);
        st.computed_once = true;
        st.values_dirty = false;
    }
}

}  // namespace uiengine::detail
