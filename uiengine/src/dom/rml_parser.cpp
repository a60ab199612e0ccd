// The markup parser and writer.
//
// Markup is a small XML-like language: elements with attributes (quoted,
// unquoted or valueless), self-closing tags, the entities &quot; &amp; &lt;
// &gt; (and numeric ones), comments, and in whole documents an optional
// <rml><head>...</head><body>...</body></rml> frame whose <style> blocks and
// <link type="text/rcss" href="..."> sheets join the document's style
// sheet. Malformed markup is reported with the source and line and parsed as
// far as it is sound: stray closing tags are skipped, unclosed elements end
// at the end of the text.

#include "dom/rml_parser.h"

#include "core/engine_state.h"
#include "core/utf8.h"
#include "dom/element_state.h"
#include "uiengine/stylesheet.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace uiengine::detail {

namespace {

// Builds elements from markup in one forward pass and writes elements back as markup.
// Parser::run() moves pos_ through the text, gathers characters and decoded entities into pending
// text, and turns tags into pushes and pops on a stack of open elements. New nodes are appended to
// the innermost real element on that stack, so the tree grows in text order. With a document set,
// frame tags and style sheets act on the document instead of making elements. The serialising
// functions walk the tree recursively and escape what the parser would otherwise read as markup.
bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Tags that end without a closing tag. The parser never pushes them on the stack, and serialise()
// writes them in the short form when they have no children.
bool is_void_tag(std::string_view tag) { return tag == "br" || tag == "img" || tag == "input" || tag == "link"; }

class Parser {
public:
    // The text is kept as a view, so its characters must outlive the parser. A null document means
    // a fragment, where frame tags get no special treatment.
    Parser(std::string_view text, std::string source, Document* document)
        : text_(text), source_(std::move(source)), document_(document) {}

    void run(Element& root) {
        // The root sits at index 0 under an empty tag name. Loops over the stack for closing stop
        // before it, so no closing tag can remove it.
        stack_.push_back(&root);
        stack_tags_.push_back(std::string());
        std::string pending_text;
        // Turns the gathered text into one text node under the innermost element. It has to run
        // before the stack changes or a sibling is added, or the text would land in the wrong
        // place. Empty text makes no node, but text of spaces alone does.
        auto flush_text = [&]() {
            if (!pending_text.empty()) {
                ElementPtr t = instance_element("#text");
                t->set_text(pending_text);
                top()->append_child(std::move(t));
                pending_text.clear();
            }
        };
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c != '<') {
                if (c == '&') {
                    pending_text += read_entity();
                } else {
                    pending_text += c;
                    ++pos_;
                }
                continue;
            }
            // Tested before the "<!" case below, which would end a comment at its first '>', as in
            // "<!-- a > b -->".
            if (text_.compare(pos_, 4, "<!--") == 0) {
                flush_text();
                const std::size_t end = text_.find("-->", pos_ + 4);
                if (end == std::string_view::npos) {
                    // Reported before pos_ moves, since line() counts up to pos_ and should name
                    // the line where the comment starts.
                    error("comment is not closed");
                    pos_ = text_.size();
                    break;
                }
                pos_ = end + 3;
                continue;
            }
            if (text_.compare(pos_, 2, "<!") == 0 || text_.compare(pos_, 2, "<?") == 0) {
                flush_text();
                const std::size_t end = text_.find('>', pos_);
                pos_ = end == std::string_view::npos ? text_.size() : end + 1;
                continue;
            }
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                flush_text();
                read_closing_tag();
                continue;
            }
            if (pos_ + 1 >= text_.size() || !is_name_char(text_[pos_ + 1])) {
                // The pending text is not flushed here, so "a < b" stays a single text node.
                error("'<' does not start a tag; kept as text");
                pending_text += '<';
                ++pos_;
                continue;
            }
            flush_text();
            // False means the text ended inside the tag. That element is not created, but the text
            // and elements before it stay.
            if (!read_opening_tag()) {
                break;
            }
        }
        flush_text();
        // Reports from the innermost element outwards. Null entries, which stand for the rml and
        // head frames, are passed over without a message.
        for (std::size_t i = stack_.size(); i > 1; --i) {
            if (stack_[i - 1] != nullptr) {
                error("element <" + stack_tags_[i - 1] + "> is not closed");
            }
        }
    }

