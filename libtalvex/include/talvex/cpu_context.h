#pragma once
// The MIPS register context and the shape of a translated routine.
//
// `cpu_context` is the calling interface shared by translated game code, the
// runtime's replacements of console services, code translated at run time and
// native mod libraries. Its layout is a binary contract: every offset is
// checked below and must never move.

#include <cstddef>
#include <cstdint>
#include <cstring>

using gpr = std::uint64_t;

// One floating-point register slot. A single-precision value in an even
// register is the low 32 bits of its slot; a double fills the whole slot.
union fpr {
    double d;
    float fl;
    std::uint32_t u32l;
    std::uint64_t u64;
};

struct cpu_context {
    gpr r[32];                 //   0: r0..r31; v0 = r2, a0..a3 = r4..r7, sp = r29, ra = r31
    fpr f[32];                 // 256: f0..f31
    std::uint64_t reserved[2]; // 512: [0] the FPU control word as code translated at run time last wrote it (ctc1); [1] unused
    std::uint32_t* f_odd;      // 528: odd single registers; f(2k+1) is f_odd[4k]
    std::uint32_t status_reg;  // 536: COP0 status, written through cop0_status_write only
    std::uint8_t fr_mode;      // 540: 1 while status bit 26 (FR) is set
    std::uint8_t pad_[3];

    // A fresh context is all zeros with the odd-register view in its FR = 0
    // position (the high half of f0's slot).
    cpu_context() { reset(); }
    // Copies keep their odd-register view pointing into themselves.
    cpu_context(const cpu_context& other) { *this = other; }
    cpu_context& operator=(const cpu_context& other) {
        if (this != &other) {
            std::memcpy(r, other.r, sizeof r);
            std::memcpy(f, other.f, sizeof f);
            std::memcpy(reserved, other.reserved, sizeof reserved);
            status_reg = other.status_reg;
            fr_mode = other.fr_mode;
            std::memset(pad_, 0, sizeof pad_);
            point_odd_view();
        }
        return *this;
    }

    void reset() {
        std::memset(static_cast<void*>(this), 0, sizeof(*this));
        point_odd_view();
    }
    // Points f_odd at 260 (FR = 0: odd singles are the high halves of the even
    // slots) or 264 (FR = 1: every register has its own slot).
    void point_odd_view() {
        f_odd = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(this) + 260 + 4 * (fr_mode ? 1 : 0));
    }
};

static_assert(sizeof(cpu_context) == 544);
static_assert(offsetof(cpu_context, r) == 0);
static_assert(offsetof(cpu_context, r) + 2 * sizeof(gpr) == 16, "v0");
static_assert(offsetof(cpu_context, r) + 4 * sizeof(gpr) == 32, "a0");
static_assert(offsetof(cpu_context, r) + 29 * sizeof(gpr) == 232, "sp");
static_assert(offsetof(cpu_context, r) + 31 * sizeof(gpr) == 248, "ra");
static_assert(offsetof(cpu_context, f) == 256);
static_assert(offsetof(cpu_context, f) + 12 * sizeof(fpr) == 352, "f12");
static_assert(offsetof(cpu_context, reserved) == 512);
static_assert(offsetof(cpu_context, f_odd) == 528);
static_assert(offsetof(cpu_context, status_reg) == 536);
static_assert(offsetof(cpu_context, fr_mode) == 540);
static_assert(sizeof(fpr) == 8);

// The shape of every translated routine, every runtime routine that the game
// or a mod reaches by console address or by name, and every mod function:
// arguments and results travel in the context's registers.
using translated_func = void(std::uint8_t* rdram, cpu_context* ctx);

// Attributes of a registered routine. Each is a real function of its own:
// never inlined, never folded with an identical twin, aligned to 16, and it
// starts with 16 bytes of no-ops that the mod system may overwrite with a jump.
// Compilers without `noipa` (clang) keep the others. clang's sanitizer check
// of function-pointer calls puts a signature at the start of every function it
// instruments, where these no-ops must be: routines are left out of that check
// (every routine has the one type `translated_func`; the rest of the code keeps
// the check).
#if defined(__clang__)
#define TALVEX_ROUTINE_NO_ENTRY_SIGNATURE no_sanitize("function"),
#else
#define TALVEX_ROUTINE_NO_ENTRY_SIGNATURE
#endif
#if defined(__has_attribute) && __has_attribute(noipa)
#define TALVEX_ROUTINE_ATTRS                                                                                                               \
    __attribute__((TALVEX_ROUTINE_NO_ENTRY_SIGNATURE noipa, noinline, aligned(16), patchable_function_entry(16, 0), used))
#else
#define TALVEX_ROUTINE_ATTRS __attribute__((TALVEX_ROUTINE_NO_ENTRY_SIGNATURE noinline, aligned(16), patchable_function_entry(16, 0), used))
#endif

// Defines (or declares, when followed by ';') a translated routine. A routine
// need not read guest memory or its registers (a stub, a plain return).
#define TALVEX_ROUTINE(name)                                                                                                               \
    extern "C" TALVEX_ROUTINE_ATTRS void name([[maybe_unused]] std::uint8_t* rdram, [[maybe_unused]] cpu_context* ctx)
