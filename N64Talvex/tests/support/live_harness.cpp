/*
 * Provides what a test needs to run generated code and the reference interpreter from one starting
 * state and compare the results. A test links a context, copies the reference's memory and
 * registers across before either side runs, then passes both end states to compare_runs. Guest
 * memory and the call log are shared by the whole process, so contents left by one test stay until
 * something overwrites or clears them. The two memories lay out bytes differently, and rdram_byte
 * is the one place that maps between them.
 */
#include "live_harness.h"

#include "n64talvex/translate.h"
#include "talvex/guest_memory.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace N64Talvex::test {

std::uint8_t* test_rdram() {
    // Reserved once. If that fails, the empty object remains and each later call throws again
    // without a retry.
    static talvex::GuestMemory memory = talvex::GuestMemory::reserve();
    if (!memory) {
        throw std::runtime_error("cannot reserve guest memory");
    }
    return memory.rdram();
}

LiveGeneratorOutput translate_and_link(const Context& context, const LiveGeneratorInputs& inputs) {
    LiveGenerator generator(context.functions.size(), inputs);
    for (std::size_t i = 0; i < context.functions.size(); ++i) {
        std::ostringstream text;
        // Later functions stay untranslated after a failure, but link still runs, so the caller
        // has to check the output's good flag.
        if (!translate_function(generator, context, i, text, {}, true)) {
            break;
        }
    }
    return generator.link();
}

// Callers clear the list before a run; otherwise lines of earlier runs remain in front.
std::vector<std::string>& runtime_calls() {
    static std::vector<std::string> calls;
    return calls;
}

namespace {

void record(std::string line) {
    runtime_calls().push_back(std::move(line));
}

} // namespace

LiveGeneratorInputs recording_inputs() {
    // get_function is not set here. A test whose code calls through registers adds its own, as
    // register_jumps_test does.
    LiveGeneratorInputs inputs;
    inputs.cop0_status_write = [](cpu_context* ctx, std::uint64_t value) {
        // Only the low 32 bits are kept for later reads, while the log line shows the full value
        // passed in.
        ctx->status_reg = static_cast<std::uint32_t>(value);
        record(fmt::format("cop0_status_write 0x{:X}", value));
    };
    inputs.cop0_status_read = [](cpu_context* ctx) -> std::uint64_t {
        record("cop0_status_read");
        return sext32(ctx->status_reg);
    };
    inputs.switch_error = [](const char* function, std::uint32_t vram, std::uint32_t table) {
        record(fmt::format("switch_error {} 0x{:08X} 0x{:08X}", function, vram, table));
    };
    inputs.do_break = [](std::uint32_t vram) { record(fmt::format("do_break 0x{:08X}", vram)); };
    inputs.pause_self = [](std::uint8_t*) { record("pause_self"); };
    inputs.trigger_event = [](std::uint8_t*, cpu_context*, std::uint32_t event) { record(fmt::format("trigger_event {}", event)); };
    inputs.run_hook = [](std::uint8_t*, cpu_context* ctx, std::uint64_t slot) {
        // Register 4 is $a0, so the log also shows the first argument as it stood when the hook
        // ran.
        record(fmt::format("run_hook {} a0={}", slot, ctx->r[4]));
    };
    inputs.syscall_handler = [](std::uint8_t*, cpu_context*, std::uint32_t vram) { record(fmt::format("syscall 0x{:08X}", vram)); };
    return inputs;
}

std::uint8_t& rdram_byte(std::uint8_t* rdram, std::uint32_t address) {
    // Each guest word is stored with its bytes reversed, so a little-endian host can load it
    // directly. Address 0x80010001 gives offset 0x10001, and the XOR turns that into 0x10002.
    // Addresses must start at 0x80000000; lower ones wrap to a huge offset.
    return rdram[(address - 0x80000000u) ^ 3u];
}

void copy_to_rdram(const ReferenceMemory& memory, std::uint8_t* rdram) {
    // Goes byte by byte because a block copy would leave the bytes of every word in the wrong
    // order.
    for (std::size_t i = 0; i < memory.size(); ++i) {
        const std::uint32_t address = memory.base() + static_cast<std::uint32_t>(i);
        rdram_byte(rdram, address) = memory.byte(address);
    }
}

void copy_registers(const ReferenceState& state, cpu_context& ctx) {
    for (int i = 0; i < 32; ++i) {
        ctx.r[i] = state.gpr[i];
    }
    // An even register holds the low word and the next odd one the high word: fpr[2] = 0 and
    // fpr[3] = 0x3FF00000 make slot 2 the double 1.0. Odd slots are left alone, so the context
    // should be reset beforehand.
    for (int i = 0; i < 32; i += 2) {
        ctx.f[i].u64 = (std::uint64_t {state.fpr[i + 1]} << 32) | state.fpr[i];
    }
}

std::vector<std::string> compare_runs(const ReferenceState& state, const ReferenceMemory& memory, const cpu_context& ctx,
    std::uint8_t* rdram, std::uint32_t skip_begin, std::uint32_t skip_end) {
    std::vector<std::string> differences;
    for (int i = 0; i < 32; ++i) {
        if (ctx.r[i] != state.gpr[i]) {
            differences.push_back(fmt::format("r{}: expected 0x{:016X}, got 0x{:016X}", i, state.gpr[i], ctx.r[i]));
        }
    }
    // FR = 0: FPR n (even) is the low word of slot n, FPR n + 1 its high word.
    for (int n = 0; n < 32; ++n) {
        if ((state.fpr_undefined >> n) & 1) {
            continue;
        }
        const int pair = n & ~1;
        const std::uint64_t slot = ctx.f[pair].u64;
        const auto word = static_cast<std::uint32_t>(n % 2 == 0 ? slot : slot >> 32);
        // Bits are compared first, so +0 and -0 count as different. Two NaNs with different bits
        // pass only if the reference marks the register as a single or its pair as a double.
        bool same = word == state.fpr[n];
        if (!same && ((state.fpr_single >> n) & 1)) {
            same = std::isnan(std::bit_cast<float>(word)) && std::isnan(std::bit_cast<float>(state.fpr[n]));
        }
        if (!same && ((state.fpr_double >> pair) & 1)) {
            const std::uint64_t expected = (std::uint64_t {state.fpr[pair + 1]} << 32) | state.fpr[pair];
            same = std::isnan(std::bit_cast<double>(slot)) && std::isnan(std::bit_cast<double>(expected));
        }
        if (!same) {
            differences.push_back(fmt::format("f{}: expected 0x{:08X}, got 0x{:08X}", n, state.fpr[n], word));
        }
    }
    std::size_t memory_differences = 0;
    for (std::size_t i = 0; i < memory.size(); ++i) {
        const std::uint32_t address = memory.base() + static_cast<std::uint32_t>(i);
        // The end is exclusive, so the default 0, 0 skips nothing.
        if (address >= skip_begin && address < skip_end) {
            continue;
        }
        // The counter advances only on a mismatch and keeps going after the sixteenth, which is
        // the last one listed.
        if (rdram_byte(rdram, address) != memory.byte(address) && ++memory_differences <= 16) {
            differences.push_back(
                fmt::format("byte 0x{:08X}: expected 0x{:02X}, got 0x{:02X}", address, memory.byte(address), rdram_byte(rdram, address)));
        }
    }
    if (memory_differences > 16) {
        // The count is the total: 20 differing bytes give 16 lines and then "... 20 memory bytes
        // differ".
        differences.push_back(fmt::format("... {} memory bytes differ", memory_differences));
    }
    return differences;
}

} // namespace N64Talvex::test