private:
    // Finds the innermost entry that is a real element, looking past the null ones of frame tags.
    // The root at index 0 is never null, so a search during run() ends there at the latest.
    Element* top() const {
        for (std::size_t i = stack_.size(); i > 0; --i) {
            if (stack_[i - 1]) {
                return stack_[i - 1];
            }
        }
        return stack_.front();
    }

    // Counts line breaks from the start of the text on each call, which costs time in proportion
    // to pos_. It is used only for messages.
    int line() const {
        int n = 1;
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            n += text_[i] == '\n';
        }
        return n;
    }

    void error(const std::string& message) const {
        log_message(LogType::Warning, source_ + ":" + std::to_string(line()) + ": " + message);
    }

    // Returns the decoded text and moves past the ';', or returns "&" and moves one character, so
    // the rest is read as plain text. Either way pos_ advances, which the calling loops need in
    // order to end.
    std::string read_entity() {
        const std::size_t semi = text_.find(';', pos_);
        // Names of up to 9 characters fit, enough for "#x10FFFF". The limit keeps a plain '&' from
        // pairing with a ';' far ahead.
        if (semi == std::string_view::npos || semi - pos_ > 10) {
            error("'&' does not start an entity; kept as text");
            ++pos_;
            return "&";
        }
        const std::string_view name = text_.substr(pos_ + 1, semi - pos_ - 1);
        std::string out;
        if (name == "quot") {
            out = "\"";
        } else if (name == "amp") {
            out = "&";
        } else if (name == "lt") {
            out = "<";
        } else if (name == "gt") {
            out = ">";
        } else if (name == "apos") {
            out = "'";
        } else if (name == "nbsp") {
            append_utf8(out, 0xA0);
        } else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string digits(name.substr(hex ? 2 : 1));
            char* end = nullptr;
            const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            // strtoul stops at the first character that is no digit, so *end tells "12a" from
            // "12". For "&#x41;" the digits "41" in base 16 give 65, an 'A'. Zero and values past
            // the end of Unicode are refused.
            if (digits.empty() || *end != '\0' || cp == 0 || cp > 0x10FFFF) {
                error("invalid character reference '&" + std::string(name) + ";'");
                ++pos_;
                return "&";
            }
            append_utf8(out, static_cast<std::uint32_t>(cp));
        } else {
            error("unknown entity '&" + std::string(name) + ";'; kept as text");
            ++pos_;
            return "&";
        }
        pos_ = semi + 1;
        return out;
    }

    void skip_space() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
            ++pos_;
        }
    }

    // May return an empty name without moving, so a caller in a loop must step on by itself.
    std::string read_name() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && is_name_char(text_[pos_])) {
            ++pos_;
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    std::string read_attribute_value() {
        std::string value;
        if (pos_ < text_.size() && (text_[pos_] == '"' || text_[pos_] == '\'')) {
            const char quote = text_[pos_++];
            // Inside quotes, '>' and line breaks belong to the value. If the quote never closes,
            // the value takes the rest of the text and the tag then fails as unclosed.
            while (pos_ < text_.size() && text_[pos_] != quote) {
                if (text_[pos_] == '&') {
                    value += read_entity();
                } else {
                    value += text_[pos_++];
                }
            }
            if (pos_ >= text_.size()) {
                error("attribute value is not closed");
            } else {
                ++pos_;
            }
        } else {
            // An unquoted value ends at a space, at '>' or at "/>". A slash elsewhere is kept, so
            // "a/b" is read whole, while "b/>" gives "b" and closes the tag.
            while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])) && text_[pos_] != '>' &&
                   !(text_[pos_] == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '>')) {
                if (text_[pos_] == '&') {
                    value += read_entity();
                } else {
                    value += text_[pos_++];
                }
            }
        }
        return value;
    }

    // Reads "<name attrs>" or "<name attrs/>". False at a fatal end of text.
    bool read_opening_tag() {
        ++pos_;
        const std::string tag = read_name();
        // Gathered in full before anything is created, because a link needs its attributes to be
        // handled and a tag cut off by the end of the text must leave no element. No value at all
        // is kept apart from an empty one.
        std::vector<std::pair<std::string, std::optional<std::string>>> attributes;
        bool self_closing = false;
        while (true) {
            skip_space();
            if (pos_ >= text_.size()) {
                error("tag <" + tag + "> is not closed");
                return false;
            }
            if (text_[pos_] == '>') {
                ++pos_;
                break;
            }
            if (text_[pos_] == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '>') {
                pos_ += 2;
                self_closing = true;
                break;
            }
            const std::string name = read_name();
            if (name.empty()) {
                error("unexpected '" + std::string(1, text_[pos_]) + "' in tag <" + tag + ">");
                // Steps over the character that starts no name, or the loop would stay on it
                // forever.
                ++pos_;
                continue;
            }
            skip_space();
            if (pos_ < text_.size() && text_[pos_] == '=') {
                ++pos_;
                skip_space();
                attributes.emplace_back(name, read_attribute_value());
            } else {
                attributes.emplace_back(name, std::nullopt);
            }
        }
        handle_element(tag, attributes, self_closing || is_void_tag(tag));
        return true;
    }

    void apply_attributes(Element& e, const std::vector<std::pair<std::string, std::optional<std::string>>>& attrs) {
        for (const auto& [n, v] : attrs) {
            if (v) {
                e.set_attribute(n, *v);
            } else {
                e.set_attribute(n);
            }
        }
    }

    // Gives the first attribute of that name that has a value. The pointer leads into attrs and
    // lasts only as long as that list.
    const std::string* find_attr(const std::vector<std::pair<std::string, std::optional<std::string>>>& attrs,
                                 std::string_view name) {
        for (const auto& [n, v] : attrs) {
            if (n == name && v) {
                return &*v;
            }
        }
        return nullptr;
    }

    void handle_element(const std::string& tag,
                        const std::vector<std::pair<std::string, std::optional<std::string>>>& attrs,
                        bool closed) {
        if (document_) {
            // The document frame: containers that make no element.
            if (tag == "rml" || tag == "head") {
                if (!closed) {
                    // The null entry lets the closing tag find its match, while top() looks past
                    // it and puts the content into the nearest real element.
                    stack_.push_back(nullptr);
                    stack_tags_.resize(stack_.size());
                    stack_tags_.back() = tag;
                }
                return;
            }
            if (tag == "title") {
                skip_raw("title");
                return;
            }
            if (tag == "style") {
                // Taken as raw text, so '<' and '&' in the rules are not read as markup.
                const std::string css = closed ? std::string() : skip_raw("style");
                auto sheet = StyleSheet::parse(css, source_);
                document_->style_sheet()->merge(*sheet);
                document_->set_style_sheet(document_->style_sheet());
                return;
            }
            if (tag == "link") {
                const std::string* href = find_attr(attrs, "href");
                const std::string* type = find_attr(attrs, "type");
                // A link without a type counts as a style sheet. Any other type is dropped, and no
                // link makes an element in a document.
                if (href && (!type || *type == "text/rcss" || *type == "text/css")) {
                    // The path is resolved against the source of the markup. Without a system
                    // interface, href is used as written.
                    const std::string path = engine().system ? engine().system->join_path(source_, *href) : *href;
                    auto sheet = StyleSheet::load(path);
                    document_->style_sheet()->merge(*sheet);
                    document_->set_style_sheet(document_->style_sheet());
                }
                return;
            }
            // The body is the document itself: its attributes go there, and pushing the document
            // makes its children direct children. A body nested in another element fails this test
            // and becomes an ordinary element.
            if (tag == "body" && top() == document_) {
                apply_attributes(*document_, attrs);
                if (!closed) {
                    stack_.push_back(document_);
                    stack_tags_.resize(stack_.size());
                    stack_tags_.back() = tag;
                }
                return;
            }
        }
        ElementPtr owned = instance_element(tag);
        // The parent takes ownership here, and the stack keeps only plain pointers, so open
        // elements must stay in the tree until parsing ends. Attributes are set once the element
        // is attached.
        Element* e = top()->append_child(std::move(owned));
        apply_attributes(*e, attrs);
        if (!closed) {
            stack_.push_back(e);
            stack_tags_.resize(stack_.size());
            stack_tags_.back() = tag;
        }
    }

    // Text up to "</name>"; positions after it.
    std::string skip_raw(const std::string& name) {
        // The '>' is left out of the search, so "</style >" with a space also ends the block.
        const std::string closing = "</" + name;
        const std::size_t end = text_.find(closing, pos_);
        if (end == std::string_view::npos) {
            error("<" + name + "> is not closed");
            std::string raw(text_.substr(pos_));
            pos_ = text_.size();
            return raw;
        }
        std::string raw(text_.substr(pos_, end - pos_));
        const std::size_t gt = text_.find('>', end);
        pos_ = gt == std::string_view::npos ? text_.size() : gt + 1;
        return raw;
    }

    void read_closing_tag() {
        pos_ += 2;
        const std::string tag = read_name();
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == '>') {
            ++pos_;
        } else {
            // A malformed closing tag still closes its element after the skip to the next '>'.
            error("closing tag </" + tag + "> is not closed");
            const std::size_t gt = text_.find('>', pos_);
            pos_ = gt == std::string_view::npos ? text_.size() : gt + 1;
        }
        stack_tags_.resize(stack_.size());
        // Searches from the innermost entry outwards, and a match also closes everything inside
        // it. With root, div, p and b open, "</div>" reports b, then p, and leaves only the root.
        // Without a match the stack stays as it is.
        for (std::size_t i = stack_.size(); i > 1; --i) {
            if (stack_tags_[i - 1] == tag) {
                for (std::size_t k = stack_.size(); k > i; --k) {
                    error("element <" + stack_tags_[k - 1] + "> closed by </" + tag + ">");
                }
                stack_.resize(i - 1);
                stack_tags_.resize(i - 1);
                return;
            }
        }
        error("unexpected closing tag </" + tag + "> ignored");
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string source_;
    Document* document_;
    std::vector<Element*> stack_;
    // Runs index for index with stack_, so both must be resized together. It also names the frame
    // tags, whose entries in stack_ are null.
    std::vector<std::string> stack_tags_;
};

