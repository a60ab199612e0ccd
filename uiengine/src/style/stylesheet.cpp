// Style-sheet containers: parsing, merging, the rule index and the shared
// definitions of matched rules.

#include "style/stylesheet_data.h"

#include "core/engine_state.h"
#include "style/property_table.h"

#include <algorithm>

namespace uiengine {

namespace detail {

namespace {

// Removes comments, keeping line breaks so that line numbers stay right.
std::string strip_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            i += 2;
            // A comment that is never closed runs to the end of the text.
            while (i < text.size() && !(text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/')) {
                if (text[i] == '\n') {
                    out += '\n';
                }
                ++i;
            }
            // The loop stops on the '*'; this step moves to the '/' and the for loop's own
            // increment moves past it.
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// Reads a whole sheet in one pass and appends the rules to the given data. run finds each rule's
// selector text and block, add_rules splits both into parts, and add_declaration turns one
// declaration into longhand records. A problem is logged as a warning with its line and costs just
// the part concerned; parsing goes on with the next one where there is one. Positions are offsets
// into the comment-free copy in text_.
class SheetParser {
public:
    // `data` is held by reference and must outlive the parser. Its source_name has to be set
    // beforehand, as messages and property sources use it.
    SheetParser(std::string_view text, StyleSheetData& data) : text_(strip_comments(text)), data_(data) {}

    void run() {
        std::size_t i = 0;
        while (true) {
            i = skip_space(i);
            if (i >= text_.size()) {
                break;
            }
            if (text_[i] == '@') {
                i = skip_at_rule(i);
                continue;
            }
            const std::size_t open = text_.find('{', i);
            if (open == std::string::npos) {
                error(i, "selector without a declaration block");
                break;
            }
            const std::size_t close = find_block_end(open);
            const std::string selectors = text_.substr(i, open - i);
            // An unclosed last block is still used: its body is taken to reach the end of the
            // text, and the loop stops after it.
            const std::size_t body_end = close == std::string::npos ? text_.size() : close;
            if (close == std::string::npos) {
                error(open, "declaration block is not closed");
            }
            // The body is a temporary string that lives until the call returns, so add_rules must
            // not keep views into it.
            add_rules(i, selectors, open + 1, text_.substr(open + 1, body_end - open - 1));
            if (close == std::string::npos) {
                break;
            }
            i = close + 1;
        }
    }

private:
    std::size_t skip_space(std::size_t i) const {
        while (i < text_.size() && std::isspace(static_cast<unsigned char>(text_[i]))) {
            ++i;
        }
        return i;
    }

    // Returns the position of the brace that closes the one at `open`, or npos. Braces inside
    // quotes do not count. In "{a{b}c}" the depth goes 1, 2, 1, 0 and the result is 6.
    std::size_t find_block_end(std::size_t open) const {
        int depth = 0;
        char quote = 0;
        for (std::size_t i = open; i < text_.size(); ++i) {
            const char c = text_[i];
            if (quote) {
                if (c == quote) {
                    quote = 0;
                }
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '{') {
                ++depth;
            } else if (c == '}' && --depth == 0) {
                return i;
            }
        }
        return std::string::npos;
    }

    // Skips an at-rule as a whole and returns where parsing goes on: after its ';', or after its
    // block including any rules nested in it. Nothing inside it is added to the sheet.
    std::size_t skip_at_rule(std::size_t i) {
        std::size_t j = i;
        while (j < text_.size() && text_[j] != ';' && text_[j] != '{') {
            ++j;
        }
        // The name ends at the first whitespace or at the ';' or '{', whichever comes first:
        // "@import url(x);" is reported as "@import". With no whitespace left, find_first_of gives
        // npos and `j` decides.
        std::string name = text_.substr(i, std::min<std::size_t>(j, text_.find_first_of(" \t\r\n", i)) - i);
        error(i, "unsupported at-rule '" + name + "' ignored");
        if (j >= text_.size()) {
            return j;
        }
        if (text_[j] == ';') {
            return j + 1;
        }
        const std::size_t close = find_block_end(j);
        return close == std::string::npos ? text_.size() : close + 1;
    }

    // Lines count from 1. This agrees with the original text because strip_comments keeps the line
    // breaks inside comments.
    int line_of(std::size_t pos) const {
        return 1 + static_cast<int>(std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(std::min(pos, text_.size())), '\n'));
    }

    void error(std::size_t pos, const std::string& message) const {
        log_message(LogType::Warning, data_.source_name + ":" + std::to_string(line_of(pos)) + ": " + message);
    }

    // Parses the block once and lets each selector of the list share the result, so the
    // declarations must not be altered for one rule alone. "h1, .x { ... }" gives two rules with
    // one declaration list.
    void add_rules(std::size_t selector_pos, const std::string& selector_text, std::size_t body_pos, std::string_view body) {
        // Declarations.
        auto declarations = std::make_shared<PropertyList>();
        // One source record serves the whole block, with the complete selector list as its rule
        // text and the line where that list starts.
        auto source = std::make_shared<PropertySource>();
        source->url = data_.source_name;
        source->line = line_of(selector_pos);
        source->rule = std::string(trim(selector_text));
        BracketScanner scan;
        std::size_t start = 0;
        for (std::size_t k = 0; k <= body.size(); ++k) {
            // The end of the body closes the last declaration unless it is left open inside quotes or parentheses.
            const char c = k < body.size() ? body[k] : ';';
            // The scanner must see each character to keep track of quotes and parentheses, so its
            // call has to come first in the condition. A ';' inside quotes therefore does not end
            // a declaration.
            if (scan.outside(c) && c == ';') {
                add_declaration(body_pos + start, body.substr(start, k - start), *declarations, source);
                start = k + 1;
            }
        }
        // Selectors.
        std::size_t s = 0;
        int depth = 0;
        for (std::size_t k = 0; k <= selector_text.size(); ++k) {
            // A comma is supplied past the end so that the last selector is handled like the
            // others.
            const char c = k < selector_text.size() ? selector_text[k] : ',';
            if (c == '(') {
                ++depth;
            } else if (c == ')' && depth > 0) {
                // Commas inside parentheses do not split, so the argument of a pseudo-class stays
                // with its selector.
                --depth;
            } else if (c == ',' && depth == 0) {
                const std::string_view one = trim(std::string_view(selector_text).substr(s, k - s));
                auto rule = std::make_shared<StyleRule>();
                std::string message;
                // Just the bad selector is dropped; the others in the list keep their rules.
                if (one.empty() || !parse_selector(one, rule->selector, message)) {
                    error(selector_pos, "selector '" + std::string(one) + "' dropped: " + (one.empty() ? "empty selector" : message));
                } else {
                    rule->selector_text = std::string(one);
                    rule->declarations = declarations;
                    data_.rules.push_back(std::move(rule));
                }
                s = k + 1;
            }
        }
    }

    void add_declaration(std::size_t pos, std::string_view text, PropertyList& out,
                         const std::shared_ptr<PropertySource>& source) const {
        text = trim(text);
        if (text.empty()) {
            return;
        }
        // Splits at the first colon, so the value may contain colons of its own.
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) {
            error(pos, "declaration '" + std::string(text) + "' has no ':'");
            return;
        }
        const std::string_view name = trim(text.substr(0, colon));
        std::string_view value = trim(text.substr(colon + 1));
        // "!important" is accepted but has no effect on the cascade: it and whatever follows it
        // are cut off, and the declaration ranks like a normal one.
        const std::size_t important = value.find("!important");
        if (important != std::string_view::npos) {
            value = trim(value.substr(0, important));
        }
        PropertyList parsed;
        if (!parse_declaration(name, value, parsed)) {
            // Chooses the message. The names listed here are shorthands, so that a shorthand with
            // a bad value is reported as a bad value and not as an unknown property.
            if (!find_property(name) && name != "margin" && name != "padding" && name.find("border") != 0 &&
                name != "background" && name != "flex" && name != "gap" && name != "overflow") {
                error(pos, "unknown property '" + std::string(name) + "'");
            } else {
                error(pos, "invalid value '" + std::string(value) + "' for '" + std::string(name) + "'");
            }
            // A declaration that fails leaves an earlier valid one for the same property in force.
            return;
        }
        // A shorthand arrives here as several longhand records, each handled separately. After
        // "margin: 1px; margin-top: 2px" the list still has four entries, with 2px in the place of
        // the top margin.
        for (auto& [id, p] : parsed) {
            p.source = source;
            // A later declaration of the same property in a block wins.
            auto it = std::find_if(out.begin(), out.end(), [key = id](const auto& e) { return e.first == key; });
            if (it != out.end()) {
                it->second = p;
            } else {
                out.emplace_back(id, p);
            }
        }
    }

