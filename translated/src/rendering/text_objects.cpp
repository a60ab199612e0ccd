// The on-screen text objects: a table of 30 records, each a string of at
// most 60 characters with one glyph render instance per drawable character
// (render kind 105, drawn by the scene pass like any model), the characters'
// font codes and advances, creation, string replacement that keeps the
// glyphs of unchanged characters, the flag word whose set-up actions start
// the animated effects, and the small operations around them. A handle is a
// record index; negative handles are ignored everywhere.
#include "translated/game/text_objects.h"
#include "translated/game/clock.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <algorithm>

using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;

// Everything in a named namespace: the unity build puts this file beside
// others with helpers of the same names.
namespace text_object_routines {

namespace to = text_objects;
namespace field = text_objects::record;

constexpr std::int32_t no_glyph = -1;
constexpr std::int32_t blank = -2;
constexpr std::uint32_t font_code_digit_offset = 122;

std::uint32_t record_of(std::int32_t handle) {
    return field::at(static_cast<std::uint32_t>(handle));
}
std::int32_t now(std::uint8_t* rdram) {
    return load_s32(rdram, clock::now_word);
}
std::uint32_t head(std::uint8_t* rdram, std::uint32_t r) {
    return load_u32(rdram, r + field::head);
}
std::uint32_t flags_of(std::uint8_t* rdram, std::uint32_t r) {
    return head(rdram, r) >> to::flag_shift & to::flag_mask;
}
void set_flags(std::uint8_t* rdram, std::uint32_t r, std::uint32_t flags) {
    const std::uint32_t h = head(rdram, r) & ~(to::flag_mask << to::flag_shift);
    store_u32(rdram, r + field::head, h | (flags & to::flag_mask) << to::flag_shift);
}
std::int32_t word(std::uint8_t* rdram, std::uint32_t r, std::uint32_t f) {
    return load_s32(rdram, r + f);
}
void put(std::uint8_t* rdram, std::uint32_t r, std::uint32_t f, std::int32_t v) {
    store_u32(rdram, r + f, static_cast<std::uint32_t>(v));
}
std::uint32_t glyph_slot(std::uint32_t r, std::int32_t position) {
    return r + field::glyphs + 2 * static_cast<std::uint32_t>(position);
}
std::int32_t glyph_at(std::uint8_t* rdram, std::uint32_t r, std::int32_t position) {
    return load_s16(rdram, glyph_slot(r, position));
}
void set_glyph(std::uint8_t* rdram, std::uint32_t r, std::int32_t position, std::int32_t instance) {
    store_u16(rdram, glyph_slot(r, position), static_cast<std::uint16_t>(instance));
}
std::uint8_t char_at(std::uint8_t* rdram, std::uint32_t r, std::int32_t position) {
    return load_u8(rdram, r + field::text + static_cast<std::uint32_t>(position));
}

// Length of the zero-terminated guest string at `s`.
std::int32_t string_length(std::uint8_t* rdram, std::uint32_t s) {
    std::int32_t n = 0;
    while (load_u8(rdram, s + static_cast<std::uint32_t>(n)) != 0) {
        ++n;
    }
    return n;
}

std::int32_t font_code(std::uint32_t c) {
    c &= 0xFF;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 170 && c <= 179) || c == 149 || c == 23 || c == '&' || c == ';') {
        return static_cast<std::int32_t>(c);
    }
    if (c >= 'A' && c <= 'Z') {
        return static_cast<std::int32_t>(c | 0x60);
    }
    switch (c) {
    case ' ':
    case '\\':
        return blank;
    case '!':
        return 92;
    case '"':
    case '#':
    case '\'':
    case '+':
    case '/':
    case ':':
    case '@':
        return 58;
    case '%':
        return 93;
    case '*':
        return 96;
    case ',':
        return 90;
    case '-':
        return 220;
    case '.':
    case '^':
        return 94;
    case '=':
    case '[':
        return 91;
    case '?':
    case '_':
        return 95;
    default:
        return no_glyph;
    }
}

