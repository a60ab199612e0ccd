// The game's message formatting, its reports and the fatal stop, and the
// memory statistics the fatal stop updates.
//
// Reports are of three strengths: trace lines (debug_printf, debug_message),
// debug reports (debug_report, which return) and fatal reports (fatal_report,
// which ends in error_print). The game's own print routine at the end of every
// report path prints nothing; the fatal stop alone adds a line on standard
// error so that a stopped game is never silent.
#include "format.h"
#include "host_state_internal.h"

#include "translated/fatal_stop.h"
#include "translated/game/debug.h"
#include "translated/game/frame.h"
#include "translated/game/rendering.h"
#include "translated/game/resources.h"
#include "translated/game/routines.h"

#include "nucleon/threads.h"
#include "talvex/translated.h"

#include <atomic>
#include <cstdio>
#include <string>

using namespace talvex;
using namespace korvalis::game;
namespace fmt = korvalis::format;
namespace by_address = korvalis::by_address;

namespace {

// Report buffers in the reporting routine's own guest stack frame.
constexpr std::uint32_t report_buffer_size = 500;
constexpr std::uint32_t stop_buffer_size = 256;
// debug_message takes a 600-byte frame around its 500-byte buffer.
constexpr std::uint32_t debug_message_frame_data = 600 - 16;

// The number the fatal report passes with its format.
constexpr std::uint32_t fatal_stop_number = 77;
// The memory report runs from this frame count on.
constexpr std::int32_t memory_report_min_frames = 10;

void raise_to(std::uint8_t* rdram, std::uint32_t field, std::int32_t value) {
    if (value > load_s32(rdram, field)) {
        store_u32(rdram, field, static_cast<std::uint32_t>(value));
    }
}

std::string read_guest_string(std::uint8_t* rdram, std::uint32_t s) {
    std::string text;
    for (std::uint8_t c = load_u8(rdram, s); c != 0; c = load_u8(rdram, ++s)) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// Spills the register arguments into the caller's argument slots and gives
// the caller's stack pointer, where the format and the values now lie.
std::uint32_t spill_arguments(std::uint8_t* rdram, const cpu_context* ctx) {
    const std::uint32_t sp = static_cast<std::uint32_t>(ctx->r[r_sp]);
    fmt::spill_register_arguments(rdram, ctx);
    return sp;
}

// The common start of the report routines: the report (format, values...)
// formatted into a buffer of `capacity` bytes at the start of the routine's
// own guest frame of `frame_data` bytes, which lasts as long as this does.
class FramedReport {
public:
    FramedReport(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t frame_data, std::uint32_t capacity,
        const fmt::Rules& rules)
        : caller_sp_(spill_arguments(rdram, ctx)), frame_(rdram, ctx, frame_data) {
        fmt::format_into(rdram, ctx, text(), capacity, load_u32(rdram, caller_sp_), caller_sp_ + 4, rules);
    }
    // Console address of the formatted text.
    std::uint32_t text() const { return frame_.data(); }

private:
    std::uint32_t caller_sp_;
    GuestStackFrame frame_;
};

} // namespace

namespace korvalis::test_hooks {
void set_fatal_stop_hook(FatalStopHook hook) {
    korvalis::detail::host_state().fatal_stop_hook.store(hook);
}
} // namespace korvalis::test_hooks

// format_text(buffer, format, values...): formats into the caller's buffer and
// returns it. The caller's buffer has no known size: the text is not bounded.
TALVEX_ROUTINE(format_text) {
    const std::uint32_t sp = spill_arguments(rdram, ctx);
    const std::uint32_t buffer = a0(ctx);
    fmt::format_into(rdram, ctx, buffer, fmt::unbounded, a1(ctx), sp + 8, fmt::caller_rules);
    ret_u32(ctx, buffer);
}

// debug_printf(format, values...): a trace line.
TALVEX_ROUTINE(debug_printf) {
    const FramedReport formatted(rdram, ctx, report_buffer_size, report_buffer_size, fmt::caller_rules);
    call(rdram, ctx, trace_print, formatted.text());
}

// debug_report(format, values...): a trace line behind the debug prefix;
// returns.
TALVEX_ROUTINE(debug_report) {
    const FramedReport formatted(rdram, ctx, report_buffer_size, report_buffer_size, fmt::report_rules);
    call(rdram, ctx, trace_print, debug::debug_trace_prefix, formatted.text());
}

// fatal_report(format, values...): a trace line behind the fatal prefix, then
// the fatal stop with the game's fatal format around the text. Never returns.
TALVEX_ROUTINE(fatal_report) {
    const FramedReport formatted(rdram, ctx, report_buffer_size, report_buffer_size, fmt::report_rules);
    const std::uint32_t text = formatted.text();
    call(rdram, ctx, trace_print, debug::fatal_trace_prefix, text);
    call(rdram, ctx, error_print, debug::fatal_stop_format, text, debug::fatal_stop_companion, fatal_stop_number);
}

// error_print(format, values...): the fatal stop. Formats the report into its
// 256-byte buffer, hands it to the game's (silent) print routine, updates the
// memory statistics, prints "[korvalis] <report>" on standard error and parks
// the calling game thread in the runtime's idle loop for good.
TALVEX_ROUTINE(error_print) {
    const FramedReport formatted(rdram, ctx, stop_buffer_size, stop_buffer_size, fmt::stop_rules);
    const std::uint32_t text = formatted.text();
    call(rdram, ctx, by_address::debug_print, debug::stop_print_prefix, text);
    memory_report(rdram, ctx);

    const std::string report = read_guest_string(rdram, text);
    const bool has_newline = !report.empty() && report.back() == '\n';
    std::fprintf(stderr, "[korvalis] %s%s", report.c_str(), has_newline ? "" : "\n");
    std::fflush(stderr);
    if (const auto hook = korvalis::detail::host_state().fatal_stop_hook.load()) {
        hook(report);
    }
    nucleon::run_idle_loop(rdram);
}

// trace_print(format, values...): hands its arguments on to the game's print
// routine, which prints nothing. A tail call: values beyond a3 stay where the
// caller put them.
TALVEX_ROUTINE(trace_print) {
    by_address::debug_print(rdram, ctx);
}

// memory_report(): with the frame counter at 10 or more, raises each of the
// eight frame_stats maxima to its counter and walks the heap twice for its
// largest free block (merging free runs on the way); everything else it
// computes is dropped.
TALVEX_ROUTINE(memory_report) {
    if (load_s32(rdram, frame::frame_counter) < memory_report_min_frames) {
        return;
    }
    for (std::uint32_t k = 0; k < rendering::frame_stats_words; ++k) {
        raise_to(rdram, rendering::frame_stats_maxima + 4 * k, load_s32(rdram, rendering::frame_stats + 4 * k));
    }
    heap_largest_free(rdram, ctx);
    heap_largest_free(rdram, ctx);
}

// frame_stats_clear(): zeroes the 201-entry statistics table.
TALVEX_ROUTINE(frame_stats_clear) {
    (void)ctx;
    for (std::uint32_t i = 0; i < (debug::statistics_last + 1) * debug::statistics_entry::size; i += 4) {
        store_u32(rdram, debug::statistics_table + i, 0);
    }
}

// frame_stats_update(): raises the fields of the current entry (index clamped
// to 0..200) to this frame's values.
TALVEX_ROUTINE(frame_stats_update) {
    (void)ctx;
    using namespace debug::statistics_entry;
    constexpr auto last = static_cast<std::int32_t>(debug::statistics_last);
    std::int32_t i = load_s32(rdram, debug::statistics_index_word);
    i = i < 0 ? 0 : (i > last ? last : i);
    const std::uint32_t e = debug::statistics_table + size * static_cast<std::uint32_t>(i);
    raise_to(rdram, e + primitives, load_s32(rdram, rendering::primitive_counters + 8));
    raise_to(rdram, e + vertices, sub32(load_s32(rdram, rendering::vertex_total), load_s32(rdram, rendering::vertex_frame_base)));
    raise_to(rdram, e + pool_bytes,
        sub32(load_s32(rdram, resources::pool_position_word), load_s32(rdram, resources::pool_base_word)));
    raise_to(rdram, e + frame_rate, load_s32(rdram, frame::frame_rate_word));
    raise_to(rdram, e + matrices, load_s32(rdram, rendering::matrix_count));
}

// debug_message(format, values...): a trace line formatted in a 600-byte
// frame, handed to trace_print and then to the game's print routine.
TALVEX_ROUTINE(debug_message) {
    const FramedReport formatted(rdram, ctx, debug_message_frame_data, report_buffer_size, fmt::stop_rules);
    const std::uint32_t text = formatted.text();
    call(rdram, ctx, trace_print, text);
    call(rdram, ctx, by_address::debug_print, text);
}
