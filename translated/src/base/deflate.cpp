// The game's DEFLATE decoder: raw RFC 1951 streams (no zlib or gzip wrapper)
// read from guest memory or from the cartridge in 64 KiB pieces, written
// straight into a destination in guest memory, which also serves as the
// sliding window. Its state lives in fixed guest words (deflate_state.h) and
// its tables in a work area the caller supplies (deflate_tables.cpp).
//
// Each routine loads the state words it works on into host locals, decodes,
// and stores them back before it returns or calls another routine that uses
// them, so any routine may be entered through its console address.
//
// Beyond the game's own decoder: a dynamic block's distance code must be
// complete (or a single one-bit code, or none), a length code needs a distance code
// that exists, distance codes 30 and 31 and distances reaching before the
// start of the output are refused, a cartridge read must deliver its piece,
// and output stays inside guest memory. Each such stream ends in the fatal
// stop with a message; nothing is written beyond the output decoded so far.
//
// Bits are taken only when a code needs them, so decoding never takes input
// past the stream's last byte (and never asks the cartridge for a piece the
// stream does not reach into). While the input is far from its end, the
// decoding loop reads guest memory ahead a word at a time and copies words
// instead of bytes; whatever it read and did not use goes back, so results,
// messages and state words are those of the byte-at-a-time decoding.
#include "deflate_state.h"
#include "file_helpers.h"

#include "translated/game/inflate.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <algorithm>
#include <cstring>

using namespace talvex;
using namespace korvalis::inflate;
using namespace korvalis::game::inflate;
using korvalis::files::message;
namespace by_address = korvalis::by_address;

namespace {

constexpr std::uint64_t guest_top = guest_usable_size;
constexpr std::uint32_t short_copy = 16;

constexpr std::uint32_t mask(std::uint32_t n) {
    return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
}

struct Code {
    std::uint32_t kind;
    std::uint32_t value;
};

// ---- Copies inside guest memory ------------------------------------------------
// A byte at console address a lives at host offset (a - 0x80000000) ^ 3: whole
// aligned words keep their layout when copied between aligned addresses, and
// the four bytes at an address that is not aligned are two aligned words
// shifted together (a word read as a number has its first byte on top).

std::uint32_t host_word(const std::uint8_t* rdram, std::uint64_t offset) {
    std::uint32_t w;
    std::memcpy(&w, rdram + offset, 4);
    return w;
}

void put_host_word(std::uint8_t* rdram, std::uint64_t offset, std::uint32_t w) {
    std::memcpy(rdram + offset, &w, 4);
}

// Copies n bytes from `from` to `to` with the result of a loop copying one
// byte at a time from the first on: a copy from a little way back repeats
// the bytes it has just written.
void copy_forward(std::uint8_t* rdram, std::uint32_t to, std::uint32_t from, std::uint32_t n) {
    if (!guest_range_usable(to, n) || !guest_range_usable(from, n)) {
        for (std::uint32_t i = 0; i < n; ++i) {
            store_u8(rdram, to + i, load_u8(rdram, from + i));
        }
        return;
    }
    std::uint64_t t = guest_offset(to);
    std::uint64_t f = guest_offset(from);
    const std::uint64_t end = t + n;
    auto bytes = [&](std::uint64_t until) {
        for (; t < until; ++t, ++f) {
            rdram[t ^ 3] = rdram[f ^ 3];
        }
    };
    if (f > t && f < end) {
        bytes(end); // a source just ahead: each byte is read before it is overwritten
        return;
    }
    const std::uint64_t distance = f <= t ? t - f : ~std::uint64_t(0);
    if (distance == 0) {
        return; // every byte onto itself
    }
    if (distance < 4 && distance != 1) {
        bytes(end);
        return;
    }
    bytes(std::min(end, (t + 3) & ~std::uint64_t(3)));
    const std::uint64_t words_end = t < end ? end & ~std::uint64_t(3) : t;
    if (distance == 1) {
        // A run of one byte.
        const std::uint32_t run = 0x01010101u * rdram[f ^ 3];
        for (; t < words_end; t += 4, f += 4) {
            put_host_word(rdram, t, run);
        }
    } else if ((f & 3) == 0) {
        // Same alignment: the host bytes of whole words copy as they are, in
        // steps no longer than the distance when the two overlap.
        if (distance >= words_end - t) {
            std::memcpy(rdram + t, rdram + f, words_end - t);
            f += words_end - t;
            t = words_end;
        } else if (distance >= 8) {
            for (; t + 8 <= words_end; t += 8, f += 8) {
                std::uint64_t v;
                std::memcpy(&v, rdram + f, 8);
                std::memcpy(rdram + t, &v, 8);
            }
        }
        for (; t < words_end; t += 4, f += 4) {
            put_host_word(rdram, t, host_word(rdram, f));
        }
    } else {
        // The source four bytes straddle two aligned words (a distance of 5 or
        // more: both are written before they are read).
        const unsigned shift = 8 * static_cast<unsigned>(f & 3);
        for (; t < words_end; t += 4, f += 4) {
            const std::uint64_t a = f & ~std::uint64_t(3);
            put_host_word(rdram, t, (host_word(rdram, a) << shift) | (host_word(rdram, a + 4) >> (32 - shift)));
        }
    }
    bytes(end);
}

// The state words of the input, output and bit buffer, held in host locals
// while a routine decodes. Bits come a byte at a time, each when a code needs
// it; FastBits reads ahead while the input is far from its end.
class Inflater {
public:
    Inflater(std::uint8_t* rdram, cpu_context* ctx) : rdram_(rdram), ctx_(ctx) {
        read_ = load_u32(rdram, read_pointer);
        write_ = load_u32(rdram, write_pointer);
        left_ = load_u32(rdram, input_left);
        memory_ = load_u32(rdram, source_kind) != source_cartridge;
        limit_ = load_u32(rdram, output_limit);
        base_ = load_u32(rdram, window_base);
        position_ = load_u32(rdram, window_position);
        bits_ = load_u32(rdram, bit_buffer);
        count_ = load_u32(rdram, bit_count);
        write_start_ = write_;
        output_start_ = host_limits().output_start;
        room_ = guest_range_usable(write_, 0) ? guest_top - guest_offset(write_) : 0;
    }

