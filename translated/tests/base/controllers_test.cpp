// The controller manager and the gameplay input on game threads: scripted
// pads answer the runtime's controller replacements, the manager's own
// controller thread serves rumble requests, and the pak routines the
// emulation would answer are faked.
#include "harness/game_threads.h"
#include "harness/pads.h"

#include "translated/game/controllers.h"
#include "translated/game/controls.h"
#include "translated/game/flow.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"

#include "nucleon/runtime_callbacks.h"
#include "nucleon/threads.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::controllers;
namespace address_of = korvalis::address_of;
namespace input_record = players::input_record;
using harness::format_call;
using harness::Lines;
using harness::PadRead;

using harness::line;

// Each test scripts its pads and installs its fakes before the game's main thread runs, because
// start-up already probes port 0 and calls the pak init. The checks come after `run` returns: they
// read guest memory through `image` and the recorded calls through `trace()`.
class ControllersTest : public harness::GameThreadsTest {
protected:
    // The pak init of the emulation, faked: `result` on every port.
    harness::Fake& fake_pak_init(std::int32_t result) {
        // The 3 is the number of arguments that go into the trace line: the serial queue, the pak
        // handle and the port.
        return fake_routine("guest_pak_init", address_of::guest_pak_init, 3).returns(result);
    }
    // The game's print routine prints nothing; the controller code calls it
    // through its address, so its calls are traced here.
    void trace_prints(int arg_count) {
        // The print routine takes a format and a varying number of values, so the fake can't tell
        // how many arguments are real. The test states the count: 2 for the start-up message
        // (format and port), 1 for the redetection message (format alone).
        fake_indirect(address_of::debug_print, [arg_count](std::uint8_t* rdram, cpu_context* ctx) {
            std::vector<std::uint32_t> args;
            for (int n = 0; n < arg_count; ++n) {
                args.push_back(arg_u32(rdram, ctx, n));
            }
            harness::trace_line(format_call("debug_print", args));
        });
    }
    // The same, untraced: the emulation's controller pak in port 0.
    void controller_pak_in_port_0() {
        // Answers 0 without adding a trace line, so a test that compares the whole trace sees just
        // the calls it is about.
        fake(address_of::guest_pak_init, [](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, 0); });
    }
    // Runs `body` on the game's main thread after the manager's start-up.
    void run_after_init(std::function<void(std::uint8_t*, cpu_context*)> body) {
        // Start-up and `body` run one after the other on the same guest thread, so `body` finds
        // the pads detected and the controller thread created. Bodies capture locals of the test
        // by reference; the test reads them once `run` has returned.
        run(define_main_thread([body = std::move(body)](std::uint8_t* rdram, cpu_context* ctx) {
            call(rdram, ctx, controllers_init);
            body(rdram, ctx);
        }));
    }
    // The per-port arrays hold one 32-bit word per port, so port 1 of `button_words` is at
    // `button_words + 4`.
    std::uint32_t word(std::uint32_t array, std::uint32_t pad) const { return image.read_word(array + 4 * pad); }
};

