// The text objects and the fade as the model of harness/text_objects.h:
// neighbour fakes of the rendering routines that own them, each doing what
// its description says of the words and records callers read back.
#include "harness/text_objects.h"
#include "harness/neighbours.h"

#include "talvex/arith.h"
#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/sequences.h"

#include <algorithm>
#include <array>

namespace harness::text_objects {

namespace {

using namespace talvex;
using namespace korvalis::game;

// These limits are in the units of clock::now_word, and an effect still runs when the elapsed time
// equals its limit: a size effect started at 1000 is running at 1100 and over at 1101.
constexpr std::int32_t size_effect_time = 100;
constexpr std::int32_t blink_time = 500;
constexpr std::int32_t gather_time = 50;

// A handle is an index into this array. Guest memory holds only the handle, so the text, flags and
// start times have to be read here, through record(), live() or find().
std::array<Record, capacity> g_text_records;

const harness::NeighbourState text_records_reset([] { g_text_records = {}; });

// The range test must come before the in_use test, which indexes the array. A null result covers
// negative, too large and freed handles alike, and the callers treat it as nothing to do.
Record* live_record(std::int32_t handle) {
    if (handle < 0 || handle >= capacity || !g_text_records[static_cast<std::size_t>(handle)].in_use) {
        return nullptr;
    }
    return &g_text_records[static_cast<std::size_t>(handle)];
}

std::int32_t text_now(std::uint8_t* rdram) {
    return load_s32(rdram, clock::now_word);
}

// Time since a start, compared with limits as unsigned.
std::uint32_t text_elapsed(std::uint8_t* rdram, std::int32_t start) {
    // The subtraction wraps, so a start later than now gives a huge time and counts as long past:
    // start 1010 at time 1000 gives 4294967286.
    return static_cast<std::uint32_t>(text_now(rdram)) - static_cast<std::uint32_t>(start);
}

std::string text_from_guest(std::uint8_t* rdram, std::uint32_t address) {
    std::string text;
    // Text without a terminator within longest_text characters is cut there, so the copy always
    // ends.
    for (std::uint32_t i = 0; i < longest_text; ++i) {
        const std::uint8_t c = load_u8(rdram, address + i);
        if (c == 0) {
            break;
        }
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// The set-up actions of the flags given in `set` (value: bits 18..31).
void text_setup(std::uint8_t* rdram, Record& r, std::uint32_t set) {
    const std::int32_t now = text_now(rdram);
    // The signed shift keeps the sign of the upper 14 bits, so the value ranges from -8192 to
    // 8191: 0x000C0000 gives 3 and 0xFFFC0000 gives -1.
    const std::int32_t value = static_cast<std::int32_t>(set) >> 18;
    if ((set & (flag_pulse | flag_grow)) != 0) {
        r.size_start = now;
        r.size = r.base_size;
    }
    // This comes after the pulse and grow case, so when both are set together the text starts at
    // double size.
    if ((set & flag_shrink) != 0) {
        r.size_start = now;
        r.size = 2 * r.base_size;
    }
    if ((set & flag_spin) != 0) {
        r.spin_start = now;
    }
    if ((set & flag_blink) != 0) {
        r.blink_start = now;
    }
    // Gather and scatter share one start time, so starting either one restarts the clock of the
    // other.
    if ((set & (flag_gather | flag_scatter)) != 0) {
        r.gather_start = now;
    }
    if ((set & flag_type_in) != 0) {
        r.reveal_start = now;
    }
    if ((set & (flag_mark_blink | flag_mark_grow | flag_mark_shrink)) != 0) {
        r.marked = value;
    }
    // The mark effects use the same start time as the effects on the whole text, so setting one
    // also restarts a running pulse or shrink.
    if ((set & (flag_mark_grow | flag_mark_shrink)) != 0) {
        r.size_start = now;
    }
    if ((set & flag_ring) != 0) {
        r.cursor = value;
    }
}

void text_modify(std::uint8_t* rdram, std::int32_t handle, std::uint32_t set, std::uint32_t clear) {
    Record* r = live_record(handle);
    if (r == nullptr) {
        return;
    }
    // Clear wins over set: a bit given in both ends up off, though its set-up actions still run.
    // text_setup gets the unmasked word because it reads its value from bits 18..31.
    r->flags = (r->flags | (set & flag_field_mask)) & ~clear & flag_field_mask;
    text_setup(rdram, *r, set);
}

std::int32_t text_create(
    std::uint8_t* rdram, cpu_context* ctx, std::uint32_t string, std::int32_t size, std::int32_t mode, std::uint32_t flags) {
    // The first free record is taken, so a freed handle is soon given out again and an old copy of
    // it then refers to the new text.
    const auto it = std::find_if(g_text_records.begin(), g_text_records.end(), [](const Record& r) { return !r.in_use; });
    if (it == g_text_records.end()) {
        call(rdram, ctx, korvalis::by_address::fatal_report, full_message);
        return -1;
    }
    // The start times and the marked and cursor indexes keep what the record
    // held before, as the game's records do.
    it->in_use = true;
    it->text = text_from_guest(rdram, string);
    it->base_size = size;
    it->size = size;
    it->mode = mode;
    // The flags are only stored here and no start time is set. text_object_show calls text_modify
    // afterwards for that; text_object_create does not.
    it->flags = flags & flag_field_mask;
    it->colour = 24;
    it->steps = 0;
    it->shown = true;
    return static_cast<std::int32_t>(it - g_text_records.begin());
}

void text_destroy(std::uint8_t* rdram, std::uint32_t handle_word) {
    const std::int32_t handle = load_s32(rdram, handle_word);
    // A negative word means there is no text and is left as it is. Any other word becomes -1
    // below, even when its record was already free, so that text_object_show can create the text
    // anew.
    if (handle < 0) {
        return;
    }
    if (Record* r = live_record(handle)) {
        r->in_use = false;
    }
    store_u32(rdram, handle_word, 0xFFFFFFFFu);
}

// The characters that have a glyph (not a space).
std::int32_t text_glyph_positions(const Record& r) {
    return static_cast<std::int32_t>(r.text.size());
}

// One animation step: what it was given, and the effects that end.
void text_animate(std::uint8_t* rdram, cpu_context* ctx) {
    // Arguments 1..3 are the position, 4..6 the angles, 7 the spacing and 14 the colour; 8..13 are
    // not read.
    Record* r = live_record(static_cast<std::int32_t>(a0(ctx)));
    if (r == nullptr) {
        return;
    }
    for (int k = 0; k < 3; ++k) {
        r->position[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(arg_u32(rdram, ctx, 1 + k));
        r->angles[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(arg_u32(rdram, ctx, 4 + k));
    }
    r->spacing = static_cast<std::int32_t>(arg_u32(rdram, ctx, 7));
    r->colour = static_cast<std::int32_t>(arg_u32(rdram, ctx, 14));
    ++r->steps;
    const std::int32_t now = text_now(rdram);
    bool shown = true;
    // Finished effects are collected here and cleared together at the end, so each test below sees
    // the flags as they were when the step began.
    std::uint32_t ended = 0;
    if ((r->flags & flag_pulse) != 0 && text_elapsed(rdram, r->size_start) > size_effect_time) {
        ended |= flag_pulse;
    }
    // The size stays doubled for the whole effect and drops to the base size in one go when it
    // ends; no sizes in between are modelled.
    if ((r->flags & flag_shrink) != 0 && text_elapsed(rdram, r->size_start) > size_effect_time) {
        ended |= flag_shrink;
        r->size = r->base_size;
    }
    // This bit hides the text for as long as it is set; no step clears it.
    if ((r->flags & 0x8) != 0) {
        shown = false;
    }
    if ((r->flags & flag_spin) != 0) {
        // The wave front t passes glyph j (at 256 j) and turns it while
        // t <= 256 j <= t + 512; when no glyph turns any more it is over.
        const std::int64_t t = static_cast<std::int64_t>(text_elapsed(rdram, r->spin_start)) * 256 / 150;
        bool turning = false;
        // For three characters the last glyph stands at 512: at 300 elapsed t is 512 and it still
        // turns, at 301 t is 513 and the spin ends. An empty text ends its spin on the first step.
        for (std::int32_t j = 0; j < text_glyph_positions(*r); ++j) {
            turning = turning || (t <= 256 * j && 256 * j <= t + 512);
        }
        if (!turning) {
            ended |= flag_spin;
        }
    }
    if ((r->flags & flag_blink) != 0) {
        const std::uint32_t d = text_elapsed(rdram, r->blink_start);
        if (d > static_cast<std::uint32_t>(blink_time)) {
            ended |= flag_blink;
        }
        // The text alternates every 50 units, starting visible: 0..49 gives -1, which is odd and
        // shows, 50..99 gives 0 and hides, 100..149 gives 1 and shows. The step that ends the
        // blink still follows this pattern.
        shown = shown && (((static_cast<std::int32_t>(d) / 50) - 1) & 1) != 0;
    }
    // This comparison is signed, unlike text_elapsed, so a start time later than now does not end
    // the effect.
    if ((r->flags & flag_gather) != 0 && r->gather_start + gather_time - now < 0) {
        ended |= flag_gather;
    }
    // One character appears per 75 units, so four characters are complete at 300 (1024 >= 1024)
    // but not at 299 (1020). The stored text is whole throughout.
    if ((r->flags & flag_type_in) != 0 &&
        static_cast<std::int64_t>(text_elapsed(rdram, r->reveal_start)) * 256 / 75 >= static_cast<std::int64_t>(r->text.size()) * 256) {
        ended |= flag_type_in;
    }
    if ((r->flags & flag_mark_shrink) != 0 && text_elapsed(rdram, r->size_start) > size_effect_time) {
        ended |= flag_mark_shrink;
    }
    // Flags without an end test above, such as flag_grow and flag_scatter, stay set until
    // text_modify clears them.
    r->flags &= ~ended;
    r->shown = shown;
}

void fade_words_step(std::uint8_t* rdram) {
    const std::int32_t level = load_s32(rdram, flow::fade_level_word);
    const std::int32_t change = mul32(load_s32(rdram, flow::fade_speed_word), load_s32(rdram, clock::frame_time));
    std::int32_t next = level;
    // A positive level falls to 0 and stops; a negative one rises but stops at -1, because 0 would
    // mean no fade. With speed 30 and frame time 4 the change is 120, so 100 becomes 0 and -100
    // becomes -1.
    if (level > 0) {
        next = std::max(sub32(level, change), 0);
    } else if (level < 0) {
        next = add32(level, change);
        if (next >= 0) {
            next = -1; // held fully faded
        }
    }
    store_u32(rdram, flow::fade_level_word, static_cast<std::uint32_t>(next));
}

// fade_start(colour, level, speed): the level after one step at speed 0.
std::int32_t fade_words_start(std::uint8_t* rdram, std::uint32_t colour, std::int32_t level, std::int32_t speed) {
    for (std::uint32_t i = 0; i < 4; ++i) {
        store_u8(rdram, flow::fade_colour_word + i, load_u8(rdram, colour + i));
    }
    // With speed 0 the step leaves the level unchanged, so the given level is also the result. The
    // real speed is stored afterwards and first takes effect in the next fade_step.
    store_u32(rdram, flow::fade_speed_word, 0);
    store_u32(rdram, flow::fade_level_word, static_cast<std::uint32_t>(level));
    fade_words_step(rdram);
    store_u32(rdram, flow::fade_speed_word, static_cast<std::uint32_t>(speed));
    return load_s32(rdram, flow::fade_level_word);
}

// fade_in / fade_out (duration d): full level, speed 102400 / (d x 256).
void fade_words_timed(std::uint8_t* rdram, cpu_context* ctx, std::int32_t level) {
    // The quotient is a whole number: a duration of 30 gives 102400 / 7680 = 13. The sign of the
    // level, not the speed, decides between fading in and fading out.
    const std::int32_t speed = div_s32(sequences::fade_full, mul32(static_cast<std::int32_t>(a0(ctx)), 256)).quotient;
    ret_s32(ctx, fade_words_start(rdram, sequences::skip_fade_colour, level, speed));
}

const harness::NeighbourList text_object_fakes {
    // text_object_create(string, size, mode, flags): the lowest free record.
    HARNESS_NEIGHBOUR(text_object_create, 4,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            ret_s32(ctx, text_create(rdram, ctx, a0(ctx), static_cast<std::int32_t>(a1(ctx)), static_cast<std::int32_t>(a2(ctx)), a3(ctx)));
        }),
    // text_object_show(handle word, string, size, mode, refresh, flags):
    // creates the text when the word holds -1 (result 1), else replaces a
    // changed string when asked to (result 0).
    HARNESS_NEIGHBOUR(text_object_show, 6,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            const std::uint32_t word = a0(ctx);
            const std::uint32_t flags = arg_u32(rdram, ctx, 5);
            // Only exactly -1 creates a text. For an existing one the size, mode and flags
            // arguments are ignored.
            if (load_s32(rdram, word) == -1) {
                const std::int32_t handle =
                    text_create(rdram, ctx, a1(ctx), static_cast<std::int32_t>(a2(ctx)), static_cast<std::int32_t>(a3(ctx)), flags);
                // When all records are taken this stores -1 again, so the next call tries once
                // more, although the result is still 1.
                store_u32(rdram, word, static_cast<std::uint32_t>(handle));
                if (flags != 0) {
                    text_modify(rdram, handle, flags, 0);
                }
                ret_u32(ctx, 1);
                return;
            }
            if (Record* r = live_record(load_s32(rdram, word)); r != nullptr && arg_u32(rdram, ctx, 4) != 0) {
                r->text = text_from_guest(rdram, a1(ctx));
            }
            ret_u32(ctx, 0);
        }),
    HARNESS_NEIGHBOUR(text_object_destroy, 1, [](std::uint8_t* rdram, cpu_context* ctx) { text_destroy(rdram, a0(ctx)); }),
    HARNESS_NEIGHBOUR(text_objects_clear_all, 0,
        [](std::uint8_t*, cpu_context*) {
            // The handle words in guest memory keep their old numbers, so text_object_show does
            // not create those texts again until their words are set to -1.
            for (Record& r : g_text_records) {
                r.in_use = false;
            }
        }),
    // text_object_modify(handle, set, clear): flags set and cleared, the set
    // flags' set-up actions run.
    HARNESS_NEIGHBOUR(text_object_modify, 3,
        [](std::uint8_t* rdram, cpu_context* ctx) { text_modify(rdram, static_cast<std::int32_t>(a0(ctx)), a1(ctx), a2(ctx)); }),
    // text_object_get_flags(handle): the flag field sign-extended from its
    // bit 17; -1 for no text.
    HARNESS_NEIGHBOUR(text_object_get_flags, 1,
        [](std::uint8_t*, cpu_context* ctx) {
            const auto handle = static_cast<std::int32_t>(a0(ctx));
            // Only the range is checked, not in_use. As an example of the sign extension, flags of
            // 0x20000 come back as -131072.
            if (handle < 0 || handle >= capacity) {
                ret_s32(ctx, -1);
                return;
            }
            // A freed record keeps its flags, as the game's records do.
            ret_s32(ctx, static_cast<std::int32_t>(record(handle).flags << 14) >> 14);
        }),
    HARNESS_NEIGHBOUR(text_object_set_string, 2,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            if (Record* r = live_record(static_cast<std::int32_t>(a0(ctx)))) {
                r->text = text_from_guest(rdram, a1(ctx));
            }
        }),
    HARNESS_NEIGHBOUR(text_object_animate, 15, text_animate),
    // text_object_get_position(handle, out): the three position words the
    // last animation step was given.
    HARNESS_NEIGHBOUR(text_object_get_position, 2,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            // Before the first animation step this gives the position left by the record's
            // previous text. For a dead handle the output words stay untouched.
            if (Record* r = live_record(static_cast<std::int32_t>(a0(ctx)))) {
                for (std::uint32_t i = 0; i < 3; ++i) {
                    store_u32(rdram, a1(ctx) + 4 * i, static_cast<std::uint32_t>(r->position[i]));
                }
            }
        }),
    // text_object_update_substring(handle, offset, string): the string from
    // the offset on, space-filled up to it.
    HARNESS_NEIGHBOUR(text_object_update_substring, 3,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            if (Record* r = live_record(static_cast<std::int32_t>(a0(ctx)))) {
                const std::size_t offset = a1(ctx);
                // Padding comes first because substr throws when the offset lies beyond the end.
                // The old tail is dropped: "ABCDEF" with offset 3 and "xy" becomes "ABCxy".
                r->text.resize(std::max(r->text.size(), offset), ' ');
                r->text = r->text.substr(0, offset) + text_from_guest(rdram, a2(ctx));
            }
        }),

