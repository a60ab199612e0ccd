// The event, video-interface and task replacements, the controller read's
// completion message, and the list of every replacement.
#include "nucleon/events.h"
#include "nucleon/external_messages.h"
#include "nucleon/message_queue.h"
#include "nucleon/runtime_callbacks.h"
#include "nucleon/runtime_state.h"
#include "nucleon/sdk.h"
#include "nucleon/tasks.h"
#include "nucleon/vi.h"
#include "talvex/translated.h"
#include "translated/game/code_section.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

using namespace talvex;

// Every test starts with freshly reserved guest memory and a reset runtime state. The reset runs
// again in tear-down, so registrations and callbacks stored by one test don't reach the next.
class SdkVideo : public ::testing::Test {
protected:
    void SetUp() override {
        memory_ = GuestMemory::reserve();
        ASSERT_TRUE(memory_);
        rdram_ = memory_.rdram();
        nucleon::test_hooks::reset_runtime_state();
    }
    void TearDown() override { nucleon::test_hooks::reset_runtime_state(); }
    // Runs a replacement directly on the test thread: arguments go into the argument registers in
    // list order, and the whole register context comes back by value so a test can read v0 from
    // it.
    cpu_context call(translated_func* routine, std::initializer_list<std::uint32_t> args) {
        cpu_context ctx;
        // A recognisable filler: a routine that returns nothing must leave it in v0, which a
        // zeroed register could not tell apart from a returned 0.
        ctx.r[r_v0] = 0x5555555555555555ull;
        int n = 0;
        for (std::uint32_t a : args) {
            set_arg(&ctx, n++, a);
        }
        routine(rdram_, &ctx);
        return ctx;
    }

    GuestMemory memory_;
    std::uint8_t* rdram_ = nullptr;
};

// Each registration carries its own queue and message, so a mix-up between events 4, 5, 6 and 9
// would show as a wrong pair. Event 14 must be accepted without disturbing the other four.
TEST_F(SdkVideo, EventRegistrationsFollowTheEventNumber) {
    call(guest_set_event_message, {4, 0x80100000u, 1});
    call(guest_set_event_message, {5, 0x80100100u, 2});
    call(guest_set_event_message, {6, 0x80100200u, 3});
    call(guest_set_event_message, {9, 0x80100300u, 4});
    call(guest_set_event_message, {14, 0x80100400u, 5}); // an event the host never raises
    const auto r = nucleon::test_hooks::event_registrations();
    EXPECT_EQ(r.sp, (nucleon::EventRegistration {0x80100000u, 1}));
    EXPECT_EQ(r.si, (nucleon::EventRegistration {0x80100100u, 2}));
    EXPECT_EQ(r.ai, (nucleon::EventRegistration {0x80100200u, 3}));
    EXPECT_EQ(r.dp, (nucleon::EventRegistration {0x80100300u, 4}));
}

TEST_F(SdkVideo, VideoSettersWriteTheNextState) {
    constexpr std::uint32_t mode = 0x80200000u;
    store_u32(rdram_, mode + nucleon::vi_mode::control, 0x3216);
    const cpu_context ctx = call(guest_vi_set_mode, {mode});
    EXPECT_EQ(ctx.r[r_v0], 0x5555555555555555ull);
    call(guest_vi_swap_buffer, {0x80300000u});
    call(guest_vi_set_event, {0x80100000u, 7, 2});
    call(guest_vi_set_special_features, {0x02});
    call(guest_vi_black, {0x01});

    // This is a local copy, so it has to be fetched again after a later setter call for that
    // change to be seen.
    nucleon::ViState next = nucleon::test_hooks::next_vi_state();
    // The mode is held as a host pointer, hence the translation before comparing, while the
    // framebuffer and queue are compared as plain console addresses.
    EXPECT_EQ(next.mode, host_ptr(rdram_, mode));
    EXPECT_EQ(next.control, 0x3216u & ~0x08u);
    EXPECT_EQ(next.framebuffer, 0x80300000u);
    EXPECT_EQ(next.vi_queue, 0x80100000u);
    EXPECT_EQ(next.vi_message, 7u);
    EXPECT_EQ(next.retrace_count, 2u);
    EXPECT_EQ(next.state_flags & nucleon::vi_flag_black, nucleon::vi_flag_black);

    // Only the flag's low byte counts: 0x100 clears the black screen.
    call(guest_vi_black, {0x100});
    next = nucleon::test_hooks::next_vi_state();
    EXPECT_EQ(next.state_flags & nucleon::vi_flag_black, 0u);
}

TEST_F(SdkVideo, PhysicalAddressesAreZeroExtended) {
    struct Case {
        std::uint32_t address;
        // Wider than the 32-bit input so that the upper half of v0 is checked too: a sign-extended
        // 0xC0000000 would read 0xFFFFFFFFC0000000 and fail.
        std::uint64_t expected;
    };
    // KSEG0 and KSEG1 addresses lose their top three bits, so 0xA0001000 becomes 0x1000.
    // 0xBFFFFFFF is the last address of that range and 0xC0000000 the first one past it.
    const Case cases[] = {
        {0x80300000u, 0x00300000u},
        {0xA0001000u, 0x00001000u},
        {0xBFFFFFFFu, 0x1FFFFFFFu},
        {0xC0000000u, 0xC0000000u}, // outside KSEG0/KSEG1: unchanged, zero-extended
        {0x00001234u, 0x00001234u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(guest_virtual_to_physical, {c.address}).r[r_v0], c.expected) << std::hex << c.address;
    }
}

