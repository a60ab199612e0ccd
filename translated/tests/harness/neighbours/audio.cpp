// Fakes of the game-audio routines that the engine base, the runtime and the
// sound driver call while they are not translated, each doing what callers
// rely on and no more.
#include "harness/neighbours.h"

#include "talvex/pi.h"
#include "talvex/translated.h"
#include "translated/game/audio.h"

namespace harness {

std::int32_t fake_aspMain(std::uint8_t*, std::uint32_t ucode_address) {
    const std::uint32_t args[] = {ucode_address};
    trace_line(format_call("aspMain", args));
    return 1;
}

} // namespace harness

namespace {

using namespace talvex;
using namespace korvalis::game;

const harness::NeighbourList audio_fakes {
    HARNESS_NEIGHBOUR(audio_init, 2, {}),
    // play_sfx(cue, a, b, c): plays the cue; 1.
    HARNESS_NEIGHBOUR(play_sfx, 4, [](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, 1); }),
    // rom_dma_read(cartridge address, destination, size): once the audio
    // manager's DMA queue is set up and for a size other than 0, the bytes
    // from the cartridge (this fake copies them at once rather than through a
    // DMA and its completion message) and the size; else nothing and 0. The
    // address is a ROM offset or a cartridge address: the PI reads the ROM
    // at the address ORed with 0x10000000.
    HARNESS_NEIGHBOUR(rom_dma_read, 3,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            const std::uint32_t size = a2(ctx);
            if (load_u32(rdram, audio::dma_ready_word) == 0 || size == 0) {
                ret_u32(ctx, 0);
                return;
            }
            read_rom_to_ram(rdram, a1(ctx), (a0(ctx) & 0x0FFFFFFFu) | pi_rom_start, size);
            ret_u32(ctx, size);
        }),
    // sound_count(): the sounds of the loaded sound directory.
    HARNESS_NEIGHBOUR(
        sound_count, 0, [](std::uint8_t* rdram, cpu_context* ctx) { ret_u32(ctx, load_u32(rdram, audio::sound_directory_count)); }),
    // sound_message_nop(format, ...): does nothing.
    HARNESS_NEIGHBOUR(sound_message_nop, 1, {}),
    // sound_inflate_callback(kind, ROM base, offset, destination; stack:
    // length) -> 0 when the DEFLATE data at ROM base + offset expanded into the
    // destination (inflate_from_rom with the audio work block), else -1.
    HARNESS_NEIGHBOUR(sound_inflate_callback, 5,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            const std::uint32_t source = a1(ctx) + a2(ctx);
            const std::uint32_t result = call(rdram, ctx, korvalis::by_address::inflate_from_rom, source, a3(ctx),
                load_u32(rdram, audio::audio_work_buffer), load_u32(rdram, audio::audio_work_size))
                                             .v0_u32();
            ret_s32(ctx, result == 0 ? 0 : -1);
        }),
};

} // namespace
