// The resampler and the envelope mixer of a physical voice, each over a
// recording source filter: what they ask of the source, the commands they
// write, their ramp arithmetic and the walk of the event queue.
#include "audio/envmixer.h"
#include "audio/synth_fixture.h"

#include "translated/game/routines.h"

#include "audiotools/synth_data.h"
#include "talvex/translated.h"

#include <bit>
#include <cmath>
#include <limits>

namespace audio_test {
namespace {

using harness::Args;
using namespace talvex;
using namespace korvalis::game::audio;
namespace rs = korvalis::game::audio::resampler;
namespace em = korvalis::game::audio::envelope_mixer;

// A filter whose pull and parameter handler (fakes at scratch routine
// addresses) note what they are asked; its pull writes one marker command
// "FF0000nn" for a pull of nn samples.
class RecordingSourceTest : public SynthTest {
protected:
    // These guest addresses are scratch memory set apart for this fixture: the fake filter's
    // record, the two routine addresses its record points to, and the halfword that holds an
    // output position. They must not overlap what the synthesizer itself uses.
    static constexpr std::uint32_t source = 0x80232800u;
    static constexpr std::uint32_t source_pull = 0x80238400u;
    static constexpr std::uint32_t source_param = 0x80238500u;
    static constexpr std::uint32_t pos_word = 0x80232900u;
    static constexpr std::uint32_t out_position = 0x300;

    // Writes a filter record whose second and third words are the fake pull and parameter
    // routines, then registers the fakes at those addresses, so translated code that calls through
    // the record lands in the lambdas below.
    void install_source() {
        image.words(source, {0, source_pull, source_param, 0, filter_type::loader});
        fake(source_pull, [this](std::uint8_t* rdram, cpu_context* ctx) {
            // The sample count comes in a2, while the command pointer is the fifth argument and so
            // is read by its index.
            const std::int32_t n = static_cast<std::int32_t>(a2(ctx));
            pulls.push_back(n);
            const std::uint32_t cmd = arg_u32(rdram, ctx, 4);
            store_u32(rdram, cmd, 0xFF000000u | static_cast<std::uint32_t>(n));
            store_u32(rdram, cmd + 4, 0);
            // A pull returns where the next command goes. One command takes 8 bytes, so the
            // caller's own commands follow the marker instead of overwriting it.
            ret_u32(ctx, cmd + 8);
        });
        fake(source_param, [this](std::uint8_t*, cpu_context* ctx) {
            params.push_back({a1(ctx), a2(ctx)});
            ret_u32(ctx, 0);
        });
    }
    // The text of the command the fake pull writes: for 160 samples the words FF0000A0 and
    // 00000000. Finding it in a list shows where in the order the source was asked.
    static std::string marker(std::uint32_t n) { return command(0xFF000000u | n, 0); }

    // Both records grow through a whole test. A test that runs several cases has to clear the one
    // it compares, or it also sees the calls of earlier cases.
    std::vector<std::int32_t> pulls;
    // One {id, value} pair for each parameter call, in call order.
    std::vector<std::vector<std::uint32_t>> params;
};

// ---- Resampler ----------------------------------------------------------------

class ResamplerTest : public RecordingSourceTest {
protected:
    static constexpr std::uint32_t r = 0x80232A00u;

