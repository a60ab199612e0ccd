#pragma once
// The shared harness of the translated-code tests.
//
//   class HeapTest : public harness::TranslatedTest {};
//   TEST_F(HeapTest, FirstAllocationComesFromTheTop) {
//       const auto r = call(heap_alloc, harness::Args().arg(16));
//       EXPECT_EQ(r.v0_u32(), 0x803CDFE8u);
//   }
//
// A TranslatedTest owns fresh guest memory (all zeros), registers the game's
// code and patch sections and loads them as the game start does, so that
// get_function finds every routine at its console address. `image` places
// game data at console addresses; `call` runs a routine with arguments placed
// by the calling convention and checks that it leaves sp where it found it
// and writes nothing into its caller's frame beyond the argument area;
// `expect_fatal_stop` captures the game's fatal stop. The fixture is a Kit
// (harness/kit.h): `fake`, `fake_neighbour`, `trace` put stand-ins at the
// addresses of routines of other folders or ones not translated yet.
//
// The other pieces of the harness, each in its own header:
//   harness/guest_image.h    GuestImage: game data at console addresses
//   harness/kit.h            fakes, neighbour fakes, the trace
//   harness/neighbours.h     registering neighbour fakes (harness/neighbours/*.cpp)
//   harness/game_data.h      stand-in tables of the game image
//   harness/game_threads.h   GameThreadsTest: game code on game threads, scripted
//                            pads, a manual clock, the recording render context
//   harness/event_threads.h  GameEventThreadsTest: the same with the Gfx, SP Task
//                            and VI threads running on the manual clock
//   harness/pads.h           ScriptedPads
//   harness/images.h         ROM images from JSON manifests (tests/fixtures/)
//   harness/display_lists.h  display lists as text, golden files (tests/golden/)
//   harness/definitions.h    definition files, command tables and the definition
//                            directory in a ROM image (tests/fixtures/definitions.json)
//   harness/models.h         model, animation and texture-bank files for the ROM
//   harness/pak.h            EmulatedPak: the program's controller pak behind the
//                            pak routines' addresses, with scripted results
//   harness/arena.h          object definitions (DefinitionBuilder), an arena run
//                            through the object passes (ArenaScenario), ObjectsTest
//   harness/render_instances.h  the render-instance fake's model
//   harness/waves.h          wave records, wave files and wave definition files
//                            (WaveBuilder)
//   harness/players.h        both player records, their input records and the pad
//                            block fed from a script each frame (PlayerFixture)

#include "harness/guest_image.h"
#include "harness/kit.h"

#include "talvex/cpu_context.h"
#include "talvex/guest_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

// Where the harness puts the caller's stack: well above the game's data,
// heap and display lists, below the patch code.
inline constexpr std::uint32_t stack_top = 0x807F0000u;
// Scratch guest memory for the records and buffers of single-routine tests.
inline constexpr std::uint32_t scratch = 0x80440000u;

// ---- Arguments --------------------------------------------------------------

// Arguments of one call, in the console's calling convention: integer and
// pointer arguments fill a0..a3 and then the caller's stack from sp + 16; a
// float that follows an integer argument travels as its bit pattern in the
// next integer slot (`float_arg`); leading float arguments go in f12 and f14.
class Args {
public:
    Args& arg(std::uint32_t v) {
        slots_.push_back(v);
        return *this;
    }
    Args& arg(std::int32_t v) { return arg(static_cast<std::uint32_t>(v)); }
    Args& float_arg(float v);
    Args& f12(float v) {
        f12_ = v;
        return *this;
    }
    Args& f14(float v) {
        f14_ = v;
        return *this;
    }

    const std::vector<std::uint32_t>& slots() const { return slots_; }
    float f12_value() const { return f12_; }
    float f14_value() const { return f14_; }

private:
    std::vector<std::uint32_t> slots_;
    float f12_ = 0.0f;
    float f14_ = 0.0f;
};

// What a routine left behind.
struct Result {
    cpu_context ctx;
    std::int32_t v0() const { return static_cast<std::int32_t>(ctx.r[2]); }
    std::uint32_t v0_u32() const { return static_cast<std::uint32_t>(ctx.r[2]); }
    std::uint32_t v1_u32() const { return static_cast<std::uint32_t>(ctx.r[3]); }
    float f0() const { return ctx.f[0].fl; }
};

// The report a fatal stop formatted; thrown by the harness's stop hook.
struct FatalStop {
    std::string report;
};

// A context ready for a call: sp at stack_top, arguments in place. Tests that
// want to drive a routine by hand start from here.
cpu_context make_context(std::uint8_t* rdram, const Args& args);

// ---- The fixture ------------------------------------------------------------

class TranslatedTest : public ::testing::Test, public Kit {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs `routine` with `args`. Checks that sp comes back unchanged and that
    // nothing above the stack arguments (the caller's own frame) was written,
    // also when the routine ends in the fatal stop.
    Result call(translated_func* routine, const Args& args = {});
    // The same through the function table.
    Result call_at(std::uint32_t address, const Args& args = {});

    // Runs `body` (which calls a routine that should end in the game's fatal
    // stop) and returns the stop's report; a test failure when it returns.
    std::string expect_fatal_stop(const std::function<void()>& body);

    std::uint8_t* rdram = nullptr;
    GuestImage image;

private:
    talvex::GuestMemory memory_;
};

// Puts the program's host replacements of the console SDK routines that
// translated code reaches by address (the OS layer's, PI read-IO; not the
// controller pak's, which tests fake) at their addresses; every
// TranslatedTest and GameThreadsTest starts with them.
void install_sdk_stand_ins();

} // namespace harness