    // Stores the state back; the window base and position follow the output.
    void save() {
        const std::uint32_t total = position_ + (write_ - write_start_);
        const std::uint32_t position = total & (window_size - 1);
        store_u32(rdram_, read_pointer, read_);
        store_u32(rdram_, write_pointer, write_);
        store_u32(rdram_, input_left, left_);
        store_u32(rdram_, output_limit, limit_);
        store_u32(rdram_, window_base, base_ + (total - position));
        store_u32(rdram_, window_position, position);
        store_u32(rdram_, bit_buffer, bits_);
        store_u32(rdram_, bit_count, count_);
        base_ += total - position;
        position_ = position;
        write_start_ = write_;
    }

    // ---- Bits -------------------------------------------------------------
    void need(std::uint32_t n) {
        while (count_ < n) {
            bits_ |= std::uint32_t(next_byte()) << count_;
            count_ += 8;
        }
    }
    std::uint32_t peek(std::uint32_t n) const { return bits_ & mask(n); }
    void drop(std::uint32_t n) {
        bits_ = n >= 32 ? 0 : bits_ >> n;
        count_ -= n;
    }
    std::uint32_t take(std::uint32_t n) {
        need(n);
        const std::uint32_t v = peek(n);
        drop(n);
        return v;
    }
    std::uint32_t buffered() const { return count_; }

    // The next code through a lookup table of `bits` first-level bits. The
    // entry found with the bits at hand (missing bits read as zero) decides:
    // when its code is longer than the bits at hand, one more byte is
    // fetched and the lookup repeated.
    Code decode(std::uint32_t table, std::uint32_t bits) {
        for (;;) {
            const std::uint32_t at = table + lookup_entry::size * (bits_ & mask(bits));
            const std::uint32_t head = load_u32(rdram_, at);
            const std::uint32_t kind = head >> 24;
            const std::uint32_t length = (head >> 16) & 0xFFu;
            if (length > count_) {
                if (length > max_code_bits) {
                    damaged(table);
                }
                bits_ |= std::uint32_t(next_byte()) << count_;
                count_ += 8;
                continue;
            }
            drop(length);
            const std::uint32_t value = load_u32(rdram_, at + lookup_entry::value);
            if (kind > kind_literal && kind < kind_no_code) {
                table = value;
                bits = kind - kind_literal;
                continue;
            }
            return {kind, value};
        }
    }

