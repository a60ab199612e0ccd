#pragma once
// Display lists in guest memory as text (tools/dltext: one line per command
// with its GBI name and decoded fields), and golden files of that text in
// translated/tests/golden/ (TALVEX_UPDATE_GOLDEN=1 rewrites them).
//
//   const std::string text = harness::display_list_text(rdram, start, cursor);
//   harness::expect_golden("frame_setup", text);  // fails with a line diff

#include <cstdint>
#include <string>
#include <string_view>

namespace harness {

// The commands from console address `from` up to (not including) `to`.
// With `follow_dl` the lists that G_DL commands call are read from guest
// memory and shown below them.
std::string display_list_text(std::uint8_t* rdram, std::uint32_t from, std::uint32_t to, bool follow_dl = false);
// The list at `address` up to its G_ENDDL.
std::string display_list_at(std::uint8_t* rdram, std::uint32_t address, bool follow_dl = false);

// Compares `text` with translated/tests/golden/<name>.txt; a difference fails
// the test with the diff.
void expect_golden(std::string_view name, std::string_view text);

} // namespace harness