// A glyph for position `position` of the record's text, with the record's
// current size and mode; -1 for a space or zero.
void create_position_glyph(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t r, std::int32_t position) {
    const std::uint8_t c = char_at(rdram, r, position);
    std::int32_t instance = no_glyph;
    if (c != 0 && c != ' ') {
        const std::uint32_t type_in = flags_of(rdram, r) & 0x200u;
        instance = call(rdram, ctx, glyph_instance_create, c, word(rdram, r, field::size), word(rdram, r, field::mode), type_in).v0_s32();
    }
    set_glyph(rdram, r, position, instance);
}

void destroy_glyph(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t r, std::int32_t position) {
    const std::int32_t instance = glyph_at(rdram, r, position);
    if (instance >= 0) {
        call(rdram, ctx, instance_destroy, instance);
    }
}

void colour_glyph(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t r, std::int32_t position, std::int32_t colour) {
    const std::int32_t instance = glyph_at(rdram, r, position);
    if (instance >= 0) {
        call(rdram, ctx, instance_set_glyph_color, instance, colour & 0xFF);
    }
}

// The flag's set-up action of text_object_modify.
void set_up(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t r, std::uint32_t flag, std::int32_t value) {
    const std::int32_t t = now(rdram);
    const std::int32_t base = word(rdram, r, field::base_size);
    switch (flag) {
    case 0x1:
    case 0x2:
        put(rdram, r, field::size_start, t);
        put(rdram, r, field::size, base);
        break;
    case 0x4:
        put(rdram, r, field::size_start, t);
        put(rdram, r, field::size, mul32(2, base));
        break;
    case 0x10:
        put(rdram, r, field::spin_start, t);
        break;
    case 0x20:
        put(rdram, r, field::blink_start, t);
        break;
    case 0x80:
    case 0x100:
        put(rdram, r, field::gather_start, t);
        break;
    case 0x200:
        put(rdram, r, field::reveal_start, t);
        break;
    case 0x400:
        put(rdram, r, field::marked, value);
        break;
    case 0x1000:
    case 0x2000:
        put(rdram, r, field::marked, value);
        put(rdram, r, field::size_start, t);
        put(rdram, r, field::marked_size, flag == 0x1000 ? base : mul32(2, base));
        break;
    case 0x8000:
        put(rdram, r, field::cursor, value);
        break;
    case 0x10000:
        colour_glyph(rdram, ctx, r, word(rdram, r, field::cursor), to::cursor_colour);
        break;
    default:
        break;
    }
}

void glyph_instance_create_body(std::uint8_t* rdram, cpu_context* ctx) {
    const std::uint32_t c = a0(ctx) & 0xFF;
    const std::int32_t size = static_cast<std::int32_t>(a1(ctx));
    const std::int32_t mode = static_cast<std::int32_t>(a2(ctx));
    const std::uint32_t type_in = a3(ctx) != 0 ? 1 : 0;
    const std::int32_t code = call(rdram, ctx, char_to_font_code, c).v0_s32();
    if (code == no_glyph) {
        call(rdram, ctx, by_address::fatal_report, to::no_glyph_format, c);
        ret_s32(ctx, no_glyph);
        return;
    }
    if (code == blank) {
        ret_s32(ctx, no_glyph);
        return;
    }
    const std::uint32_t def = to::glyph_definition(static_cast<std::uint32_t>(code));
    const std::int32_t instance =
        call(rdram, ctx, instance_create, load_u8(rdram, def + to::glyph_field::render_type), 0, type_in, def).v0_s32();
    if (instance == no_glyph) {
        ret_s32(ctx, no_glyph);
        return;
    }
    const std::uint32_t glyph_code = c == '&' ? 13 : c == ';' ? 11 : c == 149 ? 12 : c;
    call(rdram, ctx, instance_set_glyph_code, instance, glyph_code);
    call(rdram, ctx, instance_set_animation, instance,
        static_cast<std::int32_t>(load_s16(rdram, load_u32(rdram, def + to::glyph_field::animations))));
    const std::int32_t product = mul32(mul32(load_s32(rdram, def + to::glyph_field::scale), 4), size);
    call(rdram, ctx, instance_set_scale, instance, static_cast<float>(product) / 40960.0f);
    call(rdram, ctx, instance_set_render_kind, instance, to::glyph_render_kind);
    if (mode == 11) {
        call(rdram, ctx, instance_stub_d, instance);
    }
    call(rdram, ctx, instance_set_visible, instance, 0);
    call(rdram, ctx, instance_set_glyph_color, instance, to::initial_colour);
    ret_s32(ctx, instance);
}

