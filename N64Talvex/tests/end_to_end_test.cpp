// End to end: MIPS code translated, linked and run as host code gives the
// registers and guest memory the reference interpreter gives, for
// hand-written functions (tests/fixtures/end_to_end.S), C compiled for the
// R4300 (tests/programs/kernels.c: loops, a jump table, calls, likely
// branches, floats and doubles, HI/LO, unaligned fields) and seeded random
// straight-line sequences.
#include "fixture_context.h"
#include "live_fixture.h"

#include <bit>
#include <bitset>
#include <cfenv>
#include <random>
#include <sstream>
#include <tuple>

namespace N64Talvex {
namespace {

using namespace test::mips;
using test::ReferenceMemory;
using test::ReferenceState;

// Translates MIPS functions to host code, runs them beside a reference interpreter on the same
// starting registers and memory, and reports where the results differ. For the prepared programs,
// a test loads one program, then sets arguments and guest memory before each check; stores made by
// one check are there for the next. The random test instead builds, translates and links a new
// sequence for each seed, with its own memory and registers. Rounding modes set by guest code can
// reach the host, so the nearest mode is restored afterwards.
constexpr std::uint32_t data_address = 0x80010000;
// The range handed to run_both ends at stack_top + 0x100 = 0x80040000, which is also the end of
// the memory window of 0x40000 bytes from 0x80000000. Moving the stack or shrinking the window
// means changing both.
constexpr std::uint32_t stack_top = 0x8003FF00;
constexpr std::uint32_t stack_bottom = 0x80030000;
constexpr std::uint32_t window_size = 0x40000;

class EndToEndTest : public test::LiveTest {
protected:
    // The rounding mode belongs to the host thread, so one left behind would alter floating-point
    // results in later tests.
    void TearDown() override { std::fesetround(FE_TONEAREST); }

    // Starts from a fresh register state, so nothing set for another program carries over. Call it
    // before check, which needs both the context and the linked output.
    void load(const std::filesystem::path& folder, const std::string& name) {
        context = test::fixture_context(folder, name);
        output = test::translate_and_link(context, test::recording_inputs());
        ASSERT_TRUE(output.good);
        state = ReferenceState {};
        // Registers are 64 bits wide and hold 32-bit addresses sign-extended: 0x8003FF00 is stored
        // as 0xFFFFFFFF8003FF00.
        state.gpr[29] = test::sext32(stack_top);
    }
    // Runs a function on both machines and expects them to agree.
    void check(const std::string& function) {
        // The differences come back as a list and the expectation is not fatal, so one failing
        // function does not stop the checks after it.
        const auto differences =
            run_both(output, context, test::function_named(context, function), state, memory, stack_bottom, stack_top + 0x100);
        EXPECT_TRUE(differences.empty()) << function << ": " << test::joined(differences);
    }
    // Fills the argument registers from $a0 (register 4) upwards. Registers beyond the last
    // argument given keep their earlier values.
    void set_args(std::initializer_list<std::uint32_t> args) {
        int n = 4;
        for (const std::uint32_t arg : args) {
            state.gpr[n++] = test::sext32(arg);
        }
    }
    void write_words(std::uint32_t address, const std::vector<std::uint32_t>& words) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            memory.write(address + static_cast<std::uint32_t>(4 * i), 4, words[i]);
        }
    }

    Context context;
    LiveGeneratorOutput output;
    ReferenceState state;
    ReferenceMemory memory {0x80000000, window_size};
};

// ---- Hand-written functions ----------------------------------------------------------