    // The heap comes first because resampler_init takes its state buffer from it. As nothing else
    // has allocated from this heap, the state lies at heap_block, which the init test relies on.
    void SetUp() override {
        RecordingSourceTest::SetUp();
        call(audio_heap_init, Args().arg(heap_record).arg(heap_block).arg(heap_block_size));
        call(resampler_init, Args().arg(r).arg(heap_record));
        install_source();
        // The fake source is attached through the resampler's own handler, so this call stays
        // inside the resampler and leaves params empty.
        EXPECT_EQ(param(parameter_id::set_source, source), 0);
    }
    // Calls the handler as the rest of the chain would, with the filter, an id and one raw 32-bit
    // value. Floats have to be passed as their bit pattern.
    std::int32_t param(std::uint32_t id, std::uint32_t value) {
        return call(alResampleParam, Args().arg(r).arg(id).arg(value)).v0();
    }
    void set_ratio(float ratio) { param(parameter_id::set_pitch, std::bit_cast<std::uint32_t>(ratio)); }
    // One pull of n samples to the position 0x300; the commands it wrote.
    std::vector<std::string> pull(std::int32_t n) {
        // Written anew for each call, so every pull starts from 0x300 whatever the previous one
        // left in the word.
        image.half(pos_word, out_position);
        const std::uint32_t end = call(resampler_pull, Args().arg(r).arg(pos_word).arg(n).arg(0u).arg(list_address)).v0_u32();
        return commands(list_address, end);
    }
    // The expected resample command: 05 in the top byte, the flags from bit 16 and the ratio in
    // 1/32768 in the low half. Flags 1 with ratio 1.0 give 05018000, followed by the physical
    // address of the state.
    std::string resample(std::uint32_t flags, std::uint32_t pitch) {
        return command(0x05000000u | flags << 16 | pitch, physical(image.read_word(r + rs::state)));
    }
};

// The first field starts at 1, which makes the first resample command carry flag 1. The ratio must
// start at 1.0, since zero would ask the source for nothing.
TEST_F(ResamplerTest, InitSetsUnitRatioAndAClearedState) {
    EXPECT_EQ(image.read_word(r + synth_filter::pull), korvalis::address_of::resampler_pull);
    EXPECT_EQ(image.read_word(r + synth_filter::param), korvalis::address_of::alResampleParam);
    EXPECT_EQ(image.read_word(r + synth_filter::type), filter_type::resampler);
    EXPECT_EQ(image.read_word(r + rs::state), heap_block);
    EXPECT_EQ(image.read_f32(r + rs::ratio), 1.0f);
    EXPECT_EQ(image.read_word(r + rs::first), 1u);
    for (const std::uint32_t zero : {rs::unity, rs::carry, rs::event_list, rs::event_tail, rs::motion}) {
        EXPECT_EQ(image.read_word(r + zero), 0u) << zero;
    }
}

// The source is asked for carry + ratio x n input samples (whole ones; the
// rest carries), the ratio quantized to 1/32768.
TEST_F(ResamplerTest, TheSourceIsAskedForTheInputTheQuantizedRatioNeeds) {
    // Each case makes two pulls after a reset, so the second shows the carry. For 0.75 the
    // products 120 and 75 are whole and nothing carries. For 1.1 the ratio becomes 36044 / 32768,
    // the first pull asks for 175 and keeps 0.996, and the second has 176.992 and asks for 176.
    const struct {
        float ratio;
        std::vector<std::int32_t> pulls;
        std::vector<std::int32_t> asked;
        std::uint32_t pitch;
    } cases[] = {
        {1.0f, {160, 160}, {160, 160}, 0x8000},
        {0.75f, {160, 100}, {120, 75}, 0x6000},
        {1.1f, {160, 160}, {175, 176}, 36044}, // 1.0999756 x 160 = 175.996, then 1.992 + 175.996
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        // The reset clears the carry and sets the first flag again. Without it the rest of one
        // ratio would leak into the next case and its first command would have flag 0.
        param(parameter_id::reset, 0);
        set_ratio(c.ratio);
        pulls.clear();
        for (std::size_t i = 0; i < c.pulls.size(); ++i) {
            const std::uint32_t n = static_cast<std::uint32_t>(c.pulls[i]);
            // The source's marker comes first, because its samples must exist before they are
            // resampled. The 0x140 in the buffer command is fixed; only the second word follows
            // the length, 2 bytes a sample. Flag 1 appears on the first pull after the reset and
            // not on the second.
            EXPECT_EQ(pull(c.pulls[i]), (std::vector<std::string> {marker(static_cast<std::uint32_t>(c.asked[i])),
                                            command(0x08000140, out_position << 16 | 2 * n), resample(i == 0 ? 1 : 0, c.pitch)}));
        }
        EXPECT_EQ(pulls, c.asked);
        EXPECT_EQ(image.read_f32(r + rs::ratio), static_cast<float>(c.pitch) / 32768.0f) << "stored quantized";
    }
    // Two pulls need 2 x 175.996 = 351.992 inputs and 175 + 176 = 351 were asked for, which leaves
    // about 0.992.
    EXPECT_GT(image.read_f32(r + rs::carry), 0.98f) << "1.1: just under 1 is left after 351 inputs for 320 outputs";
}

TEST_F(ResamplerTest, ARatioAboveTheLimitBecomesTheLimitAndNothingIsPulledForNoSamples) {
    set_ratio(3.5f);
    // An empty pull must change no state either: the next pull is still expected to carry flag 1,
    // so the first flag was not used up here.
    EXPECT_TRUE(pull(0).empty());
    EXPECT_TRUE(pulls.empty());
    // 1.99996 x 32768 = 65534.7
    EXPECT_EQ(pull(160).back(), resample(1, 0xFFFE));
    // The ratio is cut to 65534 / 32768 = 1.99994, and 160 times that is 319.99, of which 319
    // whole samples are asked for.
    EXPECT_EQ(pulls, (std::vector<std::int32_t> {319}));
}

TEST_F(ResamplerTest, UnityCopiesTheSourcesSamplesWithoutLimitOrQuantization) {
    // A ratio above the limit and a carry that is not zero are set up on purpose, so that any
    // limiting, quantizing or carrying in the unity path would show in the checks below.
    set_ratio(3.3f);
    image.f32(r + rs::carry, 0.25f);
    EXPECT_EQ(param(parameter_id::set_unity_pitch, 7), 0);
    EXPECT_EQ(pull(160), (std::vector<std::string> {marker(160), command(0x0A000140, out_position << 16 | 320)}))
        << "a move of 2n bytes from the decoder's output";
    // The ratio is still 3.3 after the pull, so set_pitch stores it as given, and the limit is
    // applied by a resampling pull and not when the value is set.
    EXPECT_EQ(image.read_f32(r + rs::ratio), 3.3f);
    EXPECT_EQ(image.read_f32(r + rs::carry), 0.25f);
    // No resample command was written, so the flag that marks a fresh state stays set.
    EXPECT_EQ(image.read_word(r + rs::first), 1u);
}

TEST_F(ResamplerTest, ResetAndStartReachTheSourceWithZeroAndOtherIdsUnchanged) {
    // Every field the reset is to restore is first moved away from its reset value; otherwise the
    // checks would pass without the reset doing anything.
    image.f32(r + rs::carry, 0.5f).word(r + rs::first, 0).word(r + rs::unity, 1);
    EXPECT_EQ(param(parameter_id::start, 77), 0);
    EXPECT_EQ(image.read_word(r + rs::motion), 1u);
    EXPECT_EQ(param(parameter_id::reset, 77), 0);
    EXPECT_EQ(image.read_f32(r + rs::carry), 0.0f);
    EXPECT_EQ(image.read_word(r + rs::first), 1u);
    EXPECT_EQ(image.read_word(r + rs::motion), 0u);
    EXPECT_EQ(image.read_word(r + rs::unity), 0u);
    // Ids the resampler does not handle itself go down the chain with their value. The made-up id
    // 1000 shows that this holds for unknown ids too and is not a list of accepted ones.
    for (const std::uint32_t id : {parameter_id::set_wave_table, parameter_id::add_source, parameter_id::set_output_address,
             parameter_id::free_voice, parameter_id::set_volume, 1000u}) {
        EXPECT_EQ(param(id, wave_area), 0);
    }
    const std::uint32_t w = wave_area;
    // The first two entries are start and reset, whose value 77 was replaced by 0 on the way.
    EXPECT_EQ(params, (std::vector<std::vector<std::uint32_t>> {{9, 0}, {4, 0}, {5, w}, {2, w}, {6, w}, {0, w}, {11, w}, {1000, w}}));
}

// ---- Envelope mixer ---------------------------------------------------------

class EnvelopeMixerTest : public RecordingSourceTest {
protected:
    void SetUp() override {
        RecordingSourceTest::SetUp();
        // The mixer under test is the one inside a real physical voice, not a loose record,
        // because its events come from the driver's pool and a free_voice event needs the driver's
        // lists.
        driver = create(1, 16);
        e = physical_voice_at(driver, 0) + physical_voice::envelope_mixer;
        install_source();
        // Puts the recording source directly below the mixer, so pulls and params show exactly
        // what the mixer asks for, with no resampler in between.
        call(envmixer_param, Args().arg(e).arg(parameter_id::set_source).arg(source));
    }

