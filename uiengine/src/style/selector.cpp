// Selector parsing, specificity and matching.
//
// Supported: '*', tag, .class, #id, [attr], descendant combinators, chained
// pseudo-classes and :not() of a compound. Pseudo-classes the engine never
// sets (such as :before or :first-child) parse but never match. Child and
// sibling combinators are refused, so a rule using them is dropped.

#include "style/stylesheet_data.h"

#include "style/property_table.h"

#include <cctype>

namespace uiengine::detail {

namespace {

// Turns selector text into a list of compounds and tests elements against it. parse_selector calls
// parse_compound once per space-separated part and passes the same Counts to each call, so that
// specificity adds up over the whole selector. selector_matches starts at the last compound, which
// must fit the element itself, and match_from then looks for the remaining compounds among its
// ancestors. Parsing functions share the cursor `i`, which they move past what they have read.
bool ident_char(char c) {
    // Bytes from 0x80 up count as name characters, so UTF-8 names are read whole. The cast is
    // needed because isalnum is undefined for negative char values.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Moves `i` past the name and returns a view into `text`; the view is empty, and `i` unmoved, when
// no name starts here. Callers must check for that themselves.
std::string_view read_ident(std::string_view text, std::size_t& i) {
    const std::size_t start = i;
    while (i < text.size() && ident_char(text[i])) {
        ++i;
    }
    return text.substr(start, i - start);
}

// Counts for specificity: ids, classes/attributes/pseudo-classes, tags.
struct Counts {
    // For "#menu li.on:hover" the counts end as a = 1, b = 2, c = 1.
    int a = 0, b = 0, c = 0;
};

// Reads one compound and stops at the first character that cannot continue it, leaving `i` there
// for the caller to judge. On false, `error` is set and `out` may be half filled, so it must be
// thrown away.
bool parse_compound(std::string_view text, std::size_t& i, CompoundSelector& out, Counts& counts, std::string& error) {
    bool any = false;
    if (i < text.size() && text[i] == '*') {
        ++i;
        any = true;
    } else if (i < text.size() && ident_char(text[i])) {
        out.tag = std::string(read_ident(text, i));
        ++counts.c;
        any = true;
    }
    while (i < text.size()) {
        const char c = text[i];
        if (c == '#' || c == '.') {
            ++i;
            const std::string_view name = read_ident(text, i);
            if (name.empty()) {
                error = "missing name after '" + std::string(1, c) + "'";
                return false;
            }
            if (c == '#') {
                out.ids.emplace_back(name);
                ++counts.a;
            } else {
                out.classes.emplace_back(name);
                ++counts.b;
            }
        } else if (c == '[') {
            ++i;
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
                ++i;
            }
            const std::string_view name = read_ident(text, i);
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
                ++i;
            }
            if (name.empty() || i >= text.size() || text[i] != ']') {
                error = "unsupported attribute selector";
                return false;
            }
            ++i;
            out.attributes.emplace_back(name);
            ++counts.b;
        } else if (c == ':') {
            ++i;
            if (i < text.size() && text[i] == ':') {
                ++i;  // "::before": a pseudo-element, never matched
            }
            // Pseudo-class names are lowered before the lookup, whereas tags, classes and ids are
            // kept as written and compared exactly.
            const std::string name = to_lower(read_ident(text, i));
            if (name.empty()) {
                error = "missing pseudo-class name";
                return false;
            }
            if (name == "not") {
                if (i >= text.size() || text[i] != '(') {
                    error = ":not needs an argument";
                    return false;
                }
                ++i;
                while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
                    ++i;
                }
                CompoundSelector neg;
                // The argument is read with the caller's counts, so :not() adds the specificity of
                // what it contains and nothing for itself: "a:not(.x)" gives b = 1, c = 1.
                if (!parse_compound(text, i, neg, counts, error)) {
                    return false;
                }
                while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
                    ++i;
                }
                if (i >= text.size() || text[i] != ')') {
                    error = ":not takes one compound selector";
                    return false;
                }
                ++i;
                out.negations.push_back(std::move(neg));
            } else {
                PseudoClass p;
                if (find_pseudo_class(name, p)) {
                    out.pseudo_mask = static_cast<std::uint8_t>(out.pseudo_mask | (1u << static_cast<int>(p)));
                } else {
                    // An unknown pseudo-class is no error: the compound is kept but marked so that
                    // compound_matches refuses it, and it still counts towards specificity.
                    out.never = true;
                    // Skip a functional argument such as :nth-child(2n).
                    if (i < text.size() && text[i] == '(') {
                        const std::size_t close = text.find(')', i);
                        // An argument without a closing parenthesis uses up the rest of the text.
                        i = close == std::string_view::npos ? text.size() : close + 1;
                    }
                }
                ++counts.b;
            }
        } else {
            break;
        }
        any = true;
    }
    // Reached with nothing read when the text starts with a character such as '>' or ')', which
    // also keeps parse_selector's loop from standing still.
    if (!any) {
        error = "empty selector";
        return false;
    }
    return true;
}

