// The effect unit: construction from the effect tables, the delay line's
// loads and saves across its end, the write position, the low-pass
// coefficients, the chorus modulation and the commands of one chunk.
#include "audio/synth_fixture.h"

#include "translated/game/routines.h"

#include "audiotools/synth_data.h"
#include "talvex/translated.h"

namespace audio_test {
namespace {

using harness::Args;
using namespace talvex;
using namespace korvalis::game::audio;
namespace fd = korvalis::game::audio::fx_delay;
namespace lp = korvalis::game::audio::lowpass_state;
namespace rs = korvalis::game::audio::resampler;

class EffectTest : public SynthTest {
protected:
    static constexpr std::uint32_t custom_table = 0x80232000u;
    static constexpr std::uint32_t pos_word = 0x80232900u;

    // A synthesizer with one idle voice and the effect of `type` (6: the
    // table `words` at custom_table).
    void make(std::uint8_t type, const std::vector<std::int32_t>& words = {}) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            image.word(custom_table + 4 * static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(words[i]));
        }
        custom_effect_table = custom_table;
        driver = create(1, 8, 22050, type);
        fx = image.read_word(driver + synth_driver::aux_buses) + bus::effect_unit;
        base = image.read_word(fx + fx_unit::base);
        end = base + 2 * image.read_word(fx + fx_unit::length);
    }
    std::uint32_t section(std::uint32_t i) const { return image.read_word(fx + fx_unit::sections) + fd::size * i; }
    std::uint32_t write_position() const { return image.read_word(fx + fx_unit::write_position); }

    // fx_pull of n samples; its commands after the auxiliary bus's.
    std::vector<std::string> pull(std::int32_t n) {
        const std::uint32_t end_of_list = call(fx_pull, Args().arg(fx).arg(pos_word).arg(n).arg(0u).arg(list_address)).v0_u32();
        std::vector<std::string> list = commands(list_address, end_of_list);
        list.erase(list.begin(), list.begin() + 2); // the auxiliary bus's two clears
        return list;
    }
    // fx_save_buffer / fx_load_buffer through their routines.
    std::vector<std::string> line_op(translated_func* routine, std::uint32_t p, std::uint32_t buf, std::int32_t n) {
        const std::uint32_t e = call(routine, Args().arg(fx).arg(p).arg(buf).arg(static_cast<std::uint32_t>(n)).arg(list_address)).v0_u32();
        return commands(list_address, e);
    }

    std::uint32_t driver = 0, fx = 0, base = 0, end = 0;
};

TEST_F(EffectTest, InitBuildsTheSectionsOfTheGamesTableOverAClearedLine) {
    image.fill(heap_block, heap_block_size, 0x5A);
    make(2);
    EXPECT_EQ(image.read_byte(fx + fx_unit::section_count), 2);
    EXPECT_EQ(image.read_word(fx + fx_unit::length), 3200u);
    EXPECT_EQ(write_position(), base);
    EXPECT_EQ(image.read_bytes(base, 6400), std::vector<std::uint8_t>(6400, 0));

    const std::uint32_t chorus = section(0);
    EXPECT_EQ(image.read_word(chorus + fd::input_tap), 0u);
    EXPECT_EQ(image.read_word(chorus + fd::output_tap), 480u);
    EXPECT_EQ(image.read_half(chorus + fd::feedback), 0x2666);
    EXPECT_EQ(image.read_half(chorus + fd::gain), 0x2000);
    EXPECT_FLOAT_EQ(image.read_f32(chorus + fd::mod_step), 0.38f * 2.0f / 22050.0f) << "0.38 cycles a second";
    EXPECT_FLOAT_EQ(image.read_f32(chorus + fd::mod_depth), 4.8f) << "10 per mille of 480 samples";
    EXPECT_EQ(image.read_f32(chorus + fd::mod_value), 1.0f);
    EXPECT_EQ(image.read_word(chorus + fd::lowpass), 0u);
    const std::uint32_t r = image.read_word(chorus + fd::mod_resampler);
    ASSERT_NE(r, 0u);
    EXPECT_NE(image.read_word(r + rs::state), 0u);
    EXPECT_EQ(image.read_word(r + rs::first), 1u);
    EXPECT_EQ(image.read_f32(r + rs::carry), 0.0f);

    const std::uint32_t filtered = section(1);
    EXPECT_EQ(image.read_word(filtered + fd::mod_resampler), 0u);
    const std::uint32_t low = image.read_word(filtered + fd::lowpass);
    ASSERT_NE(low, 0u);
    EXPECT_EQ(image.read_half(low + lp::cutoff), 0x3000);
    EXPECT_EQ(image.read_half(low + lp::gain), 0x4000 - 0x1800);
}

TEST_F(EffectTest, ATableTooLargeForTheHeapStopsNamingTheRequest) {
    fake(korvalis::address_of::debug_print, [](std::uint8_t*, cpu_context*) {});
    // 176 bytes for the output filter and the buses, 80 for the sections.
    EXPECT_EQ(expect_fatal_stop([&] { create(1, 8, 22050, 2, 176 + 80 + 6399); }),
        "fx_init: the audio heap at 0x80200000 has no room for the effect's delay line (3200 x 2 bytes)");
}

