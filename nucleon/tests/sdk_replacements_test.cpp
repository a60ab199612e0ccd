// The console SDK replacements as translated code calls them: arguments in
// registers and on the guest stack, results in v0 (and v1), every other
// register left alone.
#include "game_thread_harness.h"

#include "nucleon/runtime_callbacks.h"
#include "nucleon/runtime_state.h"
#include "nucleon/sdk.h"
#include "nucleon/timers.h"
#include "talvex/translated.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

using namespace talvex;
using ::testing::ElementsAre;

// A context whose every register holds a recognisable value, so that a test
// sees any register a replacement writes that it should not.
cpu_context patterned_context() {
    cpu_context ctx;
    // Starts at 1 because register 0 of the processor is always zero and keeps the value the
    // context was built with.
    for (int i = 1; i < 32; ++i) {
        // Register 2 becomes 0x2222222200000002. The upper half is not the sign extension of the
        // lower, so even a routine that writes back only the low 32 bits, properly extended, is
        // noticed.
        ctx.r[i] = 0x1111111100000000ull * static_cast<std::uint64_t>(i) + static_cast<std::uint64_t>(i);
    }
    for (int i = 0; i < 32; ++i) {
        // The bit pattern of the double 1.0 with the register number in its lowest bits, so the
        // values are all distinct.
        ctx.f[i].u64 = 0x3FF0000000000000ull + static_cast<std::uint64_t>(i);
    }
    return ctx;
}

// The registers that differ between two contexts.
std::vector<int> changed_registers(const cpu_context& before, const cpu_context& after) {
    std::vector<int> changed;
    for (int i = 0; i < 32; ++i) {
        if (before.r[i] != after.r[i]) {
            changed.push_back(i);
        }
    }
    for (int i = 0; i < 32; ++i) {
        if (before.f[i].u64 != after.f[i].u64) {
            // Floating-point registers are reported from 100 upwards to keep them apart from the
            // general ones: f2 appears as 102.
            changed.push_back(100 + i);
        }
    }
    return changed;
}

// ---- 64-bit arithmetic ------------------------------------------------------------