    // Takes a record from the driver's pool and fills in the fields common to the event types;
    // callers add the rest before they queue it. The time is an absolute sample position.
    std::uint32_t event(std::uint16_t type, std::int32_t time, std::uint32_t value = 0) {
        const std::uint32_t ev = call(param_alloc).v0_u32();
        EXPECT_NE(ev, 0u);
        // The next field is cleared because the pool links its free records through that same
        // field, so a fresh record may still point at another free one.
        image.word(ev + param_event::time, static_cast<std::uint32_t>(time))
            .half(ev + param_event::type, type)
            .half(ev + param_event::unity, 0)
            .word(ev + param_event::value, value)
            .word(ev + param_event::next, 0);
        return ev;
    }
    // Queuing hands the record over to the mixer, which returns it to the pool once it has been
    // applied, so a test must not queue the same event twice.
    void queue(std::uint32_t ev) { EXPECT_EQ(call(envmixer_param, Args().arg(e).arg(parameter_id::add_update).arg(ev)).v0(), 0); }
    void start(std::int32_t time, std::int16_t volume, std::uint8_t pan, std::uint8_t mix, std::uint32_t fade, float pitch = 1.0f) {
        // For a start, the value word holds the pitch as float bits; the volume, pan, mix, fade
        // and wave table have fields of their own.
        const std::uint32_t ev = event(parameter_id::start_voice_with_parameters, time, std::bit_cast<std::uint32_t>(pitch));
        image.half(ev + param_event::volume, static_cast<std::uint16_t>(volume))
            .byte(ev + param_event::pan, pan)
            .byte(ev + param_event::effect_mix, mix)
            .word(ev + param_event::fade_length, fade)
            .word(ev + param_event::wave_table, wave_area);
        queue(ev);
    }
    void set_volume(std::int32_t time, std::int32_t volume, std::uint32_t ramp) {
        const std::uint32_t ev = event(parameter_id::set_volume, time, static_cast<std::uint32_t>(volume));
        image.word(ev + param_event::ramp_length, ramp);
        queue(ev);
    }
    // The time is where this pull begins, so consecutive pulls must advance it by their length:
    // pull(160, 0) is followed by pull(160, 160).
    std::vector<std::string> pull(std::int32_t n, std::int32_t time) {
        const std::uint32_t end = call(envmixer_pull, Args().arg(e).arg(0u).arg(n).arg(time).arg(list_address)).v0_u32();
        return commands(list_address, end);
    }
    std::int16_t s16(std::uint32_t field) { return static_cast<std::int16_t>(image.read_half(e + field)); }
    static std::int32_t gain(int p) { return audiotools::synth_pan_gain(p); }
    // Walks the driver's free list. Comparing the count before and after shows whether events were
    // leaked or released twice.
    std::size_t free_events() {
        std::size_t count = 0;
        for (std::uint32_t ev = image.read_word(driver + synth_driver::free_events); ev != 0; ev = image.read_word(ev + param_event::next)) {
            ++count;
        }
        return count;
    }

