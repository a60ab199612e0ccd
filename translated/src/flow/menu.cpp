// The front end's menu: screens of text items over the title scene. A screen
// record names its title, a chain of item records and its callbacks; the menu
// state block keeps the current screen and item. Opening, leaving (with a
// fade-out before the next function runs) and closing a screen, the per-frame
// logic (cursor, values, activation, back, idle time-out), the per-frame text
// placement and the animated menu model. Item chains and value pointers come
// from the game's data (or a mod's): a chain longer than any screen could
// hold and a value pointer outside memory stop naming the record, and so
// does opening the previous screen before there is one. A screen with no
// selectable item leaves without touching an item.
#include "menu_common.h"

#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/objects.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::flow;
using namespace korvalis::flow::menu;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;
namespace object_record = korvalis::game::objects::object_record;

namespace korvalis::flow::menu {

// Guards walks along item chains, which come from data and could form a ring. The caller owns the
// counter and may carry it through several loops, so the limit then covers their sum. Exactly
// menu_chain_limit steps pass; the next one stops.
void check_chain_step(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t& steps) {
    if (++steps > menu_chain_limit) {
        const std::uint32_t screen = load_u32(rdram, menu_state::field(menu_state::current));
        korvalis::files::stop_with_message(rdram, ctx,
            korvalis::files::message("menu screen 0x%08X: its item chain loops (more than %u items)", screen, menu_chain_limit));
    }
}

// Used before a value is read or written through an item. The whole word must lie in guest memory,
// and 0 is refused as well.
std::uint32_t checked_value_pointer(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t item) {
    const std::uint32_t value = load_u32(rdram, item + menu_item::value);
    if (value == 0 || !korvalis::files::guest_range_ok(value, 4)) {
        korvalis::files::stop_with_message(
            rdram, ctx, korvalis::files::message("menu item 0x%08X: value pointer 0x%08X is not in memory", item, value));
    }
    return value;
}

// Marks the buttons as handled along with the change, so the press that caused it is not left over
// for the new state, which starts at phase 0.
void set_state(std::uint8_t* rdram, std::int32_t state) {
    store_u32(rdram, game_record::field(game_record::handled), handled_all);
    store_u32(rdram, game_state_words::state, static_cast<std::uint32_t>(state));
    store_u32(rdram, game_state_words::phase, 0);
}

} // namespace korvalis::flow::menu