TEST_F(EndToEndTest, HandWrittenFunctionsAgreeWithTheReference) {
    load(N64TALVEX_FIXTURE_DIR, "end_to_end");
    for (const std::uint32_t n : {1u, 2u, 5u}) {
        set_args({data_address, n});
        check("count_down");
    }
    for (const std::uint32_t n : {7u, 0xFFFFFFF0u}) {
        set_args({data_address, n});
        check("linking");
    }
    set_args({data_address, 0x12345, 0x89ABCDEF, 7});
    check("wide");
    set_args({data_address, 0x12345, 0, 0});
    check("wide");
    // The pairs put x below y, above y and equal to it, the last with -10 in both.
    for (const auto& [x, y] : {std::pair {3u, 10u}, std::pair {10u, 3u}, std::pair {0xFFFFFFF6u, 0xFFFFFFF6u}}) {
        set_args({data_address, x, y});
        check("floats");
    }
}

// ---- C compiled for the R4300 ---------------------------------------------------------

TEST_F(EndToEndTest, CompiledKernelsAgreeWithTheReferenceAndWithTheirMeaning) {
    load(N64TALVEX_PROGRAM_DIR, "kernels");
    // The CRC table takes 256 words of 4 bytes, exactly the 0x400 bytes before the text, so the
    // areas do not overlap.
    const std::uint32_t table = data_address;
    const std::uint32_t text = data_address + 0x400;
    const std::uint32_t buffer = data_address + 0x800;
    const std::uint32_t out = data_address + 0x1000;

    set_args({table});
    // Has to run before kernel_crc32, which is handed the table this call leaves in guest memory.
    check("kernel_crc32_table");
    const std::string check_text = "123456789";
    memory.load(text, std::vector<std::uint8_t>(check_text.begin(), check_text.end()));
    set_args({table, text, static_cast<std::uint32_t>(check_text.size())});
    check("kernel_crc32");
    // Agreement between the two machines would not show a mistake they share, so the result in $v0
    // is also compared with a known answer.
    EXPECT_EQ(static_cast<std::uint32_t>(ctx.r[2]), 0xCBF43926u); // the CRC-32 check value

    set_args({buffer, text, 9});
    check("kernel_copy");
    // The start lies 3 bytes past a word boundary, 17 is no multiple of four, and 0x1A5 does not
    // fit in a byte.
    set_args({buffer + 3, 0x1A5, 17});
    check("kernel_fill");

    // A fixed seed gives the same values on each run.
    std::mt19937 random(7);
    std::vector<std::uint32_t> values(200);
    for (std::uint32_t& value : values) {
        // The subtraction wraps for small draws, which yields negative words: a draw of 0 is
        // stored as 0xFFFFFC18, that is -1000. The range is -1000 to 999.
        value = random() % 2000 - 1000;
    }
    write_words(buffer, values);
    set_args({buffer, static_cast<std::uint32_t>(values.size())});
    check("kernel_insertion_sort");
    // The words are compared as signed numbers, since a negative one would be the largest if read
    // as unsigned. Equal neighbours are allowed because the draws can repeat.
    for (std::uint32_t i = 1; i < values.size(); ++i) {
        EXPECT_LE(
            static_cast<std::int32_t>(memory.read(buffer + 4 * (i - 1), 4)), static_cast<std::int32_t>(memory.read(buffer + 4 * i, 4)));
    }

    write_words(buffer, {0, 1, 2, 3, 4, 5, 6, 7, 8, 0xFFFFFFFF, 3, 7});
    set_args({buffer, out, 12});
    check("kernel_classify_all");
    for (std::uint32_t x = 0; x < 10; ++x) {
        set_args({x, 1000 + x});
        check("kernel_classify");
    }

    // The pairs are 100 and 7, -100 and 7, the smallest int and -1, whose quotient 2^31 does not
    // fit in 32 bits, and a division by zero. The unsigned kernels see the same bits as large
    // positive numbers.
    for (const auto& [a, b] :
        {std::pair {100u, 7u}, std::pair {0xFFFFFF9Cu, 7u}, std::pair {0x80000000u, 0xFFFFFFFFu}, std::pair {5u, 0u}}) {
        set_args({a, b});
        check("kernel_divide");
        check("kernel_divide_unsigned");
        check("kernel_multiply_wide");
    }

    std::vector<std::uint32_t> floats;
    for (int i = 0; i < 16; ++i) {
        // Multiples of 0.75 from -3.0 to 8.25, all exact in binary, so the inputs carry no
        // rounding error.
        floats.push_back(std::bit_cast<std::uint32_t>(static_cast<float>(i) * 0.75f - 3.0f));
    }
    write_words(buffer, floats);
    // The second pointer starts two floats into the same array, at -1.5.
    set_args({buffer, buffer + 8, 8});
    check("kernel_dot");

    for (const double x : {1.5, 250.25, -7.0}) {
        const auto bits = std::bit_cast<std::uint64_t>(x);
        // With FR = 0 a double lies in an even/odd pair, low half in the even register: 1.5 gives
        // 0 in $f12 and 0x3FF80000 in $f13. The double uses up the first two argument slots, so
        // the integer goes in $a2 (register 6).
        state.fpr[12] = static_cast<std::uint32_t>(bits);
        state.fpr[13] = static_cast<std::uint32_t>(bits >> 32);
        state.gpr[6] = 3;
        check("kernel_mix");
    }
    // The last value is outside the range of a 32-bit integer, so the conversion has no exact
    // result.
    for (const float x : {2.25f, -7.5f, 1e10f}) {
        state.fpr[12] = std::bit_cast<std::uint32_t>(x);
        check("kernel_to_int");
    }

    // The bytes are written afresh for each offset, so stores from the previous call do not reach
    // the next. Their values all differ, which makes a load of the wrong byte visible.
    for (std::uint32_t offset = 0; offset < 4; ++offset) {
        for (std::uint32_t i = 0; i < 16; ++i) {
            memory.byte(buffer + i) = static_cast<std::uint8_t>(0xA0 + i);
        }
        set_args({buffer + offset, 0x01010101});
        check("kernel_packed");
    }
}

