#pragma once
// Helpers shared by the reader and the writer of "controls.json".

#include <nlohmann/json.hpp>

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace talvexinput::detail {

// A JSON number as the whole number it stands for: integers as they are, a
// floating value truncated toward zero and held at the ends of the 64-bit
// range (NaN reads 0), true as 1 and false as 0 when `accept_bool` is set.
// Nothing for any other value. Callers narrow the result with the usual
// modular conversion, as for an integer member.
std::optional<std::int64_t> json_whole_number(const nlohmann::json& value, bool accept_bool);

// parse_json_stream with the parser's message on failure.
bool parse_json_stream(std::istream& in, nlohmann::json& out, std::string& error);

// One line on standard error about the file: "[WARN] Input configuration
// file "<file>": <text>" (without the file part when `file` is empty).
void warn(std::string_view file, const std::string& text);

} // namespace talvexinput::detail