    // True when FastBits may take over: the bit buffer holds less than a
    // byte and nothing above it, and `margin` input bytes lie ahead that need
    // no cartridge read.
    bool can_read_ahead(std::uint32_t margin) const {
        return count_ < 8 && (bits_ >> count_) == 0 && input_ahead() >= margin;
    }

    // ---- Output -----------------------------------------------------------
    std::uint32_t written() const { return write_ - output_start_; }
    std::uint32_t limit() const { return limit_; }

    // Writes one byte; true when that used up the output limit.
    bool put(std::uint8_t byte) {
        if (room_ == 0) {
            out_of_memory(1);
        }
        store_u8(rdram_, write_, byte);
        ++write_;
        --room_;
        return --limit_ == 0;
    }

    // Copies `n` bytes from `distance` back (the output is the window), at
    // most up to the output limit; true when that used up the limit.
    bool copy(std::uint32_t distance, std::uint32_t n) {
        n = std::min(n, limit_);
        if (n > room_) {
            out_of_memory(n);
        }
        const std::uint32_t from = write_ - distance;
        if (n <= short_copy && guest_range_usable(from, n)) {
            // Short copies (most of them) go a byte at a time without the set-up
            // of copy_forward; the output's room covers the destination.
            const std::uint64_t t = guest_offset(write_);
            const std::uint64_t f = guest_offset(from);
            for (std::uint32_t i = 0; i < n; ++i) {
                rdram_[(t + i) ^ 3] = rdram_[(f + i) ^ 3];
            }
        } else {
            copy_forward(rdram_, write_, from, n);
        }
        write_ += n;
        room_ -= n;
        limit_ -= n;
        return limit_ == 0;
    }

    // Copies `n` input bytes (a stored block), at most up to the output
    // limit; true when that used up the limit. Bits still buffered go first
    // and a byte at a time; from a byte boundary, the bytes that need no
    // cartridge read are copied straight across. The write pointer moves
    // once the whole block is written, also past a cartridge read.
    bool copy_input(std::uint32_t n) {
        n = std::min(n, limit_);
        if (n > room_) {
            out_of_memory(n);
        }
        for (std::uint32_t i = 0; i < n;) {
            const std::uint32_t run =
                count_ == 0 && bits_ == 0 ? static_cast<std::uint32_t>(std::min<std::uint64_t>(n - i, input_ahead())) : 0;
            if (run == 0) {
                store_u8(rdram_, write_ + i, static_cast<std::uint8_t>(take(8)));
                ++i;
                continue;
            }
            copy_forward(rdram_, write_ + i, read_, run);
            consume_input(run);
            i += run;
        }
        write_ += n;
        room_ -= n;
        limit_ -= n;
        return limit_ == 0;
    }

private:
    friend class FastBits;

    // Input bytes from the read pointer on that lie in usable guest memory
    // and, for the cartridge, in the input buffer.
    std::uint64_t input_ahead() const {
        const std::uint64_t usable = guest_range_usable(read_, 0) ? guest_top - guest_offset(read_) : 0;
        return memory_ ? usable : std::min<std::uint64_t>(usable, left_);
    }
    void consume_input(std::uint32_t n) {
        read_ += n;
        if (!memory_) {
            left_ -= n;
        }
    }

    // A byte from guest memory, or from the input buffer, or from a fresh
    // cartridge piece. Guest memory past its usable end reads as zero.
    std::uint8_t next_byte() {
        if (memory_ || left_ > 0) {
            if (!memory_) {
                --left_;
            }
            const std::uint32_t at = read_++;
            return guest_range_usable(at, 1) ? load_u8(rdram_, at) : 0;
        }
        save();
        const std::uint8_t byte = static_cast<std::uint8_t>(call(rdram_, ctx_, inflate_refill).v0_u32());
        read_ = load_u32(rdram_, read_pointer);
        left_ = load_u32(rdram_, input_left);
        return byte;
    }

    [[noreturn]] void damaged(std::uint32_t table) {
        stop(rdram_, ctx_, message("lookup table at 0x%08X is damaged", table));
    }