// ---- Random straight-line sequences ----------------------------------------------------

// Straight-line code over a data area at s0: integer arithmetic of every
// width, shifts, multiplies and divides with HI/LO, loads and stores of every
// size and alignment the processor allows, and the FPU (FR = 0 pairs).
class SequenceBuilder {
public:
    // A narrow builder draws integer instructions only, over six registers:
    // every one is then kept in a host register (HI, LO and the condition
    // flag's too) and outputs often alias inputs.
    SequenceBuilder(std::uint32_t seed, bool narrow) : narrow_(narrow), random_(seed) {}

    // Nothing before the final jr branches, so each instruction runs once and in the order it was
    // built. That is why flags updated while building can stand for the state at run time. The nop
    // fills the delay slot; a length of 48 gives 50 words.
    std::vector<std::uint32_t> build(int length) {
        std::vector<std::uint32_t> words;
        for (int i = 0; i < length; ++i) {
            words.push_back(next());
        }
        words.push_back(jr(ra));
        words.push_back(nop());
        return words;
    }
    // Returns 0 to bound - 1, so bound must not be zero. The test draws its starting data from the
    // same generator after building, so an added or removed draw changes everything later for that
    // seed.
    std::uint32_t pick(std::uint32_t bound) { return static_cast<std::uint32_t>(random_() % bound); }

private:
    // Any register but s0 (the data base), sp and ra; register 0 now and then
    // as a destination.
    int source() {
        // Overwriting s0 would send later loads and stores outside the data area, and overwriting
        // ra would lose the return address.
        static constexpr int pool[] = {
            1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30};
        static constexpr int narrow_pool[] = {2, 3, 4, 5, 8, 9};
        return narrow_ ? narrow_pool[pick(std::size(narrow_pool))] : pool[pick(std::size(pool))];
    }
    int dest() { return pick(16) == 0 ? 0 : source(); }
    int even_fpr() { return static_cast<int>(2 * pick(16)); }
    int any_fpr() { return static_cast<int>(pick(32)); }
    // Keeps accesses within the first 248 bytes of the area. With alignment 8 the largest offset
    // is 30 * 8 = 240, and the doubleword there ends at byte 247.
    std::int32_t offset(std::uint32_t alignment) { return static_cast<std::int32_t>(pick(248 / alignment) * alignment); }

