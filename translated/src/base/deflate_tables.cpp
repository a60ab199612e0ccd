// The DEFLATE decoder's work area and its Huffman lookup tables: set-up of
// the caller's work area, bump allocation of tables from it, and the builder
// of two-level lookup tables from a list of code lengths (RFC 1951, 3.2.2).
#include "deflate_state.h"
#include "file_helpers.h"
#include "host_state_internal.h"

#include "translated/game/inflate.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <algorithm>
#include <array>
#include <string>

using namespace talvex;
using namespace korvalis::inflate;
using namespace korvalis::game::inflate;
using korvalis::files::message;

namespace korvalis::inflate {

HostLimits& host_limits() {
    return korvalis::detail::host_state().inflate;
}

bool is_built_table(std::uint32_t table, std::uint32_t bits) {
    for (const BuiltTable& t : host_limits().built_tables) {
        if (t.table == table && t.table != 0) {
            return t.bits == bits;
        }
    }
    return false;
}

void stop(std::uint8_t* rdram, cpu_context* ctx, std::string_view text) {
    host_limits().built_tables = {};
    store_u32(rdram, fixed_literal_table, 0);
    store_u32(rdram, fixed_distance_table, 0);
    korvalis::files::stop_with_message(rdram, ctx, "inflate: " + std::string(text));
}

} // namespace korvalis::inflate

namespace {

constexpr std::uint32_t guest_end = 0xA0000000u; // first address past usable guest memory

void write_entry(std::uint8_t* rdram, std::uint32_t at, std::uint32_t kind, std::uint32_t bits, std::uint32_t value) {
    store_u32(rdram, at, (kind << 24) | (bits << 16)); // the kind and bits bytes
    store_u32(rdram, at + lookup_entry::value, value);
}

// A table of 2^bits entries, each saying "no code here" (so that an
// incomplete code never leaves an entry unwritten).
std::uint32_t new_table(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t bits) {
    const std::uint32_t table = call(rdram, ctx, inflate_alloc, lookup_entry::size << bits).v0_u32();
    for (std::uint32_t i = 0; i < (1u << bits); ++i) {
        write_entry(rdram, table + lookup_entry::size * i, kind_no_code, bits, 0);
    }
    return table;
}

// Forgets the built tables whose area overlaps [start, end).
void forget_tables_in(std::uint32_t start, std::uint64_t end) {
    for (BuiltTable& t : host_limits().built_tables) {
        if (t.table != 0 && t.table < end && start < t.end) {
            t = {};
        }
    }
}

void note_built_table(std::uint32_t table, std::uint32_t bits, std::uint32_t end) {
    auto& tables = host_limits().built_tables;
    forget_tables_in(table, end);
    const auto free = std::find_if(tables.begin(), tables.end(), [](const BuiltTable& t) { return t.table == 0; });
    // Full: the oldest record goes (a call never holds more than five tables).
    if (free == tables.end()) {
        std::shift_left(tables.begin(), tables.end(), 1);
        tables.back() = {table, bits, end};
    } else {
        *free = {table, bits, end};
    }
}

std::uint32_t reverse_bits(std::uint32_t code, std::uint32_t length) {
    std::uint32_t r = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        r = (r << 1) | ((code >> i) & 1u);
    }
    return r;
}

} // namespace

// inflate_setup(work area, size, source kind): checks the work area and
// lays it out: for a cartridge source 64 KiB of input buffer and then the
// table area, for a memory source only the table area, from the area's
// address rounded up to 8. 1 when there is no area or it is smaller than the
// minimum for the source kind, else 0.
//
// A work area that does not lie in guest memory counts as no area. The end
// of the area (cut at the end of guest memory) and the destination are kept
// for the checks of inflate_alloc and of copy distances.
TALVEX_ROUTINE(inflate_setup) {
    const std::uint32_t w = a0(ctx);
    const std::uint32_t s = a1(ctx);
    const bool memory = a2(ctx) != source_cartridge;
    const std::uint32_t minimum = memory ? min_area_memory : min_area_cartridge;
    if (w == 0 || s < minimum || !guest_range_usable(w, minimum)) {
        ret_u32(ctx, result_no_work_area);
        return;
    }
    const std::uint32_t destination = load_u32(rdram, write_pointer);
    store_u32(rdram, window_base, destination);
    const std::uint32_t a = (w + 7u) & ~7u;
    std::uint32_t tables = a;
    if (!memory) {
        store_u32(rdram, input_buffer, a);
        store_u32(rdram, input_left, 0);
        store_u32(rdram, cartridge_flag, 1);
        tables = a + piece_size;
    }
    store_u32(rdram, area_start, tables);
    store_u32(rdram, area_next, tables);
    HostLimits& limits = host_limits();
    limits.area_end = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(w) + s, guest_end));
    limits.output_start = destination;
    limits.built_tables = {};
    ret_u32(ctx, result_ok);
}

