#include "harness/kit.h"
#include "harness/neighbours.h"

#include "translated/game/routines.h"

#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <set>

namespace harness {

using namespace talvex;

// ---- The routine lists by folder ---------------------------------------------

namespace {

// A null name ends a list, so scans need no length, and a list whose .inc file adds no rows is
// still a valid array.
struct ListedName {
    std::uint32_t address;
    const char* name;
    translated_func* routine = nullptr; // the translated routine, in the folder lists
};

// Turns a row of a folder's .inc file into address, name text and function pointer; rom_size is
// dropped. Since it takes &name, a listed routine must be declared and linked in.
#define TALVEX_GAME_ROUTINE(name, rom_size) ListedName {korvalis::address_of::name, #name, &name},
constexpr ListedName base_names[] = {
#include "translated/game/routines/base.inc"
    ListedName {0, nullptr}};
constexpr ListedName objects_names[] = {
#include "translated/game/routines/objects.inc"
    ListedName {0, nullptr}};
constexpr ListedName rendering_names[] = {
#include "translated/game/routines/rendering.inc"
    ListedName {0, nullptr}};
constexpr ListedName flow_names[] = {
#include "translated/game/routines/flow.inc"
    ListedName {0, nullptr}};
constexpr ListedName audio_names[] = {
#include "translated/game/routines/audio.inc"
    ListedName {0, nullptr}};
#undef TALVEX_GAME_ROUTINE
// Every named routine, translated or not.
#define TALVEX_ROUTINE_ADDRESS(address, name) ListedName {address, #name},
// These rows leave routine null, so the table serves name lookups; use_real_routines has to take
// its pointers from the folder lists.
constexpr ListedName named_routines[] = {
#include "translated/game/routines/addresses.inc"
    ListedName {0, nullptr}};
#undef TALVEX_ROUTINE_ADDRESS

struct Folder {
    std::string_view name;
    const ListedName* routines;
};
constexpr Folder folders[] = {
    {"base", base_names}, {"objects", objects_names}, {"rendering", rendering_names}, {"flow", flow_names}, {"audio", audio_names}};

// The first row wins if an address is listed twice. Address 0 does not match the end row, because
// the name is tested first.
const ListedName* find_listed(const ListedName* list, std::uint32_t address) {
    for (; list->name != nullptr; ++list) {
        if (list->address == address) {
            return list;
        }
    }
    return nullptr;
}

// The folder of the test file: translated/tests/<folder>/..., or empty.
std::string_view test_folder(const std::source_location& where) {
    const std::string_view file = where.file_name();
    // The last match counts, so a checkout below some other tests/ directory still works:
    // /tests/x/translated/tests/base/pool.cpp leaves base/pool.cpp after the 6 matched characters,
    // which gives base. A file directly in tests/ has no further slash and yields an empty folder.
    const std::size_t tests = file.rfind("tests/");
    if (tests == std::string_view::npos) {
        return {};
    }
    const std::string_view rest = file.substr(tests + 6);
    const std::size_t slash = rest.find('/');
    return slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
}

} // namespace

std::string_view routine_folder(std::uint32_t address) {
    for (const Folder& f : folders) {
        if (find_listed(f.routines, address) != nullptr) {
            return f.name;
        }
    }
    return {};
}

std::string_view routine_name(std::uint32_t address) {
    const ListedName* r = find_listed(named_routines, address);
    return r != nullptr ? r->name : std::string_view();
}

// ---- Trace ----------------------------------------------------------------------

namespace {

// A fake's call is kept as its name and arguments and made into its line
// only when the trace is read (each entry once): long played runs make
// hundreds of thousands of calls whose lines nobody reads.
struct TraceEntry {
    std::string line;
    const std::string* name = nullptr; // a call not yet formatted
    std::vector<std::uint32_t> args;
};

// Guards g_trace and g_trace_formatted together, since fakes may append from game threads while
// the test thread reads.
std::mutex g_trace_mutex;
std::vector<TraceEntry> g_trace;
std::size_t g_trace_formatted = 0; // entries before this index hold their line

// The fakes' names for the trace's entries, kept for the program's life, so
// that an entry outlives the fake that made it.
const std::string* trace_name(const std::string& name) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> names;
    std::lock_guard lock(mutex);
    // Set nodes do not move when more names are inserted, so the pointer stays valid, and a
    // repeated name gives back the same pointer.
    return &*names.insert(name).first;
}

void trace_call(const std::string* name, std::vector<std::uint32_t> args) {
    std::lock_guard lock(g_trace_mutex);
    g_trace.push_back(TraceEntry {{}, name, std::move(args)});
}

// Small magnitudes read as signed numbers, the rest as hex: 0xFFFFFFFF becomes -1 and 65535 stays
// decimal, but 65536 becomes 0x00010000. Tests compare this text, so moving the limit changes
// their expected traces.
std::string format_value(std::uint32_t v) {
    const auto s = static_cast<std::int32_t>(v);
    if (s > -65536 && s < 65536) {
        return std::to_string(s);
    }
    char buf[12];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

} // namespace

std::string format_call(std::string_view name, std::span<const std::uint32_t> args) {
    std::string line(name);
    line += "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        line += (i == 0 ? "" : ", ") + format_value(args[i]);
    }
    return line + ")";
}

