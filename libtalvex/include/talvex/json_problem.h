#pragma once
// What went wrong while a JSON file was read, for a message that names the
// file: the parser's own explanation (the problem and, for text that is not
// JSON, its line and column) with the input it quotes cut to a short
// excerpt. The parser quotes the token it was reading, which in a file cut
// off inside a text, or in a number of any length, is the rest of the file:
// a 600 KB file made a 600 KB line.

#include <exception>
#include <string>

namespace talvex {

// The error's text; a quoted part ('…') longer than 48 bytes keeps its first
// and last 20 bytes (whole UTF-8 sequences) around "…", followed by the
// length it had; text beyond 400 bytes outside a quote is cut at a "…".
std::string json_problem_text(const std::exception& error);

} // namespace talvex
