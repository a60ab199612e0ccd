#pragma once
// Host-side settings of the synthesizer's frame builder that the audio
// manager owns.

#include <cstdint>

namespace korvalis::audio {

// The number of 8-byte commands the command list handed to audio_frame_build
// holds (the audio manager's list length, 3072 until it is set). The frame
// builder never writes a command past it: a chunk that does not fit is taken
// back and the rest of the frame is silence. Set while no frame is built.
void set_command_list_capacity(std::uint32_t commands);
std::uint32_t command_list_capacity();

} // namespace korvalis::audio