    std::string text_;
    StyleSheetData& data_;
};

// Collects the names a compound depends on. The prefixes keep a class, an id and an attribute of
// the same name apart in one set, and the scope_of functions must build their keys in the same
// way.
void add_names(const CompoundSelector& c, std::unordered_set<std::string>& names, std::uint8_t& pseudo) {
    for (const auto& s : c.classes) {
        names.insert("." + s);
    }
    for (const auto& s : c.ids) {
        names.insert("#" + s);
    }
    for (const auto& s : c.attributes) {
        names.insert("[" + s);
    }
    pseudo = static_cast<std::uint8_t>(pseudo | c.pseudo_mask);
    // Names inside :not() count as well, because losing such a name can make a rule start to
    // match.
    for (const auto& n : c.negations) {
        add_names(n, names, pseudo);
    }
}

}  // namespace

// Binary search, which works because definition_for inserts records in PropertyId order. Returns
// null for a property that no matched rule sets; the pointer is valid as long as the definition
// is.
const Property* Definition::find(PropertyId id) const {
    auto it = std::lower_bound(properties.begin(), properties.end(), id,
                               [](const auto& e, PropertyId v) { return e.first < v; });
    return it != properties.end() && it->first == id ? &it->second : nullptr;
}

// Must follow each change to `rules`: the index and the cache keys are positions in that list and
// would point at the wrong rules. Definitions that elements still hold stay alive through their
// shared pointers.
void StyleSheetData::invalidate() {
    indexed_ = false;
    cache_.clear();
}

// Files each rule in exactly one bucket, by its subject, the last compound: the first id, else the
// first class, else the tag, else the universal list. A matching element must carry that name, so
// no match is lost. "ul li.on.hot" is filed under the class "on".
void StyleSheetData::build_index() {
    by_id_.clear();
    by_class_.clear();
    by_tag_.clear();
    universal_.clear();
    subject_names_.clear();
    ancestor_names_.clear();
    subject_pseudo_ = ancestor_pseudo_ = 0;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const Selector& s = rules[i]->selector;
        // Relies on each rule having at least one compound, which parse_selector ensures.
        const CompoundSelector& subject = s.compounds.back();
        const int index = static_cast<int>(i);
        if (!subject.ids.empty()) {
            by_id_[subject.ids.front()].push_back(index);
        } else if (!subject.classes.empty()) {
            by_class_[subject.classes.front()].push_back(index);
        } else if (!subject.tag.empty()) {
            by_tag_[subject.tag].push_back(index);
        } else {
            universal_.push_back(index);
        }
        // Subject and ancestor names are kept apart because they decide how far a change reaches:
        // in ".menu .item", a change of "item" concerns one element, while "menu" concerns its
        // descendants.
        add_names(subject, subject_names_, subject_pseudo_);
        for (std::size_t k = 0; k + 1 < s.compounds.size(); ++k) {
            add_names(s.compounds[k], ancestor_names_, ancestor_pseudo_);
        }
    }
    indexed_ = true;
}

