// The project's example of a translated routine and its test. Real routines
// are written the same way: arguments and results in the context, guest memory
// through the access helpers, buffers whose console address is passed on carved
// from the guest stack, calls in one line with talvex::call, calls through
// console addresses via get_function.
#include "routine_entry.h"
#include "talvex/core_state.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using namespace talvex;

constexpr std::int32_t add_into_address = static_cast<std::int32_t>(0x80001000u);

// add_into(a0 = accumulator address, a1 = value): *a0 += a1 (wrapping).
TALVEX_ROUTINE(add_into) {
    const std::uint32_t acc = a0(ctx);
    store_u32(rdram, acc, load_u32(rdram, acc) + a1(ctx));
}

// sum_words(a0 = array, a1 = count): v0 = sum of the 32-bit words, via a
// helper reached through its console address, with a guest-stack buffer.
TALVEX_ROUTINE(sum_words) {
    const std::uint32_t array = a0(ctx);
    const std::int32_t count = static_cast<std::int32_t>(a1(ctx));
    talvex::GuestStackFrame frame(rdram, ctx, 4); // one word of scratch
    store_u32(rdram, frame.data(), 0);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t word = load_u32(rdram, array + 4u * static_cast<std::uint32_t>(i));
        call(rdram, ctx, get_function(add_into_address), frame.data(), word); // a0 = accumulator, a1 = word
    }
    ret_u32(ctx, load_u32(rdram, frame.data()));
}

TEST(WorkedExample, SumWordsThroughAnIndirectCall) {
    talvex::test_hooks::reset_core_state();
    init_overlays();
    overlays::add_loaded_function(add_into_address, add_into);

    auto mem = GuestMemory::reserve();
    ASSERT_TRUE(mem);
    std::uint8_t* rdram = mem.rdram();
    const std::uint32_t array = 0x80200000u;
    const std::uint32_t words[] = {1, 2, 0xFFFFFFFFu, 40};
    for (std::uint32_t i = 0; i < 4; ++i) {
        store_u32(rdram, array + 4 * i, words[i]);
    }

    cpu_context ctx;
    ctx.r[r_sp] = sext32(0x80300000u);
    set_arg(&ctx, 0, array);
    set_arg(&ctx, 1, 4);
    sum_words(rdram, &ctx);

    EXPECT_EQ(ctx.r[r_v0], 42u); // 1 + 2 - 1 + 40, wrapping
    EXPECT_EQ(ctx.r[r_sp], sext32(0x80300000u)) << "sp must be restored";
    talvex::test_hooks::reset_core_state();
}

TEST(WorkedExample, RoutinesAreDistinctPatchableFunctions) {
    // Every registered routine starts with 16 bytes of no-op instructions,
    // ending exactly at byte 16, that the mod system may overwrite; identical
    // bodies are never folded together.
    for (translated_func* f : {add_into, sum_words}) {
        std::array<std::uint8_t, 16> entry {};
        std::memcpy(entry.data(), reinterpret_cast<const void*>(f), entry.size());
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f) % 16, 0u);
        EXPECT_TRUE(talvex_test::is_no_op_entry(entry));
    }
    EXPECT_NE(reinterpret_cast<void*>(add_into), reinterpret_cast<void*>(sum_words));
}

TEST(WorkedExample, NoOpLengthsOfTheEntryForms) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::size_t length;
    };
    const Case cases[] = {
        {{0x90, 0x90}, 1}, {{0x66, 0x90}, 2}, {{0x0F, 0x1F, 0x00}, 3}, {{0x0F, 0x1F, 0x44, 0x00, 0x00}, 5},
        {{0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00}, 7}, {{0x66, 0x66, 0x2E, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 11},
        {{0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00}, 0}, // cut short
        {{0x0F, 0x1F, 0x48, 0x00}, 0},             // only 0F 1F /0 is taken
        {{0x55, 0x90}, 0},                         // push rbp
        {{0xEB, 0x06, 0x76, 0x32}, 0},             // a short jump over a signature
        {{0x48, 0xB8, 0x90}, 0},                   // a written jump's start
    };
    for (const Case& c : cases) {
        EXPECT_EQ(talvex_test::no_op_length(c.bytes.data(), c.bytes.size()), c.length)
            << "first byte " << int(c.bytes[0]) << ", " << c.bytes.size() << " bytes";
    }
}

} // namespace
