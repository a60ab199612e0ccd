// The driver tick and its command queue, and the driver's ROM file layer,
// callbacks and status maps.
#include "audio/driver_fixture.h"

#include "translated/game/routines.h"

#include "romtools/rom_builder.h"
#include "talvex/game_registry.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

namespace driver_test {
namespace {

using harness::Args;
using harness::Lines;
using namespace korvalis::game::audio;
namespace address_of = korvalis::address_of;

// Recording handlers for command types 0-3 (a scratch table): each reads
// `arg_bytes[type]` argument bytes and notes "<type>:<first byte>".
constexpr std::uint32_t recording_handlers = 0x80400600u; // 8 bytes apart
// Guest address where push() lays out argument bytes for command_push_args to copy into the queue.
// It is rewritten by each push, so the tests rely on the bytes having been copied by the time the
// call returns.
constexpr std::uint32_t arg_source = 0x80408000u;

// Drives the driver through its own routines: push() queues commands, tick() dispatches them, and
// the handlers installed by SetUp append one line per run to `ran`. Tests then compare `ran` with
// the queue's words in guest memory, so order, loss and leftover state all show.
class DriverTickTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_TRUE(load_bank());                              // the sequence tick's records
        image.bytes(channel_at(0) + sound_channel::type, {1}); // its tick runs channel 0's type: the recording one
        type_calls.clear();
        // With this word at 0 a tick advances the clock but leaves the queue alone, so tests that
        // expect commands to run need it set.
        image.word(tick_running, 1);
        for (std::uint32_t type = 0; type < 4; ++type) {
            // A table entry is a 4-byte handler address indexed by command type. Type 2, for
            // example, gets 0x80400600 + 16 = 0x80400610.
            image.word(command_table + 4 * type, recording_handlers + 8 * type);
            fake(recording_handlers + 8 * type, [this, type](std::uint8_t* mem, cpu_context* ctx) {
                // The pop writes to guest memory, so the handler needs a guest buffer. The frame
                // has 8 bytes, which bounds what `arg_bytes` may ask for.
                talvex::GuestStackFrame frame(mem, ctx, 8);
                std::string line = std::to_string(type);
                if (arg_bytes[type] != 0) {
                    // Arguments are stored back to back with no length of their own. A handler has
                    // to consume exactly what was pushed for its command, or the next handler
                    // starts reading at the wrong byte.
                    talvex::call(mem, ctx, command_pop_args, frame.data(), arg_bytes[type]);
                    line += ":" + std::to_string(talvex::load_u8(mem, frame.data()));
                }
                ran.push_back(line);
                // The hook runs after the arguments are popped and the line is noted, so anything
                // it queues or changes cannot alter this command's own record.
                if (on_run[type]) {
                    on_run[type](mem, ctx);
                }
            });
        }
    }
    // Queues one command the way game code does: the type first, then its arguments, which belong
    // to the command pushed last. An empty list skips the second call.
    void push(std::uint32_t type, std::initializer_list<std::uint8_t> args) {
        call(command_push, Args().arg(type));
        if (args.size() != 0) {
            image.bytes(arg_source, args);
            call(command_push_args, Args().arg(arg_source).arg(static_cast<std::uint32_t>(args.size())));
        }
    }

    // Bytes each type's handler pops, indexed by type. A test that pushes another amount must
    // change the entry or move the read pointer itself.
    std::uint32_t arg_bytes[4] = {1, 1, 4, 1};
    std::function<void(std::uint8_t*, cpu_context*)> on_run[4];
    Lines ran;
};

TEST_F(DriverTickTest, FiveHundredTwelveCommandsRunAndLaterOnesOfTheTickAreIgnored) {
    // Three more pushes than the queue holds. The argument is the low byte of the index, which
    // makes the surviving commands recognisable.
    for (std::uint32_t i = 0; i < 515; ++i) {
        push(0, {static_cast<std::uint8_t>(i)});
    }
    EXPECT_EQ(image.read_word(command_count), 512u);
    EXPECT_EQ(image.read_word(command_overflow), 1u);
    EXPECT_EQ(image.read_word(command_write), command_args + 512) << "the ignored ones' arguments are not copied";
    tick();
    ASSERT_EQ(ran.size(), 512u);
    EXPECT_EQ(ran.front(), "0:0");
    // The last accepted index is 511, whose low byte is 255. Had the three extra commands been
    // taken, the last line would be 514 & 0xFF = 2.
    EXPECT_EQ(ran.back(), "0:255");
    EXPECT_EQ(image.read_word(command_count), 0u);
    EXPECT_EQ(image.read_word(command_overflow), 0u);
    // The dispatch rewinds the write pointer to the start of the argument area, so each tick's
    // commands have the whole area again.
    EXPECT_EQ(image.read_word(command_write), command_args);
    push(1, {7});
    EXPECT_EQ(image.read_word(command_count), 1u) << "the queue takes commands again";
}

