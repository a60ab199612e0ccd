#pragma once
// The mod content the program adds to the mod system: texture packs, found
// by their "ostrel.json" and switchable while a game runs, whose enabling,
// disabling and reordering go to the UI renderer's texture-pack handlers;
// and ".osz" files, containers of texture packs alone that need no manifest.

#include <cstddef>

namespace shell {

inline constexpr const char* texture_pack_content_file = "ostrel.json";
inline constexpr const char* texture_pack_container_extension = "osz";

// Registers the content type and the container; returns the content type's
// index. Main thread, at start-up (the mod system must be installed).
std::size_t register_texture_pack_types();

} // namespace shell
