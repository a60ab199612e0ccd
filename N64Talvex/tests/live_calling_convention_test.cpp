// Generated code as the host's calling convention sees it: a call into it
// from native code leaves every callee-saved register of the convention as
// it was (System V: rbx, rbp, r12-r15; Windows x64: also rsi, rdi and
// xmm6-xmm15), while the code keeps GPRs in registers and calls host
// functions.
#include "live_fixture.h"

#include <asmjit/x86.h>
#include <gmock/gmock.h>

namespace N64Talvex {
namespace {

using namespace test::mips;
using test::Body;
namespace x86 = asmjit::x86;

// Calls `function(rdram, ctx)` with every callee-saved register of the host's
// convention set to a value of its own and answers the mask of registers
// whose value differs afterwards (bit i: callee_saved()[i]).
using CheckedCall = std::uint64_t(GeneratedFunction* function, std::uint8_t* rdram, cpu_context* ctx);

struct Checked {
    std::vector<x86::Reg> registers;
    std::vector<std::string> names;
};

Checked callee_saved() {
    Checked saved;
    const auto add = [&](const x86::Reg& reg, const char* name) {
        saved.registers.push_back(reg);
        saved.names.emplace_back(name);
    };
    add(x86::rbx, "rbx");
    add(x86::rbp, "rbp");
    add(x86::r12, "r12");
    add(x86::r13, "r13");
    add(x86::r14, "r14");
    add(x86::r15, "r15");
#ifdef _WIN32
    add(x86::rsi, "rsi");
    add(x86::rdi, "rdi");
    const char* xmm_names[] = {"xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"};
    for (std::uint32_t i = 6; i <= 15; ++i) {
        add(x86::xmm(i), xmm_names[i - 6]);
    }
#endif
    return saved;
}

std::uint64_t marker(std::size_t i) {
    return 0x0123456789ABCDEFull ^ (0x1111111111111111ull * (i + 1));
}

class CheckedCallCode {
public:
    CheckedCallCode() {
        asmjit::CodeHolder code;
        code.init(runtime_.environment());
        x86::Assembler a(&code);
        asmjit::FuncDetail detail;
        detail.init(asmjit::FuncSignatureT<std::uint64_t, void*, void*, void*>(asmjit::CallConvId::kHost), runtime_.environment());
        asmjit::FuncFrame frame;
        frame.init(detail);
        const Checked saved = callee_saved();
        for (const x86::Reg& reg : saved.registers) {
            frame.addDirtyRegs(reg);
        }
        frame.addDirtyRegs(x86::rax, x86::rcx, x86::rdx, x86::r10, x86::r11);
        frame.setFuncCalls();
        frame.updateCallStackSize(32); // Windows' shadow space (harmless elsewhere)
        frame.finalize();
        a.emitProlog(frame);

        // The argument registers of the host's convention.
#ifdef _WIN32
        const x86::Gp in[3] = {x86::rcx, x86::rdx, x86::r8};
#else
        const x86::Gp in[3] = {x86::rdi, x86::rsi, x86::rdx};
#endif
        a.mov(x86::r11, in[0]);
        a.mov(x86::rax, in[1]);
        a.mov(x86::r10, in[2]);
        a.mov(in[0], x86::rax);
        a.mov(in[1], x86::r10);
        for (std::size_t i = 0; i < saved.registers.size(); ++i) {
            a.mov(x86::rax, marker(i));
            if (saved.registers[i].isGp()) {
                a.mov(saved.registers[i].as<x86::Gp>(), x86::rax);
            } else {
                a.movq(saved.registers[i].as<x86::Xmm>(), x86::rax);
            }
        }
        a.call(x86::r11);

        a.xor_(x86::eax, x86::eax);
        for (std::size_t i = 0; i < saved.registers.size(); ++i) {
            const asmjit::Label same = a.newLabel();
            if (saved.registers[i].isGp()) {
                a.mov(x86::r11, saved.registers[i].as<x86::Gp>());
            } else {
                a.movq(x86::r11, saved.registers[i].as<x86::Xmm>());
            }
            a.mov(x86::r10, marker(i));
            a.cmp(x86::r11, x86::r10);
            a.je(same);
            a.mov(x86::rcx, std::uint64_t {1} << i);
            a.or_(x86::rax, x86::rcx);
            a.bind(same);
        }
        a.emitEpilog(frame);
        good_ = runtime_.add(&call_, &code) == asmjit::kErrorOk;
    }

    bool good() const {
        return good_;
    }
    CheckedCall* call() const {
        return call_;
    }

private:
    asmjit::JitRuntime runtime_;
    CheckedCall* call_ = nullptr;
    bool good_ = false;
};

class LiveCallingConventionTest : public test::LiveTest {};

TEST_F(LiveCallingConventionTest, ACallIntoGeneratedCodeKeepsTheHostsCalleeSavedRegisters) {
    // Functions that keep GPRs in registers (every host register for them),
    // call each other and call host functions (the runtime requests and a
    // float helper), with and without a hook at entry.
    Body body;
    body.add("outer",
        {addiu(sp, sp, -24), sw(ra, 20, sp), addu(t0, a0, a1), addu(t1, t0, a2), addu(t2, t1, a3), mtc0(t2, 12), jal(Body::base + 64),
            addu(s0, t2, t0), break_(1), addu(v0, s0, t0), lw(ra, 20, sp), jr(ra), addiu(sp, sp, 24), nop(), nop(), nop()});
    // round.w.s $f2, $f0 goes through a host helper with a float argument.
    body.add("inner", {lwc1(0, 0, a1), fpu(16, 12, 2, 0), mfc1(t4, 2), addu(a0, a0, t0), jr(ra), addu(v1, t4, a0)});
    const CheckedCallCode checked;
    ASSERT_TRUE(checked.good());
    const Checked saved = callee_saved();
    for (const bool hooked : {false, true}) {
        LiveGeneratorInputs inputs = test::recording_inputs();
        if (hooked) {
            inputs.entry_hooks = {{0, 1}, {1, 2}};
            inputs.return_hooks = {{0, 3}};
        }
        const auto output = link(body, inputs);
        ASSERT_TRUE(output.good);
        ctx.reset();
        ctx.r[4] = 1;
        ctx.r[5] = 0xFFFFFFFF80000800ull; // a float 2.5 there
        ctx.r[6] = 3;
        ctx.r[7] = 4;
        ctx.r[29] = 0xFFFFFFFF80010000ull;
        test::rdram_byte(rdram, 0x80000800) = 0x40;
        test::rdram_byte(rdram, 0x80000801) = 0x20;
        const std::uint64_t changed = checked.call()(output.functions[0], rdram, &ctx);
        std::vector<std::string> changed_names;
        for (std::size_t i = 0; i < saved.names.size(); ++i) {
            if ((changed >> i) & 1) {
                changed_names.push_back(saved.names[i]);
            }
        }
        EXPECT_TRUE(changed_names.empty()) << (hooked ? "hooked: " : "") << test::joined(changed_names, ", ");
        // The code ran as it should: t0 = 0x80000801, t2 = 0x80000808,
        // s0 = t2 + t0 = 0x1009, v0 = s0 + t0; in inner a0 = 1 + t0 and
        // v1 = round(2.5) + a0 = 2 + a0.
        EXPECT_EQ(ctx.r[2], 0xFFFFFFFF8000180Aull) << "v0";
        EXPECT_EQ(ctx.r[3], 0xFFFFFFFF80000804ull) << "v1";
        EXPECT_THAT(test::runtime_calls(), ::testing::Contains("do_break 0x80000420"));
    }
}

} // namespace
} // namespace N64Talvex