    std::uint32_t next() {
        // A narrow builder draws 0 to 5 and so never reaches the HI/LO and FPU cases. Two labels
        // share the first case, which makes register arithmetic twice as likely as the others.
        switch (pick(narrow_ ? 6 : 8)) {
        case 0:
        case 1: {
            // The forms of add and subtract that trap on signed overflow are not in the list,
            // since random operands would raise exceptions.
            static constexpr int functs[] = {33, 35, 36, 37, 38, 39, 42, 43, 45, 47, 4, 6, 7, 20, 22, 23};
            return special(functs[pick(std::size(functs))], dest(), source(), source());
        }
        case 2: {
            static constexpr int functs[] = {0, 2, 3, 56, 58, 59, 60, 62, 63};
            return shift(functs[pick(std::size(functs))], dest(), source(), static_cast<int>(pick(32)));
        }
        case 3: {
            static constexpr int ops[] = {9, 25, 10, 11, 12, 13, 14, 15};
            const int op = ops[pick(std::size(ops))];
            // Op 15 is lui, which has no source register, so that field stays zero. The immediate
            // covers all 16-bit patterns, negative ones included.
            return i_type(op, op == 15 ? 0 : source(), dest(), static_cast<std::int32_t>(pick(0x10000)));
        }
        case 4: {
            // op, alignment
            static constexpr std::pair<int, std::uint32_t> loads[] = {
                {32, 1}, {36, 1}, {33, 2}, {37, 2}, {35, 4}, {39, 4}, {55, 8}, {34, 1}, {38, 1}, {26, 1}, {27, 1}};
            // The left and right partial loads have alignment 1 because they accept any address.
            // They merge into the old value of the destination, so that value matters too.
            const auto [op, alignment] = loads[pick(std::size(loads))];
            return memory(op, dest(), offset(alignment), s0);
        }
        case 5: {
            static constexpr std::pair<int, std::uint32_t> stores[] = {
                {40, 1}, {41, 2}, {43, 4}, {63, 8}, {42, 1}, {46, 1}, {44, 1}, {45, 1}};
            const auto [op, alignment] = stores[pick(std::size(stores))];
            return memory(op, source(), offset(alignment), s0);
        }
        case 6:
            // HI and LO hold no defined value at a function's entry: they are
            // read only once written.
            switch (pick(3)) {
            case 0: {
                static constexpr int functs[] = {24, 25, 26, 27, 28, 29, 30, 31};
                // A multiply or divide writes both registers, while mthi and mtlo below define one
                // each.
                hi_defined_ = lo_defined_ = true;
                return muldiv(functs[pick(std::size(functs))], source(), source());
            }
            case 1:
                if (pick(2) == 0) {
                    hi_defined_ = true;
                    return r_type(source(), 0, 0, 0, 17); // mthi
                }
                lo_defined_ = true;
                return r_type(source(), 0, 0, 0, 19); // mtlo
            default:
                // With both defined a coin decides. With only HI defined the second test holds and
                // gives mfhi; with only LO the line below gives mflo; with neither a nop is
                // emitted.
                if (hi_defined_ && (pick(2) == 0 || !lo_defined_)) {
                    return mfhi(dest());
                }
                return lo_defined_ ? mflo(dest()) : nop();
            }
        default:
            return fpu_instruction();
        }
    }