// The last command's second argument finds 3 bytes of room for 4: it is
// dropped (its first argument, already copied, is never read), and so is
// the next one.
TEST_F(DriverTickTest, AnArgumentWithoutRoomDropsItsCommand) {
    arg_bytes[2] = 4;
    call(command_push, Args().arg(3));
    // Only the length matters here: the bytes behind arg_source are not checked. The area holds
    // 8192 bytes, so 8184 leaves the 8 named.
    call(command_push_args, Args().arg(arg_source).arg(8184)); // 8 bytes of room left
    push(2, {0xA1, 0xA2, 0xA3, 0xA4});                         // 4 left
    call(command_push, Args().arg(2));
    image.bytes(arg_source, {0xB1});
    call(command_push_args, Args().arg(arg_source).arg(1)); // 3 left
    call(command_push_args, Args().arg(arg_source).arg(4)); // does not fit
    EXPECT_EQ(image.read_word(command_overflow), 1u);
    // The first two commands stay counted. The third was counted when pushed and is taken back
    // when its second argument fails.
    EXPECT_EQ(image.read_word(command_count), 2u);
    // 8184 + 4 + 1 = 8189. The failed copy would have ended at 8193, one past the area, and it
    // moves the pointer not even partly.
    EXPECT_EQ(image.read_word(command_write), command_args + 8189);
    // One byte would still fit, but the overflow word is set, so the command is refused until a
    // tick clears it.
    push(1, {5});
    EXPECT_EQ(image.read_word(command_count), 2u);
    // Popping 8184 bytes would overrun the handler's 8-byte frame, so type 3 pops none and its
    // hook moves the read pointer instead.
    arg_bytes[3] = 0;
    on_run[3] = [](std::uint8_t* mem, cpu_context*) { // skips its 8184 bytes
        talvex::store_u32(mem, korvalis::game::audio::command_read, talvex::load_u32(mem, korvalis::game::audio::command_read) + 8184);
    };
    tick();
    // 161 is 0xA1, the first byte of the surviving type 2 command. Seeing it proves that the read
    // pointer landed exactly behind the big argument.
    EXPECT_EQ(ran, (Lines {"3", "2:161"}));
}

TEST_F(DriverTickTest, ACommandQueuedByAHandlerRunsInTheSameDispatch) {
    on_run[1] = [this](std::uint8_t*, cpu_context*) { push(0, {42}); };
    push(1, {1});
    push(3, {3});
    tick();
    // The new command joins the end of the queue, behind type 3, which was already waiting. The
    // dispatch must therefore follow the count as it grows rather than a count taken at the start.
    EXPECT_EQ(ran, (Lines {"1:1", "3:3", "0:42"}));
    EXPECT_EQ(image.read_word(command_count), 0u);
}

TEST_F(DriverTickTest, TheClockCountsEveryTickAndCommandsWaitWhileItIsHalted) {
    image.word(tick_running, 0);
    push(1, {9});
    clear_trace();
    for (int i = 0; i < 120; ++i) {
        EXPECT_EQ(call(driver_tick).v0_u32(), 0u);
    }
    // One tick is 1000/120 ms, kept in 16.16 as 8 + 21845/65536 with the remainder cut off. After
    // 120 ticks that is 65535960/65536, so 999 whole ms and a fraction of 65496, just short of a
    // full second.
    EXPECT_EQ(image.read_word(clock_ms), 999u);
    EXPECT_EQ(image.read_word(clock_frac), 65496u);
    EXPECT_EQ(image.read_word(tick_count), 120u);
    EXPECT_EQ(ran, Lines {});
    EXPECT_EQ(image.read_word(command_count), 1u) << "the queue is kept";
    EXPECT_EQ(type_ticks, 0) << "no sequence tick";

    image.word(clock_ms, 0).word(clock_frac, 0).word(tick_running, 1);
    for (int i = 0; i < 3; ++i) {
        tick();
    }
    EXPECT_EQ(image.read_word(clock_ms), 24u);
    // Three fractions of 21845 add up to 65535, one below the carry, so the milliseconds stay at 3
    // x 8 = 24.
    EXPECT_EQ(image.read_word(clock_frac), 65535u);
    // The command pushed while halted runs on the first of the three ticks and is not repeated by
    // the other two.
    EXPECT_EQ(ran, (Lines {"1:9"}));
    EXPECT_EQ(type_ticks, 3) << "a sequence tick each";
}

