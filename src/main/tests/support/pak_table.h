#pragma once
// The high-score table a run of the game left in the controller pak of an
// application folder, read back by the program's own pak layer, for the
// tests that play the game to its table (headless and in the program).

#include <filesystem>
#include <string>
#include <vector>

namespace talvex_test {

// The table the game keeps in the pak's save note: its 20 "score name"
// rows, after the note's check sum was found valid (a failure of the
// calling test otherwise, and when the pak holds no note or more than one).
// Sets the process's application folder to `app`; the pak is read from its
// file again by whatever reads it next in the process.
std::vector<std::string> pak_table(const std::filesystem::path& app);

} // namespace talvex_test
