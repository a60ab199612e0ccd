/*
 * Hashes a render target key over the raw bytes it occupies.
 */
#include "ostrel/interpreter/render_targets.h"

#include <xxhash.h>

namespace Ostrel {

std::uint64_t RenderTargetKey::hash() const {
    return XXH3_64bits(this, sizeof(*this));
}

} // namespace Ostrel