TEST_F(SdkVideo, GraphicsTasksGoToTheGraphicsQueueAsACopy) {
    constexpr std::uint32_t task = 0x80400000u;
    for (std::uint32_t i = 0; i < 16; ++i) {
        // Each word holds 0x1000 plus its own index, so a value read back from the copy reveals
        // which offset it came from.
        store_u32(rdram_, task + 4 * i, 0x1000u + i);
    }
    // Must follow the loop, which would otherwise overwrite the type with its pattern.
    store_u32(rdram_, task + nucleon::guest_task::type, nucleon::task_type_graphics);
    call(guest_sp_task_load, {task});
    call(guest_sp_task_start, {task});
    store_u32(rdram_, task + nucleon::guest_task::data_ptr, 0xDEADBEEFu); // the copy was taken at the start

    nucleon::GraphicsAction action;
    ASSERT_TRUE(nucleon::test_hooks::take_graphics_action(action));
    // Fatal on purpose: std::get below throws if the variant holds another alternative.
    ASSERT_TRUE(std::holds_alternative<nucleon::SpTaskAction>(action));
    const nucleon::OSTask& copy = std::get<nucleon::SpTaskAction>(action).task;
    EXPECT_EQ(copy.type(), nucleon::task_type_graphics);
    // Offset 0x30 is word 12, so the copy must still hold 0x100C and not the 0xDEADBEEF written
    // after the start.
    EXPECT_EQ(copy.data_ptr(), 0x1000u + 0x30 / 4);
    // Load and start together queue exactly one action.
    EXPECT_FALSE(nucleon::test_hooks::take_graphics_action(action));
}

// A task record is read as a whole through a host pointer: one that does not
// lie wholly in usable guest memory ends the program with its address named,
// before any of it is read.
TEST_F(SdkVideo, ATaskRecordOutsideGuestMemoryEndsTheProgram) {
    // In this style the child process runs the test binary afresh up to the death statement
    // instead of continuing from a bare fork, which matters once other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr std::uint32_t straddling = 0x9FFFFFE0u; // its first half is usable
    store_u32(rdram_, straddling + nucleon::guest_task::type, nucleon::task_type_graphics);
    // The three records cross the upper end at 0xA0000000, begin exactly at that end, and begin 16
    // bytes below 0x80000000.
    for (const std::uint32_t task : {straddling, 0xA0000000u, 0x7FFFFFF0u}) {
        char expected[96];
        std::snprintf(expected, sizeof expected, "RSP task record 0x%08X lies outside guest memory\n", task);
        // The text is matched as a regular expression against the child's error output. It holds
        // no special characters, so it matches literally.
        EXPECT_EXIT(call(guest_sp_task_start, {task}), ::testing::ExitedWithCode(1), expected) << std::hex << task;
    }
}

TEST_F(SdkVideo, ControllerReadPollsAndPostsTheRegisteredMessage) {
    constexpr std::uint32_t queue = 0x80100000u;
    constexpr std::uint32_t slot = 0x80100800u;
    store_u32(rdram_, queue + nucleon::guest_message_queue::capacity, 4);
    // The slots begin at 0x80100020 and four of them end at 0x80100030, well below the address
    // that receives removed messages.
    store_u32(rdram_, queue + nucleon::guest_message_queue::messages, queue + 0x20);
    // Static so that the lambda can count without a capture. It is zeroed separately because a
    // static keeps its value if the test is repeated in one process.
    static int polls;
    polls = 0;
    nucleon::InputCallbacks input;
    input.poll_input = [] { ++polls; };
    nucleon::store_input_callbacks(input);

    // Without a registration the read completes with no message.
    EXPECT_EQ(call(guest_controller_start_read, {queue}).r[r_v0], 0u);
    // Delivery is run by hand on this thread, so whatever the read posted is in the guest queue
    // before the removal is tried.
    nucleon::deliver_external_messages(rdram_);
    EXPECT_FALSE(nucleon::remove_from_queue(rdram_, queue, slot, false));

    // Event 5 is the one stored as the si registration, and its message 0x33 is what the read must
    // post.
    call(guest_set_event_message, {5, queue, 0x33});
    EXPECT_EQ(call(guest_controller_start_read, {queue}).r[r_v0], 0u);
    nucleon::deliver_external_messages(rdram_);
    ASSERT_TRUE(nucleon::remove_from_queue(rdram_, queue, slot, false));
    EXPECT_EQ(load_u32(rdram_, slot), 0x33u);
    // One poll for each read, including the first, which had no registration.
    EXPECT_EQ(polls, 2);
}

TEST(SdkTable, EveryReplacementStandsOnceInTheGameCodeSection) {
    const auto list = nucleon::sdk_replacements();
    // Adding or removing a replacement means changing this count as well.
    EXPECT_EQ(list.size(), 53u);
    std::set<translated_func*> functions;
    std::set<std::string> names;
    for (const nucleon::SdkReplacement& r : list) {
        // Inserting into a set reports false for a value already present, which is how a duplicate
        // is found.
        EXPECT_TRUE(functions.insert(r.func).second) << r.name << " listed twice";
        EXPECT_TRUE(names.insert(r.name).second) << r.name;
        // Inside the game's one code section.
        EXPECT_GE(r.address, korvalis::code_link_address) << r.name;
        // The end address is exclusive: a replacement there would already lie past the section.
        EXPECT_LT(r.address, korvalis::code_link_address + korvalis::code_size) << r.name;
        EXPECT_EQ(r.address % 4, 0u) << r.name;
    }
}

} // namespace