void text_object_create_body(std::uint8_t* rdram, cpu_context* ctx) {
    const std::uint32_t s = a0(ctx);
    const std::int32_t size = static_cast<std::int32_t>(a1(ctx));
    const std::int32_t mode = static_cast<std::int32_t>(a2(ctx));
    const std::uint32_t flags = a3(ctx);
    std::int32_t handle = 0;
    while (handle < static_cast<std::int32_t>(to::record_count) && (head(rdram, record_of(handle)) & to::in_use_bit) != 0) {
        ++handle;
    }
    if (handle == static_cast<std::int32_t>(to::record_count)) {
        call(rdram, ctx, by_address::fatal_report, to::full_message);
        ret_s32(ctx, -1);
        return;
    }
    const std::uint32_t r = record_of(handle);
    set_flags(rdram, r, flags);
    store_u32(rdram, r + field::head, head(rdram, r) | to::in_use_bit | to::shown_bit);
    put(rdram, r, field::colour, to::initial_colour);
    put(rdram, r, field::mode, mode);
    const std::int32_t n = std::min(string_length(rdram, s), static_cast<std::int32_t>(to::longest_text));
    put(rdram, r, field::length, n);
    put(rdram, r, field::marked_size, size);
    put(rdram, r, field::base_size, size);
    put(rdram, r, field::size, size);
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, r + field::angles + 4 * k, to::angles_never_applied);
    }
    for (std::int32_t i = 0; i < n; ++i) {
        store_u8(rdram, r + field::text + static_cast<std::uint32_t>(i), load_u8(rdram, s + static_cast<std::uint32_t>(i)));
    }
    store_u8(rdram, r + field::text + static_cast<std::uint32_t>(n), 0);
    for (std::int32_t i = 0; i < n; ++i) {
        create_position_glyph(rdram, ctx, r, i);
    }
    ret_s32(ctx, handle);
}

void text_object_destroy_body(std::uint8_t* rdram, cpu_context* ctx) {
    const std::uint32_t handle_word = a0(ctx);
    const std::int32_t handle = load_s32(rdram, handle_word);
    if (handle < 0) {
        return;
    }
    const std::uint32_t r = record_of(handle);
    store_u32(rdram, r + field::head, head(rdram, r) & ~to::in_use_bit);
    const std::int32_t n = word(rdram, r, field::length);
    for (std::int32_t i = 0; i < n; ++i) {
        destroy_glyph(rdram, ctx, r, i);
    }
    store_u32(rdram, handle_word, 0xFFFFFFFFu);
}

void text_object_modify_body(std::uint8_t* rdram, cpu_context* ctx) {
    const std::int32_t handle = static_cast<std::int32_t>(a0(ctx));
    const std::uint32_t set = a1(ctx);
    const std::uint32_t clear = a2(ctx);
    if (handle < 0) {
        return;
    }
    const std::uint32_t r = record_of(handle);
    set_flags(rdram, r, (flags_of(rdram, r) | (set & to::flag_mask)) & ~clear);
    const std::int32_t value = static_cast<std::int32_t>(set) >> 18;
    for (std::uint32_t k = 0; k < 18; ++k) {
        if ((set >> k & 1u) != 0) {
            set_up(rdram, ctx, r, 1u << k, value);
        }
    }
    if ((clear & 0x10000u) != 0) {
        colour_glyph(rdram, ctx, r, word(rdram, r, field::cursor), word(rdram, r, field::colour));
    }
}

