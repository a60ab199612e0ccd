/*
 * Declares a drop-down element that tracks which option is chosen and whether its list is open,
 * and routes added children into the list box.
 */
#pragma once
// The select element: a drop-down list of option elements.

#include "uiengine/element.h"

#include <memory>
#include <string>
#include <vector>

namespace uiengine::detail {

class SelectControl : public Element {
public:
    explicit SelectControl(std::string tag);
    ~SelectControl() override;

    bool is_open() const { return open_; }
    int selection() const { return selected_; }
    void open();
    void close();

protected:
    // Falls back to the select itself while the constructor has not yet made the box.
    Element* child_container() override { return box_ ? box_ : this; }
    void on_attribute_change(const std::vector<std::string>& changed) override;
    void on_update(double time) override;

private:
    class Handler;
    void handle(Event& e);
    std::vector<Element*> options() const;
    int index_of(const Element* option) const;
    void choose(int index, bool notify);
    void select_value(const std::string& value);
    void refresh_shown_value();

    std::unique_ptr<Handler> handler_;
    Element* value_ = nullptr;
    Element* arrow_ = nullptr;
    Element* box_ = nullptr;
    // Index into options(), or -1 when none is chosen.
    int selected_ = -1;
    bool open_ = false;
    // True while choose() writes the value attribute, so that this write is not taken for an
    // outside change.
    bool syncing_ = false;
    std::string shown_rml_;
};

}  // namespace uiengine::detail