// Matches the element against the rules in its own buckets and the universal ones, then merges the
// hits into one definition. Elements that match the same set of rules get the same shared object,
// so callers must treat it as read-only. Null means that no rule matched.
std::shared_ptr<const Definition> StyleSheetData::definition_for(const Element& element) {
    if (!indexed_) {
        build_index();
    }
    std::vector<int> matched;
    auto consider = [&](const std::vector<int>& list) {
        for (int i : list) {
            if (selector_matches(rules[static_cast<std::size_t>(i)]->selector, element)) {
                matched.push_back(i);
            }
        }
    };
    if (!element.id().empty()) {
        if (auto it = by_id_.find(element.id()); it != by_id_.end()) {
            consider(it->second);
        }
    }
    for (const auto& cls : element.classes()) {
        if (auto it = by_class_.find(cls); it != by_class_.end()) {
            consider(it->second);
        }
    }
    if (auto it = by_tag_.find(element.tag()); it != by_tag_.end()) {
        consider(it->second);
    }
    consider(universal_);
    if (matched.empty()) {
        return nullptr;
    }
    // Sorting turns the hits into source order and makes the cache key independent of the bucket
    // in which each rule was found. The duplicates removed next could come from a class listed
    // twice.
    std::sort(matched.begin(), matched.end());
    matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
    if (auto it = cache_.find(matched); it != cache_.end()) {
        return it->second;
    }
    // Cascade: lower specificity first, then source order; later wins.
    std::vector<int> order = matched;
    // The sort must be stable, so that rules of equal specificity stay in source order. With rules
    // 3, 5 and 7 of specificity 1, 1000 and 1, the order becomes 3, 7, 5 and rule 5 has the last
    // word.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return rules[static_cast<std::size_t>(a)]->selector.specificity <
               rules[static_cast<std::size_t>(b)]->selector.specificity;
    });
    auto def = std::make_shared<Definition>();
    for (int i : order) {
        const StyleRule& r = *rules[static_cast<std::size_t>(i)];
        for (const auto& [id, p] : *r.declarations) {
            // Finds the place that keeps the list sorted by PropertyId, as Definition::find
            // requires.
            auto it = std::lower_bound(def->properties.begin(), def->properties.end(), id,
                                       [](const auto& e, PropertyId v) { return e.first < v; });
            Property q = p;
            // Set on a copy, since the declaration list may be shared by selectors of different
            // specificity.
            q.specificity = r.selector.specificity;
            if (it != def->properties.end() && it->first == id) {
                // Rules come in rising order of strength, so the newer record replaces the older
                // one.
                it->second = std::move(q);
            } else {
                def->properties.insert(it, {id, std::move(q)});
            }
        }
    }
    std::shared_ptr<const Definition> result = def;
    // The key is moved from here; the loops above work on `order`, which is a separate copy.
    cache_.emplace(std::move(matched), result);
    return result;
}

