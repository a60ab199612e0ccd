#pragma once
// Rules, selectors and matched-rule definitions of a style-sheet container.

#include "uiengine/element.h"
#include "uiengine/property.h"
#include "uiengine/stylesheet.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace uiengine::detail {

using PropertyList = std::vector<std::pair<PropertyId, Property>>;

struct CompoundSelector {
    std::string tag;  // empty: any tag
    std::vector<std::string> ids;
    std::vector<std::string> classes;
    std::vector<std::string> attributes;
    std::uint8_t pseudo_mask = 0;  // pseudo-classes that must be set
    std::vector<CompoundSelector> negations;
    bool never = false;  // holds a pseudo-class the engine never sets
};

// Compounds left to right, joined by descendant combinators.
struct Selector {
    std::vector<CompoundSelector> compounds;
    int specificity = 0;
};

struct StyleRule {
    Selector selector;
    std::string selector_text;
    std::shared_ptr<const PropertyList> declarations;
};

// The winning rule properties of one set of matched rules, sorted by id.
struct Definition {
    PropertyList properties;
    const Property* find(PropertyId id) const;
};

// How far a change of a class, attribute, id or pseudo-class reaches.
enum class ChangeScope { None, Self, Subtree };

struct StyleSheetData {
    std::string source_name;
    std::vector<std::shared_ptr<const StyleRule>> rules;  // cascade order

    void invalidate();
    // Matched rules of an element (empty definition pointer when nothing
    // matches). Definitions are shared by elements that match the same rules.
    std::shared_ptr<const Definition> definition_for(const Element& element);
    ChangeScope scope_of_class(const std::string& name);
    ChangeScope scope_of_attribute(const std::string& name);
    ChangeScope scope_of_id(const std::string& name);
    ChangeScope scope_of_pseudo(PseudoClass p);

private:
    void build_index();

    bool indexed_ = false;
    std::unordered_map<std::string, std::vector<int>> by_id_;
    std::unordered_map<std::string, std::vector<int>> by_class_;
    std::unordered_map<std::string, std::vector<int>> by_tag_;
    std::vector<int> universal_;
    std::unordered_set<std::string> subject_names_;
    std::unordered_set<std::string> ancestor_names_;
    std::uint8_t subject_pseudo_ = 0;
    std::uint8_t ancestor_pseudo_ = 0;
    std::map<std::vector<int>, std::shared_ptr<const Definition>> cache_;
};

// Selector parsing and matching.
// Parses one selector (no commas). False with `error` set when it cannot be
// used; unknown pseudo-classes parse and make the selector never match.
bool parse_selector(std::string_view text, Selector& out, std::string& error);
bool selector_matches(const Selector& selector, const Element& element);

// The engine's built-in per-tag defaults (display, bold, italic).
void apply_tag_defaults(const std::string& tag, ComputedValues& values);

}  // namespace uiengine::detail
