// The text form of a decoded instruction: the mnemonic, a space and the
// operands separated by ", ". GPRs by their o32 names, FPRs as $fN, other
// coprocessor registers by number; immediates in hexadecimal (signed ones
// with a minus sign), shift amounts in decimal.
//
// Every instruction a function translates gets its text as a comment, so the
// text is appended piece by piece into one string, without formatting calls.
#include "decoder_tables.h"

#include <array>
#include <cstring>

namespace N64Talvex {

namespace {

// Indexed by the 5-bit register number, so the order is fixed: entry 4 is $a0, entry 29 is $sp and
// entry 31 is $ra.
constexpr std::array<std::string_view, 32> gpr_names {"$zero", "$at", "$v0", "$v1", "$a0", "$a1", "$a2", "$a3", "$t0", "$t1", "$t2", "$t3",
    "$t4", "$t5", "$t6", "$t7", "$s0", "$s1", "$s2", "$s3", "$s4", "$s5", "$s6", "$s7", "$t8", "$t9", "$k0", "$k1", "$gp", "$sp", "$fp",
    "$ra"};

// "0x" and `value` in upper-case hexadecimal, at least `width` digits,
// written at the end of `digits`.
std::string_view hex_text(char (&digits)[18], std::uint64_t value, int width) {
    // The digits are produced from the lowest up, so the text grows backwards from the end of the
    // array. Its 18 characters are the 16 digits of a 64-bit value plus the prefix.
    char* const end = digits + sizeof(digits);
    char* first = end;
    do {
        *--first = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    } while (value != 0);
    // Padding stops while two characters are still free for the prefix, so a width above 16 gives
    // 16 digits. With width 8 the value 0x1F becomes 0x0000001F.
    while (end - first < width && first > digits + 2) {
        *--first = '0';
    }
    *--first = 'x';
    *--first = '0';
    // The view points into the caller's array and is valid as long as that array is.
    return std::string_view(first, static_cast<std::size_t>(end - first));
}

// Collects the text in a buffer on the stack and appends it to the string
// in one piece (longer pieces go straight through).
class TextWriter {
public:
    explicit TextWriter(std::string& out) : out_(out) {}
    // A copy would hold the same pending characters and append them to the string a second time
    // when destroyed.
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;
    // The last piece reaches the string here, so the string is complete once the writer has gone
    // out of scope, also on an early return.
    ~TextWriter() { flush(); }

