// The console SDK's Controller Pak routines, working on the emulated pak.
#include "game/controller_pak.h"

#include "talvex/guest_memory.h"
#include "talvex/translated.h"

#include <algorithm>
#include <cstring>
#include <optional>

using namespace game;
using namespace talvex;

namespace {

// The pak handle's fields.
constexpr std::uint32_t handle_status = 0x0;
constexpr std::uint32_t handle_queue = 0x4;
constexpr std::uint32_t handle_channel = 0x8;

// The note state record's fields.
constexpr std::uint32_t state_length = 0x00;
constexpr std::uint32_t state_game_code = 0x04;
constexpr std::uint32_t state_company_code = 0x08;
constexpr std::uint32_t state_extension = 0x0A;
constexpr std::uint32_t state_name = 0x0E;

// Answers a call with the result a test scripted for the routine, if any.
bool answer_injected(cpu_context* ctx, PakRoutine routine) {
    if (const auto injected = take_injected_pak_result(routine)) {
        ret_u32(ctx, *injected);
        return true;
    }
    return false;
}

// Takes the pak lock for a routine given a handle in a0 and loads the notes
// on first use. A handle of another controller has no pak: the call answers
// pak_no_pak at once and the routine has nothing more to do; so does a call
// answered with a result a test scripted.
class PakCall {
public:
    PakCall(std::uint8_t* rdram, cpu_context* ctx, PakRoutine routine) : lock_(controller_pak_mutex()) {
        if (answer_injected(ctx, routine)) {
            answered_ = true;
            return;
        }
        if (load_u32(rdram, a0(ctx) + handle_channel) != 0) {
            answered_ = true;
            ret_u32(ctx, pak_no_pak);
            return;
        }
        if (!controller_pak_loaded()) {
            load_controller_pak();
        }
    }
    bool answered() const { return answered_; }

private:
    std::lock_guard<std::mutex> lock_;
    bool answered_ = false;
};

// A note's identity as the game passes it.
struct NoteId {
    std::uint16_t company_code;
    std::uint32_t game_code;
    std::array<std::uint8_t, 16> name;
    std::array<std::uint8_t, 4> extension;
};

// Reads the identity from its arguments; nothing when the name or extension
// lies outside usable guest memory.
std::optional<NoteId> read_note_id(std::uint8_t* rdram, cpu_context* ctx) {
    NoteId id {};
    id.company_code = static_cast<std::uint16_t>(arg_u32(rdram, ctx, 1));
    id.game_code = arg_u32(rdram, ctx, 2);
    if (!copy_from_guest(rdram, arg_u32(rdram, ctx, 3), id.name.data(), id.name.size()) ||
        !copy_from_guest(rdram, arg_u32(rdram, ctx, 4), id.extension.data(), id.extension.size())) {
        return std::nullopt;
    }
    return id;
}

bool matches(const ControllerPakNote& note, const NoteId& id) {
    return note.used && note.company_code == id.company_code && note.game_code == id.game_code && note.name == id.name &&
           note.extension == id.extension;
}

// The lowest-numbered note matching `id`, or -1.
int find_note(const NoteId& id) {
    const ControllerPakNotes& notes = controller_pak_notes();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (matches(notes[i], id)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The lowest-numbered note matching the identity in the arguments, or -1
// (also when the identity cannot be read).
int find_note_of_args(std::uint8_t* rdram, cpu_context* ctx) {
    const auto id = read_note_id(rdram, ctx);
    return id ? find_note(*id) : -1;
}

// Note `number` when it is in use; nothing for an unused note or a number
// past the directory.
ControllerPakNote* used_note(std::uint32_t number) {
    if (number >= pak_note_count) {
        return nullptr;
    }
    ControllerPakNote& note = controller_pak_notes()[number];
    return note.used ? &note : nullptr;
}

void result(cpu_context* ctx, std::uint32_t code) {
    ret_u32(ctx, code);
}

// A PakCall of a routine on the note its arguments name: when there is no
// such note (or its identity lies outside usable guest memory) the call
// answers pak_invalid, and the routine has nothing more to do.
class NoteCall {
public:
    NoteCall(std::uint8_t* rdram, cpu_context* ctx, PakRoutine routine) : call_(rdram, ctx, routine) {
        if (call_.answered()) {
            return;
        }
        number_ = find_note_of_args(rdram, ctx);
        if (number_ < 0) {
            result(ctx, pak_invalid);
        }
    }
    bool answered() const { return call_.answered() || number_ < 0; }
    // The note's number, once the call is not answered.
    int number() const { return number_; }

private:
    PakCall call_;
    int number_ = -1;
};

} // namespace

TALVEX_ROUTINE(guest_pak_is_plugged) {
    store_u8(rdram, a1(ctx), 1);
    result(ctx, pak_ok);
}

TALVEX_ROUTINE(guest_pak_init) {
    std::lock_guard lock(controller_pak_mutex());
    if (answer_injected(ctx, PakRoutine::init)) {
        return;
    }
    if (a2(ctx) != 0) {
        result(ctx, pak_no_pak);
        return;
    }
    const std::uint32_t handle = a1(ctx);
    store_u32(rdram, handle + handle_status, 1);
    store_u32(rdram, handle + handle_queue, a0(ctx));
    store_u32(rdram, handle + handle_channel, 0);
    if (!controller_pak_loaded()) {
        load_controller_pak();
    }
    result(ctx, pak_ok);
}

TALVEX_ROUTINE(pak_stub_zero_talvex) {
    (void)rdram;
    result(ctx, pak_ok);
}

TALVEX_ROUTINE(guest_pak_find_file) {
    const NoteCall call(rdram, ctx, PakRoutine::find_file);
    if (call.answered()) {
        return;
    }
    store_u32(rdram, arg_u32(rdram, ctx, 5), static_cast<std::uint32_t>(call.number()));
    result(ctx, pak_ok);
}

TALVEX_ROUTINE(guest_pak_allocate_file) {
    const PakCall call(rdram, ctx, PakRoutine::allocate_file);
    if (call.answered()) {
        return;
    }
    const std::int32_t size = arg_s32(rdram, ctx, 5);
    const auto id = read_note_id(rdram, ctx);
    if (size <= 0 || !id) {
        result(ctx, pak_invalid);
        return;
    }
    if (find_note(*id) >= 0) {
        result(ctx, pak_note_exists);
        return;
    }
    // Whole pages, counted in 64 bits: a size near the top of the signed
    // range must not wrap into a small one.
    const std::uint64_t pages = (static_cast<std::uint64_t>(size) + pak_page_bytes - 1) / pak_page_bytes;
    if (pages + controller_pak_used_pages() > pak_page_count) {
        result(ctx, pak_no_free_pages);
        return;
    }
    ControllerPakNotes& notes = controller_pak_notes();
    std::size_t number = 0;
    while (number < notes.size() && notes[number].used) {
        ++number;
    }
    if (number == notes.size()) {
        result(ctx, pak_directory_full);
        return;
    }
    ControllerPakNote& note = notes[number];
    note.used = true;
    note.company_code = id->company_code;
    note.game_code = id->game_code;
    note.name = id->name;
    note.extension = id->extension;
    note.data.assign(static_cast<std::size_t>(pages) * pak_page_bytes, 0);
    // A save that fails only prints: the note is in the table, the game's
    // next step (its own search, then a write into the note) works on it, and
    // that write reports whether the file took the pak.
    save_controller_pak();
    store_u32(rdram, arg_u32(rdram, ctx, 6), static_cast<std::uint32_t>(number));
    result(ctx, pak_ok);
}

TALVEX_ROUTINE(guest_pak_read_write_file) {
    const PakCall call(rdram, ctx, PakRoutine::read_write_file);
    if (call.answered()) {
        return;
    }
    const std::uint32_t number = a1(ctx);
    const bool write = (a2(ctx) & 0xFF) == 1;
    const std::int32_t offset = arg_s32(rdram, ctx, 3);
    const std::int32_t size = arg_s32(rdram, ctx, 4);
    const std::uint32_t buffer = arg_u32(rdram, ctx, 5);
    ControllerPakNote* const note = used_note(number);
    if (note == nullptr || offset < 0 || size < 0) {
        result(ctx, pak_invalid);
        return;
    }
    // Both non-negative: their sum fits in 64 bits without wrapping.
    const std::uint64_t end = static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(size);
    if (end > note->data.size() || (size > 0 && !guest_range_usable(buffer, static_cast<std::uint64_t>(size)))) {
        result(ctx, pak_invalid);
        return;
    }
    if (size > 0) {
        std::uint8_t* data = note->data.data() + offset;
        if (write) {
            copy_from_guest(rdram, buffer, data, static_cast<std::size_t>(size));
        } else {
            copy_to_guest(rdram, buffer, data, static_cast<std::size_t>(size));
        }
    }
    // The bytes stay in the table either way (the next save that succeeds
    // writes them), but a write the file did not take is not reported as
    // done: the game then shows that its save failed.
    if (write && !save_controller_pak()) {
        result(ctx, pak_write_failed);
        return;
    }
    result(ctx, pak_ok);
}

TALVEX_ROUTINE(guest_pak_free_blocks) {
    const PakCall call(rdram, ctx, PakRoutine::free_blocks);
    if (call.answered()) {
        return;
    }
    // A pak file may hold more pages than the pak (the file is the user's):
    // the pak is then full rather than showing a wrapped-around free count.
    const std::uint32_t used_pages = std::min(controller_pak_used_pages(), pak_page_count);
    store_u32(rdram, a1(ctx), pak_capacity_bytes - pak_page_bytes * used_pages);
    result(ctx, pak_ok);
}

TALVEX_ROUTINE(guest_pak_delete_file) {
    const NoteCall call(rdram, ctx, PakRoutine::delete_file);
    if (call.answered()) {
        return;
    }
    controller_pak_notes()[static_cast<std::size_t>(call.number())] = ControllerPakNote {};
    // A save that fails only prints: the note is gone from the table (the
    // game rebuilds its list from it), and the next save that succeeds drops
    // it from the file.
    save_controller_pak();
    result(ctx, pak_ok);
}

TALVEX_ROUTINE(guest_pak_file_state) {
    const PakCall call(rdram, ctx, PakRoutine::file_state);
    if (call.answered()) {
        return;
    }
    const ControllerPakNote* const note = used_note(a1(ctx));
    if (note == nullptr) {
        result(ctx, pak_invalid);
        return;
    }
    const std::uint32_t record = a2(ctx);
    store_u32(rdram, record + state_length, static_cast<std::uint32_t>(note->data.size()));
    store_u32(rdram, record + state_game_code, note->game_code);
    store_u16(rdram, record + state_company_code, note->company_code);
    for (std::uint32_t i = 0; i < note->extension.size(); ++i) {
        store_u8(rdram, record + state_extension + i, note->extension[i]);
    }
    for (std::uint32_t i = 0; i < note->name.size(); ++i) {
        store_u8(rdram, record + state_name + i, note->name[i]);
    }
    result(ctx, pak_ok);
}

TALVEX_ROUTINE(guest_pak_num_files) {
    const PakCall call(rdram, ctx, PakRoutine::num_files);
    if (call.answered()) {
        return;
    }
    std::uint32_t used = 0;
    for (const ControllerPakNote& note : controller_pak_notes()) {
        used += note.used ? 1 : 0;
    }
    store_u32(rdram, a1(ctx), static_cast<std::uint32_t>(pak_note_count));
    store_u32(rdram, a2(ctx), used);
    result(ctx, pak_ok);
}
