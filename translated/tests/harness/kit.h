#pragma once
// Stand-ins for the routines a test does not run: the fixtures' `fake`
// family, the neighbour fakes and the one ordered trace of their calls.
// Both fixtures (TranslatedTest, GameThreadsTest) are a Kit.
//
//   fake_neighbour(korvalis::address_of::object_create).returns(0);   // the pool is full
//   fake_neighbour(korvalis::address_of::play_sfx);
//   call(routine_under_test);
//   EXPECT_EQ(trace(), (Lines {"object_create(2, 0x80240000, 0x80200000)", "play_sfx(0, 0, 1, 0)"}));
//
// - `fake(address, body)`: an untraced stand-in (the body does everything).
// - `fake_routine(name, address, args, behaviour)`: a traced one; the trace
//   shows `name(a0, a1, ...)` with `args` arguments (a0..a3, then the words
//   at the caller's sp + 16 ...), then the behaviour runs.
// - `fake_neighbour(address)`: the traced stand-in registered for a routine
//   of another subsystem (harness/neighbours.h), with the default behaviour
//   its description gives; `fake_all_neighbours()` installs every one.
// Each returns a Fake handle that scripts results and effects.
//
// A routine of the test's own folder is called directly by the folder's code
// (translated/NOTES.md), so a fake at its address would never be met: once
// such a routine is translated, `fake` (and the other stand-ins) at its
// address fail the test, naming it. The folder is taken from the calling
// test's file (translated/tests/<folder>/...). `fake_indirect` is for the
// cases where that is wrong: a routine the code under test reaches only
// through get_function (a stored behaviour or callback word, a jump through
// the function table, or a call kept on the forwarder so that a mod can
// replace the routine, as the calls of the game's silent print debug_print).
//
// Argument values in the trace: signed decimal when between -65535 and
// 65535, otherwise 0x and eight hex digits.
//
// Threads: fakes may run on game threads; the trace and the call counts are
// guarded. Installing fakes is for the test thread before the code runs.

#include "talvex/cpu_context.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

using FakeBody = std::function<void(std::uint8_t* rdram, cpu_context* ctx)>;
using Lines = std::vector<std::string>;

// "name(a0, a1, ...)" with the trace's number format.
std::string format_call(std::string_view name, std::span<const std::uint32_t> args);
// The same for arguments written out in place: line("name", {a0, a1}).
inline std::string line(std::string_view name, std::initializer_list<std::uint32_t> args) {
    return format_call(name, std::span<const std::uint32_t>(args.begin(), args.size()));
}
// Appends a line to the trace (for stand-ins that are not routines at an
// address, such as the audio microcode or the pads' rumble).
void trace_line(std::string line);

// A traced stand-in. Each call: trace line, then the behaviour (default or
// `instead`), then the `then` effects, then the scripted result, if any, in v0.
class Fake {
public:
    Fake& returns(std::uint32_t v0);
    Fake& returns(std::int32_t v0) { return returns(static_cast<std::uint32_t>(v0)); }
    // One result per call, in order; the last one repeats.
    Fake& returns_each(std::vector<std::uint32_t> results);
    Fake& instead(FakeBody behaviour);
    Fake& then(FakeBody effect);

    std::size_t calls() const;
    // The traced arguments of every call so far.
    std::vector<std::vector<std::uint32_t>> arguments() const;

private:
    friend class Kit;
    struct State;
    std::shared_ptr<State> state_;
};

class Kit {
public:
    struct RecordedCall {
        std::uint32_t a[4];
    };

    // Untraced stand-in for the rest of the test.
    void fake(std::uint32_t address, FakeBody body, std::source_location where = std::source_location::current());
    // A stand-in at a routine of the test's own folder that the code under
    // test reaches only through get_function (see the top of this file).
    void fake_indirect(std::uint32_t address, FakeBody body);
    // A stand-in that records a0..a3 of every call.
    std::vector<RecordedCall>& record_calls(std::uint32_t address, std::source_location where = std::source_location::current());

    Fake& fake_routine(std::string name, std::uint32_t address, int arg_count, FakeBody behaviour = {},
        std::source_location where = std::source_location::current());
    Fake& fake_neighbour(std::uint32_t address, std::source_location where = std::source_location::current());
    // The registered neighbour fake at a routine of the test's own folder that
    // the code under test reaches only through get_function (its forwarder),
    // as `fake_indirect`.
    Fake& fake_neighbour_indirect(std::uint32_t address);
    void fake_neighbours(std::initializer_list<std::uint32_t> addresses, std::source_location where = std::source_location::current());
    // Every registered neighbour fake, except routines of the test's own
    // folder that are translated (the real ones run).
    void fake_all_neighbours(std::source_location where = std::source_location::current());
    // The same for fixtures of `folder`'s tests that live in the harness.
    void fake_neighbours_outside(std::string_view folder);

    // Every translated routine of `folder` back at its address, over the
    // stand-ins a fixture of another folder put there (a test that runs two
    // folders' code together).
    void use_real_routines(std::string_view folder);

    // The trace so far (every traced fake's calls, in order), and a fresh start.
    Lines trace() const;
    void clear_trace();

protected:
    // Forgets every stand-in and the trace; fixtures call it when a test ends.
    void reset_kit();

private:
    // False (with a test failure naming the routine) when `address` is a
    // translated routine of the folder `where` lies in.
    static bool may_fake(std::uint32_t address, const std::source_location& where);
    void install(std::uint32_t address, FakeBody body);

    std::vector<std::unique_ptr<std::vector<RecordedCall>>> recordings_;
    std::vector<std::unique_ptr<Fake>> fakes_;
};

// The folder (base, objects, rendering, flow, audio) whose routine list holds
// `address`, or empty for pending and unknown addresses.
std::string_view routine_folder(std::uint32_t address);
// The routine's name from the lists, or empty.
std::string_view routine_name(std::uint32_t address);

} // namespace harness
