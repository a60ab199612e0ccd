// The select element.
//
// Its parts are non-document children, in this order: selectvalue (shows
// the chosen option's content), selectarrow and selectbox (the list). Option
// elements appended to the select move into the list box. While the list is
// open, selectvalue carries :checked and the box is drawn above everything.
// A click on the select opens or closes the list; a click on an option, or
// Return on the option focused with the arrow keys, chooses it (the
// select's "value" attribute changes and "change" fires with "value");
// Escape or a click outside closes the list. Setting the "value" attribute
// chooses the matching option silently.

#include "controls/select.h"

#include "context/context_state.h"
#include "controls/controls.h"
#include "core/engine_state.h"
#include "dom/element_state.h"
#include "uiengine/context.h"
#include "uiengine/input.h"

#include <algorithm>

namespace uiengine::detail {

// Passes each event on to the select's private handle(). The select owns the handler, so the
// reference stays valid for the handler's whole life.
class SelectControl::Handler : public EventListener {
public:
    explicit Handler(SelectControl& owner) : owner_(owner) {}
    void process_event(Event& e) override { owner_.handle(e); }

private:
    SelectControl& owner_;
};

// box_ is set last: until then child_container() yields the select itself, and from then on the
// list box.
SelectControl::SelectControl(std::string tag) : Element(std::move(tag)), handler_(std::make_unique<Handler>(*this)) {
    value_ = append_child(instance_element("selectvalue"), false);
    arrow_ = append_child(instance_element("selectarrow"), false);
    box_ = append_child(instance_element("selectbox"), false);
    state_of(*box_).out_of_flow_part = true;
    add_event_listener(EventId::Click, handler_.get());
    add_event_listener(EventId::Keydown, handler_.get());
    request_updates(true);
}

// The listeners go first, because handler_ is destroyed only after this body has run and must not
// stay registered once it is gone.
SelectControl::~SelectControl() {
    remove_event_listener(EventId::Click, handler_.get());
    remove_event_listener(EventId::Keydown, handler_.get());
}

std::vector<Element*> SelectControl::options() const {
    std::vector<Element*> out;
    if (!box_) {
        return out;
    }
    // Looks at direct children of the box only, so an option wrapped in another element is not
    // counted.
    for (int i = 0; i < box_->child_count(); ++i) {
        Element* c = box_->child(i);
        if (c->tag() == "option") {
            out.push_back(c);
        }
    }
    return out;
}

// Also accepts an element nested inside an option, so a click on an option's inner content finds
// that option. Gives -1 for anything else, such as the box itself.
int SelectControl::index_of(const Element* option) const {
    const auto opts = options();
    for (std::size_t i = 0; i < opts.size(); ++i) {
        if (opts[i] == option || opts[i]->is_ancestor_of(option)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Does nothing when the list is already open or the select is disabled.
void SelectControl::open() {
    if (open_ || has_attribute("disabled")) {
        return;
    }
    open_ = true;
    state_of(*box_).part_open = true;
    value_->set_pseudo_class(PseudoClass::Checked, true);
    invalidate_layout();
    // Keeps at most one list open per context: the previous select is closed while the context
    // still names it, and only then does this one take its place.
    if (Context* c = context()) {
        if (Element* other = get(context_state(*c).open_select); other && other != this) {
            if (auto* s = dynamic_cast<SelectControl*>(other)) {
                s->close();
            }
        }
        context_state(*c).open_select = handle_of(this);
    }
}

void SelectControl::close() {
    if (!open_) {
        return;
    }
    open_ = false;
    state_of(*box_).part_open = false;
    value_->set_pseudo_class(PseudoClass::Checked, false);
    invalidate_layout();
    if (Context* c = context()) {
        auto& st = context_state(*c);
        // The context's record is cleared only if it names this select, so another select
        // registered there is left alone.
        if (get(st.open_select) == this) {
            st.open_select.reset();
        }
        // Focus left inside the list comes back to the select.
        if (Element* f = get(st.focus); f && box_->is_ancestor_of(f)) {
            focus(true);
        }
    }
}

// Marks one option as checked and unmarks the rest, then updates the attribute and the shown
// content. An index outside the list is ignored. Change is sent last, so its listeners find the
// new state in place, and it is sent even if the same option was already chosen.
void SelectControl::choose(int index, bool notify) {
    const auto opts = options();
    if (index < 0 || index >= static_cast<int>(opts.size())) {
        return;
    }
    for (std::size_t i = 0; i < opts.size(); ++i) {
        opts[i]->set_pseudo_class(PseudoClass::Checked, static_cast<int>(i) == index);
    }
    selected_ = index;
    const std::string value = opts[static_cast<std::size_t>(index)]->attribute_or("value", "");
    // The flag stops on_attribute_change from answering this write with select_value, which takes
    // the first match: with options 0 and 2 sharing one value, choosing 2 would jump back to 0.
    syncing_ = true;
    set_attribute("value", value);
    syncing_ = false;
    refresh_shown_value();
    if (notify) {
        EventParameters p;
        p.set("value", value);
        dispatch_event(EventId::Change, std::move(p));
    }
}

// Takes the first option whose value matches and sends no Change event.
void SelectControl::select_value(const std::string& value) {
    const auto opts = options();
    for (std::size_t i = 0; i < opts.size(); ++i) {
        if (opts[i]->attribute_or("value", "") == value) {
            choose(static_cast<int>(i), false);
            return;
        }
    }
    // Without a match nothing stays checked and the shown content is emptied. The attribute keeps
    // its text, so on_update can still find the option if it is added later.
    for (Element* o : opts) {
        o->set_pseudo_class(PseudoClass::Checked, false);
    }
    selected_ = -1;
    refresh_shown_value();
}

void SelectControl::refresh_shown_value() {
    const auto opts = options();
    const std::string rml =
        selected_ >= 0 && selected_ < static_cast<int>(opts.size()) ? opts[static_cast<std::size_t>(selected_)]->inner_rml()
                                                                    : std::string();
    // Runs on every update, so the content is rebuilt only when the option's markup differs from
    // what was last shown.
    if (rml != shown_rml_) {
        shown_rml_ = rml;
        value_->set_inner_rml(rml);
    }
}

void SelectControl::on_attribute_change(const std::vector<std::string>& changed) {
    for (const auto& n : changed) {
        if (n == "value" && !syncing_) {
            select_value(attribute_or("value", ""));
        }
    }
}

void SelectControl::on_update(double time) {
    (void)time;
    // Options may arrive after the value, and their content may change.
    const auto opts = options();
    // Options may have been removed: with selected_ at 3 and three options left, the index is past
    // the end and becomes -1, after which the value attribute is tried again below.
    if (selected_ >= static_cast<int>(opts.size())) {
        selected_ = -1;
    }
    if (selected_ < 0 && has_attribute("value")) {
        const std::string v = attribute_or("value", "");
        for (std::size_t i = 0; i < opts.size(); ++i) {
            if (opts[i]->attribute_or("value", "") == v) {
                choose(static_cast<int>(i), false);
                break;
            }
        }
    }
    refresh_shown_value();
}

void SelectControl::handle(Event& e) {
    if (e.current_element() != this || has_attribute("disabled")) {
        return;
    }
    Element* target = e.target();
    if (e.id() == EventId::Click) {
        // A click within the list never toggles it. On an option it chooses and closes; elsewhere
        // in the box index_of gives -1 and the list stays open.
        if (target == box_ || box_->is_ancestor_of(target)) {
            const int index = index_of(target);
            if (index >= 0) {
                // Change listeners run inside choose(), while the list is still open.
                choose(index, true);
                close();
            }
            return;
        }
        if (open_) {
            close();
        } else {
            open();
        }
        return;
    }
    // With the list closed, keys are left to travel on untouched.
    if (e.id() != EventId::Keydown || !open_) {
        return;
    }
    const auto key = static_cast<Key>(e.parameters().get_int("key_identifier"));
    const auto opts = options();
    Context* c = context();
    Element* focused = c ? c->focus_element() : nullptr;
    // Keys start from the option holding focus, or from the chosen one when focus is outside the
    // list.
    int current = focused && box_->is_ancestor_of(focused) ? index_of(focused) : selected_;
    switch (key) {
    case Key::Up:
    case Key::Down: {
        if (!opts.empty()) {
            // Stops at both ends without wrapping: with three options, Down from 2 gives 3,
            // clamped to 2, and Up from 0 gives -1, clamped to 0. With no current option either
            // key goes to the first. The list must not be empty here, or the clamp's upper bound
            // would fall below its lower one.
            int next = current < 0 ? 0 : current + (key == Key::Down ? 1 : -1);
            next = std::clamp(next, 0, static_cast<int>(opts.size()) - 1);
            opts[static_cast<std::size_t>(next)]->focus(true);
            opts[static_cast<std::size_t>(next)]->scroll_into_view();
        }
        e.stop_propagation();
        break;
    }
    case Key::Return:
    case Key::NumpadEnter:
        if (current >= 0) {
            choose(current, true);
        }
        close();
        e.stop_propagation();
        break;
    case Key::Escape:
        close();
        e.stop_propagation();
        break;
    case Key::Tab:
        // Closing brings focus from the list back to the select, and the event is not stopped, so
        // Tab travels on from there.
        close();
        break;
    default:
        break;
    }
}

// A null hit counts as outside and closes the list. With no select open the cast yields null and
// nothing happens.
void close_select_if_outside(Context& context, Element* hit) {
    Element* open = get(context_state(context).open_select);
    auto* select = dynamic_cast<SelectControl*>(open);
    if (!select || hit == select || (hit && select->is_ancestor_of(hit))) {
        return;
    }
    select->close();
}

}  // namespace uiengine::detail
