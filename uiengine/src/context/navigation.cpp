// Tab order and directional navigation.

#include "context/navigation.h"

#include "dom/element_state.h"

#include <cfloat>
#include <cmath>
#include <vector>

namespace uiengine::detail {

namespace {

// Works out where the keyboard focus should go, by tree order for Tab and by box geometry or a nav
// property for arrows. A blocked element hides its whole subtree from both searches, and the
// tab_index value marks which of the rest are stops. The tab search walks outward from the current
// element and wraps at the document, while navigate collects all stops and compares distances.
// Neither one moves the focus; the caller does that with the result.
bool blocked(const Element& e) {
    return !e.is_visible() || e.computed().inherited.focus == style::Focus::None;
}

bool tab_stop(const Element& e) { return e.computed().paint.tab_index == style::TabIndex::Auto; }

// The first tab stop in the subtree of `e` (e itself first), children in
// order when forward and in reverse when backward.
Element* search_subtree(Element& e, bool forward) {
    if (e.is_text_node() || blocked(e)) {
        return nullptr;
    }
    if (tab_stop(e)) {
        return &e;
    }
    const int n = e.child_count();
    for (int k = 0; k < n; ++k) {
        Element* c = e.child(forward ? k : n - 1 - k);
        if (Element* hit = search_subtree(*c, forward)) {
            return hit;
        }
    }
    return nullptr;
}

void collect_focusable(Element& e, std::vector<Element*>& out) {
    if (e.is_text_node() || blocked(e)) {
        return;
    }
    if (tab_stop(e)) {
        out.push_back(&e);
    }
    for (int i = 0; i < e.child_count(true); ++i) {
        collect_focusable(*e.child(i), out);
    }
}

}  // namespace

// Forward looks at the element's own children, then at later siblings on each level up; backward
// skips the children and takes earlier siblings, nearest first. If that finds nothing, the search
// wraps. With stops A, B and C, forward from C gives A. When current is the only stop, it is
// returned itself.
Element* find_next_tab_element(Element& current, bool forward) {
    if (forward) {
        for (int i = 0; i < current.child_count(); ++i) {
            if (Element* hit = search_subtree(*current.child(i), true)) {
                return hit;
            }
        }
    }
    Element* child = &current;
    for (Element* p = current.parent(); p; child = p, p = p->parent()) {
        const int n = p->child_count();
        int index = -1;
        for (int i = 0; i < n; ++i) {
            if (p->child(i) == child) {
                index = i;
                break;
            }
        }
        // A child missing from the plain count has no place among its siblings, so the search
        // moves on from its parent.
        if (index < 0) {
            continue;
        }
        if (forward) {
            for (int i = index + 1; i < n; ++i) {
                if (Element* hit = search_subtree(*p->child(i), true)) {
                    return hit;
                }
            }
        } else {
            for (int i = index - 1; i >= 0; --i) {
                if (Element* hit = search_subtree(*p->child(i), false)) {
                    return hit;
                }
            }
        }
    }
    Document* doc = current.owner_document();
    if (!doc) {
        return nullptr;
    }
    // On wrapping, the document itself comes before its content if it is a stop.
    if (&current != doc && !blocked(*doc) && tab_stop(*doc)) {
        return doc;
    }
    const int n = doc->child_count();
    for (int k = 0; k < n; ++k) {
        if (Element* hit = search_subtree(*doc->child(forward ? k : n - 1 - k), forward)) {
            return hit;
        }
    }
    return nullptr;
}

Element* navigate(Element& from, int dir) {
    const NavValue& nav = from.computed().paint.nav[dir];
    if (!nav.target.empty()) {
        Document* doc = from.owner_document();
        // The leading # is optional: "#ok" and "ok" both look up the id ok.
        const std::string id = nav.target[0] == '#' ? nav.target.substr(1) : nav.target;
        return doc ? doc->element_by_id(id) : nullptr;
    }
    if (nav.keyword != style::Nav::Auto) {
        return nullptr;
    }
    Document* doc = from.owner_document();
    if (!doc) {
        return nullptr;
    }
    std::vector<Element*> candidates;
    collect_focusable(*doc, candidates);
    const Vector2f pp = from.absolute_offset(BoxArea::Border);
    const Vector2f ps = from.box_size(BoxArea::Border);
    const float pl = pp.x, pt = pp.y, pr = pp.x + ps.x, pb = pp.y + ps.y;
    Element* best = nullptr;
    float best_primary = FLT_MAX;
    float best_secondary = FLT_MAX;
    for (Element* q : candidates) {
        if (q == &from) {
            continue;
        }
        const Vector2f qp = q->absolute_offset(BoxArea::Border);
        const Vector2f qs = q->box_size(BoxArea::Border);
        const float ql = qp.x, qt = qp.y, qr = qp.x + qs.x, qb = qp.y + qs.y;
        // The box must lie wholly past the edge, though touching counts: moving right from a right
        // edge at 100, a left edge of 100 qualifies and 99 does not.
        const bool side = dir == 0 ? qb <= pt : dir == 2 ? qt >= pb : dir == 3 ? qr <= pl : ql >= pr;
        if (!side) {
            continue;
        }
        const float horizontal = std::min(std::fabs(pr - ql), std::fabs(pl - qr));
        const float vertical = std::min(std::fabs(pb - qt), std::fabs(pt - qb));
        const bool vertical_move = dir == 0 || dir == 2;
        const float primary = vertical_move ? vertical : horizontal;
        const float secondary = vertical_move ? horizontal : vertical;
        // Distance along the move decides, and the other axis only breaks exact ties. Moving down,
        // a box 10 below and far aside beats one 12 below. On a full tie the first in tree order
        // stays.
        if (primary < best_primary || (primary == best_primary && secondary < best_secondary)) {
            best = q;
            best_primary = primary;
            best_secondary = secondary;
        }
    }
    return best;
}

}  // namespace uiengine::detail