TEST_F(EffectTest, ASaveAcrossTheLinesEndIsSplitInTwo) {
    make(1);
    const std::uint32_t p = end - 200;
    EXPECT_EQ(line_op(fx_save_buffer, p, 0x6C0, 160),
        (std::vector<std::string> {command(0x08000000, 0x06C000C8), command(0x06000000, physical(p)), command(0x08000000, 0x07880078),
            command(0x06000000, physical(base)), command(0x08000000, 0x140)}))
        << "200 bytes at the position, 120 at the base";
    EXPECT_EQ(line_op(fx_save_buffer, base, 0x6C0, 160),
        (std::vector<std::string> {command(0x08000000, 0x06C00140), command(0x06000000, physical(base)), command(0x08000000, 0x140)}));
}

TEST_F(EffectTest, ALoadBelowTheBaseIsMovedUpByTheLineLength) {
    make(1);
    EXPECT_EQ(line_op(fx_load_buffer, base - 64, 0x140, 160),
        (std::vector<std::string> {command(0x08000140, 64), command(0x04000000, physical(end - 64)), command(0x08000180, 256),
            command(0x04000000, physical(base)), command(0x08000000, 0x140)}));
    EXPECT_EQ(line_op(fx_load_buffer, base - 640, 0, 160),
        (std::vector<std::string> {command(0x08000000, 0x140), command(0x04000000, physical(end - 640)), command(0x08000000, 0x140)}));
}

TEST_F(EffectTest, TheWritePositionWrapsOnlyPastTheLinesEnd) {
    make(1);
    image.word(fx + fx_unit::write_position, end - 320);
    pull(160);
    EXPECT_EQ(write_position(), end) << "ending exactly at the end keeps it";
    pull(160);
    EXPECT_EQ(write_position(), base + 320);
}

// One section with feedback and gain, neither filtered nor modulated, at a
// write position where nothing wraps.
TEST_F(EffectTest, TheCommandsOfOneChunk) {
    make(1); // taps 0 and 320, feedback 0x3000, gain 0x4000
    const std::uint32_t w = base + 640;
    image.word(fx + fx_unit::write_position, w);
    const std::uint32_t out = physical(w - 640);
    EXPECT_EQ(pull(160), (std::vector<std::string> {
                             // the wet mix folded to mono into the line
                             command(0x08000000, 0x140), command(0x0C00DA83, 0x06C006C0), command(0x0C005A82, 0x080006C0),
                             command(0x08000000, 0x06C00140), command(0x06000000, physical(w)), command(0x08000000, 0x140),
                             command(0x02000800, 0x140),
                             // the section: input and output taps
                             command(0x08000000, 0x140), command(0x04000000, physical(w)), command(0x08000000, 0x140),
                             command(0x08000140, 0x140), command(0x04000000, out), command(0x08000000, 0x140),
                             // feedback into the input, saved
                             command(0x0C003000, 0x01400000), command(0x08000000, 0x00000140), command(0x06000000, physical(w)),
                             command(0x08000000, 0x140),
                             // the output saved and added to the result
                             command(0x08000000, 0x01400140), command(0x06000000, out), command(0x08000000, 0x140),
                             command(0x0C004000, 0x01400800),
                             // the result into both wet buffers
                             command(0x0A000800, 0x06C00140)}));
    EXPECT_EQ(write_position(), w + 320);
}

// Where each load_buffer of a list puts its samples (the set-buffers before
// it names the buffer).
std::vector<std::uint32_t> load_targets(const std::vector<std::string>& list) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (list[i].starts_with("04000000")) {
            out.push_back(std::stoul(list[i - 1].substr(4, 4), nullptr, 16));
        }
    }
    return out;
}

// A section whose input tap is 0 after one whose output tap is 0 takes that
// output's buffer instead of loading; with any other taps every input loads.
TEST_F(EffectTest, TheBuffersAreSwappedOnlyForTapsOfZero) {
    const struct {
        std::int32_t first_output_tap;
        std::vector<std::uint32_t> loads;
        std::uint32_t second_gain_mix;
    } cases[] = {
        {0, {0, 320, 0}, 0x00000800},          // the second section's output loads into the first's input buffer
        {8, {0, 320, 0, 320}, 0x01400800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_output_tap);
        image.word(synth_globals_word, 0);
        make(effect_table::custom_type, {2, 1024, 0, c.first_output_tap, 0, 0, 0x1000, 0, 0, 0, 0, 16, 0, 0, 0x2000, 0, 0, 0});
        image.word(fx + fx_unit::write_position, base + 1024);
        const std::vector<std::string> list = pull(160);
        EXPECT_EQ(load_targets(list), c.loads);
        EXPECT_EQ(list.at(list.size() - 2), command(0x0C002000, c.second_gain_mix));
    }
}