namespace {

// The menu model's definition: the title scene's class-9 record.
constexpr std::uint32_t menu_model_definition() {
    return definitions::class9_record::at(title_definition_number);
}

std::uint32_t ms(std::uint32_t offset) {
    return menu_state::field(offset);
}

std::uint32_t word(std::uint8_t* rdram, std::uint32_t address) {
    return load_u32(rdram, address);
}

// Also used with input_record offsets: the game record begins with an input record of its own,
// which is why menu_open_screen can treat game_record::base like the two players' records.
std::uint32_t shared(std::uint32_t offset) {
    return game_record::field(offset);
}

void call_pointer(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t routine, std::uint32_t a0) {
    // Callbacks in the menu data are guest addresses and have to be looked up before they can be
    // called.
    call(rdram, ctx, get_function(static_cast<std::int32_t>(routine)), a0);
}

// Arms the object's animation-end callback with `routine`; a callback still
// armed runs first.
void arm_callback(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t routine) {
    const std::uint32_t flags = word(rdram, object + object_record::flags);
    if ((flags & objects::flag_frame_callback_armed) != 0) {
        // The armed flag is cleared before the old callback runs, because that callback may arm a
        // new one itself.
        store_u32(rdram, object + object_record::flags, flags & ~objects::flag_frame_callback_armed);
        call_pointer(rdram, ctx, word(rdram, object + object_record::frame_callback), object);
    }
    // The flags are read again here, since the callback that just ran may have changed them. The
    // new routine then replaces whatever was armed.
    store_u32(rdram, object + object_record::flags, word(rdram, object + object_record::flags) | objects::flag_frame_callback_armed);
    store_u32(rdram, object + object_record::frame_callback, routine);
    store_u16(rdram, object + object_record::callback_frame, static_cast<std::uint16_t>(objects::callback_at_end));
}

// Takes the address of the cue word, not the cue. A cue of -1 means silence.
void play_cue(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t cue_word) {
    if (const std::int32_t cue = load_s32(rdram, cue_word); cue != -1) {
        call(rdram, ctx, by_address::play_sfx, cue, 0, 2, 0);
    }
}

// Changes flag bits on the item's text object: the first mask is switched on, the second off.
void modify_text(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t item, std::uint32_t set, std::uint32_t clear) {
    call(rdram, ctx, by_address::text_object_modify, word(rdram, item + menu_item::handle), set, clear);
}

// The cue of a value change: the item's cue, then `value_cue` after it.
void value_cue(std::uint8_t* rdram, cpu_context* ctx, std::int32_t item_cue, std::int32_t value_cue) {
    // The value returned by play_sfx is used as the delay of the second sound, so that it follows
    // the first one.
    const std::int32_t delay = call(rdram, ctx, by_address::play_sfx, item_cue, 0, 2, 0).v0_s32();
    call(rdram, ctx, by_address::menu_item_change_nop, item_cue);
    // The scheduling call has five arguments, one more than fit in registers, hence the one
    // reserved stack word.
    GuestStackFrame frame(rdram, ctx, 0, 1);
    frame.call(by_address::timed_sfx_schedule, value_cue, 0, 1, 0, delay);
}

void preview_on_controls_screen(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t screen, std::uint32_t item) {
    if (screen != controls_screen) {
        return;
    }
    // A choice item hands its value pointer to the preview; any other item passes 0.
    const bool choice = (word(rdram, item + menu_item::flags) & MENU_ITEM_CHOICE) != 0;
    call(rdram, ctx, controls_preview_set, choice ? word(rdram, item + menu_item::value) : 0u);
}

// An item address and its position in the chain, which have to move together.
struct Cursor {
    std::uint32_t item;
    std::int32_t index;
};

// One step forward with the wrap to the first item.
void step_forward(std::uint8_t* rdram, std::uint32_t screen, Cursor& c) {
    c.item = word(rdram, c.item + menu_item::next);
    ++c.index;
    // Past the end the chain starts over: in a list of three items, index 2 is followed by index
    // 0. On an empty chain the item stays 0.
    if (c.item == 0) {
        c.item = word(rdram, screen + menu_screen::first_item);
        c.index = 0;
    }
}

// Both copies are written at once, because the menu works with the item address while callbacks of
// list items read the index.
void store_cursor(std::uint8_t* rdram, std::uint32_t screen, const Cursor& c) {
    store_u32(rdram, ms(menu_state::current_item), c.item);
    store_u32(rdram, screen + menu_screen::selected, static_cast<std::uint32_t>(c.index));
}

// No item counts as not skipped, so loops that pass over skipped items also end at 0.
bool skipped(std::uint8_t* rdram, std::uint32_t item) {
    return item != 0 && (word(rdram, item + menu_item::flags) & MENU_ITEM_SKIP) != 0;
}

void cursor_down(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t screen, std::uint32_t press) {
    Cursor c {word(rdram, ms(menu_state::current_item)), load_s32(rdram, screen + menu_screen::selected)};
    // Done before the move, while the cursor still names the item being left.
    modify_text(rdram, ctx, c.item, 4, 3);
    call(rdram, ctx, by_address::play_sfx, 20, 0, 2, 0);
    store_u32(rdram, shared(game_record::handled), press);
    step_forward(rdram, screen, c);
    preview_on_controls_screen(rdram, ctx, screen, c.item);
    std::uint32_t steps = 0;
    // The step forward wraps, so a chain of nothing but skipped items would keep this loop going;
    // the step check ends it.
    while (skipped(rdram, c.item)) {
        check_chain_step(rdram, ctx, steps);
        step_forward(rdram, screen, c);
    }
    store_cursor(rdram, screen, c);
}

// Chains link forward only, so the item above has to be found by walking from the front. One step
// counter covers all the walks in this function.
void cursor_up(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t screen, std::uint32_t press) {
    Cursor c {word(rdram, ms(menu_state::current_item)), load_s32(rdram, screen + menu_screen::selected)};
    modify_text(rdram, ctx, c.item, 4, 3);
    call(rdram, ctx, by_address::play_sfx, 20, 0, 2, 0);
    store_u32(rdram, shared(game_record::handled), press);
    const std::uint32_t first = word(rdram, screen + menu_screen::first_item);
    std::uint32_t steps = 0;
    if (c.item == first) {
        // Round to the last item (on the pause screen, the one before the
        // items that wrapping never reaches).
        c.index = 0;
        // Counts up from 0, so the index is right when the last item is reached: with four items
        // the cursor goes from 0 to 3.
        for (std::uint32_t next = word(rdram, c.item + menu_item::next);
             next != 0 && !(screen == pause_screen && next == pause_wrap_stop_item); next = word(rdram, c.item + menu_item::next)) {
            check_chain_step(rdram, ctx, steps);
            c.item = next;
            ++c.index;
        }
    } else {
        // Looks for the item whose next link is the current one. If the current item is not in the
        // chain, the result is 0 and menu_update does nothing more that frame.
        std::uint32_t p = first;
        while (p != 0 && word(rdram, p + menu_item::next) != c.item) {
            check_chain_step(rdram, ctx, steps);
            p = word(rdram, p + menu_item::next);
        }
        c.item = p;
        --c.index;
    }
    preview_on_controls_screen(rdram, ctx, screen, c.item);
    // Walks once round the ring until the next step would reach the skipped item again; where it
    // stands then is the predecessor. With items A, B and a skipped C, it goes from C to A to B
    // and ends on B with index 1. This repeats while the item found is itself skipped.
    while (skipped(rdram, c.item)) {
        // The skipped item's predecessor in ring order.
        const std::uint32_t skipped_item = c.item;
        Cursor walk = c;
        for (;;) {
            check_chain_step(rdram, ctx, steps);
            Cursor n = walk;
            step_forward(rdram, screen, n);
            if (n.item == skipped_item || n.item == 0) {
                break;
            }
            walk = n;
        }
        c = walk;
    }
    store_cursor(rdram, screen, c);
}

void toggle(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t item, std::uint32_t press) {
    store_u32(rdram, shared(game_record::handled), press);
    const std::uint32_t value = checked_value_pointer(rdram, ctx, item);
    // Flips the lowest bit and drops the rest: 0 becomes 1, 1 becomes 0, and a stray 5 becomes 0.
    const std::uint32_t v = (word(rdram, value) + 1) & 1;
    store_u32(rdram, value, v);
    if (const std::int32_t cue = load_s32(rdram, item + menu_item::cue); cue != -1) {
        // A toggle_table entry is 8 bytes, the text address and then the cue. The new value
        // selects the entry, so the sound names the state just reached.
        value_cue(rdram, ctx, cue, load_s32(rdram, toggle_table + 8 * v + 4));
    }
    // The callback runs after the new value is stored and gets the address of that value.
    if (const std::uint32_t callback = word(rdram, item + menu_item::callback); callback != 0) {
        call_pointer(rdram, ctx, callback, value);
    }
}

void choice(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t item, std::uint32_t press) {
    store_u32(rdram, shared(game_record::handled), press);
    const std::uint32_t value = checked_value_pointer(rdram, ctx, item);
    const std::int32_t count = load_s32(rdram, item + menu_item::count);
    // Starting lives have their own range: going up stops at count - 1 instead of wrapping, and
    // going down from 1 wraps to the top, so stepping does not reach 0. With count 5, 4 stays 4
    // upward and 1 becomes 4 downward.
    const bool lives = value == starting_lives_option;
    std::int32_t v = load_s32(rdram, value);
    // The masks 0x22 and 0x11 together make the 0x33 that menu_update tests for toggles. If bits
    // of both are set, the forward step wins.
    if ((press & 0x22) != 0) {
        store_u32(rdram, last_choice_direction_word, 1);
        // Added as unsigned so that a huge value wraps round instead of overflowing a signed
        // integer.
        v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + 1);
        if (v == count) {
            v = lives ? count - 1 : 0;
        }
    } else if ((press & 0x11) != 0) {
        store_u32(rdram, last_choice_direction_word, static_cast<std::uint32_t>(-1));
        v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) - 1);
        if (v < (lives ? 1 : 0)) {
            v = count - 1;
        }
    } else {
        // menu_update calls this each frame the cursor rests on a choice item, so this is the
        // usual way out.
        return;
    }
    store_u32(rdram, value, static_cast<std::uint32_t>(v));
    if (const std::int32_t cue = load_s32(rdram, item + menu_item::cue); cue != -1) {
        // For a choice item the alternative label is a table of 8-byte entries, text address and
        // cue, indexed by the value.
        const std::uint32_t table = word(rdram, item + menu_item::alt_label);
        const std::int32_t entry_cue = table != 0 ? load_s32(rdram, table + 8 * static_cast<std::uint32_t>(v) + 4) : -1;
        if (entry_cue != -1) {
            value_cue(rdram, ctx, cue, entry_cue);
        } else {
            // Without a cue for the new entry, the item's own cue is played alone.
            call(rdram, ctx, by_address::play_sfx, cue, 0, 2, 0);
        }
    }
    modify_text(rdram, ctx, item, 32, 0);
    if (const std::uint32_t callback = word(rdram, item + menu_item::callback); callback != 0) {
        call_pointer(rdram, ctx, callback, value);
    }
}

