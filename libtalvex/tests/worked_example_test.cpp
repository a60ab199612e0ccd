// The project's example of a translated routine and its test. Real routines
// are written the same way: arguments and results in the context, guest memory
// through the access helpers, buffers whose console address is passed on carved
// from the guest stack, calls in one line with talvex::call, calls through
// console addresses via get_function.
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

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
    overlays::test_hooks::reset_overlays();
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
    overlays::test_hooks::reset_overlays();
}

TEST(WorkedExample, RoutinesAreDistinctPatchableFunctions) {
    // Every registered routine starts with 16 one-byte no-ops the mod system
    // may overwrite, and identical bodies are never folded together.
    for (translated_func* f : {add_into, sum_words}) {
        const auto* code = reinterpret_cast<const std::uint8_t*>(f);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f) % 16, 0u);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(code[i], 0x90) << "byte " << i;
        }
    }
    EXPECT_NE(reinterpret_cast<void*>(add_into), reinterpret_cast<void*>(sum_words));
}

} // namespace