TEST_F(ControllersTest, StartUpFindsControllersAndSetsUpRumbleOnARumblePak) {
    // Ports 0 and 2 are connected and 1 and 3 are left out, which gives the pattern 0b0101: bit n
    // stands for port n.
    pads.script(0, {{.rumble_pak = true}});
    pads.script(2, {{}});
    fake_pak_init(11); // the accessory in port 0 is not a controller pak
    trace_prints(2);
    // Stale values are planted first: 99 in port 0's accumulator and 1 in port 1's motor state.
    // The zeros expected below then show that start-up clears these words, rather than that they
    // were zero all along.
    image.word(rumble_accumulator_words, 99).word(motor_state_words + 4, 1);
    run(define_main_thread([](std::uint8_t* rdram, cpu_context* ctx) { call(rdram, ctx, controllers_init); }));

    EXPECT_EQ(image.read_byte(controller_bits), 0b0101);
    EXPECT_EQ(image.read_byte(accessory_bits), 0) << "the pak presence test reports port 0; its pak init says 11";
    EXPECT_EQ(word(rumble_available_words, 0), 1u);
    EXPECT_EQ(word(rumble_accumulator_words, 0), 0u);
    EXPECT_EQ(word(motor_state_words, 1), 0u);
    EXPECT_EQ(image.read_word(pak_handle::at(0) + nucleon::guest_rumble_handle::status), nucleon::rumble_initialized);
    // The whole trace is compared, so this also shows that port 2, though connected, gets no pak
    // init and no message.
    EXPECT_EQ(
        trace(), (Lines {line("guest_pak_init", {serial_queue, pak_handle::at(0), 0}), line("debug_print", {rumble_found_format, 0})}));
    // The controller thread exists and waits for requests.
    EXPECT_EQ(image.read_word(thread_record + nucleon::guest_thread::id), thread_id);
    EXPECT_EQ(image.read_word(thread_record + nucleon::guest_thread::priority), thread_priority);
    EXPECT_EQ(image.read_word(request_queue + nucleon::guest_message_queue::receivers), thread_record);
    // Every serial event reaches the serial queue as message 1.
    EXPECT_EQ(image.read_word(serial_queue + nucleon::guest_message_queue::capacity), 1u);
}