void back(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t screen, std::uint32_t press) {
    std::uint32_t steps = 0;
    std::int32_t position = 0;
    for (std::uint32_t item = word(rdram, screen + menu_screen::first_item); item != 0;
         item = word(rdram, item + menu_item::next), ++position) {
        check_chain_step(rdram, ctx, steps);
        const std::uint32_t callback = word(rdram, item + menu_item::callback);
        // An item needs both the flag and a callback to count. The walk does not stop at the first
        // match, so several such items would run in chain order.
        if ((word(rdram, item + menu_item::flags) & MENU_ITEM_BACK) == 0 || callback == 0) {
            continue;
        }
        // The cursor is moved to the back item before its callback runs, so the callback sees the
        // same state as if the player had picked it.
        store_u32(rdram, screen + menu_screen::selected, static_cast<std::uint32_t>(position));
        store_u32(rdram, ms(menu_state::current_item), item);
        store_u32(rdram, shared(game_record::handled), press);
        call_pointer(rdram, ctx, callback, word(rdram, item + menu_item::value));
    }
}

// The value text of a choice item after its label.
void choice_value_text(std::uint8_t* rdram, cpu_context* ctx, GuestStackFrame& frame, std::uint32_t item, std::uint32_t offset) {
    const std::uint32_t value = checked_value_pointer(rdram, ctx, item);
    const std::int32_t v = load_s32(rdram, value);
    std::uint32_t text = 0;
    // Named choices take their text from the table in the alternative label and change it where it
    // lies, so those strings must be in writable memory.
    if ((word(rdram, item + menu_item::flags) & MENU_ITEM_NAMED_CHOICE) != 0) {
        text = word(rdram, word(rdram, item + menu_item::alt_label) + 8 * static_cast<std::uint32_t>(v));
        call(rdram, ctx, by_address::game_strlwr, text);
        call(rdram, ctx, by_address::digits_to_font_codes, text);
    } else if (v == top_value) {
        text = top_value_text;
    } else {
        // The number is written into the 16 bytes of menu_draw's frame; a 32-bit value needs at
        // most 11 characters and a terminator.
        text = frame.data();
        call(rdram, ctx, by_address::game_itoa, static_cast<std::uint32_t>(v + 1), text, 10);
        // Shifts the plain characters to the font's codes. Value 2 is shown as 3, whose code 51
        // becomes 173.
        for (std::uint32_t a = text; load_u8(rdram, a) != 0; ++a) {
            store_u8(rdram, a, static_cast<std::uint8_t>(load_u8(rdram, a) + 122));
        }
    }
    call(rdram, ctx, by_address::text_object_update_substring, word(rdram, item + menu_item::handle), offset, text);
}

} // namespace

