// The text form of a decoded instruction: the mnemonic, a space and the
// operands separated by ", ". GPRs by their o32 names, FPRs as $fN, other
// coprocessor registers by number; immediates in hexadecimal (signed ones
// with a minus sign), shift amounts in decimal.
#include "decoder_tables.h"

#include <fmt/format.h>

#include <array>

namespace N64Talvex {

namespace {

constexpr std::array<std::string_view, 32> gpr_names {"$zero", "$at", "$v0", "$v1", "$a0", "$a1", "$a2", "$a3", "$t0", "$t1", "$t2", "$t3",
    "$t4", "$t5", "$t6", "$t7", "$s0", "$s1", "$s2", "$s3", "$s4", "$s5", "$s6", "$s7", "$t8", "$t9", "$k0", "$k1", "$gp", "$sp", "$fp",
    "$ra"};

std::string_view gpr(int n) {
    return gpr_names[static_cast<std::size_t>(n & 31)];
}

std::string fpr(int n) {
    return fmt::format("$f{}", n);
}

std::string signed_hex(std::int32_t value) {
    if (value < 0) {
        return fmt::format("-0x{:X}", -static_cast<std::int64_t>(value));
    }
    return fmt::format("0x{:X}", value);
}

std::string unsigned_hex(std::uint32_t value) {
    return fmt::format("0x{:X}", value);
}

} // namespace

std::string Instruction::text(std::string_view target) const {
    const std::int32_t simm = static_cast<std::int16_t>(imm16());
    const auto memory = [&](std::string_view first) { return fmt::format("{}, {}({})", first, signed_hex(simm), gpr(rs())); };
    const auto target_text = [&]() {
        if (!target.empty()) {
            return std::string(target);
        }
        return fmt::format("0x{:08X}", is_jump() ? jump_target() : branch_target());
    };

    std::string operands;
    // One format per line.
    // clang-format off
    switch (operand_format(id_)) {
    case OperandFormat::None: break;
    case OperandFormat::Word: return fmt::format(".word 0x{:08X}", word_);
    case OperandFormat::DST: operands = fmt::format("{}, {}, {}", gpr(rd()), gpr(rs()), gpr(rt())); break;
    case OperandFormat::DTS: operands = fmt::format("{}, {}, {}", gpr(rd()), gpr(rt()), gpr(rs())); break;
    case OperandFormat::DTShift: operands = fmt::format("{}, {}, {}", gpr(rd()), gpr(rt()), sa()); break;
    case OperandFormat::DS: operands = fmt::format("{}, {}", gpr(rd()), gpr(rs())); break;
    case OperandFormat::DT: operands = fmt::format("{}, {}", gpr(rd()), gpr(rt())); break;
    case OperandFormat::D: operands = gpr(rd()); break;
    case OperandFormat::S: operands = gpr(rs()); break;
    case OperandFormat::ST: operands = fmt::format("{}, {}", gpr(rs()), gpr(rt())); break;
    case OperandFormat::ZeroST: operands = fmt::format("{}, {}, {}", gpr(0), gpr(rs()), gpr(rt())); break;
    case OperandFormat::STCode: {
        operands = fmt::format("{}, {}", gpr(rs()), gpr(rt()));
        const std::uint32_t code = (word_ >> 6) & 0x3FF;
        if (code != 0) {
            operands += ", " + unsigned_hex(code);
        }
        break;
    }
    case OperandFormat::Jalr:
        operands = rd() == 31 ? std::string(gpr(rs())) : fmt::format("{}, {}", gpr(rd()), gpr(rs()));
        break;
    case OperandFormat::SyscallCode: {
        const std::uint32_t code = (word_ >> 6) & 0xFFFFF;
        if (code != 0) {
            operands = unsigned_hex(code);
        }
        break;
    }
    case OperandFormat::BreakCode: {
        const std::uint32_t high = (word_ >> 16) & 0x3FF;
        const std::uint32_t low = (word_ >> 6) & 0x3FF;
        if (low != 0) {
            operands = fmt::format("{}, {}", unsigned_hex(high), unsigned_hex(low));
        } else if (high != 0) {
            operands = unsigned_hex(high);
        }
        break;
    }
    case OperandFormat::TSSigned: operands = fmt::format("{}, {}, {}", gpr(rt()), gpr(rs()), signed_hex(simm)); break;
    case OperandFormat::TSUnsigned: operands = fmt::format("{}, {}, {}", gpr(rt()), gpr(rs()), unsigned_hex(imm16())); break;
    case OperandFormat::TUnsigned: operands = fmt::format("{}, {}", gpr(rt()), unsigned_hex(imm16())); break;
    case OperandFormat::SSigned: operands = fmt::format("{}, {}", gpr(rs()), signed_hex(simm)); break;
    case OperandFormat::TMemory: operands = memory(gpr(rt())); break;
    case OperandFormat::FtMemory: operands = memory(fpr(ft())); break;
    case OperandFormat::CopMemory: operands = memory(fmt::format("${}", rt())); break;
    case OperandFormat::OpMemory: operands = memory(unsigned_hex(static_cast<std::uint32_t>(rt()))); break;
    case OperandFormat::STBranch: operands = fmt::format("{}, {}, {}", gpr(rs()), gpr(rt()), target_text()); break;
    case OperandFormat::SBranch: operands = fmt::format("{}, {}", gpr(rs()), target_text()); break;
    case OperandFormat::Target: operands = target_text(); break;
    case OperandFormat::TCopRegister: operands = fmt::format("{}, ${}", gpr(rt()), rd()); break;
    case OperandFormat::TFs: operands = fmt::format("{}, {}", gpr(rt()), fpr(fs())); break;
    case OperandFormat::FdFsFt: operands = fmt::format("{}, {}, {}", fpr(fd()), fpr(fs()), fpr(ft())); break;
    case OperandFormat::FdFs: operands = fmt::format("{}, {}", fpr(fd()), fpr(fs())); break;
    case OperandFormat::FsFt: operands = fmt::format("{}, {}", fpr(fs()), fpr(ft())); break;
    }
    // clang-format on
    if (operands.empty()) {
        return std::string(mnemonic());
    }
    return fmt::format("{} {}", mnemonic(), operands);
}

} // namespace N64Talvex