void trace_line(std::string line) {
    std::lock_guard lock(g_trace_mutex);
    g_trace.push_back(TraceEntry {std::move(line), nullptr, {}});
}

// Formats the entries added since the last read, then copies out the lines. The entries are
// globals, which lets a const method update them; an entry's arguments are released once its line
// exists.
Lines Kit::trace() const {
    std::lock_guard lock(g_trace_mutex);
    for (; g_trace_formatted < g_trace.size(); ++g_trace_formatted) {
        TraceEntry& entry = g_trace[g_trace_formatted];
        if (entry.name != nullptr) {
            entry.line = format_call(*entry.name, entry.args);
            entry.name = nullptr;
            entry.args = {};
        }
    }
    Lines lines;
    lines.reserve(g_trace.size());
    for (const TraceEntry& entry : g_trace) {
        lines.push_back(entry.line);
    }
    return lines;
}

void Kit::clear_trace() {
    std::lock_guard lock(g_trace_mutex);
    g_trace.clear();
    // Must go back together with the vector: a stale index would make trace() skip new calls and
    // return empty lines for them.
    g_trace_formatted = 0;
}

// ---- Fake -------------------------------------------------------------------------

struct Fake::State {
    std::string name;
    const std::string* traced_name = nullptr; // the name the trace keeps
    int arg_count = 0;
    FakeBody behaviour;
    std::vector<FakeBody> effects;
    std::vector<std::uint32_t> results;
    bool has_results = false;
    // Guards calls alone. Behaviour, effects and results are read without it, so script them
    // before game threads can reach the fake.
    mutable std::mutex mutex;
    std::vector<std::vector<std::uint32_t>> calls;

    void run(std::uint8_t* rdram, cpu_context* ctx) {
        std::vector<std::uint32_t> args;
        for (int i = 0; i < arg_count; ++i) {
            args.push_back(arg_u32(rdram, ctx, i));
        }
        std::size_t n;
        {
            // Released before the behaviour runs, because that may call the same fake again or ask
            // for calls(), and the mutex is not recursive. n is taken under the lock so that
            // concurrent calls get different numbers.
            std::lock_guard lock(mutex);
            calls.push_back(args);
            n = calls.size();
        }
        // Logged before the behaviour, so calls to other fakes made from inside it appear after
        // this one in the trace.
        trace_call(traced_name, std::move(args));
        if (behaviour) {
            behaviour(rdram, ctx);
        }
        for (const FakeBody& effect : effects) {
            effect(rdram, ctx);
        }
        // Comes last and so overrides a v0 set by the behaviour or an effect. n counts from 1:
        // with results 5 and 7, call 2 picks index 1 and call 3 picks min(3, 2) - 1 = 1, giving 7
        // again. An empty list leaves v0 alone.
        if (has_results && !results.empty()) {
            ret_u32(ctx, results[std::min(n, results.size()) - 1]);
        }
    }
};

Fake& Fake::returns(std::uint32_t v0) {
    return returns_each({v0});
}
// Replaces an earlier script without restarting the call count: after one call, returns_each({5,
// 7}) makes the next call return 7.
Fake& Fake::returns_each(std::vector<std::uint32_t> results) {
    state_->results = std::move(results);
    state_->has_results = true;
    return *this;
}
Fake& Fake::instead(FakeBody behaviour) {
    state_->behaviour = std::move(behaviour);
    return *this;
}
Fake& Fake::then(FakeBody effect) {
    state_->effects.push_back(std::move(effect));
    return *this;
}
std::size_t Fake::calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls.size();
}
std::vector<std::vector<std::uint32_t>> Fake::arguments() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

// ---- Installing stand-ins ------------------------------------------------------------