// Serves both text and attribute values. Quotes are escaped because serialise() puts values in
// double quotes, and read_entity() turns all four forms back.
void escape_into(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
}

void serialise(std::string& out, const Element& e) {
    if (e.is_text_node()) {
        escape_into(out, e.text());
        return;
    }
    out += '<';
    out += e.tag();
    for (const auto& [n, v] : e.attributes()) {
        out += ' ';
        out += n;
        out += "=\"";
        escape_into(out, v);
        out += '"';
    }
    // Other empty elements are written with a closing tag, as in "<div></div>", since the parser
    // reads a bare opening tag as still open.
    if (is_void_tag(e.tag()) && e.child_count() == 0) {
        out += "/>";
        return;
    }
    out += '>';
    for (int i = 0; i < e.child_count(); ++i) {
        serialise(out, *e.child(i));
    }
    out += "</";
    out += e.tag();
    out += '>';
}

}  // namespace

void parse_rml_into(Element& parent, std::string_view rml, const std::string& source) {
    // With no document, tags such as style or body become ordinary elements under the parent.
    Parser(rml, source, nullptr).run(parent);
}

void parse_rml_document(Document& document, std::string_view rml, const std::string& source) {
    // The document is passed both as the root and as the frame's target, so top() equals it until
    // an element is opened, and the body test relies on that.
    Parser(rml, source, &document).run(document);
}

// Writes only what is inside the element, without its own tag, so the result can be parsed into
// another parent.
std::string serialise_children(const Element& e) {
    std::string out;
    for (int i = 0; i < e.child_count(); ++i) {
        serialise(out, *e.child(i));
    }
    return out;
}

}  // namespace uiengine::detail
