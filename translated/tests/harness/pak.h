#pragma once
// The pak fixture: the program's emulated controller pak (talvex_game) behind
// the pak routines' addresses, on a fresh application folder, with results
// scripted for tests that need answers the emulated pak never gives.
//
//   class PakSaveTest : public harness::TranslatedTest {
//   protected:
//       void SetUp() override { TranslatedTest::SetUp(); pak.emplace(); }   // after the code is registered
//       void TearDown() override { pak.reset(); TranslatedTest::TearDown(); }
//       std::optional<harness::EmulatedPak> pak;
//   };
//   pak->inject(game::PakRoutine::read_write_file, {5});   // the next read or write fails
//   pak->note(0)                                           // what the pak holds
//
// The presence test, the check and the note count have no address: the game
// calls the program's routines directly, and they work on the same pak.
// Scripted results answer first, one per call in order, and do nothing else;
// then the routine works on the pak again (game::test_hooks::inject_pak_results).

#include "game/controller_pak.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace harness {

class EmulatedPak {
public:
    // Puts the pak routines at their addresses in the function table (create
    // it after the test's guest memory and code are set up), points the
    // application folder at a fresh temporary folder and starts with an empty
    // pak.
    EmulatedPak();
    // Forgets the pak and removes the folder.
    ~EmulatedPak();
    EmulatedPak(const EmulatedPak&) = delete;
    EmulatedPak& operator=(const EmulatedPak&) = delete;

    void inject(game::PakRoutine routine, std::vector<std::uint32_t> results);

    // A copy of note `number` (0-15) as the pak holds it.
    game::ControllerPakNote note(std::size_t number) const;
    // Creates a note directly (as if the pak came with it) and saves the pak.
    void add_note(std::size_t number, const game::ControllerPakNote& note);
    std::uint32_t free_bytes() const;
    std::filesystem::path file() const;

private:
    std::filesystem::path folder_;
};

} // namespace harness