// Parameter number 2 + 8 x section + field: taps to whole 8s, gains as
// given, the modulation step at the synthesizer's rate, the depth against
// C2 and a new cutoff with its coefficients.
TEST_F(EffectTest, TheParameterHandlerChangesOneFieldOfOneSection) {
    make(2);
    constexpr std::uint32_t value = 0x80232400u;
    const std::uint32_t d = section(1);
    const auto change = [&](std::uint32_t number, std::int32_t v) {
        image.word(value, static_cast<std::uint32_t>(v));
        EXPECT_EQ(call_at(image.read_word(fx + fx_unit::param_change), Args().arg(fx).arg(number).arg(value)).v0(), 0);
    };
    change(10, 203);
    change(11, 1207);
    change(12, -100);
    change(13, 0x1234);
    change(14, 0x7000);
    change(15, 500);
    change(16, 30);
    change(17, 0x4000);
    EXPECT_EQ(image.read_word(d + fd::input_tap), 200u);
    EXPECT_EQ(image.read_word(d + fd::output_tap), 1200u);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(d + fd::feedback)), -100);
    EXPECT_EQ(image.read_half(d + fd::feed_forward), 0x1234);
    EXPECT_EQ(image.read_half(d + fd::gain), 0x7000);
    EXPECT_FLOAT_EQ(image.read_f32(d + fd::mod_step), 0.5f * 2.0f / 22050.0f);
    EXPECT_FLOAT_EQ(image.read_f32(d + fd::mod_depth), 30.0f);
    const std::uint32_t low = image.read_word(d + fd::lowpass);
    EXPECT_EQ(image.read_half(low + lp::gain), 0x2000) << "cutoff 0x4000";
    EXPECT_EQ(image.read_half(section(0) + fd::gain), 0x2000) << "the other section unchanged";
}

TEST_F(EffectTest, LowpassCoefficientsAreTheOnePoleImpulseResponse) {
    constexpr std::uint32_t filter = 0x80232400u;
    image.fill(filter, lp::size, 0x77).half(filter + lp::cutoff, 0x4000);
    call(lowpass_init, Args().arg(filter));
    EXPECT_EQ(image.read_half(filter + lp::gain), 0x2000);
    EXPECT_EQ(image.read_word(filter + lp::first), 1u);
    std::vector<std::uint16_t> coefficients;
    for (std::uint32_t k = 0; k < 16; ++k) {
        coefficients.push_back(image.read_half(filter + lp::coefficients + 2 * k));
    }
    EXPECT_EQ(coefficients, (std::vector<std::uint16_t> {0, 0, 0, 0, 0, 0, 0, 0, 0x2000, 0x1000, 0x800, 0x400, 0x200, 0x100, 0x80, 0x40}));
}

TEST_F(EffectTest, ChorusModulationIsATriangleOfTheSectionsDepth) {
    constexpr std::uint32_t d = 0x80232400u;
    image.f32(d + fd::mod_value, 1.9f).f32(d + fd::mod_step, 0.001f).f32(d + fd::mod_depth, 5.0f);
    const float m = call(fx_chorus_modulation, Args().arg(d).arg(160u)).f0();
    EXPECT_NEAR(image.read_f32(d + fd::mod_value), -1.94f, 1e-5f) << "2.06 folded back by 4";
    EXPECT_NEAR(m, 5.0f * 0.94f, 1e-4f);
}

// A modulated section reads its output tap through the resampler at a
// ratio just off 1.0 and lets the tap drift by what it read beyond n.
TEST_F(EffectTest, AModulatedOutputTapIsResampledFromWhereItHasDrifted) {
    make(2);
    const std::uint32_t d = section(0);
    const std::uint32_t r = image.read_word(d + fd::mod_resampler);
    image.word(fx + fx_unit::write_position, base + 2048).f32(d + fd::mod_value, 1.5f).f32(d + fd::mod_step, 0.0f);
    // depth 4.8 x (1.5 - 1) = 2.4 samples over 480: q = trunc(0.005 x 32768) = 163
    const std::uint32_t e =
        call(fx_load_output_buffer, Args().arg(fx).arg(d).arg(320u).arg(160u).arg(list_address)).v0_u32();
    const float ratio = static_cast<float>(1.0 - 163.0 / 32768.0);
    const std::int32_t k = static_cast<std::int32_t>(ratio * 160.0f);
    EXPECT_EQ(commands(list_address, e),
        (std::vector<std::string> {command(0x08000280, static_cast<std::uint32_t>(2 * k)), command(0x04000000, physical(base + 2048 - 960)),
            command(0x08000000, static_cast<std::uint32_t>(2 * k)), command(0x08000280, 0x01400140),
            command(0x05010000u | static_cast<std::uint32_t>(ratio * 32768.0f), physical(image.read_word(r + rs::state)))}));
    EXPECT_EQ(image.read_s32(d + fd::mod_offset), k - 160);
    EXPECT_EQ(image.read_word(r + rs::first), 0u);
}

} // namespace
} // namespace audio_test