// inflate_alloc(size): the next free address of the table area, which then
// moves on by the size rounded up to 8. Tables are never freed one by one.
//
// A table that does not fit before the end of the work area stops the call
// with a message instead of being written past it.
TALVEX_ROUTINE(inflate_alloc) {
    const std::uint32_t p = load_u32(rdram, area_next);
    const std::uint64_t n = (std::uint64_t(a0(ctx)) + 7u) & ~std::uint64_t(7);
    const std::uint32_t end = host_limits().area_end;
    if (p > end || n > end - p) {
        stop(rdram, ctx,
            message("the work area ending at 0x%08X has no room for a table of %u bytes at 0x%08X", end, a0(ctx), p));
    }
    forget_tables_in(p, std::uint64_t(p) + n);
    store_u32(rdram, area_next, p + static_cast<std::uint32_t>(n));
    ret_u32(ctx, p);
}

// inflate_release(table): tables go back with the whole area; nothing to do.
TALVEX_ROUTINE(inflate_release) {
    (void)rdram;
    (void)ctx;
}

// inflate_drop_fixed_tables(): forgets the fixed-code tables of this call.
TALVEX_ROUTINE(inflate_drop_fixed_tables) {
    if (load_u32(rdram, fixed_literal_table) == 0) {
        return;
    }
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, inflate_release, load_u32(rdram, fixed_literal_table));
    call(rdram, ctx, inflate_release, load_u32(rdram, fixed_distance_table));
    store_u32(rdram, fixed_literal_table, 0);
    store_u32(rdram, fixed_distance_table, 0);
}

