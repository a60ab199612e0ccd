#pragma once
// The built-in microcode database: every known version, and the text and
// data segment rows in their stored (unsorted) order.

#include <span>

#include "ostrel/interpreter/gbi_manager.h"

namespace Ostrel {

std::span<const GBIDescription> knownGBIDescriptions();
std::span<const GBISegment> knownTextSegments();
std::span<const GBISegment> knownDataSegments();

} // namespace Ostrel