    // ---- The fade -------------------------------------------------------------------
    HARNESS_NEIGHBOUR(fade_start, 3,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            ret_s32(ctx, fade_words_start(rdram, a0(ctx), static_cast<std::int32_t>(a1(ctx)), static_cast<std::int32_t>(a2(ctx))));
        }),
    HARNESS_NEIGHBOUR(fade_in, 1, [](std::uint8_t* rdram, cpu_context* ctx) { fade_words_timed(rdram, ctx, sequences::fade_full); }),
    HARNESS_NEIGHBOUR(fade_out, 1, [](std::uint8_t* rdram, cpu_context* ctx) { fade_words_timed(rdram, ctx, -sequences::fade_full); }),
    HARNESS_NEIGHBOUR(fade_step, 0,
        [](std::uint8_t* rdram, cpu_context* ctx) {
            fade_words_step(rdram);
            ret_s32(ctx, load_s32(rdram, flow::fade_level_word));
        }),
    HARNESS_NEIGHBOUR(fade_cancel, 0, [](std::uint8_t* rdram, cpu_context*) { store_u32(rdram, flow::fade_level_word, 0); }),
};

} // namespace

// Freed records can be read too, with their last contents. A handle out of range, negative ones
// included, makes at() throw std::out_of_range.
const Record& record(std::int32_t handle) {
    return g_text_records.at(static_cast<std::size_t>(handle));
}

std::vector<std::int32_t> live() {
    std::vector<std::int32_t> out;
    for (std::int32_t h = 0; h < capacity; ++h) {
        if (g_text_records[static_cast<std::size_t>(h)].in_use) {
            out.push_back(h);
        }
    }
    return out;
}

// The whole stored string must match, and the lowest handle wins among equal texts. Hidden or
// partly typed-in texts are found as well.
std::int32_t find(std::string_view text) {
    for (std::int32_t h = 0; h < capacity; ++h) {
        const Record& r = g_text_records[static_cast<std::size_t>(h)];
        if (r.in_use && r.text == text) {
            return h;
        }
    }
    return -1;
}

} // namespace harness::text_objects
