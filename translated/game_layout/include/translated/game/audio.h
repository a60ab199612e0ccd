#pragma once
// The game's audio: words of the audio manager that other subsystems read,
// and the records of the console SDK's synthesizer (its heap, lists, filters,
// physical voices, voices, parameter events and wave tables). All records lie
// in guest memory; offsets are byte offsets, pointers 32-bit console
// addresses.

#include <cstdint>

namespace korvalis::game::audio {

// u32: 1 once the audio manager's creation has finished (its DMA queue is set
// up then); frames make no task and ROM reads deliver nothing before.
inline constexpr std::uint32_t dma_ready_word = 0x8008D7A4u;
inline constexpr std::uint32_t audio_ready = dma_ready_word;
inline constexpr std::uint32_t rom_read_queue = 0x80190228u;    // message queue of blocking cartridge reads
inline constexpr std::uint32_t audio_work_buffer = 0x8014BE50u; // u32: game-heap work block of the decompression callback
inline constexpr std::uint32_t audio_work_size = 0x8014BE54u;   // u32: its size

// ---- The synthesizer ----------------------------------------------------------

inline constexpr std::uint32_t synth_globals_word = 0x8008F160u;     // u32: the installed synthesizer's globals record, 0 = none
inline constexpr std::uint32_t synth_globals_record = 0x80190194u;   // the game's globals record (the driver at offset 0)
inline constexpr std::uint32_t time_scale_word = 0x80095E50u;        // f64: microseconds in one second (time to samples)
inline constexpr std::uint32_t client_time_scale_word = 0x80095E58u; // f64: the same, for client rescheduling

// The audio manager's command-list length, the bound of a frame's list until
// the manager sets its own.
inline constexpr std::uint32_t default_command_capacity = 3072;

// A bump allocator over one block; nothing is ever freed.
namespace audio_heap {
inline constexpr std::uint32_t base = 0x00;  // u32: first usable byte, a multiple of 16
inline constexpr std::uint32_t cur = 0x04;   // u32: next free byte
inline constexpr std::uint32_t len = 0x08;   // u32: length as given to audio_heap_init
inline constexpr std::uint32_t count = 0x0C; // u32: 0
inline constexpr std::uint32_t size = 16;
} // namespace audio_heap

// The node of every doubly linked list (a list head is one embedded in its
// owner; its next is the first element).
namespace audio_link {
inline constexpr std::uint32_t next = 0x0;
inline constexpr std::uint32_t prev = 0x4;
inline constexpr std::uint32_t size = 8;
} // namespace audio_link

// Filled by the audio manager, read during creation only.
namespace synth_config {
inline constexpr std::uint32_t max_virtual_voices = 0x00;  // u32: not read
inline constexpr std::uint32_t max_physical_voices = 0x04; // u32
inline constexpr std::uint32_t max_updates = 0x08;         // u32: parameter events in the pool
inline constexpr std::uint32_t max_effect_buses = 0x0C;    // u32: not read
inline constexpr std::uint32_t dma_new = 0x10;             // u32: vram of the DMA-new callback
inline constexpr std::uint32_t heap = 0x14;                // u32: the audio_heap
inline constexpr std::uint32_t output_rate = 0x18;         // u32: samples per second
inline constexpr std::uint32_t effect_type = 0x1C;         // u8: 0 none, 1-5 built in, 6 custom
inline constexpr std::uint32_t custom_effect = 0x20;       // u32: table for effect type 6
inline constexpr std::uint32_t size = 36;
} // namespace synth_config

// The synthesizer record (offset 0 of the globals record).
namespace synth_driver {
inline constexpr std::uint32_t clients = 0x00;        // u32: first synth_client
inline constexpr std::uint32_t free_list = 0x04;      // audio_link head of unused physical voices
inline constexpr std::uint32_t allocated_list = 0x0C; // audio_link head of bound physical voices
inline constexpr std::uint32_t released_list = 0x14;  // audio_link head of voices released this frame
inline constexpr std::uint32_t parameter_time = 0x1C; // s32: time of the client call being served, a multiple of 16
inline constexpr std::uint32_t current_time = 0x20;   // s32: samples produced since creation
inline constexpr std::uint32_t dma_new = 0x24;        // u32: vram of the DMA-new callback
inline constexpr std::uint32_t heap = 0x28;           // u32: the audio_heap
inline constexpr std::uint32_t free_events = 0x2C;    // u32: singly linked param_event pool
inline constexpr std::uint32_t main_bus = 0x30;       // u32
inline constexpr std::uint32_t aux_buses = 0x34;      // u32: array of auxiliary bus records (one)
inline constexpr std::uint32_t output_filter = 0x38;  // u32: head of the graph
inline constexpr std::uint32_t voice_count = 0x3C;    // u32: physical voices
inline constexpr std::uint32_t aux_bus_count = 0x40;  // u32: 1
inline constexpr std::uint32_t output_rate = 0x44;    // u32
inline constexpr std::uint32_t max_chunk = 0x48;      // u32: 160, the most samples one pull makes
inline constexpr std::uint32_t size = 76;
} // namespace synth_driver

inline constexpr std::int32_t max_chunk_samples = 160;

// A callback that the frame builder calls at the sample times it asks for.
namespace synth_client {
inline constexpr std::uint32_t next = 0x00;             // u32
inline constexpr std::uint32_t data = 0x04;             // u32: the client's own
inline constexpr std::uint32_t handler = 0x08;          // u32: vram; a0 = the client, v0 = microseconds to the next call
inline constexpr std::uint32_t call_time = 0x0C;        // u32: the client's own
inline constexpr std::uint32_t next_sample_time = 0x10; // s32
inline constexpr std::uint32_t size = 20;
} // namespace synth_client

// The first 20 bytes of every filter.
namespace synth_filter {
inline constexpr std::uint32_t source = 0x00; // u32: the filter this one pulls from
inline constexpr std::uint32_t pull = 0x04;   // u32: vram of the pull routine
inline constexpr std::uint32_t param = 0x08;  // u32: vram of the parameter handler
inline constexpr std::uint32_t in = 0x0C;     // u16: 0
inline constexpr std::uint32_t out = 0x0E;    // u16: 0
inline constexpr std::uint32_t type = 0x10;   // u32: filter_type
inline constexpr std::uint32_t size = 20;
} // namespace synth_filter

namespace filter_type {
inline constexpr std::uint32_t loader = 0, resampler = 1, output = 3, envelope_mixer = 4, effect = 5, aux_bus = 6, main_bus = 7;
}

// Parameter handler ids, also the types of parameter events.
namespace parameter_id {
inline constexpr std::uint32_t free_voice = 0;
inline constexpr std::uint32_t set_source = 1;
inline constexpr std::uint32_t add_source = 2;
inline constexpr std::uint32_t add_update = 3;
inline constexpr std::uint32_t reset = 4;
inline constexpr std::uint32_t set_wave_table = 5;
inline constexpr std::uint32_t set_output_address = 6;
inline constexpr std::uint32_t set_pitch = 7;
inline constexpr std::uint32_t set_unity_pitch = 8;
inline constexpr std::uint32_t start = 9;
inline constexpr std::uint32_t set_state = 10;
inline constexpr std::uint32_t set_volume = 11;
inline constexpr std::uint32_t set_pan = 12;
inline constexpr std::uint32_t start_voice_with_parameters = 13;
inline constexpr std::uint32_t start_voice = 14;
inline constexpr std::uint32_t stop_voice = 15;
inline constexpr std::uint32_t set_effect_amount = 16;
} // namespace parameter_id

// Sample-area positions (buffer offsets of the audio microcode, bytes).
namespace sample_area {
inline constexpr std::uint32_t decoder_in = 0x000;
inline constexpr std::uint32_t decoder_out = 0x140;
inline constexpr std::uint32_t effect_tap = 0x280;
inline constexpr std::uint32_t main_left = 0x440;
inline constexpr std::uint32_t main_right = 0x580;
inline constexpr std::uint32_t aux_left = 0x6C0;
inline constexpr std::uint32_t aux_right = 0x800;
} // namespace sample_area

// Main bus (32 bytes) and auxiliary bus (76 bytes, its effect unit at +0x20).
namespace bus {
inline constexpr std::uint32_t source_count = 0x14;    // u32
inline constexpr std::uint32_t source_capacity = 0x18; // u32
inline constexpr std::uint32_t sources = 0x1C;         // u32: array of filter pointers
inline constexpr std::uint32_t effect_unit = 0x20;     // auxiliary bus only
inline constexpr std::uint32_t main_size = 32;
inline constexpr std::uint32_t aux_size = 76;
} // namespace bus

// The output filter, head of the graph.
namespace save_filter {
inline constexpr std::uint32_t output_address = 0x14; // u32
inline constexpr std::uint32_t first = 0x18;          // u32: 1
inline constexpr std::uint32_t size = 28;
} // namespace save_filter

// A physical voice: one filter chain (loader -> resampler -> envelope mixer).
namespace physical_voice {
inline constexpr std::uint32_t link = 0x00;           // audio_link in one of the driver's lists
inline constexpr std::uint32_t voice = 0x08;          // u32: the bound synth_voice, or 0
inline constexpr std::uint32_t control_filter = 0x0C; // u32: the filter that receives its events (its mixer)
inline constexpr std::uint32_t loader = 0x10;         // sample_loader
inline constexpr std::uint32_t resampler = 0x58;      // resampler (52 bytes)
inline constexpr std::uint32_t envelope_mixer = 0x8C; // envelope mixer (76 bytes)
inline constexpr std::uint32_t steal_offset = 0xD8;   // s32: 512 while the previous voice fades out
inline constexpr std::uint32_t size = 220;
} // namespace physical_voice

inline constexpr std::int32_t steal_delay = 512;     // samples a stolen voice's events wait
inline constexpr std::int32_t steal_fade = 512 - 64; // samples the previous voice fades over

// The resampler, middle filter of a physical voice (52 bytes).
namespace resampler {
inline constexpr std::uint32_t state = 0x14;      // u32: 32-byte block of the microcode's resample state
inline constexpr std::uint32_t ratio = 0x18;      // f32: input samples per output sample
inline constexpr std::uint32_t unity = 0x1C;      // u32: 1 = no resampling
inline constexpr std::uint32_t carry = 0x20;      // f32: fractional input position left from the last pull
inline constexpr std::uint32_t first = 0x24;      // u32: 1 until the first resample command
inline constexpr std::uint32_t event_list = 0x28; // u32: 0, not used
inline constexpr std::uint32_t event_tail = 0x2C; // u32: 0, not used
inline constexpr std::uint32_t motion = 0x30;     // u32: 0 stopped, 1 playing (never read)
inline constexpr std::uint32_t size = 52;
inline constexpr std::uint32_t state_bytes = 32;
} // namespace resampler

// The largest resample ratio accepted (f64), and what a larger one becomes
// (f32).
inline constexpr std::uint32_t max_ratio_double = 0x80095F28u;
inline constexpr std::uint32_t max_ratio_float = 0x80095F30u;

// The envelope mixer, last filter and control filter of a physical voice
// (76 bytes). Volumes, gains and targets are 1.15; a ramp factor is 16.16
// (rate << 16 | fraction) applied once per 8 samples.
namespace envelope_mixer {
inline constexpr std::uint32_t state = 0x14;          // u32: 80-byte block of the microcode's envelope state
inline constexpr std::uint32_t pan = 0x18;            // s16: 0 left ... 127 right
inline constexpr std::uint32_t volume = 0x1A;         // s16: (v x v) >> 15 of the event's volume
inline constexpr std::uint32_t left_volume = 0x1C;    // s16
inline constexpr std::uint32_t right_volume = 0x1E;   // s16
inline constexpr std::uint32_t dry_gain = 0x20;       // s16
inline constexpr std::uint32_t wet_gain = 0x22;       // s16
inline constexpr std::uint32_t left_fraction = 0x24;  // u16
inline constexpr std::uint32_t left_rate = 0x26;      // s16
inline constexpr std::uint32_t left_target = 0x28;    // s16
inline constexpr std::uint32_t right_fraction = 0x2A; // u16
inline constexpr std::uint32_t right_rate = 0x2C;     // s16
inline constexpr std::uint32_t right_target = 0x2E;   // s16
inline constexpr std::uint32_t elapsed = 0x30;        // s32: samples since the ramp began
inline constexpr std::uint32_t ramp_length = 0x34;    // s32
inline constexpr std::uint32_t first = 0x38;          // u32: 1 = the next run sets the ramp anew
inline constexpr std::uint32_t event_list = 0x3C;     // u32: first queued param_event
inline constexpr std::uint32_t event_tail = 0x40;     // u32: last queued param_event
inline constexpr std::uint32_t sources = 0x44;        // u32: 0, not used
inline constexpr std::uint32_t motion = 0x48;         // u32: 0 stopped, 1 playing
inline constexpr std::uint32_t size = 76;
inline constexpr std::uint32_t state_bytes = 80;
} // namespace envelope_mixer

inline constexpr std::uint32_t pan_gain_table = 0x8008F3F0u;      // 128 x s16: equal-power gains by pan or effect mix
inline constexpr std::uint32_t ramp_log_table = 0x8008F4F0u;      // 8 x f64: log2 for mantissas in [(8 + j) / 16, (9 + j) / 16)
inline constexpr std::uint32_t ramp_log_scale = 0x80095F40u;      // f64 K1: base-2 logarithm to natural
inline constexpr std::uint32_t ramp_fraction_scale = 0x80095F48u; // f64 K2: scale of a ramp factor's 16-bit fraction
inline constexpr std::int32_t pan_positions = 128;

// The effect unit between the auxiliary and the main bus (44 bytes, in the
// auxiliary bus record).
namespace fx_unit {
inline constexpr std::uint32_t base = 0x14;           // u32: the delay line (s16 samples)
inline constexpr std::uint32_t write_position = 0x18; // u32: where this chunk's input goes in the line
inline constexpr std::uint32_t length = 0x1C;         // u32: samples in the line
inline constexpr std::uint32_t sections = 0x20;       // u32: array of fx_delay
inline constexpr std::uint32_t section_count = 0x24;  // u8
inline constexpr std::uint32_t param_change = 0x28;   // u32: vram of fx_param_handler (stored only)
inline constexpr std::uint32_t size = 44;
} // namespace fx_unit

// One section of an effect; taps are samples behind the write position.
namespace fx_delay {
inline constexpr std::uint32_t input_tap = 0x00;     // u32
inline constexpr std::uint32_t output_tap = 0x04;    // u32
inline constexpr std::uint32_t feed_forward = 0x08;  // s16 (1.15)
inline constexpr std::uint32_t feedback = 0x0A;      // s16 (1.15)
inline constexpr std::uint32_t gain = 0x0C;          // s16 (1.15)
inline constexpr std::uint32_t mod_step = 0x10;      // f32: sawtooth advance per sample
inline constexpr std::uint32_t mod_value = 0x14;     // f32: sawtooth, -2 ... 2
inline constexpr std::uint32_t mod_offset = 0x18;    // s32: samples the modulated output tap has drifted
inline constexpr std::uint32_t mod_depth = 0x1C;     // f32: tap excursion in samples
inline constexpr std::uint32_t lowpass = 0x20;       // u32: lowpass_state or 0
inline constexpr std::uint32_t mod_resampler = 0x24; // u32: a resampler record (state, carry, first used) or 0
inline constexpr std::uint32_t size = 40;
} // namespace fx_delay

namespace lowpass_state {
inline constexpr std::uint32_t cutoff = 0x00;       // s16
inline constexpr std::uint32_t gain = 0x02;         // s16 (2.14)
inline constexpr std::uint32_t coefficients = 0x08; // 16 x s16 (2.14): two rows of the pole filter
inline constexpr std::uint32_t state = 0x28;        // u32: 8-byte filter state block
inline constexpr std::uint32_t first = 0x2C;        // u32
inline constexpr std::uint32_t size = 48;
inline constexpr std::uint32_t state_bytes = 8;
} // namespace lowpass_state

// Effect parameter tables (s32 words): section count, line length, then per
// section input tap, output tap, feedback, feed-forward, gain, modulation
// rate, modulation depth, low-pass cutoff. Chosen by the configuration's
// effect type; 6 takes the configuration's custom table.
namespace effect_table {
inline constexpr std::uint32_t type1 = 0x8008F260u;
inline constexpr std::uint32_t type2 = 0x8008F2C8u;
inline constexpr std::uint32_t type5 = 0x8008F350u;
inline constexpr std::uint32_t type3 = 0x8008F378u;
inline constexpr std::uint32_t type4 = 0x8008F3A0u;
inline constexpr std::uint32_t other = 0x8008F3C8u; // any type not listed
inline constexpr std::uint32_t header_words = 2;
inline constexpr std::uint32_t section_words = 8;
inline constexpr std::uint8_t custom_type = 6;
} // namespace effect_table

// f64 divisors of a table's modulation depth at construction (C1) and when
// a section parameter changes (C2).
inline constexpr std::uint32_t depth_divisor_init = 0x80095EF8u;
inline constexpr std::uint32_t depth_divisor_change = 0x80095FC0u;

// The client's voice record.
namespace synth_voice {
inline constexpr std::uint32_t link = 0x00;           // the client's own list node
inline constexpr std::uint32_t physical_voice = 0x08; // u32
inline constexpr std::uint32_t wave_table = 0x0C;     // u32
inline constexpr std::uint32_t client_data = 0x10;    // u32
inline constexpr std::uint32_t state = 0x14;          // u16
inline constexpr std::uint32_t priority = 0x16;       // s16
inline constexpr std::uint32_t effect_bus = 0x18;     // u16
inline constexpr std::uint32_t unity_pitch = 0x1A;    // u16
inline constexpr std::uint32_t size = 28;
} // namespace synth_voice

namespace voice_config {
inline constexpr std::uint32_t priority = 0x0;    // s16
inline constexpr std::uint32_t effect_bus = 0x2;  // u16
inline constexpr std::uint32_t unity_pitch = 0x4; // u8
} // namespace voice_config

// A time-stamped change for an envelope mixer's queue; fields by type.
namespace param_event {
inline constexpr std::uint32_t next = 0x00;  // u32
inline constexpr std::uint32_t time = 0x04;  // s32: sample time it applies at
inline constexpr std::uint32_t type = 0x08;  // u16: parameter_id
inline constexpr std::uint32_t unity = 0x0A; // u16 (13, 14)
inline constexpr std::uint32_t value = 0x0C; // u32: physical voice (0), pitch bits (7, 13), volume (11), pan (12), wave (14), send (16)
inline constexpr std::uint32_t ramp_length = 0x10; // u32 (11)
inline constexpr std::uint32_t volume = 0x10;      // s16 (13)
inline constexpr std::uint32_t pan = 0x12;         // u8 (13)
inline constexpr std::uint32_t effect_mix = 0x13;  // u8 (13)
inline constexpr std::uint32_t fade_length = 0x14; // u32 (13)
inline constexpr std::uint32_t wave_table = 0x18;  // u32 (13)
inline constexpr std::uint32_t size = 28;
} // namespace param_event

// The first filter of a physical voice.
namespace sample_loader {
inline constexpr std::uint32_t decoder_state = 0x14; // u32: 32-byte ADPCM state block
inline constexpr std::uint32_t loop_state = 0x18;    // u32: 32-byte state at the loop start
inline constexpr std::uint32_t loop_start = 0x1C;    // u32: sample index
inline constexpr std::uint32_t loop_end = 0x20;      // u32: sample index, not played
inline constexpr std::uint32_t loop_count = 0x24;    // s32: passes left; -1 for ever
inline constexpr std::uint32_t wave_table = 0x28;    // u32
inline constexpr std::uint32_t codebook_size = 0x2C; // u32: bytes
inline constexpr std::uint32_t dma = 0x30;           // u32: vram of the DMA routine
inline constexpr std::uint32_t dma_state = 0x34;     // u32: the DMA routine's own word
inline constexpr std::uint32_t sample = 0x38;        // u32: next sample to produce
inline constexpr std::uint32_t last_sample = 0x3C;   // u32: ADPCM: samples of the current frame already produced
inline constexpr std::uint32_t first = 0x40;         // u32: 1 until the first decode
inline constexpr std::uint32_t read_address = 0x44;  // u32: next sample data to fetch
inline constexpr std::uint32_t size = 72;
} // namespace sample_loader

// Sound-bank data.
namespace wave_table {
inline constexpr std::uint32_t base = 0x00;     // u32: sample data
inline constexpr std::uint32_t length = 0x04;   // u32: bytes
inline constexpr std::uint32_t type = 0x08;     // u8: 0 ADPCM, 1 raw 16-bit
inline constexpr std::uint32_t flags = 0x09;    // u8
inline constexpr std::uint32_t loop = 0x0C;     // u32: loop_record or 0
inline constexpr std::uint32_t codebook = 0x10; // u32: codebook_record (ADPCM)
inline constexpr std::uint32_t size = 20;
inline constexpr std::uint8_t type_adpcm = 0, type_raw16 = 1;
} // namespace wave_table

namespace loop_record {
inline constexpr std::uint32_t start = 0x00; // u32
inline constexpr std::uint32_t end = 0x04;   // u32
inline constexpr std::uint32_t count = 0x08; // s32; -1 for ever
inline constexpr std::uint32_t state = 0x0C; // ADPCM: 32-byte decoder state at the start
inline constexpr std::uint32_t raw_size = 12;
inline constexpr std::uint32_t adpcm_size = 44;
} // namespace loop_record

namespace codebook_record {
inline constexpr std::uint32_t order = 0x00;        // u32
inline constexpr std::uint32_t predictors = 0x04;   // u32
inline constexpr std::uint32_t coefficients = 0x08; // order x predictors x 8 s16
} // namespace codebook_record

inline constexpr std::uint32_t adpcm_frame_bytes = 9;
inline constexpr std::uint32_t adpcm_frame_samples = 16;
inline constexpr std::uint32_t adpcm_state_bytes = 32;

// ---- The sound driver -----------------------------------------------------------
// Globals below the zero-initialised area (boot::zero_data_start) are the
// game's initialised data (their first values come from the ROM image); the
// others start at zero.

// The driver configuration: fourteen words, each also word n (n = 1-14) of
// the 15-word record form that driver_get_config and driver_set_config use,
// whose first word holds a flag bit per word (bit n - 1 for word n).
namespace driver_config {
inline constexpr std::uint32_t globals = 0x8008D828u; // word n of the record lives at globals + 4 (n - 1)
inline constexpr std::uint32_t flags = 0x00;
inline constexpr std::uint32_t dma_buffer_count = 0x04;    // sample DMA buffers of the audio manager
inline constexpr std::uint32_t dma_message_count = 0x08;   // DMA messages per audio frame
inline constexpr std::uint32_t dma_buffer_size = 0x0C;     // bytes per DMA buffer
inline constexpr std::uint32_t extra_samples = 0x10;       // samples an audio frame may grow by
inline constexpr std::uint32_t dma_buffer_age = 0x14;      // frames a DMA buffer is kept after its last use
inline constexpr std::uint32_t voice_count = 0x18;         // synthesizer and driver voices
inline constexpr std::uint32_t synth_update_count = 0x1C;  // parameter updates of the synthesizer
inline constexpr std::uint32_t instance_count = 0x20;      // sound instances (walks use the low byte)
inline constexpr std::uint32_t channel_count = 0x24;       // sound channels
inline constexpr std::uint32_t instance_buf_a_size = 0x28; // bytes of each instance's loop switches
inline constexpr std::uint32_t instance_buf_b_size = 0x2C; // bytes of each instance's loop counters
inline constexpr std::uint32_t event_hook_count = 0x30;    // event hook entries
inline constexpr std::uint32_t channel_list_len = 0x34;    // entries of each instance's channel list (low byte used)
inline constexpr std::uint32_t channel_stack_words = 0x38; // words of each channel's return stack (low byte used)
inline constexpr std::uint32_t words = 14;
inline constexpr std::uint32_t size = 60;
// The global that holds the word at record offset `field`.
inline constexpr std::uint32_t global(std::uint32_t field) {
    return globals + field - 4;
}
} // namespace driver_config

inline constexpr std::uint32_t bank_file_word = 0x8008D7B0u;        // u32: the open ROM file while a bank is read
inline constexpr std::uint32_t driver_active = 0x8008D7B4u;         // u32: 1 between driver_start and driver_stop
inline constexpr std::uint32_t bank_loaded = 0x8008D7B8u;           // u32: 1 while a bank is loaded
inline constexpr std::uint32_t driver_flag_word = 0x8008D7BCu;      // u32: set once by driver_flag_once
inline constexpr std::uint32_t bank_mem_owned = 0x8008D7C0u;        // u32: 1 when the driver asked for the bank memory
inline constexpr std::uint32_t bank_mem = 0x8008D7C4u;              // u32: the bank memory block
inline constexpr std::uint32_t bank_mem_used = 0x8008D7C8u;         // u32: first byte after the laid-out tables
inline constexpr std::uint32_t bank_mem_size = 0x8008D7CCu;         // u32
inline constexpr std::uint32_t driver_error_callback = 0x8008D7D0u; // u32: vram, 0 = none
inline constexpr std::uint32_t driver_error_argument = 0x8008D7D4u; // u32
inline constexpr std::uint32_t channel_type_table = 0x8008D800u;    // u32 per channel type: its 19-word handler table
inline constexpr std::uint32_t tick_source_ready = 0x8008D864u;     // u32
inline constexpr std::uint32_t tick_count = 0x8008D868u;            // u32: driver ticks since start
inline constexpr std::uint32_t clock_ms = 0x8008D86Cu;              // u32: whole milliseconds
inline constexpr std::uint32_t tick_running = 0x8008D870u;          // u32: commands and channels run only while set
inline constexpr std::uint32_t clock_frac = 0x8008D874u;            // u32: fraction of a millisecond, 1/65536 units
inline constexpr std::uint32_t lock_depth = 0x8008D878u;            // u32: nesting of sound_lock
inline constexpr std::uint32_t command_table = 0x8008D880u;         // 15 x u32: handler vram of each command type
inline constexpr std::uint32_t command_count = 0x8008D8BCu;         // u32: queued command types
inline constexpr std::uint32_t command_overflow = 0x8008D8C0u;      // u32: set while the queue refuses commands
inline constexpr std::uint32_t command_write = 0x8008D8C4u;         // u32: first free argument byte
inline constexpr std::uint32_t event_length_table = 0x8008D8D0u;    // u8 per event type: length with the type byte
// The two channel types' handler tables (19 words each, game data of the ROM
// image; channel_type_table points at them).
inline constexpr std::uint32_t silent_type_table = 0x8008D8F4u;
inline constexpr std::uint32_t voice_type_table = 0x8008D9C4u;
inline constexpr std::uint32_t common_event_table = 0x8008D96Cu;   // 17 x u32: handlers of events 19-35
inline constexpr std::uint32_t silent_channel_count = 0x8008D9B4u; // u8: low byte of the channel count
inline constexpr std::uint32_t silent_channels = 0x8008D9B8u;      // u32: the sound_channel array
inline constexpr std::uint32_t silent_instances = 0x8008D9BCu;     // u32: the sound_instance array
inline constexpr std::uint32_t silent_state = 0x8008D9C0u;         // u32: driver_state
inline constexpr std::uint32_t mix_volume_effects = 0x8008DA1Cu;   // u8: volume of kind-0 channels
inline constexpr std::uint32_t mix_volume_music = 0x8008DA20u;     // u8: volume of kind-1 channels
inline constexpr std::uint32_t mix_stereo = 0x8008DA24u;           // u8: 0 = every voice centred
inline constexpr std::uint32_t default_release_ms = 0x8008DA28u;   // u32: the voice layer's release time
inline constexpr std::uint32_t bank_magic_sizing = 0x80095CB0u;    // u32: magic word a bank header must hold when sized
inline constexpr std::uint32_t bank_magic_loading = 0x80095CB8u;   // u32: the same when loaded

inline constexpr std::uint32_t bank_header_copy = 0x80190280u;    // the bank header (32 bytes), then the sound table word
inline constexpr std::uint32_t bank_info_copy = 0x801902A8u;      // the bank info (24 bytes), then the data address
inline constexpr std::uint32_t driver_state_record = 0x801902C8u; // driver_state
inline constexpr std::uint32_t driver_state_ptr = 0x801902ECu;    // u32: driver_state once a bank load begins
inline constexpr std::uint32_t rom_file_record = 0x80190320u;     // rom_file: the one open ROM file
inline constexpr std::uint32_t rom_file_stub_word = 0x80190328u;
inline constexpr std::uint32_t message_callback = 0x80190330u;    // u32: vram, 0 = none
inline constexpr std::uint32_t decompress_callback = 0x80190334u; // u32: vram, 0 = none
inline constexpr std::uint32_t saved_interrupts = 0x80190338u;    // u32: interrupt bit saved by the outermost lock
inline constexpr std::uint32_t instance_map = 0x80190340u;        // 128 bytes each: the status maps
inline constexpr std::uint32_t channel_map = 0x801903C0u;
inline constexpr std::uint32_t voice_map = 0x80190440u;
inline constexpr std::uint32_t voice_map_b = 0x801904C0u;
inline constexpr std::uint32_t command_args = 0x80190540u;          // the queue's 8192 argument bytes
inline constexpr std::uint32_t command_types = 0x80192540u;         // the queue's 512 command types
inline constexpr std::uint32_t command_read = 0x80192740u;          // u32: next argument byte to read
inline constexpr std::uint32_t sound_directory_count = 0x80192BA8u; // s32: sounds in the sound directory

inline constexpr std::uint32_t command_capacity = 512;
inline constexpr std::uint32_t command_arg_bytes = 8192;
inline constexpr std::uint32_t driver_rate_hz = 120;    // driver ticks a second
inline constexpr std::uint32_t tick_units = 0x85555;    // one tick in 1/65536 ms: 8.33333 ms
inline constexpr std::int32_t tick_microseconds = 8333; // the tick's client interval
inline constexpr std::uint32_t status_map_bytes = 128;
inline constexpr std::uint32_t bank_version = 2;
inline constexpr std::uint32_t type_table_entries = 19;
inline constexpr std::uint32_t event_types = 36;           // 0-35; events are 7-35
inline constexpr std::uint32_t sound_bank_rom = 0x77B780u; // ROM offset of the game's sound bank

namespace command {
inline constexpr std::uint8_t stop_all = 0, stop_by_id = 1, set_effects_volume = 2, set_music_volume = 3, channel_event = 4, note_on = 5,
                              pause_by_id = 6, resume_by_id = 7, pause_all = 8, resume_all = 9, stop = 10, set_params = 11,
                              stop_all_release = 12, stop_by_id_release = 13, stop_release = 14;
inline constexpr std::uint32_t count = 15;
} // namespace command

// Handler-table slots of a channel type (a0 = the channel, except 0 and 1).
namespace type_slot {
inline constexpr std::uint32_t setup = 0, shutdown = 1, tick = 2, stop = 5, silence = 6;
} // namespace type_slot

// Event types of a channel's stream.
namespace event {
inline constexpr std::uint8_t program = 7, event_8 = 8, bend = 9, event_10 = 10, event_11 = 11, volume = 12, pan = 13, sustain = 14,
                              effect_send = 15, event_16 = 16, note_on = 17, note_off = 18, hook = 19, loop_switch = 20, loop_count = 21,
                              switch_reset = 22, counter_reset = 23, counter_set = 24, tempo_all = 25, call_all = 26, jump_all = 27,
                              return_all = 28, stop_instance = 29, tempo = 30, call = 31, jump = 32, ret = 33, end_of_stream = 34,
                              event_35 = 35;
inline constexpr std::uint8_t first_type_event = 7, last_type_event = 18, first_common = 19, last_common = 35;
} // namespace event

// The header of a sound bank file (copied to bank_header_copy).
namespace bank_header {
inline constexpr std::uint32_t magic = 0x00;         // u32
inline constexpr std::uint32_t version = 0x04;       // u32: 2
inline constexpr std::uint32_t compression = 0x10;   // u8: 0 stored
inline constexpr std::uint32_t stored_length = 0x14; // u32: bytes of the data in the file (not read)
inline constexpr std::uint32_t data_length = 0x18;   // u32: bytes of the data in memory
inline constexpr std::uint32_t size = 32;
inline constexpr std::uint32_t sound_table = 0x20; // u32 after the copy: the sound table (the directory loader's)
} // namespace bank_header

// The bank info that follows the header in the file (copied to bank_info_copy).
namespace bank_info {
inline constexpr std::uint32_t program_count = 0x04; // s16
inline constexpr std::uint32_t region_count = 0x08;  // s16
inline constexpr std::uint32_t wave_count = 0x0C;    // s16
inline constexpr std::uint32_t word_count = 0x10;    // s16
inline constexpr std::uint32_t size = 24;
inline constexpr std::uint32_t data = 0x18;             // u32 after the copy: where the bank data was placed
inline constexpr std::uint32_t file_data_offset = 0x38; // the bank data's offset in the file
} // namespace bank_info

namespace driver_state {
inline constexpr std::uint32_t clock = 0x00;               // u32: address of clock_ms
inline constexpr std::uint32_t instances_in_use = 0x04;    // u8
inline constexpr std::uint32_t channels_in_use = 0x05;     // u8
inline constexpr std::uint32_t voices_sounding = 0x06;     // u8
inline constexpr std::uint32_t voice_count = 0x07;         // u8
inline constexpr std::uint32_t event_hooks_used = 0x09;    // u8
inline constexpr std::uint32_t channel_list_len = 0x0A;    // u8
inline constexpr std::uint32_t channel_stack_words = 0x0B; // u8
inline constexpr std::uint32_t bank_header = 0x0C;         // u32
inline constexpr std::uint32_t event_hooks = 0x10;         // u32
inline constexpr std::uint32_t bank_info = 0x14;           // u32
inline constexpr std::uint32_t instances = 0x18;           // u32: sound_instance array
inline constexpr std::uint32_t channels = 0x1C;            // u32: sound_channel array
inline constexpr std::uint32_t voices = 0x20;              // u32: driver_voice array
inline constexpr std::uint32_t size = 36;
} // namespace driver_state

// One started sound.
namespace sound_instance {
inline constexpr std::uint32_t flags = 0x00;            // u8: instance_flag
inline constexpr std::uint32_t running = 0x01;          // u8: 1 running, 0 paused or held
inline constexpr std::uint32_t sound_id = 0x02;         // s16
inline constexpr std::uint32_t channel_total = 0x04;    // u8: its channels in use
inline constexpr std::uint32_t channels_running = 0x05; // u8: its channels not paused
inline constexpr std::uint32_t byte_06 = 0x06;          // u8: 0x80 at start
inline constexpr std::uint32_t byte_07 = 0x07;          // u8: 0x40 at start
inline constexpr std::uint32_t handle = 0x08;           // u32: the caller's tag
inline constexpr std::uint32_t channel_list = 0x0C;     // u32: channel index per list position, 0xFF empty
inline constexpr std::uint32_t work_a = 0x10;           // u32: loop switches
inline constexpr std::uint32_t work_b = 0x14;           // u32: loop counters
inline constexpr std::uint32_t size = 24;
} // namespace sound_instance

namespace instance_flag {
inline constexpr std::uint8_t in_use = 0x80, held = 0x40, pause_pending = 0x20, resume_pending = 0x10, stop_pending = 0x08;
}

// One event-stream channel.
namespace sound_channel {
inline constexpr std::uint32_t flags = 0x00;             // u8: channel_flag
inline constexpr std::uint32_t index = 0x01;             // u8: own index
inline constexpr std::uint32_t instance_index = 0x02;    // u8
inline constexpr std::uint32_t kind = 0x03;              // u8: 0 effects, 1 music
inline constexpr std::uint32_t program = 0x04;           // s16
inline constexpr std::uint32_t bend = 0x06;              // s16
inline constexpr std::uint32_t delta = 0x08;             // s32: stream ticks until the next event
inline constexpr std::uint32_t effect_send = 0x0C;       // u8
inline constexpr std::uint32_t volume = 0x0D;            // u8
inline constexpr std::uint32_t pan = 0x0E;               // u8
inline constexpr std::uint32_t mute_mask = 0x0F;         // u8
inline constexpr std::uint32_t type = 0x10;              // u8: index into channel_type_table
inline constexpr std::uint32_t voices_playing = 0x11;    // u8
inline constexpr std::uint32_t division = 0x14;          // s16
inline constexpr std::uint32_t tempo = 0x16;             // s16
inline constexpr std::uint32_t marker_count = 0x18;      // s16
inline constexpr std::uint32_t marker_count_b = 0x1A;    // s16
inline constexpr std::uint32_t tempo_step = 0x1C;        // s32: 16.16 stream ticks per driver tick
inline constexpr std::uint32_t tick_phase = 0x20;        // s32
inline constexpr std::uint32_t ticks_since_event = 0x24; // s32
inline constexpr std::uint32_t position = 0x28;          // s32
inline constexpr std::uint32_t end_position = 0x2C;      // s32
inline constexpr std::uint32_t stream_start = 0x30;      // u32
inline constexpr std::uint32_t stream_pos = 0x34;        // u32: the current event
inline constexpr std::uint32_t marker_table = 0x38;      // u32
inline constexpr std::uint32_t stack_base = 0x3C;        // u32
inline constexpr std::uint32_t stack_pointer = 0x40;     // u32
inline constexpr std::uint32_t stack_end = 0x44;         // u32
inline constexpr std::uint32_t header_word_a = 0x48;     // u32: channel header +0x10
inline constexpr std::uint32_t header_word_b = 0x4C;     // u32: channel header +0x10
inline constexpr std::uint32_t size = 80;
} // namespace sound_channel

namespace channel_flag {
inline constexpr std::uint8_t in_use = 0x80, muted = 0x40, held = 0x20, paused = 0x10, end_armed = 0x08, loop_at_end = 0x04,
                              repositioned = 0x02, pedal_up = 0x01;
}

// The bytes a sound start reads of a channel's header (20 bytes; the
// channel's marker words and event stream follow it in a sound's data).
namespace channel_header {
inline constexpr std::uint32_t kind = 0x00;          // u8
inline constexpr std::uint32_t effect_send = 0x01;   // u8
inline constexpr std::uint32_t program = 0x02;       // s16
inline constexpr std::uint32_t bend = 0x04;          // s16
inline constexpr std::uint32_t volume = 0x06;        // u8
inline constexpr std::uint32_t pan = 0x07;           // u8
inline constexpr std::uint32_t mute_mask = 0x09;     // u8
inline constexpr std::uint32_t division = 0x0A;      // s16
inline constexpr std::uint32_t tempo = 0x0C;         // 16 bits
inline constexpr std::uint32_t marker_count = 0x0E;  // s16
inline constexpr std::uint32_t stream_length = 0x10; // u32
inline constexpr std::uint32_t size = 20;
} // namespace channel_header

// A resident channel: its header, marker words and event stream.
namespace channel_definition {
inline constexpr std::uint32_t header = 0x00;
inline constexpr std::uint32_t markers = 0x04;
inline constexpr std::uint32_t stream = 0x08;
inline constexpr std::uint32_t size = 12;
} // namespace channel_definition

// A sound of the sound table (index = sound id).
namespace sound_entry {
inline constexpr std::uint32_t channel_count = 0x00; // u16
inline constexpr std::uint32_t compression = 0x02;   // u8
inline constexpr std::uint32_t length = 0x04;        // s32: bytes of its stream data
inline constexpr std::uint32_t offset = 0x08;        // s32: offset in the directory's stream data area
inline constexpr std::uint32_t definitions = 0x0C;   // u32: its channel definitions, 0 = not resident
inline constexpr std::uint32_t size = 16;
} // namespace sound_entry

// A channel parameter block.
namespace channel_params {
inline constexpr std::uint32_t mask = 0x00;          // u32: a bit per field
inline constexpr std::uint32_t volume = 0x04;        // u8, bit 0
inline constexpr std::uint32_t pan = 0x05;           // u8, bit 1
inline constexpr std::uint32_t program = 0x06;       // s16, bit 2
inline constexpr std::uint32_t bend = 0x08;          // s16, bit 3
inline constexpr std::uint32_t mute_selector = 0x0A; // u8, bit 4: bit number into the mute mask
inline constexpr std::uint32_t effect_send = 0x0B;   // u8, bit 8 (start only)
inline constexpr std::uint32_t tempo = 0x0C;         // s16, bit 5
inline constexpr std::uint32_t duration = 0x10;      // s32, bit 6; bit 7: loop at the end (no field)
inline constexpr std::uint32_t size = 20;
} // namespace channel_params

namespace driver_voice {
inline constexpr std::uint32_t flags = 0x00;       // u8: 0x80 sounding, 0x40 released
inline constexpr std::uint32_t one = 0x01;         // u8: 1, set at load
inline constexpr std::uint32_t synth_index = 0x02; // u8
inline constexpr std::uint32_t size = 20;
} // namespace driver_voice

namespace event_hook {
inline constexpr std::uint32_t in_use = 0x00;   // u8
inline constexpr std::uint32_t id = 0x01;       // u8
inline constexpr std::uint32_t value = 0x02;    // u16: the last value
inline constexpr std::uint32_t callback = 0x04; // u32: vram
inline constexpr std::uint32_t size = 8;
} // namespace event_hook

namespace rom_file {
inline constexpr std::uint32_t base = 0x00;     // u32: ROM offset of the file
inline constexpr std::uint32_t position = 0x04; // u32: current ROM position
} // namespace rom_file

// ---- Player slots, injection and the live player ----------------------------------

inline constexpr std::uint32_t injection_buffer = 0x80190300u;  // 3 bytes: an injected event's type and operands
inline constexpr std::uint32_t live_marker_words = 0x8008D7E0u; // u32: marker words per live channel
inline constexpr std::uint32_t live_limit_kind0 = 0x8008D7E4u;  // u32: most live channels of kind 0
inline constexpr std::uint32_t live_limit_kind1 = 0x8008D7E8u;  // u32
inline constexpr std::uint32_t live_limit_kind2 = 0x8008D7ECu;  // u32
inline constexpr std::uint32_t live_buffer_owned = 0x8008D7F0u; // u32: 1 when the driver was asked for the buffer
inline constexpr std::uint32_t live_buffer = 0x8008D7F4u;       // u32
inline constexpr std::uint32_t live_buffer_size = 0x8008D7F8u;  // u32

// Events one channel may run in one tick, or in a seek since its walk last
// moved on in time, before the driver takes its stream for a loop that lets no
// time pass and stops it.
inline constexpr std::uint32_t max_events_per_run = 4096;

// ---- The voice channel type ---------------------------------------------------------

inline constexpr std::uint32_t decay_switch = 0x8008D860u;          // u32: 0 = voices keep their attack volume
inline constexpr std::uint32_t capture_active = 0x8008DA2Cu;        // u32: the capture list while capturing, else 0
inline constexpr std::uint32_t pitch_base = 0x8008DA30u;            // f32: pitch numerator / output rate
inline constexpr std::uint32_t pitch_numerator = 0x80095CC0u;       // f32: the waves' recording rate
inline constexpr std::uint32_t pitch_step_up = 0x80095CC4u;         // f32: ratio of one hundredth of a key step up
inline constexpr std::uint32_t pitch_step_down = 0x80095CC8u;       // f32: the same downward
inline constexpr std::uint32_t bend_scale_start_up = 0x80095CD0u;   // f64: hundredths per bend x range, at note start, bend > 0
inline constexpr std::uint32_t bend_scale_start_down = 0x80095CD8u; // f64: the same for bend < 0
inline constexpr std::uint32_t bend_scale_event = 0x80095CE0u;      // f64: the same on bend events
inline constexpr std::uint32_t synth_voices_word = 0x80190200u;     // u32: the synth_voice array of the driver voices
inline constexpr std::uint32_t vt_state = 0x80192810u;              // u32: driver_state given to the set-up entry
inline constexpr std::uint32_t vt_instances = 0x80192814u;
inline constexpr std::uint32_t vt_channels = 0x80192818u;
inline constexpr std::uint32_t vt_voices = 0x8019281Cu;
inline constexpr std::uint32_t vt_voice_count = 0x80192820u;
inline constexpr std::uint32_t vt_bank_info = 0x80192824u;
inline constexpr std::uint32_t vt_clock = 0x80192828u;    // u32: address of clock_ms
inline constexpr std::uint32_t vt_programs = 0x8019282Cu; // u32: the bank's tables, carved at set-up
inline constexpr std::uint32_t vt_regions = 0x80192830u;
inline constexpr std::uint32_t vt_waves = 0x80192834u;
inline constexpr std::uint32_t vt_words = 0x80192838u;
inline constexpr std::uint32_t vt_loop_header = 0x8019283Cu;
inline constexpr std::uint32_t vt_raw_loops = 0x80192840u;
inline constexpr std::uint32_t vt_adpcm_loops = 0x80192844u;
inline constexpr std::uint32_t vt_books = 0x80192848u;
inline constexpr std::uint32_t no_loop_raw = 0x80192850u;     // 16 zero bytes: the loop of an unlooped raw wave
inline constexpr std::uint32_t no_loop_adpcm = 0x80192860u;   // 48 zero bytes: the same for ADPCM
inline constexpr std::uint32_t capture_list = 0x80192890u;    // u32 count, u32 kind mask, 32 capture entries
inline constexpr std::uint32_t sample_base = 0x80192A98u;     // u32: added to every wave's sample offset
inline constexpr std::uint32_t vt_voice_config = 0x80192AACu; // voice_config handed to voice_alloc
inline constexpr std::uint32_t vt_waves_fixed = 0x80192ABCu;  // u32: waves fixed up by the last set-up
inline constexpr std::uint32_t vt_last_program = 0x80192AE0u; // u32: the last program event's value

inline constexpr std::uint32_t capture_capacity = 32;

namespace capture_entry {
inline constexpr std::uint32_t sound_id = 0x00; // s16
inline constexpr std::uint32_t channel = 0x02;  // s16: the channel's own index
inline constexpr std::uint32_t key = 0x04;      // u8
inline constexpr std::uint32_t velocity = 0x05; // u8
inline constexpr std::uint32_t region = 0x08;   // u32: 0 once replayed
inline constexpr std::uint32_t wave = 0x0C;     // u32
inline constexpr std::uint32_t size = 16;
inline constexpr std::uint32_t list_count = 0x00; // capture_list: u32
inline constexpr std::uint32_t list_mask = 0x04;  // capture_list: u32 (bit 0 music, bit 1 effects)
inline constexpr std::uint32_t list_entries = 0x08;
} // namespace capture_entry

// The voice of a channel (driver_voice, 20 bytes; driver_voice above names
// the fields the bank load sets).
namespace dvoice {
inline constexpr std::uint32_t flags = 0x00;    // u8: dvoice_flag
inline constexpr std::uint32_t channel = 0x03;  // u8: own index of its sound_channel
inline constexpr std::uint32_t priority = 0x04; // u8: the region's
inline constexpr std::uint32_t key = 0x05;      // u8
inline constexpr std::uint32_t velocity = 0x06; // u8
inline constexpr std::uint32_t held = 0x07;     // u8: 1 = its note-off came under the pedal
inline constexpr std::uint32_t region = 0x08;   // u32
inline constexpr std::uint32_t wave = 0x0C;     // u32
inline constexpr std::uint32_t time = 0x10;     // u32: start time, or the end of its release (clock_ms)
} // namespace dvoice

namespace dvoice_flag {
inline constexpr std::uint8_t sounding = 0x80, released = 0x40, attack = 0x20, untouched = 0x1F;
}

// A program of the bank (4 bytes).
namespace bank_program {
inline constexpr std::uint32_t region_count = 0x00; // u8
inline constexpr std::uint32_t first_region = 0x02; // s16
inline constexpr std::uint32_t size = 4;
} // namespace bank_program

// A region of a program (20 bytes).
namespace bank_region {
inline constexpr std::uint32_t priority = 0x00;     // u8
inline constexpr std::uint32_t volume = 0x01;       // u8
inline constexpr std::uint32_t pan = 0x02;          // s8: added to the channel pan
inline constexpr std::uint32_t root_key = 0x04;     // u8
inline constexpr std::uint32_t fine_tune = 0x05;    // s8: hundredths of a key step, subtracted
inline constexpr std::uint32_t low_key = 0x06;      // u8
inline constexpr std::uint32_t high_key = 0x07;     // u8
inline constexpr std::uint32_t bend_down = 0x08;    // s8: bend range for a negative bend
inline constexpr std::uint32_t bend_up = 0x09;      // s8: for a positive bend
inline constexpr std::uint32_t wave = 0x0A;         // s16
inline constexpr std::uint32_t attack_ms = 0x0C;    // u16
inline constexpr std::uint32_t decay_ms = 0x0E;     // u16
inline constexpr std::uint32_t release_ms = 0x10;   // u16
inline constexpr std::uint32_t attack_level = 0x12; // u8 (x/128)
inline constexpr std::uint32_t decay_level = 0x13;  // u8 (x/128)
inline constexpr std::uint32_t size = 20;
} // namespace bank_region

// A wave of the bank (24 bytes): a wave_table record, then the tuning.
// As stored: +0x0C the tuning, +0x10 the loop index (-1 none); the set-up
// moves the tuning to +0x14 and puts the loop (and the ADPCM book) pointers
// in their place.
namespace bank_wave {
inline constexpr std::uint32_t stored_tuning = 0x0C; // s32
inline constexpr std::uint32_t stored_loop = 0x10;   // s32
inline constexpr std::uint32_t tuning = 0x14;        // s32 after set-up: hundredths of a key step
inline constexpr std::uint32_t size = 24;
} // namespace bank_wave

// The loop header of the bank (8 bytes).
namespace bank_loop_header {
inline constexpr std::uint32_t raw_count = 0x02;   // s16
inline constexpr std::uint32_t adpcm_count = 0x04; // s16
inline constexpr std::uint32_t size = 8;
} // namespace bank_loop_header

inline constexpr std::uint32_t bank_raw_loop_size = 16;
inline constexpr std::uint32_t bank_adpcm_loop_size = 48;
inline constexpr std::uint32_t bank_book_size = 264;

// ---- The game's sound interface and audio thread --------------------------------

inline constexpr std::uint32_t music_track_count = 0x800AF1E0u;       // s32: 11 after audio_init
inline constexpr std::uint32_t music_track = 0x8008D76Cu;             // s32: driver sound id of the current track, -1 none
inline constexpr std::uint32_t music_restart_countdown = 0x8008D770u; // s32: music_update calls left before a looping track restarts
inline constexpr std::uint32_t music_buffer = 0x8008D774u;            // u32: audio-heap block of the current track's streams
inline constexpr std::uint32_t music_loop = 0x80190168u;              // s32: 1 = restart the track when it ends
inline constexpr std::uint32_t sound_effect_table = 0x8008D590u;      // 136 x u32: driver sound id of each effect number
inline constexpr std::uint32_t effect_count = 136;
inline constexpr std::uint32_t first_music_id = 136;
inline constexpr std::uint32_t music_tracks = 11;
inline constexpr std::int32_t music_restart_calls = 20;
inline constexpr std::uint32_t load_work_bytes = 120000; // game-heap work block while audio_init loads sounds
inline constexpr std::uint32_t music_work_bytes = 90000; // the same while music_start loads a track

inline constexpr std::uint32_t audio_thread_record = 0x8018FFA0u;
inline constexpr std::uint32_t audio_frame_queue = 0x8018FF30u; // retrace and pre-NMI messages
inline constexpr std::uint32_t audio_thread_stack_top = audio_frame_queue;
inline constexpr std::uint32_t audio_frame_messages = 0x8018FF48u;
inline constexpr std::uint32_t audio_done_queue = 0x8018FF68u; // completion of every audio task
inline constexpr std::uint32_t audio_done_messages = 0x8018FF80u;
inline constexpr std::uint32_t audio_queue_slots = 8;
inline constexpr std::uint32_t audio_task_slots = 0x8014BF78u; // three scheduler task records
inline constexpr std::uint32_t audio_task_slot_count = 3;
inline constexpr std::int16_t audio_message_end = 10;       // asks the audio thread to end
inline constexpr std::uint32_t pre_nmi_tasks_in_flight = 6; // no frame is built after a pre-NMI

inline constexpr std::uint32_t audio_heap_record = 0x80190158u;
inline constexpr std::uint32_t audio_heap_area = 0x8014C080u;
inline constexpr std::uint32_t audio_heap_bytes = 270000;

inline constexpr std::uint32_t sound_directory_rom = 0x783380u; // ROM offset of the game's sound directory
inline constexpr std::uint32_t sample_data_rom = 0x66BEE0u;     // ROM offset of the sample data

// ---- The audio manager ---------------------------------------------------------

// The manager's configuration, built by audio_init.
namespace audio_mgr_config {
inline constexpr std::uint32_t frames_per_second = 0x00; // f32
inline constexpr std::uint32_t output_rate = 0x04;       // u32
inline constexpr std::uint32_t list_length = 0x08;       // u32: commands of each command list
inline constexpr std::uint32_t heap = 0x0C;              // u32: the audio_heap
inline constexpr std::uint32_t sample_rom = 0x10;        // u32
inline constexpr std::uint32_t effect_type = 0x14;       // u32
inline constexpr std::uint32_t custom_effect = 0x18;     // u32
inline constexpr std::uint32_t size = 28;
} // namespace audio_mgr_config

// One frame's record: its output buffer, its sample count and its task.
namespace audio_info {
inline constexpr std::uint32_t output = 0x00;  // u32: maximum frame size x 4 bytes
inline constexpr std::uint32_t samples = 0x04; // s16
inline constexpr std::uint32_t task = 0x08;    // the 64-byte console task
inline constexpr std::uint32_t size = 72;
} // namespace audio_info

// A sample DMA buffer of the pool.
namespace dma_buffer {
inline constexpr std::uint32_t next = 0x00;
inline constexpr std::uint32_t prev = 0x04;
inline constexpr std::uint32_t rom = 0x08;      // u32: ROM address of its first byte (even)
inline constexpr std::uint32_t last_use = 0x0C; // u32: DMA frame of the last use
inline constexpr std::uint32_t data = 0x10;     // u32
inline constexpr std::uint32_t size = 20;
} // namespace dma_buffer

namespace dma_state {
inline constexpr std::uint32_t record = 0x801901E0u;
inline constexpr std::uint32_t initialised = 0x00; // u8
inline constexpr std::uint32_t in_use = 0x04;      // u32: first buffer in use (ascending ROM address)
inline constexpr std::uint32_t free_list = 0x08;   // u32: first free buffer
} // namespace dma_state

inline constexpr std::uint32_t command_lists = 0x80190180u;      // 2 x u32
inline constexpr std::uint32_t command_list_index = 0x8008D798u; // u32: 0 or 1
inline constexpr std::uint32_t audio_infos = 0x80190188u;        // 3 x u32
inline constexpr std::uint32_t audio_info_count = 3;
inline constexpr std::uint32_t info_index = 0x8008D79Cu;         // u32: 0-2, the record of the next frame
inline constexpr std::uint32_t last_info = 0x8008D7A0u;          // u32: the record of the previous frame, 0 before the first
inline constexpr std::uint32_t min_frame_size = 0x801901F0u;     // s32
inline constexpr std::uint32_t frame_size = 0x801901F4u;         // s32: samples per frame as sized at creation
inline constexpr std::uint32_t max_frame_size = 0x801901F8u;     // s32
inline constexpr std::uint32_t max_commands = 0x801901FCu;       // s32
inline constexpr std::uint32_t dma_buffers_word = 0x801901ECu;   // u32: the dma_buffer records
inline constexpr std::uint32_t dma_frame = 0x8008D790u;          // u32: frames counted by audio_dma_collect
inline constexpr std::uint32_t dmas_issued = 0x8008D794u;        // u32: DMAs started since the last collection
inline constexpr std::uint32_t audio_dma_queue = 0x80190208u;    // message queue of the sample DMAs
inline constexpr std::uint32_t dma_message_blocks = 0x80190220u; // u32: dma_message_count I/O message records
inline constexpr std::uint32_t dma_message_slots = 0x80190224u;  // u32: dma_message_count words
inline constexpr std::uint32_t rom_read_messages = 0x80190240u;  // 8 slots of rom_read_queue
inline constexpr std::uint32_t rom_read_slots = 8;
inline constexpr std::uint32_t voice_bytes_word = 0x80190204u;          // u32: voice_count bytes, unused
inline constexpr std::uint32_t audio_client = 0x80190260u;              // synth_client of the driver tick
inline constexpr std::uint32_t audio_client_data = audio_client + 0x14; // u32: zero, the client's data word
inline constexpr std::uint32_t io_message_size = 24;
inline constexpr float frames_per_second_one = 60.0f, frames_per_second_two = 30.0f;
inline constexpr std::uint32_t output_rate_hz = 22050;
inline constexpr std::uint8_t effect_type_game = 2;
// The game's messages to the driver's message callback.
inline constexpr std::uint32_t message_list_too_long = 0x80095C84u;
inline constexpr std::uint32_t message_no_dma_buffer = 0x80095C90u;
inline constexpr std::uint32_t message_dma_missing = 0x80095C9Cu;
// The audio task: microcode text and data (the data's first 0x2C0 bytes are
// the microcode's; the game's zero-initialised globals follow).
inline constexpr std::uint32_t audio_microcode = 0x80071D10u;
inline constexpr std::uint32_t audio_microcode_data = 0x80096FD0u;
inline constexpr std::uint32_t audio_microcode_data_size = 0x800;
inline constexpr std::uint32_t audio_microcode_data_bytes = 0x2C0;
inline constexpr std::uint32_t task_type_audio = 2;

// ---- Sound cues and timed sounds -------------------------------------------------

namespace sound_cue {
inline constexpr std::uint32_t table = 0x800AE568u;
inline constexpr std::uint32_t word_a = 0x00; // not read by the game
inline constexpr std::uint32_t word_b = 0x04;
inline constexpr std::uint32_t word_c = 0x08;
inline constexpr std::uint32_t hook = 0x0C; // non-zero: play_sfx calls the cue hook first
inline constexpr std::uint32_t word_e = 0x10;
inline constexpr std::uint32_t size = 20;
inline constexpr std::int32_t count = 117;
constexpr std::uint32_t at(std::uint32_t n) {
    return table + size * n;
}
} // namespace sound_cue

namespace timed_sound {
inline constexpr std::uint32_t table = 0x800BEF70u;
inline constexpr std::uint32_t flags = 0x00; // byte 0 bit 7: active
inline constexpr std::uint32_t cue = 0x04;   // s32
inline constexpr std::uint32_t arg1 = 0x08;  // s32: play_sfx's second argument
inline constexpr std::uint32_t arg2 = 0x0C;  // s32
inline constexpr std::uint32_t arg3 = 0x10;  // s32
inline constexpr std::uint32_t start = 0x14; // u32: the game clock when scheduled
inline constexpr std::uint32_t delay = 0x18; // u32: in the game clock's units
inline constexpr std::uint32_t size = 28;
inline constexpr std::uint32_t count = 15;
inline constexpr std::uint8_t active = 0x80;
constexpr std::uint32_t at(std::uint32_t n) {
    return table + size * n;
}
} // namespace timed_sound

inline constexpr std::uint32_t message_bad_cue = 0x800942C0u;
inline constexpr std::uint32_t message_timed_full = 0x800942E0u;

// ---- The sound directory and stream loader ---------------------------------------

inline constexpr std::uint32_t directory_header_copy = 0x80192B80u; // 32 bytes
inline constexpr std::uint32_t directory_state_word = 0x80192BA0u;  // u32: driver_state given to the directory calls
inline constexpr std::uint32_t directory_rom_word = 0x80192BA4u;    // u32: ROM offset of the directory file
// sound_directory_count (above): s32 sounds in the directory
inline constexpr std::uint32_t directory_file_uses = 0x80192BACu;   // s32: use count of the ROM file
inline constexpr std::uint32_t loader_error_callback = 0x80192BB0u; // u32: vram, 0 = none
inline constexpr std::uint32_t loader_error_argument = 0x80192BB4u; // u32
inline constexpr std::uint32_t directory_file_word = 0x80192BB8u;   // u32: the open rom_file
inline constexpr std::uint32_t stream_area_offset = 0x80192BBCu;    // s32: file offset of the stream data
inline constexpr std::uint32_t directory_ready = 0x80192BC0u;       // s32: 1 after a directory load

// The directory file's header (big-endian in the ROM, read as guest words).
namespace directory_header {
inline constexpr std::uint32_t sound_count = 0x0C;   // u16
inline constexpr std::uint32_t compression = 0x10;   // u8: 0 stored
inline constexpr std::uint32_t stored_length = 0x14; // s32: the compressed table's length in the file
inline constexpr std::uint32_t table_size = 0x18;    // s32: the table's size in memory
inline constexpr std::uint32_t size = 32;
} // namespace directory_header

namespace loader_error {
inline constexpr std::uint32_t open = 1, short_read = 2, seek = 3;
}

} // namespace korvalis::game::audio
