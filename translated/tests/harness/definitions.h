#pragma once
// The definition fixture (harness/definition_image.h) and the base of
// definition tests, which runs command handlers on records of a test's
// making.

#include "harness/definition_image.h"
#include "harness/harness.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace harness::defs {

// The base of definition tests: command handlers run on records of the
// test's making.
class DefinitionTest : public TranslatedTest {
protected:
    void TearDown() override;

    // A command record (head 0, then `args`) at the fixture's record address;
    // returns that address.
    std::uint32_t command_record(std::initializer_list<std::int64_t> args = {});
    // Runs a command handler on such a record.
    void command(translated_func* handler, std::initializer_list<std::int64_t> args = {});
    // The same where the handler should end in the game's fatal stop: its report.
    std::string command_stop(translated_func* handler, std::initializer_list<std::int64_t> args = {});
    // Adds a stand-in command of one argument to `catalog`, its handler at
    // `handler` (an address no routine uses): every run shows in the trace
    // as "<name> <argument>".
    void marker_command(CommandCatalog& catalog, const std::string& name, std::uint32_t handler);
};

} // namespace harness::defs
