// cmd_envelope_mix: volume ramps per lane, target limits, gains, outputs and
// the state record.
#include "asp_test_support.h"

namespace asp_test {
namespace {

constexpr std::uint16_t dry_left = 0x200;
constexpr std::uint16_t dry_right = 0x400;
constexpr std::uint16_t wet_left = 0x600;
constexpr std::uint16_t wet_right = 0x800;

struct Ramp {
    std::int16_t volume_left = 0x4000, volume_right = 0x4000;
    std::int16_t target_left = 0x4000, target_right = 0x4000;
    std::uint32_t rate_left = 0x00010000, rate_right = 0x00010000;
    std::int16_t dry = 0x7FFF, wet = 0x7FFF;
};

class EnvelopeMixTest : public AspTest {
protected:
    // Sets the ramp and buffers and mixes `count` bytes; the input and every
    // output buffer are filled with `input` and `prior` first.
    std::int32_t mix(const Ramp& r, std::uint8_t flags, std::uint16_t count, std::int16_t input = 0x1000, std::int16_t prior = 0) {
        new_list();
        set_ramp(r);
        list()
            .cmd_set_buffers(in_offset, dry_left, count)
            .cmd_set_aux_buffers(dry_right, wet_left, wet_right)
            .cmd_envelope_mix(flags, physical(state_address));
        load();
        for (std::uint32_t i = 0; i < 0x200; i += 2) {
            set_dmem_u16(buffer(in_offset) + i, static_cast<std::uint16_t>(input));
            for (const std::uint16_t out : {dry_left, dry_right, wet_left, wet_right}) {
                set_dmem_u16(buffer(out) + i, static_cast<std::uint16_t>(prior));
            }
        }
        return execute();
    }
    void set_ramp(const Ramp& r) {
        list()
            .cmd_set_volume(flag_volume | flag_left, static_cast<std::uint16_t>(r.volume_left), 0)
            .cmd_set_volume(flag_volume, static_cast<std::uint16_t>(r.volume_right), 0)
            .cmd_set_volume(flag_left, static_cast<std::uint16_t>(r.target_left), r.rate_left)
            .cmd_set_volume(0, static_cast<std::uint16_t>(r.target_right), r.rate_right)
            .cmd_set_volume(flag_aux, static_cast<std::uint16_t>(r.dry), static_cast<std::uint16_t>(r.wet));
    }
    std::vector<std::int16_t> state() { return samples_at(state_address, 40); }
    std::vector<std::int16_t> out(std::uint16_t offset, std::size_t n) { return dmem_samples(buffer(offset), n); }
};

// Rate 1.0 keeps the volumes; with C50 = 1 every lane of the first block
// starts at the starting volume.
TEST_F(EnvelopeMixTest, UnitRateKeepsTheVolumes) {
    Ramp r;
    r.volume_left = r.target_left = 0x3000;
    r.volume_right = r.target_right = -0x2000;
    r.rate_right = 0x00010000;
    ASSERT_EQ(mix(r, flag_init | flag_aux, 64), rsp::exit_list_done);
    const std::vector<std::int16_t> s = state();
    for (int e = 0; e < 8; ++e) {
        EXPECT_EQ(s[e], 0x3000) << e;
        EXPECT_EQ(s[8 + e], 0) << e;
        EXPECT_EQ(s[16 + e], -0x2000) << e;
        EXPECT_EQ(s[24 + e], 0) << e;
    }
    // The parameters travel in the record.
    EXPECT_EQ(s[32], 0x3000);
    EXPECT_EQ(static_cast<std::uint16_t>(s[33]), 0x0001);
    EXPECT_EQ(s[34], 0);
    EXPECT_EQ(s[35], -0x2000);
    EXPECT_EQ(s[38], 0x7FFF);
    EXPECT_EQ(s[39], 0x7FFF);
    // Every sample of every output gets the same gain.
    const std::int16_t left = out(dry_left, 1)[0];
    const std::int16_t right = out(dry_right, 1)[0];
    EXPECT_EQ(out(dry_left, 32), std::vector<std::int16_t>(32, left));
    EXPECT_EQ(out(wet_right, 32), std::vector<std::int16_t>(32, right));
    EXPECT_NE(left, 0);
    EXPECT_LT(right, 0);
}

// Gains: mulf(0x7FFF, 0x7FFF) = 0x7FFE; a zero output and input 0x4000 then
// receive 0x3FFF.
TEST_F(EnvelopeMixTest, GainRounding) {
    Ramp r;
    r.volume_left = r.target_left = r.volume_right = r.target_right = 0x7FFF;
    ASSERT_EQ(mix(r, flag_init | flag_aux, 32, 0x4000, 0), rsp::exit_list_done);
    for (const std::uint16_t o : {dry_left, dry_right, wet_left, wet_right}) {
        EXPECT_EQ(out(o, 16), std::vector<std::int16_t>(16, 0x3FFF)) << o;
    }
}

// The first block of an `init` call ramps linearly across the lanes from the
// starting volume towards volume * rate, and every volume then stops at the
// target: max for a falling rate, an unsigned min for a rising one.
TEST_F(EnvelopeMixTest, RampsAndTargetLimits) {
    struct Case {
        const char* name;
        std::int16_t volume, target;
        std::uint32_t rate;
        std::uint16_t count;
        std::int16_t integers[8];
        std::uint16_t fractions[8];
    };
    const Case cases[] = {
        // Falling rate, target above the start: raised to the target at once.
        {"falling below target", 0x1000, 0x2000, 0x0000F000, 16, {0x2000, 0x2000, 0x2000, 0x2000, 0x2000, 0x2000, 0x2000, 0x2000},
            {0, 0, 0, 0, 0, 0, 0, 0}},
        // Rising x2 from 0x1000 (count 0 still renders two blocks): the first
        // block ramps 0x1000 .. 0x1E00 in steps of 0x200, the second doubles it.
        {"rising", 0x1000, 0x7FFF, 0x00020000, 0, {0x2000, 0x2400, 0x2800, 0x2C00, 0x3000, 0x3400, 0x3800, 0x3C00},
            {0, 0, 0, 0, 0, 0, 0, 0}},
        // Rising x3 from 0x4000 overflows: the integer saturates at 32767 and
        // the fraction becomes 0xFFFF, then the target limit applies.
        {"rising overflow", 0x4000, 0x6000, 0x00030000, 16, {0x6000, 0x6000, 0x6000, 0x6000, 0x6000, 0x6000, 0x6000, 0x6000},
            {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
        // A rising rate compares unsigned: a negative volume is above any
        // positive target.
        {"rising negative", -0x1000, 0x0100, 0x00010000, 16, {0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100},
            {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Ramp r;
        r.volume_left = c.volume;
        r.target_left = c.target;
        r.rate_left = c.rate;
        ASSERT_EQ(mix(r, flag_init, c.count), rsp::exit_list_done) << c.name;
        const std::vector<std::int16_t> s = state();
        for (int e = 0; e < 8; ++e) {
            EXPECT_EQ(s[e], c.integers[e]) << c.name << " lane " << e;
            EXPECT_EQ(static_cast<std::uint16_t>(s[8 + e]), c.fractions[e]) << c.name << " lane " << e;
        }
    }
}

// `init` renders max(2, ceil(count / 16)) blocks, a continuing call
// ceil(count / 16) and at least one; without `aux` the wet buffers are not
// touched (both wet results go to the scratch in the task record).
TEST_F(EnvelopeMixTest, BlockCountsAndWetBuffers) {
    const struct {
        std::uint8_t flags;
        std::uint16_t count;
        std::uint32_t dry_samples, wet_samples;
    } cases[] = {
        {flag_init | flag_aux, 16, 16, 16},
        {flag_init | flag_aux, 0, 16, 16},
        {flag_init | flag_aux, 48, 24, 24},
        {flag_aux, 0, 8, 8},
        {flag_aux, 17, 16, 16},
        {flag_init, 16, 16, 0},
        {0, 40, 24, 0},
    };
    Ramp r;
    for (const auto& c : cases) {
        if ((c.flags & flag_init) == 0) {
            ASSERT_EQ(mix(r, flag_init, 16), rsp::exit_list_done); // a record to continue from
        }
        ASSERT_EQ(mix(r, c.flags, c.count, 0x1000, 0x0123), rsp::exit_list_done);
        const auto written = [&](std::uint16_t offset) {
            std::uint32_t n = 0;
            while (n < 64 && dmem_u16(buffer(offset) + 2 * n) != 0x0123) {
                ++n;
            }
            return n;
        };
        EXPECT_EQ(written(dry_left), c.dry_samples) << int(c.flags) << " " << c.count;
        EXPECT_EQ(written(dry_right), c.dry_samples) << int(c.flags) << " " << c.count;
        EXPECT_EQ(written(wet_left), c.wet_samples) << int(c.flags) << " " << c.count;
        EXPECT_EQ(written(wet_right), c.wet_samples) << int(c.flags) << " " << c.count;
    }
}

// Mixing 2N bytes at once equals an `init` call of N and a continuing call
// of N, the volumes carried in the record; the ramp stops at its target.
TEST_F(EnvelopeMixTest, SplitInvariance) {
    Ramp r;
    r.volume_left = 0x0800;
    r.target_left = 0x7000;
    r.rate_left = 0x00011234;
    r.volume_right = 0x7000;
    r.target_right = 0x0400;
    r.rate_right = 0x0000E321;
    r.dry = 0x5A5A;
    r.wet = -0x2345;
    const auto run_mix = [&](std::uint8_t flags, std::uint16_t count, std::uint16_t skip) {
        new_list();
        set_ramp(r);
        list()
            .cmd_set_buffers(static_cast<std::uint16_t>(in_offset + skip), static_cast<std::uint16_t>(dry_left + skip), count)
            .cmd_set_aux_buffers(static_cast<std::uint16_t>(dry_right + skip), static_cast<std::uint16_t>(wet_left + skip),
                static_cast<std::uint16_t>(wet_right + skip))
            .cmd_envelope_mix(flags, physical(state_address));
        load();
        Random random(11);
        for (std::uint32_t i = 0; i < 0x1C0; i += 2) {
            set_dmem_u16(buffer(in_offset) + i, static_cast<std::uint16_t>(random.sample()));
            for (const std::uint16_t o : {dry_left, dry_right, wet_left, wet_right}) {
                set_dmem_u16(buffer(o) + i, static_cast<std::uint16_t>(random.sample(20000)));
            }
        }
        ASSERT_EQ(execute(), rsp::exit_list_done);
    };
    const auto outputs = [&] {
        std::vector<std::int16_t> all;
        for (const std::uint16_t o : {dry_left, dry_right, wet_left, wet_right}) {
            const std::vector<std::int16_t> part = out(o, 0xE0);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };

    run_mix(flag_init | flag_aux, 0x1C0, 0);
    const std::vector<std::int16_t> whole = outputs();
    const std::vector<std::int16_t> whole_state = state();

    // Same buffer contents (same random sequence), in two calls.
    run_mix(flag_init | flag_aux, 0xE0, 0);
    const std::vector<std::int16_t> first = outputs();
    // The second call must see the first call's results in its half, so it
    // runs on the DMEM the first call left: rebuild the first, then continue.
    new_list();
    list()
        .cmd_set_buffers(in_offset + 0xE0, dry_left + 0xE0, 0xE0)
        .cmd_set_aux_buffers(dry_right + 0xE0, wet_left + 0xE0, wet_right + 0xE0)
        .cmd_envelope_mix(flag_aux, physical(state_address));
    // Keep the DMEM as the first call left it: only the task record changes.
    set_dmem_u32(0xFF0, list_address);
    set_dmem_u32(0xFF4, list().byte_size());
    ASSERT_EQ(execute(), rsp::exit_list_done);
    EXPECT_EQ(outputs(), whole);
    EXPECT_EQ(state(), whole_state);
    EXPECT_NE(first, whole) << "the first call alone covers half";
}

} // namespace
} // namespace asp_test
