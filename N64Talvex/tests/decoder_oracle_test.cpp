// The decoder against two independent disassemblers: binutils' objdump for
// the R4300 (run on a file this test writes) and capstone. Words are decoded
// with every pseudo-form off and compared as a mnemonic plus operand values
// (register numbers, immediates and targets as numbers), so spelling
// differences (hexadecimal or decimal, "$" or not, register names) do not
// count.
//
// Known differences, accepted only in these shapes:
//  objdump
//   - prints negu, neg, dnegu, dneg and dli (subu, sub, dsubu, dsub with rs 0,
//     ori with rs 0) even with -M no-aliases: read back as the base forms.
//   - decodes jalx (a MIPS16 / microMIPS mode switch), wait, and the generic
//     coprocessor operations "c0/c1/c2 <code>" for unassigned COPz function
//     codes: none is an R4300 instruction; the decoder calls them invalid.
//   - rejects movz, movn and pref for the R4300 (they are MIPS IV): the
//     decoder names them so that the translator's refusal names them.
//  capstone (compared only where it reports the decoder's own mnemonic, so
//  its aliases and its wider ISA drop out)
//   - adds a selector operand 0 to coprocessor moves and names the
//     coprocessor register like a GPR: the selector is dropped and registers
//     compare by number.
//   - prints a zero memory offset as nothing: "($a0)".
//   - prints the trap-immediate forms' immediate unsigned: compared modulo
//     2^16.
#include "n64talvex/decoder.h"
#include "n64talvex/translate.h"

#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace N64Talvex {
namespace {

constexpr std::uint32_t base_vram = 0x80000000;

// ---- Running objdump -------------------------------------------------------

std::string run_and_capture(const std::vector<std::string>& arguments) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[1 << 16];
        ssize_t got = 0;
        while ((got = read(pipe_fds[0], buffer, sizeof(buffer))) > 0) {
            output.append(buffer, static_cast<std::size_t>(got));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << arguments[0] << " failed";
    } else {
        ADD_FAILURE() << "cannot start " << arguments[0];
    }
    close(pipe_fds[0]);
    return output;
}

struct Text {
    std::string_view mnemonic;
    std::string_view operands;
};

struct Listing {
    std::string output;      // objdump's whole output; the texts point into it
    std::vector<Text> texts; // by word index
};

// objdump's text for each word.
Listing objdump(const std::vector<std::uint32_t>& words, std::uint32_t vram) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / ("n64talvex_oracle_" + std::to_string(getpid()) + ".bin");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (const std::uint32_t word : words) {
            const char bytes[4] = {
                static_cast<char>(word >> 24), static_cast<char>(word >> 16), static_cast<char>(word >> 8), static_cast<char>(word)};
            out.write(bytes, 4);
        }
    }
    char adjust[32];
    std::snprintf(adjust, sizeof(adjust), "--adjust-vma=0x%08X", vram);
    Listing listing;
    listing.output = run_and_capture(
        {N64TALVEX_OBJDUMP, "-D", "-z", "-b", "binary", "-m", "mips:4300", "-EB", "-M", "no-aliases", adjust, file.string()});
    std::filesystem::remove(file);

    listing.texts.resize(words.size());
    std::string_view rest = listing.output;
    while (!rest.empty()) {
        const std::size_t end_of_line = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end_of_line);
        rest.remove_prefix(std::min(end_of_line + 1, rest.size()));
        // "    80000000:\t3c1d8000 \tlui\tsp,0x8000"
        const std::size_t colon = line.find(":\t");
        const std::size_t start = line.find_first_not_of(' ');
        if (colon == std::string_view::npos || start >= colon) {
            continue;
        }
        std::uint64_t address = 0;
        std::from_chars(line.data() + start, line.data() + colon, address, 16);
        const std::size_t index = static_cast<std::size_t>((address - vram) / 4);
        const std::size_t mnemonic_start = line.find('\t', colon + 2);
        if (index >= listing.texts.size() || mnemonic_start == std::string_view::npos) {
            continue;
        }
        const std::string_view fields = line.substr(mnemonic_start + 1);
        const std::size_t tab = fields.find('\t');
        listing.texts[index] = {fields.substr(0, tab), tab == std::string_view::npos ? std::string_view() : fields.substr(tab + 1)};
    }
    return listing;
}

// ---- Normalised form ---------------------------------------------------------
// A mnemonic and up to four operand values: GPRs, FPRs and numbers (other
// coprocessor registers are numbers) each in a class of their own.

constexpr std::int64_t gpr_class = std::int64_t {1} << 40;
constexpr std::int64_t fpr_class = std::int64_t {2} << 40;
constexpr std::int64_t unreadable = std::int64_t {3} << 40;