TEST_F(ControllersTest, ReadsConvertTheConnectedPadsOnly) {
    // A script lists one answer per read, in order: first A with the stick at (-60, 40), then A
    // and B with the stick at rest.
    pads.script(0, {{.buttons = button_a, .stick_x = -60, .stick_y = 40}, {.buttons = button_a | button_b}});
    fake_pak_init(0);
    struct Seen {
        std::uint32_t result, pressed;
        std::int32_t x, y;
        // Comparing two vectors of `Seen` in EXPECT_EQ needs this operator.
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    run_after_init([&](std::uint8_t* rdram, cpu_context* ctx) {
        // Pad 1 (never connected) keeps what its words held.
        store_u32(rdram, button_words + 4, 0xABCD);
        // Pad -1 comes first, while port 0's words are still zero, so a read made by mistake would
        // show in them. It also must not use up a scripted answer: the two real reads bring the
        // count of port 0 to exactly 2.
        for (const std::int32_t pad : {-1, 0, 0}) {
            const std::uint32_t result = call(rdram, ctx, read_controllers, pad).v0_u32();
            seen.push_back({result, load_u32(rdram, pressed_button_words), load_s32(rdram, stick_x_words), load_s32(rdram, stick_y_words)});
        }
    });
    // A negative pad reads nothing; A held over two reads is newly pressed once.
    EXPECT_EQ(seen, (std::vector<Seen> {{0, 0, 0, 0}, {1, button_a, -60, 40}, {1, button_b, 0, 0}}));
    EXPECT_EQ(pads.reads(0), 2);
    EXPECT_EQ(word(button_words, 0), button_a | button_b);
    // Newly pressed buttons are those down now and not in the previous word. The second read has A
    // and B down with A in the previous word, which leaves B. Afterwards the previous word has
    // caught up with the current one, ready for the next read.
    EXPECT_EQ(word(previous_button_words, 0), button_a | button_b);
    EXPECT_EQ(word(button_words, 1), 0xABCDu);
    EXPECT_EQ(image.read_half(last_buttons_half), button_a | button_b);
}

// Stick bytes beyond the console stick's range can only come from the read
// data itself: get-read-data is faked to hand them over.
TEST_F(ControllersTest, StickBytesAreSignExtended) {
    // Port 0 must still be scripted as connected, or the read would not convert its data at all;
    // the values themselves come from the fake below.
    pads.script(0, {{}});
    fake_pak_init(0);
    fake(address_of::guest_controller_get_read_data, [](std::uint8_t* rdram, cpu_context* ctx) {
        // The first argument is the address where the routine stores the pad data. Only the first
        // pad's record is filled, which is enough because the checks look at port 0. The bytes
        // 0x80 and 0x7F are the two ends of a signed byte: extended with zeros instead of the
        // sign, 0x80 would read as 128, not -128.
        const std::uint32_t pad = a0(ctx);
        store_u16(rdram, pad + pad_read::buttons, 0);
        store_u8(rdram, pad + pad_read::stick_x, 0x80);
        store_u8(rdram, pad + pad_read::stick_y, 0x7F);
    });
    run_after_init([](std::uint8_t* rdram, cpu_context* ctx) { call(rdram, ctx, read_controllers, 0u); });
    EXPECT_EQ(image.read_s32(stick_x_words), -128);
    EXPECT_EQ(image.read_s32(stick_y_words), 127);
}

// The rumble pulse control on port 0, with the controller thread (priority
// 15, above the caller) serving each request before the next step.
struct RumbleCase {
    // Becomes the suffix of the test's name, so googletest needs it to be unique in the suite and
    // made of letters, digits or underscores.
    const char* name;
    std::vector<std::int32_t> levels;       // one step per level
    // Must be as long as `levels`, since the test records one accumulator per step and compares
    // the two vectors whole.
    std::vector<std::int32_t> accumulators; // after each step
    Lines rumble;
};

// Deriving from the fixture as well as the parameter interface gives the parameterised test the
// scripted pads, the fakes and `run_after_init`.
class RumblePulses : public ControllersTest, public ::testing::WithParamInterface<RumbleCase> {};

TEST_P(RumblePulses, FollowTheLevel) {
    const RumbleCase& c = GetParam();
    pads.script(0, {{.rumble_pak = true}});
    fake_pak_init(11);
    trace_prints(2);
    std::vector<std::int32_t> accumulators;
    run_after_init([&](std::uint8_t* rdram, cpu_context* ctx) {
        for (const std::int32_t level : c.levels) {
            // The level is written straight into its word instead of through `rumble_set_level`,
            // which would store the absolute value. That is how the -80 step reaches
            // `rumble_update` as a negative level and counts as below 6.
            store_u32(rdram, rumble_level_word, static_cast<std::uint32_t>(level));
            call(rdram, ctx, rumble_update);
            accumulators.push_back(load_s32(rdram, rumble_accumulator_words));
        }
    });
    EXPECT_EQ(accumulators, c.accumulators);
    Lines rumble;
    for (const std::string& l : trace()) {
        // Start-up also traces its pak init and its message; only the motor requests are kept for
        // the comparison.
        if (l.rfind("rumble(", 0) == 0) {
            rumble.push_back(l);
        }
    }
    EXPECT_EQ(rumble, c.rumble);
}

RumbleCase level_six() {
    // 6³ >> 9 = 0: four per step; at 256 the next step runs the motor for one step.
    RumbleCase c {"Six", std::vector<std::int32_t>(66, 6), {}, {"rumble(0, 1)", "rumble(0, 0)"}};
    // The 66 steps are 64 that climb from 4 to 256, one that finds 256, starts the motor and takes
    // 256 off to leave 0, and one that stops the motor and adds 4 again. Changing the step count
    // means changing this list with it.
    for (std::int32_t a = 4; a <= 256; a += 4) {
        c.accumulators.push_back(a);
    }
    c.accumulators.push_back(0);
    c.accumulators.push_back(4);
    return c;
}

// A step that finds at least 256 runs the motor and subtracts 256; otherwise the motor is off and
// the step adds the cubed level shifted right by 9, plus 4. For level 70 that is 669 + 4 = 673:
// the steps give 673, 417 (on), 161 (still on), 161 + 673 = 834 (off), 578 (on). A request goes
// out only when the motor's state changes, hence three requests for five steps.
INSTANTIATE_TEST_SUITE_P(Levels, RumblePulses,
    ::testing::Values(level_six(),
        // 70³ >> 9 = 669.
        RumbleCase {"Seventy", {70, 70, 70, 70, 70}, {673, 417, 161, 834, 578}, {"rumble(0, 1)", "rumble(0, 0)", "rumble(0, 1)"}},
        // Above 70 the motor runs (once started, nothing more); below 6 it stops.
        RumbleCase {"SeventyOneThenFive", {71, 71, 5, 5, -80}, {0, 0, 0, 0, 0}, {"rumble(0, 1)", "rumble(0, 0)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllersTest, NoRumbleWithoutARumblePak) {
    pads.script(0, {{}});
    fake_pak_init(0); // the emulation's controller pak
    run_after_init([](std::uint8_t* rdram, cpu_context* ctx) {
        // Level 100 would run the motor without a pause if a rumble pak were there, so a trace
        // with just the pak init shows that no request was sent.
        store_u32(rdram, rumble_level_word, 100);
        call(rdram, ctx, rumble_update);
    });
    EXPECT_EQ(word(rumble_available_words, 0), 0u);
    EXPECT_EQ(image.read_byte(accessory_bits), 1) << "a controller pak keeps its bit";
    EXPECT_EQ(trace(), (Lines {line("guest_pak_init", {serial_queue, pak_handle::at(0), 0})}));
}

// Redetection: what port 0's accessory turns out to be.
TEST_F(ControllersTest, ReprobeReportsPortZerosAccessory) {
    struct Case {
        const char* name;
        std::int32_t pak_init;
        bool rumble_pak;
        std::int32_t result;
        std::uint8_t accessory_bits;
        std::uint32_t rumble_available;
    };
    // The cases run one after another in a single guest run, so `accessory_bits` enters each case
    // as the previous one left it. Only a pak init result of 11 leads on to the rumble test, which
    // separates -1 from -2; another failure, such as 5, reports 0 and leaves the bit set.
    const Case cases[] = {
        {"controller pak", 0, false, 1, 1, 0},
        {"pak init fails otherwise", 5, false, 0, 1, 0},
        {"neither pak", 11, false, -1, 0, 0},
        {"rumble pak", 11, true, -2, 0, 1},
    };
    // The start-up's pak init first, then one per redetection.
    std::vector<std::uint32_t> pak_results {0};
    // The fake hands out its results in call order, so this list must follow the order of `cases`.
    // The leading 0 is used up by start-up; without it each case would get its neighbour's result.
    for (const Case& c : cases) {
        pak_results.push_back(static_cast<std::uint32_t>(c.pak_init));
    }
    fake_routine("guest_pak_init", address_of::guest_pak_init, 3).returns_each(pak_results);
    trace_prints(1);
    pads.script(0, {{}});
    std::vector<std::int32_t> results;
    std::vector<std::uint32_t> bits, available;
    run_after_init([&](std::uint8_t* rdram, cpu_context* ctx) {
        for (const Case& c : cases) {
            // The device-info answer of port 0 (read by the rumble init).
            pads.script(0, {{.rumble_pak = c.rumble_pak}});
            // 7 is a value the redetection doesn't produce, so both the expected 0 and the
            // expected 1 prove that the word was written.
            store_u32(rdram, rumble_available_words, 7);
            results.push_back(call(rdram, ctx, controller_reprobe).v0_s32());
            bits.push_back(load_u8(rdram, accessory_bits));
            available.push_back(load_u32(rdram, rumble_available_words));
        }
    });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(results[i], cases[i].result) << cases[i].name;
        EXPECT_EQ(bits[i], cases[i].accessory_bits) << cases[i].name;
        EXPECT_EQ(available[i], cases[i].rumble_available) << cases[i].name;
    }
    // The rumble pak case is last in the table, so its message must be the last line of the trace.
    EXPECT_EQ(trace().back(), line("debug_print", {reprobe_rumble_format}));
}

// Routines nothing calls: the accessory probes and the read without the lock.
TEST_F(ControllersTest, ProbesAndTheUnlockedRead) {
    pads.script(0, {{.buttons = button_start, .rumble_pak = true}});
    pads.script(1, {{}});
    // One result for each of the three calls below, in order: the manager's init, the reinit and
    // the accessory probe. The call count of 3 further down shows that none of them made a second
    // pak init for port 1, although a pad is connected there.
    harness::Fake& pak_init = fake_routine("guest_pak_init", address_of::guest_pak_init, 3).returns_each({0, 10, 10});
    std::vector<std::uint32_t> bits;
    std::uint32_t unlocked = 0;
    run(define_main_thread([&](std::uint8_t* rdram, cpu_context* ctx) {
        call(rdram, ctx, controller_manager_init); // pak init 0: a controller pak
        call(rdram, ctx, pak_reinit_all);          // 10: the accessory is not one
        bits.push_back(load_u8(rdram, accessory_bits));
        // Port 0's status record reports its accessory: pak init again (10).
        // Port 1's reports none: no pak init there.
        call(rdram, ctx, controller_probe_accessories);
        bits.push_back(load_u8(rdram, accessory_bits));
        unlocked = call(rdram, ctx, read_controllers_unlocked, 0u).v0_u32();
    }));
    EXPECT_EQ(bits, (std::vector<std::uint32_t> {0, 0}));
    EXPECT_EQ(pak_init.arguments().back(), (std::vector<std::uint32_t> {serial_queue, pak_handle::at(0), 0}));
    EXPECT_EQ(pak_init.calls(), 3u);
    // Bits 0 and 1: the result is the pattern of connected pads, not a plain success flag.
    EXPECT_EQ(unlocked, 0b0011u);
    EXPECT_EQ(word(button_words, 0), button_start);
    EXPECT_EQ(image.read_word(lock_created_word), 0u) << "the unlocked read never creates the lock";
}

// ---- Console SDK routines of the block and the words nobody calls ---------------

class ControllerRoutinesTest : public harness::TranslatedTest {};

TEST_F(ControllerRoutinesTest, PakChecksumsKeepSixteenBits) {
    // The two results lie at offsets 0x40 and 0x42, past the 28 bytes (0x1C) being summed, so
    // writing them can't change the input.
    constexpr std::uint32_t block = 0x80300000u, sum = 0x80300040u, complement = 0x80300042u;
    // The results start out nonzero to show that the routine overwrites them instead of adding to
    // them. 28 bytes are 14 halfwords; for a zero block each complement is 0xFFFF, and 14 x 0xFFFF
    // = 0xDFFF2, of which 0xFFF2 is kept.
    image.fill(block, 28, 0).half(sum, 0x1234).half(complement, 0x5678);
    EXPECT_EQ(call(sdk_pak_id_checksum, harness::Args().arg(block).arg(sum).arg(complement)).v0(), 0);
    EXPECT_EQ(image.read_half(sum), 0);
    EXPECT_EQ(image.read_half(complement), 0xFFF2) << "14 x 0xFFFF kept to 16 bits";

    image.fill(block, 300, 0xFF);
    // 300 x 255 = 76500 doesn't fit in 16 bits, so 76500 - 65536 = 10964 is expected. A negative
    // count sums nothing and gives 0.
    EXPECT_EQ(call(sdk_pak_byte_sum, harness::Args().arg(block).arg(300)).v0(), (300 * 255) & 0xFFFF);
    EXPECT_EQ(call(sdk_pak_byte_sum, harness::Args().arg(block).arg(-1)).v0(), 0);
}

TEST_F(ControllerRoutinesTest, ReadRequestForEachController) {
    // The buffer is filled with 0xAA so that a byte the routine fails to write stands out; the
    // expected contents are zero outside the requests, the end marker and the status.
    image.fill(pif_buffer, pif_buffer_size, 0xAA).byte(max_controllers, 2);
    call(sdk_pack_read_request);
    std::vector<std::uint8_t> expected(pif_buffer_size, 0);
    const std::uint8_t request[] = {0xFF, 0x01, 0x04, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int c = 0; c < 2; ++c) {
        // Each controller takes 8 bytes, so two of them fill offsets 0 to 15 and the end marker
        // goes to 2 x 8 = 16. With another controller count the marker moves too.
        std::copy(std::begin(request), std::end(request), expected.begin() + 8 * c);
    }
    expected[16] = 0xFE;
    expected[pif_buffer_size - 1] = 1; // the status word
    EXPECT_EQ(image.read_bytes(pif_buffer, pif_buffer_size), expected);
}

TEST_F(ControllerRoutinesTest, RumbleLevelIsStoredAsItsAbsoluteValue) {
    call(rumble_set_level, harness::Args().arg(-80));
    EXPECT_EQ(image.read_s32(rumble_level_word), 80);
    call(rumble_set_level, harness::Args().arg(70));
    EXPECT_EQ(image.read_s32(rumble_level_word), 70);
}

TEST_F(ControllerRoutinesTest, PadConnectedFromTheBitPattern) {
    image.byte(controller_bits, 0b0101);
    // The test asks for a nonzero result rather than for 1, so callers should treat the value as
    // true or false and nothing more.
    EXPECT_NE(call(pad_is_connected, harness::Args().arg(2)).v0(), 0);
    EXPECT_EQ(call(pad_is_connected, harness::Args().arg(1)).v0(), 0);
}

// ---- Gameplay input ---------------------------------------------------------------

class GameplayInputTest : public ControllersTest {};

TEST_F(GameplayInputTest, ButtonWordFromButtonsAndStick) {
    // `flag` is the second argument of `read_gameplay_input`. `x_after` and `y_after` are the
    // stick words once the read is done, which differ from the scripted stick when an axis is
    // snapped to zero.
    struct Case {
        const char* name;
        PadRead pad;
        std::uint32_t flag;
        std::uint32_t expected;
        std::int32_t x_after, y_after;
    };
    // Snapping and the dead zone are separate: at (60, 7) the small axis is set to 0 in memory,
    // while x = 20 gives no direction but stays 20. The flag moves the stick between the two
    // direction groups; the D-pad and C buttons keep their own group. The last case also presses
    // Z, which has no bit in the expected word.
    const Case cases[] = {
        {"stick (60, 7) snaps to x", {.stick_x = 60, .stick_y = 7}, 0, game_right, 60, 0},
        {"stick (60, 8) keeps both", {.stick_x = 60, .stick_y = 8}, 0, game_right, 60, 8},
        {"stick (7, -60) snaps to y", {.stick_x = 7, .stick_y = -60}, 0, game_down, 0, -60},
        {"x 20 is inside the dead zone", {.stick_x = 20}, 0, 0, 20, 0},
        {"x 21", {.stick_x = 21}, 0, game_right, 21, 0},
        {"x -21", {.stick_x = -21}, 0, game_left, -21, 0},
        {"diagonal", {.stick_x = -40, .stick_y = 40}, 0, game_left | game_up, -40, 40},
        {"stick up, flag 0", {.stick_y = 40}, 0, game_up, 0, 40},
        {"stick up, flag 1", {.stick_y = 40}, 1, game_second_up, 0, 40},
        {"C-up, flag 0", {.buttons = button_c_up}, 0, game_second_up, 0, 0},
        {"D-up, flag 1", {.buttons = button_d_up}, 1, game_up, 0, 0},
        {"every other button",
            {.buttons = button_a | button_b | button_start | button_z | button_d_down | button_d_left | button_d_right | button_c_down |
                    button_c_left | button_c_right},
            0, game_a | game_b | game_start | game_down | game_left | game_right | game_second_down | game_second_left | game_second_right,
            0, 0},
    };
    std::vector<PadRead> reads;
    for (const Case& c : cases) {
        reads.push_back(c.pad);
    }
    pads.script(0, reads);
    controller_pak_in_port_0();
    std::vector<std::uint32_t> words;
    std::vector<std::int32_t> sticks;
    run_after_init([&](std::uint8_t* rdram, cpu_context* ctx) {
        for (const Case& c : cases) {
            // Each call takes the next scripted answer, so `reads` and this loop must go through
            // `cases` in the same order. The stick words are saved at once because the next read
            // overwrites them; they land at 2i and 2i + 1.
            words.push_back(call(rdram, ctx, read_gameplay_input, 0u, c.flag).v0_u32());
            sticks.push_back(load_s32(rdram, stick_x_words));
            sticks.push_back(load_s32(rdram, stick_y_words));
        }
    });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(words[i], cases[i].expected) << cases[i].name;
        EXPECT_EQ(sticks[2 * i], cases[i].x_after) << cases[i].name;
        EXPECT_EQ(sticks[2 * i + 1], cases[i].y_after) << cases[i].name;
    }
}

TEST_F(GameplayInputTest, ShoulderButtonsAreViewControls) {
    // The six reads are L+R pressed, L+R held, nothing, L pressed, L held, R pressed. The first
    // flips the toggle from 0 to 1 and the second must not flip it back. The fourth and sixth each
    // cycle the view, which makes the two trace lines.
    pads.script(0,
        {{.buttons = button_l | button_r}, {.buttons = button_l | button_r}, {}, {.buttons = button_l}, {.buttons = button_l},
            {.buttons = button_r}});
    pads.script(2, {{}});
    controller_pak_in_port_0();
    fake_routine("view_mode_cycle", address_of::view_mode_cycle, 2);
    std::vector<std::uint32_t> toggles;
    // Starts at a value other than the expected 0, so the check can't pass merely because the
    // variable was never set.
    std::uint32_t unconnected = 0xFFFF;
    std::uint32_t mask = 0;
    run_after_init([&](std::uint8_t* rdram, cpu_context* ctx) {
        for (int read = 0; read < 6; ++read) {
            call(rdram, ctx, read_gameplay_input, 0u, 0u);
            toggles.push_back(load_u32(rdram, view_toggle_word));
        }
        unconnected = call(rdram, ctx, read_gameplay_input, 1u, 0u).v0_u32();
        mask = load_u32(rdram, connected_pad_mask);
    });
    // L and R newly pressed together flip the toggle; held, nothing; L or R
    // alone newly pressed cycles the view.
    EXPECT_EQ(toggles, (std::vector<std::uint32_t> {1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(trace(), (Lines {"view_mode_cycle(1, 0)", "view_mode_cycle(1, 0)"}));
    EXPECT_EQ(unconnected, 0u);
    EXPECT_EQ(mask, 0b0101u) << "the bit pattern is stored even for a pad that is not connected";
}

// input_read_buttons: on most front-end screens the partner pad drives the
// same record; the stick's group follows the record's flag outside the
// front end only.
TEST_F(GameplayInputTest, InputRecordsFollowTheirPadAndPartner) {
    constexpr std::uint32_t some_screen = 0x80077000u;
    struct Case {
        const char* name;
        std::uint32_t screen;
        std::uint32_t expected;
    };
    // The record's flag is 1, so outside the front end the stick at x = 50 gives
    // `game_second_right`. On front-end screens the flag is ignored and the stick gives
    // `game_right`; there pad 2, the partner of pad 0, adds its B, except on a single-pad screen.
    const Case cases[] = {
        {"outside the front end", 0, game_a | game_second_right},
        {"on a front-end screen", some_screen, game_a | game_right | game_b},
        {"on a single-pad screen", flow::single_pad_screens[1], game_a | game_right},
    };
    pads.script(0, {{.buttons = button_a, .stick_x = 50}});
    pads.script(2, {{.buttons = button_b}});
    controller_pak_in_port_0();
    const std::uint32_t record = players::player_record::at(0) + players::player_record::input;
    image.word(record + input_record::flags, 1).word(record + input_record::pad, 0);
    struct Seen {
        std::uint32_t current, pressed, previous, held, pressed_copy;
    };
    std::vector<Seen> seen;
    run_after_init([&](std::uint8_t* rdram, cpu_context* ctx) {
        for (const Case& c : cases) {
            store_u32(rdram, flow::current_menu_screen, c.screen);
            // The previous word is reset to A before each call, so A always counts as held and
            // drops out of the pressed word. Without the reset, the third case would find
            // `game_right` still there from the second and report nothing newly pressed.
            store_u32(rdram, record + input_record::previous, game_a);
            call(rdram, ctx, input_read_buttons, record);
            seen.push_back({load_u32(rdram, record + input_record::current), load_u32(rdram, record + input_record::pressed),
                load_u32(rdram, record + input_record::previous), load_u32(rdram, record + input_record::held_buttons),
                load_u32(rdram, record + input_record::pressed_copy)});
        }
    });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::uint32_t e = cases[i].expected;
        EXPECT_EQ(seen[i].current, e) << cases[i].name;
        EXPECT_EQ(seen[i].previous, e) << cases[i].name;
        EXPECT_EQ(seen[i].held, e) << cases[i].name;
        EXPECT_EQ(seen[i].pressed, e & ~game_a) << cases[i].name;
        EXPECT_EQ(seen[i].pressed_copy, e & ~game_a) << cases[i].name;
    }
    // The sequence recogniser ran on the record: its buttons are the last it saw.
    EXPECT_EQ(image.read_word(korvalis::game::controls::previous_buttons_word), cases[2].expected);
}

class InputRecordsTest : public harness::TranslatedTest {};

TEST_F(InputRecordsTest, RecordsTakeTheirPadOnlyWhenItIsConnected) {
    // No guest threads run in this fixture, so the connected pattern is set by hand. Only pad 0 is
    // connected.
    image.byte(controller_bits, 0b0001);
    const std::uint32_t player1 = players::player_record::at(0) + players::player_record::input;
    const std::uint32_t player2 = players::player_record::at(1) + players::player_record::input;
    const std::uint32_t shared = flow::game_record::field(flow::game_record::input_copy);
    // A stale pad number is planted in the second player's record, so the 0 expected after the
    // init shows that it was replaced.
    image.word(player2 + input_record::pad, 3);
    call(input_records_init);
    for (const std::uint32_t r : {player1, player2, shared}) {
        EXPECT_EQ(image.read_word(r + input_record::pad), 0u) << "pad 2 is not connected";
        EXPECT_EQ(image.read_word(r + input_record::mapping_set), mapping_sets);
    }
    for (const std::uint32_t r : {player1, player2, shared}) {
        EXPECT_EQ(image.read_s32(r + input_record::pending_action), -1) << "its sequence state is reset";
    }

    image.byte(controller_bits, 0b0100);
    // With pad 2 now connected the record takes it, where before it fell back to pad 0. The
    // mapping set is stored as an address: set 2 starts two set sizes after `mapping_sets`.
    call(input_record_setup, harness::Args().arg(player2).arg(2).arg(2));
    EXPECT_EQ(image.read_word(player2 + input_record::pad), 2u);
    EXPECT_EQ(image.read_word(player2 + input_record::mapping_set), mapping_sets + 2 * mapping_set_size);
}

TEST_F(InputRecordsTest, ZTriggerAndItsStickOffsets) {
    // The offsets are the stick value x 2048 / 80: y = 40 gives exactly 1024, while x = -41 gives
    // -1049.6, which tells truncation (-1049) from rounding down (-1050).
    image.word(stick_x_words, static_cast<std::uint32_t>(-41)).word(stick_y_words, 40);
    image.word(z_offset_y_word, 5).word(z_offset_x_word, 6);
    EXPECT_EQ(call(pad_z_trigger_held).v0(), 0);
    EXPECT_EQ(call(z_stick_offset_xy).v0(), 6) << "without Z nothing changes";
    EXPECT_EQ(call(z_stick_offset_y).v0(), 5);

    // A is held along with Z to show that the other button is masked out and that the result is 1,
    // not the raw button bit.
    image.word(button_words, button_z | button_a);
    EXPECT_EQ(call(pad_z_trigger_held).v0(), 1);
    EXPECT_EQ(call(z_stick_offset_xy).v0(), -1049) << "-41 x 2048 / 80 truncates toward zero";
    EXPECT_EQ(image.read_s32(z_offset_y_word), 1024);
    EXPECT_EQ(call(z_stick_offset_y).v0(), 1024);
    EXPECT_EQ(image.read_s32(z_offset_x_word), 1024);
}

} // namespace