    [[noreturn]] void out_of_memory(std::uint32_t n) {
        stop(rdram_, ctx_, message("%u more output bytes at 0x%08X do not fit in memory", n, write_));
    }

    std::uint8_t* rdram_;
    cpu_context* ctx_;
    std::uint32_t read_;
    std::uint32_t write_;
    std::uint32_t left_;
    bool memory_;
    std::uint32_t limit_;
    std::uint32_t base_;
    std::uint32_t position_;
    std::uint32_t bits_;
    std::uint32_t count_;
    std::uint32_t write_start_; // write pointer when base_/position_ were last stored
    std::uint32_t output_start_;
    std::uint64_t room_;        // bytes from the write pointer to the end of guest memory
};

struct CodeTables {
    std::uint32_t literal;
    std::uint32_t distance;
    std::uint32_t literal_bits;
    std::uint32_t distance_bits;
};

// The bit reader of the decoder's fast loop: a 64-bit buffer filled four
// input bytes at a time straight from guest memory, while at least `margin`
// bytes lie ahead without a cartridge read. It reads ahead of need; with
// lookup tables the builder made (every entry a code reaches holds it), a
// lookup through bits fetched ahead finds the entry the byte-at-a-time
// lookup finds, and that reader would have fetched exactly the bytes of the
// bits used. hand_back() returns the whole bytes not used to the input, which
// leaves the state that reader would have left.
class FastBits {
public:
    // Input bytes ahead of the reader that one code and its extra bits need
    // at most, with the aligned word read past the last.
    static constexpr std::uint32_t margin = 16;

    FastBits(Inflater& z, const CodeTables& t)
        : z_(z), rdram_(z.rdram_), buffer_(z.bits_), count_(z.count_), start_(guest_offset(z.read_)), read_(start_),
          last_fill_(start_ + z.input_ahead() - margin), tables_(t), literal_(host_ptr(z.rdram_, t.literal)),
          distance_(host_ptr(z.rdram_, t.distance)), literal_mask_(mask(t.literal_bits)), distance_mask_(mask(t.distance_bits)) {}

    bool more() const { return read_ <= last_fill_; }

    // Up to two codes and their extra bits follow one check of more(): a
    // code takes at most 15 bits and a built table's extra bits at most 16,
    // and each code first fills the buffer to 32 bits or more.
    Code literal() { return decode(literal_, literal_mask_, tables_.literal); }
    Code distance() { return decode(distance_, distance_mask_, tables_.distance); }

    std::uint32_t take(std::uint32_t n) {
        const std::uint32_t v = static_cast<std::uint32_t>(buffer_) & mask(n);
        buffer_ >>= n;
        count_ -= n;
        return v;
    }

    void hand_back() {
        const std::uint32_t unused = count_ / 8;
        z_.consume_input(static_cast<std::uint32_t>(read_ - start_) - unused);
        z_.count_ = count_ % 8;
        z_.bits_ = static_cast<std::uint32_t>(buffer_) & mask(z_.count_);
    }

private:
    // A built table lies in usable guest memory, so its entries and those of
    // its second levels are read through host pointers.
    Code decode(const std::uint8_t* table, std::uint32_t index_mask, std::uint32_t table_address) {
        if (count_ < 32) {
            fill();
        }
        for (;;) {
            std::uint64_t entry;
            std::memcpy(&entry, table + lookup_entry::size * (static_cast<std::uint32_t>(buffer_) & index_mask), 8);
            const std::uint32_t head = static_cast<std::uint32_t>(entry); // the kind and bits word, then the value word
            const std::uint32_t kind = head >> 24;
            const std::uint32_t length = (head >> 16) & 0xFFu;
            if (length > max_code_bits) {
                z_.damaged(table_address);
            }
            buffer_ >>= length;
            count_ -= length;
            const std::uint32_t value = static_cast<std::uint32_t>(entry >> 32);
            if (kind > kind_literal && kind < kind_no_code) {
                table_address = value;
                table = host_ptr(rdram_, value);
                index_mask = mask(kind - kind_literal);
                continue;
            }
            return {kind, value};
        }
    }