    TextWriter& text(std::string_view value) {
        // used_ stays within the buffer size, so the subtraction cannot wrap. A piece that exactly
        // fills the remaining room is still copied.
        if (value.size() > sizeof(buffer_) - used_) {
            return text_after_flush(value);
        }
        std::memcpy(buffer_ + used_, value.data(), value.size());
        used_ += value.size();
        return *this;
    }
    TextWriter& separator() { return text(", "); }
    TextWriter& gpr(int n) { return text(gpr_names[static_cast<std::size_t>(n & 31)]); }
    TextWriter& fpr(int n) { return text("$f").decimal(static_cast<std::uint32_t>(n)); }
    TextWriter& decimal(std::uint32_t value) {
        // Ten digits hold the largest 32-bit value, 4294967295.
        char digits[10];
        char* const end = digits + sizeof(digits);
        char* first = end;
        do {
            *--first = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        return text(std::string_view(first, static_cast<std::size_t>(end - first)));
    }
    // "0x" and upper-case digits, at least `width` of them.
    TextWriter& hex(std::uint64_t value, int width = 1) {
        char digits[18];
        return text(hex_text(digits, value, width));
    }
    TextWriter& signed_hex(std::int32_t value) {
        if (value < 0) {
            // The negation is done in 64 bits because the most negative 32-bit value has no
            // positive 32-bit counterpart. An input of -8 gives -0x8.
            return text("-").hex(static_cast<std::uint64_t>(-static_cast<std::int64_t>(value)));
        }
        return hex(static_cast<std::uint32_t>(value));
    }
    // How much has been written so far.
    std::size_t size() const { return out_.size() + used_; }
    // `size` is a position as size() reports it, which counts buffered characters too, so these
    // must be in the string before it is cut.
    void truncate(std::size_t size) {
        flush();
        out_.resize(size);
    }

private:
    TextWriter& text_after_flush(std::string_view value) {
        flush();
        // The buffer is empty now, so a piece of up to 64 characters fits and the call to text()
        // below cannot come back here. A longer one is appended directly, in order after the
        // flushed text.
        if (value.size() > sizeof(buffer_)) {
            out_.append(value);
            return *this;
        }
        return text(value);
    }
    void flush() {
        out_.append(buffer_, used_);
        used_ = 0;
    }

    std::string& out_;
    char buffer_[64];
    std::size_t used_ = 0;
};

} // namespace

void append_hex(std::string& out, std::uint64_t value, int width) {
    char digits[18];
    out.append(hex_text(digits, value, width));
}

std::string Instruction::text(std::string_view target) const {
    std::string out;
    append_text(out, target);
    return out;
}

void Instruction::append_text(std::string& out, std::string_view target) const {
    // Sign-extends the 16-bit field: 0xFFF8 becomes -8 and is written as -0x8.
    const std::int32_t simm = static_cast<std::int16_t>(imm16());
    TextWriter w(out);
    // Begins with the separator, so a format writes its first operand and then calls this:
    // register 8 with offset 16 and base 29 gives "$t0, 0x10($sp)".
    const auto memory = [&]() { w.separator().signed_hex(simm).text("(").gpr(rs()).text(")"); };
    const auto target_text = [&]() {
        if (!target.empty()) {
            w.text(target);
        } else {
            w.hex(is_jump() ? jump_target() : branch_target(), 8);
        }
    };

    // operand_format() also returns Word for an identity beyond the table, so such an instruction
    // is shown as its raw word and its mnemonic is not asked for.
    if (operand_format(id_) == OperandFormat::Word) {
        w.text(".word ").hex(word_, 8);
        return;
    }
    // Positions are taken from the writer since `out` may already hold text of the caller, which
    // has to survive the truncation at the end.
    const std::size_t start = w.size();
    w.text(mnemonic()).text(" ");
    const std::size_t operands_start = w.size();
    // One format per line.
    // clang-format off
    switch (operand_format(id_)) {
    case OperandFormat::None: break;
    case OperandFormat::Word: break;
    case OperandFormat::DST: w.gpr(rd()).separator().gpr(rs()).separator().gpr(rt()); break;
    case OperandFormat::DTS: w.gpr(rd()).separator().gpr(rt()).separator().gpr(rs()); break;
    case OperandFormat::DTShift: w.gpr(rd()).separator().gpr(rt()).separator().decimal(static_cast<std::uint32_t>(sa())); break;
    case OperandFormat::DS: w.gpr(rd()).separator().gpr(rs()); break;
    case OperandFormat::DT: w.gpr(rd()).separator().gpr(rt()); break;
    case OperandFormat::D: w.gpr(rd()); break;
    case OperandFormat::S: w.gpr(rs()); break;
    case OperandFormat::ST: w.gpr(rs()).separator().gpr(rt()); break;
    case OperandFormat::ZeroST: w.gpr(0).separator().gpr(rs()).separator().gpr(rt()); break;
    case OperandFormat::STCode: {
        w.gpr(rs()).separator().gpr(rt());
        // The trap code is the ten bits from bit 6 up; a zero code is left out together with its
        // separator.
        const std::uint32_t code = (word_ >> 6) & 0x3FF;
        if (code != 0) {
            w.separator().hex(code);
        }
        break;
    }
    case OperandFormat::Jalr:
        if (rd() != 31) {
            w.gpr(rd()).separator();
        }
        w.gpr(rs());
        break;
    case OperandFormat::SyscallCode: {
        const std::uint32_t code = (word_ >> 6) & 0xFFFFF;
        if (code != 0) {
            w.hex(code);
        }
        break;
    }
    case OperandFormat::BreakCode: {
        const std::uint32_t high = (word_ >> 16) & 0x3FF;
        const std::uint32_t low = (word_ >> 6) & 0x3FF;
        // A single number stands for the high field, so a nonzero low field forces both out: high
        // 0 and low 7 give "0x0, 0x7", while high 7 and low 0 give "0x7".
        if (low != 0) {
            w.hex(high).separator().hex(low);
        } else if (high != 0) {
            w.hex(high);
        }
        break;
    }
    case OperandFormat::TSSigned: w.gpr(rt()).separator().gpr(rs()).separator().signed_hex(simm); break;
    case OperandFormat::TSUnsigned: w.gpr(rt()).separator().gpr(rs()).separator().hex(imm16()); break;
    case OperandFormat::TUnsigned: w.gpr(rt()).separator().hex(imm16()); break;
    case OperandFormat::SSigned: w.gpr(rs()).separator().signed_hex(simm); break;
    case OperandFormat::TMemory: w.gpr(rt()); memory(); break;
    case OperandFormat::FtMemory: w.fpr(ft()); memory(); break;
    case OperandFormat::CopMemory: w.text("$").decimal(static_cast<std::uint32_t>(rt())); memory(); break;
    case OperandFormat::OpMemory: w.hex(static_cast<std::uint32_t>(rt())); memory(); break;
    case OperandFormat::STBranch: w.gpr(rs()).separator().gpr(rt()).separator(); target_text(); break;
    case OperandFormat::SBranch: w.gpr(rs()).separator(); target_text(); break;
    case OperandFormat::Target: target_text(); break;
    case OperandFormat::TCopRegister: w.gpr(rt()).text(", $").decimal(static_cast<std::uint32_t>(rd())); break;
    case OperandFormat::TFs: w.gpr(rt()).separator().fpr(fs()); break;
    case OperandFormat::FdFsFt: w.fpr(fd()).separator().fpr(fs()).separator().fpr(ft()); break;
    case OperandFormat::FdFs: w.fpr(fd()).separator().fpr(fs()); break;
    case OperandFormat::FsFt: w.fpr(fs()).separator().fpr(ft()); break;
    }
    // clang-format on
    if (w.size() == operands_start) {
        w.truncate(start + mnemonic().size()); // no operands: no space either
    }
}

} // namespace N64Talvex