    // FPU operands are read only while defined: with FR = 0 a single result
    // in an even register leaves the odd one of the pair undefined.
    int defined_fpr() {
        // Draws again until a defined register turns up. This ends because only odd registers are
        // ever marked undefined.
        for (;;) {
            const int n = any_fpr();
            if (!fpr_undefined_[n]) {
                return n;
            }
        }
    }
    int defined_single() {
        for (;;) {
            const int n = even_fpr();
            if (!fpr_undefined_[n]) {
                return n;
            }
        }
    }
    int defined_pair() {
        for (;;) {
            const int n = even_fpr();
            if (!fpr_undefined_[n] && !fpr_undefined_[n + 1]) {
                return n;
            }
        }
    }
    // Takes an even register. After a single result in $f4, $f5 may not be read until a pair or
    // word write defines it again.
    int wrote_single(int fd) {
        fpr_undefined_[fd] = false;
        fpr_undefined_[fd + 1] = true;
        return fd;
    }
    int wrote_pair(int fd) {
        fpr_undefined_[fd] = false;
        fpr_undefined_[fd + 1] = false;
        return fd;
    }
    // Loads and moves of one word may name an odd register, and the other half of the pair keeps
    // its mark.
    int wrote_word(int fd) {
        fpr_undefined_[fd] = false;
        return fd;
    }

    std::uint32_t fpu_instruction() {
        switch (pick(10)) {
        case 0:
            return lwc1(wrote_word(any_fpr()), offset(4), s0);
        case 1:
            return swc1(defined_fpr(), offset(4), s0);
        case 2:
            return pick(2) == 0 ? ldc1(wrote_pair(even_fpr()), offset(8), s0) : sdc1(defined_pair(), offset(8), s0);
        case 3:
            return pick(2) == 0 ? mtc1(source(), wrote_word(any_fpr())) : mfc1(dest(), defined_fpr());
        case 4:
            return pick(2) == 0 ? cop1_type(5, source(), wrote_pair(even_fpr()), 0, 0) // dmtc1
                                : cop1_type(1, dest(), defined_pair(), 0, 0);          // dmfc1
        case 5:
        case 6: {
            // add, sub, mul, div, sqrt, abs, mov, neg in single or double
            const bool is_double = pick(2) == 0;
            const int funct = static_cast<int>(pick(8));
            // Sources are drawn before the destination is marked, because the instruction reads
            // before it writes. Marking a pair first could declare $f5 defined and let this same
            // instruction read its undefined value.
            const int fs = is_double ? defined_pair() : defined_single();
            // Functions 4 to 7 (sqrt, abs, mov, neg) take one operand, so ft stays zero.
            const int ft = funct >= 4 ? 0 : is_double ? defined_pair() : defined_single();
            const int fd = is_double ? wrote_pair(even_fpr()) : wrote_single(even_fpr());
            return fpu(is_double ? fmt_d : fmt_s, funct, fd, fs, ft);
        }
        case 7: {
            // Conversions between the formats, and to integers with each
            // rounding: source format, function, result kind (0 single, 1
            // pair, 2 word).
            static constexpr std::tuple<int, int, int> conversions[] = {{fmt_s, 33, 1}, {fmt_d, 32, 0}, {fmt_s, 36, 2}, {fmt_d, 36, 2},
                {fmt_s, 37, 1}, {fmt_d, 37, 1}, {fmt_s, 12, 2}, {fmt_s, 13, 2}, {fmt_s, 14, 2}, {fmt_s, 15, 2}, {fmt_d, 12, 2},
                {fmt_d, 13, 2}, {fmt_d, 14, 2}, {fmt_d, 15, 2}};
            const auto [format, funct, result] = conversions[pick(std::size(conversions))];
            const int fs = format == fmt_d ? defined_pair() : defined_single();
            const int fd = even_fpr();
            // The kind decides which halves count as defined afterwards: a double converted to
            // single reads a pair but leaves the odd half of its destination undefined.
            result == 0 ? wrote_single(fd) : result == 1 ? wrote_pair(fd) : wrote_word(fd);
            return fpu(format, funct, fd, fs);
        }
        case 8: {
            // From integers: cvt.s.w, cvt.d.w (any source word), cvt.s.l, cvt.d.l.
            const bool from_long = pick(2) == 0;
            const bool to_double = pick(2) == 0;
            // A 64-bit integer fills a pair, while a word may come from a single register, odd
            // ones included.
            const int fs = from_long ? defined_pair() : defined_fpr();
            const int fd = to_double ? wrote_pair(even_fpr()) : wrote_single(even_fpr());
            return fpu(from_long ? 21 : fmt_w, to_double ? 33 : 32, fd, fs);
        }
        default:
            // The low two bits of the value select the mode, which applies to the FPU instructions
            // that follow in the sequence.
            return ctc1(source(), 31); // a new rounding mode
        }
    }

