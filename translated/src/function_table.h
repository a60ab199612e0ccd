#pragma once
// Between the function table and the section registration: the registration
// hands the runtime a writable pointer to the entries, as its records ask.

#include "talvex/overlays.h"

namespace korvalis {

// The first of the code_functions() entries.
func_entry* code_function_entries();

} // namespace korvalis
