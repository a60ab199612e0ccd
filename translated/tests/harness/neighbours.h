#pragma once
// Neighbour fakes: a stand-in for every routine of another subsystem that the
// code under test calls, written from the line that describes what callers
// rely on (its arguments, result and effects) and nothing more. A test
// installs them with Kit::fake_neighbour / fake_all_neighbours and scripts
// them further through the returned Fake.
//
// One file per described set, registered at start-up, so that parallel work
// adds files rather than editing one list:
//   harness/neighbours/objects.cpp     game objects and rules
//   harness/neighbours/rendering.cpp   game rendering
//   harness/neighbours/flow.cpp        game flow and front end
//   harness/neighbours/audio.cpp       game audio
//   harness/neighbours/engine_base.cpp      engine-base routines the object code calls
//   harness/neighbours/instances.cpp        render instances (harness/render_instances.h)
//   harness/neighbours/scene_services.cpp   camera record, effects, drawing and text
//   harness/neighbours/flow_services.cpp    game-flow and audio routines the object code calls
//   harness/neighbours/players.cpp          routines the player records, score and class behaviours call
//   harness/neighbours/collisions.cpp       routines the collision routines call
//   harness/neighbours/text_objects.cpp     the text objects and the fade (harness/text_objects.h)
//   harness/neighbours/text_entry_services.cpp  menu model, score codes and the caption callback
// A file lists its fakes:
//
//   const harness::NeighbourList objects_fakes {
//       HARNESS_NEIGHBOUR(object_set_animation, 3, [](std::uint8_t* rdram, cpu_context* ctx) {
//           store_u8(rdram, a0(ctx) + object_record::animation, static_cast<std::uint8_t>(a1(ctx)));
//       }),
//   };
//
// Every routine named must have an address name (its line in
// routines/addresses.inc).

#include "harness/kit.h"

#include "translated/game/routines.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace harness {

struct Neighbour {
    const char* name;
    std::uint32_t address;
    int arg_count;      // arguments shown in the trace
    FakeBody behaviour; // the default behaviour; empty: only traced
};

// Registers its fakes for the whole test program (at start-up; an address
// registered twice fails the first test that looks it up).
class NeighbourList {
public:
    NeighbourList(std::initializer_list<Neighbour> fakes);
};

// Fakes that keep state between calls (a model of what their routines
// own, such as the render instances) register its reset, which runs whenever
// a test's stand-ins are forgotten (the fixtures' end), so every test starts
// from a fresh model.
class NeighbourState {
public:
    explicit NeighbourState(void (*reset)());
};
void reset_neighbour_states();

// The registered fake of a routine, or null.
const Neighbour* find_neighbour(std::uint32_t address);
std::vector<const Neighbour*> all_neighbours();

// The audio microcode `aspMain` as the RSP task runner calls it (it is no
// routine of the game's code): traces "aspMain(<microcode address>)" and
// returns 1, the task ran to its end. Hand it out from a microcode getter.
std::int32_t fake_aspMain(std::uint8_t* rdram, std::uint32_t ucode_address);

} // namespace harness

#define HARNESS_NEIGHBOUR(name, arg_count, behaviour)                                                                                      \
    ::harness::Neighbour {                                                                                                                 \
#name, ::korvalis::address_of::name, arg_count, behaviour                                                                          \
    }
