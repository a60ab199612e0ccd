// The audio microcode's settings and buffer commands: buffer and volume
// settings, segments, transfers, and the whole-buffer clear, move, mix and
// interleave.
#include "asp.h"

namespace rsp::detail {

namespace {

std::uint32_t low16(std::uint32_t w) {
    return w & 0xFFFF;
}
std::uint32_t high16(std::uint32_t w) {
    return w >> 16;
}
// A buffer offset of a command as a DMEM address (16-bit arithmetic).
std::uint32_t buffer_address(std::uint32_t offset) {
    return (offset + dm_sample_base) & 0xFFFF;
}
std::uint32_t blocks_of(std::uint32_t count, std::uint32_t block) {
    return (count + block - 1) / block;
}

} // namespace

void cmd_set_buffers(Asp& asp) {
    const std::uint32_t w0 = asp.w0();
    const std::uint32_t w1 = asp.w1();
    if (asp.flags() & flag_aux) {
        asp.dmem.set_u16(dm_aux_dry_right, static_cast<std::uint16_t>(buffer_address(low16(w0))));
        asp.dmem.set_u16(dm_aux_wet_left, static_cast<std::uint16_t>(buffer_address(high16(w1))));
        asp.dmem.set_u16(dm_aux_wet_right, static_cast<std::uint16_t>(buffer_address(low16(w1))));
        return;
    }
    asp.dmem.set_u16(dm_in_buffer, static_cast<std::uint16_t>(buffer_address(low16(w0))));
    asp.dmem.set_u16(dm_out_buffer, static_cast<std::uint16_t>(buffer_address(high16(w1))));
    asp.dmem.set_u16(dm_byte_count, static_cast<std::uint16_t>(low16(w1)));
}

// The flags are tested in this order; other bits are ignored.
void cmd_set_volume(Asp& asp) {
    const std::uint32_t flags = asp.flags();
    const auto value = static_cast<std::uint16_t>(low16(asp.w0()));
    const std::uint32_t w1 = asp.w1();
    if (flags & flag_aux) {
        asp.dmem.set_u16(dm_dry_gain, value);
        asp.dmem.set_u16(dm_wet_gain, static_cast<std::uint16_t>(low16(w1)));
    } else if (flags & flag_volume) {
        asp.dmem.set_u16((flags & flag_left) ? dm_volume_left : dm_volume_right, value);
    } else if (flags & flag_left) {
        asp.dmem.set_u16(dm_target_left, value);
        asp.dmem.set_u32(dm_rate_left, w1);
    } else {
        asp.dmem.set_u16(dm_target_right, value);
        asp.dmem.set_u32(dm_rate_right, w1);
    }
}

// All eight bits of the segment number count: numbers above 15 write past the
// table, as the microcode does.
void cmd_set_segment(Asp& asp) {
    const std::uint32_t w1 = asp.w1();
    asp.dmem.set_u32(dm_segments + 4 * (w1 >> 24), w1 & 0x00FFFFFFu);
}

void cmd_set_loop(Asp& asp) {
    asp.dmem.set_u32(dm_loop_address, asp.translate(asp.w1()));
}

void cmd_load_buffer(Asp& asp) {
    asp.dma_read(asp.translate(asp.w1()), asp.in_buffer(), static_cast<std::int32_t>(asp.byte_count()));
}

void cmd_save_buffer(Asp& asp) {
    asp.dma_write(asp.translate(asp.w1()), asp.out_buffer(), static_cast<std::int32_t>(asp.byte_count()));
}

void cmd_load_codebook(Asp& asp) {
    asp.dma_read(asp.translate(asp.w1()), dm_codebook, static_cast<std::int32_t>(low16(asp.w0())));
}

// Whole 16-byte blocks: a count of 1 clears 16 bytes.
void cmd_clear_buffer(Asp& asp) {
    const std::uint32_t bytes = 16 * blocks_of(low16(asp.w1()), 16);
    const std::uint32_t dst = buffer_address(low16(asp.w0()));
    if ((dst & 15) == 0 && dst + bytes <= dmem_bytes) {
        auto* to = reinterpret_cast<__m128i*>(asp.dmem.halfwords() + dst / 2);
        for (std::uint32_t i = 0; i < bytes; i += 16) {
            _mm_store_si128(to++, _mm_setzero_si128());
        }
        return;
    }
    if ((dst & 15) == 0) {
        for (std::uint32_t i = 0; i < bytes; i += 16) {
            asp.dmem.set_vec(dst + i, _mm_setzero_si128());
        }
        return;
    }
    for (std::uint32_t i = 0; i < bytes; i += 2) {
        asp.dmem.set_u16(dst + i, 0);
    }
}

// Each 16-byte block is read whole before it is written, front to back.
// Between even addresses a block is eight halfwords: one vector load and
// store where it does not run past the end of DMEM, halfword by halfword
// (each address wrapping) where it does; odd addresses go byte by byte.
void cmd_move_buffer(Asp& asp) {
    const std::uint32_t blocks = blocks_of(low16(asp.w1()), 16);
    const std::uint32_t src = buffer_address(low16(asp.w0()));
    const std::uint32_t dst = buffer_address(high16(asp.w1()));
    Dmem& dmem = asp.dmem;
    if (((src | dst) & 1) == 0) {
        std::uint16_t* h = dmem.halfwords();
        for (std::uint32_t b = 0; b < blocks; ++b) {
            const std::uint32_t from = (src + 16 * b) & dmem_mask;
            const std::uint32_t to = (dst + 16 * b) & dmem_mask;
            if (from + 16 <= dmem_bytes && to + 16 <= dmem_bytes) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(h + to / 2), _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + from / 2)));
            } else {
                dmem.set_vec(to, dmem.vec(from));
            }
        }
        return;
    }
    for (std::uint32_t b = 0; b < blocks; ++b) {
        std::uint8_t block[16];
        for (std::uint32_t i = 0; i < 16; ++i) {
            block[i] = dmem.u8(src + 16 * b + i);
        }
        for (std::uint32_t i = 0; i < 16; ++i) {
            dmem.set_u8(dst + 16 * b + i, block[i]);
        }
    }
}

