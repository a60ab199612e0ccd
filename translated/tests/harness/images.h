#pragma once
// Game images for tests from JSON manifests in translated/tests/fixtures/
// (format: tools/imagemanifest/include/imagemanifest/manifest.h). Game
// addresses in a manifest are written by their names; the build's address
// check reads the manifests too.
//
//   const auto built = harness::manifest_image("kit_image");
//   harness::load_image(rdram, built.rom);   // as the game start copies it

#include "harness/guest_image.h"

#include "imagemanifest/manifest.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace harness {

// translated/tests/fixtures/<name>.json (throws imagemanifest::ManifestError).
imagemanifest::Manifest manifest(std::string_view name);
imagemanifest::BuiltImage manifest_image(std::string_view name);

// Makes `rom` the cartridge and copies its game code area to guest memory
// the way the game start does (from ROM 0x1000 to code_link_address, up to 1 MiB).
void load_image(std::uint8_t* rdram, const romtools::RomImage& rom);

// Joining images whose game data do not overlap: adds to `builder` the
// non-zero bytes of `rom`'s game data area (code_load_address up to
// code_data_end), or of what `write` puts into a zeroed guest memory there.
void overlay_code_data(romtools::RomBuilder& builder, const romtools::RomImage& rom);
void overlay_guest_data(romtools::RomBuilder& builder, const std::function<void(GuestImage&)>& write);

} // namespace harness
