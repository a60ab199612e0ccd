// Windows finds its way through generated frames: the function table
// registered for the code lets the system's stack walk go on past them to
// the native code that called into them.
#include "live_fixture.h"

#include <windows.h>

namespace N64Talvex {
namespace {

using namespace test::mips;
using test::Body;

std::vector<void*>& walked() {
    static std::vector<void*> frames;
    return frames;
}

// The return addresses on the stack of its caller, as the system walks it.
void walk_stack(std::uint8_t*, cpu_context*) {
    void* frames[64] = {};
    const USHORT count = RtlCaptureStackBackTrace(0, 64, frames, nullptr);
    walked().assign(frames, frames + count);
}

class LiveStackWalkTest : public test::LiveTest {};

TEST_F(LiveStackWalkTest, TheSystemsStackWalkPassesThroughGeneratedFrames) {
    // outer calls inner, inner calls the walk through a register.
    Body body;
    body.add("outer",
        {addiu(sp, sp, -24), sw(ra, 20, sp), jal(Body::base + 40), nop(), lw(ra, 20, sp), jr(ra), addiu(sp, sp, 24), nop(), nop(), nop()});
    body.add("inner", {jalr(ra, t9), nop(), jr(ra), nop()}); // at base + 40
    LiveGeneratorInputs inputs = test::recording_inputs();
    inputs.get_function = [](std::int32_t) -> GeneratedFunction* { return &walk_stack; };
    const auto output = link(body, inputs);
    ctx.r[29] = 0xFFFFFFFF80010000ull;
    walked().clear();
    run(output, 0);

    const auto generated = [&](void* pc) {
        const auto* p = static_cast<const std::uint8_t*>(pc);
        const auto* code = static_cast<const std::uint8_t*>(output.code);
        return p >= code && p < code + output.code_size;
    };
    HMODULE self = GetModuleHandleW(nullptr);
    const auto in_test_program = [&](void* pc) {
        void* image = nullptr;
        return RtlPcToFileHeader(pc, &image) != nullptr && image == self;
    };
    // The walk: walk_stack's caller (inner), outer, then this test's code.
    std::size_t first_generated = walked().size();
    for (std::size_t i = 0; i < walked().size(); ++i) {
        if (generated(walked()[i])) {
            first_generated = i;
            break;
        }
    }
    ASSERT_LT(first_generated + 2, walked().size()) << "the walk stopped at the generated frames";
    EXPECT_TRUE(generated(walked()[first_generated + 1])) << "outer's frame";
    EXPECT_TRUE(in_test_program(walked()[first_generated + 2])) << "the native caller's frame";
}

} // namespace
} // namespace N64Talvex
