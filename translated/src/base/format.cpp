/*
 * Expands a format text from guest memory into a guest buffer in a single pass. The loop in
 * format_into reads the format byte by byte and sends plain characters straight to an Output,
 * which holds the write position and drops whatever exceeds its limit. A conversion takes its
 * value from a cursor that moves one 4-byte slot at a time, and numbers pass through a guest-stack
 * scratch first. The Rules argument decides how digits and unknown letters after '%' are treated.
 */
#include "format.h"

#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;

namespace korvalis::format {

namespace {

// Writes characters into the output while there is room.
class Output {
public:
    // One byte is held back for the terminator: capacity 16 gives a limit of 15, and capacity 1
    // gives 0, so only the terminator is written. The 0 stored for an unbounded output is never
    // consulted.
    Output(std::uint8_t* rdram, std::uint32_t start, std::uint32_t capacity)
        : rdram_(rdram), start_(start), pos_(start), limit_(capacity == unbounded ? 0 : capacity - 1), bounded_(capacity != unbounded) {}

    bool full() const { return bounded_ && pos_ - start_ >= limit_; }
    void put(std::uint8_t c) {
        if (!full()) {
            store_u8(rdram_, pos_++, c);
        }
    }
    // Copies the string at `s` (without its terminator).
    void put_string(std::uint32_t s) {
        for (std::uint8_t c = load_u8(rdram_, s); c != 0 && !full(); c = load_u8(rdram_, ++s)) {
            put(c);
        }
    }
    // Needs no room check, since put never moves pos_ beyond the byte held back.
    std::uint32_t finish() {
        store_u8(rdram_, pos_, 0);
        return pos_ - start_;
    }

private:
    std::uint8_t* rdram_;
    std::uint32_t start_;
    std::uint32_t pos_;
    std::uint32_t limit_;
    bool bounded_;
};

std::uint32_t string_length(std::uint8_t* rdram, std::uint32_t s) {
    std::uint32_t n = 0;
    while (load_u8(rdram, s + n) != 0) {
        ++n;
    }
    return n;
}

} // namespace

// Must run before format_into, whose calls overwrite a0..a3.
void spill_register_arguments(std::uint8_t* rdram, const cpu_context* ctx) {
    const std::uint32_t sp = static_cast<std::uint32_t>(ctx->r[r_sp]);
    for (int i = 0; i < 4; ++i) {
        store_u32(rdram, sp + 4u * static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(ctx->r[r_a0 + i]));
    }
}

std::uint32_t format_into(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t out, std::uint32_t capacity,
    std::uint32_t format, std::uint32_t values, const Rules& rules) {
    // Scratch for one number: a sign, ten digits and the terminator.
    GuestStackFrame frame(rdram, ctx, 12);
    const std::uint32_t scratch = frame.data();
    Output o(rdram, out, capacity);
    auto next_value = [&]() {
        const std::uint32_t v = load_u32(rdram, values);
        values += 4;
        return v;
    };
    // The padding is counted after conversion, so a sign takes up width: -5 with a minimum of 3
    // gets one space. Longer numbers are not shortened.
    auto put_number = [&](std::uint32_t value, std::uint32_t base, std::uint32_t min_length) {
        call(rdram, ctx, game_itoa, value, scratch, base);
        for (std::uint32_t len = string_length(rdram, scratch); len < min_length; ++len) {
            o.put(' ');
        }
        o.put_string(scratch);
    };

    std::uint32_t f = format;
    // Once the output is full, the remaining format and values stay unread.
    while (!o.full()) {
        const std::uint8_t c = load_u8(rdram, f++);
        if (c == 0) {
            break;
        }
        if (c != '%') {
            o.put(c);
            continue;
        }
        const std::uint8_t conv = load_u8(rdram, f++);
        if (conv == 0) {
            break; // a lone '%' at the end: never step over the terminator
        }
        switch (conv) {
        case 'c':
        case 'C':
            o.put(static_cast<std::uint8_t>(next_value()));
            break;
        case 'd':
            put_number(next_value(), 10, 0);
            break;
        case 'x':
            put_number(next_value(), 16, 0);
            break;
        case 's':
            o.put_string(next_value());
            break;
        case '2':
        case '3':
        case '4':
        case '5':
            if (rules.field_widths) {
                // For "%3d" and the value 42, the 'd' is skipped and two spaces precede the
                // digits, four characters in all. A format ending right after the digit still
                // prints its number, and f stays on the terminator so the loop ends.
                if (load_u8(rdram, f) != 0) {
                    ++f; // the conversion letter after the width, written 'd'
                }
                put_number(next_value(), 10, static_cast<std::uint32_t>(conv - '0') + 1);
                break;
            }
            [[fallthrough]];
        default:
            // Nothing is printed for the conversion; this step only decides which slot the next
            // one reads.
            if (rules.unhandled_consumes_value) {
                values += 4;
            }
            break;
        }
    }
    return o.finish();
}

} // namespace korvalis::format