// d = sat16((2*k*d + 0x8000 + 2*gain*s) >> 16), 16 samples per step.
namespace {

template <bool MayWrap>
void mix_steps(Dmem& dmem, std::uint32_t src, std::uint32_t dst, std::uint32_t steps, __m128i k, __m128i gain) {
    const auto direct = [steps](std::uint32_t a) { return (a & 15) == 0 && a + 32 * steps <= dmem_bytes; };
    if (direct(src) && direct(dst)) {
        // Both buffers 16-byte aligned and short of the end: pointers that
        // step, the vectors in the same order.
        const auto* from = reinterpret_cast<const __m128i*>(dmem.halfwords() + src / 2);
        auto* to = reinterpret_cast<__m128i*>(dmem.halfwords() + dst / 2);
        for (std::uint32_t step = 0; step < steps; ++step, from += 2, to += 2) {
            const __m128i d0 = _mm_load_si128(to);
            const __m128i d1 = _mm_load_si128(to + 1);
            const __m128i s0 = _mm_load_si128(from);
            const __m128i s1 = _mm_load_si128(from + 1);
            _mm_store_si128(to, weighted_add<MayWrap>(d0, k, s0, gain));
            _mm_store_si128(to + 1, weighted_add<MayWrap>(d1, k, s1, gain));
        }
        return;
    }
    for (std::uint32_t i = 0; i < 32 * steps; i += 32) {
        // A step reads its 16 samples of each buffer before it writes.
        const __m128i d0 = dmem.vec(dst + i);
        const __m128i d1 = dmem.vec(dst + i + 16);
        const __m128i s0 = dmem.vec(src + i);
        const __m128i s1 = dmem.vec(src + i + 16);
        dmem.set_vec(dst + i, weighted_add<MayWrap>(d0, k, s0, gain));
        dmem.set_vec(dst + i + 16, weighted_add<MayWrap>(d1, k, s1, gain));
    }
}

} // namespace

void cmd_mix(Asp& asp) {
    const std::uint32_t steps = blocks_of(asp.byte_count(), 32);
    const std::uint32_t src = buffer_address(high16(asp.w1()));
    const std::uint32_t dst = buffer_address(low16(asp.w1()));
    const std::int16_t unity = asp.dmem.s16(dm_unity);
    const __m128i k = _mm_set1_epi16(unity);
    const __m128i gain = _mm_set1_epi16(static_cast<std::int16_t>(low16(asp.w0())));
    if (unity == -32768) {
        mix_steps<true>(asp.dmem, src, dst, steps, k, gain);
    } else {
        mix_steps<false>(asp.dmem, src, dst, steps, k, gain);
    }
}

// Block b: 8 samples of each side in, 16 pairs out at out_buffer + 32b.
void cmd_interleave(Asp& asp) {
    const std::uint32_t blocks = blocks_of(asp.byte_count(), 16);
    const std::uint32_t left = buffer_address(high16(asp.w1()));
    const std::uint32_t right = buffer_address(low16(asp.w1()));
    const std::uint32_t out = asp.out_buffer();
    const auto direct = [blocks](std::uint32_t a, std::uint32_t block) { return (a & 15) == 0 && a + block * blocks <= dmem_bytes; };
    if (direct(left, 16) && direct(right, 16) && direct(out, 32)) {
        // Every buffer 16-byte aligned and short of the end: pointers that
        // step, the blocks in the same order.
        std::uint16_t* h = asp.dmem.halfwords();
        for (std::uint32_t b = 0; b < blocks; ++b) {
            const __m128i l = _mm_load_si128(reinterpret_cast<const __m128i*>(h + left / 2) + b);
            const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(h + right / 2) + b);
            auto* o = reinterpret_cast<__m128i*>(h + out / 2) + 2 * b;
            _mm_store_si128(o, _mm_unpacklo_epi16(l, r));
            _mm_store_si128(o + 1, _mm_unpackhi_epi16(l, r));
        }
        return;
    }
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const __m128i l = asp.dmem.vec(left + 16 * b);
        const __m128i r = asp.dmem.vec(right + 16 * b);
        const std::uint32_t o = out + 32 * b;
        if ((o & 15) == 0) {
            asp.dmem.set_vec(o, _mm_unpacklo_epi16(l, r));
            asp.dmem.set_vec(o + 16, _mm_unpackhi_epi16(l, r));
            continue;
        }
        alignas(16) std::uint16_t pairs[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(pairs), _mm_unpacklo_epi16(l, r));
        _mm_store_si128(reinterpret_cast<__m128i*>(pairs + 8), _mm_unpackhi_epi16(l, r));
        for (std::uint32_t i = 0; i < 16; ++i) {
            asp.dmem.set_u16(o + 2 * i, pairs[i]);
        }
    }
}

} // namespace rsp::detail
