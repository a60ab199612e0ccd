// The definition-file interpreter: records, sections, stops, nested runs,
// the extension rewrite and the number-to-text routine.
#include "harness/definitions.h"

#include "translated/game/definitions.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <string>
#include <vector>

namespace {

using namespace harness::defs;
using namespace korvalis::game;
using harness::Args;
using harness::Lines;

using harness::scratch;
// Stand-in handlers of the tests' own commands, at addresses no routine uses.
constexpr std::uint32_t files_mark_handler = 0x80060000u;
// A second handler lets a trace tell "mark" from "mark_b", which matters where one of them is
// skipped and the other runs.
constexpr std::uint32_t other_mark_handler = 0x80060010u;

class DefinitionFilesTest : public DefinitionTest {
protected:
    // skip3 is registered with handler 0 and three arguments: the interpreter has nothing to call
    // for it but must still know how far to advance.
    void SetUp() override {
        DefinitionTest::SetUp();
        marker_command(catalog, "mark", files_mark_handler);
        marker_command(catalog, "mark_b", other_mark_handler);
        catalog.add("skip3", 0, 3);
    }

    // Calls the interpreter directly, without the boot load around it. A test whose file runs
    // nested files must therefore load the directory itself.
    std::uint32_t run(std::uint32_t name, std::uint32_t table) {
        return call(run_definition_file, Args().arg(name).arg(table).arg(0x5EEDu)).v0_u32();
    }
    // Returns the address because the interpreter may rewrite the name in place, and tests read it
    // back from there.
    std::uint32_t put_name(std::string_view name, std::uint32_t at = scratch) {
        image.string(at, name);
        return at;
    }
    std::uint32_t word(std::uint32_t a) const { return image.read_word(a); }