namespace {

// Fakes: a fixed set of plain functions, each forwarding to its slot.
// Room for every neighbour fake at once (fake_all_neighbours) and a test's
// own stand-ins.
constexpr std::size_t fake_slot_count = 256;
std::array<FakeBody, fake_slot_count> g_fake_bodies;
std::size_t g_fakes_used = 0;

// The function table takes plain function pointers, which carry no state, so the slot number is
// compiled into a separate instance per slot. A call into an emptied slot throws
// std::bad_function_call.
template <std::size_t N>
void fake_thunk(std::uint8_t* rdram, cpu_context* ctx) {
    g_fake_bodies[N](rdram, ctx);
}
template <std::size_t... N>
constexpr std::array<translated_func*, sizeof...(N)> make_thunks(std::index_sequence<N...>) {
    return {&fake_thunk<N>...};
}
constexpr auto fake_thunks = make_thunks(std::make_index_sequence<fake_slot_count>());

} // namespace

// Checks the calling test's folder against the folder that lists the address. A test in
// tests/objects/ may not fake an objects routine but may fake an audio one. Files outside a
// routine folder, such as those in harness/, pass with any address.
bool Kit::may_fake(std::uint32_t address, const std::source_location& where) {
    const std::string_view folder = test_folder(where);
    if (folder.empty() || routine_folder(address) != folder) {
        return true;
    }
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "a fake at " << format_value(address) << " (" << routine_name(address) << ") would never be met: it is a " << folder
        << " routine, and " << folder
        << " code calls it directly. Test its caller with the real routine, or use fake_indirect when the code under "
           "test reaches it only through a stored routine address.";
    return false;
}

// Takes a fresh slot each time, even for an address already faked, so repeated fakes count towards
// the limit. When the slots run out the test fails and the address keeps what it had.
void Kit::install(std::uint32_t address, FakeBody body) {
    if (g_fakes_used == fake_slot_count) {
        ADD_FAILURE() << "too many fakes in one test";
        return;
    }
    const std::size_t slot = g_fakes_used++;
    g_fake_bodies[slot] = std::move(body);
    overlays::add_loaded_function(static_cast<std::int32_t>(address), fake_thunks[slot]);
}

void Kit::fake(std::uint32_t address, FakeBody body, std::source_location where) {
    if (may_fake(address, where)) {
        install(address, std::move(body));
    }
}

void Kit::fake_indirect(std::uint32_t address, FakeBody body) {
    install(address, std::move(body));
}

// The log lives behind a unique_ptr, so the returned reference and the pointer in the lambda
// survive growth of recordings_. Both end with reset_kit. If the address is refused, the log
// simply stays empty.
std::vector<Kit::RecordedCall>& Kit::record_calls(std::uint32_t address, std::source_location where) {
    recordings_.push_back(std::make_unique<std::vector<RecordedCall>>());
    auto* log = recordings_.back().get();
    fake(
        address,
        [log](std::uint8_t*, cpu_context* ctx) {
            log->push_back({{a0(ctx), a1(ctx), a2(ctx), a3(ctx)}});
        },
        where);
    return *log;
}

// The slot's body shares the State with the handle, so results and effects chained after this
// returns still reach the installed fake. A refused address still gives a usable handle, whose
// call count stays 0.
Fake& Kit::fake_routine(std::string name, std::uint32_t address, int arg_count, FakeBody behaviour, std::source_location where) {
    fakes_.push_back(std::make_unique<Fake>());
    Fake& f = *fakes_.back();
    f.state_ = std::make_shared<Fake::State>();
    f.state_->name = std::move(name);
    f.state_->traced_name = trace_name(f.state_->name);
    f.state_->arg_count = arg_count;
    f.state_->behaviour = std::move(behaviour);
    if (may_fake(address, where)) {
        install(address, [state = f.state_](std::uint8_t* rdram, cpu_context* ctx) { state->run(rdram, ctx); });
    }
    return f;
}

Fake& Kit::fake_neighbour(std::uint32_t address, std::source_location where) {
    const Neighbour* n = find_neighbour(address);
    if (n == nullptr) {
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
            << "no neighbour fake is registered for " << format_value(address) << " (" << routine_name(address) << ")";
        return fake_routine(std::string(routine_name(address)), address, 4, {}, where);
    }
    return fake_routine(n->name, n->address, n->arg_count, n->behaviour, where);
}

