// The instruction counts' reading of callgrind dumps: what is the process's
// own and what the driver and the X libraries executed for it.
#include <gtest/gtest.h>

#include <sstream>

#include "instruction_count.h"

namespace {

using bench_instructions::DumpTotals;
using bench_instructions::read_dump;

// read_dump() needs a string for its error, so a test that does not ask for the message gets a
// local one that is thrown away.
std::optional<DumpTotals> read(const std::string& text, std::string* error = nullptr) {
    std::istringstream in(text);
    std::string ignored;
    return read_dump(in, error != nullptr ? *error : ignored);
}

// One position word and one event, so the Ir cost is the second word of a cost line in the dumps
// built on this. The version, creator, pid and part lines match no branch of the reader and are
// there to be skipped.
constexpr const char* header = "# callgrind format\n"
                               "version: 1\n"
                               "creator: callgrind-3.19.0\n"
                               "pid: 77\n"
                               "part: 1\n"
                               "desc: Trigger: Client Request: count frame\n"
                               "positions: line\n"
                               "events: Ir\n";

// The body of a dump of the renderer's shape: its own code (the program and
// the C library) calling into the Vulkan driver, the driver calling the C
// library and LLVM's code, a driver thread already running when the count
// began, and the X libraries called by the driver and by SDL.
constexpr const char* body = "ob=(1) /work/build/bench/bench_program_frame\n"
                             "fl=(1) ???\n"
                             "fn=(1) Ostrel::State::fullSync()\n"
                             "10 1000\n"
                             "+2 200\n"
                             "cob=(2) /usr/lib/x86_64-linux-gnu/libc.so.6\n"
                             "cfi=(2) ???\n"
                             "cfn=(2) memcpy\n"
                             "calls=3 0\n"
                             "* 300\n"
                             "cob=(3) /usr/lib/x86_64-linux-gnu/libvulkan_lvp.so\n"
                             "cfi=(2)\n"
                             "cfn=(3) lvp_CmdDraw\n"
                             "calls=1 0\n"
                             "12 5000\n"
                             "fn=(4) Ostrel::helper()\n"
                             "0 40\n"
                             "cfn=(1)\n"
                             "calls=1 10\n"
                             "0 7\n"
                             "ob=(2)\n"
                             "fl=(2)\n"
                             "fn=(2)\n"
                             "0 300\n"
                             "0 650\n"
                             "ob=(3)\n"
                             "fl=(2)\n"
                             "fn=(3)\n"
                             "0 4000\n"
                             "cob=(2)\n"
                             "cfn=(2)\n"
                             "calls=2 0\n"
                             "0 650\n"
                             "cob=(4) ???\n"
                             "cfn=(5) 0x0000000004a3c000\n"
                             "calls=1 0\n"
                             "0 350\n"
                             "fn=(6) lp_rast_thread\n"
                             "0 9000\n"
                             "cob=(2)\n"
                             "cfn=(7) pthread_mutex_lock\n"
                             "calls=4 0\n"
                             "0 80\n"
                             "cob=(5) /usr/lib/x86_64-linux-gnu/libxcb.so.1.1.0\n"
                             "cfn=(8) xcb_put_image\n"
                             "calls=1 0\n"
                             "0 500\n"
                             "ob=(2)\n"
                             "fn=(7)\n"
                             "0 80\n"
                             "ob=(4)\n"
                             "fn=(5)\n"
                             "0 350\n"
                             "ob=(5)\n"
                             "fn=(8)\n"
                             "0 500\n"
                             "ob=(6) /usr/lib/x86_64-linux-gnu/libSDL2-2.0.so.0.2600.5\n"
                             "fn=(9) SDL_PumpEvents\n"
                             "0 60\n"
                             "cob=(7) /usr/lib/x86_64-linux-gnu/libX11.so.6.4.0\n"
                             "cfn=(10) XPending\n"
                             "calls=1 0\n"
                             "0 25\n"
                             "ob=(7)\n"
                             "fn=(10)\n"
                             "0 25\n";

// Self costs: the program 1000 + 200 + 40 = 1240; the C library 300 (from
// the program) + 650 (from the driver) + 80 (from the driver's thread) =
// 1030; the driver 4000 + 9000; the JIT's code 350; XCB 500; SDL 60; X11 25.
constexpr std::uint64_t all = 1240 + 1030 + 13000 + 350 + 500 + 60 + 25;
// The program, its memcpy and SDL's own code.
constexpr std::uint64_t own = 1240 + 300 + 60;

// Follows one dump through both sums. Self costs outside the left-out objects are 1240 + 1030 + 60
// = 2330. The driver's calls into the C library return 650 + 80 = 730, which leaves 1600, the
// value of own. The driver's calls into the JIT's code and XCB add nothing to the returned sum,
// because their targets are left out as well.
TEST(InstructionDump, OwnCodeWithoutTheDriversAndTheXLibraries) {
    std::string error;
    // The summary is taken from the constant rather than typed in, so a change to the body's costs
    // has to be made in the sums above as well.
    const std::string dump = std::string(header) + body + "summary: " + std::to_string(all) + "\n";
    const std::optional<DumpTotals> totals = read(dump, &error);
    ASSERT_TRUE(totals.has_value()) << error;
    EXPECT_EQ(totals->all, all);
    EXPECT_EQ(totals->own, own);
    // 16205 in all less 1600 of its own gives 14605.
    EXPECT_EQ(totals->left_out, all - own);
    // The reader strips the leading "Trigger:" and the blanks after it, but keeps callgrind's own
    // "Client Request:" part.
    EXPECT_EQ(totals->trigger, "Client Request: count frame");
}

// Checks that the Ir column is found from the header lines and not assumed. Two position words and
// Ir as the first event put it in the third word: 70 in the line "0x401000 3 70 20 5" and 30 in
// "+4 * 30".
TEST(InstructionDump, InstructionsAmongOtherEvents) {
    // The cache simulation's events after Ir, positions with addresses, and
    // costs with their trailing zeros left out.
    const std::string dump = "events: Ir Dr Dw\n"
                             "positions: instr line\n"
                             "ob=(1) /bin/program\n"
                             "fn=(1) main\n"
                             "0x401000 3 70 20 5\n"
                             "+4 * 30\n"
                             "cob=(2) /usr/lib/libvulkan.so.1\n"
                             "cfn=(2) vkQueueSubmit\n"
                             "calls=1 0x7000 0\n"
                             "+8 * 900 100\n"
                             "ob=(2)\n"
                             "fn=(2)\n"
                             "0x7000 0 900 100\n"
                             "summary: 1000 120 5\n";
    const std::optional<DumpTotals> totals = read(dump);
    ASSERT_TRUE(totals.has_value());
    // The summary has one sum per event, and the first, 1000, belongs to Ir.
    EXPECT_EQ(totals->all, 1000u);
    // 70 + 30 from the program. The 900 after the calls= line is the inclusive cost of the call
    // and is not added, and the 900 in the Vulkan loader's own lines is left out.
    EXPECT_EQ(totals->own, 100u);
}

// Each way for read_dump() to give up has a case here, and each must return nothing and also leave
// a message that tells it from the others in kind.
TEST(InstructionDump, WhatIsNoDumpIsAnError) {
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    // The empty text never enters the reading loop, and the second case has events but no total,
    // so both end at the closing check. The third stops at its events line, which names Dr alone.
    // The last stops at "five", before its summary is reached.
    const Case cases[] = {
        {"empty", "", "no callgrind dump"},
        {"no summary", std::string(header) + "ob=(1) a\nfn=(1) f\n0 5\n", "no callgrind dump"},
        {"no instructions", "events: Dr\nsummary: 5\n", "counts no instructions"},
        {"a cost that is no number", std::string(header) + "ob=(1) a\nfn=(1) f\n0 five\nsummary: 5\n", "no number"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(read(c.text, &error).has_value()) << c.what;
        // Only a fragment of the message is looked for, so the line number and the quoted text
        // around it may change without breaking the test.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

// Pins the rule that the start of the file name decides, whatever the directory or the version
// after the name.
TEST(InstructionDump, ObjectsLeftOut) {
    struct Case {
        const char* object;
        bool left_out;
    };
    // libxcb-shm is caught by the shorter prefix libxcb. The C library, the C++ library and SDL
    // count as the process's own. In the last entry libvulkan appears only in a directory name, so
    // the program is kept. A new prefix in left_out_object() should get an entry here.
    const Case cases[] = {
        {"/usr/lib/x86_64-linux-gnu/libvulkan.so.1.3.239", true},
        {"/work/wt/mesa25/root/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so", true},
        {"/usr/lib/x86_64-linux-gnu/libgallium-25.0.7-2~bpo12+1.so", true},
        {"/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1", true},
        {"/usr/lib/x86_64-linux-gnu/libX11.so.6.4.0", true},
        {"/usr/lib/x86_64-linux-gnu/libxcb-shm.so.0.0.0", true},
        {"???", true},
        {"/usr/lib/x86_64-linux-gnu/libc.so.6", false},
        {"/usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30", false},
        {"/usr/lib/x86_64-linux-gnu/libSDL2-2.0.so.0.2600.5", false},
        {"/work/wt/f3/build/bench/bench/bench_program_frame", false},
        {"/opt/libvulkan-tools/bin/my_program", false},
    };
    for (const Case& c : cases) {
        // EXPECT rather than ASSERT lets the remaining objects be checked after a mismatch, and
        // the object's path is printed to tell which one failed.
        EXPECT_EQ(bench_instructions::left_out_object(c.object), c.left_out) << c.object;
    }
}

} // namespace
