#pragma once
// UTF-8 decoding and encoding shared by the markup parser, text shaping and
// text input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace uiengine::detail {

// Decodes one UTF-8 character at `i` (moving it on); invalid bytes give
// U+FFFD and move by one.
std::uint32_t next_codepoint(std::string_view text, std::size_t& i);

// Appends the UTF-8 encoding of `cp` to `out`.
void append_utf8(std::string& out, std::uint32_t cp);

}  // namespace uiengine::detail