std::optional<int> gpr_number(std::string_view name) {
    static constexpr std::array<std::string_view, 32> names {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4",
        "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    for (int i = 0; i < 32; ++i) {
        if (names[static_cast<std::size_t>(i)] == name) {
            return i;
        }
    }
    if (name == "s8") {
        return 30;
    }
    return std::nullopt;
}

std::optional<std::int64_t> parse_number(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// `registers_as_numbers` puts GPRs in the number class (capstone names
// coprocessor registers like GPRs).
std::int64_t value_of(std::string_view text, bool registers_as_numbers) {
    if (!text.empty() && text.front() == '$') {
        text.remove_prefix(1);
    }
    if (text == "c1_fcsr") {
        return 31;
    }
    if (text == "c1_fir") {
        return 0;
    }
    if (const auto gpr = gpr_number(text)) {
        return (registers_as_numbers ? 0 : gpr_class) + *gpr;
    }
    if (text.size() >= 2 && text[0] == 'f') {
        if (const auto fpr = parse_number(text.substr(1)); fpr && *fpr >= 0 && *fpr < 32) {
            return fpr_class + *fpr;
        }
    }
    if (const auto number = parse_number(text)) {
        return *number;
    }
    return unreadable;
}

struct Normalised {
    std::string_view mnemonic;
    std::array<std::int64_t, 4> operands {};
    std::size_t count = 0;

    void add(std::int64_t value) {
        if (count < operands.size()) {
            operands[count] = value;
        }
        ++count;
    }
    bool operator==(const Normalised& other) const {
        return mnemonic == other.mnemonic && count == other.count && operands == other.operands;
    }
};

std::ostream& operator<<(std::ostream& out, const Normalised& n) {
    out << n.mnemonic;
    for (std::size_t i = 0; i < std::min(n.count, n.operands.size()); ++i) {
        const std::int64_t value = n.operands[i];
        if (value >= gpr_class && value < gpr_class + 32) {
            out << " r" << std::dec << value - gpr_class;
        } else if (value >= fpr_class && value < fpr_class + 32) {
            out << " f" << std::dec << value - fpr_class;
        } else if (value == unreadable) {
            out << " ?";
        } else {
            out << ' ' << std::dec << value;
        }
    }
    return out;
}

Normalised normalise(std::string_view mnemonic, std::string_view operands, bool registers_as_numbers) {
    Normalised result;
    result.mnemonic = mnemonic;
    while (!operands.empty()) {
        const std::size_t comma = std::min(operands.find(','), operands.size());
        const std::string_view operand = trim(operands.substr(0, comma));
        operands.remove_prefix(std::min(comma + 1, operands.size()));
        const std::size_t open = operand.find('(');
        if (open != std::string_view::npos && operand.back() == ')') {
            const std::string_view offset = operand.substr(0, open);
            result.add(offset.empty() ? 0 : value_of(offset, registers_as_numbers));
            result.add(value_of(operand.substr(open + 1, operand.size() - open - 2), registers_as_numbers));
        } else if (!operand.empty()) {
            result.add(value_of(operand, registers_as_numbers));
        }
    }
    return result;
}

// `text` must outlive the result.
Normalised ours(const std::string& text, bool registers_as_numbers = false) {
    const std::size_t space = text.find(' ');
    if (space == std::string::npos) {
        return normalise(text, {}, registers_as_numbers);
    }
    return normalise(std::string_view(text).substr(0, space), std::string_view(text).substr(space + 1), registers_as_numbers);
}

// objdump's forced aliases read back as their base instructions.
Normalised from_objdump(const Text& text) {
    Normalised n = normalise(text.mnemonic, text.operands, false);
    static const std::array<std::pair<std::string_view, std::string_view>, 4> negations {
        {{"negu", "subu"}, {"neg", "sub"}, {"dnegu", "dsubu"}, {"dneg", "dsub"}}};
    for (const auto& [alias, base] : negations) {
        if (n.mnemonic == alias && n.count == 2) {
            Normalised rewritten;
            rewritten.mnemonic = base;
            rewritten.add(n.operands[0]);
            rewritten.add(gpr_class);
            rewritten.add(n.operands[1]);
            return rewritten;
        }
    }
    if (n.mnemonic == "dli" && n.count == 2) {
        Normalised rewritten;
        rewritten.mnemonic = "ori";
        rewritten.add(n.operands[0]);
        rewritten.add(gpr_class);
        rewritten.add(n.operands[1]);
        return rewritten;
    }
    return n;
}

// ---- Word sets -----------------------------------------------------------------

// Every encoding class with random fields; each of rs, rt, rd, sa (and the
// low bits where a class has them) is either zero or random, so that both
// the valid forms and their "must be zero" violations are seen.
std::vector<std::uint32_t> encoding_sweep(std::mt19937& random) {
    std::vector<std::uint32_t> words;
    const auto field = [&](int shift) { return (random() & 1) != 0 ? (random() & 31u) << shift : 0u; };
    const auto fields = [&]() { return field(21) | field(16) | field(11) | field(6); };
    for (std::uint32_t op = 0; op < 64; ++op) {
        for (int i = 0; i < 64; ++i) {
            words.push_back((op << 26) | fields() | (random() & 63));
        }
    }
    for (std::uint32_t funct = 0; funct < 64; ++funct) { // SPECIAL
        words.push_back(funct);
        for (int i = 0; i < 64; ++i) {
            words.push_back(fields() | funct);
        }
    }
    for (std::uint32_t rt = 0; rt < 32; ++rt) { // REGIMM
        for (int i = 0; i < 32; ++i) {
            words.push_back((1u << 26) | field(21) | (rt << 16) | (random() & 0xFFFF));
        }
    }
    for (std::uint32_t cop = 0x10; cop <= 0x12; ++cop) {
        for (std::uint32_t rs = 0; rs < 16; ++rs) { // moves and condition branches
            for (int i = 0; i < 64; ++i) {
                const std::uint32_t rt = (random() & 1) != 0 ? (random() & 3) : (random() & 31);
                const std::uint32_t low = (random() & 1) != 0 ? 0 : (random() & 0x7FF);
                words.push_back((cop << 26) | (rs << 21) | (rt << 16) | field(11) | low);
            }
        }
        for (std::uint32_t rs = 16; rs < 32; ++rs) { // operations, by function code
            for (std::uint32_t funct = 0; funct < 64; ++funct) {
                words.push_back((cop << 26) | (rs << 21) | funct);
                for (int i = 0; i < 8; ++i) {
                    words.push_back((cop << 26) | (rs << 21) | (fields() & 0x1FFFFF) | funct);
                }
            }
        }
    }
    return words;
}

std::vector<std::uint32_t> random_words(std::mt19937& random, std::size_t count) {
    std::vector<std::uint32_t> words(count);
    for (std::uint32_t& word : words) {
        word = static_cast<std::uint32_t>(random());
    }
    return words;
}

class DecoderOracleTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int form = 0; form < 8; ++form) {
            set_pseudo_form(static_cast<PseudoForm>(form), false);
        }
    }
    void TearDown() override { configure_decoder(); }
};