// menu_open_screen(screen, camera reset): opens `screen` (0: the previous one).
TALVEX_ROUTINE(menu_open_screen) {
    std::uint32_t screen = a0(ctx);
    const std::uint32_t camera_reset = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    // menu_draw subtracts another 40000, so texts end up at -90000 in notes mode and at -80000
    // otherwise. The mode word must therefore be set before the screen is opened.
    store_u32(rdram, ms(menu_state::y_offset), static_cast<std::uint32_t>(load_s32(rdram, notes_mode_word) != 0 ? -50000 : -40000));
    // Clears the press in both players' records and the shared one, so the button that opened this
    // screen does not act on it as well.
    for (const std::uint32_t record : {players::player_record::at(0) + players::player_record::input,
             players::player_record::at(1) + players::player_record::input, game_record::base}) {
        store_u32(rdram, record + players::input_record::pressed_copy, 0);
        store_u32(rdram, record + players::input_record::direction_word, handled_all);
    }
    // Must come before the current screen is replaced, because closing finds the old texts through
    // it. With nothing open it returns at once.
    call(rdram, ctx, menu_leave_screen, 0, 0, 0);
    // Drops a fade-out that was still waiting, which would otherwise close the new screen.
    store_u32(rdram, ms(menu_state::transition), 0);
    store_u32(rdram, ms(menu_state::stamp), word(rdram, clock::now_word));
    if (screen == 0) {
        screen = word(rdram, ms(menu_state::previous));
        if (screen == 0) {
            korvalis::files::stop_with_message(rdram, ctx, "menu: there is no previous screen to open");
        }
    }
    // After opening A and then B, previous is A and last is B. Opening 0 now brings back A and
    // makes B the previous one, so repeated calls with 0 swap between the two.
    store_u32(rdram, ms(menu_state::previous), word(rdram, ms(menu_state::last)));
    store_u32(rdram, ms(menu_state::last), screen);
    store_u32(rdram, ms(menu_state::current), screen);
    store_u32(rdram, screen + menu_screen::selected, 0);
    // The first item flagged as default takes the cursor; without one it stays on the first item.
    std::uint32_t current = word(rdram, screen + menu_screen::first_item);
    std::uint32_t steps = 0;
    std::uint32_t position = 0;
    for (std::uint32_t item = current; item != 0; item = word(rdram, item + menu_item::next), ++position) {
        check_chain_step(rdram, ctx, steps);
        if ((word(rdram, item + menu_item::flags) & MENU_ITEM_DEFAULT) != 0) {
            current = item;
            store_u32(rdram, screen + menu_screen::selected, position);
            break;
        }
    }
    // Unlike the cursor moves, this does not wrap. If nothing selectable follows, the current item
    // becomes 0, which menu_update and menu_leave_screen allow for.
    while (skipped(rdram, current)) {
        check_chain_step(rdram, ctx, steps);
        current = word(rdram, current + menu_item::next);
    }
    store_u32(rdram, ms(menu_state::current_item), current);
    play_cue(rdram, ctx, screen + menu_screen::open_cue);
    if (camera_reset != 0) {
        call(rdram, ctx, by_address::camera_set_distance, 500.0f);
        // These three screens keep the camera's rotation and target, and just the distance is
        // changed.
        if (screen != pause_screen && screen != options_screen && screen != list_screen) {
            call(rdram, ctx, by_address::camera_set_rotation, 0, 0, 0);
            call(rdram, ctx, by_address::camera_set_target, 0.0f, 0.0f, 0.0f);
        }
    }
    // The target that menu_close_screen sets when it is asked to restore the camera. The third
    // part is copied as a raw word, which keeps the float's bits.
    store_f32(rdram, ms(menu_state::camera_target), 0.0f);
    store_f32(rdram, ms(menu_state::camera_target) + 4, 0.0f);
    store_u32(rdram, ms(menu_state::camera_target) + 8, word(rdram, menu_camera_z));
    if (load_s32(rdram, screen + menu_screen::model_flag) != 0) {
        // Does nothing when the model is already there, so it carries on undisturbed from one
        // model screen to the next.
        call(rdram, ctx, menu_model_create, 0, -90000, 7000);
    } else {
        call(rdram, ctx, menu_model_remove);
    }
    // Cleared after the old screen has used it. An object that should go away with the new screen
    // has to be registered after this call.
    store_u32(rdram, ms(menu_state::close_object), 0);
}

