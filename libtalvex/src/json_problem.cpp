/*
 * Turns an exception's message into a text of limited length. The span between the first and the
 * last apostrophe is taken as quoted input and cut down to its two ends with its byte count, while
 * the text before and after it is bounded separately. Cuts are moved off UTF-8 continuation bytes,
 * so they do not split a character.
 */
#include "talvex/json_problem.h"

#include <cstddef>
#include <string_view>

namespace talvex {

namespace {

constexpr std::size_t longest_quote = 48;
constexpr std::size_t quote_end_bytes = 20;
constexpr std::size_t longest_text = 400;
constexpr std::string_view ellipsis = "\xE2\x80\xA6"; // U+2026

bool continues_sequence(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first `bytes` of `text`, shortened to end before a cut sequence.
std::string_view head(std::string_view text, std::size_t bytes) {
    std::size_t end = bytes < text.size() ? bytes : text.size();
    while (end > 0 && end < text.size() && continues_sequence(text[end])) {
        --end;
    }
    return text.substr(0, end);
}

// The last `bytes` of `text`, shortened to start at a whole sequence.
std::string_view tail(std::string_view text, std::size_t bytes) {
    std::size_t start = bytes < text.size() ? text.size() - bytes : 0;
    while (start < text.size() && continues_sequence(text[start])) {
        ++start;
    }
    return text.substr(start);
}

std::string bounded(std::string_view text) {
    if (text.size() <= longest_text) {
        return std::string(text);
    }
    return std::string(head(text, longest_text)) + std::string(ellipsis);
}

} // namespace

std::string json_problem_text(const std::exception& error) {
    const std::string_view text = error.what();
    const std::size_t open = text.find('\'');
    const std::size_t close = text.rfind('\'');
    // With open at 10, a close at 59 leaves 48 quoted bytes and the quote stays whole; a close at
    // 60 makes 49 and shortens it. A single apostrophe gives open equal to close and also ends
    // here.
    if (open == std::string_view::npos || close <= open + 1 + longest_quote) {
        return bounded(text);
    }
    const std::string_view quoted = text.substr(open + 1, close - open - 1);
    return bounded(text.substr(0, open + 1)) + std::string(head(quoted, quote_end_bytes)) + std::string(ellipsis) +
        std::string(tail(quoted, quote_end_bytes)) + "' (" + std::to_string(quoted.size()) + " bytes)" + bounded(text.substr(close + 1));
}

} // namespace talvex