void text_object_set_string_body(std::uint8_t* rdram, cpu_context* ctx) {
    const std::int32_t handle = static_cast<std::int32_t>(a0(ctx));
    const std::uint32_t s = a1(ctx);
    if (handle < 0) {
        return;
    }
    const std::uint32_t r = record_of(handle);
    const std::int32_t n = std::min(string_length(rdram, s), static_cast<std::int32_t>(to::longest_text));
    const std::int32_t old = word(rdram, r, field::length);
    store_u32(rdram, r + field::head, head(rdram, r) | to::changed_bit);
    const auto store_char = [&](std::int32_t i) {
        store_u8(rdram, r + field::text + static_cast<std::uint32_t>(i), load_u8(rdram, s + static_cast<std::uint32_t>(i)));
    };
    for (std::int32_t i = 0; i < std::min(n, old); ++i) {
        if (load_u8(rdram, s + static_cast<std::uint32_t>(i)) == char_at(rdram, r, i)) {
            continue;
        }
        destroy_glyph(rdram, ctx, r, i);
        store_char(i);
        create_position_glyph(rdram, ctx, r, i);
    }
    for (std::int32_t i = old; i < n; ++i) {
        store_char(i);
        create_position_glyph(rdram, ctx, r, i);
    }
    for (std::int32_t i = n; i < old; ++i) {
        destroy_glyph(rdram, ctx, r, i);
        set_glyph(rdram, r, i, no_glyph);
    }
    put(rdram, r, field::length, n);
    store_u8(rdram, r + field::text + static_cast<std::uint32_t>(n), 0);
}

bool same_text(std::uint8_t* rdram, std::uint32_t a, std::uint32_t b) {
    for (std::uint32_t k = 0;; ++k) {
        const std::uint8_t x = load_u8(rdram, a + k);
        if (x != load_u8(rdram, b + k)) {
            return false;
        }
        if (x == 0) {
            return true;
        }
    }
}

void text_object_show_body(std::uint8_t* rdram, cpu_context* ctx) {
    const std::uint32_t handle_word = a0(ctx);
    const std::uint32_t s = a1(ctx);
    const std::uint32_t size = a2(ctx);
    const std::uint32_t mode = a3(ctx);
    const std::uint32_t refresh = arg_u32(rdram, ctx, 4);
    const std::uint32_t flags = arg_u32(rdram, ctx, 5);
    const std::int32_t handle = load_s32(rdram, handle_word);
    if (handle == -1) {
        const std::int32_t created = call(rdram, ctx, text_object_create, s, size, mode, flags).v0_s32();
        store_u32(rdram, handle_word, static_cast<std::uint32_t>(created));
        if (flags != 0) {
            call(rdram, ctx, text_object_modify, created, flags, 0);
        }
        ret_s32(ctx, 1);
        return;
    }
    if (refresh != 0 && !same_text(rdram, s, record_of(handle) + field::text)) {
        call(rdram, ctx, text_object_set_string, handle, s);
    }
    ret_s32(ctx, 0);
}