// menu_leave_screen(restore camera, remove model, next): closes the current
// screen at once (next 0), or after a fade-out that menu_update waits for.
TALVEX_ROUTINE(menu_leave_screen) {
    const std::uint32_t restore = a0(ctx);
    const std::uint32_t remove = a1(ctx);
    const std::uint32_t next = a2(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    if (word(rdram, ms(menu_state::current)) == 0) {
        return;
    }
    if (next == 0) {
        // A direct close also forgets a function that an earlier call left waiting for the
        // fade-out.
        store_u32(rdram, ms(menu_state::pending_next), 0);
        call(rdram, ctx, menu_close_screen, restore, remove);
        return;
    }
    store_u32(rdram, ms(menu_state::pending_next), next);
    // A screen with nothing selectable (an empty chain, every item skipped)
    // has no item to give the leaving look; it fades out all the same.
    if (const std::uint32_t item = word(rdram, ms(menu_state::current_item)); item != 0) {
        modify_text(rdram, ctx, item, 256, 0);
    }
    // The two choices are kept until the fade-out is over, when menu_update passes them to
    // menu_close_screen.
    store_u32(rdram, ms(menu_state::pending_restore), restore);
    store_u32(rdram, ms(menu_state::pending_remove), remove);
    // From now on menu_update handles neither buttons nor the idle time-out, and just waits for
    // the fade.
    store_u32(rdram, ms(menu_state::transition), 1);
    store_u32(rdram, ms(menu_state::stamp), word(rdram, clock::now_word));
    call(rdram, ctx, by_address::fade_out, 4);
}

// menu_close_screen(restore camera, remove model): closes the current screen.
TALVEX_ROUTINE(menu_close_screen) {
    const std::uint32_t restore = a0(ctx);
    const std::uint32_t remove = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t screen = word(rdram, ms(menu_state::current));
    if (screen == 0) {
        return;
    }
    if (load_s32(rdram, screen + menu_screen::title_handle) != -1) {
        // The handle's address is passed here, not the handle itself.
        call(rdram, ctx, by_address::text_object_destroy, screen + menu_screen::title_handle);
    }
    std::uint32_t steps = 0;
    for (std::uint32_t item = word(rdram, screen + menu_screen::first_item); item != 0; item = word(rdram, item + menu_item::next)) {
        check_chain_step(rdram, ctx, steps);
        if (load_s32(rdram, item + menu_item::handle) != -1) {
            call(rdram, ctx, by_address::text_object_destroy, item + menu_item::handle);
        }
    }
    // The model outlives the screen unless the caller asks for its removal, so the next screen can
    // go on using it.
    if (word(rdram, ms(menu_state::model)) != 0 && remove != 0) {
        call(rdram, ctx, menu_model_remove);
    }
    if (restore != 0) {
        call(rdram, ctx, by_address::camera_set_target, load_f32(rdram, ms(menu_state::camera_target)),
            load_f32(rdram, ms(menu_state::camera_target) + 4), load_f32(rdram, ms(menu_state::camera_target) + 8));
        call(rdram, ctx, by_address::camera_set_rotation, word(rdram, ms(menu_state::camera_rotation)),
            word(rdram, ms(menu_state::camera_rotation) + 4), word(rdram, ms(menu_state::camera_rotation) + 8));
    }
    if (const std::uint32_t object = word(rdram, ms(menu_state::close_object)); object != 0) {
        // Marks the registered object for removal, so that it disappears together with the screen.
        store_u8(rdram, object + object_record::remove, objects::remove_now);
    }
    // With no current screen, a second close does nothing and the per-frame routines stay idle.
    store_u32(rdram, ms(menu_state::current), 0);
}

// menu_update(): the menu's work of one frame.
TALVEX_ROUTINE(menu_update) {
    GuestStackFrame frame(rdram, ctx, 0);
    // Held for the whole frame, so a callback that opens another screen does not change the one
    // handled here.
    const std::uint32_t screen = word(rdram, ms(menu_state::current));
    if (screen == 0) {
        return;
    }
    if (load_s32(rdram, ms(menu_state::transition)) == 1) {
        // The level may have either sign: -3 keeps waiting, while -1, 0 and 1 count as finished.
        if (call(rdram, ctx, by_address::game_abs, load_s32(rdram, fade_level_word)).v0_s32() > 1) {
            return; // the fade-out still runs
        }
        if (const std::uint32_t next = word(rdram, ms(menu_state::pending_next)); next != 0) {
            call(rdram, ctx, get_function(static_cast<std::int32_t>(next)));
        }
        call(rdram, ctx, menu_close_screen, word(rdram, ms(menu_state::pending_restore)), word(rdram, ms(menu_state::pending_remove)));
        return;
    }
    const std::uint32_t press = word(rdram, shared(players::input_record::pressed_copy));
    const bool pad_screen_open = screen == pad_screen;
    // A press restarts the idle time, except on the pad screen, whose time runs from its opening
    // whatever the player does.
    if (press != 0 && !pad_screen_open) {
        store_u32(rdram, ms(menu_state::stamp), word(rdram, clock::now_word));
    }
    // The unsigned difference stays right when the clock wraps: now 0x10 and stamp 0xFFFFFFF0 give
    // 32.
    const std::uint32_t idle = word(rdram, clock::now_word) - word(rdram, ms(menu_state::stamp));
    if (idle > (pad_screen_open ? 5000u : 30000u)) {
        // The stamp is not renewed here, so the callback runs again on the next frame unless it
        // opens or leaves a screen or a button is pressed.
        if (const std::uint32_t callback = word(rdram, screen + menu_screen::idle_callback); callback != 0) {
            call(rdram, ctx, get_function(static_cast<std::int32_t>(callback)));
        }
    }
    // A screen without a selectable item ends here, before any text is touched.
    if (word(rdram, ms(menu_state::current_item)) == 0) {
        return;
    }
    {
        const std::uint32_t item = word(rdram, ms(menu_state::current_item));
        const std::uint32_t text = word(rdram, item + menu_item::handle);
        // Text flags 1, 2 and 4 exclude one another: leaving an item sets 4 and clears 1 and 2,
        // and the current item gets 2 and loses 1 and 4. The test keeps this from being repeated
        // while the flag is already set.
        if ((call(rdram, ctx, by_address::text_object_get_flags, text).v0_u32() & 2) == 0) {
            call(rdram, ctx, by_address::text_object_modify, text, 2, 5);
        }
        call(rdram, ctx, by_address::text_object_get_position, text, ms(menu_state::text_position));
    }
    if ((press & DIR_DOWN) != 0) {
        cursor_down(rdram, ctx, screen, press);
    }
    if ((press & DIR_UP) != 0) {
        cursor_up(rdram, ctx, screen, press);
    }
    // Read again because the cursor may have moved; the tests below then act on the new item in
    // the same frame.
    const std::uint32_t item = word(rdram, ms(menu_state::current_item));
    if (item == 0) {
        return;
    }
    const std::uint32_t flags = word(rdram, item + menu_item::flags);
    // A toggle has two states, so either direction flips it.
    if ((flags & MENU_ITEM_TOGGLE) != 0 && (press & 0x33) != 0) {
        toggle(rdram, ctx, item, press);
    }
    if ((flags & MENU_ITEM_CHOICE) != 0) {
        choice(rdram, ctx, item, press);
    }
    if ((press & (DIR_A | DIR_START)) != 0 || (word(rdram, shared(players::input_record::pressed)) & 0xF0) != 0) {
        const std::uint32_t callback = word(rdram, item + menu_item::callback);
        // An item without a callback still gives its sound and look when it is flagged selectable.
        if (callback != 0 || (flags & MENU_ITEM_SELECTABLE) != 0) {
            store_u32(rdram, shared(game_record::handled), press);
            play_cue(rdram, ctx, item + menu_item::cue);
            // Clears flags 2 and 4, so the next frame sets 2 afresh if the item is still current.
            // This comes before the callback, which may close the screen and destroy the text.
            modify_text(rdram, ctx, item, 0, 6);
            if (callback != 0) {
                call_pointer(rdram, ctx, callback, word(rdram, item + menu_item::value));
            }
        }
        // Activation ends the frame's work, so a B pressed at the same moment is not handled as
        // well.
        return;
    }
    if ((press & DIR_B) != 0) {
        back(rdram, ctx, screen, press);
    }
}

// menu_draw(): places the current screen's texts for this frame.
TALVEX_ROUTINE(menu_draw) {
    // 16 bytes hold a choice's number as text, and 11 argument words serve text_object_animate,
    // which takes 15 arguments, four of them in registers.
    GuestStackFrame frame(rdram, ctx, 16, 11);
    const std::uint32_t screen = word(rdram, ms(menu_state::current));
    if (screen == 0) {
        return;
    }
    const std::int32_t x = load_s32(rdram, screen + menu_screen::x) + load_s32(rdram, ms(menu_state::x_offset));
    const std::int32_t y = load_s32(rdram, ms(menu_state::y_offset)) - 40000;
    const std::int32_t z = load_s32(rdram, ms(menu_state::z_offset));
    const std::int32_t n = load_s32(rdram, notes_mode_word) != 0 ? 60 : 0;
    const std::uint32_t title = word(rdram, screen + menu_screen::title);
    call(rdram, ctx, by_address::digits_to_font_codes, title);
    // Given the address of the handle, which may still be -1; the line that places the text
    // therefore reads the handle afterwards.
    frame.call(by_address::text_object_show, screen + menu_screen::title_handle, title, 1500, 11, 0, 0);
    std::int32_t row = load_s32(rdram, screen + menu_screen::top_row);
    // One row is 130 units. With top row 100 and offset 0 the title lies at 13000 - 45500 =
    // -32500; in notes mode it is moved by 60 rows to -40300.
    frame.call(by_address::text_object_animate, word(rdram, screen + menu_screen::title_handle), x, y, (row - n) * 130 + z - 45500, 2278, 0,
        0, 2500, 0, 0, 0, 1, 1, 20, 180);
    const std::uint32_t current = word(rdram, ms(menu_state::current_item));
    std::uint32_t steps = 0;
    for (std::uint32_t item = word(rdram, screen + menu_screen::first_item); item != 0; item = word(rdram, item + menu_item::next)) {
        check_chain_step(rdram, ctx, steps);
        const std::uint32_t flags = word(rdram, item + menu_item::flags);
        const std::uint32_t alt = word(rdram, item + menu_item::alt_label);
        const std::uint32_t label = word(rdram, item + menu_item::label);
        // The item under the cursor shows its alternative label if it has one. A named choice is
        // left out, because there the field holds a table instead of a string.
        const std::uint32_t shown = item == current && alt != 0 && (flags & MENU_ITEM_NAMED_CHOICE) == 0 ? alt : label;
        call(rdram, ctx, by_address::digits_to_font_codes, shown);
        frame.call(by_address::text_object_show, item + menu_item::handle, shown, 1000, 11, 1, 0);
        const std::uint32_t text = word(rdram, item + menu_item::handle);
        if (item == current && load_u32(rdram, clock::frame_time) != 0) {
            // Starts an effect at random moments, with a chance that grows with the frame's
            // length: a frame time of 33 gives about 33 in 20000. Longer frames thus make up for
            // being fewer.
            const std::int32_t r = div_s32(call(rdram, ctx, by_address::game_random).v0_s32() >> 3, 20000).remainder;
            const std::uint32_t tag = call(rdram, ctx, by_address::text_object_get_flags, text).v0_u32();
            // A negative remainder becomes a huge unsigned number and fails the test. Flag 2 must
            // be set, and 16 not yet.
            if (static_cast<std::uint32_t>(r) < load_u32(rdram, clock::frame_time) && (tag & 2) != 0 && (tag & 16) == 0) {
                call(rdram, ctx, by_address::text_object_modify, text, 16, 0);
            }
        }
        if ((flags & MENU_ITEM_TOGGLE) != 0) {
            const std::uint32_t value = checked_value_pointer(rdram, ctx, item);
            const std::uint32_t length = call(rdram, ctx, by_address::game_strlen, label).v0_u32();
            // The state's text goes one place past the label, which leaves a gap between the two.
            // The low bit of the value selects the table entry, as in toggle.
            call(rdram, ctx, by_address::text_object_update_substring, text, length + 1,
                word(rdram, toggle_table + 8 * (word(rdram, value) & 1)));
        }
        if ((flags & MENU_ITEM_CHOICE) != 0 && (flags & MENU_ITEM_NO_VALUE_TEXT) == 0) {
            const std::uint32_t length = call(rdram, ctx, by_address::game_strlen, label).v0_u32();
            choice_value_text(rdram, ctx, frame, item, length + 1);
        }
        // Flag 2 marks the current item, so it gets colour 1 and the others 24.
        const std::uint32_t colour = (call(rdram, ctx, by_address::text_object_get_flags, text).v0_u32() & 2) != 0 ? 1 : 24;
        // Items start at the same row as the title but 6500 units, or 50 rows, further on: row 100
        // lies at 13000 - 39000 = -26000.
        frame.call(by_address::text_object_animate, text, x, y, row * 130 + z - 39000, 2278, 0, 0, 2500, 0, 0, 0, 1, 1, 32767, colour);
        // The step belongs to the item just placed and sets the distance to the one after it.
        row += load_s32(rdram, item + menu_item::row_step);
    }
}

// menu_init(): clears the menu state block.
TALVEX_ROUTINE(menu_init) {
    (void)ctx;
    // Zero stands for no screen, no item and no model alike. A model still on the stage would be
    // forgotten but not removed, so this is for start-up.
    for (std::uint32_t off = 0; off < menu_state::size; off += 4) {
        store_u32(rdram, ms(off), 0);
    }
}

// menu_model_create(x, y, z): the menu model when there is none.
TALVEX_ROUTINE(menu_model_create) {
    const std::int32_t x = static_cast<std::int32_t>(a0(ctx));
    const std::int32_t y = static_cast<std::int32_t>(a1(ctx));
    const std::int32_t z = static_cast<std::int32_t>(a2(ctx));
    GuestStackFrame frame(rdram, ctx, 12);
    // The state block has room for one model, so a second call leaves the first in place.
    if (word(rdram, ms(menu_state::model)) != 0) {
        return;
    }
    call(rdram, ctx, by_address::definition_instantiate, menu_model_definition(), 1);
    const std::uint32_t position = frame.data();
    store_u32(rdram, position, static_cast<std::uint32_t>(x));
    // The y argument is lowered by 40000: menu_open_screen passes -90000 and the model stands at
    // -130000.
    store_u32(rdram, position + 4, static_cast<std::uint32_t>(y - 40000));
    store_u32(rdram, position + 8, static_cast<std::uint32_t>(z));
    const std::uint32_t model = call(rdram, ctx, by_address::object_create, 9, menu_model_definition(), position).v0_u32();
    // Stored before the test, so a failed creation leaves 0 behind and the next model screen tries
    // again.
    store_u32(rdram, ms(menu_state::model), model);
    if (model == 0) {
        return;
    }
    // The scale follows the size field of the definition: 4096 gives 4096 * 300 / 40960 = 30.
    const std::int32_t size = load_s32(rdram, menu_model_definition() + 0x0C);
    call(rdram, ctx, by_address::instance_set_scale, load_s16(rdram, model + object_record::instance),
        static_cast<float>(mul32(size, 300)) / 40960.0f);
    // Animation 6 plays once as the entrance. Its end callback starts the rest animation, and from
    // there rest and idle animations call each other in turn.
    call(rdram, ctx, by_address::object_set_animation, model, 6, 1);
    arm_callback(rdram, ctx, model, address_of::menu_model_rest_anim);
    store_u32(rdram, ms(menu_state::text_position), 0);
    // Read again after arm_callback, which has just changed these flags; an older copy would undo
    // the arming.
    store_u32(rdram, model + object_record::flags, word(rdram, model + object_record::flags) & ~objects::flag_animation_frozen);
}

// menu_model_remove(): the menu model is removed and forgotten.
TALVEX_ROUTINE(menu_model_remove) {
    (void)ctx;
    if (const std::uint32_t model = word(rdram, ms(menu_state::model)); model != 0) {
        // The object is marked for removal, and its address is dropped at once so that the next
        // create call makes a new model.
        store_u8(rdram, model + object_record::remove, objects::remove_now);
        store_u32(rdram, ms(menu_state::model), 0);
    }
}

// menu_model_release(object): removes the object and forgets the menu model.
TALVEX_ROUTINE(menu_model_release) {
    store_u8(rdram, a0(ctx) + object_record::remove, objects::remove_now);
    store_u32(rdram, ms(menu_state::model), 0);
}

// menu_model_rest_anim(object): the rest animation, then an idle one.
TALVEX_ROUTINE(menu_model_rest_anim) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::object_set_animation, object, 0, 1);
    // Arming comes after the animation is set, so that the callback waits for the end of the new
    // one.
    arm_callback(rdram, ctx, object, address_of::menu_model_idle_anim);
}