namespace {
// The ancestor set is asked first, because a name can be in both sets and the wider scope also
// covers the element itself.
ChangeScope scope_for(const std::unordered_set<std::string>& subject, const std::unordered_set<std::string>& ancestor,
                      const std::string& key) {
    if (ancestor.count(key)) {
        return ChangeScope::Subtree;
    }
    return subject.count(key) ? ChangeScope::Self : ChangeScope::None;
}
}  // namespace

// Like its siblings, builds the index on demand, so it can be called right after the rules have
// changed. With the single rule ".menu .item", "menu" gives Subtree, "item" gives Self and any
// other class None.
ChangeScope StyleSheetData::scope_of_class(const std::string& name) {
    if (!indexed_) {
        build_index();
    }
    return scope_for(subject_names_, ancestor_names_, "." + name);
}

ChangeScope StyleSheetData::scope_of_attribute(const std::string& name) {
    if (!indexed_) {
        build_index();
    }
    return scope_for(subject_names_, ancestor_names_, "[" + name);
}

ChangeScope StyleSheetData::scope_of_id(const std::string& name) {
    if (!indexed_) {
        build_index();
    }
    return scope_for(subject_names_, ancestor_names_, "#" + name);
}

ChangeScope StyleSheetData::scope_of_pseudo(PseudoClass p) {
    if (!indexed_) {
        build_index();
    }
    // Uses the same bit per pseudo-class as the selector's pseudo_mask.
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << static_cast<int>(p));
    if (ancestor_pseudo_ & bit) {
        return ChangeScope::Subtree;
    }
    return (subject_pseudo_ & bit) ? ChangeScope::Self : ChangeScope::None;
}

