// The live generator's data-processing constructs: binary and unary table
// operations, stores, and multiply/divide into HI and LO.
//
// Guest memory: a word or doubleword lies at its address in host order (a
// doubleword as two words, the lower address first, so it is read and
// written rotated by 32 bits); a halfword at address ^ 2, a byte at ^ 3.
#include "live_internal.h"

#include "host_helpers.h"

namespace N64Talvex {

using namespace live;
using asmjit::Imm;
using asmjit::Label;
namespace Inst = x86::Inst;

namespace {

// Emitters pair this with gpr_field to spot an output of register 0, for which emit_binary_now and
// emit_unary_now emit nothing.
bool is_gpr_kind(OperandKind kind) {
    return kind == OperandKind::RegRd || kind == OperandKind::RegRs || kind == OperandKind::RegRt;
}

// The 32-bit word kinds of an FPR. Binary operations take one just as the output of LoadWord;
// unary operations take one as input or output, but not both at once.
bool is_low_word(OperandKind kind) {
    return kind == OperandKind::LowWordFd || kind == OperandKind::LowWordFs || kind == OperandKind::LowWordFt;
}

// A kind other than RegRd and RegRs falls through to rt, so the answer means something only after
// is_gpr_kind has accepted the kind.
int gpr_field(OperandKind kind, const InstructionOperands& o) {
    return kind == OperandKind::RegRd ? o.rd : kind == OperandKind::RegRs ? o.rs : o.rt;
}

// Relies on the enumerators from LoadDoubleword to LoadWordRight being contiguous and holding the
// loads. A load declared outside that range would be refused a relocated offset by
// relocate_second_input.
bool is_load(BinaryOpKind kind) {
    return kind >= BinaryOpKind::LoadDoubleword && kind <= BinaryOpKind::LoadWordRight;
}

using Data = LiveGenerator::InternalData;

} // namespace

// ---- Binary operations --------------------------------------------------------

namespace {

// The mapped operands of one binary operation.
struct BinaryOperands {
    // References to operands that live in emit_binary_now, valid for the duration of that call.
    // `out` may name the same host register as either input, so an emitter must read an input
    // before writing over it.
    const Operand& a;
    const Operand& b;
    const Operand& out;
};

// The input conversions the emitters below know.
bool conversions_accepted(const BinaryOperation& operation) {
    // Of the accepted conversions, just Signed64 on the first input changes what is emitted: it
    // selects the signed conditions of the integer comparisons. The shift masks are checked here
    // but applied by the shift emitters, from the width of the operation.
    const OperandConversion conversion0 = operation.conversions[0];
    const OperandConversion conversion1 = operation.conversions[1];
    return (conversion0 == OperandConversion::AsIs || conversion0 == OperandConversion::LowWordUnsigned ||
               conversion0 == OperandConversion::Signed64 || conversion0 == OperandConversion::Unsigned64) &&
        (conversion1 == OperandConversion::AsIs || conversion1 == OperandConversion::Signed64 ||
            conversion1 == OperandConversion::Unsigned64 || conversion1 == OperandConversion::ShiftMask5 ||
            conversion1 == OperandConversion::ShiftMask6);
}

// A relocated immediate: the low half of the address into reloc_reg, which
// becomes the second input. Only an add or a load of a low-half relocation
// takes one; false (the generator failed) otherwise.
bool relocate_second_input(Data& d, BinaryOpKind kind, const InstructionOperands& operands, std::optional<Operand>& second) {
    // The same relocation type that emit_store_now takes for its offset; the matching upper half
    // is formed by emit_relocated_upper.
    const bool accepted =
        operands.reloc_type == 6 && second->is_imm() && (kind == BinaryOpKind::Add32 || kind == BinaryOpKind::Add64 || is_load(kind));
    // The test for an acceptable operation comes first, so relocated_address is not reached for an
    // instruction that will be refused.
    if (!accepted || !d.relocated_address(reloc_reg, operands)) {
        d.fail();
        return false;
    }
    // The low half of the address, as the instruction's immediate.
    d.a().movsx(reloc_reg, reloc_reg.r16());
    // Replaces the mapped immediate, so the emitters called later add the relocated half and not
    // the number encoded in the instruction.
    second = Operand::host(reloc_reg);
    return true;
}

// Float operands are always context slots.
void emit_float_op(Data& d, const BinaryOperands& o, asmjit::InstId load, asmjit::InstId op, std::uint32_t size) {
    // The arithmetic below addresses its operands through mem(), which needs a slot; an operand
    // held in a register or an immediate fails the generator.
    if (o.a.kind != Operand::Kind::Slot || o.b.kind != Operand::Kind::Slot || o.out.kind != Operand::Kind::Slot) {
        d.fail();
        return;
    }
    auto& as = d.a();
    // The first input has to be the one in xmm0: subtraction and division form a - b and a / b.
    // Both inputs are read before the store, so the output may be the slot of either. movss and
    // movsd also serve as the store, and with size 4 the store leaves the neighbouring bytes of
    // the slot alone.
    as.emit(load, x86::xmm0, o.a.mem(size));
    as.emit(op, x86::xmm0, o.b.mem(size));
    as.emit(load, o.out.mem(size), x86::xmm0);
}

// 32-bit shift of the low word, sign-extended; the count is masked to 5
// bits as the x86 32-bit shifts do.
void emit_shift32(Data& d, const BinaryOperands& o, asmjit::InstId op) {
    auto& as = d.a();
    d.load32(r0, o.a);
    if (o.b.is_imm()) {
        // Masked here since the encoded count should already be in range; an immediate of 33
        // shifts by 1, as 33 in cl would.
        as.emit(op, r0.r32(), Imm(o.b.imm & 31));
    } else {
        // A variable count has to be in cl, the low byte of r1. The value is already in r0, so
        // loading the count cannot disturb it.
        d.load32(r1, o.b);
        as.emit(op, r0.r32(), x86::cl);
    }
    // The sign comes from bit 31 of the shifted word, for logical shifts too: 1 shifted left by 31
    // is 0x80000000 and is stored as 0xFFFFFFFF80000000.
    d.store_sext32(o.out, r0);
}

// The left, logical right and arithmetic right shifts of a doubleword differ only in `op`. The x86
// 64-bit shifts use the low 6 bits of cl, so a variable count needs no mask: 65 shifts by 1.
void emit_shift64(Data& d, const BinaryOperands& o, asmjit::InstId op) {
    auto& as = d.a();
    // Straight in the output's register when it has one (the count is
    // read first, so the output may be the count's register too).
    x86::Gp value = o.out.kind == Operand::Kind::Reg ? o.out.reg : r0;
    if (o.b.is_imm()) {
        d.load64(value, o.a);
        as.emit(op, value, Imm(o.b.imm & 63));
    } else {
        d.load32(r1, o.b);
        // Loaded after the count. With the output in the count's register, the other order would
        // overwrite the count before it reached cl.
        d.load64(value, o.a);
        as.emit(op, value, x86::cl);
    }
    d.store64(o.out, value);
}

// The whole register shifted, then the low word sign-extended.
void emit_shift_right_arith32(Data& d, const BinaryOperands& o) {
    // Differs from a 32-bit arithmetic shift when the upper half is not the sign extension of the
    // lower: 0x0000000180000000 shifted by 4 gives 0x18000000, where shifting the low word alone
    // would give 0xF8000000.
    auto& as = d.a();
    d.load64(r0, o.a);
    if (o.b.is_imm()) {
        as.sar(r0, Imm(o.b.imm & 31));
    } else {
        d.load32(r1, o.b);
        // A 64-bit shift would use 6 bits of the count, so the mask to 5 bits has to be explicit:
        // a count of 33 must shift by 1, not by 33.
        as.and_(r1.r32(), Imm(31));
        as.sar(r0, x86::cl);
    }
    as.movsxd(r0, r0.r32());
    d.store64(o.out, r0);
}

// Writes 1 or 0 to the output as a 64-bit value. The caller chooses the condition, and with it
// whether the operands are compared as signed or unsigned.
void emit_compare(Data& d, const BinaryOperands& o, x86::CondCode condition) {
    auto& as = d.a();
    // An output register that is neither input's is cleared first and
    // takes the flag directly.
    const bool direct = o.out.kind == Operand::Kind::Reg && !(o.a.kind == Operand::Kind::Reg && o.a.reg.id() == o.out.reg.id()) &&
        !(o.b.kind == Operand::Kind::Reg && o.b.reg.id() == o.out.reg.id());
    if (direct) {
        // Must come before the compare, because xor changes the flags. The clearing is needed
        // since setcc writes just the low byte. It would destroy an operand if the output shared
        // an input's register, which is why `direct` rules that out.
        as.xor_(o.out.reg.r32(), o.out.reg.r32());
    }
    x86::Gp left = r0;
    if (o.a.kind == Operand::Kind::Reg) {
        // The compare does not write its left side, so a kept register is used as it stands,
        // without a copy.
        left = o.a.reg;
    } else {
        d.load64(r0, o.a);
    }
    d.alu(Inst::kIdCmp, left, o.b);
    if (direct) {
        as.set(condition, o.out.reg.r8());
        return;
    }
    // By now the operands have been read, so rax is free for the flag even if it held the left
    // side. The zero extension clears what remained of it.
    as.set(condition, x86::al);
    as.movzx(r0.r32(), x86::al);
    d.store64(o.out, r0);
}

// Ordered float comparisons: a NaN operand gives false.
void emit_float_compare(
    Data& d, const BinaryOperands& o, asmjit::InstId load, asmjit::InstId compare_inst, std::uint32_t size, BinaryOpKind relation) {
    // Just the inputs must be slots. The result is an ordinary integer 0 or 1 that store64 puts in
    // whatever place the output has.
    if (o.a.kind != Operand::Kind::Slot || o.b.kind != Operand::Kind::Slot) {
        d.fail();
        return;
    }
    auto& as = d.a();
    if (relation == BinaryOpKind::Equal) {
        as.emit(load, x86::xmm0, o.a.mem(size));
        as.emit(compare_inst, x86::xmm0, o.b.mem(size));
        // An unordered compare sets the zero flag as well as the parity flag, so sete alone would
        // call a NaN equal to anything. Requiring parity clear as well makes that case false.
        as.sete(x86::al);
        as.setnp(x86::cl);
        as.and_(x86::al, x86::cl);
    } else {
        // a < b as b > a (above: neither unordered nor equal).
        as.emit(load, x86::xmm0, o.b.mem(size));
        // With a = 1 and b = 2 this compares 2 with 1, which is above, hence true. Unordered sets
        // the carry flag, and both seta and setae need it clear, so a NaN gives false without a
        // parity test; comparing in the natural order with setb would give true.
        as.emit(compare_inst, x86::xmm0, o.a.mem(size));
        if (relation == BinaryOpKind::Less) {
            as.seta(x86::al);
        } else {
            as.setae(x86::al);
        }
    }
    as.movzx(r0.r32(), x86::al);
    d.store64(o.out, r0);
}

// Formed in 64 bits (the low half is the same) and sign-extended: a
// shorter dependency chain than a 32-bit write followed by the extension on
// current processors.
void emit_add_sub32(Data& d, const BinaryOperands& o, BinaryOpKind kind) {
    auto& as = d.a();
    // The lea forms add into r0 without first copying an input. Subtraction has no such form and
    // takes the general path, as does an input held in a slot.
    if (kind == BinaryOpKind::Add32 && o.a.kind == Operand::Kind::Reg && o.b.is_imm()) {
        as.lea(r0, x86::ptr(o.a.reg, static_cast<std::int32_t>(o.b.imm)));
    } else if (kind == BinaryOpKind::Add32 && o.a.kind == Operand::Kind::Reg && o.b.kind == Operand::Kind::Reg) {
        as.lea(r0, x86::ptr(o.a.reg, o.b.reg));
    } else {
        d.load64(r0, o.a);
        // `kind` is Add32 or Sub32 here, as emit_binary_now sends no other.
        d.alu(kind == BinaryOpKind::Add32 ? Inst::kIdAdd : Inst::kIdSub, r0, o.b);
    }
    // Carries move only upwards, so the upper halves of the inputs cannot affect the low word.
    // 0x7FFFFFFF + 1 gives 0x80000000, stored as 0xFFFFFFFF80000000; there is no overflow trap.
    d.store_sext32(o.out, r0);
}

// The register a 64-bit result is formed in: the output's own when it has
// one that is not the second input's (unless it is the first's too).
x86::Gp result_register(const BinaryOperands& o) {
    // For out = a - b with out in b's register, copying a there first would lose b, so r0 is used.
    // When a is in that register as well, the copy changes nothing and the output's register can
    // still be used.
    if (o.out.kind != Operand::Kind::Reg) {
        return r0;
    }
    const bool b_is_out = o.b.kind == Operand::Kind::Reg && o.b.reg.id() == o.out.reg.id();
    const bool a_is_out = o.a.kind == Operand::Kind::Reg && o.a.reg.id() == o.out.reg.id();
    return b_is_out && !a_is_out ? r0 : o.out.reg;
}

// 64-bit add, subtract and the bitwise operations.
void emit_alu64(Data& d, const BinaryOperands& o, BinaryOpKind kind) {
    static constexpr asmjit::InstId ops[] = {Inst::kIdAdd, Inst::kIdSub};
    // Kinds other than And, Or, Nor and Xor fall to the table, where everything but Sub64 is an
    // add. A new kind routed here needs its own arm.
    asmjit::InstId inst = kind == BinaryOpKind::And             ? Inst::kIdAnd
        : kind == BinaryOpKind::Or || kind == BinaryOpKind::Nor ? Inst::kIdOr
        : kind == BinaryOpKind::Xor                             ? Inst::kIdXor
                                                                : ops[kind == BinaryOpKind::Sub64 ? 1 : 0];
    const x86::Gp result = result_register(o);
    d.load64(result, o.a);
    d.alu(inst, result, o.b);
    // There is no x86 nor, so the or is inverted afterwards, before the store: 0x0F nor 0xF0 is
    // 0xFFFFFFFFFFFFFF00.
    if (kind == BinaryOpKind::Nor) {
        d.a().not_(result);
    }
    d.store64(o.out, result);
}

// Where a load puts the value: the output's register, or rax.
x86::Gp loaded_register(const Operand& out) {
    // When this gives r0, the load overwrites the address it reads through, which is fine because
    // the address is used before the destination is written.
    return out.kind == Operand::Kind::Reg ? out.reg : r0;
}

// The aligned loads, from the guest address base + offset. A word loaded
// into an FPR (`into_low_word`) fills only that register's 32 bits.
void emit_load(Data& d, const BinaryOperands& o, BinaryOpKind kind, bool into_low_word) {
    auto& as = d.a();
    // Leaves the address in r0. From here the inputs are no longer needed, so the output may be
    // the register that held the base.
    d.guest_address(o.a, o.b);
    const x86::Gp value = loaded_register(o.out);
    switch (kind) {
    case BinaryOpKind::LoadDoubleword:
        // With the word 0x00000001 at the lower address and 0x00000002 after it, the host reads
        // 0x0000000200000001; the rotation by 32 swaps the halves into 0x0000000100000002.
        as.mov(value, d.guest(8));
        as.rol(value, Imm(32));
        break;
    case BinaryOpKind::LoadWord:
        if (into_low_word) {
            as.mov(r0.r32(), d.guest(4));
            d.store32(o.out, r0);
            return;
        }
        as.movsxd(value, d.guest(4));
        break;
    case BinaryOpKind::LoadWordUnsigned:
        // Writing a 32-bit register clears its upper half, which is the zero extension wanted.
        as.mov(value.r32(), d.guest(4));
        break;
    case BinaryOpKind::LoadHalf:
    case BinaryOpKind::LoadHalfUnsigned:
        // For the word 0x11223344 at guest address 0 the host bytes are 44 33 22 11. The guest's
        // first halfword, 0x1122, is therefore found at offset 2, which is 0 ^ 2.
        as.xor_(r0, Imm(2)); // 64-bit: keeps the sign extension
        if (kind == BinaryOpKind::LoadHalf) {
            as.movsx(value, d.guest(2));
        } else {
            as.movzx(value.r32(), d.guest(2));
        }
        break;
    default:                 // LoadByte, LoadByteUnsigned
        // In that same word the guest's byte 1 is 0x22, found at offset 1 ^ 3 = 2.
        as.xor_(r0, Imm(3)); // 64-bit: keeps the sign extension
        if (kind == BinaryOpKind::LoadByte) {
            as.movsx(value, d.guest(1));
        } else {
            as.movzx(value.r32(), d.guest(1));
        }
        break;
    }
    d.store64(o.out, value);
}

// The unaligned loads (left and right parts of a word or doubleword): the
// bytes from memory merged into the output's old value.
void emit_partial_load(Data& d, const BinaryOperands& o, BinaryOpKind kind) {
    // Take memory word 0x11223344, old register low word 0xAABBCCDD and an address ending in 1.
    // The left load shifts left by 8 bits and keeps the old low byte: 0x223344DD. The right load
    // shifts right by (3 - 1) * 8 = 16 bits and keeps the old upper half: 0xAABB1122.
    auto& as = d.a();
    const bool doubleword = kind == BinaryOpKind::LoadDoublewordLeft || kind == BinaryOpKind::LoadDoublewordRight;
    const bool left = kind == BinaryOpKind::LoadWordLeft || kind == BinaryOpKind::LoadDoublewordLeft;
    const int m = doubleword ? 7 : 3;
    d.guest_address(o.a, o.b);
    // The misalignment has to be saved before the next step but one clears it from the address. It
    // goes to r1 because the shifts take their count from cl.
    as.mov(r1.r32(), r0.r32());
    as.and_(r1.r32(), Imm(m));
    // The mask is negative, so its sign extension keeps the upper address bits. Memory is read as
    // one whole aligned word or doubleword, in which no halfword or byte offset correction is
    // needed.
    as.and_(r0, Imm(~m));
    if (doubleword) {
        as.mov(r0, d.guest(8));
        as.rol(r0, Imm(32));
    } else {
        as.movsxd(r0, d.guest(4));
    }
    if (!left) {
        as.xor_(r1.r32(), Imm(m)); // m - misalignment
    }
    // From bytes to bits: at most 24 for a word and 56 for a doubleword, so no shift below reaches
    // the operand's width.
    as.shl(r1.r32(), Imm(3));
    // The mask of the bytes that come from memory.
    if (doubleword) {
        as.mov(r2, Imm(-1));
        as.emit(left ? Inst::kIdShl : Inst::kIdShr, r2, x86::cl);
    } else {
        // The mask is shifted as a 32-bit value and then sign-extended. A mask that includes bit
        // 31 thus also covers the upper half, and the result takes the new word's sign; otherwise
        // the old upper half of the register is kept.
        as.mov(r2.r32(), Imm(0xFFFFFFFFu));
        as.emit(left ? Inst::kIdShl : Inst::kIdShr, r2.r32(), x86::cl);
        as.movsxd(r2, r2.r32());
    }
    as.emit(left ? Inst::kIdShl : Inst::kIdShr, r0, x86::cl);
    // The 64-bit shift has pushed bytes of the word above bit 31. Extending again from bit 31
    // replaces them with the sign of the shifted word.
    if (kind == BinaryOpKind::LoadWordLeft) {
        as.movsxd(r0, r0.r32());
    }
    as.and_(r0, r2);
    as.not_(r2);
    // Reads the output's old value, which makes a partial load depend on its own destination. The
    // inverted mask keeps the bytes that memory did not supply, and the result is not stored until
    // both parts are joined.
    d.alu(Inst::kIdAnd, r2, o.out);
    as.or_(r2, r0);
    d.store64(o.out, r2);
}

// The inputs play no part. Clearing the 32-bit register clears all 64 bits.
void emit_const_false(Data& d, const Operand& out) {
    auto& as = d.a();
    if (out.kind == Operand::Kind::Reg) {
        as.xor_(out.reg.r32(), out.reg.r32());
    } else {
        as.xor_(r0.r32(), r0.r32());
        d.store64(out, r0);
    }
}

// Turns one table entry into host code: operands are mapped, a relocated immediate is replaced,
// the conversions are checked, and the kind then picks an emitter. Anything the emitters cannot
// express fails the generator instead of producing approximate code.
void emit_binary_now(Data& d, const BinaryOperation& operation, const InstructionOperands& operands) {
    // Register 0 reads as zero on MIPS whatever is written to it, so the operation is dropped,
    // before any check. A load into register 0 therefore makes no memory access at all.
    if (is_gpr_kind(operation.output) && gpr_field(operation.output, operands) == 0) {
        return;
    }
    const BinaryOpKind kind = operation.kind;
    if (is_low_word(operation.inputs[0]) || is_low_word(operation.inputs[1]) ||
        (is_low_word(operation.output) && kind != BinaryOpKind::LoadWord)) {
        d.fail();
        return;
    }
    const auto out = d.map_operand(operation.output, operands, odd_fpr_reg);
    const auto first = d.map_operand(operation.inputs[0], operands, odd_fpr_reg);
    auto second = d.map_operand(operation.inputs[1], operands, odd_fpr_reg);
    if (!out || !first || !second) {
        return;
    }
    if (operands.reloc_type != 0 && !relocate_second_input(d, kind, operands, second)) {
        return;
    }
    if (!conversions_accepted(operation)) {
        d.fail();
        return;
    }
    const BinaryOperands o {*first, *second, *out};
    // Taken from the first input alone. It matters for -1 < 1: true as signed, but false as
    // unsigned, where -1 is the largest 64-bit value.
    const bool is_signed = operation.conversions[0] == OperandConversion::Signed64;
    switch (kind) {
    case BinaryOpKind::Add32:
    case BinaryOpKind::Sub32:
        return emit_add_sub32(d, o, kind);
    case BinaryOpKind::Add64:
    case BinaryOpKind::Sub64:
    case BinaryOpKind::And:
    case BinaryOpKind::Or:
    case BinaryOpKind::Xor:
    case BinaryOpKind::Nor:
        return emit_alu64(d, o, kind);
    case BinaryOpKind::AddSingle:
        return emit_float_op(d, o, Inst::kIdMovss, Inst::kIdAddss, 4);
    case BinaryOpKind::AddDouble:
        return emit_float_op(d, o, Inst::kIdMovsd, Inst::kIdAddsd, 8);
    case BinaryOpKind::SubSingle:
        return emit_float_op(d, o, Inst::kIdMovss, Inst::kIdSubss, 4);
    case BinaryOpKind::SubDouble:
        return emit_float_op(d, o, Inst::kIdMovsd, Inst::kIdSubsd, 8);
    case BinaryOpKind::MulSingle:
        return emit_float_op(d, o, Inst::kIdMovss, Inst::kIdMulss, 4);
    case BinaryOpKind::MulDouble:
        return emit_float_op(d, o, Inst::kIdMovsd, Inst::kIdMulsd, 8);
    case BinaryOpKind::DivSingle:
        return emit_float_op(d, o, Inst::kIdMovss, Inst::kIdDivss, 4);
    case BinaryOpKind::DivDouble:
        return emit_float_op(d, o, Inst::kIdMovsd, Inst::kIdDivsd, 8);
    case BinaryOpKind::ShiftLeft32:
        return emit_shift32(d, o, Inst::kIdShl);
    case BinaryOpKind::ShiftRightLogical32:
        return emit_shift32(d, o, Inst::kIdShr);
    case BinaryOpKind::ShiftLeft64:
        return emit_shift64(d, o, Inst::kIdShl);
    case BinaryOpKind::ShiftRightLogical64:
        return emit_shift64(d, o, Inst::kIdShr);
    case BinaryOpKind::ShiftRightArith64:
        return emit_shift64(d, o, Inst::kIdSar);
    case BinaryOpKind::ShiftRightArith32:
        return emit_shift_right_arith32(d, o);
    case BinaryOpKind::Equal:
        return emit_compare(d, o, x86::CondCode::kE);
    case BinaryOpKind::NotEqual:
        return emit_compare(d, o, x86::CondCode::kNE);
    case BinaryOpKind::Less:
        return emit_compare(d, o, is_signed ? x86::CondCode::kL : x86::CondCode::kB);
    case BinaryOpKind::LessEqual:
        return emit_compare(d, o, is_signed ? x86::CondCode::kLE : x86::CondCode::kBE);
    case BinaryOpKind::Greater:
        return emit_compare(d, o, is_signed ? x86::CondCode::kG : x86::CondCode::kA);
    case BinaryOpKind::GreaterEqual:
        return emit_compare(d, o, is_signed ? x86::CondCode::kGE : x86::CondCode::kAE);
    case BinaryOpKind::EqualSingle:
        // The ucomis instructions raise the invalid exception just for signalling NaNs; a quiet
        // NaN simply compares as false.
        return emit_float_compare(d, o, Inst::kIdMovss, Inst::kIdUcomiss, 4, BinaryOpKind::Equal);
    case BinaryOpKind::LessSingle:
        return emit_float_compare(d, o, Inst::kIdMovss, Inst::kIdUcomiss, 4, BinaryOpKind::Less);
    case BinaryOpKind::LessEqualSingle:
        return emit_float_compare(d, o, Inst::kIdMovss, Inst::kIdUcomiss, 4, BinaryOpKind::LessEqual);
    case BinaryOpKind::EqualDouble:
        return emit_float_compare(d, o, Inst::kIdMovsd, Inst::kIdUcomisd, 8, BinaryOpKind::Equal);
    case BinaryOpKind::LessDouble:
        return emit_float_compare(d, o, Inst::kIdMovsd, Inst::kIdUcomisd, 8, BinaryOpKind::Less);
    case BinaryOpKind::LessEqualDouble:
        return emit_float_compare(d, o, Inst::kIdMovsd, Inst::kIdUcomisd, 8, BinaryOpKind::LessEqual);
    case BinaryOpKind::LoadDoubleword:
    case BinaryOpKind::LoadWord:
    case BinaryOpKind::LoadWordUnsigned:
    case BinaryOpKind::LoadHalf:
    case BinaryOpKind::LoadHalfUnsigned:
    case BinaryOpKind::LoadByte:
    case BinaryOpKind::LoadByteUnsigned:
        return emit_load(d, o, kind, is_low_word(operation.output));
    case BinaryOpKind::LoadWordLeft:
    case BinaryOpKind::LoadWordRight:
    case BinaryOpKind::LoadDoublewordLeft:
    case BinaryOpKind::LoadDoublewordRight:
        return emit_partial_load(d, o, kind);
    case BinaryOpKind::ConstFalse:
        return emit_const_false(d, o.out);
    default:
        d.fail();
        return;
    }
}

// ---- Unary operations --------------------------------------------------------

// The mapped operands of one unary operation; `word_into_fpr`: the output is
// an FPR's 32-bit word.
struct UnaryOperands {
    // References to operands held by emit_unary_now, so they must not outlive that call.
    const Operand& in;
    const Operand& out;
    bool word_into_fpr;
};

// The relocated form: the high half of the address, such that adding the
// sign-extended low half gives the address back. Only a load of the upper
// half of an unsigned immediate takes one.
void emit_relocated_upper(Data& d, const UnaryOperation& operation, const InstructionOperands& operands, const Operand& out) {
    // relocated_address is the last condition, so it is called just for an instruction that can
    // take this form.
    if (operands.reloc_type != 5 || operation.kind != UnaryOpKind::LoadUpper || operation.input != OperandKind::ImmUnsigned16 ||
        !d.relocated_address(reloc_reg, operands)) {
        d.fail();
        return;
    }
    auto& as = d.a();
    // For the address 0x00128000 the low half extends to -0x8000, and subtracting it gives
    // 0x00130000. The instruction that later adds the sign-extended low half arrives at 0x00128000
    // again. Taking the upper 16 bits alone would end 0x10000 too low.
    as.movsx(r0, reloc_reg.r16());
    as.sub(reloc_reg, r0);
    d.store64(out, reloc_reg);
}

// A 32-bit integer result in r0: the FPR word alone, or the GPR
// sign-extended.
void store_word_result(Data& d, const UnaryOperands& o) {
    // Into an FPR exactly 4 bytes are written, so the rest of the slot survives. A GPR is replaced
    // in full, by the sign-extended word.
    if (o.word_into_fpr) {
        d.store32(o.out, r0);
    } else {
        d.a().movsxd(r0, r0.r32());
        d.store64(o.out, r0);
    }
}

// An integer result in r0, 64-bit or a word.
void store_integer_result(Data& d, const UnaryOperands& o, bool long_result) {
    // For a long result `word_into_fpr` is not consulted: the 64 bits are stored as they are.
    if (long_result) {
        d.store64(o.out, r0);
    } else {
        store_word_result(d, o);
    }
}

// Both operands in memory slots, as float operands are; fails the generator
// otherwise.
bool both_slots(Data& d, const UnaryOperands& o) {
    if (o.in.kind != Operand::Kind::Slot || o.out.kind != Operand::Kind::Slot) {
        d.fail();
        return false;
    }
    return true;
}

// xmm0 = f(input) for a float-valued result.
void emit_float_result(
    Data& d, const UnaryOperands& o, asmjit::InstId op, std::uint32_t in_size, asmjit::InstId store, std::uint32_t out_size) {
    if (!both_slots(d, o)) {
        return;
    }
    auto& as = d.a();
    // For conversions from an integer the size of the memory operand also selects a 32-bit or a
    // 64-bit source, so `in_size` decides the operation and not merely how much is read.
    as.emit(op, x86::xmm0, o.in.mem(in_size));
    as.emit(store, o.out.mem(out_size), x86::xmm0);
}

// The width of the destination register selects a 32-bit or a 64-bit conversion, and `op` decides
// between the current rounding mode and truncation. Only the input must be a slot, since the
// result passes through r0.
void emit_to_integer(Data& d, const UnaryOperands& o, asmjit::InstId op, std::uint32_t in_size, bool long_result) {
    if (o.in.kind != Operand::Kind::Slot) {
        d.fail();
        return;
    }
    d.a().emit(op, long_result ? r0 : r0.r32(), o.in.mem(in_size));
    store_integer_result(d, o, long_result);
}

// Works in two steps: round to an integral float in the given direction, then truncate, which
// changes nothing more. Ceiling takes 2.25 to 3.0 and then 3; floor takes -2.25 to -3.0 and then
// -3. Truncating straight away would give 2 and -2.
void emit_rounded_to_integer(
    Data& d, const UnaryOperands& o, asmjit::InstId round, std::uint32_t in_size, int mode, asmjit::InstId convert, bool long_result) {
    if (o.in.kind != Operand::Kind::Slot) {
        d.fail();
        return;
    }
    auto& as = d.a();
    as.emit(round, x86::xmm0, o.in.mem(in_size), Imm(mode | 8)); // 8: no precision exception
    as.emit(convert, long_result ? r0 : r0.r32(), x86::xmm0);
    store_integer_result(d, o, long_result);
}

// A conversion through a host helper: the float in xmm0, the integer back
// in rax.
void emit_helper_to_integer(Data& d, const UnaryOperands& o, const void* helper, bool single, bool long_result) {
    if (o.in.kind != Operand::Kind::Slot) {
        d.fail();
        return;
    }
    auto& as = d.a();
    as.emit(single ? Inst::kIdMovss : Inst::kIdMovsd, x86::xmm0, o.in.mem(single ? 4 : 8));
    // The call clobbers the kept GPRs of the caller-saved registers.
    d.write_back();
    // The kept registers are reloaded before the outcome is looked at, so write_back is matched by
    // a reload on both paths. The reload must leave rax alone, as the helper's result stays there
    // until store_integer_result.
    const bool called = d.call_host(helper);
    d.reload();
    if (!called) {
        return;
    }
    // The call may have changed the odd-FPR pointer of the output.
    if (o.out.kind == Operand::Kind::Slot && o.out.base.id() == odd_fpr_reg.id()) {
        as.mov(odd_fpr_reg, x86::qword_ptr(context_reg, odd_fpr_pointer_offset));
    }
    store_integer_result(d, o, long_result);
}

void emit_move(Data& d, const UnaryOperands& o) {
    // The word form copies 32 bits and leaves the remainder of the FPR's slot untouched. The last
    // form goes through r0 because x86 has no move from memory to memory.
    if (o.word_into_fpr) {
        d.load32(r0, o.in);
        d.store32(o.out, r0);
    } else if (o.out.kind == Operand::Kind::Reg) {
        d.load64(o.out.reg, o.in);
    } else {
        d.load64(r0, o.in);
        d.store64(o.out, r0);
    }
}

void emit_sign_extend_word(Data& d, const UnaryOperands& o) {
    // Formed directly in the output's register when there is one; r0 is needed only on the way to
    // a slot.
    const x86::Gp value = o.out.kind == Operand::Kind::Reg ? o.out.reg : r0;
    d.load_sext32(value, o.in);
    d.store64(o.out, value);
}

void emit_load_upper(Data& d, const UnaryOperands& o) {
    if (!o.in.is_imm()) {
        d.fail();
        return;
    }
    // Shifted as unsigned, then read as a signed word: 0x8000 becomes 0x80000000 and finally
    // 0xFFFFFFFF80000000.
    const std::int64_t value = static_cast<std::int32_t>(static_cast<std::uint32_t>(o.in.imm) << 16);
    if (o.out.kind == Operand::Kind::Slot) {
        // A 64-bit store takes a sign-extended 32-bit immediate. The value is always the extension
        // of a word, so a single instruction is enough.
        d.a().mov(o.out.mem(8), Imm(value));
    } else {
        d.load64(o.out.reg, Operand::immediate(value));
    }
}

// Negation and absolute value as the sign bit flipped or cleared.
void emit_sign_bit(Data& d, const UnaryOperands& o, UnaryOpKind kind) {
    // Done on the bits in an integer register, so a NaN keeps its payload and no float exception
    // can arise. As a single, 1.0 is 0x3F800000 and its negation 0xBF800000.
    if (!both_slots(d, o)) {
        return;
    }
    auto& as = d.a();
    if (kind == UnaryOpKind::NegSingle || kind == UnaryOpKind::AbsSingle) {
        as.mov(r0.r32(), o.in.mem(4));
        if (kind == UnaryOpKind::NegSingle) {
            as.xor_(r0.r32(), Imm(0x80000000u));
        } else {
            as.and_(r0.r32(), Imm(0x7FFFFFFF));
        }
        as.mov(o.out.mem(4), r0.r32());
        return;
    }
    as.mov(r0, o.in.mem(8));
    if (kind == UnaryOpKind::NegDouble) {
        // xor and and cannot encode a 64-bit mask as an immediate; the bit instructions reach bit
        // 63 without a second register.
        as.btc(r0, Imm(63));
    } else {
        as.btr(r0, Imm(63));
    }
    as.mov(o.out.mem(8), r0);
}

// Follows the same course as emit_binary_now: drop writes to register 0, map the operands, then
// choose an emitter by kind. A relocated instruction leaves early, through emit_relocated_upper.
void emit_unary_now(Data& d, const UnaryOperation& operation, const InstructionOperands& operands) {
    if (is_gpr_kind(operation.output) && gpr_field(operation.output, operands) == 0) {
        return;
    }
    if (is_low_word(operation.output) && is_low_word(operation.input)) {
        d.fail();
        return;
    }
    const auto out = d.map_operand(operation.output, operands, odd_fpr_reg);
    const auto in = d.map_operand(operation.input, operands, odd_fpr_reg);
    if (!out || !in) {
        return;
    }
    if (operands.reloc_type != 0) {
        emit_relocated_upper(d, operation, operands, *out);
        return;
    }
    const UnaryOperands o {*in, *out, is_low_word(operation.output)};
    const UnaryOpKind kind = operation.kind;

    // The direction codes of roundss and roundsd, combined with the exception bit in
    // emit_rounded_to_integer.
    constexpr int round_down = 1;
    constexpr int round_up = 2;
    // Kind 1, used by no table entry, acts as SignExtendWord.
    switch (static_cast<int>(kind) == 1 ? UnaryOpKind::SignExtendWord : kind) {
    case UnaryOpKind::Move:
        return emit_move(d, o);
    case UnaryOpKind::SignExtendWord:
        return emit_sign_extend_word(d, o);
    case UnaryOpKind::LoadUpper:
        return emit_load_upper(d, o);
    case UnaryOpKind::NegSingle:
    case UnaryOpKind::AbsSingle:
    case UnaryOpKind::NegDouble:
    case UnaryOpKind::AbsDouble:
        return emit_sign_bit(d, o, kind);
    case UnaryOpKind::SqrtSingle:
        return emit_float_result(d, o, Inst::kIdSqrtss, 4, Inst::kIdMovss, 4);
    case UnaryOpKind::SqrtDouble:
        return emit_float_result(d, o, Inst::kIdSqrtsd, 8, Inst::kIdMovsd, 8);
    // The first size is the integer's and the second the float's: a word is 4 bytes in, a long is
    // 8, independent of the precision that is stored.
    case UnaryOpKind::CvtSingleFromWord:
        return emit_float_result(d, o, Inst::kIdCvtsi2ss, 4, Inst::kIdMovss, 4);
    case UnaryOpKind::CvtDoubleFromWord:
        return emit_float_result(d, o, Inst::kIdCvtsi2sd, 4, Inst::kIdMovsd, 8);
    case UnaryOpKind::CvtSingleFromLong:
        return emit_float_result(d, o, Inst::kIdCvtsi2ss, 8, Inst::kIdMovss, 4);
    case UnaryOpKind::CvtDoubleFromLong:
        return emit_float_result(d, o, Inst::kIdCvtsi2sd, 8, Inst::kIdMovsd, 8);
    case UnaryOpKind::CvtDoubleFromSingle:
        return emit_float_result(d, o, Inst::kIdCvtss2sd, 4, Inst::kIdMovsd, 8);
    case UnaryOpKind::CvtSingleFromDouble:
        return emit_float_result(d, o, Inst::kIdCvtsd2ss, 8, Inst::kIdMovss, 4);
    // The current-mode conversions round as the thread's rounding mode says;
    // a value out of range or NaN gives the most negative integer.
    case UnaryOpKind::CvtWordFromSingle:
        return emit_to_integer(d, o, Inst::kIdCvtss2si, 4, false);
    case UnaryOpKind::CvtWordFromDouble:
        return emit_to_integer(d, o, Inst::kIdCvtsd2si, 8, false);
    case UnaryOpKind::CvtLongFromSingle:
        return emit_to_integer(d, o, Inst::kIdCvtss2si, 4, true);
    case UnaryOpKind::CvtLongFromDouble:
        return emit_to_integer(d, o, Inst::kIdCvtsd2si, 8, true);
    // The cvtt instructions truncate whatever the thread's rounding mode is.
    case UnaryOpKind::TruncWordFromSingle:
        return emit_to_integer(d, o, Inst::kIdCvttss2si, 4, false);
    case UnaryOpKind::TruncWordFromDouble:
        return emit_to_integer(d, o, Inst::kIdCvttsd2si, 8, false);
    case UnaryOpKind::TruncLongFromSingle:
        return emit_to_integer(d, o, Inst::kIdCvttss2si, 4, true);
    case UnaryOpKind::TruncLongFromDouble:
        return emit_to_integer(d, o, Inst::kIdCvttsd2si, 8, true);
    // The first flag says that the input is single, the second that the result is 64 bits wide;
    // each must agree with the helper named beside it.
    case UnaryOpKind::RoundWordFromSingle:
        return emit_helper_to_integer(d, o, reinterpret_cast<const void*>(&round_word_from_single), true, false);
    case UnaryOpKind::RoundWordFromDouble:
        return emit_helper_to_integer(d, o, reinterpret_cast<const void*>(&round_word_from_double), false, false);
    case UnaryOpKind::RoundLongFromSingle:
        return emit_helper_to_integer(d, o, reinterpret_cast<const void*>(&round_long_from_single), true, true);
    case UnaryOpKind::RoundLongFromDouble:
        return emit_helper_to_integer(d, o, reinterpret_cast<const void*>(&round_long_from_double), false, true);
    case UnaryOpKind::CeilWordFromSingle:
        return emit_rounded_to_integer(d, o, Inst::kIdRoundss, 4, round_up, Inst::kIdCvttss2si, false);
    case UnaryOpKind::CeilWordFromDouble:
        return emit_rounded_to_integer(d, o, Inst::kIdRoundsd, 8, round_up, Inst::kIdCvttsd2si, false);
    case UnaryOpKind::CeilLongFromSingle:
        return emit_rounded_to_integer(d, o, Inst::kIdRoundss, 4, round_up, Inst::kIdCvttss2si, true);
    case UnaryOpKind::CeilLongFromDouble:
        return emit_rounded_to_integer(d, o, Inst::kIdRoundsd, 8, round_up, Inst::kIdCvttsd2si, true);
    case UnaryOpKind::FloorWordFromSingle:
        return emit_rounded_to_integer(d, o, Inst::kIdRoundss, 4, round_down, Inst::kIdCvttss2si, false);
    case UnaryOpKind::FloorWordFromDouble:
        return emit_rounded_to_integer(d, o, Inst::kIdRoundsd, 8, round_down, Inst::kIdCvttsd2si, false);
    case UnaryOpKind::FloorLongFromSingle:
        return emit_rounded_to_integer(d, o, Inst::kIdRoundss, 4, round_down, Inst::kIdCvttss2si, true);
    case UnaryOpKind::FloorLongFromDouble:
        return emit_rounded_to_integer(d, o, Inst::kIdRoundsd, 8, round_down, Inst::kIdCvttsd2si, true);
    default:
        d.fail();
        return;
    }
}

// ---- Stores --------------------------------------------------------------------

void emit_store_now(Data& d, const StoreOperation& operation, const InstructionOperands& operands) {
    const auto value = d.map_operand(operation.value, operands, odd_fpr_reg);
    if (!value) {
        return;
    }
    // The offset is signed: 0xFFFC means 4 bytes below the base register.
    Operand offset = Operand::immediate(static_cast<std::int16_t>(operands.imm16));
    if (operands.reloc_type != 0) {
        if (operands.reloc_type != 6 || !d.relocated_address(reloc_reg, operands)) {
            d.fail();
            return;
        }
        // The low half is used as a signed offset, matching the upper half that
        // emit_relocated_upper adjusted for it.
        d.a().movsx(reloc_reg, reloc_reg.r16());
        offset = Operand::host(reloc_reg);
    }
    // Consumes reloc_reg and leaves the address in r0. The partial stores below rely on this order
    // when they reuse reloc_reg for the value.
    d.guest_address(d.gpr(operands.rs), offset);
    auto& as = d.a();
    const Operand& v = *value;

    switch (operation.kind) {
    case StoreOpKind::StoreDoubleword:
    case StoreOpKind::StoreFprDoubleword:
        // Copied to r1 because the rotation would otherwise change a guest register that is kept
        // in a host register.
        d.load64(r1, v);
        as.rol(r1, Imm(32));
        as.mov(d.guest(8), r1);
        return;
    case StoreOpKind::StoreWord:
    case StoreOpKind::StoreFprWord:
    case StoreOpKind::StoreHalf:
    case StoreOpKind::StoreByte: {
        const std::uint32_t size = operation.kind == StoreOpKind::StoreHalf ? 2 : operation.kind == StoreOpKind::StoreByte ? 1 : 4;
        if (size < 4) {
            // Gives 2 for a halfword and 3 for a byte, the same address corrections as emit_load
            // applies, so a stored value is read back from the place it was written.
            as.xor_(r0, Imm(4 - size)); // 64-bit: keeps the sign extension
        }
        if (v.is_imm()) {
            // Cut to the width of the store: size 1 shifts the mask right by 24 and leaves 0xFF,
            // size 2 shifts by 16 and leaves 0xFFFF, size 4 leaves the word whole.
            as.mov(d.guest(size), Imm(static_cast<std::uint32_t>(v.imm) & (0xFFFFFFFFu >> (32 - 8 * size))));
            return;
        }
        x86::Gp value = r1;
        if (v.kind == Operand::Kind::Reg) {
            value = v.reg;
        } else {
            d.load32(r1, v);
        }
        // The width of the register named here sets how many bytes are written. The value is not
        // modified, so a kept register can be stored from directly.
        as.mov(d.guest(size), size == 4 ? x86::Gp(value.r32()) : size == 2 ? x86::Gp(value.r16()) : x86::Gp(value.r8()));
        return;
    }
    case StoreOpKind::StoreWordLeft:
    case StoreOpKind::StoreWordRight:
    case StoreOpKind::StoreDoublewordLeft:
    case StoreOpKind::StoreDoublewordRight: {
        // The inverse of emit_partial_load: the register is shifted the opposite way and merged
        // into memory. With memory word 0x11223344, register word 0xAABBCCDD and an address ending
        // in 1, the left store shifts right by 8 and writes 0x11AABBCC; the right store shifts
        // left by 16 and writes 0xCCDD3344.
        const bool doubleword = operation.kind == StoreOpKind::StoreDoublewordLeft || operation.kind == StoreOpKind::StoreDoublewordRight;
        const bool left = operation.kind == StoreOpKind::StoreWordLeft || operation.kind == StoreOpKind::StoreDoublewordLeft;
        const int m = doubleword ? 7 : 3;
        as.mov(r1.r32(), r0.r32());
        as.and_(r1.r32(), Imm(m));
        as.and_(r0, Imm(~m));
        if (doubleword) {
            // The old contents of the aligned unit, in register order, so that the bytes outside
            // the mask can be written back unchanged.
            as.mov(r2, d.guest(8));
            as.rol(r2, Imm(32));
        } else {
            as.movsxd(r2, d.guest(4));
        }
        if (!left) {
            as.xor_(r1.r32(), Imm(m)); // m - misalignment
        }
        as.shl(r1.r32(), Imm(3));
        // The value's bytes moved to where they go (in reloc_reg, free once the
        // address is formed), and the mask of those bytes; the count is in cl,
        // so the mask takes far_reg.
        const x86::Gp r3 = reloc_reg;
        // Loaded in 64 bits for a word too. A right shift then brings bits from above bit 31 down
        // into the word, and the mask removes them.
        d.load64(r3, v);
        as.emit(left ? Inst::kIdShr : Inst::kIdShl, r3, x86::cl);
        if (doubleword) {
            as.mov(far_reg, Imm(-1));
            as.emit(left ? Inst::kIdShr : Inst::kIdShl, far_reg, x86::cl);
        } else {
            as.mov(far_reg.r32(), Imm(0xFFFFFFFFu));
            as.emit(left ? Inst::kIdShr : Inst::kIdShl, far_reg.r32(), x86::cl);
        }
        as.and_(r3, far_reg);
        as.not_(far_reg);
        as.and_(r2, far_reg);
        if (doubleword) {
            as.or_(r3, r2);
            // Back to the order in memory, undoing the rotation made when the old doubleword was
            // read.
            as.rol(r3, Imm(32));
            as.mov(d.guest(8), r3);
        } else {
            as.or_(r3.r32(), r2.r32());
            as.mov(d.guest(4), r3.r32());
        }
        return;
    }
    }
    // The handled kinds return from within the switch, so arriving here means an unknown store.
    d.fail();
}

// ---- Multiply and divide ---------------------------------------------------------

void multiply_divide_now(Data& d, InstrId instruction, int rs, int rt) {
    auto& as = d.a();
    const Operand s = d.gpr(rs);
    const Operand t = d.gpr(rt);
    switch (instruction) {
    case InstrId::cpu_mult:
    case InstrId::cpu_multu:
        // The exact 64-bit product of the two 32-bit operands.
        if (instruction == InstrId::cpu_mult) {
            // Signed and unsigned multiplication differ just in how the operands are extended. The
            // multiply after it is shared, because the low 64 bits of a product do not depend on
            // the signedness.
            d.load_sext32(r0, s);
            d.load_sext32(r1, t);
        } else {
            d.load32(r0, s);
            d.load32(r1, t);
        }
        as.imul(r0, r1);
        // LO is taken before the shift destroys the low word, and both halves are stored
        // sign-extended. For multu, 0xFFFFFFFF squared is 0xFFFFFFFE00000001: LO becomes 1 and HI
        // 0xFFFFFFFFFFFFFFFE.
        as.movsxd(lo_reg, r0.r32());
        as.sar(r0, Imm(32));
        as.mov(hi_reg, r0);
        return;
    case InstrId::cpu_dmult:
    case InstrId::cpu_dmultu:
        d.load64(r0, s);
        d.load64(r1, t);
        // Here the signedness does matter, as the upper 64 bits are kept: -1 times 1 has the upper
        // half -1 when signed and 0 when unsigned. The full product lies in r2:r0.
        if (instruction == InstrId::cpu_dmult) {
            as.imul(r2, r0, r1);
        } else {
            as.mul(r2, r0, r1);
        }
        as.mov(lo_reg, r0);
        as.mov(hi_reg, r2);
        return;
    case InstrId::cpu_div:
    case InstrId::cpu_divu:
    case InstrId::cpu_ddiv:
    case InstrId::cpu_ddivu:
        break;
    // Other instructions emit nothing and do not fail the generator.
    default:
        return;
    }

    const bool word = instruction == InstrId::cpu_div || instruction == InstrId::cpu_divu;
    const bool is_signed = instruction == InstrId::cpu_div || instruction == InstrId::cpu_ddiv;
    if (instruction == InstrId::cpu_div) {
        d.load_sext32(r0, s);
        d.load_sext32(r1, t);
    } else if (instruction == InstrId::cpu_divu) {
        d.load32(r0, s);
        d.load32(r1, t);
    } else {
        d.load64(r0, s);
        d.load64(r1, t);
    }
    if (instruction == InstrId::cpu_ddiv) {
        // INT64_MIN / -1 does not fit: divide by 1 instead, which gives the
        // processor's result (quotient INT64_MIN, remainder 0).
        as.mov(far_reg, Imm(static_cast<std::int64_t>(0x8000000000000000ull)));
        // After this line far_reg is zero only if the dividend is INT64_MIN, and the inverted
        // divisor is zero only if it is -1. Their or sets the zero flag exactly when both hold.
        as.xor_(far_reg, r0);
        as.mov(r2, r1);
        as.not_(r2);
        as.or_(far_reg, r2);
        // A mov keeps the flags that cmovz is about to test; clearing or counting up r2 with an
        // arithmetic instruction would lose them.
        as.mov(r2.r32(), Imm(1));
        as.cmovz(r1, r2);
    }
    const Label zero = as.newLabel();
    const Label end = as.newLabel();
    // The host's divide instruction raises an exception on a zero divisor, so that case is
    // branched around and given its results by hand.
    as.test(r1, r1);
    as.jz(zero);
    // The word forms divide their sign- or zero-extended operands as 64-bit
    // values: no operand pair can overflow.
    if (is_signed) {
        // The host divides the 128-bit value r2:r0, so r2 must first hold the dividend's sign, or
        // zero in the unsigned case. A leftover value there would give a wrong or overflowing
        // quotient.
        as.cqo(r2, r0);
        as.idiv(r2, r0, r1);
    } else {
        as.xor_(r2.r32(), r2.r32());
        as.div(r2, r0, r1);
    }
    if (word) {
        // Sign-extended for divu as well: 0xFFFFFFFF / 1 leaves LO with all bits set. For div,
        // INT32_MIN / -1 gives the 64-bit quotient 0x80000000, whose low word extends to
        // 0xFFFFFFFF80000000, with remainder 0.
        as.movsxd(lo_reg, r0.r32());
        as.movsxd(hi_reg, r2.r32());
    } else {
        as.mov(lo_reg, r0);
        as.mov(hi_reg, r2);
    }
    as.jmp(end);

    // Division by zero: HI = the dividend, LO = -1, or for the signed forms 1
    // when the dividend is negative.
    as.bind(zero);
    // r0 still holds the dividend here, since the steps before the branch changed at most r1, r2
    // and far_reg.
    if (word) {
        as.movsxd(hi_reg, r0.r32());
    } else {
        as.mov(hi_reg, r0);
    }
    if (is_signed) {
        // Derived without a branch. Dividend 5 inverts to a negative number, the shift gives -1,
        // and the or leaves -1. Dividend -5 inverts to 4, the shift gives 0, and the or makes it
        // 1. Dividend 0 counts as non-negative and gives -1.
        as.mov(lo_reg, hi_reg);
        as.not_(lo_reg);
        as.sar(lo_reg, Imm(63));
        as.or_(lo_reg, Imm(1));
    } else {
        as.mov(lo_reg, Imm(-1));
    }
    as.bind(end);
}

} // namespace

// Passes record() the general registers involved along with a closure that does the emission. The
// operation and operands are copied into the closure, so the caller's objects need not last; the
// generator is captured by pointer and has to stay in place until the closure has run.
void LiveGenerator::emit_binary(const BinaryOperation& operation, const InstructionOperands& operands) {
    data_->record(operation_gprs({operation.output, operation.inputs[0], operation.inputs[1]}, operands),
        [this, operation, operands] { emit_binary_now(*data_, operation, operands); });
}

void LiveGenerator::emit_unary(const UnaryOperation& operation, const InstructionOperands& operands) {
    data_->record(operation_gprs({operation.output, operation.input}, operands),
        [this, operation, operands] { emit_unary_now(*data_, operation, operands); });
}

// Neither operand is an output: the stored value and the base register rs are both read, and both
// must be named to record().
void LiveGenerator::emit_store(const StoreOperation& operation, const InstructionOperands& operands) {
    data_->record(operation_gprs({operation.value, OperandKind::RegRs}, operands),
        [this, operation, operands] { emit_store_now(*data_, operation, operands); });
}

void LiveGenerator::multiply_divide(InstrId instruction, int rs, int rt) {
    // HI and LO are listed beside the sources because the emitted code works on lo_reg and hi_reg
    // directly, without going through store64.
    data_->record({rs, rt, hi_slot, lo_slot}, [this, instruction, rs, rt] { multiply_divide_now(*data_, instruction, rs, rt); });
}

} // namespace N64Talvex