struct Arith64Case {
    const char* name;
    // Called with a null memory pointer, so a routine listed here may use registers only.
    translated_func* routine;
    std::uint64_t a;
    std::uint64_t b;
    // The whole 64-bit result. The test splits it into the two words the routine returns.
    std::uint64_t expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in messages about a case.
// Without it, the raw bytes of the struct would be shown.
void PrintTo(const Arith64Case& c, std::ostream* os) {
    *os << c.name;
}

class Arith64 : public ::testing::TestWithParam<Arith64Case> {};

TEST_P(Arith64, ResultIsHighWordInV0AndLowWordInV1EachSignExtended) {
    const Arith64Case& c = GetParam();
    cpu_context ctx = patterned_context();
    const cpu_context before = ctx;
    // A 64-bit argument takes two registers, high word first. 1000000000000 is 0xE8D4A51000, so a0
    // receives 0xE8 and a1 receives 0xD4A51000.
    set_arg(&ctx, 0, static_cast<std::uint32_t>(c.a >> 32));
    set_arg(&ctx, 1, static_cast<std::uint32_t>(c.a));
    set_arg(&ctx, 2, static_cast<std::uint32_t>(c.b >> 32));
    set_arg(&ctx, 3, static_cast<std::uint32_t>(c.b));
    c.routine(nullptr, &ctx);
    // The extension applies to each word on its own. For the result 0x80000000, v0 is 0 and v1 is
    // 0xFFFFFFFF80000000, although the 64-bit value is positive.
    EXPECT_EQ(ctx.r[r_v0], sext32(static_cast<std::uint32_t>(c.expected >> 32))) << c.name;
    EXPECT_EQ(ctx.r[r_v1], sext32(static_cast<std::uint32_t>(c.expected))) << c.name;
    // Only the argument registers (set above) and the results differ.
    for (int reg : changed_registers(before, ctx)) {
        EXPECT_TRUE(reg == r_v0 || reg == r_v1 || (reg >= r_a0 && reg <= r_a3)) << c.name << " wrote register " << reg;
    }
}

constexpr std::uint64_t s64_min = 0x8000000000000000ull;
// Doubles as the largest unsigned value, which is also the expected quotient of an unsigned
// division by zero.
constexpr std::uint64_t minus_one = ~0ull;

// The rows pin down the results that plain C++ division leaves undefined. A quotient by zero is
// all ones for an unsigned or non-negative dividend and 1 for a negative one, a remainder by zero
// is the dividend, and the most negative value divided by -1 stays as it is. Ordinary signed
// quotients are cut towards zero, so -9 / -2 gives 4.
INSTANTIATE_TEST_SUITE_P(Routines, Arith64,
    ::testing::Values(
        Arith64Case {"u64 divide", guest_u64_divide, 1000000000000ull, 7, 1000000000000ull / 7},
        // 2^32 / 2: the low word 0x80000000 comes back sign-extended.
        Arith64Case {"u64 divide of 2^32 by 2", guest_u64_divide, 1ull << 32, 2, 0x80000000ull},
        Arith64Case {"u64 divide, large divisor", guest_u64_divide, minus_one, 0x100000000ull, 0xFFFFFFFFull},
        Arith64Case {"u64 divide by zero", guest_u64_divide, 12345, 0, minus_one},
        Arith64Case {"s64 divide", guest_s64_divide, static_cast<std::uint64_t>(-100000000000ll), 3,
            static_cast<std::uint64_t>(-100000000000ll / 3)},
        Arith64Case {"s64 divide, both negative", guest_s64_divide, static_cast<std::uint64_t>(-9ll), static_cast<std::uint64_t>(-2ll), 4},
        Arith64Case {"s64 divide by zero, dividend >= 0", guest_s64_divide, 5, 0, minus_one},
        Arith64Case {"s64 divide by zero, negative dividend", guest_s64_divide, static_cast<std::uint64_t>(-5ll), 0, 1},
        Arith64Case {"s64 most negative by -1", guest_s64_divide, s64_min, minus_one, s64_min},
        Arith64Case {"u64 remainder", guest_u64_remainder, 1000000000007ull, 1000, 7},
        Arith64Case {"u64 remainder by zero", guest_u64_remainder, 0xDEADBEEF12345678ull, 0, 0xDEADBEEF12345678ull},
        Arith64Case {"s64 multiply", guest_s64_multiply, static_cast<std::uint64_t>(-3ll), 0x100000000ull,
            static_cast<std::uint64_t>(-3ll) << 32},
        Arith64Case {"s64 multiply wraps", guest_s64_multiply, s64_min, 2, 0},
        Arith64Case {"s64 multiply, low 64 bits", guest_s64_multiply, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 1}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "u64 divide of 2^32 by
        // 2" becomes "u64_divide_of_2_32_by_2". Case names must still differ after this
        // replacement, since duplicate test names are rejected.
        std::string name = info.param.name;
        for (char& ch : name) {
            // The cast matters because isalnum is undefined for negative char values.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

// ---- Routines with nothing to do ---------------------------------------------------

struct NoopCase {
    const char* name;
    translated_func* routine;
};

TEST(SdkNoops, LeaveEveryRegisterAsItWas) {
    // A routine belongs in this table only if it leaves v0 alone as well. Those that return 0 are
    // checked in the next test.
    const NoopCase cases[] = {
        {"os initialize", guest_os_initialize},
        {"cache write-back", sdk_noop_80060720_talvex},
        {"data cache range", guest_data_cache_range},
        {"set interrupt mask", guest_set_interrupt_mask},
        {"disable interrupts", guest_disable_interrupts},
        {"restore interrupts", guest_restore_interrupts},
        {"unused 800673E0", sdk_noop_800673E0_talvex},
        {"unused 80067360", sdk_noop_80067360_talvex},
        {"unused 8006B320", sdk_noop_8006B320_talvex},
        {"float no-op", sdk_noop_float_80064CE0_talvex},
        {"VI manager", guest_create_vi_manager},
        {"task load", guest_sp_task_load},
        {"task yield", guest_sp_task_yield},
    };
    for (const NoopCase& c : cases) {
        cpu_context ctx = patterned_context();
        const cpu_context before = ctx;
        // The null memory pointer means that a routine that starts to touch guest memory would
        // crash here.
        c.routine(nullptr, &ctx);
        EXPECT_THAT(changed_registers(before, ctx), ::testing::IsEmpty()) << c.name;
    }
}

TEST(SdkNoops, ReturnZeroAndNeverYieldedSetOnlyV0) {
    for (translated_func* routine : {sdk_return_zero_800669A0_talvex, guest_sp_task_yielded}) {
        // The pattern puts a non-zero value in v0, so a result of 0 shows that the routine wrote
        // it.
        cpu_context ctx = patterned_context();
        const cpu_context before = ctx;
        routine(nullptr, &ctx);
        EXPECT_EQ(ctx.r[r_v0], 0u);
        EXPECT_THAT(changed_registers(before, ctx), ElementsAre(r_v0));
    }
}

// ---- Time and timers -----------------------------------------------------------------

class SdkTime : public ::testing::Test {
protected:
    void SetUp() override {
        memory_ = GuestMemory::reserve();
        ASSERT_TRUE(memory_);
        rdram_ = memory_.rdram();
        nucleon::test_hooks::reset_runtime_state();
        // Installed after the reset, so that the test clock goes into the fresh state.
        nucleon::test_hooks::set_time_source(&clock_);
    }
    // Runs while clock_ still exists. The runtime was given its address, so the reset has to come
    // before the fixture is destroyed.
    void TearDown() override { nucleon::test_hooks::reset_runtime_state(); }
    // Starts at one second and not at zero, so a count taken from the clock's own zero would show.
    // After one more second it would give 93,750,000 and not 46,875,000.
    nucleon::ManualTimeSource clock_ {1'000'000'000};
    GuestMemory memory_;
    std::uint8_t* rdram_ = nullptr;
};

TEST_F(SdkTime, OneSecondAfterStartTheTimeIs46875000Counts) {
    clock_.advance_by(1'000'000'000);
    cpu_context ctx = patterned_context();
    guest_get_time(rdram_, &ctx);
    EXPECT_EQ(ctx.r[r_v0], 0u);
    EXPECT_EQ(ctx.r[r_v1], 46875000u);
}

TEST_F(SdkTime, TheCountIsZeroExtendedAndTheTimeSignExtendsEachWord) {
    // 50 s: 2,343,750,000 counts, above 2^31.
    clock_.advance_by(50'000'000'000ull);
    cpu_context ctx = patterned_context();
    guest_get_count(rdram_, &ctx);
    // 2,343,750,000 is 0x8BB2C970, with bit 31 set. The count must leave the upper half of v0 at
    // 0, whereas the time returns 0xFFFFFFFF8BB2C970 in v1.
    EXPECT_EQ(ctx.r[r_v0], 2343750000ull);
    guest_get_time(rdram_, &ctx);
    EXPECT_EQ(ctx.r[r_v0], 0u);
    EXPECT_EQ(ctx.r[r_v1], sext32(2343750000u));
}

TEST_F(SdkTime, SetTimerTakesItsSixtyFourBitArgumentsFromRegistersAndStack) {
    constexpr std::uint32_t timer = 0x80100000u;
    constexpr std::uint32_t sp = 0x80200000u;
    cpu_context ctx = patterned_context();
    ctx.r[r_sp] = sext32(sp);
    set_arg(&ctx, 0, timer);
    // The countdown starts in a2 because the calling convention aligns a 64-bit argument to an
    // even register pair. a1 is skipped and keeps its pattern.
    set_arg(&ctx, 2, 0x00000001u); // countdown high word
    set_arg(&ctx, 3, 0x00000002u); // countdown low word
    // The registers are used up, so the remaining arguments start at sp + 16, behind the space
    // reserved for a0 to a3. On the stack the interval has its high word first, the reverse of its
    // order in the timer record.
    store_u32(rdram_, sp + 16, 0x00000003u); // interval high word
    store_u32(rdram_, sp + 20, 0x00000004u); // interval low word
    store_u32(rdram_, sp + 24, 0x80300000u); // queue
    store_u32(rdram_, sp + 28, 77);          // message
    guest_set_timer(rdram_, &ctx);
    EXPECT_EQ(ctx.r[r_v0], 0u);
    // The record holds host 64-bit values (low word at the lower address).
    EXPECT_EQ(load_u32(rdram_, timer + nucleon::guest_timer::interval), 4u);
    EXPECT_EQ(load_u32(rdram_, timer + nucleon::guest_timer::interval + 4), 3u);
    const std::uint64_t deadline = load_u32(rdram_, timer + nucleon::guest_timer::deadline) |
        (static_cast<std::uint64_t>(load_u32(rdram_, timer + nucleon::guest_timer::deadline + 4)) << 32);
    // The record stores an absolute time: the countdown 0x100000002 plus the current count. Exact
    // equality is possible because the manual clock does not advance between the call and this
    // line.
    EXPECT_EQ(deadline, 0x100000002ull + nucleon::count_now());
    EXPECT_EQ(load_u32(rdram_, timer + nucleon::guest_timer::queue), 0x80300000u);
    EXPECT_EQ(load_u32(rdram_, timer + nucleon::guest_timer::message), 77u);
}

// ---- Message queues and threads on game threads ----------------------------------------

using SdkGameThreads = nucleon::harness::GameThreadTest;

TEST_F(SdkGameThreads, CreateMessageQueueWritesTheWholeRecord) {
    constexpr std::uint32_t q = 0x80600000u;
    // Fills the six words of the record with a non-zero pattern, so a field that the routine
    // forgets to clear is found.
    for (std::uint32_t off = 0; off < 0x18; off += 4) {
        store_u32(rdram_, q + off, 0xAAAAAAAAu);
    }
    cpu_context ctx = patterned_context();
    const cpu_context before = ctx;
    set_arg(&ctx, 0, q);
    set_arg(&ctx, 1, 0x80600100u);
    set_arg(&ctx, 2, 8);
    guest_create_message_queue(rdram_, &ctx);
    namespace mq = nucleon::guest_message_queue;
    EXPECT_EQ(load_u32(rdram_, q + mq::receivers), 0u);
    EXPECT_EQ(load_u32(rdram_, q + mq::senders), 0u);
    EXPECT_EQ(load_u32(rdram_, q + mq::valid_count), 0u);
    EXPECT_EQ(load_u32(rdram_, q + mq::first), 0u);
    EXPECT_EQ(load_u32(rdram_, q + mq::capacity), 8u);
    EXPECT_EQ(load_u32(rdram_, q + mq::messages), 0x80600100u);
    // The routine has no result, so v0 must keep its pattern.
    EXPECT_EQ(ctx.r[r_v0], before.r[r_v0]);
}

TEST_F(SdkGameThreads, SendJamAndReceiveThroughRegisters) {
    const std::uint32_t q = make_queue(2);
    constexpr std::uint32_t slot = 0x80500000u;
    // The calls are made on a game thread because a blocking receive, such as the last one here,
    // may have to suspend its caller.
    std::uint32_t root = define_thread(10, [&](std::uint8_t* rdram) {
        cpu_context ctx;
        // a0 queue, a1 message (or the address a message is written to), a2 flags.
        auto call = [&](translated_func* routine, std::uint32_t a1_value, std::uint32_t flags) {
            set_arg(&ctx, 0, q);
            set_arg(&ctx, 1, a1_value);
            set_arg(&ctx, 2, flags);
            routine(rdram, &ctx);
            // Read as signed 64 bits, a properly extended -1 prints as "-1". If v0 were only
            // zero-extended, the trace would show 4294967295.
            return static_cast<std::int64_t>(ctx.r[r_v0]);
        };
        record("empty receive " + std::to_string(call(guest_receive_message, slot, 0)));
        record("send " + std::to_string(call(guest_send_message, 1, 0)));
        // The jam puts 2 in front of 1 and fills both slots, so the next send fails. The receive
        // without an address then drops the 2, which leaves 1 for the last receive.
        record("jam " + std::to_string(call(guest_jam_message, 2, 0)));
        record("full send " + std::to_string(call(guest_send_message, 3, 0)));
        call(guest_receive_message, 0, 0); // discards the front message
        const std::int64_t received = call(guest_receive_message, slot, 1);
        record("receive " + std::to_string(received) + " got " + std::to_string(load_u32(rdram, slot)));
        park(rdram);
    });
    run(root);
    EXPECT_THAT(trace(), ElementsAre("empty receive -1", "send 0", "jam 0", "full send -1", "receive 0 got 1"));
}

TEST_F(SdkGameThreads, ThreadRoutinesTakeRecordIdEntryArgumentStackAndPriorityFromTheCall) {
    constexpr std::uint32_t sp = 0x80700000u;
    // The priority 0 given here does not last: creating the thread sets 5, and the later call
    // raises it to 20 before the start.
    std::uint32_t child = define_thread(0, [&](std::uint8_t* rdram) {
        record("child runs with a0 index " + std::to_string(a0(nucleon::harness::entry_context())));
        cpu_context ctx;
        // Address 0 stands for the calling thread, so the child reads its own priority.
        set_arg(&ctx, 0, 0);
        guest_get_thread_priority(rdram, &ctx);
        record("child priority " + std::to_string(static_cast<std::int64_t>(ctx.r[r_v0])));
    });
    std::uint32_t root = define_thread(10, [&](std::uint8_t* rdram) {
        cpu_context ctx;
        ctx.r[r_sp] = sext32(sp);
        // a0 to a3 carry the record, the id, the entry address and the thread's argument. The
        // stack and the priority follow at sp + 16 and sp + 20.
        set_arg(&ctx, 0, child);
        set_arg(&ctx, 1, 42);
        set_arg(&ctx, 2, nucleon::harness::entry_address);
        set_arg(&ctx, 3, 0); // the harness's body index of `child`
        store_u32(rdram, sp + 16, 0x80480000u);
        store_u32(rdram, sp + 20, 5);
        guest_create_thread(rdram, &ctx);
        record("created id " + std::to_string(load_s32(rdram, child + nucleon::guest_thread::id)) + " priority " +
            std::to_string(load_s32(rdram, child + nucleon::guest_thread::priority)));
        set_arg(&ctx, 0, child);
        set_arg(&ctx, 1, 20);
        guest_set_thread_priority(rdram, &ctx); // not started yet: no hand-over
        // The child's 20 beats the root's 10, so both child lines come before "root back" in the
        // trace. Had the priority stayed at 5, the root would have gone on first.
        guest_start_thread(rdram, &ctx);         // outranks the root: runs at once
        record("root back");
        park(rdram);
    });
    run(root);
    EXPECT_THAT(trace(), ElementsAre("created id 42 priority 5", "child runs with a0 index 0", "child priority 20", "root back"));
}

// ---- Audio interface ---------------------------------------------------------------

struct AudioLog {
    std::vector<std::uint32_t> rates;
    // Keeps the pointer and the count, not the samples, so a test can check which memory was
    // handed over.
    std::vector<std::pair<const std::int16_t*, std::size_t>> buffers;
    std::size_t frames = 0;
};
// Global because the callbacks below are lambdas without captures. SetUp replaces it with an empty
// log for each test.
AudioLog g_audio;

class SdkAudio : public ::testing::Test {
protected:
    void SetUp() override {
        memory_ = GuestMemory::reserve();
        ASSERT_TRUE(memory_);
        rdram_ = memory_.rdram();
        g_audio = AudioLog {};
        nucleon::test_hooks::reset_runtime_state();
    }
    void TearDown() override { nucleon::test_hooks::reset_runtime_state(); }
    void install_callbacks(bool with_frames) {
        nucleon::AudioCallbacks callbacks;
        callbacks.queue_samples = [](std::int16_t* samples, std::size_t count) { g_audio.buffers.emplace_back(samples, count); };
        callbacks.set_frequency = [](std::uint32_t rate) { g_audio.rates.push_back(rate); };
        // Leaving this callback unset is a case of its own: the remaining-length test expects a
        // fixed 100 bytes to be assumed then.
        if (with_frames) {
            // Reads the value when it is called, so a test may set g_audio.frames after installing
            // the callbacks.
            callbacks.get_frames_remaining = [] { return g_audio.frames; };
        }
        nucleon::store_audio_callbacks(callbacks);
    }
    GuestMemory memory_;
    std::uint8_t* rdram_ = nullptr;
};

TEST_F(SdkAudio, SetFrequencyReturnsTheRequestedRateZeroExtended) {
    install_callbacks(true);
    cpu_context ctx = patterned_context();
    set_arg(&ctx, 0, 22050);
    guest_ai_set_frequency(rdram_, &ctx);
    EXPECT_EQ(ctx.r[r_v0], 22050u);
    set_arg(&ctx, 0, 0x80001234u); // sign-extended in a0, zero-extended in v0
    guest_ai_set_frequency(rdram_, &ctx);
    EXPECT_EQ(ctx.r[r_v0], 0x80001234u);
    EXPECT_THAT(g_audio.rates, ElementsAre(22050u, 0x80001234u));
    // The runtime remembers the rate it was given, which the remaining-length calculation uses
    // later.
    EXPECT_EQ(nucleon::audio_rate(), 0x80001234u);
}

TEST_F(SdkAudio, RemainingLengthIsQueuedBytesLessTheRateOverSixty) {
    struct Case {
        bool frames_callback;
        std::size_t frames;
        std::uint32_t rate;
        std::uint32_t expected;
    };
    // One frame counts as 4 bytes and the rate is divided by 60 without rounding: 22050 / 60 is
    // 367, so 1000 frames leave 4000 - 367 = 3633. A negative difference, such as 40 - 367, must
    // give 0 and not wrap to a huge unsigned number. 92 frames are the first count that leaves
    // anything at this rate.
    const Case cases[] = {
        {false, 0, 48000, 0},      // 100 - 800
        {false, 0, 3000, 50},      // 100 - 50
        {true, 1000, 22050, 3633}, // 4000 - 367
        {true, 10, 22050, 0},      // 40 - 367
        {true, 92, 22050, 1},      // 368 - 367
    };
    for (const Case& c : cases) {
        // Each case starts from a cleared runtime, so callbacks and rate of the previous case
        // cannot leak into it. The callbacks are then installed again.
        nucleon::test_hooks::reset_runtime_state();
        install_callbacks(c.frames_callback);
        g_audio.frames = c.frames;
        nucleon::change_audio_rate(c.rate);
        cpu_context ctx = patterned_context();
        guest_ai_get_length(rdram_, &ctx);
        EXPECT_EQ(ctx.r[r_v0], c.expected) << c.frames << " frames at " << c.rate;
    }
}

TEST_F(SdkAudio, BuffersGoToTheCallbackAsSixteenBitSampleCounts) {
    install_callbacks(true);
    cpu_context ctx = patterned_context();
    // Lengths are in bytes and are halved without rounding: 0x800 gives 0x400 samples, 3 gives 1
    // and 1 gives 0. The last range ends at 0xA0000010, past guest memory. It is dropped quietly,
    // unlike a cartridge read to such an address, which ends the program.
    const std::pair<std::uint32_t, std::uint32_t> submissions[] = {
        {0x80100000u, 1},              // too short: not handed over
        {0x80100000u, 0x800},          // 1024 samples
        {0x80200000u, 3},              // one whole sample
        {0x9FFFFFF0u, 0x20},           // runs past usable guest memory: not handed over
    };
    for (const auto& [buffer, length] : submissions) {
        set_arg(&ctx, 0, buffer);
        set_arg(&ctx, 1, length);
        guest_ai_set_next_buffer(rdram_, &ctx);
        // The result is 0 for the dropped buffers too, so the caller cannot tell them from
        // accepted ones.
        EXPECT_EQ(ctx.r[r_v0], 0u);
    }
    // Must be an ASSERT: with fewer entries, the indexing below would read outside the vector.
    ASSERT_EQ(g_audio.buffers.size(), 2u);
    // The callback receives the host address of the guest buffer itself, not of a copy, so it sees
    // the samples in guest memory's own byte layout.
    EXPECT_EQ(g_audio.buffers[0].first, reinterpret_cast<std::int16_t*>(host_ptr(rdram_, 0x80100000u)));
    EXPECT_EQ(g_audio.buffers[0].second, 0x400u);
    EXPECT_EQ(g_audio.buffers[1].first, reinterpret_cast<std::int16_t*>(host_ptr(rdram_, 0x80200000u)));
    EXPECT_EQ(g_audio.buffers[1].second, 1u);
}

} // namespace
