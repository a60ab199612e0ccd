#pragma once
// Stage A of the game: what the engine base's boot and frame loop need to run
// headless before the game's rendering, flow and audio exist. Two parts:
//
// - The image (fixtures/boot_a.json, plus tables computed here): the console
//   clock rate, video mode 0, the graphics microcode table pointing at dummy
//   blobs, the game's static display lists as bare end commands, the
//   projection and SDK maths constants, the sine, arctangent and seed
//   tables, and the sound data the game's audio start-up loads
//   (harness/sound_data.h: bank, directory, samples, the audio tables and
//   the audio microcode's data), so the real audio start-up runs.
// - Stand-ins at the addresses of routines of other subsystems that the boot
//   and the frame loop call, each doing what its callers rely on until the
//   subsystem that owns it lands: render
//   start-up (the resource pool), game initialisation (the clock), the boot
//   check (nothing), the game step (clock step and frame end), the backdrop
//   layers (nothing drawn), the render-state reset and the colour animation.
//   The frame-start reset of the render counters and the base shaded state
//   are the game's own routines.
//
//   const auto image = harness::boot_a::image();
//   std::vector<func_entry> code = harness::boot_a::code_section(shell_entries);
//
// Tests of translated code load the image with harness::load_image and put
// the stand-ins at their addresses (install_stand_ins); the program's smoke
// test registers the image as a game and the stand-ins inside its code
// section.

#include "imagemanifest/manifest.h"
#include "talvex/overlays.h"

#include <cstdint>
#include <span>
#include <vector>

namespace harness::boot_a {

// A stand-in and the address it stands at.
struct StandIn {
    std::uint32_t address;
    translated_func* routine;
};
std::span<const StandIn> stand_ins();

// The stage A image and a game entry for it (game id "test.boot_a"); its
// builder, for images over it.
imagemanifest::BuiltImage image();
romtools::RomBuilder builder();

// The entries of a code section, sorted by offset, with the stand-ins added.
std::vector<func_entry> code_section(std::span<const func_entry> entries);
// The same with another list of stand-ins (the later stages').
std::vector<func_entry> with_stand_ins(std::span<const func_entry> entries, std::span<const StandIn> list);

// Puts every stand-in at its address in the loaded code (after the code
// section was loaded).
void install_stand_ins();

} // namespace harness::boot_a

// The stand-ins that do something, for neighbour fakes that need the same
// behaviour.
// render_init(): creates the resource pool (the real routine); the neighbour
// fake of render_init for tests of other folders (stage A runs the real one).
TALVEX_ROUTINE(render_init_stand_in);