// ---- The ROM file, callbacks and status maps ---------------------------------------

constexpr std::uint32_t file_rom = 0x200000u;
constexpr std::uint32_t read_to = 0x80408100u;

// The ROM holds a ramp from file_rom on, so a byte read back gives the low 8 bits of the offset it
// came from. The 0x200 bytes cover two rounds of the ramp.
class DriverFileTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        std::vector<std::uint8_t> bytes(0x200);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(i);
        }
        talvex::set_rom(romtools::RomBuilder().rom_bytes(file_rom, bytes).build().bytes);
        open_rom_reads();
    }
    // Reads one byte and so also moves the file position on by one, which the expected values of
    // consecutive calls have to include.
    std::uint8_t read_byte_at(std::uint32_t file) {
        EXPECT_EQ(call(rom_file_read, Args().arg(read_to).arg(1).arg(file)).v0_u32(), 1u);
        return image.read_byte(read_to);
    }
};

TEST_F(DriverFileTest, SeekModesMoveFromTheStartOrTheCurrentPositionOrNotAtAll) {
    const std::uint32_t file = call(rom_file_open, Args().arg(file_rom)).v0_u32();
    EXPECT_EQ(file, rom_file_record);
    EXPECT_EQ(call(rom_file_read, Args().arg(read_to).arg(8).arg(file)).v0_u32(), 8u);
    EXPECT_EQ(image.read_bytes(read_to, 8), (std::vector<std::uint8_t> {0, 1, 2, 3, 4, 5, 6, 7}));
    // The position is reported as a ROM address, not as an offset from the start of the file.
    EXPECT_EQ(call(rom_file_tell, Args().arg(file)).v0_u32(), file_rom + 8);
    struct Case {
        std::uint32_t offset, mode;
        std::uint8_t next;
    };
    // The cases share one position. Seeking to 0x10 and reading leaves 0x11, mode 1 adds 4 and
    // reads 0x15, mode 2 ignores 0x99 and reads 0x16, and mode 0 returns to the start.
    for (const Case& c : {Case {0x10, 0, 0x10}, Case {4, 1, 0x15}, Case {0x99, 2, 0x16}, Case {0, 0, 0}}) {
        EXPECT_EQ(call(rom_file_seek, Args().arg(file).arg(c.offset).arg(c.mode)).v0_u32(), 0u);
        EXPECT_EQ(read_byte_at(file), c.next) << "mode " << c.mode;
    }
}

TEST_F(DriverFileTest, OpeningASecondFileMovesTheFirst) {
    const std::uint32_t first = call(rom_file_open, Args().arg(file_rom)).v0_u32();
    // There is one file record, so this open overwrites the base and position that `first` refers
    // to.
    call(rom_file_open, Args().arg(file_rom + 0x100));
    EXPECT_EQ(read_byte_at(first), 0x00) << "the first file reads at the second one's offset: 0x100 wraps the byte to 0";
    EXPECT_EQ(read_byte_at(first), 0x01);
    EXPECT_EQ(image.read_word(rom_file_record + rom_file::base), file_rom + 0x100);
}

TEST_F(DriverFileTest, AReadBeforeTheAudioManagerExistsDeliversNothing) {
    image.word(dma_ready_word, 0);
    const std::uint32_t file = call(rom_file_open, Args().arg(file_rom)).v0_u32();
    // A pattern that a zeroing or partial read would disturb, so the check below proves the buffer
    // was not written.
    image.fill(read_to, 4, 0xEE);
    EXPECT_EQ(call(rom_file_read, Args().arg(read_to).arg(4).arg(file)).v0_u32(), 0u);
    EXPECT_EQ(image.read_word(read_to), 0xEEEEEEEEu);
    EXPECT_EQ(call(rom_file_tell, Args().arg(file)).v0_u32(), file_rom + 4) << "the position moves on all the same";
}

