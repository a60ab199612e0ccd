#pragma once
// Display lists as text: one line per F3DEX 1.x or RDP command, with the
// command's name and its decoded fields, for tests that compare what code
// wrote with a golden file (dltext/golden.h).
//
//   BC000406 00000000  G_MOVEWORD G_MW_SEGMENT segment=1 base=0x00000000
//   06000000 8007CB58  G_DL CALL 0x8007CB58
//   01020040 00126E50  G_MTX MODELVIEW|LOAD|NOPUSH length=64 addr=0x00126E50
//   04000000 800CDBD0  G_VTX n=2 v0=0 addr=0x800CDBD0
//   B1000204 00060402  G_TRI2 (0, 1, 2) (3, 2, 1)     (indices halved)
//   BA000C02 00002000  G_SETOTHERMODE_H G_MDSFT_TEXTFILT=G_TF_BILERP
//
// Each line starts with the two words in hex; rectangle coordinates are
// shown in pixels (10.2 fixed point: 319.25), triangle indices halved (the
// format stores them doubled). With `follow_dl` the lists a G_DL calls are
// read through the word reader and shown indented below it, two spaces per
// level. Knows nothing of guest memory: the caller supplies the reader.
//
// Lists of the other microcode families are read in their own numbering
// (Options::family): F3D's vertex loads and indices stored times 10,
// F3DEX2's layouts and bit values, the 2-D families' background and object
// commands. A walk follows the renderer's extended commands: a control
// command in the family's no-op is shown by its sub-command, and once one
// enables an opcode, that opcode's commands are shown by their G_EX_ names
// with the commands they read below them.
//
//   00000000 1000000B  G_SPNOOP CONTROL ENABLE opcode=0x0B
//   0B000003 00400000  G_EX_FILLRECT_ALIGNED left=0x000 right=0x400
//   FF400010 FFFC0140    (parameters)

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "dlfields/dlfields.h"

namespace dltext {

// Reads the 32-bit word at a physical address (the segment already added),
// or nothing when the address cannot be read.
using WordReader = std::function<std::optional<std::uint32_t>(std::uint32_t physical)>;

struct Options {
    bool follow_dl = false;            // show called lists below their G_DL
    int max_depth = 10;                // display-list call depth followed
    std::size_t max_commands = 100000; // a walk stops (with a line saying so) after this many
    dlfields::Family family = dlfields::Family::F3DEX; // the numbering the list follows
};

// The name and fields of one command, without the raw words ("G_ENDDL"), in
// F3DEX's numbering or in `family`'s.
std::string describe_command(std::uint32_t w0, std::uint32_t w1);
std::string describe_command(std::uint32_t w0, std::uint32_t w1, dlfields::Family family);
// The name and fields of an extended command (w0[23:0] its index).
std::string describe_extended(std::uint32_t w0, std::uint32_t w1);

// A run of commands given as words (w0, w1 pairs; an odd last word is shown
// as cut off). Called lists are followed through `read` when asked.
std::string describe(std::span<const std::uint32_t> words, const Options& options = {}, const WordReader& read = {});

// The list at `address` (segmented: segment = bits 27..24, resolved with the
// segment commands met on the way), up to and including its G_ENDDL.
std::string describe_list(const WordReader& read, std::uint32_t address, const Options& options = {});

} // namespace dltext