    std::uint32_t driver = 0;
    std::uint32_t e = 0;
};

TEST_F(EnvelopeMixerTest, AStartWithoutFadeSetsBothVolumesAtOnceAndWithAFadeStartsFromOne) {
    // The volume is squared on the way in: 0x7FFF becomes (32767 x 32767) >> 15 = 32766, and
    // 0x4000 becomes 0x2000. Pan p then takes gain p for the left side and 127 - p for the right,
    // here 64 and 63.
    const std::int32_t volume = (0x7FFF * 0x7FFF) >> 15;
    const std::int32_t left = (gain(64) * volume) >> 15;
    const std::int32_t right = (gain(63) * volume) >> 15;
    const struct {
        std::uint32_t fade;
        std::int32_t left, right;
    } cases[] = {{0, left, right}, {1024, 1, 1}};
    // With a fade both sides start at 1 and not 0, because a ramp multiplies the volume and could
    // never leave 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fade);
        params.clear();
        start(0, 0x7FFF, 64, 20, c.fade, 0.5f);
        const std::vector<std::string> list = pull(160, 0);
        EXPECT_EQ(s16(em::volume), volume);
        EXPECT_EQ(s16(em::pan), 64);
        EXPECT_EQ(image.read_word(e + em::motion), 1u);
        // The order matters: the source gets its wave table (5), then the start (9), then the
        // pitch (7).
        EXPECT_EQ(params, (std::vector<std::vector<std::uint32_t>> {{5, wave_area}, {9, 0}, {7, std::bit_cast<std::uint32_t>(0.5f)}}));
        // Joins the halfwords of a 16.16 factor, the whole part on top, as the ramp commands carry
        // them.
        const auto ramp = [&](std::uint32_t rate, std::uint32_t fraction) {
            return std::uint32_t {image.read_half(e + rate)} << 16 | image.read_half(e + fraction);
        };
        if (c.fade == 0) {
            EXPECT_EQ(ramp(em::left_rate, em::left_fraction), 0x7FFFFFFFu) << "no samples, rising or equal: all at once";
            EXPECT_EQ(ramp(em::right_rate, em::right_fraction), 0x7FFFFFFFu);
        }
        ASSERT_EQ(list.size(), 9u);
        EXPECT_EQ(list[0], marker(160));
        EXPECT_EQ(list[1], command(0x08000000, 0x04400140));
        EXPECT_EQ(list[2], command(0x08080580, 0x06C00800));
        // The next two commands set the current left and right volumes, and the two after them the
        // targets with their ramp factors. With a fade the current values are 1 while the targets
        // are the same as without one.
        EXPECT_EQ(list[3], command(0x09060000u | static_cast<std::uint32_t>(c.left), 0));
        EXPECT_EQ(list[4], command(0x09040000u | static_cast<std::uint32_t>(c.right), 0));
        EXPECT_EQ(list[5], command(0x09020000u | static_cast<std::uint32_t>(left), ramp(em::left_rate, em::left_fraction)));
        EXPECT_EQ(list[6], command(0x09000000u | static_cast<std::uint32_t>(right), ramp(em::right_rate, em::right_fraction)));
        // Mix 20 gives the dry side gain 20 and the wet side gain 127 - 20 = 107, the same
        // mirrored lookup as for the pan.
        EXPECT_EQ(list[7], command(0x09080000u | static_cast<std::uint32_t>(gain(20)), static_cast<std::uint32_t>(gain(107))));
        EXPECT_EQ(list[8], command(0x03090000, physical(image.read_word(e + em::state))));
        // Only the run that begins a ramp sends volumes, targets and gains, with 0309 as the mix
        // command. A later run sends 0308, and the mixer continues from its saved state.
        EXPECT_EQ(pull(160, 160), (std::vector<std::string> {marker(160), command(0x08000000, 0x04400140), command(0x08080580, 0x06C00800),
                                      command(0x03080000, physical(image.read_word(e + em::state)))}))
            << "later runs continue the ramp";
        // Returns the mixer to a stopped state, so the next case's start does not meet a voice
        // that is still playing.
        call(envmixer_param, Args().arg(e).arg(parameter_id::reset).arg(0u));
    }
}

// A ramp from 1 to 32766 over 1024 samples interrupted after 512 by a new
// volume: the current volumes become the estimate of the ramp's middle, the
// geometric mean of its ends (181), and the new ramp starts from there.
TEST_F(EnvelopeMixerTest, ASetVolumeHalfwayThroughARampContinuesFromTheEstimate) {
    start(0, 0x7FFF, 0, 127, 1024);
    // Four pulls of 128 samples bring the ramp to its middle, 512 of 1024, without any event on
    // the way.
    for (std::int32_t t = 0; t < 512; t += 128) {
        pull(128, t);
    }
    EXPECT_EQ(image.read_s32(e + em::elapsed), 512);
    const std::int16_t rate = s16(em::left_rate);
    const std::uint16_t fraction = image.read_half(e + em::left_fraction);
    // The estimate is recomputed in single precision from the stored factor, because the result is
    // compared exactly after truncation and doubles could end on a neighbouring integer.
    float factor = (static_cast<float>(rate) * 65536.0f + static_cast<float>(fraction)) / 65536.0f;
    for (int i = 0; i < 6; ++i) {
        factor *= factor; // to the 64th power: 512 samples are 64 steps
    }
    // The ramp started at 1, so the 64th power of the factor is itself the volume reached. The
    // exact value is the square root of 32766, about 181; a tenth is allowed for the coarse log
    // table.
    const std::int32_t estimate = static_cast<std::int32_t>(factor);
    EXPECT_NEAR(estimate, 181, 181 / 10);

    set_volume(512, 0x4000, 256);
    const std::vector<std::string> list = pull(160, 512);
    EXPECT_EQ(s16(em::left_volume), estimate);
    EXPECT_EQ(s16(em::right_volume), 1) << "a flat ramp at 1 stays at 1";
    EXPECT_EQ(list.at(3), command(0x09060000u | static_cast<std::uint32_t>(estimate), 0));
    EXPECT_EQ(s16(em::volume), 0x2000);
    EXPECT_EQ(s16(em::left_target), (0x2000 * gain(0)) >> 15);
    EXPECT_EQ(image.read_s32(e + em::ramp_length), 256);
    // The count restarted at the event: 160 samples of the new ramp, not 512 + 160.
    EXPECT_EQ(image.read_s32(e + em::elapsed), 160) << "the new ramp began at the event";
}

// The ramp factor: 16.16, reaching the target after count samples in steps
// of 8; with no samples, all at once (rising or equal) or none (falling).
TEST_F(EnvelopeMixerTest, GetRateGivesTheFactorThatReachesTheTargetAfterTheCount) {
    constexpr std::uint32_t fraction = 0x80232C00u;
    // Without samples there are no steps to spread the change over. A factor of 0x7FFF.FFFF passes
    // any higher target in one step and a factor of 0 drops at once, so the target is met either
    // way.
    const struct {
        double volume, target;
        std::int32_t count;
        std::int32_t rate;
        std::uint16_t fraction;
    } at_once[] = {{100, 200, 0, 0x7FFF, 0xFFFF}, {100, 100, 0, 0x7FFF, 0xFFFF}, {200, 100, 0, 0, 0}};
    for (const auto& c : at_once) {
        EXPECT_EQ(korvalis::audio::ramp_rate(rdram, c.volume, c.target, c.count, fraction), c.rate) << c.volume << " to " << c.target;
        EXPECT_EQ(image.read_half(fraction), c.fraction);
    }
    // The last two cases have an end below 1, which a multiplying ramp cannot reach or leave.
    const struct {
        double volume, target;
        std::int32_t count;
    } ramps[] = {{1, 32767, 1024}, {32767, 1, 4096}, {1000, 0, 800}, {-5, 20000, 160}};
    for (const auto& c : ramps) {
        SCOPED_TRACE(std::to_string(c.volume) + " to " + std::to_string(c.target));
        // Through the routine: doubles in f12 and f14, count in a2, the
        // fraction's address in a3.
        cpu_context ctx = harness::make_context(rdram, Args().arg(0u).arg(0u).arg(static_cast<std::uint32_t>(c.count)).arg(fraction));
        ctx.f[12].d = c.volume;
        ctx.f[14].d = c.target;
        envmixer_get_rate(rdram, &ctx);
        const double factor = static_cast<double>(static_cast<std::int16_t>(ctx.r[2])) + image.read_half(fraction) / 65536.0;
        // Ends below 1 count as 1, so 1000 to 0 is checked as 1000 to 1 over 800 / 8 = 100 steps,
        // and -5 to 20000 as 1 to 20000 over 20.
        const double start = c.volume > 0 ? c.volume : 1.0;
        const double end = std::max(c.target, 1.0);
        // Within the log table's reach: its 8 entries, at the middles of
        // their ranges, are off by at most log2(8.5 / 8).
        EXPECT_NEAR(std::log(start * std::pow(factor, c.count / 8.0) / end), 0.0, std::log(8.5 / 8.0) + 0.002);
    }
}

TEST_F(EnvelopeMixerTest, GetVolumeRunsTheFactorOncePerEightSamples) {
    const struct {
        float volume;
        std::int32_t elapsed;
        std::int16_t rate;
        std::uint16_t fraction;
        float result;
    } cases[] = {
        {1234.0f, 7, 3, 0, 1234.0f},       // less than one step
        {1234.0f, 1000, 1, 0, 1234.0f},    // factor 1.0
        {10.0f, 24, 2, 0, 80.0f},          // three steps of 2
        {4096.0f, 16, 0, 0x8000, 1024.0f}, // two steps of 0.5
    };
    // Exact comparison is possible because the factors are powers of two: 10 x 2 x 2 x 2 = 80 and
    // 4096 x 0.5 x 0.5 = 1024 have no rounding.
    for (const auto& c : cases) {
        cpu_context ctx = harness::make_context(
            rdram, Args().arg(0u).arg(static_cast<std::uint32_t>(c.elapsed)).arg(static_cast<std::uint32_t>(static_cast<std::uint16_t>(c.rate))).arg(c.fraction));
        // The volume is a single in f12. The zero passed as the first argument only keeps its
        // place, so that the elapsed samples, rate and fraction follow in the next registers.
        ctx.f[12].fl = c.volume;
        envmixer_get_volume(rdram, &ctx);
        EXPECT_EQ(ctx.f[0].fl, c.result) << c.elapsed << " samples at " << c.rate << "/" << c.fraction;
    }
}

TEST_F(EnvelopeMixerTest, FrexpSplitsIntoAMantissaFromAHalfToOneAndAnExponent) {
    constexpr std::uint32_t exponent = 0x80232C00u;
    const struct {
        double value, mantissa;
        std::int32_t exponent;
    } cases[] = {{0.75, 0.75, 0}, {3.0, 0.75, 2}, {-3.0, -0.75, 2}, {0.1, 0.8, -3}, {0.0, 0.0, 0}};
    for (const auto& c : cases) {
        // 99 is no expected exponent, so a routine that forgets to store one is noticed, also
        // where the right answer is 0.
        image.word(exponent, 99);
        cpu_context ctx = harness::make_context(rdram, Args().arg(0u).arg(0u).arg(exponent));
        // The double stands for the first two argument words, which is why two zeros precede the
        // exponent's address.
        ctx.f[12].d = c.value;
        synth_frexp(rdram, &ctx);
        EXPECT_DOUBLE_EQ(ctx.f[0].d, c.mantissa) << c.value;
        EXPECT_EQ(image.read_s32(exponent), c.exponent) << c.value;
    }
}

// Beyond the values the game passes: the extremes of the double range split
// as the C library splits them, and the infinities and NaN come back as they
// are with exponent 0 instead of halving for ever.
TEST_F(EnvelopeMixerTest, FrexpMatchesTheCLibraryOverTheWholeRange) {
    constexpr std::uint32_t exponent = 0x80232C00u;
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // The smallest denormal, 2 to the power -1074, must give 0.5 with exponent -1073, and the
    // largest double a mantissa just below 1 with exponent 1024.
    const double values[] = {std::numeric_limits<double>::max(), -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min(), inf, -inf, nan, -nan};
    for (const double value : values) {
        image.word(exponent, 99);
        cpu_context ctx = harness::make_context(rdram, Args().arg(0u).arg(0u).arg(exponent));
        ctx.f[12].d = value;
        synth_frexp(rdram, &ctx);
        // The C library gives an infinity or NaN back as it is (its exponent
        // is left open there; glibc's is 0).
        int expected_exponent = 0;
        const double expected = std::isfinite(value) ? std::frexp(value, &expected_exponent) : value;
        // NaN is unequal even to itself, so it needs its own check; the sign is compared
        // separately, as that also tells -nan from nan.
        if (std::isnan(value)) {
            EXPECT_TRUE(std::isnan(ctx.f[0].d)) << value;
        } else {
            EXPECT_EQ(ctx.f[0].d, expected) << value;
        }
        EXPECT_EQ(std::signbit(ctx.f[0].d), std::signbit(value)) << value;
        EXPECT_EQ(image.read_s32(exponent), expected_exponent) << value;
    }
}

TEST_F(EnvelopeMixerTest, EventsAtOneTimeApplyInQueueOrderWithNoSamplesBetween) {
    // Counted before the first event is taken, so the final comparison covers all three.
    const std::size_t pool = free_events();
    start(0, 0x7FFF, 64, 0, 0);
    queue(event(parameter_id::set_pan, 64, 10));
    queue(event(parameter_id::set_pan, 64, 100));
    pull(160, 0);
    // The start at 0 splits off nothing, the pans at 64 end the first piece, and the remaining 160
    // - 64 = 96 samples make the second. A step of zero samples must not reach the source.
    EXPECT_EQ(pulls, (std::vector<std::int32_t> {64, 96})) << "none before the start, none between the two pans";
    EXPECT_EQ(s16(em::pan), 100);
    EXPECT_EQ(image.read_word(e + em::event_list), 0u);
    EXPECT_EQ(image.read_word(e + em::event_tail), 0u);
    EXPECT_EQ(free_events(), pool) << "every event back in the pool";
}

TEST_F(EnvelopeMixerTest, AStoppedVoiceWritesNoCommandWhileItsEventsApply) {
    // No start is queued, so the mixer stays stopped; the events must still be walked and their
    // values stored, or the queue would never empty.
    set_volume(0, 0x4000, 0);
    queue(event(parameter_id::set_pan, 32, 90));
    queue(event(parameter_id::set_effect_amount, 48, 30));
    EXPECT_TRUE(pull(160, 0).empty());
    EXPECT_TRUE(pulls.empty());
    EXPECT_EQ(s16(em::volume), 0x2000);
    EXPECT_EQ(s16(em::pan), 90);
    EXPECT_EQ(s16(em::dry_gain), gain(30));
    EXPECT_EQ(s16(em::wet_gain), gain(97));
}

// The driver's effect sends run to 255: a mix beyond the gain table, at the
// start or by a later event, is held at its last entry (all dry).
TEST_F(EnvelopeMixerTest, AnEffectMixBeyondTheTableIsHeldAtItsLastEntry) {
    // The cases cover a start beyond the table, a later event beyond it, and the border, where 128
    // is the first value held and 127 the last real one.
    const struct {
        std::uint8_t start_mix;
        std::uint32_t later_mix; // 0: no later event
    } cases[] = {{200, 0}, {10, 255}, {128, 127}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start_mix) + " " + std::to_string(c.later_mix));
        start(0, 0x7FFF, 64, c.start_mix, 0);
        if (c.later_mix != 0) {
            queue(event(parameter_id::set_effect_amount, 32, c.later_mix));
        }
        pull(160, 0);
        // A held mix of 127 gives the dry side gain 127 and the wet side gain 127 - 127 = 0.
        EXPECT_EQ(s16(em::dry_gain), gain(127));
        EXPECT_EQ(s16(em::wet_gain), gain(0));
        call(envmixer_param, Args().arg(e).arg(parameter_id::reset).arg(0u));
    }
}