// inflate_build_tables(lengths, n, simple, bases, extras; stack: table word,
// bits word): builds the lookup table of the canonical Huffman code whose n
// code lengths (words) are at `lengths`. Symbols below `simple` stand for
// themselves (below 256 a literal, 256 the end of block); symbol k from
// `simple` on takes base value and extra bits from entry k - simple of the
// two halfword tables. The first level indexes `bits` bits (the word's value
// on entry), moved into the range of the lengths used and written back; codes
// that are longer go to second-level tables sized for what shares their
// first bits. Stores the table's address in the table word.
//
// Results: 0 a complete code; 2 an incomplete one (the table is built, with
// "no code" where no code leads); 6 an over-subscribed one (nothing built).
// A code without any lengths counts as incomplete, with a one-level table of
// two "no code" entries. Symbols whose base entry would lie past the 30
// values of a base table get the mark of a code that stands for nothing
// instead of values read from past the table.
//
// The table is noted as built (for the decoder's fast loop) unless an extra
// bit count of the base tables reads as a link to a second level.
TALVEX_ROUTINE(inflate_build_tables) {
    const std::uint32_t lengths = a0(ctx);
    const std::uint32_t n = a1(ctx);
    const std::uint32_t simple = a2(ctx);
    const std::uint32_t bases = a3(ctx);
    const std::uint32_t extras = arg_u32(rdram, ctx, 4);
    const std::uint32_t table_word = arg_u32(rdram, ctx, 5);
    const std::uint32_t bits_word = arg_u32(rdram, ctx, 6);

    if (n > max_symbols + 32) {
        stop(rdram, ctx, message("a code of %u symbols is larger than any DEFLATE code", n));
    }
    std::array<std::uint8_t, max_symbols + 32> length {};
    std::array<std::uint32_t, max_code_bits + 1> count {};
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t l = load_u32(rdram, lengths + 4 * i);
        if (l > max_code_bits) {
            stop(rdram, ctx, message("code length %u of symbol %u is longer than 15 bits", l, i));
        }
        length[i] = static_cast<std::uint8_t>(l);
        ++count[l];
    }
    count[0] = 0;
    std::uint32_t min_length = 0;
    std::uint32_t max_length = 0;
    for (std::uint32_t l = 1; l <= max_code_bits; ++l) {
        if (count[l] != 0) {
            min_length = min_length == 0 ? l : min_length;
            max_length = l;
        }
    }

    GuestStackFrame frame(rdram, ctx, 0);
    if (max_length == 0) {
        const std::uint32_t table = new_table(rdram, ctx, 1);
        note_built_table(table, 1, load_u32(rdram, area_next));
        store_u32(rdram, table_word, table);
        store_u32(rdram, bits_word, 1);
        ret_u32(ctx, result_incomplete);
        return;
    }
    std::int32_t left = 1;
    for (std::uint32_t l = 1; l <= max_code_bits; ++l) {
        left = left * 2 - static_cast<std::int32_t>(count[l]);
        if (left < 0) {
            ret_u32(ctx, result_over_subscribed);
            return;
        }
    }
    const std::uint32_t root = std::clamp(load_u32(rdram, bits_word), min_length, max_length);
    store_u32(rdram, bits_word, root);

    // Symbols in canonical order (by length, then by symbol) and the first
    // code of each length.
    std::array<std::uint32_t, max_code_bits + 2> offset {};
    for (std::uint32_t l = 1; l <= max_code_bits; ++l) {
        offset[l + 1] = offset[l] + count[l];
    }
    const std::uint32_t used = offset[max_code_bits + 1];
    std::array<std::uint16_t, max_symbols + 32> sorted {};
    for (std::uint32_t i = 0; i < n; ++i) {
        if (length[i] != 0) {
            sorted[offset[length[i]]++] = static_cast<std::uint16_t>(i);
        }
    }
    std::array<std::uint32_t, max_code_bits + 1> next_code {};
    for (std::uint32_t l = 1, code = 0; l <= max_code_bits; ++l) {
        code = (code + count[l - 1]) << 1;
        next_code[l] = code;
    }

    const std::uint32_t table = new_table(rdram, ctx, root);
    std::array<std::uint32_t, max_code_bits + 1> remaining = count;
    std::uint32_t sub_prefix = ~0u;
    std::uint32_t sub_table = 0;
    std::uint32_t sub_bits = 0;
    bool links_only_to_built = true; // no code's entry reads as a link to a second level
    for (std::uint32_t k = 0; k < used; ++k) {
        const std::uint32_t symbol = sorted[k];
        const std::uint32_t l = length[symbol];
        const std::uint32_t code = reverse_bits(next_code[l]++, l);

        std::uint32_t kind = 0;
        std::uint32_t value = 0;
        if (symbol < simple) {
            kind = symbol < 256 ? kind_literal : kind_end_of_block;
            value = symbol;
        } else if (symbol - simple >= base_table_values) {
            kind = kind_nothing;
            value = symbol;
        } else {
            kind = load_u16(rdram, extras + 2 * (symbol - simple));
            value = load_u16(rdram, bases + 2 * (symbol - simple));
            const std::uint32_t stored = kind & 0xFFu; // the entry's kind byte
            links_only_to_built = links_only_to_built && (stored <= kind_literal || stored >= kind_no_code);
        }

        if (l <= root) {
            for (std::uint32_t i = code; i < (1u << root); i += 1u << l) {
                write_entry(rdram, table + lookup_entry::size * i, kind, l, value);
            }
        } else {
            const std::uint32_t prefix = code & ((1u << root) - 1);
            if (prefix != sub_prefix) {
                // Enough index bits for every code still to come that shares
                // these first bits.
                std::uint32_t bits = l - root;
                std::int32_t room = 1 << bits;
                while (bits + root < max_length) {
                    room -= static_cast<std::int32_t>(remaining[bits + root]);
                    if (room <= 0) {
                        break;
                    }
                    ++bits;
                    room <<= 1;
                }
                sub_table = new_table(rdram, ctx, bits);
                sub_bits = bits;
                sub_prefix = prefix;
                write_entry(rdram, table + lookup_entry::size * prefix, kind_literal + bits, root, sub_table);
            }
            const std::uint32_t step = 1u << (l - root);
            for (std::uint32_t i = code >> root; i < (1u << sub_bits); i += step) {
                write_entry(rdram, sub_table + lookup_entry::size * i, kind, l - root, value);
            }
        }
        --remaining[l];
    }
    if (links_only_to_built) {
        note_built_table(table, root, load_u32(rdram, area_next));
    }
    store_u32(rdram, table_word, table);
    ret_u32(ctx, left > 0 ? result_incomplete : result_ok);
}