    // Four more input bytes, first byte lowest, from the two aligned words
    // that hold them.
    void fill() {
        const std::uint64_t at = read_ & ~std::uint64_t(3);
        const unsigned skip = 8 * static_cast<unsigned>(read_ & 3);
        const std::uint64_t pair = (std::uint64_t(host_word(rdram_, at)) << 32) | host_word(rdram_, at + 4);
        const std::uint32_t four = static_cast<std::uint32_t>(pair >> (32 - skip));
        buffer_ |= std::uint64_t(__builtin_bswap32(four)) << count_;
        count_ += 32;
        read_ += 4;
    }

    Inflater& z_;
    std::uint8_t* rdram_;
    std::uint64_t buffer_;
    std::uint32_t count_;
    std::uint64_t start_;     // host offset of the input when the reader took over
    std::uint64_t read_;      // host offset of the next byte to fill from
    std::uint64_t last_fill_; // the last read_ from which an iteration may start
    CodeTables tables_;
    const std::uint8_t* literal_;
    const std::uint8_t* distance_;
    std::uint32_t literal_mask_;
    std::uint32_t distance_mask_;
};

// The decoder's own reader, one code at a time, for as long as the fast
// reader cannot take over.
class ByteBits {
public:
    ByteBits(Inflater& z, const CodeTables& t, bool tables_built) : z_(z), tables_(t), tables_built_(tables_built) {}
    bool more() const { return !tables_built_ || !z_.can_read_ahead(4 * FastBits::margin); }
    Code literal() { return z_.decode(tables_.literal, tables_.literal_bits); }
    Code distance() { return z_.decode(tables_.distance, tables_.distance_bits); }
    std::uint32_t take(std::uint32_t n) { return z_.take(n); }

private:
    Inflater& z_;
    const CodeTables& tables_;
    bool tables_built_;
};

// Decodes codes through `bits` up to the end of the block, an error or the
// output limit (true, with the result), or until `bits` has no more (false).
template <class Bits>
bool decode_codes(std::uint8_t* rdram, cpu_context* ctx, Inflater& z, Bits& bits, std::uint32_t& result) {
    while (bits.more()) {
        const Code c = bits.literal();
        if (c.kind == kind_literal) {
            if (z.put(static_cast<std::uint8_t>(c.value))) {
                result = result_limit;
                return true;
            }
            continue;
        }
        if (c.kind == kind_end_of_block) {
            result = z.limit() == 0 ? result_limit : result_ok;
            return true;
        }
        if (c.kind >= kind_no_code) {
            result = result_nothing_code;
            return true;
        }
        const std::uint32_t length = c.value + bits.take(c.kind);

        const Code d = bits.distance();
        if (d.kind == kind_nothing) {
            stop(rdram, ctx, message("distance code %u does not exist", d.value));
        }
        if (d.kind >= kind_no_code) {
            stop(rdram, ctx, "a length code is followed by a distance code the block does not define (30 and 31 never are)");
        }
        const std::uint32_t distance = d.value + bits.take(d.kind);
        if (distance > z.written()) {
            stop(rdram, ctx,
                message("distance %u reaches before the start of the output (%u bytes written)", distance, z.written()));
        }
        if (z.copy(distance, length)) {
            result = result_limit;
            return true;
        }
    }
    return false;
}

// Calls inflate_build_tables with its three stack arguments from a frame of
// the calling routine.
std::uint32_t build_tables(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t lengths, std::uint32_t n,
    std::uint32_t simple, std::uint32_t bases, std::uint32_t extras, std::uint32_t table_word, std::uint32_t bits_word) {
    GuestStackFrame frame(rdram, ctx, 0, 3);
    return frame.call(inflate_build_tables, lengths, n, simple, bases, extras, table_word, bits_word).v0_u32();
}

// Sets the entry's source and limit state and runs the decoder over the
// stream: (destination, work area, its size).
void start_stream(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t kind, std::uint32_t limit,
    std::uint32_t destination, std::uint32_t area, std::uint32_t area_size) {
    store_u32(rdram, output_limit, limit);
    store_u32(rdram, source_kind, kind);
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, inflate_stream, destination, area, area_size);
}

} // namespace