// A stop mixes up to its time and resets the chain; events beyond the pull
// wait for the next one.
TEST_F(EnvelopeMixerTest, AStopMixesUpToItsTimeAndLaterEventsWait) {
    start(0, 0x7FFF, 64, 0, 0);
    queue(event(parameter_id::stop_voice, 96));
    queue(event(parameter_id::set_pan, 200, 5));
    pull(160, 0);
    // After the stop at 96 the voice no longer plays, so the other 64 samples of the pull are not
    // asked for.
    EXPECT_EQ(pulls, (std::vector<std::int32_t> {96}));
    EXPECT_EQ(image.read_word(e + em::motion), 0u);
    EXPECT_EQ(s16(em::volume), 1);
    // The stop goes down the chain as a reset (4), so the source is restarted as well.
    EXPECT_EQ(params.back(), (std::vector<std::uint32_t> {4, 0}));
    EXPECT_NE(image.read_word(e + em::event_list), 0u) << "the pan waits";
    // This pull covers positions 160 to 319, so the pan at 200 now falls due and applies although
    // the voice is stopped.
    pull(160, 160);
    EXPECT_EQ(s16(em::pan), 5);
}

// An event dated before the position the pull has reached applies there:
// the pull still makes exactly its n samples.
TEST_F(EnvelopeMixerTest, AnEventFromBeforeThePullAppliesAtItsStart) {
    start(0, 0x7FFF, 64, 0, 0);
    pull(160, 0);
    // Drops the 160 samples of the first pull, so only the split of the second is compared.
    pulls.clear();
    queue(event(parameter_id::set_pan, 128, 3));
    queue(event(parameter_id::set_pan, 192, 7));
    pull(160, 160);
    // The first event is 32 samples late and takes effect at 160. The next gap is 192 - 160 = 32,
    // not 192 - 128 = 64, and 32 + 128 adds up to the 160 samples asked for.
    EXPECT_EQ(pulls, (std::vector<std::int32_t> {32, 128})) << "the first at 160, the second 32 later";
    EXPECT_EQ(s16(em::pan), 7);
}

TEST_F(EnvelopeMixerTest, AFreeVoiceEventReleasesThePhysicalVoice) {
    // The mixer is embedded in the physical voice, so subtracting its offset leads back to the
    // voice.
    const std::uint32_t pv = e - physical_voice::envelope_mixer;
    // The voice is moved to the allocated list by hand, as if a client held it. It must be
    // unlinked first, since a record can be in only one list through the same links.
    call(audio_list_unlink, Args().arg(pv));
    call(audio_list_link, Args().arg(pv).arg(driver + synth_driver::allocated_list));
    // A value other than 0, so that its clearing by the event can be seen.
    image.word(pv + physical_voice::steal_offset, 512);
    queue(event(parameter_id::free_voice, 16, pv));
    pull(160, 0);
    EXPECT_EQ(image.read_word(pv + physical_voice::steal_offset), 0u);
    EXPECT_EQ(image.read_word(driver + synth_driver::released_list), pv);
    // The voice never started, so the event is handled without asking the source for samples.
    EXPECT_TRUE(pulls.empty());
}

} // namespace
} // namespace audio_test