// Each listed condition must hold; an empty tag, as '*' leaves it, accepts any tag. Text nodes are
// refused at once, so no rule applies to them directly.
bool compound_matches(const CompoundSelector& c, const Element& e) {
    if (c.never || e.is_text_node()) {
        return false;
    }
    if (!c.tag.empty() && c.tag != e.tag()) {
        return false;
    }
    for (const auto& id : c.ids) {
        if (e.id() != id) {
            return false;
        }
    }
    for (const auto& cls : c.classes) {
        if (!e.has_class(cls)) {
            return false;
        }
    }
    for (const auto& attr : c.attributes) {
        if (!e.has_attribute(attr)) {
            return false;
        }
    }
    if (c.pseudo_mask) {
        for (int p = 0; p < static_cast<int>(PseudoClass::Count); ++p) {
            // Bit p of the mask stands for the pseudo-class with value p, the same layout that
            // parse_compound writes.
            if ((c.pseudo_mask & (1u << p)) && !e.is_pseudo_class_set(static_cast<PseudoClass>(p))) {
                return false;
            }
        }
    }
    for (const auto& neg : c.negations) {
        if (compound_matches(neg, e)) {
            return false;
        }
    }
    return true;
}

// Compounds [0, index] must match `e` and its ancestors, right to left.
bool match_from(const Selector& s, int index, const Element* e) {
    if (!compound_matches(s.compounds[static_cast<std::size_t>(index)], *e)) {
        return false;
    }
    if (index == 0) {
        return true;
    }
    // Tries the ancestors from the nearest outwards. For "ul .x b" with the b matched at index 2,
    // each ancestor is tried for ".x", and from one that fits the search for "ul" goes on above
    // it.
    for (const Element* a = e->parent(); a; a = a->parent()) {
        if (match_from(s, index - 1, a)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Success guarantees at least one compound, which selector_matches and the rule index depend on.
// On failure `out` may hold some compounds and must not be used.
bool parse_selector(std::string_view text, Selector& out, std::string& error) {
    text = trim(text);
    out = Selector{};
    Counts counts;
    std::size_t i = 0;
    while (i < text.size()) {
        CompoundSelector c;
        if (!parse_compound(text, i, c, counts, error)) {
            return false;
        }
        out.compounds.push_back(std::move(c));
        bool space = false;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            space = true;
        }
        if (i < text.size() && (text[i] == '>' || text[i] == '+' || text[i] == '~')) {
            error = std::string("unsupported combinator '") + text[i] + "'";
            return false;
        }
        // Two compounds must have whitespace between them; without this check "a*" would be read
        // as "a *".
        if (i < text.size() && !space) {
            error = "unexpected character '" + std::string(1, text[i]) + "'";
            return false;
        }
    }
    if (out.compounds.empty()) {
        error = "empty selector";
        return false;
    }
    // The weights let one integer comparison rank ids before classes before tags, as long as each
    // count stays below 1000: a = 1, b = 2, c = 1 gives 1002001.
    out.specificity = counts.a * 1000000 + counts.b * 1000 + counts.c;
    return true;
}

// The selector must come from a successful parse_selector; with no compounds the start index would
// be -1.
bool selector_matches(const Selector& selector, const Element& element) {
    return match_from(selector, static_cast<int>(selector.compounds.size()) - 1, &element);
}

}  // namespace uiengine::detail