// inflate_codes(literal/length table, distance table, their first-level
// bits): decodes one block's compressed data up to its end-of-block code.
// 0 at the end of the block, 9 when the output limit is reached, 7 for a
// literal/length code that stands for nothing (286, 287).
//
// With tables inflate_build_tables made, the fast reader decodes while the
// input is far from its end, the decoder's own reader near it.
TALVEX_ROUTINE(inflate_codes) {
    const CodeTables t {a0(ctx), a1(ctx), a2(ctx), a3(ctx)};
    const bool built = is_built_table(t.literal, t.literal_bits) && is_built_table(t.distance, t.distance_bits);
    Inflater z(rdram, ctx);
    std::uint32_t result = result_ok;
    for (;;) {
        if (built && z.can_read_ahead(4 * FastBits::margin)) {
            FastBits fast(z, t);
            const bool done = decode_codes(rdram, ctx, z, fast, result);
            fast.hand_back();
            if (done) {
                break;
            }
        }
        ByteBits slow(z, t, built);
        if (decode_codes(rdram, ctx, z, slow, result)) {
            break;
        }
    }
    z.save();
    ret_u32(ctx, result);
}

// inflate_stored(): a stored block: to the next byte boundary, the length
// and its complement (3 when they do not match), then the bytes as they are.
TALVEX_ROUTINE(inflate_stored) {
    Inflater z(rdram, ctx);
    z.drop(z.buffered() & 7);
    const std::uint32_t length = z.take(16);
    const std::uint32_t complement = z.take(16);
    std::uint32_t result = result_ok;
    if (length != (~complement & 0xFFFFu)) {
        result = result_stored_length;
    } else if (z.copy_input(length)) {
        result = result_limit;
    }
    z.save();
    ret_u32(ctx, result);
}

// inflate_fixed(): a block with the fixed codes. Their tables are built at
// the first fixed block of a call (7 and 5 first-level bits) and kept to the
// end of it: the table area's start moves past them, so the reset after a
// dynamic block leaves them alone.
TALVEX_ROUTINE(inflate_fixed) {
    GuestStackFrame frame(rdram, ctx, 0);
    if (load_u32(rdram, fixed_literal_table) == 0) {
        for (std::uint32_t i = 0; i < 288; ++i) {
            const std::uint32_t length = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
            store_u32(rdram, fixed_lengths + 4 * i, length);
        }
        store_u32(rdram, fixed_literal_bits, 7);
        std::uint32_t r = build_tables(rdram, ctx, fixed_lengths, 288, 257, length_base, length_extra,
            fixed_literal_table, fixed_literal_bits);
        if (r != result_ok) {
            store_u32(rdram, fixed_literal_table, 0);
            ret_u32(ctx, r);
            return;
        }
        // 30 five-bit codes of 32: incomplete by design; the two missing
        // codes are the distance codes 30 and 31.
        for (std::uint32_t i = 0; i < 30; ++i) {
            store_u32(rdram, fixed_lengths + 4 * i, 5);
        }
        store_u32(rdram, fixed_distance_bits, 5);
        r = build_tables(
            rdram, ctx, fixed_lengths, 30, 0, distance_base, distance_extra, fixed_distance_table, fixed_distance_bits);
        if (r != result_ok && r != result_incomplete) {
            store_u32(rdram, fixed_literal_table, 0);
            ret_u32(ctx, r);
            return;
        }
        store_u32(rdram, area_start, load_u32(rdram, area_next));
    }
    call(rdram, ctx, inflate_codes, load_u32(rdram, fixed_literal_table), load_u32(rdram, fixed_distance_table),
        load_u32(rdram, fixed_literal_bits), load_u32(rdram, fixed_distance_bits));
}

