// Voices and parameter events: binding to physical voices, stealing, the
// queued controls and releasing.
#include "audio/synth_fixture.h"

#include "translated/game/routines.h"

#include <bit>

namespace audio_test {
namespace {

using harness::Args;
using namespace korvalis::game::audio;

// Runs the game's voice routines on an emulated memory image and checks the physical voices,
// driver lists and event queues they leave behind. A test allocates voices at chosen priorities,
// calls a control or a release, then reads the outcome back from the records. The driver is
// created with two physical voices and eight parameter events, so a third allocation has to steal
// and the event pool can be run dry. Driver state carries over between the calls of a test, so the
// order of the allocations decides which physical voice is taken.
class VoicesTest : public SynthTest {
protected:
    static constexpr std::uint32_t voices = 0x80232000u;  // synth_voice records, 32 bytes apart
    static constexpr std::uint32_t configs = 0x80232400u; // voice_config records, 8 bytes apart
    static constexpr std::int32_t now = 4096;             // the parameter time of the client call

    void SetUp() override {
        SynthTest::SetUp();
        driver = create(2, 8);
        // With the time fixed at 4096, an event due at once is stamped 4096 and one delayed by a
        // steal is stamped 4096 + 512 = 4608.
        image.word(driver + synth_driver::parameter_time, static_cast<std::uint32_t>(now));
    }

    static std::uint32_t voice(std::uint32_t i) { return voices + 32 * i; }
    // A result of 0 means the voice holds no physical voice, because it was stolen or freed or its
    // allocation was refused.
    std::uint32_t bound_to(std::uint32_t v) { return image.read_word(v + synth_voice::physical_voice); }
    // Nonzero while the sound of the previous owner is still fading out; the new owner's events
    // are delayed by this amount.
    std::uint32_t steal_offset(std::uint32_t pv) { return image.read_word(pv + physical_voice::steal_offset); }

    // voice_alloc of voice i at the given priority (unity pitch on).
    std::int32_t alloc(std::uint32_t i, std::int16_t priority) {
        // One config record per voice index, so allocating one voice leaves the settings passed
        // for another untouched.
        const std::uint32_t cfg = configs + 8 * i;
        image.half(cfg + voice_config::priority, static_cast<std::uint16_t>(priority))
            .half(cfg + voice_config::effect_bus, 3)
            .byte(cfg + voice_config::unity_pitch, 1);
        // The result is 1 when the voice got a physical voice and 0 when the request was refused.
        return call(voice_alloc, Args().arg(driver).arg(voice(i)).arg(cfg)).v0();
    }

    // The events queued on the physical voice's envelope mixer as
    // "type@time value" (and the ramp of a volume).
    std::vector<std::string> events_on(std::uint32_t pv) {
        std::vector<std::string> out;
        for (const std::uint32_t e : queued_events(pv)) {
            std::string text =
                std::to_string(image.read_half(e + param_event::type)) + "@" + std::to_string(image.read_s32(e + param_event::time));
            const std::uint16_t type = image.read_half(e + param_event::type);
            // A stop event is printed without a value, as in "15@4608".
            if (type != parameter_id::stop_voice) {
                text += " " + std::to_string(image.read_s32(e + param_event::value));
            }
            if (type == parameter_id::set_volume) {
                text += " ramp " + std::to_string(image.read_s32(e + param_event::ramp_length));
            }
            out.push_back(text);
        }
        return out;
    }
    std::size_t all_queued() {
        return queued_events(physical_voice_at(driver, 0)).size() + queued_events(physical_voice_at(driver, 1)).size();
    }
    // Empties both queues (the events go back to the pool).
    void clear_queues() {
        for (std::uint32_t i = 0; i < 2; ++i) {
            const std::uint32_t mixer = physical_voice_at(driver, i) + physical_voice::envelope_mixer;
            // The queue is collected into a vector before the first param_free, so freeing an
            // event cannot disturb the walk.
            for (const std::uint32_t e : queued_events(physical_voice_at(driver, i))) {
                call(param_free, Args().arg(e));
            }
            // Head and tail must both be cleared, or the mixer would still point at events that
            // are back in the pool.
            image.word(mixer + envelope_mixer::event_list, 0).word(mixer + envelope_mixer::event_tail, 0);
        }
    }

