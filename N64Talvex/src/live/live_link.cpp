// Linking: the stubs that lie after the last function, executable memory,
// function entries, jump tables, call slots and unwind registration.
#include "live_internal.h"

#include "host_helpers.h"
#include "unwind_info.h"

#include "platform/platform.h"

#include <algorithm>

namespace N64Talvex {

using namespace live;
using asmjit::Imm;
using asmjit::Label;

// ---- Output ---------------------------------------------------------------------

struct LiveGeneratorOutput::Resources {
    std::uint8_t* code = nullptr;
    std::size_t mapped_size = 0;
    std::deque<std::uint64_t> slots;
    std::unique_ptr<UnwindTable> unwind; // in the code's mapping on Windows

    Resources() = default;
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;
    ~Resources() {
        unwind.reset(); // off the unwinder's list before its code goes
        if (code != nullptr) {
            platform::release_memory(code, mapped_size);
        }
    }
};

LiveGeneratorOutput::LiveGeneratorOutput() = default;
LiveGeneratorOutput::~LiveGeneratorOutput() = default;

LiveGeneratorOutput::LiveGeneratorOutput(LiveGeneratorOutput&& other) noexcept {
    *this = std::move(other);
}

LiveGeneratorOutput& LiveGeneratorOutput::operator=(LiveGeneratorOutput&& other) noexcept {
    if (this != &other) {
        good = std::exchange(other.good, false);
        string_pool = std::move(other.string_pool);
        jump_table_pool = std::move(other.jump_table_pool);
        code = std::exchange(other.code, nullptr);
        code_size = std::exchange(other.code_size, 0);
        functions = std::move(other.functions);
        reference_sites = std::move(other.reference_sites);
        import_sites = std::move(other.import_sites);
        executable_offset = std::exchange(other.executable_offset, 0);
        resources_ = std::move(other.resources_);
        other.string_pool.clear();
        other.jump_table_pool.clear();
        other.functions.clear();
        other.reference_sites.clear();
        other.import_sites.clear();
    }
    return *this;
}

void LiveGeneratorOutput::set_reference_target(std::size_t i, GeneratedFunction* function) {
    *reinterpret_cast<std::uint64_t*>(reference_sites[i].site) = reinterpret_cast<std::uint64_t>(function);
}

void LiveGeneratorOutput::bind_import(std::uint64_t import_index, GeneratedFunction* function) {
    const auto [first, last] = import_sites.equal_range(import_index);
    for (auto site = first; site != last; ++site) {
        *reinterpret_cast<std::uint64_t*>(site->second) = reinterpret_cast<std::uint64_t>(function);
    }
}

// ---- Link -----------------------------------------------------------------------

namespace {

using Data = LiveGenerator::InternalData;

// Out-of-range stubs of the jump tables: inside the frame of the function
// that jumped there; switch_error does not return, the return after them
// is never reached in practice. The label of the first, invalid when there
// are none.
Label emit_switch_error_stubs(Data& d, const void* switch_error) {
    Label stubs_start;
    if (d.switch_errors.empty()) {
        return stubs_start;
    }
    auto& as = d.a();
    stubs_start = as.newLabel();
    as.bind(stubs_start);
    const Label done = as.newLabel();
    for (const SwitchErrorRecord& record : d.switch_errors) {
        as.bind(record.label);
        for (const auto& [n, host] : record.kept) {
            as.mov(x86::qword_ptr(context_reg, gpr_offset(n)), host);
        }
        as.mov(arg0, Imm(reinterpret_cast<std::uint64_t>(d.pool_string(record.function_name))));
        as.mov(arg1.r32(), Imm(record.jr_address));
        as.mov(arg2.r32(), Imm(record.table_address));
        d.call_host(switch_error);
        as.jmp(done);
    }
    as.bind(done);
    d.emit_epilogue();
    return stubs_start;
}

// Fatal stubs: a call slot never bound, a syscall nothing handles. They end
// the program; reached by a call, they first align the stack. The label of
// the first.
Label emit_fatal_stubs(Data& d, const void* fatal) {
    auto& as = d.a();
    const Label fatal_start = as.newLabel();
    as.bind(fatal_start);
    const auto fatal_stub = [&](const Label& label, const char* message) {
        as.bind(label);
        as.and_(x86::rsp, Imm(-16));
        if constexpr (shadow_space != 0) {
            as.sub(x86::rsp, Imm(shadow_space));
        }
        as.mov(arg0, Imm(reinterpret_cast<std::uint64_t>(message)));
        d.call_host(fatal);
        as.ud2();
    };
    for (const CallSite& site : d.reference_calls) {
        fatal_stub(site.stub, site.message);
    }
    for (const CallSite& site : d.import_calls) {
        fatal_stub(site.stub, site.message);
    }
    for (const auto& [label, message] : d.fatal_stubs) {
        fatal_stub(label, message);
    }
    return fatal_start;
}

// The flattened code copied into fresh read-write memory of `mapped_size`
// bytes at its own address; null when the memory cannot be had or the code
// not placed there. `resources` owns the memory either way.
std::uint8_t* place_code(Data& d, std::size_t code_size, std::size_t mapped_size, LiveGeneratorOutput::Resources& resources) {
    auto* memory = static_cast<std::uint8_t*>(platform::reserve_memory(mapped_size));
    if (memory == nullptr) {
        return nullptr;
    }
    resources.code = memory;
    resources.mapped_size = mapped_size;
    if (!platform::protect_memory(memory, mapped_size, platform::Protection::ReadWrite) ||
        d.code.relocateToBase(reinterpret_cast<std::uint64_t>(memory)) != asmjit::kErrorOk ||
        d.code.copyFlattenedData(memory, code_size) != asmjit::kErrorOk) {
        return nullptr;
    }
    return memory;
}

UnwindRange frame_range(std::uint64_t start, std::uint64_t end) {
    UnwindRange range;
    range.start = start;
    range.end = end;
    for (std::size_t r = 0; r < saved_register_count; ++r) {
        range.registers[r] = saved_registers[r].unwind_number;
    }
    range.register_count = saved_register_count;
    range.allocation = frame_padding;
    return range;
}

// Unwind ranges: each function up to the next one's start, the jump-table
// stubs up to the fatal stubs (which never unwind).
std::vector<UnwindRange> unwind_ranges_of(const Data& d, std::uint64_t base, const Label& stubs_start, const Label& fatal_start) {
    const auto address_of = [&](const Label& label) { return base + d.code.labelOffsetFromBase(label); };
    std::vector<UnwindRange> unwind_ranges;
    unwind_ranges.reserve(d.ranges.size() + (stubs_start.isValid() ? 1 : 0));
    const std::uint64_t stubs_end = address_of(fatal_start);
    const std::uint64_t functions_end = stubs_start.isValid() ? address_of(stubs_start) : stubs_end;
    for (std::size_t i = 0; i < d.ranges.size(); ++i) {
        UnwindRange range =
            frame_range(address_of(d.ranges[i].start), i + 1 < d.ranges.size() ? address_of(d.ranges[i + 1].start) : functions_end);
        std::copy(std::begin(d.ranges[i].push_ends), std::end(d.ranges[i].push_ends), range.push_ends);
        range.frame_end = d.ranges[i].frame_end;
        unwind_ranges.push_back(range);
    }
    if (stubs_start.isValid()) {
        unwind_ranges.push_back(frame_range(functions_end, stubs_end));
    }
    return unwind_ranges;
}

// The placed code's function entries, jump tables and call slots (each slot
// first at its fatal stub) into the output.
void fill_entries(Data& d, std::uint64_t base, LiveGeneratorOutput& output) {
    const auto address_of = [&](const Label& label) { return base + d.code.labelOffsetFromBase(label); };
    output.functions.resize(d.function_starts.size(), nullptr);
    for (std::size_t i = 0; i < d.function_starts.size(); ++i) {
        if (d.begun[i]) {
            output.functions[i] = reinterpret_cast<GeneratedFunction*>(address_of(d.function_starts[i]));
        }
    }
    for (JumpTable& table : d.jump_tables) {
        for (std::size_t j = 0; j < table.labels.size() && j < table.size; ++j) {
            table.table[j] = address_of(table.labels[j]);
        }
        output.jump_table_pool.push_back(std::move(table.table));
    }
    for (const CallSite& site : d.reference_calls) {
        *site.slot = address_of(site.stub);
        output.reference_sites.push_back(ReferenceSite {site.key, reinterpret_cast<std::uint64_t>(site.slot)});
    }
    for (const CallSite& site : d.import_calls) {
        *site.slot = address_of(site.stub);
        output.import_sites.emplace(site.key, reinterpret_cast<std::uint64_t>(site.slot));
    }
}

} // namespace

LiveGeneratorOutput LiveGenerator::link() {
    LiveGeneratorOutput output;
    if (!data_) {
        return output; // linked already
    }
    // The generator is used up whatever happens here.
    std::unique_ptr<InternalData> data = std::move(data_);
    InternalData& d = *data;
    if (errored_) {
        return output;
    }
    for (const std::size_t callee : d.local_calls) {
        if (!d.begun[callee]) {
            return output;
        }
    }

    const Label stubs_start = emit_switch_error_stubs(d, reinterpret_cast<const void*>(inputs_.switch_error));
    auto fatal = inputs_.fatal_error != nullptr ? inputs_.fatal_error : &default_fatal_error;
    const Label fatal_start = emit_fatal_stubs(d, reinterpret_cast<const void*>(fatal));

    // asmjit accepts jumps to labels that are never bound: every jump must
    // have found its label by now.
    if (errored_ || d.code.hasUnresolvedLinks() || d.code.flatten() != asmjit::kErrorOk ||
        d.code.resolveUnresolvedLinks() != asmjit::kErrorOk) {
        return output;
    }
    const std::size_t code_size = d.code.codeSize();
    const std::size_t range_count = d.ranges.size() + (stubs_start.isValid() ? 1 : 0);
    const std::size_t unwind_size = UnwindTable::in_mapping_size(range_count);
    const std::size_t page = platform::page_size();
    const std::size_t mapped_size = (std::max<std::size_t>(code_size + unwind_size, 1) + page - 1) / page * page;
    auto resources = std::make_unique<LiveGeneratorOutput::Resources>();
    std::uint8_t* const memory = place_code(d, code_size, mapped_size, *resources);
    if (memory == nullptr) {
        return output;
    }
    const auto base = reinterpret_cast<std::uint64_t>(memory);
    const std::vector<UnwindRange> unwind_ranges = unwind_ranges_of(d, base, stubs_start, fatal_start);
    if (!unwind_ranges.empty()) {
        resources->unwind = std::make_unique<UnwindTable>();
        if (!resources->unwind->build(unwind_ranges, base, memory + code_size)) {
            return output;
        }
    }
    if (!platform::protect_memory(memory, mapped_size, platform::Protection::ReadExecute) ||
        (resources->unwind && !resources->unwind->enable())) {
        return output;
    }

    fill_entries(d, base, output);
    resources->slots = std::move(d.slots);

    output.string_pool = std::move(d.string_pool);
    output.code = memory;
    output.code_size = code_size;
    output.executable_offset = 0;
    output.resources_ = std::move(resources);
    output.good = true;
    return output;
}

} // namespace N64Talvex
