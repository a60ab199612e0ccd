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

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace dltext {

// Reads the 32-bit word at a physical address (the segment already added),
// or nothing when the address cannot be read.
using WordReader = std::function<std::optional<std::uint32_t>(std::uint32_t physical)>;

struct Options {
    bool follow_dl = false;            // show called lists below their G_DL
    int max_depth = 10;                // display-list call depth followed
    std::size_t max_commands = 100000; // a walk stops (with a line saying so) after this many
};

// The name and fields of one command, without the raw words ("G_ENDDL").
std::string describe_command(std::uint32_t w0, std::uint32_t w1);

// A run of commands given as words (w0, w1 pairs; an odd last word is shown
// as cut off). Called lists are followed through `read` when asked.
std::string describe(std::span<const std::uint32_t> words, const Options& options = {}, const WordReader& read = {});

// The list at `address` (segmented: segment = bits 27..24, resolved with the
// segment commands met on the way), up to and including its G_ENDDL.
std::string describe_list(const WordReader& read, std::uint32_t address, const Options& options = {});

} // namespace dltext