// The stored text up to the offset (padded with spaces), then the given
// string. Characters that would land past the text's 60 are dropped rather
// than written beyond the 64-byte buffer: the text is cut at 60 anyway.
void text_object_update_substring_body(std::uint8_t* rdram, cpu_context* ctx) {
    const std::int32_t handle = static_cast<std::int32_t>(a0(ctx));
    const std::int32_t offset = static_cast<std::int32_t>(a1(ctx));
    const std::uint32_t s = a2(ctx);
    if (handle < 0) {
        ret_s32(ctx, 0);
        return;
    }
    const std::uint32_t r = record_of(handle);
    const std::int32_t m = string_length(rdram, s);
    const std::int32_t length = word(rdram, r, field::length);
    if (add32(offset, m) == length && offset >= 0 && offset <= static_cast<std::int32_t>(to::longest_text) &&
        same_text(rdram, s, r + field::text + static_cast<std::uint32_t>(offset))) {
        ret_s32(ctx, 0);
        return;
    }
    constexpr std::int32_t limit = static_cast<std::int32_t>(to::longest_text);
    GuestStackFrame frame(rdram, ctx, 64);
    const std::uint32_t buffer = frame.data();
    for (std::uint32_t k = 0; k < 64; ++k) {
        store_u8(rdram, buffer + k, k < to::longest_text ? ' ' : 0);
    }
    for (std::int32_t i = 0; i < std::min(length, limit); ++i) {
        store_u8(rdram, buffer + static_cast<std::uint32_t>(i), char_at(rdram, r, i));
    }
    for (std::int32_t i = 0; i <= m; ++i) {
        const std::int64_t at = std::int64_t {offset} + i;
        if (at >= 0 && at < limit) {
            store_u8(rdram, buffer + static_cast<std::uint32_t>(at), load_u8(rdram, s + static_cast<std::uint32_t>(i)));
        }
    }
    call(rdram, ctx, text_object_set_string, handle, buffer);
    ret_s32(ctx, 1);
}

void text_objects_clear_all_body(std::uint8_t* rdram, cpu_context* ctx) {
    GuestStackFrame frame(rdram, ctx, 8);
    for (std::uint32_t handle = 0; handle < to::record_count; ++handle) {
        if ((head(rdram, field::at(handle)) & to::in_use_bit) != 0) {
            store_u32(rdram, frame.data(), handle);
            call(rdram, ctx, text_object_destroy, frame.data());
        }
    }
}

bool is_digit_code(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 170 && c <= 179);
}

void text_object_color_digit_runs_body(std::uint8_t* rdram, cpu_context* ctx) {
    const std::int32_t handle = static_cast<std::int32_t>(a0(ctx));
    const std::uint32_t list = a1(ctx);
    if (handle < 0) {
        ret_s32(ctx, 0);
        return;
    }
    const std::uint32_t r = record_of(handle);
    const std::int32_t n = word(rdram, r, field::length);
    std::uint32_t runs = 0;
    bool in_run = false;
    for (std::int32_t i = 0; i < n; ++i) {
        if (is_digit_code(char_at(rdram, r, i))) {
            colour_glyph(rdram, ctx, r, i, load_s32(rdram, list + 4 * runs));
            in_run = true;
        } else if (in_run) {
            in_run = false;
            ++runs;
        }
    }
    ret_u32(ctx, runs + (in_run ? 1 : 0));
}

void text_object_color_words_body(std::uint8_t* rdram, cpu_context* ctx) {
    const std::int32_t handle = static_cast<std::int32_t>(a0(ctx));
    std::uint32_t entry = a1(ctx);
    if (handle < 0) {
        ret_s32(ctx, 0);
        return;
    }
    const std::uint32_t r = record_of(handle);
    const std::int32_t n = word(rdram, r, field::length);
    std::int32_t words = 0;
    bool in_word = false;
    for (std::int32_t i = 0; i <= n; ++i) {
        const bool space = i == n || char_at(rdram, r, i) == ' ';
        const bool match = load_s16(rdram, entry) == words;
        if (!space) {
            in_word = true;
            if (match) {
                colour_glyph(rdram, ctx, r, i, load_u8(rdram, entry + 3));
            }
        } else if (in_word) {
            in_word = false;
            entry += match ? 4 : 0;
            ++words;
        }
    }
    ret_s32(ctx, words);
}

} // namespace text_object_routines

namespace tor = text_object_routines;

// square_int(v): v x v, the low 32 bits (no caller in the game).
TALVEX_ROUTINE(square_int) {
    (void)rdram;
    const std::int32_t v = static_cast<std::int32_t>(a0(ctx));
    ret_s32(ctx, mul32(v, v));
}

