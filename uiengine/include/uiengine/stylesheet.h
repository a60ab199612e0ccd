#pragma once
// A style-sheet container: the rules of one or more style sheets in cascade
// order. Documents own one each; containers can be merged so that a base
// sheet and a document's own rules cascade together.

#include <memory>
#include <string>
#include <string_view>

namespace uiengine {

namespace detail {
struct StyleSheetData;
}

class StyleSheet {
public:
    explicit StyleSheet(std::string source_name = {});
    ~StyleSheet();
    StyleSheet(const StyleSheet&) = delete;
    StyleSheet& operator=(const StyleSheet&) = delete;

    // Parses style-sheet text. Errors are reported through the system
    // interface's log with the source name and line, and the rest of the
    // text is still parsed. Never returns null.
    static std::shared_ptr<StyleSheet> parse(std::string_view text, std::string source_name);
    // Reads and parses a file; an unreadable file gives an empty container
    // (and a log message).
    static std::shared_ptr<StyleSheet> load(const std::string& path);

    // A new container holding the same rules.
    std::shared_ptr<StyleSheet> clone() const;
    // Appends the rules of `other` after this container's own: on equal
    // specificity they win over the rules already here.
    void merge(const StyleSheet& other);

    const std::string& source_name() const;
    // Number of rules (a selector list counts once per selector).
    int rule_count() const;

    detail::StyleSheetData& data() const { return *data_; }

private:
    std::unique_ptr<detail::StyleSheetData> data_;
};

}  // namespace uiengine
