// A native library a code mod's manifest names. NATIVE_API_VERSION, when
// defined, is its "talvex_api_version"; the library links the maths library,
// whose functions the symbol lookup finds through it (dlsym on ELF systems)
// but which are not its own.
#include "fixture_export.h"
#include "talvex/cpu_context.h"

#include <cmath>
#include <cstdint>

extern "C" {
#ifdef NATIVE_API_VERSION
FIXTURE_EXPORT std::int32_t talvex_api_version = NATIVE_API_VERSION;
#endif

// v0 = a0 * a1 + lround(cos(0)), so the maths library is really needed.
FIXTURE_EXPORT void native_multiply(std::uint8_t*, cpu_context* ctx) {
    ctx->r[2] = static_cast<gpr>(static_cast<std::int64_t>(
        static_cast<std::int32_t>(ctx->r[4]) * static_cast<std::int32_t>(ctx->r[5]) + std::lround(std::cos(static_cast<double>(ctx->r[6])))));
}
FIXTURE_EXPORT void native_other(std::uint8_t*, cpu_context* ctx) {
    ctx->r[2] = 99;
}
}