bool objdump_only_form(std::string_view mnemonic) {
    return mnemonic == "jalx" || mnemonic == "wait" || mnemonic == "c0" || mnemonic == "c1" || mnemonic == "c2";
}

bool beyond_r4300(InstrId id) {
    return id == InstrId::cpu_movz || id == InstrId::cpu_movn || id == InstrId::cpu_pref;
}

// The identities on which the decoder and objdump agreed.
std::set<InstrId> compare_with_objdump(const std::vector<std::uint32_t>& words, std::uint32_t vram) {
    const Listing listing = objdump(words, vram);
    std::set<InstrId> agreed;
    int mismatches = 0;
    for (std::size_t i = 0; i < words.size() && mismatches < 20; ++i) {
        const Instruction mine(words[i], vram + static_cast<std::uint32_t>(i * 4));
        const Text& text = listing.texts[i];
        if (text.mnemonic.empty()) {
            ADD_FAILURE() << "objdump printed nothing for word " << i;
            return agreed;
        }
        const bool their_valid = text.mnemonic != ".word";
        if (!mine.is_valid() && !their_valid) {
            continue;
        }
        if (!mine.is_valid() && objdump_only_form(text.mnemonic)) {
            continue;
        }
        if (!their_valid && beyond_r4300(mine.id())) {
            continue;
        }
        const std::string my_text = mine.text();
        const Normalised expected = from_objdump(text);
        const Normalised actual = ours(my_text);
        if (expected != actual) {
            ++mismatches;
            ADD_FAILURE() << std::hex << "word 0x" << words[i] << " at 0x" << mine.vram() << ": objdump \"" << text.mnemonic << ' '
                          << text.operands << "\" -> " << expected << ", ours \"" << my_text << "\" -> " << actual;
        } else {
            agreed.insert(mine.id());
        }
    }
    return agreed;
}