// menu_model_idle_anim(object): one of the idle animations (animation 5 once
// the menu has been idle for long), then the rest animation.
TALVEX_ROUTINE(menu_model_idle_anim) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    std::uint32_t animation = 5;
    // Up to 15000 clock units after the stamp an animation is drawn at random; later it is number
    // 5. That is half the idle time most screens allow before their time-out.
    if (word(rdram, clock::now_word) - word(rdram, ms(menu_state::stamp)) <= 15000u) {
        // Treated as unsigned so that the remainder lies between 0 and 4, an index into the five
        // table bytes: 17 picks entry 2.
        const std::uint32_t r = static_cast<std::uint32_t>(call(rdram, ctx, by_address::game_random).v0_s32() >> 3);
        animation = load_u8(rdram, model_idle_animations + div_u32(r, 5).remainder);
    }
    call(rdram, ctx, by_address::object_set_animation, object, animation, 1);
    arm_callback(rdram, ctx, object, address_of::menu_model_rest_anim);
}

// menu_stub_identity(a0): v0 = a0.
TALVEX_ROUTINE(menu_stub_identity) {
    (void)rdram;
    ret_u32(ctx, a0(ctx));
}

// Builds a routine without arguments, so that it can serve as a callback. The 0 leaves the camera
// where it is.
#define MENU_GOTO(name, screen)                                                                                                            \
    TALVEX_ROUTINE(name) {                                                                                                                 \
        GuestStackFrame frame(rdram, ctx, 0);                                                                                              \
        call(rdram, ctx, menu_open_screen, screen, 0);                                                                                     \
    }