// inflate_dynamic(): a block with its own codes: HLIT, HDIST and HCLEN, the
// code-length code (7 first-level bits), the literal/length and distance
// code lengths, then the codes (9 and 6 first-level bits). 2 for an
// incomplete code-length or literal/length code, 6 for an over-subscribed
// one, 8 for a repeat past the end of the lengths. The block's tables are
// released afterwards: the table area's next free byte goes back to its
// start.
//
// The distance code is checked too: over-subscribed, or incomplete other
// than by a single one-bit code (or no code at all), stops with a message.
TALVEX_ROUTINE(inflate_dynamic) {
    GuestStackFrame frame(rdram, ctx, 16);
    const std::uint32_t literal_table_word = frame.data();
    const std::uint32_t distance_table_word = frame.data() + 4;
    const std::uint32_t literal_bits_word = frame.data() + 8;
    const std::uint32_t distance_bits_word = frame.data() + 12;
    auto finish = [&](std::uint32_t result) {
        store_u32(rdram, area_next, load_u32(rdram, area_start));
        ret_u32(ctx, result);
    };

    Inflater z(rdram, ctx);
    const std::uint32_t literals = 257 + z.take(5);
    const std::uint32_t distances = 1 + z.take(5);
    const std::uint32_t code_lengths = 4 + z.take(4);
    if (literals > 288 || distances > 32) {
        z.save();
        finish(result_too_many_codes);
        return;
    }
    for (std::uint32_t j = 0; j < 19; ++j) {
        const std::uint32_t symbol = load_u32(rdram, code_length_order + 4 * j);
        store_u32(rdram, dynamic_lengths + 4 * symbol, j < code_lengths ? z.take(3) : 0);
    }
    store_u32(rdram, literal_bits_word, 7);
    std::uint32_t r = build_tables(rdram, ctx, dynamic_lengths, 19, 19, 0, 0, literal_table_word, literal_bits_word);
    if (r != result_ok) {
        z.save();
        finish(r);
        return;
    }

    const std::uint32_t table = load_u32(rdram, literal_table_word);
    const std::uint32_t bits = load_u32(rdram, literal_bits_word);
    const std::uint32_t n = literals + distances;
    std::uint32_t previous = 0;
    for (std::uint32_t i = 0; i < n;) {
        const std::uint32_t symbol = z.decode(table, bits).value;
        if (symbol < 16) {
            store_u32(rdram, dynamic_lengths + 4 * i++, symbol);
            previous = symbol;
            continue;
        }
        std::uint32_t repeat = 0;
        std::uint32_t value = 0;
        if (symbol == 16) {
            repeat = 3 + z.take(2);
            value = previous;
        } else if (symbol == 17) {
            repeat = 3 + z.take(3);
        } else {
            repeat = 11 + z.take(7);
        }
        if (i + repeat > n) {
            z.save();
            finish(result_bad_repeat);
            return;
        }
        while (repeat-- > 0) {
            store_u32(rdram, dynamic_lengths + 4 * i++, value);
        }
        previous = value;
    }
    call(rdram, ctx, inflate_release, table);
    z.save();

    store_u32(rdram, literal_bits_word, 9);
    r = build_tables(
        rdram, ctx, dynamic_lengths, literals, 257, length_base, length_extra, literal_table_word, literal_bits_word);
    if (r != result_ok) {
        finish(r);
        return;
    }
    const std::uint32_t distance_lengths = dynamic_lengths + 4 * literals;
    store_u32(rdram, distance_bits_word, 6);
    r = build_tables(
        rdram, ctx, distance_lengths, distances, 0, distance_base, distance_extra, distance_table_word, distance_bits_word);
    if (r == result_over_subscribed) {
        stop(rdram, ctx, "over-subscribed distance code in a dynamic block");
    }
    if (r == result_incomplete) {
        std::uint32_t longest = 0;
        for (std::uint32_t i = 0; i < distances; ++i) {
            longest = std::max(longest, load_u32(rdram, distance_lengths + 4 * i));
        }
        if (longest > 1) {
            stop(rdram, ctx, "incomplete distance code in a dynamic block");
        }
    } else if (r != result_ok) {
        stop(rdram, ctx, message("distance code of a dynamic block not built (result %u)", r));
    }

    r = call(rdram, ctx, inflate_codes, load_u32(rdram, literal_table_word), load_u32(rdram, distance_table_word),
        load_u32(rdram, literal_bits_word), load_u32(rdram, distance_bits_word))
            .v0_u32();
    call(rdram, ctx, inflate_release, load_u32(rdram, literal_table_word));
    call(rdram, ctx, inflate_release, load_u32(rdram, distance_table_word));
    finish(r);
}

