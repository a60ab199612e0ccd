#pragma once
// Stage B of the game: the stage A image (harness/boot_a.h) with what the
// game's own initialisation and front end need, run by the real game_init,
// boot_check and game_frame_step:
//
// - a boot definition file ("BOOT.DEF", the name the main thread passes)
//   with one variable group holding a member for each of the game's named
//   variables, running the object file ("OBJECTS.DEF") that defines the
//   class-2 record 0 and the class-9 records the front end instantiates
//   (mode 1 of the level preparation, and 18): 150 and 18 with the cube
//   model ("CUBE.MDL": 8 vertices, its part without kind-1 resource and not
//   cached), the others with a model name that has no files; the definition
//   directory, the command tables the files are written in, the definition
//   texts, and what instancing reads;
// - the control settings (800 zero bytes) and the selection file;
// - the names game_init passes on and the front-end labels it numbers.
//
// Stand-ins: stage A's for the subsystems not built yet (the render
// start-up, the backdrop, the render-state reset, the colour animation), and
// one at every routine still pending that does nothing and returns 0; one at
// menu_open_screen notes the screen it was asked to open through its address
// (screens_opened) before the game's routine opens it.
//
//   const auto image = harness::boot_b::image();
//   std::vector<func_entry> code = harness::boot_b::code_section(shell_entries);

#include "harness/boot_a.h"
#include "harness/definition_image.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace harness::boot_b {

std::span<const boot_a::StandIn> stand_ins();

// The stage B image and a game entry for it.
imagemanifest::BuiltImage image();

// What a later stage adds to stage B's data: definition names after stage
// B's own (numbered from first_added_definition()), and object records
// written into the object file after stage B's (its table also has the
// part's cached-resource command, "defscript_set_field_8002F1A4"), and
// waves.
// `waves`: definition numbers the boot file appends to the definition list
// (the level's waves, in order).
struct Additions {
    std::vector<std::string> names;
    std::vector<std::int16_t> waves;
    std::vector<std::string> object_commands; // more commands of the object file's table
    std::function<void(defs::DefinitionFile& objects)> objects;
    // Defaults of named variables other than 0, by the variable's address
    // (the boot file's member of that variable gives it).
    std::vector<std::pair<std::uint32_t, std::int16_t>> variables;
    // The sound cue of stage B's record parts (played as the part's
    // animation is selected; 255: none).
    std::uint8_t part_sound = 0;
};
std::int16_t first_added_definition();
// Definition numbers of stage B's cube model and of its name without files
// (every record's third resource), for added records.
std::int16_t cube_model_definition();
std::int16_t third_resource_definition();
// Stage B's data with the additions, for a later stage to add to and build.
defs::DefinitionImage definition_image(const Additions& more);

// The entries of a code section, sorted by offset, with the stand-ins added.
std::vector<func_entry> code_section(std::span<const func_entry> entries);

// The class-9 records (indexes) that game_init's level preparation (mode 1)
// instantiates; the object file defines them and the front end's 18.
std::span<const std::uint32_t> mode1_records();

// Screens menu_open_screen was asked to open, in order.
std::vector<std::uint32_t> screens_opened();

} // namespace harness::boot_b
