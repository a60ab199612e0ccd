#pragma once

#include "talvex/config.h"

namespace talvex::config {

// The default of an option's kind (the empty value for type None). Kind data
// that does not match the type throws std::bad_variant_access.
ConfigValue default_value_of_option(const ConfigOption& option);

} // namespace talvex::config
