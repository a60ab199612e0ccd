/*
 * Writes a command record into guest memory and calls a handler with the record's address as its
 * one argument, either for a plain run or to collect the report of a fatal stop. All records share
 * one address, so each new record overwrites the one before it.
 */
#include "harness/definitions.h"

#include "talvex/core_state.h"
#include "talvex/game_registry.h"
#include "talvex/translated.h"

namespace harness::defs {

namespace {

// Where command records of DefinitionTest go: clear of the tests' own
// scratch space.
constexpr std::uint32_t command_record_address = 0x8045F000u;

} // namespace

// ---- Fixture -------------------------------------------------------------------------------

void DefinitionTest::TearDown() {
    talvex::test_hooks::reset_core_state();
    TranslatedTest::TearDown();
}

std::uint32_t DefinitionTest::command_record(std::initializer_list<std::int64_t> args) {
    image.word(command_record_address, 0);
    std::uint32_t a = command_record_address + 4;
    // Arguments start one word past the head: {5, -1} is laid out as 0, 5, 0xFFFFFFFF.
    for (std::int64_t v : args) {
        image.word(a, static_cast<std::uint32_t>(v));
        a += 4;
    }
    return command_record_address;
}

void DefinitionTest::command(translated_func* handler, std::initializer_list<std::int64_t> args) {
    call(handler, Args().arg(command_record(args)));
}

void DefinitionTest::marker_command(CommandCatalog& catalog, const std::string& name, std::uint32_t handler) {
    catalog.add(name, handler, 1);
    // The name is captured by value because the handler runs after this function has returned.
    fake(handler, [name](std::uint8_t* rdram, cpu_context* ctx) {
        trace_line(name + " " + std::to_string(talvex::load_s32(rdram, talvex::a0(ctx) + 4)));
    });
}

std::string DefinitionTest::command_stop(translated_func* handler, std::initializer_list<std::int64_t> args) {
    return expect_fatal_stop([&] { command(handler, args); });
}

} // namespace harness::defs
