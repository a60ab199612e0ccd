#pragma once
// A Workload as canonical text, for golden dumps of synthetic display lists:
// its pairs with their operations, projections and draw calls (shader keys,
// tiles and the textures they resolved to), the recorded loads, the matrix
// groups other than the default, the stream sizes and the warnings. The same
// Workload always gives the same text; floats print with up to 9
// significant digits, hashes and words in hex.
//
// Goldens live in Ostrel/tests/goldens/ and are rewritten only on request:
// with OSTREL_UPDATE_GOLDENS=1 in the environment expectGolden writes the
// text instead of comparing (and the test still fails, so the run says
// what was rewritten).

#include <filesystem>
#include <string>

#include "ostrel/interpreter/workload.h"

namespace Ostrel::test {

std::string dumpWorkload(const Workload& workload);

// Compares `text` with the golden file line by line, reporting the first
// difference; or rewrites it when asked to.
void expectGolden(const std::string& text, const std::filesystem::path& golden);

} // namespace Ostrel::test