// Called by compute after inheritance and before the rules, so these values replace inherited ones
// and any rule can override them.
void apply_tag_defaults(const std::string& tag, ComputedValues& v) {
    using style::Display;
    // Built once, at the first call. A tag that is not listed keeps the display value already in
    // `v`.
    static const std::unordered_map<std::string, Display> displays = {
        {"body", Display::Block},        {"div", Display::Block},          {"p", Display::Block},
        {"h1", Display::Block},          {"option", Display::Block},       {"selectbox", Display::Block},
        {"selectvalue", Display::Block}, {"selectarrow", Display::InlineBlock},
        {"img", Display::InlineBlock},   {"svg", Display::InlineBlock},    {"input", Display::InlineBlock},
        {"select", Display::InlineBlock}, {"button", Display::InlineBlock}, {"scrollbarvertical", Display::Block},
        {"scrollbarhorizontal", Display::Block}, {"slidertrack", Display::Block}, {"sliderbar", Display::Block},
        {"sliderarrowdec", Display::Block}, {"sliderarrowinc", Display::Block},
    };
    if (auto it = displays.find(tag); it != displays.end()) {
        v.box.display = it->second;
    }
    // Tested apart from the table because these are text values; h1 gets both block display and
    // bold text.
    if (tag == "b" || tag == "strong" || tag == "h1") {
        v.text.font_weight = style::font_weight_bold;
    } else if (tag == "em") {
        v.text.font_style = style::FontStyle::Italic;
    }
}

}  // namespace detail

StyleSheet::StyleSheet(std::string source_name) : data_(std::make_unique<detail::StyleSheetData>()) {
    data_->source_name = std::move(source_name);
}

// Defined here because destroying the unique_ptr needs StyleSheetData to be a complete type.
StyleSheet::~StyleSheet() = default;

// Always returns a sheet, which may be empty; malformed parts are logged and left out.
std::shared_ptr<StyleSheet> StyleSheet::parse(std::string_view text, std::string source_name) {
    auto sheet = std::make_shared<StyleSheet>(std::move(source_name));
    detail::SheetParser(text, *sheet->data_).run();
    // The parser adds rules directly to the data, so the index and cache are reset once at the
    // end.
    sheet->data_->invalidate();
    return sheet;
}

std::shared_ptr<StyleSheet> StyleSheet::load(const std::string& path) {
    std::string text;
    if (!detail::read_file(path, text)) {
        detail::log_message(LogType::Error, "cannot read style sheet '" + path + "'");
        // A file that cannot be read gives an empty sheet rather than null, so callers need no
        // separate check.
        return std::make_shared<StyleSheet>(path);
    }
    const std::size_t slash = path.find_last_of("/\\");
    // Messages show just the file name: "ui/themes/dark.css" becomes "dark.css". Both kinds of
    // slash are accepted.
    return parse(text, slash == std::string::npos ? path : path.substr(slash + 1));
}

// Copies the list of rules but shares the rule objects, so it is cheap. Merging into the clone
// leaves this sheet's list as it was, but changing a rule object would show in both.
std::shared_ptr<StyleSheet> StyleSheet::clone() const {
    auto sheet = std::make_shared<StyleSheet>(data_->source_name);
    sheet->data_->rules = data_->rules;
    return sheet;
}

// The other sheet's rules go after the existing ones, so at equal specificity they win. The rule
// objects are shared between both sheets.
void StyleSheet::merge(const StyleSheet& other) {
    data_->rules.insert(data_->rules.end(), other.data_->rules.begin(), other.data_->rules.end());
    data_->invalidate();
}

const std::string& StyleSheet::source_name() const { return data_->source_name; }
int StyleSheet::rule_count() const { return static_cast<int>(data_->rules.size()); }

}  // namespace uiengine