    std::uint32_t driver = 0;
};

TEST_F(VoicesTest, AllocBindsAFreePhysicalVoiceAndResetsTheVoice) {
    // Filling the record with 0xEE first means the zeros checked below must have been written by
    // the allocation.
    image.fill(voice(0), synth_voice::size, 0xEE);
    EXPECT_EQ(alloc(0, 5), 1);
    const std::uint32_t pv = bound_to(voice(0));
    EXPECT_EQ(pv, physical_voice_at(driver, 1)) << "the free list hands out the last voice first";
    EXPECT_EQ(image.read_word(pv + physical_voice::voice), voice(0));
    EXPECT_EQ(steal_offset(pv), 0u);
    EXPECT_EQ(image.read_word(driver + synth_driver::allocated_list), pv);
    EXPECT_EQ(image.read_half(voice(0) + synth_voice::priority), 5);
    EXPECT_EQ(image.read_half(voice(0) + synth_voice::effect_bus), 3);
    EXPECT_EQ(image.read_half(voice(0) + synth_voice::unity_pitch), 1);
    EXPECT_EQ(image.read_half(voice(0) + synth_voice::state), 0);
    EXPECT_EQ(image.read_word(voice(0) + synth_voice::wave_table), 0u);
    // Binding a free physical voice has no old sound to fade, so it costs no events.
    EXPECT_EQ(all_queued(), 0u);
}

TEST_F(VoicesTest, EqualPriorityStealsTheOldestAndALowerRequestNothing) {
    alloc(0, 5);
    alloc(1, 5);
    const std::uint32_t oldest = bound_to(voice(0));

    EXPECT_EQ(alloc(2, 5), 1);
    EXPECT_EQ(bound_to(voice(2)), oldest);
    EXPECT_EQ(bound_to(voice(0)), 0u) << "the previous owner loses it";
    EXPECT_EQ(image.read_word(oldest + physical_voice::voice), voice(2));
    EXPECT_EQ(steal_offset(oldest), 512u);
    EXPECT_EQ(events_on(oldest), (std::vector<std::string> {"11@4096 0 ramp 448", "15@4608"})) << "fade over 448, stop at 512";

    // Both physical voices are held at priority 5, so a request at 4 is refused and leaves the
    // queues as they were.
    EXPECT_EQ(alloc(3, 4), 0);
    EXPECT_EQ(bound_to(voice(3)), 0u);
    EXPECT_EQ(all_queued(), 2u);
}

TEST_F(VoicesTest, AVoiceStillFadingOutIsNotStolenAgainUntilItsFreeVoiceEvent) {
    alloc(0, 1);
    alloc(1, 5);
    const std::uint32_t faded = bound_to(voice(0));
    const std::uint32_t other = bound_to(voice(1));
    alloc(2, 5); // takes voice 0's, the lowest priority
    ASSERT_EQ(bound_to(voice(2)), faded);

    EXPECT_EQ(alloc(3, 5), 1);
    EXPECT_EQ(bound_to(voice(3)), other) << "the oldest one is still fading out";
    // Even priority 9 is refused: a running fade protects a physical voice whatever the priorities
    // are.
    EXPECT_EQ(alloc(4, 9), 0) << "both are fading out";

    // The voice loses its binding at once, but its physical voice has a steal offset of 512, so
    // the release itself is queued for 4096 + 512 = 4608 with the physical voice's address as the
    // value.
    call(voice_free, Args().arg(driver).arg(voice(2)));
    EXPECT_EQ(bound_to(voice(2)), 0u);
    EXPECT_EQ(events_on(faded).back(), "0@4608 " + std::to_string(static_cast<std::int32_t>(faded))) << "freed when the fade ends";
    EXPECT_EQ(alloc(4, 9), 0) << "not before the event is applied";

    // What the envelope mixer does with the free-voice event.
    image.word(faded + physical_voice::steal_offset, 0);
    // The other physical voice is still fading, so the next allocation can succeed only through
    // this released one, and it does so without a pvoice_collect in between.
    call(pvoice_free, Args().arg(driver).arg(faded));
    EXPECT_EQ(alloc(4, 9), 1);
    EXPECT_EQ(bound_to(voice(4)), faded) << "from the released list";
    EXPECT_EQ(steal_offset(faded), 0u);
}

TEST_F(VoicesTest, ControlsQueueTheirEventsAtTheParameterTimePlusTheStealOffset) {
    alloc(0, 5);
    alloc(1, 5);
    alloc(2, 5); // steals voice 0's
    const std::uint32_t plain = bound_to(voice(1));
    const std::uint32_t stolen = bound_to(voice(2));
    // The steal has already queued a fade and a stop on the stolen physical voice; removing them
    // leaves just the events of the controls below.
    clear_queues();

    call(voice_set_pan, Args().arg(driver).arg(voice(1)).arg(0x1FFu));
    call(voice_set_pan, Args().arg(driver).arg(voice(2)).arg(64u));
    call(voice_set_pitch, Args().arg(driver).arg(voice(1)).arg(std::bit_cast<std::uint32_t>(1.5f)));
    // 0xFFFF8001 has the low half 0x8001, which is -32767 as a signed 16-bit volume.
    call(voice_set_volume, Args().arg(driver).arg(voice(1)).arg(0xFFFF8001u).arg(1000u));
    call(voice_stop, Args().arg(driver).arg(voice(2)));
    EXPECT_EQ(events_on(plain),
        (std::vector<std::string> {"12@4096 255", "7@4096 " + std::to_string(std::bit_cast<std::int32_t>(1.5f)), "11@4096 -32767 ramp 16"}))
        << "the pan's low byte; the volume sign-extended; 1000 us is 22 samples, 16 after rounding down";
    EXPECT_EQ(events_on(stolen), (std::vector<std::string> {"12@4608 64", "15@4608"}));
}

TEST_F(VoicesTest, StartQueuesEveryParameterOfTheVoice) {
    alloc(0, 5);
    const std::uint32_t pitch = std::bit_cast<std::uint32_t>(0.75f);
    // Volume, pan and effect mix carry extra high bits on purpose: 0xFFFF7000 must be stored as
    // 0x7000, 0x140 as 0x40 and 0x17F as 0x7F.
    call(voice_start, Args().arg(driver).arg(voice(0)).arg(wave_area).arg(pitch).arg(0xFFFF7000u).arg(0x140u).arg(0x17Fu).arg(10000u));
    const std::vector<std::uint32_t> queued = queued_events(bound_to(voice(0)));
    // A start takes a single event from the pool for all its parameters, unlike the separate
    // controls, which take one each.
    ASSERT_EQ(queued.size(), 1u);
    const std::uint32_t e = queued[0];
    EXPECT_EQ(image.read_half(e + param_event::type), parameter_id::start_voice_with_parameters);
    EXPECT_EQ(image.read_s32(e + param_event::time), now);
    EXPECT_EQ(image.read_half(e + param_event::unity), 1) << "the voice's unity pitch";
    EXPECT_EQ(image.read_word(e + param_event::value), pitch);
    EXPECT_EQ(image.read_half(e + param_event::volume), 0x7000);
    EXPECT_EQ(image.read_byte(e + param_event::pan), 0x40);
    EXPECT_EQ(image.read_byte(e + param_event::effect_mix), 0x7F);
    // The fade length is a multiple of 16 like the volume ramp: 13 * 16 = 208.
    EXPECT_EQ(image.read_word(e + param_event::fade_length), 208u) << "10000 us";
    EXPECT_EQ(image.read_word(e + param_event::wave_table), wave_area);
    EXPECT_EQ(image.read_word(e + param_event::next), 0u);
}

TEST_F(VoicesTest, FreeReleasesAtOnceAndTheFrameEndReturnsToTheFreeList) {
    alloc(0, 5);
    const std::uint32_t pv = bound_to(voice(0));
    call(voice_free, Args().arg(driver).arg(voice(1))); // never bound: nothing
    // This physical voice was never stolen, so its steal offset is 0 and the release needs no
    // event.
    call(voice_free, Args().arg(driver).arg(voice(0)));
    EXPECT_EQ(bound_to(voice(0)), 0u);
    EXPECT_EQ(all_queued(), 0u);
    EXPECT_EQ(image.read_word(driver + synth_driver::released_list), pv);
    EXPECT_EQ(image.read_word(driver + synth_driver::allocated_list), 0u);

    // Collecting moves the released physical voice to the head of the free list, ahead of the one
    // that was never allocated.
    call(pvoice_collect, Args().arg(driver));
    EXPECT_EQ(image.read_word(driver + synth_driver::released_list), 0u);
    EXPECT_EQ(image.read_word(driver + synth_driver::free_list), pv);

    // The voice is unbound by now, so this shows that a priority can be set without a physical
    // voice and keeps its sign.
    call(voice_set_priority, Args().arg(driver).arg(voice(0)).arg(0xFFFFFFFEu));
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(voice(0) + synth_voice::priority)), -2);
}