TEST_F(DriverFileTest, TheDecompressionCallbackGetsTheKindByteAndItsArguments) {
    EXPECT_EQ(call(driver_decompress, Args().arg(1).arg(2).arg(3).arg(4).arg(5)).v0(), -1) << "no callback";
    constexpr std::uint32_t callback = 0x80400500u;
    fake_routine("inflate", callback, 5).returns(7);
    call(driver_set_decompress_callback, Args().arg(callback));
    clear_trace();
    // Only the low byte of the first argument is passed on: 0x301 arrives as 1. The other four go
    // through unchanged, and the callback's result is returned.
    EXPECT_EQ(call(driver_decompress, Args().arg(0x301).arg(file_rom).arg(0x38).arg(read_to).arg(1000)).v0(), 7);
    EXPECT_EQ(trace(), (Lines {harness::format_call("inflate", std::vector<std::uint32_t> {1, file_rom, 0x38, read_to, 1000})}));
}

TEST_F(DriverFileTest, TheMessageCallbackGetsTheFirstThreeArguments) {
    call(driver_message, Args().arg(1).arg(2).arg(3)); // none set: nothing happens
    constexpr std::uint32_t callback = 0x80408300u;
    fake_routine("message", callback, 3);
    call(driver_set_message_callback, Args().arg(callback));
    clear_trace();
    call(driver_message, Args().arg(0x80408200u).arg(2).arg(3));
    EXPECT_EQ(trace(), (Lines {harness::format_call("message", std::vector<std::uint32_t> {0x80408200u, 2, 3})}));
}

TEST_F(DriverFileTest, StatusMapsShowTheRecordsInUseUpTo127) {
    image.fill(instance_map, status_map_bytes, 0xEE);
    EXPECT_EQ(call(debug_instance_map).v0_u32(), instance_map);
    EXPECT_EQ(image.read_byte(instance_map), 0xEE) << "untouched without a driver state";
    EXPECT_EQ(call(debug_channel_volume, Args().arg(0)).v0(), -1);

    // The three record arrays share this address. Each map is built before the next block writes
    // its own flags, so the overlap does no harm as long as that order is kept.
    constexpr std::uint32_t records = 0x80500000u;
    image.word(driver_state_ptr, driver_state_record)
        .word(driver_state_record + driver_state::instances, records)
        .word(driver_state_record + driver_state::channels, records)
        .word(driver_state_record + driver_state::voices, records)
        .word(driver_config::global(driver_config::instance_count), 200)
        .word(driver_config::global(driver_config::channel_count), 3)
        .word(driver_config::global(driver_config::voice_count), 4);
    // Index 126 is the last one a 127-character map can show, so its flag tests the upper edge.
    // The configured count of 200 goes well beyond it.
    image.byte(records + sound_instance::size * 1, 0x80).byte(records + sound_instance::size * 126, 0x80);
    call(debug_instance_map);
    const std::string map = image.read_string(instance_map);
    EXPECT_EQ(map.size(), 127u);
    EXPECT_EQ(map.substr(0, 3), "010");
    EXPECT_EQ(map.back(), '1');

    image.byte(records + sound_channel::size * 2, 0x80).byte(records + sound_channel::size * 2 + sound_channel::volume, 77);
    call(debug_channel_map);
    EXPECT_EQ(image.read_string(channel_map), "001");
    EXPECT_EQ(call(debug_channel_volume, Args().arg(2)).v0(), 77);

    // Clears what the instance and channel steps left in the shared memory, which could otherwise
    // appear as voices in use.
    image.fill(records, 4 * driver_voice::size, 0)
        .byte(records + driver_voice::size * 1, 0x80)
        .byte(records + driver_voice::size * 3, 0x40);
    call(debug_voice_map);
    call(debug_voice_map_b);
    // The two voice maps test different bits of the same byte: 0x80 on voice 1 shows in this map,
    // 0x40 on voice 3 only in the other.
    EXPECT_EQ(image.read_string(voice_map), "0100");
    EXPECT_EQ(image.read_string(voice_map_b), "0001");
}

} // namespace
} // namespace driver_test
