#pragma once
// The console SDK's single-word peripheral-interface read, replaced by a read
// of the ROM image. The game reads its file directory and files through it,
// one word at a time. It stands at korvalis::address_of::guest_pi_read_io
// (translated/game/routines/replaced.inc).

#include "talvex/cpu_context.h"

#include <cstdint>

// a0 device address, a1 console address of the destination word. Copies the
// ROM word at physical address (a0 & 0x0FFFFFFF) | 0x10000000 to the
// destination; for a device address whose low 28 bits are 0 nothing is
// copied. v0 = 0.
TALVEX_ROUTINE(guest_pi_read_io);