// The go-to functions: each opens its screen.
MENU_GOTO(menu_goto_8002573C, goto_screens[0])
MENU_GOTO(menu_goto_80025768, load_return_screen)
MENU_GOTO(menu_goto_800257C0, goto_screens[1])
MENU_GOTO(menu_goto_800257EC, pause_screen)
MENU_GOTO(menu_goto_80025844, goto_screens[2])
MENU_GOTO(menu_goto_80025870, load_return_screen)
MENU_GOTO(menu_goto_800259DC, goto_screens[3])
MENU_GOTO(menu_goto_80025BBC, main_menu_screen)
MENU_GOTO(menu_goto_80025BE8, pause_screen)
MENU_GOTO(menu_goto_80025C14, load_return_screen)
MENU_GOTO(menu_goto_80025CD0, load_return_screen)
MENU_GOTO(menu_goto_80025CFC, goto_screens[4])
MENU_GOTO(menu_goto_80025D28, load_return_screen)
MENU_GOTO(menu_goto_8002FC44, pause_screen)
MENU_GOTO(menu_goto_8002FC70, player_select_screen)

#undef MENU_GOTO

// menu_goto_8002FC08(): closes the current screen, then opens the options.
TALVEX_ROUTINE(menu_goto_8002FC08) {
    GuestStackFrame frame(rdram, ctx, 0);
    // With the screen already closed here, the leave call inside menu_open_screen finds nothing
    // current and returns at once.
    call(rdram, ctx, menu_leave_screen, 0, 0, 0);
    call(rdram, ctx, menu_open_screen, options_screen, 0);
}
