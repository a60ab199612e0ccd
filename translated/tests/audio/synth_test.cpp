// The synthesizer: its heap, creation, time conversion, clients and the
// frame builder, including the bound on the command list, and idle frames
// rendered by the real audio microcode.
#include "audio/synth_fixture.h"

#include "translated/game/routines.h"
#include "translated/synth_seams.h"

#include "talvex/translated.h"

#include <gmock/gmock.h>

namespace audio_test {
namespace {

using harness::Args;
using namespace korvalis::game::audio;
namespace address_of = korvalis::address_of;

// ---- Heap ----------------------------------------------------------------------

class AudioHeapTest : public SynthTest {
protected:
    std::uint32_t alloc(std::uint32_t count, std::uint32_t size) {
        return call(audio_heap_alloc, Args().arg(0u).arg(0u).arg(heap_record).arg(count).arg(size)).v0_u32();
    }
    std::uint32_t heap_word(std::uint32_t field) { return image.read_word(heap_record + field); }
};

TEST_F(AudioHeapTest, InitRoundsAnUnalignedBaseUpAndKeepsTheLength) {
    // The base 0x80200104 goes up to 0x80200110. As the length stays 100, the end of the heap
    // moves up by the same 12 bytes.
    call(audio_heap_init, Args().arg(heap_record).arg(heap_block + 4).arg(100u));
    EXPECT_EQ(heap_word(audio_heap::base), heap_block + 16) << "12 bytes higher";
    EXPECT_EQ(heap_word(audio_heap::cur), heap_block + 16);
    EXPECT_EQ(heap_word(audio_heap::len), 100u) << "not shortened by the alignment";
    EXPECT_EQ(heap_word(audio_heap::count), 0u);
}

TEST_F(AudioHeapTest, BlocksAreWholeSixteensUpToTheExactEnd) {
    // 64 bytes are four units of 16. The refused 3 x 16 would run from 32 to 80, while 1 x 32
    // fills 32 to 64 and leaves nothing for even one byte.
    call(audio_heap_init, Args().arg(heap_record).arg(heap_block).arg(64u));
    EXPECT_EQ(alloc(1, 1), heap_block) << "1 x 1 byte";
    EXPECT_EQ(heap_word(audio_heap::cur), heap_block + 16) << "takes 16";
    EXPECT_EQ(alloc(4, 4), heap_block + 16);
    EXPECT_EQ(alloc(3, 16), 0u) << "would end 16 bytes beyond the heap";
    EXPECT_EQ(heap_word(audio_heap::cur), heap_block + 32) << "a refused request changes nothing";
    EXPECT_EQ(alloc(1, 32), heap_block + 32) << "ends exactly at base + len";
    EXPECT_EQ(alloc(1, 1), 0u);
}

// Requests whose byte count does not fit 32 bits, or that would carry the
// cursor past the top of the address space, are refused like any other
// request the heap has no room for.
TEST_F(AudioHeapTest, RequestsBeyond32BitsAreRefusedNotWrapped) {
    call(audio_heap_init, Args().arg(heap_record).arg(heap_block).arg(64u));
    // Moves the cursor off the base, so that a refusal which reset it would show.
    EXPECT_EQ(alloc(1, 16), heap_block);
    const struct {
        std::uint32_t count, size;
    } cases[] = {
        {1, 0xFFFFFFF8u},     // rounds up to 0 in 32 bits
        {0x10000u, 0x10000u}, // the product is 0 in 32 bits
        {16, 0x10000001u},    // the product wraps to 16 bytes
        {1, 0x80000000u},     // the cursor would wrap to the bottom of memory
        {0xFFFFFFFFu, 0xFFFFFFFFu},
        {2, 0x80000000u},
    };
    // The cases share one heap, so the cursor is checked after each. Of the last two, the first
    // product has 1 as its low 32 bits and would pass as a 16-byte block, and the second has 0.
    for (const auto& c : cases) {
        EXPECT_EQ(alloc(c.count, c.size), 0u) << c.count << " x " << c.size;
        EXPECT_EQ(heap_word(audio_heap::cur), heap_block + 16) << c.count << " x " << c.size;
    }
    EXPECT_EQ(alloc(3, 16), heap_block + 16) << "what fits still comes";
    EXPECT_EQ(heap_word(audio_heap::cur), heap_block + 64);
}

// ---- Creation ------------------------------------------------------------------------

TEST_F(SynthTest, CreateBuildsTheGraphAndThePools) {
    // The configuration asks for 2 voices and 3 events, which fixes the counts and list lengths
    // checked below. The checks follow the graph from the output back to its sources, the
    // direction in which samples are pulled.
    const std::uint32_t d = create(2, 3);
    EXPECT_EQ(image.read_word(synth_globals_word), globals);
    EXPECT_EQ(image.read_word(d + synth_driver::voice_count), 2u);
    EXPECT_EQ(image.read_word(d + synth_driver::max_chunk), 160u);
    EXPECT_EQ(image.read_word(d + synth_driver::output_rate), 22050u);
    EXPECT_EQ(image.read_word(d + synth_driver::heap), heap_record);
    EXPECT_EQ(image.read_word(d + synth_driver::aux_bus_count), 1u);

    // output filter -> main bus -> auxiliary bus -> the voices' mixers
    const std::uint32_t output = image.read_word(d + synth_driver::output_filter);
    const std::uint32_t main = image.read_word(d + synth_driver::main_bus);
    const std::uint32_t aux = image.read_word(d + synth_driver::aux_buses);
    EXPECT_EQ(image.read_word(output + synth_filter::source), main);
    EXPECT_EQ(image.read_word(output + synth_filter::pull), address_of::save_filter_pull);
    EXPECT_EQ(image.read_word(main + bus::source_count), 1u);
    EXPECT_EQ(image.read_word(image.read_word(main + bus::sources)), aux);
    EXPECT_EQ(image.read_word(aux + bus::source_count), 2u);

    // Each voice's chain, and the free list from the last voice to the first.
    const std::uint32_t pv0 = physical_voice_at(d, 0);
    const std::uint32_t pv1 = physical_voice_at(d, 1);
    EXPECT_EQ(pv1, pv0 + physical_voice::size);
    EXPECT_EQ(image.read_word(d + synth_driver::free_list), pv1);
    EXPECT_EQ(image.read_word(pv1 + audio_link::next), pv0);
    EXPECT_EQ(image.read_word(pv0 + audio_link::next), 0u);
    for (const std::uint32_t pv : {pv0, pv1}) {
        // Mixer, resampler and loader are parts of the voice record itself, so these links are
        // addresses within it: the mixer takes from the resampler and the resampler from the
        // loader.
        EXPECT_EQ(image.read_word(pv + physical_voice::control_filter), pv + physical_voice::envelope_mixer);
        EXPECT_EQ(image.read_word(pv + physical_voice::envelope_mixer + synth_filter::source), pv + physical_voice::resampler);
        EXPECT_EQ(image.read_word(pv + physical_voice::resampler + synth_filter::source), pv + physical_voice::loader);
        EXPECT_EQ(image.read_word(pv + physical_voice::loader + synth_filter::pull), address_of::adpcm_pull);
        // This is the address that the faked DMA-new callback returns, so creation must have
        // called it.
        EXPECT_EQ(image.read_word(pv + physical_voice::loader + sample_loader::dma), address_of::audio_dma_request);
        EXPECT_EQ(image.read_word(pv + physical_voice::loader + sample_loader::first), 1u);
    }

    // The event pool hands out the array's last event first.
    const std::uint32_t e = image.read_word(d + synth_driver::free_events);
    EXPECT_EQ(image.read_word(e + param_event::next), e - param_event::size);
    EXPECT_EQ(image.read_word(e - param_event::size + param_event::next), e - 2 * param_event::size);
    EXPECT_EQ(image.read_word(e - 2 * param_event::size + param_event::next), 0u);
}

TEST_F(SynthTest, AnEffectPutsTheEffectUnitBetweenTheBuses) {
    const std::uint32_t d = create(1, 1, 22050, 2);
    const std::uint32_t main = image.read_word(d + synth_driver::main_bus);
    const std::uint32_t aux = image.read_word(d + synth_driver::aux_buses);
    // The effect unit is part of the auxiliary bus record, so its address needs no pointer.
    const std::uint32_t fx = aux + bus::effect_unit;
    EXPECT_EQ(image.read_word(main + bus::source_count), 1u) << "the effect unit, not the auxiliary bus";
    // The count is 1 with or without an effect, so it is the address that tells the two graphs
    // apart.
    EXPECT_EQ(image.read_word(image.read_word(main + bus::sources)), fx);
    EXPECT_EQ(image.read_word(fx + synth_filter::source), aux);
    EXPECT_EQ(image.read_word(fx + synth_filter::pull), address_of::fx_pull);
    EXPECT_EQ(image.read_word(fx + synth_filter::param), address_of::fx_param);
    EXPECT_EQ(image.read_word(fx + synth_filter::type), filter_type::effect);
    EXPECT_EQ(image.read_word(fx + fx_unit::param_change), address_of::fx_param_handler);
}

// The buses take only add source, the output filter only set source and
// set output address; every handler returns 0.
TEST_F(SynthTest, BusAndOutputParametersChangeOnlyWhatTheirIdNames) {
    const std::uint32_t d = create(1, 1);
    const std::uint32_t output = image.read_word(d + synth_driver::output_filter);
    const std::uint32_t main = image.read_word(d + synth_driver::main_bus);
    const std::uint32_t aux = image.read_word(d + synth_driver::aux_buses);
    // The cases run in order on one synthesizer and see each other's changes. The output's set
    // source comes last because it replaces the main bus as the source, which the output's add
    // source case still expects to find.
    const struct {
        const char* name;
        std::uint32_t filter;
        std::uint32_t id;
        std::uint32_t field;
        std::uint32_t before;
        std::uint32_t after;
    } cases[] = {
        {"main bus, set source", main, parameter_id::set_source, synth_filter::source, 0, 0},
        {"main bus, add source", main, parameter_id::add_source, bus::source_count, 1, 2},
        {"auxiliary bus, set output address", aux, parameter_id::set_output_address, bus::source_count, 1, 1},
        {"auxiliary bus, add source", aux, parameter_id::add_source, bus::source_count, 1, 2},
        {"output, add source", output, parameter_id::add_source, synth_filter::source, main, main},
        {"output, set output address", output, parameter_id::set_output_address, save_filter::output_address, 0, 0x1234560},
        {"output, set source", output, parameter_id::set_source, synth_filter::source, main, 0x1234560},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(image.read_word(c.filter + c.field), c.before);
        const std::uint32_t handler = image.read_word(c.filter + synth_filter::param);
        EXPECT_EQ(call_at(handler, Args().arg(c.filter).arg(c.id).arg(0x1234560u)).v0(), 0);
        EXPECT_EQ(image.read_word(c.filter + c.field), c.after);
    }
    EXPECT_EQ(image.read_word(image.read_word(main + bus::sources) + 4), 0x1234560u) << "appended after the auxiliary bus";
}

TEST_F(SynthTest, OpenCreatesOnceAndCloseUninstalls) {
    create(1, 1);
    const std::uint32_t used = image.read_word(heap_record + audio_heap::cur);
    // The second open is given another record; an unchanged heap cursor and the first address in
    // the globals word show that it was ignored.
    call(synth_open, Args().arg(globals + 0x100).arg(config));
    EXPECT_EQ(image.read_word(synth_globals_word), globals);
    EXPECT_EQ(image.read_word(heap_record + audio_heap::cur), used) << "nothing created the second time";

    // No client was added, so the field is set by hand: otherwise the check after synth_close
    // could hold even if nothing were cleared.
    image.word(globals + synth_driver::clients, 0x80238000u);
    call(synth_close, Args().arg(globals));
    EXPECT_EQ(image.read_word(synth_globals_word), 0u);
    EXPECT_EQ(image.read_word(globals + synth_driver::clients), 0u);
}

// The game would go on with 0 from an exhausted heap; each creation step
// stops with the request instead. With 2 voices and 4 events the steps need
// 32 + 80 + 16 + 32 + 16 bytes, then 448 for the voices, 64 per loader, 32
// per resampler and 80 per envelope mixer, and 112 for the events.
TEST_F(SynthTest, AHeapTooSmallForACreationStepStopsNamingTheRequest) {
    // Requests are rounded up to 16, so 2 x 220 = 440 takes 448. The first five steps come to 176
    // bytes, the voices bring that to 624, their units add 2 x 176 for 976, and the events end at
    // 1088. A heap of 624 + 32 holds the first loader's first block but not its loop state, and
    // 624 + 96 + 79 is one byte short of the first envelope mixer.
    const struct {
        std::uint32_t heap_size;
        const char* report;
    } cases[] = {
        {0, "synth_create: the audio heap at 0x80200000 has no room for the output filter (1 x 28 bytes)"},
        {176, "synth_create: the audio heap at 0x80200000 has no room for the physical voices (2 x 220 bytes)"},
        {624 + 32, "loader_init: the audio heap at 0x80200000 has no room for a sample loader's loop state (1 x 32 bytes)"},
        {624 + 64, "resampler_init: the audio heap at 0x80200000 has no room for a resampler's state (1 x 32 bytes)"},
        {624 + 96 + 79, "envmixer_init: the audio heap at 0x80200000 has no room for an envelope mixer's state (1 x 80 bytes)"},
        {976, "synth_create: the audio heap at 0x80200000 has no room for the parameter events (4 x 28 bytes)"},
    };
    fake(address_of::debug_print, [](std::uint8_t*, cpu_context*) {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heap_size);
        // synth_open creates only when no synthesizer is installed, so the word is cleared before
        // each attempt; one left by an earlier case could keep it from allocating.
        image.word(synth_globals_word, 0);
        EXPECT_EQ(expect_fatal_stop([&] { create(2, 4, 22050, 0, c.heap_size); }), c.report);
    }
    image.word(synth_globals_word, 0);
    // The last step ends exactly at the heap's end, which also pins the total: a step that took 16
    // bytes more would stop here.
    create(2, 4, 22050, 0, 1088);
    EXPECT_EQ(image.read_word(heap_record + audio_heap::cur), heap_block + 1088) << "exactly enough";
}

// ---- Time and clients -------------------------------------------------------------------

TEST_F(SynthTest, TimeToSamplesRoundsToTheNearestThenDownToSixteen) {
    // The conversion is rate times microseconds over 1,000,000, plus a half and cut to a whole
    // number, then cut to a multiple of 16: 221 gives 13 x 16 = 208.
    const struct {
        std::uint32_t rate;
        std::int32_t us;
        std::int32_t samples;
    } cases[] = {
        {22050, 10000, 208},             // 220.5 + 0.5 -> 221
        {22050, 1000, 16},               // 22.05 + 0.5 -> 22
        {22050, 8333, 176},              // 183.74 + 0.5 -> 184
        {22050, 0, 0}, {44100, 500, 16}, // 22.05
    };
    for (const auto& c : cases) {
        image.word(globals + synth_driver::output_rate, c.rate);
        EXPECT_EQ(call(synth_time_to_samples, Args().arg(globals).arg(c.us)).v0(), c.samples) << c.rate << " Hz, " << c.us << " us";
    }
}

// Drives audio_frame_build with clients whose handlers are faked. A test creates the synthesizer,
// adds clients and then builds frames; the handlers note their calls in client_calls, which keeps
// growing until the test clears it.
class SynthFrameTest : public SynthTest {
protected:
    struct ClientCall {
        std::string client;
        std::int32_t parameter_time;
        bool operator==(const ClientCall&) const = default;
        friend void PrintTo(const ClientCall& c, std::ostream* os) { *os << c.client << "@" << c.parameter_time; }
    };

