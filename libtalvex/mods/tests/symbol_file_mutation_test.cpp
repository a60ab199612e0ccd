// Mutations of valid symbol files through the reader: whatever the bytes,
// no crash, no single allocation larger than the files justify, and an empty
// context after any failure. Under AddressSanitizer every allocation of the
// reader's thread is measured through the sanitizer's allocation hooks.
#include "symbol_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>

#if defined(__SANITIZE_ADDRESS__)
// Without this macro no hook is installed, the recorded size stays 0 and the allocation limit in
// each round holds trivially; the result and context checks still run.
#define MEASURE_ALLOCATIONS 1
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t), void (*free_hook)(const volatile void*));
#endif

namespace {

using namespace talvex::mods;
using namespace modtools;

// Thread-local because the hooks run on whichever thread allocates: another thread sees its own
// false flag and its sizes are not recorded.
thread_local bool g_measuring = false;
thread_local std::size_t g_largest_measured_allocation = 0;

#ifdef MEASURE_ALLOCATIONS
// Runs inside the allocator, so it must not allocate itself; it only compares and stores.
void on_allocation(const volatile void*, std::size_t size) {
    if (g_measuring) {
        g_largest_measured_allocation = std::max(g_largest_measured_allocation, size);
    }
}
// The hooks are installed as a pair. Frees do not matter here, since the measure is the largest
// single request and not the live total.
void on_free(const volatile void*) {
}
#endif

class Mutator {
public:
    explicit Mutator(std::uint32_t seed) : random_(seed) {}

    // Applies one of six changes in place. Except for cutting and inserting, a case that needs
    // more bytes than there are changes nothing, so a round may read an unmodified file.
    void mutate(std::vector<std::uint8_t>& bytes) {
        switch (pick(6)) {
        case 0: // one byte flipped
            if (!bytes.empty()) {
                bytes[pick(bytes.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
            }
            break;
        case 1: { // a word (a count, an offset, an index) replaced
            static const std::uint32_t values[] = {0, 1, 2, 3, 4, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFCu, 0xFFFFFFFFu, 0x10000000u, 1000};
            if (bytes.size() >= 4) {
                // Only whole aligned words are picked: 10 bytes give 10 / 4 = 2 words, at offset 0
                // or 4, and the last two bytes stay.
                const std::size_t at = pick(bytes.size() / 4) * 4;
                const std::uint32_t value = pick(4) == 0 ? static_cast<std::uint32_t>(random_()) : values[pick(std::size(values))];
                for (int i = 0; i < 4; ++i) {
                    bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
                }
            }
            break;
        }
        case 2: // cut short
            bytes.resize(pick(bytes.size() + 1));
            break;
        case 3: { // random bytes inserted
            const std::size_t at = pick(bytes.size() + 1);
            const std::size_t n = 1 + pick(16);
            for (std::size_t i = 0; i < n; ++i) {
                // Each byte goes in at the same position, pushing the earlier ones back. A count
                // that is not a multiple of 4 moves everything after it off its word boundary.
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random_()));
            }
            break;
        }
        case 4: // a header count nudged
            if (bytes.size() >= 52) {
                // Hits the low byte of one of the ten words at offsets 12 to 48 of the 52-byte
                // header. The byte wraps without a carry, so 255 plus 1 becomes 0.
                bytes[12 + 4 * pick(10)] += static_cast<std::uint8_t>(1 + pick(3));
            }
            break;
        default: { // a stretch repeated
            if (bytes.size() >= 8) {
                const std::size_t from = pick(bytes.size() - 4);
                const std::size_t n = 1 + pick(std::min<std::size_t>(64, bytes.size() - from));
                // Copied out first, because inserting a vector's own range into itself is
                // undefined.
                const std::vector<std::uint8_t> stretch(
                    bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(from + n));
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(pick(bytes.size())), stretch.begin(), stretch.end());
            }
            break;
        }
        }
    }
    // Returns 0 to n - 1. Zero needs its own answer, as n - 1 would wrap to the largest size.
    std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

private:
    std::mt19937 random_;
};

TEST(SymbolFileMutation, AnyMutationReadsSafelyAndFailsCleanly) {
#ifdef MEASURE_ALLOCATIONS
    static const int installed = __sanitizer_install_malloc_and_free_hooks(on_allocation, on_free);
    ASSERT_NE(installed, 0);
#endif
    const SymbolFileBuilder seeds[] = {
        talvex_test::full_symbol_file(),
        SymbolFileBuilder(),
        SymbolFileBuilder()
            .section({.address = 0x80100000u, .bytes = big_endian_words({1, 2, 3, 4}), .functions = {{0, 8}, {8, 8}}})
            .dependency("a")
            .dependency_event("e", 0)
            .callback(0, 1),
    };
    Mutator mutator(20240611u);
    int good = 0;
    int failed = 0;
    std::size_t largest_overall = 0;
    ::testing::internal::CaptureStdout();
    // The checks in this loop must not return early: standard output is captured until after it,
    // hence EXPECT and a break.
    for (int round = 0; round < 4000; ++round) {
        const SymbolFileBuilder& seed = seeds[mutator.pick(std::size(seeds))];
        std::vector<std::uint8_t> symbols = seed.symbols();
        std::vector<std::uint8_t> code = seed.code();
        const std::size_t mutations = 1 + mutator.pick(4);
        for (std::size_t m = 0; m < mutations; ++m) {
            mutator.mutate(mutator.pick(5) == 0 ? code : symbols);
        }

        N64Talvex::Context context;
        g_largest_measured_allocation = 0;
        g_measuring = true;
        const SymbolFileResult result =
            read_mod_symbol_file(talvex_test::chars(symbols), talvex_test::chars(code), talvex_test::fixture_section_map(), context);
        g_measuring = false;

        largest_overall = std::max(largest_overall, g_largest_measured_allocation);
        // For a bare 52-byte header and no code this allows 16 * 52 + 4096 = 4928 bytes.
        const std::size_t justified = 16 * (symbols.size() + code.size()) + 4096;
        EXPECT_LE(g_largest_measured_allocation, justified) << "round " << round;
        if (result == SymbolFileResult::Good) {
            ++good;
            for (const N64Talvex::Function& function : context.functions) {
                // Widened to 64 bits so that a start near the top of the 32-bit range cannot wrap
                // to a small sum and pass.
                EXPECT_LE(static_cast<std::uint64_t>(function.rom) + 4 * function.words.size(), code.size()) << "round " << round;
            }
        } else {
            ++failed;
            EXPECT_TRUE(talvex_test::context_is_empty(context)) << "round " << round;
        }
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    ::testing::internal::GetCapturedStdout();
    // The mutations must reach both ways out of the reader.
    EXPECT_GT(good, 100);
    EXPECT_GT(failed, 1000);
#ifdef MEASURE_ALLOCATIONS
    // A zero here would mean that every limit check above passed without measuring anything.
    EXPECT_GT(largest_overall, 0u) << "the allocation hook saw nothing";
#endif
}

} // namespace