    CommandCatalog catalog = CommandCatalog::engine_commands();
    // Collects the tables and files of a test; nothing of it is in memory until load(rdram) is
    // called.
    DefinitionImage rom;
};

TEST_F(DefinitionFilesTest, AFileOfTheEndMarkerAloneRunsNothing) {
    // The file is built from the same table that is passed to the run, so the command indexes in
    // its records match the entries the interpreter looks up.
    const CommandTable table(catalog, definitions::boot_commands, {"mark"});
    rom.table(table).file("EMPTY.DEF", DefinitionFile(table)).load(rdram);
    EXPECT_EQ(run(put_name("EMPTY.DEF"), table.address()), 1u);
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(word(definitions::stop_flag), 0u);
    EXPECT_EQ(word(definitions::section_enable_word), 1u);
}

// A run that starts with the stop flag already set (a stop left by a
// handler that ran outside any file) runs none of its file's records, and
// clears the flag as any run's end does.
TEST_F(DefinitionFilesTest, AFileStartedWithTheStopFlagSetRunsNothing) {
    const CommandTable table(catalog, definitions::boot_commands, {"mark"});
    rom.table(table).file("HELD.DEF", DefinitionFile(table).command("mark", {1}).command("mark", {2})).load(rdram);
    // Set after the image is loaded and before the run, so that the interpreter meets the flag
    // before its first record.
    image.word(definitions::stop_flag, 1);
    EXPECT_EQ(run(put_name("HELD.DEF"), table.address()), 1u);
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(word(definitions::stop_flag), 0u);

    // The next run is an ordinary one.
    EXPECT_EQ(run(put_name("HELD.DEF"), table.address()), 1u);
    EXPECT_EQ(trace(), (Lines {"mark 1", "mark 2"}));
}

TEST_F(DefinitionFilesTest, RecordsAdvanceByTheirEntrysArgumentCountWithOrWithoutAHandler) {
    // A record is a head word followed by its arguments, so "mark" takes 8 bytes and "skip3" 16.
    // The records start at offsets 0, 8, 24 and 32, and the end marker is at 40.
    const CommandTable table(catalog, definitions::nested_file_3_commands, {"mark", "skip3", "mark_b"});
    rom.table(table)
        .file("RUN.DEF",
            DefinitionFile(table)
                .command("mark", {1}, 0xABCD8000u) // high head bits are the handler's business
                .command("skip3", {-1, -1, -1})    // no handler: skipped as 16 bytes
                .command("mark_b", {2})
                .command("mark", {3}))
        .load(rdram);
    run(put_name("RUN.DEF"), table.address());
    EXPECT_EQ(trace(), (Lines {"mark 1", "mark_b 2", "mark 3"})) << "a skip of any other size meets -1, the end marker";
}

TEST_F(DefinitionFilesTest, ADisabledSectionSkipsAllButIndexZero) {
    // Index 0 runs whatever the section says; a section command elsewhere in
    // the table cannot switch the section back on.
    const CommandTable table(catalog, definitions::boot_commands, {"mark", "defscript_section", "", "", "", "mark_b"});
    rom.table(table)
        .file("A.DEF",
            DefinitionFile(table)
                .command("mark_b", {1})
                .command("defscript_section", {1})
                .command("mark", {2})
                .command("mark_b", {3})
                .command("defscript_section", {4})
                .command("mark_b", {4}))
        .load(rdram);
    run(put_name("A.DEF"), table.address());
    EXPECT_EQ(trace(), (Lines {"mark_b 1", "mark 2"}));
    EXPECT_EQ(word(definitions::section_enable_word), 0u) << "the run leaves the section word as the file left it";

    // With the section command at index 0, section 4 switches records back on.
    const CommandTable zero(catalog, definitions::nested_file_1_commands, {"defscript_section", "", "", "", "", "mark_b"});
    DefinitionImage()
        .table(zero)
        .file("B.DEF",
            DefinitionFile(zero)
                .command("defscript_section", {1})
                .command("mark_b", {5})
                .command("defscript_section", {4})
                .command("mark_b", {6}))
        .load(rdram);
    // Drops the lines of the first run so that the comparison covers the second file alone.
    clear_trace();
    run(put_name("B.DEF"), zero.address());
    EXPECT_EQ(trace(), (Lines {"mark_b 6"}));
}

TEST_F(DefinitionFilesTest, SectionNumbersSwitchOrStop) {
    rom.load(rdram);
    const struct {
        std::int32_t section;
        std::uint32_t enabled;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 1}, {5, 0}, {7, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        // The word starts as the opposite of the expected value, so a section that left it alone
        // would fail. Section 2, for example, starts from 0 and must give 1.
        image.word(definitions::section_enable_word, 1 - c.enabled);
        command(defscript_section, {c.section});
        EXPECT_EQ(word(definitions::section_enable_word), c.enabled);
    }
    // 6 lies between two accepted numbers, so the check cannot be a simple range test.
    for (std::int32_t bad : {6, 8, -1}) {
        EXPECT_EQ(command_stop(defscript_section, {bad}), "bad section " + std::to_string(bad));
    }
}

TEST_F(DefinitionFilesTest, AStopInANestedFileEndsOnlyThatFile) {
    // The inner stop sets the same flag that the outer run looks at. The end of the inner run
    // clears it, which is why "mark 2" still runs. The outer stop then prevents "mark 3", and the
    // flag is 0 again at the end.
    const CommandTable boot(catalog, definitions::boot_commands, {"mark", "defscript_nested_file_1", "defscript_stop"});
    const CommandTable inner(catalog, definitions::nested_file_1_commands, {"mark_b", "defscript_stop_objects"});
    rom.table(boot)
        .table(inner)
        .directory({"INNER.X"})
        .file("OUTER.DEF",
            DefinitionFile(boot)
                .command("mark", {1})
                .command("defscript_nested_file_1", {0})
                .command("mark", {2})
                .command("defscript_stop")
                .command("mark", {3}))
        .file("INNER.DEF", DefinitionFile(inner).command("mark_b", {10}).command("defscript_stop_objects").command("mark_b", {11}))
        .load(rdram);
    call(definitions_reset);
    // The nested command takes definition number 0 and needs the directory to turn it into
    // "INNER.X". The reset comes first because it clears the directory's names.
    call(definition_directory_load, Args().arg(definitions::master_name));
    run(put_name("OUTER.DEF"), boot.address());
    EXPECT_EQ(trace(), (Lines {"mark 1", "mark_b 10", "mark 2"}));
    EXPECT_EQ(word(definitions::stop_flag), 0u);
}

TEST_F(DefinitionFilesTest, TheCallersNameTakesTheDefinitionExtension) {
    const CommandTable table(catalog, definitions::boot_commands, {"mark"});
    rom.table(table).file("LEVEL.DEF", DefinitionFile(table).command("mark", {7})).load(rdram);
    // The old and the new extension have the same length, so the name is rewritten where it
    // stands.
    const std::uint32_t name = put_name("LEVEL.abc");
    run(name, table.address());
    EXPECT_EQ(image.read_string(name), "LEVEL.DEF");
    EXPECT_EQ(trace(), (Lines {"mark 7"}));
}

TEST_F(DefinitionFilesTest, ANameTheExtensionDoesNotFitIsRunFromACopyAndKept) {
    // The game wrote the extension over the name in place; where it does not
    // fit the name's own bytes it ran into the next name.
    const CommandTable table(catalog, definitions::boot_commands, {"mark"});
    rom.table(table)
        .file("WAVES.DEF", DefinitionFile(table).command("mark", {1}))
        .file("W.DEF", DefinitionFile(table).command("mark", {2}))
        .load(rdram);
    // "WAVES" has no extension to replace, and "W.X" has one that is two characters too short.
    for (const char* text : {"WAVES", "W.X"}) {
        SCOPED_TRACE(text);
        const std::uint32_t name = put_name(text);
        // The neighbour starts right after the terminator, at name + 6 for "WAVES" and name + 4
        // for "W.X". Writing ".DEF" in place would reach it in both cases.
        const std::uint32_t next = name + static_cast<std::uint32_t>(std::string_view(text).size()) + 1;
        put_name("NEXT", next);
        run(name, table.address());
        EXPECT_EQ(image.read_string(name), text);
        EXPECT_EQ(image.read_string(next), "NEXT");
    }
    EXPECT_EQ(trace(), (Lines {"mark 1", "mark 2"}));
}

TEST_F(DefinitionFilesTest, FilesThatCannotBeRunReachTheFatalStop) {
    const CommandTable table(catalog, definitions::boot_commands, {"mark"});
    // bytes(false) leaves out the end marker. HUGE.DEF is a complete file whose listed size of 2
    // MiB makes its allocation fail.
    rom.table(table)
        .file("NOEND.DEF", DefinitionFile(table).command("mark", {1}).bytes(false))
        .file("HUGE.DEF", DefinitionFile(table).bytes(), {.listed_size = 0x00200000u}) // more than the heap
        .load(rdram);
    // The message shows MISSING.DEF although the caller gave MISSING.abc, so the extension is
    // replaced before the file is searched for. HUGE.DEF is found and fails later, hence its
    // different message.
    EXPECT_EQ(expect_fatal_stop([&] { run(put_name("MISSING.abc"), table.address()); }), "file MISSING.DEF not found");
    EXPECT_EQ(expect_fatal_stop([&] { run(put_name("HUGE.DEF"), table.address()); }), "no file HUGE.DEF");
    EXPECT_EQ(expect_fatal_stop([&] { run(0, table.address()); }), "run_definition_file: no file name (the name's address is 0)");
    EXPECT_EQ(expect_fatal_stop([&] { run(put_name("NOEND.DEF"), table.address()); }),
        "run_definition_file: NOEND.DEF ends after 8 bytes without its end marker");
    // NOEND.DEF's one record ran before the stop: the missing marker is noticed on reaching the
    // end of the data, not by a check beforehand.
    EXPECT_EQ(trace(), (Lines {"mark 1"}));
}

TEST_F(DefinitionFilesTest, IntToDecimal) {
    const struct {
        std::int32_t value;
        std::int32_t base;
        const char* text;
    } cases[] = {
        {-305, 10, "-305"}, {0, 10, "0"}, {0, 0, "0"}, {1234567890, 10, "1234567890"}, {255, 16, "??"}, {-8, 2, "-1000"}, {77, 0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The buffer is filled with a non-zero byte so that the routine has to write the
        // terminator itself.
        image.fill(scratch, 16, 0xEE);
        call(int_to_decimal, Args().arg(c.value).arg(scratch).arg(c.base));
        EXPECT_EQ(image.read_string(scratch, 16), c.text);
    }
}

} // namespace
