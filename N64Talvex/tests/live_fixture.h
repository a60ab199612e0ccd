#pragma once
// Bodies of MIPS code built in C++ from encoded words, translated with the
// live generator and run on guest memory with a fresh register context.

#include "fixture_context.h"
#include "live_harness.h"
#include "mips_encoder.h"

#include "n64talvex/translate.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace N64Talvex::test {

// The differences of a comparison, one per line.
inline std::string joined(const std::vector<std::string>& lines, const char* separator = "\n") {
    return fmt::format("{}", fmt::join(lines, separator));
}

// One section at 0x80000400 holding functions one after another; the image
// holds their words (and any data words added), big-endian.
class Body {
public:
    static constexpr std::uint32_t base = 0x80000400;

    Body() {
        Section section;
        section.ram_addr = base;
        section.name = "body";
        context.sections.push_back(section);
    }

    // Appends a function; returns its index.
    std::size_t add(const std::string& name, const std::vector<std::uint32_t>& words) {
        Function function;
        function.vram = next_address();
        function.rom = static_cast<std::uint32_t>(context.rom.size());
        function.name = name;
        for (const std::uint32_t word : words) {
            function.words.push_back(file_order_word(word));
        }
        append(words);
        const std::size_t index = context.functions.size();
        context.functions_by_address[function.vram].push_back(index);
        context.functions.push_back(std::move(function));
        return index;
    }
    // Appends data words (no function); returns their address.
    std::uint32_t data(const std::vector<std::uint32_t>& words) {
        const std::uint32_t address = next_address();
        append(words);
        return address;
    }
    std::uint32_t next_address() const { return base + static_cast<std::uint32_t>(context.rom.size()); }
    std::uint32_t address_of(std::size_t function) const { return context.functions[function].vram; }

    Context context;

private:
    void append(const std::vector<std::uint32_t>& words) {
        for (const std::uint32_t word : words) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                context.rom.push_back(static_cast<std::uint8_t>(word >> shift));
            }
        }
        context.sections[0].size = static_cast<std::uint32_t>(context.rom.size());
    }
};

class LiveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { configure_decoder(); }
    void SetUp() override {
        runtime_calls().clear();
        rdram = test_rdram();
        std::memset(rdram, 0, 0x100000);
    }

    // Translates and links the body; fails the test when the link fails.
    LiveGeneratorOutput link(const Body& body, const LiveGeneratorInputs& inputs = recording_inputs()) {
        LiveGeneratorOutput output = translate_and_link(body.context, inputs);
        EXPECT_TRUE(output.good) << "the link failed";
        return output;
    }
    void run(const LiveGeneratorOutput& output, std::size_t function) {
        ASSERT_TRUE(output.good);
        ASSERT_NE(output.functions.at(function), nullptr);
        output.functions[function](rdram, &ctx);
    }

    // Runs function `function` of the context on the reference interpreter
    // and as generated code, from the same registers and memory (the image of
    // section 0 is placed in `memory` first), and lists their differences;
    // [skip_begin, skip_end) of memory (the stack) is not compared.
    std::vector<std::string> run_both(const LiveGeneratorOutput& output, const Context& context, std::size_t function,
        ReferenceState& state, ReferenceMemory& memory, std::uint32_t skip_begin = 0, std::uint32_t skip_end = 0) {
        memory.load(context.sections.at(0).ram_addr, context.rom);
        copy_to_rdram(memory, rdram);
        ctx.reset();
        // Both start from the return address the reference ends at.
        state.gpr[31] = sext32(reference_return_address);
        copy_registers(state, ctx);
        const ReferenceRun reference = run_reference(state, memory, context.functions.at(function).vram, 50000000);
        if (!reference.ok) {
            return {"reference: " + reference.error};
        }
        output.functions.at(function)(rdram, &ctx);
        return compare_runs(state, memory, ctx, rdram, skip_begin, skip_end);
    }
    std::vector<std::string> run_both(
        const LiveGeneratorOutput& output, const Body& body, std::size_t function, ReferenceState& state, ReferenceMemory& memory) {
        return run_both(output, body.context, function, state, memory);
    }

    std::uint8_t* rdram = nullptr;
    cpu_context ctx;
};

} // namespace N64Talvex::test