bool is_pseudo_form(InstrId id) {
    switch (id) {
    case InstrId::cpu_nop:
    case InstrId::cpu_b:
    case InstrId::cpu_bal:
    case InstrId::cpu_beqz:
    case InstrId::cpu_bnez:
    case InstrId::cpu_move:
    case InstrId::cpu_not:
    case InstrId::cpu_negu:
        return true;
    default:
        return false;
    }
}

TEST_F(DecoderOracleTest, EveryEncodingClassMatchesObjdump) {
    std::mt19937 random(4300);
    const std::set<InstrId> agreed = compare_with_objdump(encoding_sweep(random), base_vram);
    // Every R4300 instruction was among the words compared.
    for (std::size_t i = 1; i < static_cast<std::size_t>(InstrId::count); ++i) {
        const auto id = static_cast<InstrId>(i);
        if (!is_pseudo_form(id) && !beyond_r4300(id)) {
            EXPECT_EQ(agreed.count(id), 1u) << instruction_mnemonic(id) << " was never compared";
        }
    }
}

TEST_F(DecoderOracleTest, AMillionRandomWordsMatchObjdump) {
    std::mt19937 random(20240607);
    const std::set<InstrId> agreed = compare_with_objdump(random_words(random, 1'000'000), base_vram);
    EXPECT_GT(agreed.size(), 100u);
}

TEST_F(DecoderOracleTest, TargetsAcrossA256MiBBoundaryMatchObjdump) {
    // j, jal and branches in the last words before 0x90000000 and the first
    // after it: the jump region is that of the delay slot.
    const std::vector<std::uint32_t> words {0x08000010, 0x0C3FFFFF, 0x1000FFFF, 0x08000000, 0x0C000004, 0x1000FFF8};
    EXPECT_EQ(compare_with_objdump(words, 0x8FFFFFF0).size(), 3u);
}

TEST_F(DecoderOracleTest, CapstoneAgreesWhereItNamesTheSameInstruction) {
    csh handle = 0;
    ASSERT_EQ(cs_open(CS_ARCH_MIPS, static_cast<cs_mode>(CS_MODE_MIPS64 | CS_MODE_BIG_ENDIAN), &handle), CS_ERR_OK);
    std::mt19937 random(64);
    std::vector<std::uint32_t> words = encoding_sweep(random);
    const std::vector<std::uint32_t> more = random_words(random, 200'000);
    words.insert(words.end(), more.begin(), more.end());

    static const std::set<std::string_view> coprocessor_moves {"mfc0", "mtc0", "dmfc0", "dmtc0", "mfc2", "mtc2", "dmfc2", "dmtc2"};
    static const std::set<std::string_view> trap_immediates {"tgei", "tgeiu", "tlti", "tltiu", "teqi", "tnei"};
    std::size_t compared = 0;
    std::set<InstrId> mnemonics;
    int mismatches = 0;
    for (std::size_t i = 0; i < words.size() && mismatches < 20; ++i) {
        const std::uint32_t vram = base_vram + static_cast<std::uint32_t>(i * 4) % 0x100000;
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(words[i] >> 24), static_cast<std::uint8_t>(words[i] >> 16),
            static_cast<std::uint8_t>(words[i] >> 8), static_cast<std::uint8_t>(words[i])};
        cs_insn* insn = nullptr;
        const std::size_t count = cs_disasm(handle, bytes, 4, vram, 1, &insn);
        const Instruction mine(words[i], vram);
        if (count == 1 && mine.is_valid() && insn[0].mnemonic == mine.mnemonic()) {
            const std::string my_text = mine.text();
            Normalised expected = normalise(insn[0].mnemonic, insn[0].op_str, true);
            Normalised actual = ours(my_text, true);
            if (coprocessor_moves.count(expected.mnemonic) != 0 && expected.count == 3 && expected.operands[2] == 0) {
                expected.count = 2;
                expected.operands[2] = 0;
            }
            if (trap_immediates.count(expected.mnemonic) != 0 && actual.count == 2) {
                actual.operands[1] &= 0xFFFF;
            }
            if (expected != actual) {
                ++mismatches;
                ADD_FAILURE() << std::hex << "word 0x" << words[i] << ": capstone \"" << insn[0].mnemonic << ' ' << insn[0].op_str
                              << "\" -> " << expected << ", ours \"" << my_text << "\" -> " << actual;
            }
            ++compared;
            mnemonics.insert(mine.id());
        }
        if (count > 0) {
            cs_free(insn, count);
        }
    }
    cs_close(&handle);
    EXPECT_GT(compared, words.size() / 2);
    EXPECT_GT(mnemonics.size(), 150u) << "capstone compared too few different instructions";
}

} // namespace
} // namespace N64Talvex