// Builds the fake by hand because fake_routine would run the may_fake check, which rejects the
// own-folder addresses this is meant for.
Fake& Kit::fake_neighbour_indirect(std::uint32_t address) {
    const Neighbour* n = find_neighbour(address);
    if (n == nullptr) {
        ADD_FAILURE() << "no neighbour fake is registered for " << format_value(address) << " (" << routine_name(address) << ")";
        return fake_routine(std::string(routine_name(address)), address, 4);
    }
    fakes_.push_back(std::make_unique<Fake>());
    Fake& f = *fakes_.back();
    f.state_ = std::make_shared<Fake::State>();
    f.state_->name = n->name;
    f.state_->traced_name = trace_name(f.state_->name);
    f.state_->arg_count = n->arg_count;
    f.state_->behaviour = n->behaviour;
    install(address, [state = f.state_](std::uint8_t* rdram, cpu_context* ctx) { state->run(rdram, ctx); });
    return f;
}

void Kit::fake_neighbours(std::initializer_list<std::uint32_t> addresses, std::source_location where) {
    for (std::uint32_t a : addresses) {
        fake_neighbour(a, where);
    }
}

// Own-folder routines are skipped up front; passing them to fake_routine would fail the test
// through may_fake.
void Kit::fake_all_neighbours(std::source_location where) {
    const std::string_view folder = test_folder(where);
    for (const Neighbour* n : all_neighbours()) {
        if (!folder.empty() && routine_folder(n->address) == folder) {
            continue;
        }
        fake_routine(n->name, n->address, n->arg_count, n->behaviour, where);
    }
}

void Kit::fake_neighbours_outside(std::string_view folder) {
    for (const Neighbour* n : all_neighbours()) {
        if (routine_folder(n->address) != folder) {
            // The location defaults to this harness file, whose folder lists no routines, so the
            // may_fake check passes and the folder argument alone decides.
            fake_routine(n->name, n->address, n->arg_count, n->behaviour);
        }
    }
}

// Registers the real functions directly, without using slots. It must follow the fakes it is to
// replace; an unknown folder name changes nothing.
void Kit::use_real_routines(std::string_view folder) {
    for (const Folder& f : folders) {
        if (f.name != folder) {
            continue;
        }
        for (const ListedName* r = f.routines; r->name != nullptr; ++r) {
            overlays::add_loaded_function(static_cast<std::int32_t>(r->address), r->routine);
        }
    }
}

// Slot bodies go before recordings_, because record_calls bodies hold raw pointers into those
// logs. Fake and log references held by a test are invalid afterwards.
void Kit::reset_kit() {
    reset_neighbour_states();
    for (auto& body : g_fake_bodies) {
        body = nullptr;
    }
    g_fakes_used = 0;
    recordings_.clear();
    fakes_.clear();
    clear_trace();
}

// ---- The neighbour registry -----------------------------------------------------------

namespace {
// Built on first use, so a NeighbourList at namespace scope finds the map ready whatever the order
// of static initialisation.
std::map<std::uint32_t, Neighbour>& registry() {
    static std::map<std::uint32_t, Neighbour> r;
    return r;
}
std::vector<std::string>& registry_errors() {
    static std::vector<std::string> e;
    return e;
}
} // namespace

// The first entry for an address stays. A duplicate is kept as text, since a list may be
// constructed before a test is running, and find_neighbour reports it as a failure on each lookup.
NeighbourList::NeighbourList(std::initializer_list<Neighbour> fakes) {
    for (const Neighbour& n : fakes) {
        if (!registry().emplace(n.address, n).second) {
            registry_errors().push_back(std::string("two neighbour fakes for ") + n.name);
        }
    }
}

namespace {
std::vector<void (*)()>& neighbour_state_resets() {
    static std::vector<void (*)()> r;
    return r;
}
} // namespace

NeighbourState::NeighbourState(void (*reset)()) {
    neighbour_state_resets().push_back(reset);
}

void reset_neighbour_states() {
    for (const auto reset : neighbour_state_resets()) {
        reset();
    }
}

const Neighbour* find_neighbour(std::uint32_t address) {
    for (const std::string& e : registry_errors()) {
        ADD_FAILURE() << e;
    }
    const auto it = registry().find(address);
    return it == registry().end() ? nullptr : &it->second;
}

// Comes out in ascending address order, so fakes are installed in the same order whatever order
// the lists were constructed in.
std::vector<const Neighbour*> all_neighbours() {
    std::vector<const Neighbour*> out;
    for (const auto& [address, n] : registry()) {
        out.push_back(&n);
    }
    return out;
}

} // namespace harness