// char_advance(proportional, c): 6 for every character without proportional
// spacing; with it 3 for a space, 5 for '-', 1 + the game's table entry for
// letters and digits (both digit sets), 6 for the rest.
TALVEX_ROUTINE(char_advance) {
    const std::uint32_t c = a1(ctx) & 0xFF;
    std::int32_t advance = 6;
    if (a0(ctx) != 0) {
        if (c == ' ') {
            advance = 3;
        } else if (c == '-') {
            advance = 5;
        } else if (c >= 'a' && c <= 'z') {
            advance = 1 + load_s32(rdram, text_objects::letter_advances + 4 * (c - 'a'));
        } else if (c >= '0' && c <= '9') {
            advance = 1 + load_s32(rdram, text_objects::digit_advances + 4 * (c - '0'));
        } else if (c >= 170 && c <= 179) {
            advance = 1 + load_s32(rdram, text_objects::digit_advances + 4 * (c - 170));
        }
    }
    ret_s32(ctx, advance);
}

// digits_to_font_codes(s): '0'..'9' become the font's digit codes 170..179
// in place; the result is s (0 for no string).
TALVEX_ROUTINE(digits_to_font_codes) {
    const std::uint32_t s = a0(ctx);
    for (std::uint32_t k = 0; s != 0 && load_u8(rdram, s + k) != 0; ++k) {
        const std::uint8_t c = load_u8(rdram, s + k);
        if (c >= '0' && c <= '9') {
            store_u8(rdram, s + k, static_cast<std::uint8_t>(c + tor::font_code_digit_offset));
        }
    }
    ret_u32(ctx, s);
}

// font_codes_to_digits(s): the digit codes back to '0'..'9'; result s.
TALVEX_ROUTINE(font_codes_to_digits) {
    const std::uint32_t s = a0(ctx);
    for (std::uint32_t k = 0; load_u8(rdram, s + k) != 0; ++k) {
        const std::uint8_t c = load_u8(rdram, s + k);
        if (c >= 170 && c <= 179) {
            store_u8(rdram, s + k, static_cast<std::uint8_t>(c - tor::font_code_digit_offset));
        }
    }
    ret_u32(ctx, s);
}

// string_to_upper(s): 'a'..'z' to upper case in place (no caller in the game).
TALVEX_ROUTINE(string_to_upper) {
    const std::uint32_t s = a0(ctx);
    for (std::uint32_t k = 0; load_u8(rdram, s + k) != 0; ++k) {
        const std::uint8_t c = load_u8(rdram, s + k);
        if (c >= 'a' && c <= 'z') {
            store_u8(rdram, s + k, static_cast<std::uint8_t>(c - 32));
        }
    }
}

// text_objects_init(): all 30 records zeroed (no caller in the game).
TALVEX_ROUTINE(text_objects_init) {
    (void)ctx;
    for (std::uint32_t k = 0; k < text_objects::record_count * text_objects::record::bytes; k += 4) {
        store_u32(rdram, text_objects::records + k, 0);
    }
}

// char_to_font_code(c): the glyph definition's index of a character, -2 for
// a position without a glyph (space, line separator), -1 for a character
// the font lacks.
TALVEX_ROUTINE(char_to_font_code) {
    (void)rdram;
    ret_s32(ctx, tor::font_code(a0(ctx)));
}

// glyph_instance_create(c, size, mode, type-in flag): one glyph render
// instance, hidden until the animation step shows it; -1 for a space or
// when no instance is free. A character the font lacks is the game's fatal
// report.
TALVEX_ROUTINE(glyph_instance_create) {
    tor::glyph_instance_create_body(rdram, ctx);
}

// text_object_create(s, size, mode, flags): the lowest free record with the
// string's first 60 characters and their glyphs; the handle. With every
// record taken, the game's fatal report.
TALVEX_ROUTINE(text_object_create) {
    tor::text_object_create_body(rdram, ctx);
}

// text_object_destroy(handle word): the glyphs destroyed, the record freed,
// -1 into the handle word.
TALVEX_ROUTINE(text_object_destroy) {
    tor::text_object_destroy_body(rdram, ctx);
}

// text_object_modify(handle, set word, clear mask): flags set and cleared;
// every set flag's set-up action runs (value = set word >> 18); clearing
// 0x10000 gives the cursor glyph the text's colour back.
TALVEX_ROUTINE(text_object_modify) {
    tor::text_object_modify_body(rdram, ctx);
}