TEST_F(VoicesTest, AnEmptyEventPoolDropsTheChange) {
    alloc(0, 5);
    alloc(1, 5);
    std::vector<std::uint32_t> taken;
    // param_alloc returns 0 once the pool is empty, which ends the loop after the eight events the
    // driver was created with.
    for (std::uint32_t e; (e = call(param_alloc).v0_u32()) != 0;) {
        taken.push_back(e);
    }
    EXPECT_EQ(taken.size(), 8u);
    call(voice_set_volume, Args().arg(driver).arg(voice(0)).arg(100u).arg(0u));
    EXPECT_EQ(all_queued(), 0u) << "the change is lost";

    // Two back, which the steal takes; freeing the stolen voice then finds
    // no event, and the voice keeps its physical voice.
    call(param_free, Args().arg(taken[0]));
    call(param_free, Args().arg(taken[1]));
    // A steal needs exactly two events, the volume ramp and the stop, so it succeeds and empties
    // the pool again.
    EXPECT_EQ(alloc(2, 5), 1);
    const std::uint32_t pv = bound_to(voice(2));
    call(voice_free, Args().arg(driver).arg(voice(2)));
    EXPECT_EQ(bound_to(voice(2)), pv);
    // These are the two events of the steal; the failed release added none.
    EXPECT_EQ(all_queued(), 2u);
}

} // namespace
} // namespace audio_test