// inflate_refill(): reads the next 64 KiB piece of the cartridge source into
// the input buffer and returns its first byte. A read that does not deliver
// the whole piece stops with a message instead of decoding stale bytes.
TALVEX_ROUTINE(inflate_refill) {
    const std::uint32_t cartridge = load_u32(rdram, cartridge_next);
    const std::uint32_t buffer = load_u32(rdram, input_buffer);
    std::int32_t delivered = 0;
    {
        // The audio code's blocking cartridge read: bytes read.
        GuestStackFrame frame(rdram, ctx, 0);
        delivered = call(rdram, ctx, by_address::rom_dma_read, cartridge, buffer, piece_size).v0_s32();
    }
    if (delivered != static_cast<std::int32_t>(piece_size)) {
        stop(rdram, ctx,
            message("the cartridge read of 64 KiB at 0x%08X into 0x%08X delivered %d bytes", cartridge, buffer, delivered));
    }
    store_u32(rdram, cartridge_next, cartridge + piece_size);
    store_u32(rdram, read_pointer, buffer + 1);
    store_u32(rdram, input_left, piece_size - 1);
    ret_u32(ctx, load_u8(rdram, buffer));
}

// inflate_stream(destination, work area, size): decodes blocks until the
// last one, an error, or the output limit. The window base ends as the end
// of the output; the fixed tables are forgotten (and the host's notes of
// the tables built). The limit counts as the stream's end (0).
TALVEX_ROUTINE(inflate_stream) {
    const std::uint32_t destination = a0(ctx);
    const std::uint32_t area = a1(ctx);
    const std::uint32_t area_size = a2(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    store_u32(rdram, write_pointer, destination);
    const std::uint32_t kind = load_u32(rdram, source_kind);
    if (call(rdram, ctx, inflate_setup, area, area_size, kind).v0_u32() == result_no_work_area) {
        ret_u32(ctx, result_no_work_area);
        return;
    }
    store_u32(rdram, window_position, 0);
    store_u32(rdram, bit_buffer, 0);
    store_u32(rdram, bit_count, 0);

    std::uint32_t result = result_ok;
    bool last = false;
    do {
        std::uint32_t type = 0;
        {
            Inflater z(rdram, ctx);
            last = z.take(1) != 0;
            type = z.take(2);
            z.save();
        }
        switch (type) {
        case 0: inflate_stored(rdram, ctx); break;
        case 1: inflate_fixed(rdram, ctx); break;
        case 2: inflate_dynamic(rdram, ctx); break;
        default: ret_u32(ctx, result_block_type); break;
        }
        result = static_cast<std::uint32_t>(ctx->r[r_v0]);
    } while (result == result_ok && !last);

    store_u32(rdram, window_base, load_u32(rdram, window_base) + load_u32(rdram, window_position));
    inflate_drop_fixed_tables(rdram, ctx);
    host_limits().built_tables = {};
    ret_u32(ctx, result == result_limit ? result_ok : result);
}

// inflate_from_memory(source, destination, work area, size): decodes the
// stream that starts 4 bytes after the source address, without a limit.
TALVEX_ROUTINE(inflate_from_memory) {
    store_u32(rdram, read_pointer, a0(ctx) + 4);
    start_stream(rdram, ctx, source_memory, 0xFFFFFFFFu, a1(ctx), a2(ctx), a3(ctx));
}

// inflate_from_rom(cartridge address, destination, work area, size):
// decodes the stream at the cartridge address, without a limit.
TALVEX_ROUTINE(inflate_from_rom) {
    store_u32(rdram, cartridge_next, a0(ctx));
    start_stream(rdram, ctx, source_cartridge, 0xFFFFFFFFu, a1(ctx), a2(ctx), a3(ctx));
}

// inflate_from_rom_limited(cartridge address, destination, limit, work
// area; stack: size): as inflate_from_rom, writing at most `limit` bytes; a
// limit of 0 decodes nothing.
TALVEX_ROUTINE(inflate_from_rom_limited) {
    const std::uint32_t limit = a2(ctx);
    const std::uint32_t area_size = arg_u32(rdram, ctx, 4);
    if (limit == 0) {
        store_u32(rdram, output_limit, 0);
        ret_u32(ctx, result_ok);
        return;
    }
    store_u32(rdram, cartridge_next, a0(ctx));
    start_stream(rdram, ctx, source_cartridge, limit, a1(ctx), a3(ctx), area_size);
}
