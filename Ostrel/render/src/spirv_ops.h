#pragma once
// The SPIR-V opcode numbers of the specialiser, from the SPIR-V headers
// (their utility code supplies the result-id and result-type table; the
// target defines SPV_ENABLE_UTILITY_CODE for every file).
#include <cstdint>

#include <spirv/unified1/spirv.hpp11>

namespace Ostrel::spirv_ops {

constexpr std::uint32_t code(spv::Op op) {
    return static_cast<std::uint32_t>(op);
}

constexpr std::uint32_t Source = code(spv::Op::OpSource);
constexpr std::uint32_t Name = code(spv::Op::OpName);
constexpr std::uint32_t MemberName = code(spv::Op::OpMemberName);
constexpr std::uint32_t TypeInt = code(spv::Op::OpTypeInt);
constexpr std::uint32_t ConstantTrue = code(spv::Op::OpConstantTrue);
constexpr std::uint32_t ConstantFalse = code(spv::Op::OpConstantFalse);
constexpr std::uint32_t Constant = code(spv::Op::OpConstant);
constexpr std::uint32_t SpecConstant = code(spv::Op::OpSpecConstant);
constexpr std::uint32_t Decorate = code(spv::Op::OpDecorate);
constexpr std::uint32_t MemberDecorate = code(spv::Op::OpMemberDecorate);
constexpr std::uint32_t Phi = code(spv::Op::OpPhi);
constexpr std::uint32_t LoopMerge = code(spv::Op::OpLoopMerge);
constexpr std::uint32_t SelectionMerge = code(spv::Op::OpSelectionMerge);
constexpr std::uint32_t Label = code(spv::Op::OpLabel);
constexpr std::uint32_t Branch = code(spv::Op::OpBranch);
constexpr std::uint32_t BranchConditional = code(spv::Op::OpBranchConditional);
constexpr std::uint32_t Switch = code(spv::Op::OpSwitch);
constexpr std::uint32_t Kill = code(spv::Op::OpKill);
constexpr std::uint32_t Return = code(spv::Op::OpReturn);
constexpr std::uint32_t ReturnValue = code(spv::Op::OpReturnValue);
constexpr std::uint32_t Unreachable = code(spv::Op::OpUnreachable);
constexpr std::uint32_t DecorationSpecId = static_cast<std::uint32_t>(spv::Decoration::SpecId);

// The labels a branch or merge instruction names, by word index:
// OpLoopMerge 1 and 2; OpSelectionMerge and OpBranch 1; OpBranchConditional
// 2 and 3; OpSwitch the default at 2, then every case label at 4, 6, ...
template <typename Visit>
bool forEachNamedLabel(const std::uint32_t* words, std::uint32_t wordCount, Visit&& visit) {
    const std::uint32_t opcode = words[0] & 0xFFFFu;
    auto at = [&](std::uint32_t w) {
        if (w < wordCount) {
            visit(w);
        }
    };
    if (opcode == LoopMerge) {
        at(1);
        at(2);
    } else if (opcode == SelectionMerge || opcode == Branch) {
        at(1);
    } else if (opcode == BranchConditional) {
        at(2);
        at(3);
    } else if (opcode == Switch) {
        at(2);
        for (std::uint32_t w = 4; w < wordCount; w += 2) {
            visit(w);
        }
    } else {
        return false;
    }
    return true;
}

} // namespace Ostrel::spirv_ops