// text_object_get_flags(handle): the flag field sign-extended from its top
// bit; -1 for a negative handle.
TALVEX_ROUTINE(text_object_get_flags) {
    const std::int32_t handle = static_cast<std::int32_t>(a0(ctx));
    if (handle < 0) {
        ret_s32(ctx, -1);
        return;
    }
    ret_s32(ctx, static_cast<std::int32_t>(tor::head(rdram, tor::record_of(handle)) << 3) >> 14);
}

// text_object_get_position(handle, out): the position the last animation
// step was given.
TALVEX_ROUTINE(text_object_get_position) {
    const std::int32_t handle = static_cast<std::int32_t>(a0(ctx));
    if (handle < 0) {
        return;
    }
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, a1(ctx) + 4 * k, load_u32(rdram, tor::record_of(handle) + text_objects::record::position + 4 * k));
    }
}

// text_object_elapsed(handle): now - the size effects' start; 0 for a
// negative handle (no caller in the game).
TALVEX_ROUTINE(text_object_elapsed) {
    const std::int32_t handle = static_cast<std::int32_t>(a0(ctx));
    ret_s32(ctx, handle < 0 ? 0 : sub32(tor::now(rdram), tor::word(rdram, tor::record_of(handle), text_objects::record::size_start)));
}

// text_object_set_string(handle, s): the new text; glyphs of unchanged
// characters stay, the others are destroyed and created again.
TALVEX_ROUTINE(text_object_set_string) {
    tor::text_object_set_string_body(rdram, ctx);
}

// text_object_show(handle word, s, size, mode, refresh, flags): creates the
// text when the handle word holds -1 (and runs the flags' set-up actions),
// result 1; otherwise replaces a changed string when asked to, result 0.
TALVEX_ROUTINE(text_object_show) {
    tor::text_object_show_body(rdram, ctx);
}

// text_object_update_substring(handle, offset, s): the text from the offset
// on becomes s; 1 when the text was replaced.
TALVEX_ROUTINE(text_object_update_substring) {
    tor::text_object_update_substring_body(rdram, ctx);
}

// text_objects_clear_all(): every text in use destroyed, in index order.
TALVEX_ROUTINE(text_objects_clear_all) {
    tor::text_objects_clear_all_body(rdram, ctx);
}

// text_object_color_digit_runs(handle, colours): the n-th run of digits in
// colour word n; the number of runs (no caller in the game).
TALVEX_ROUTINE(text_object_color_digit_runs) {
    tor::text_object_color_digit_runs_body(rdram, ctx);
}

// text_object_color_words(handle, entries): words coloured by the {s16
// word, u8 -, u8 colour} entries in word order; the number of words (no
// caller in the game).
TALVEX_ROUTINE(text_object_color_words) {
    tor::text_object_color_words_body(rdram, ctx);
}

// text_object_set_color(handle, colour): the text's colour, and every
// glyph's (no caller in the game).
TALVEX_ROUTINE(text_object_set_color) {
    const std::int32_t handle = static_cast<std::int32_t>(a0(ctx));
    const std::int32_t colour = static_cast<std::int32_t>(a1(ctx));
    if (handle < 0) {
        return;
    }
    const std::uint32_t r = tor::record_of(handle);
    tor::put(rdram, r, text_objects::record::colour, colour);
    const std::int32_t n = tor::word(rdram, r, text_objects::record::length);
    for (std::int32_t i = 0; i < n; ++i) {
        tor::colour_glyph(rdram, ctx, r, i, colour);
    }
}

// vec3i_truncate_through_float(v): each of the three words to single
// precision and back, truncated (no caller in the game).
TALVEX_ROUTINE(vec3i_truncate_through_float) {
    (void)ctx;
    const std::uint32_t v = a0(ctx);
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, v + 4 * k, static_cast<std::uint32_t>(trunc_f32_s32(static_cast<float>(load_s32(rdram, v + 4 * k)))));
    }
}