    // A client whose handler (at a scratch routine address) notes the
    // parameter time of each call and asks to be called `us` later.
    void add_client(std::uint32_t record, std::uint32_t handler, std::string name, std::int32_t us) {
        // The handler's address is the third of the record's five words. They are written before
        // synth_add_client, since writing them later would overwrite whatever it stores there.
        image.words(record, {0, 0, handler, 0, 0});
        fake(handler, [this, name, us](std::uint8_t*, cpu_context* ctx) {
            client_calls.push_back({name, image.read_s32(globals + synth_driver::parameter_time)});
            talvex::ret_s32(ctx, us);
        });
        call(synth_add_client, Args().arg(globals).arg(record));
    }
    std::uint32_t build(std::int32_t n, std::uint32_t out = physical(output_buffer)) {
        return call(audio_frame_build, Args().arg(list_address).arg(count_word).arg(out).arg(n)).v0_u32();
    }
    std::uint32_t count() { return image.read_word(count_word); }

    static constexpr std::uint32_t client_a = 0x80230200u, client_b = 0x80230220u;
    static constexpr std::uint32_t handler_a = 0x80238000u, handler_b = 0x80238100u;
    std::vector<ClientCall> client_calls;
};

// The twelve commands of a chunk of n samples with no voice sounding.
std::vector<std::string> idle_chunk(std::uint32_t n, std::uint32_t out) {
    const std::uint32_t b = 2 * n;
    // Four channel buffers, 320 bytes apart, are cleared first. The pair at 0x6C0 and 0x800 is
    // mixed into the pair at 0x440 and 0x580, which is then interleaved and saved as stereo, hence
    // 2 * b for the last transfer: 640 bytes for 160 samples.
    return {command(0x07000000, 0), command(0x02000440, b), command(0x02000580, b), command(0x020006C0, b), command(0x02000800, b),
        command(0x08000000, b), command(0x0C007FFF, 0x06C00440), command(0x0C007FFF, 0x08000580), command(0x08000000, b),
        command(0x0D000000, 0x04400580), command(0x08000000, 2 * b), command(0x06000000, out)};
}

TEST_F(SynthFrameTest, AClientReturning8333IsCalledAgain184SamplesLater) {
    create(2, 8);
    add_client(client_a, handler_a, "a", 8333);
    build(368);
    // 8333 us are 183.74 samples, rounded to 184. A third call would fall on 368, which is the end
    // of the frame and so belongs to the next one.
    EXPECT_EQ(client_calls, (std::vector<ClientCall> {{"a", 0}, {"a", 176}})) << "called at 0 and 184 (parameter time rounded to 16)";
    // Due times are kept unrounded: 184 + 184 = 368, where carrying on from 176 would give 360.
    EXPECT_EQ(image.read_s32(client_a + synth_client::next_sample_time), 368);
    EXPECT_EQ(image.read_s32(globals + synth_driver::parameter_time), 368);
    EXPECT_EQ(image.read_s32(globals + synth_driver::current_time), 368);

    client_calls.clear();
    build(368);
    EXPECT_EQ(client_calls, (std::vector<ClientCall> {{"a", 368}, {"a", 544}})) << "368 + 184 = 552, rounded to 544";
}

TEST_F(SynthFrameTest, AClientDueExactlyAtTheFramesEndWaitsForTheNextFrame) {
    create(1, 1);
    add_client(client_a, handler_a, "a", 8333);
    // The first frame covers samples 0 to 367, so a due time of 368 is just outside it and is met
    // at the start of the second.
    image.word(client_a + synth_client::next_sample_time, 368);
    build(368);
    EXPECT_TRUE(client_calls.empty());
    build(368);
    EXPECT_EQ(client_calls, (std::vector<ClientCall> {{"a", 368}, {"a", 544}}));
}

TEST_F(SynthFrameTest, TwoClientsAreCalledInTimeOrder) {
    create(1, 1);
    add_client(client_a, handler_a, "a", 10000); // every 221 samples
    add_client(client_b, handler_b, "b", 3000);  // every 66; first in the list, so first at the tie
    build(368);
    // b is due at 0, 66, 132, 198, 264 and 330, and a at 0 and 221. Rounding down to 16 gives the
    // times listed, 198 becoming 192 and 221 becoming 208.
    EXPECT_EQ(client_calls,
        (std::vector<ClientCall> {{"b", 0}, {"a", 0}, {"b", 64}, {"b", 128}, {"b", 192}, {"a", 208}, {"b", 256}, {"b", 320}}));
}

TEST_F(SynthFrameTest, WithoutAClientAFrameHasNoCommand) {
    create(2, 8);
    // The pattern and the 99 show that the list is left alone while the count is still written as
    // 0.
    image.fill(list_address, 64, 0xAB);
    image.word(count_word, 99);
    EXPECT_EQ(build(368), list_address);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(image.read_word(list_address), 0xABABABABu);
}

TEST_F(SynthFrameTest, AFrameOf368SamplesIsChunksOf160And160And48) {
    create(2, 8);
    add_client(client_a, handler_a, "a", 8333);
    const std::uint32_t out = physical(output_buffer);
    const std::uint32_t end = build(368, out);

    // The output takes 4 bytes a sample, so the second chunk starts 640 bytes after the first and
    // the third at 1280.
    std::vector<std::string> expected = idle_chunk(160, out);
    for (const auto& chunk : {idle_chunk(160, out + 640), idle_chunk(48, out + 1280)}) {
        expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(commands(list_address, end), expected);
    EXPECT_EQ(count(), 36u);
    const std::uint32_t output = image.read_word(globals + synth_driver::output_filter);
    // The field keeps the start of the last chunk, out + 1280; its 48 stereo samples of 4 bytes
    // bring that to 1472.
    EXPECT_EQ(image.read_word(output + save_filter::output_address) + 48 * 4, out + 1472) << "the output address advanced by 1472";
}

// Short loops on every voice make far more commands than the list holds:
// what does not fit is taken back, the rest of the frame is silence, and
// nothing is written past the list.
TEST_F(SynthFrameTest, AFrameThatOverflowsTheListStaysInsideItAndGoesSilent) {
    const std::uint32_t d = create(2, 8);
    add_client(client_a, handler_a, "a", 8333);
    WaveTables waves(image);
    const std::vector<std::int16_t> one = {1000};
    // With a loop of one sample the loader has to start over for each sample, so the commands grow
    // with the samples and not just with the chunks.
    const std::uint32_t table = waves.raw16(one, Loop {0, 1, -1});
    for (std::uint32_t i = 0; i < 2; ++i) {
        const std::uint32_t pv = physical_voice_at(d, i);
        // The wave table goes straight to the loader and the motion word is set by hand, so the
        // voices sound without a client having to start them.
        call(loader_param, Args().arg(pv + physical_voice::loader).arg(parameter_id::set_wave_table).arg(table));
        image.word(pv + physical_voice::envelope_mixer + envelope_mixer::motion, 1); // sounding, at no gain
    }
    constexpr std::uint32_t capacity = 1200; // one chunk of 160 samples fits, two do not
    korvalis::audio::set_command_list_capacity(capacity);
    // The 64 bytes after the last allowed command are a guard: a write past the limit would change
    // the pattern.
    image.fill(list_address + 8 * capacity, 64, 0xAB);
    image.fill(output_buffer, 368 * 4, 0x55);

    testing::internal::CaptureStderr();
    const std::uint32_t end = build(368);
    const std::string report = testing::internal::GetCapturedStderr();

    // A chunk with no voice sounding has twelve commands, so more than 12 means that the voices'
    // commands were kept as well.
    EXPECT_GT(count(), 12u) << "the first chunk is kept";
    EXPECT_LE(count(), capacity);
    EXPECT_EQ(end, list_address + 8 * count());
    EXPECT_EQ(image.read_bytes(list_address + 8 * capacity, 64), std::vector<std::uint8_t>(64, 0xAB)) << "nothing past the list";
    // Checked before the list is rendered, so it is the frame builder that cleared these 208
    // samples, not the microcode.
    EXPECT_EQ(image.read_bytes(output_buffer + 160 * 4, 208 * 4), std::vector<std::uint8_t>(208 * 4, 0)) << "samples 160-367 silent";
    EXPECT_EQ(image.read_s32(d + synth_driver::current_time), 368);
    // In a loop from 0 to 1 the position rests at the end, 1, after a sample has been played.
    EXPECT_EQ(image.read_word(physical_voice_at(d, 0) + physical_voice::loader + sample_loader::sample), 1u) << "the voices kept time";
    EXPECT_THAT(report, testing::StartsWith("[WARN] audio_frame_build: the command list at 0x80240000 holds 1200 commands"));
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << "one report for the frame:\n" << report;

    // Rendering has to replace the 0x55 left in the first 160 samples; the others are already 0.
    render(list_address, end - list_address);
    EXPECT_EQ(image.read_bytes(output_buffer, 368 * 4), std::vector<std::uint8_t>(368 * 4, 0))
        << "the kept chunk renders (the mixers' gains are 0)";
}

// ---- End to end -----------------------------------------------------------------------------

TEST_F(SynthFrameTest, IdleFramesRenderAsSilenceThroughTheAudioMicrocode) {
    create(4, 16);
    add_client(client_a, handler_a, "a", 8333);
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        // Filled again for each frame, or the zeros of the first would pass for the second's
        // output.
        image.fill(output_buffer, 368 * 4, 0x55);
        const std::uint32_t end = build(368);
        EXPECT_EQ(count(), 36u);
        render(list_address, 8 * count());
        EXPECT_EQ(end - list_address, 8 * count());
        EXPECT_EQ(image.read_bytes(output_buffer, 368 * 4), std::vector<std::uint8_t>(368 * 4, 0));
    }
}

} // namespace
} // namespace audio_test