    bool narrow_ = false;
    // Starts all clear, meaning defined, because the test gives all 32 registers a value before
    // the run.
    std::bitset<32> fpr_undefined_;
    bool hi_defined_ = false;
    bool lo_defined_ = false;
    std::mt19937 random_;
};

TEST_F(EndToEndTest, SeededRandomSequencesAgreeWithTheReference) {
    constexpr std::uint32_t sequence_data = 0x80020000;
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        // Seeds 1 to 150 use the full register pool and 151 to 200 the narrow one.
        SequenceBuilder builder(seed, seed > 150);
        test::Body body;
        body.add("sequence", builder.build(48));
        std::string listing;
        // The listing is made before translation so that a failure at any later step can print the
        // sequence with its seed.
        for (const Instruction& instruction : test::decode_function(body.context.functions[0])) {
            listing += fmt::format("  {:08X}  {}\n", instruction.vram(), instruction.text());
        }
        LiveGenerator generator(1, test::recording_inputs());
        std::ostringstream text;
        ASSERT_TRUE(translate_function(generator, body.context, 0, text, {}, true)) << "seed " << seed << ":\n" << listing;
        const auto linked = generator.link();
        ASSERT_TRUE(linked.good) << "seed " << seed << ":\n" << listing;

        // The window ends at 0x80021000, which covers the 256 data bytes at 0x80020000.
        ReferenceMemory window(0x80000000, 0x21000);
        for (std::uint32_t i = 0; i < 256; ++i) {
            window.byte(sequence_data + i) = static_cast<std::uint8_t>(builder.pick(256));
        }
        ReferenceState initial;
        for (int n = 1; n < 32; ++n) {
            const std::uint64_t value = (std::uint64_t {builder.pick(0xFFFFFFFFu)} << 32) | builder.pick(0xFFFFFFFFu);
            // About three in four values are sign-extended words, the form that 32-bit operations
            // expect: a low half of 0x80000000 becomes 0xFFFFFFFF80000000. The rest use all 64
            // bits.
            initial.gpr[n] = builder.pick(4) == 0 ? value : test::sext32(static_cast<std::uint32_t>(value));
        }
        // Must follow the loop, which has just put a random value in s0.
        initial.gpr[16] = test::sext32(sequence_data);
        for (int n = 0; n < 32; ++n) {
            // About a third are raw bit patterns, which can be NaNs, infinities or denormals. The
            // others are ordinary floats from -1000 to 1000 in steps of about 0.1.
            initial.fpr[n] = builder.pick(3) == 0 ? builder.pick(0xFFFFFFFFu)
                                                  : std::bit_cast<std::uint32_t>(static_cast<float>(builder.pick(20001)) / 10.0f - 1000.0f);
        }
        const auto differences = run_both(linked, body, 0, initial, window);
        // Restored for each seed, not just at the end of the test: the float arithmetic that makes
        // the next seed's registers would otherwise depend on the mode this sequence left.
        std::fesetround(FE_TONEAREST);
        if (!differences.empty()) {
            // Not fatal, so the remaining seeds still run and each differing one is reported.
            ADD_FAILURE() << "seed " << seed << ":\n" << test::joined(differences) << "\n" << listing;
        }
    }
}

} // namespace
} // namespace N64Talvex
