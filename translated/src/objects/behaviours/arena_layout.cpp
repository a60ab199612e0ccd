// Arena layouts: a 9 x 9 grid over the arena whose cells say where posts
// stand and where barriers stretch between two posts. The posts are built
// when play begins; each frame of play a barrier rises on its cell while both
// of its end posts stand (the phased ones only while the layout's phase is
// odd) and goes down when a post falls, its phase ends or its cell empties.
#include "behaviour_steps.h"

#include "translated/game/arena_layout.h"
#include "translated/game/clock.h"
#include "translated/game/waves.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::behaviours;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;
namespace layout = korvalis::game::arena_layout;

namespace {

constexpr std::int32_t barrier_height = 2800;
constexpr std::int32_t across_heading = 1024;
constexpr std::uint8_t post_standing_animation = 6;
constexpr std::uint8_t lowered_animation = animation_out_of_play;
// The census takes cells up to this index as the game's check does; the
// tables hold only 0..8.
constexpr std::int32_t census_limit = 10;
constexpr std::int32_t layout_grid = static_cast<std::int32_t>(layout::grid_cells);

using CellTable = std::array<std::array<std::uint32_t, layout::grid_cells>, layout::grid_cells>;

std::int32_t layout_wave_word(std::uint8_t* rdram, std::uint32_t offset) {
    return load_s32(rdram, waves::wave_record_address + offset);
}

std::int32_t cell_corner(std::int32_t index) {
    return add32(mul32(layout::cell_span, index), layout::grid_origin);
}
std::int32_t cell_index(std::int32_t coordinate) {
    return div_s32(sub32(coordinate, layout::grid_origin), layout::cell_span).quotient;
}

// The object on a cell of a table, 0 for a cell beyond the grid: the posts
// beyond the edge cells count as missing.
std::uint32_t cell_at(const CellTable& table, std::int32_t row, std::int32_t column) {
    if (row < 0 || row >= layout_grid || column < 0 || column >= layout_grid) {
        return 0;
    }
    return table[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

// A class-1 object of the definition with index `index` at the cell's
// corner and the given height, through spawn_random; 0 when none results.
std::uint32_t spawn_on_cell(
    std::uint8_t* rdram, cpu_context* ctx, std::uint32_t index, std::int32_t row, std::int32_t column, std::int32_t height) {
    GuestStackFrame frame(rdram, ctx, 12);
    store_u32(rdram, frame.data(), static_cast<std::uint32_t>(cell_corner(column)));
    store_u32(rdram, frame.data() + 4, static_cast<std::uint32_t>(cell_corner(row)));
    store_u32(rdram, frame.data() + 8, static_cast<std::uint32_t>(height));
    return call(rdram, ctx, spawn_random, definitions::class1_record::at(index), frame.data()).v0_u32();
}

void stand_post(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t post) {
    if (load_u8(rdram, post + object_record::animation) != post_standing_animation) {
        set_animation(rdram, ctx, post, post_standing_animation, 1);
    }
}

// The census of the live list: standing posts and barriers by cell. A cell
// beyond 0..10 stops the game as its check does; cells 9 and 10, which the
// check lets through, lie beyond the tables and are ignored.
void layout_census(std::uint8_t* rdram, cpu_context* ctx, CellTable& posts, CellTable& barriers) {
    for (std::uint32_t o = korvalis::objects_core::first_object(rdram); o != 0; o = korvalis::objects_core::next_object(rdram, o)) {
        if (korvalis::objects_core::class_of(rdram, o) != class_prop) {
            continue;
        }
        const std::uint32_t type = definition_index(rdram, o);
        const bool post = type == layout::post_index && load_u8(rdram, o + object_record::animation) != lowered_animation;
        if (!post && type != layout::barrier_index) {
            continue;
        }
        const std::int32_t cx = cell_index(load_s32(rdram, o + object_record::pos_x));
        const std::int32_t cy = cell_index(load_s32(rdram, o + object_record::pos_y));
        if (cx < 0 || cx > census_limit || cy < 0 || cy > census_limit) {
            call(rdram, ctx, by_address::fatal_report, post ? layout::post_off_grid_format : layout::barrier_off_grid_format, cx, cy);
            continue;
        }
        if (cx >= layout_grid || cy >= layout_grid) {
            continue;
        }
        (post ? posts : barriers)[static_cast<std::size_t>(cy)][static_cast<std::size_t>(cx)] = o;
    }
}

// Raises a barrier on the cell when its end posts stand; the posts then take
// their standing animation.
void raise_barrier(
    std::uint8_t* rdram, cpu_context* ctx, const CellTable& posts, std::int32_t r, std::int32_t c, std::uint8_t v, bool odd) {
    const bool vertical = (v == layout::cell_vertical_phased && odd) || v == layout::cell_vertical;
    const bool horizontal = (v == layout::cell_horizontal_phased && odd) || v == layout::cell_horizontal;
    std::uint32_t ends[2] = {0, 0};
    if (vertical) {
        ends[0] = cell_at(posts, r - 1, c);
        ends[1] = cell_at(posts, r + 1, c);
    } else if (horizontal) {
        ends[0] = cell_at(posts, r, c - 1);
        ends[1] = cell_at(posts, r, c + 1);
    }
    if (ends[0] == 0 || ends[1] == 0) {
        return;
    }
    if (const std::uint32_t barrier = spawn_on_cell(rdram, ctx, layout::barrier_index, r, c, barrier_height); barrier != 0) {
        store_u32(rdram, barrier + object_record::draw_routine, address_of::draw_light_bar);
        call(rdram, ctx, object_set_position, instance_of(rdram, barrier), position_of(barrier));
        const std::int32_t heading = horizontal ? across_heading : 0;
        store_u16(rdram, barrier + object_record::heading, static_cast<std::uint16_t>(heading));
        turn_instance(rdram, ctx, barrier, heading);
    }
    stand_post(rdram, ctx, ends[0]);
    stand_post(rdram, ctx, ends[1]);
}

// Lowers the barrier when its cell empties, its phase ends or a post it
// leans on is missing.
void lower_barrier(std::uint8_t* rdram, cpu_context* ctx, const CellTable& posts, std::uint32_t barrier, std::int32_t r, std::int32_t c,
    std::uint8_t v, bool odd) {
    if (load_u8(rdram, barrier + object_record::animation) == lowered_animation) {
        return;
    }
    const bool across_missing = cell_at(posts, r, c - 1) == 0 || cell_at(posts, r, c + 1) == 0;
    const bool along_missing = cell_at(posts, r - 1, c) == 0 || cell_at(posts, r + 1, c) == 0;
    const bool phased = v == layout::cell_vertical_phased || v == layout::cell_horizontal_phased;
    const bool down = v == layout::cell_empty || (phased && !odd) || ((v & 9) == 9 && across_missing) || ((v & 9) == 8 && along_missing);
    if (down) {
        set_animation(rdram, ctx, barrier, lowered_animation, 1);
        store_u32(rdram, barrier + object_record::stamp, load_u32(rdram, clock::game_time));
    }
}

} // namespace

// arena_layout_start(): restarts the layout's timer at phase 1.
TALVEX_ROUTINE(arena_layout_start) {
    (void)ctx;
    store_u32(rdram, layout::start_time_word, load_u32(rdram, clock::game_time));
    store_u32(rdram, layout::phase_word, 1);
}

// arena_populate(mode): nothing without a layout. The phase Q rises by one
// each cycle of T1 + T2 units, T1 units into it. Mode non-zero builds the
// posts of frame 0; mode 0 raises and lowers the barriers of frame Q / 2. A
// period or cycle of 0 counts as no layout.
TALVEX_ROUTINE(arena_populate) {
    const std::uint32_t mode = a0(ctx);
    const std::int32_t id = layout_wave_word(rdram, waves::wave_record::arena_layout);
    if (id == -1) {
        return;
    }
    const std::uint32_t entry = layout::layout_table + layout::layout_entry_size * static_cast<std::uint32_t>(id);
    const std::uint32_t frames = load_u32(rdram, entry);
    const std::int32_t t1 = layout_wave_word(rdram, waves::wave_record::layout_first_time);
    const std::int32_t cycle = add32(t1, layout_wave_word(rdram, waves::wave_record::layout_second_time));
    const std::uint32_t period = static_cast<std::uint32_t>(mul32(cycle, load_s32(rdram, entry + 4)));
    if (cycle == 0 || period == 0) {
        return;
    }
    const std::uint32_t elapsed = load_u32(rdram, clock::game_time) - load_u32(rdram, layout::start_time_word);
    const std::int32_t in_period = static_cast<std::int32_t>(div_u32(elapsed, period).remainder);
    const DivResult<std::int32_t> parts = div_s32(in_period, cycle);
    const std::int32_t q = parts.remainder > t1 ? add32(parts.quotient, 1) : parts.quotient;
    const std::int32_t q_old = load_s32(rdram, layout::phase_word);
    store_u32(rdram, layout::phase_word, static_cast<std::uint32_t>(q));
    GuestStackFrame frame(rdram, ctx, 0);

    if (mode != 0) {
        for (std::int32_t r = 0; r < layout_grid; r += 2) {
            for (std::int32_t c = 0; c < layout_grid; c += 2) {
                if (load_u8(rdram, frames + static_cast<std::uint32_t>(layout_grid * r + c)) != layout::cell_post) {
                    continue;
                }
                if (const std::uint32_t post = spawn_on_cell(rdram, ctx, layout::post_index, r, c, 0); post != 0) {
                    set_animation(rdram, ctx, post, post_standing_animation, 1);
                }
            }
        }
        return;
    }
    const std::uint32_t cells = frames + layout::frame_size * static_cast<std::uint32_t>(div_s32(q, 2).quotient);
    if (q == 0 && (q_old & 1) == 0) {
        return;
    }
    CellTable posts {};
    CellTable barriers {};
    layout_census(rdram, ctx, posts, barriers);
    const bool odd = (q & 1) != 0;
    for (std::int32_t r = 0; r < layout_grid; ++r) {
        for (std::int32_t c = 0; c < layout_grid; ++c) {
            const std::uint8_t v = load_u8(rdram, cells + static_cast<std::uint32_t>(layout_grid * r + c));
            const std::uint32_t barrier = barriers[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            if (v != layout::cell_empty && barrier == 0) {
                raise_barrier(rdram, ctx, posts, r, c, v, odd);
            }
            if (barrier != 0) {
                lower_barrier(rdram, ctx, posts, barrier, r, c, v, odd);
            }
        }
    }
}
