// Instruction counts under callgrind (instruction_count.h).
#include "instruction_count.h"

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace bench_instructions {

namespace {

namespace fs = std::filesystem;

// Where callgrind writes its dumps: scripts/bench.sh gives it
// --callgrind-out-file=<base>.%p and this process <base>, so the dumps of
// this process are <base>.<pid>.<n>.
std::string dump_base() {
    // getenv answers null for an unset variable, and a std::string must not be built from null;
    // unset becomes the empty base that counting() takes as a reason not to count.
    const char* base = std::getenv("TALVEX_INSTRUCTIONS_DUMP");
    return base != nullptr ? std::string(base) : std::string();
}

// The newest dump of this process: the one with the highest number.
std::optional<fs::path> newest_dump(const std::string& base) {
    const fs::path pattern(base + "." + std::to_string(getpid()) + ".");
    // A base without a directory has an empty parent path, which cannot be listed, so the current
    // directory stands in for it.
    const fs::path folder = pattern.parent_path().empty() ? fs::path(".") : pattern.parent_path();
    const std::string prefix = pattern.filename().string();
    std::optional<fs::path> newest;
    long best = -1;
    std::error_code failed;
    // With the error code passed in, a folder that cannot be opened gives an empty loop instead of
    // an exception, and the result is no dump.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, failed)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) {
            continue;
        }
        long number = -1;
        const char* digits = name.c_str() + prefix.size();
        const char* end = name.c_str() + name.size();
        const auto [stop, error] = std::from_chars(digits, end, number);
        // The rest of the name must be digits to its end: after the prefix "b.77.", the name
        // "b.77.3" counts and "b.77.3-01" does not. Comparing numbers rather than text puts 10
        // after 9.
        if (error == std::errc() && stop == end && number > best) {
            best = number;
            newest = entry.path();
        }
    }
    return newest;
}

struct Budget {
    std::string figure;
    std::string line;
};
std::vector<Budget>& budgets() {
    static std::vector<Budget> registered;
    return registered;
}

// The value of "<key>: <value>" when `line` is such a line.
bool header_value(const std::string& line, const char* key, std::string& value) {
    const std::string prefix = std::string(key) + ":";
    if (line.rfind(prefix, 0) != 0) {
        return false;
    }
    const std::size_t start = line.find_first_not_of(' ', prefix.size());
    value = start == std::string::npos ? std::string() : line.substr(start);
    return true;
}

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The id of a compressed name, "(12) name" or "(12)", or the whole text when
// it is not compressed; the name, when the text gives one, into `names`.
std::string name_id(const std::string& text, std::map<std::string, std::string>& names) {
    if (text.empty() || text.front() != '(') {
        names[text] = text;
        return text;
    }
    const std::size_t close = text.find(')');
    if (close == std::string::npos) {
        return text;
    }
    // "(2) /lib/libc.so.6" files the path under "(2)" and returns "(2)"; a later bare "(2)"
    // returns the same id and leaves the filed name as it is.
    const std::string id = text.substr(0, close + 1);
    const std::size_t start = text.find_first_not_of(' ', close + 1);
    if (start != std::string::npos) {
        names[id] = text.substr(start);
    }
    return id;
}

std::string with_separators(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: 9530112 gets one
        // at i = 1 (six left) and i = 4 (three left). The test for i = 0 keeps 530112 from
        // starting with a comma.
        if (i != 0 && (digits.size() - i) % 3 == 0) {
            text.push_back(',');
        }
        text.push_back(digits[i]);
    }
    return text;
}

} // namespace

bool counting() {
    // Settled at the first call and kept, so a later change of the environment has no effect.
    // Without a dump base end() could not find its dump, hence both conditions.
    static const bool under_callgrind = RUNNING_ON_VALGRIND != 0 && !dump_base().empty();
    return under_callgrind;
}

std::int64_t iterations(std::int64_t timed, std::int64_t counted) {
    return counting() ? counted : timed;
}

void counted_iterations(benchmark::internal::Benchmark* benchmark, std::int64_t counted) {
    if (counting()) {
        benchmark->Iterations(counted);
    }
}

std::string figure_text(double value) {
    if (std::abs(value) >= 1000.0) {
        return with_separators(static_cast<std::uint64_t>(std::llround(value)));
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

bool left_out_object(const std::string& object) {
    // An empty object is what read_dump() holds until the first ob= line, so costs before that
    // line are left out too.
    if (object == "???" || object.empty()) {
        return true;
    }
    const std::string name = fs::path(object).filename().string();
    static const char* const prefixes[] = {
        "libvulkan",    // the loader and the ICDs (libvulkan_lvp.so, ...)
        "libVkLayer",   // layers
        "libgallium",   // Mesa's drivers
        "libLLVM",      // the driver's shader compiler
        "libX",         // Xlib and its extensions
        "libxcb",       // XCB and its extensions
        "libxshmfence", // the X server's fences
        "libdrm",       // the kernel's display interface
        "libwayland",   // (a Wayland session's)
    };
    // Matches at the start of the bare file name only; a directory called libvulkan-something does
    // not leave out the program inside it.
    return std::any_of(std::begin(prefixes), std::end(prefixes), [&](const char* prefix) { return name.rfind(prefix, 0) == 0; });
}

// Works line by line in one pass: ob= and cob= lines set the current and the called object, and
// cost lines are booked against them. The self costs of kept objects add up in own_self; what
// left-out code called in kept objects adds up in returned and is taken off at the end. With
// own_self 2330 and returned 730, own is 1600. The events and positions lines must come before the
// costs, because they fix the column that is read.
std::optional<DumpTotals> read_dump(std::istream& in, std::string& error) {
    DumpTotals totals;
    std::size_t position_words = 1;
    std::size_t ir_index = 0;
    bool have_events = false;
    bool have_summary = false;
    std::map<std::string, std::string> object_names;
    std::map<std::string, bool> object_left_out; // by name id
    const auto is_left_out = [&](const std::string& id) {
        const auto known = object_left_out.find(id);
        if (known != object_left_out.end()) {
            return known->second;
        }
        const auto name = object_names.find(id);
        // An id with no filed name is judged by its own text. The verdict is cached, so a name has
        // to be filed before the first cost that asks about its id.
        const bool result = left_out_object(name != object_names.end() ? name->second : id);
        object_left_out[id] = result;
        return result;
    };
    std::string object;          // of the function whose costs follow
    std::string called_object;   // of the next call's target, when a cob= line named it
    bool call_cost_next = false; // the next cost line is a call's inclusive cost
    std::uint64_t own_self = 0;
    std::uint64_t returned = 0; // inclusive costs of calls from left-out code back into other code
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::string value;
        const char first = line.front();
        // Cost lines start with a position: a number, a hexadecimal address, or the relative forms
        // "+3", "-3" and "*".
        if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '*') {
            const std::vector<std::string> words = words_of(line);
            std::uint64_t ir = 0;
            // Trailing zero costs may be missing from a line, so a line too short to reach the Ir
            // column counts as 0 and is no error.
            if (words.size() > position_words + ir_index) {
                const std::string& text = words[position_words + ir_index];
                const auto [stop, failed] = std::from_chars(text.data(), text.data() + text.size(), ir);
                if (failed != std::errc() || stop != text.data() + text.size()) {
                    error = "line " + std::to_string(number) + ": a cost that is no number: " + line;
                    return std::nullopt;
                }
            }
            if (call_cost_next) {
                // This line holds the inclusive cost of a call, which the callee's own lines carry
                // already, so it never goes into own_self. A call without a cob= line stays in the
                // caller's object.
                const std::string& target = called_object.empty() ? object : called_object;
                if (is_left_out(object) && !is_left_out(target)) {
                    returned += ir;
                }
                // Both are cleared so that the next cost line is a self cost again and the next
                // call does not inherit this target.
                call_cost_next = false;
                called_object.clear();
            } else if (!is_left_out(object)) {
                own_self += ir;
            }
        } else if (line.rfind("ob=", 0) == 0) {
            object = name_id(line.substr(3), object_names);
        } else if (line.rfind("cob=", 0) == 0) {
            called_object = name_id(line.substr(4), object_names);
        } else if (line.rfind("calls=", 0) == 0) {
            call_cost_next = true;
        } else if (header_value(line, "events", value)) {
            const std::vector<std::string> events = words_of(value);
            const auto ir = std::find(events.begin(), events.end(), "Ir");
            if (ir == events.end()) {
                error = "the dump counts no instructions (events: " + value + ")";
                return std::nullopt;
            }
            ir_index = static_cast<std::size_t>(ir - events.begin());
            have_events = true;
        } else if (header_value(line, "positions", value)) {
            position_words = std::max<std::size_t>(1, words_of(value).size());
        } else if (header_value(line, "summary", value) || header_value(line, "totals", value)) {
            const std::vector<std::string> costs = words_of(value);
            // The Ir column comes from the events line, which therefore has to stand before this
            // one. When both summary and totals are present, the later one wins.
            if (costs.size() > ir_index) {
                totals.all = std::strtoull(costs[ir_index].c_str(), nullptr, 10);
                have_summary = true;
            }
        } else if (header_value(line, "desc", value) && value.rfind("Trigger:", 0) == 0) {
            totals.trigger = value.substr(value.find_first_not_of(' ', 8));
        }
        // Everything else (files, functions, jumps, other headers) names
        // where costs belong and changes no total here.
    }
    if (!have_events || !have_summary) {
        error = "no callgrind dump (no events or summary line)";
        return std::nullopt;
    }
    // A call from the driver back into other code (the C library mostly)
    // counted that code's instructions as their own as well.
    totals.own = own_self >= returned ? own_self - returned : 0;
    // Both differences stop at zero, since an unsigned subtraction would otherwise wrap to a huge
    // count.
    totals.left_out = totals.all >= totals.own ? totals.all - totals.own : 0;
    return totals;
}

Count::Count(std::string what) : what_(std::move(what)) {
    if (!counting()) {
        return;
    }
    // Zeroing comes after the start, so anything collected up to that point is dropped. Only here
    // does running_ become true; while it is false the other methods do nothing.
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    running_ = true;
}

// Covers a Count that is destroyed without end(), as on an early return. After end() running_ is
// false and nothing is stopped twice.
Count::~Count() {
    if (running_) {
        resume();
        CALLGRIND_STOP_INSTRUMENTATION;
    }
}

void Count::pause() {
    // The request flips collection rather than setting it, so a second pause() without this check
    // would switch collection back on.
    if (running_ && !paused_) {
        CALLGRIND_TOGGLE_COLLECT;
        paused_ = true;
    }
}

void Count::resume() {
    if (running_ && paused_) {
        CALLGRIND_TOGGLE_COLLECT;
        paused_ = false;
    }
}

std::optional<double> Count::end(std::int64_t units) {
    if (!running_) {
        return std::nullopt;
    }
    // Collection is flipped back on first; left off, it would make the next Count's pause() turn
    // it on instead of off.
    resume();
    running_ = false;
    const std::string trigger = "count " + what_;
    CALLGRIND_DUMP_STATS_AT(trigger.c_str());
    // Stopping before the dump is searched and parsed lets that work run uninstrumented.
    CALLGRIND_STOP_INSTRUMENTATION;
    const std::optional<fs::path> dump = newest_dump(dump_base());
    if (!dump) {
        error_ = "no callgrind dump of '" + what_ + "' beside " + dump_base();
        return std::nullopt;
    }
    std::ifstream in(*dump);
    const std::optional<DumpTotals> totals = read_dump(in, error_);
    if (!totals) {
        error_ = dump->string() + ": " + error_;
        return std::nullopt;
    }
    // If no new dump was written, the newest file may belong to an earlier Count, and its trigger
    // text gives it away. The text is searched, not compared, because callgrind puts "Client
    // Request: " in front.
    if (totals->trigger.find(trigger) == std::string::npos) {
        error_ = dump->string() + " is not the dump of '" + what_ + "' (" + totals->trigger + ")";
        return std::nullopt;
    }
    if (units <= 0) {
        error_ = "the count of '" + what_ + "' covered no iteration";
        return std::nullopt;
    }
    return static_cast<double>(totals->own) / static_cast<double>(units);
}

void budget(
    benchmark::State& state, const std::string& figure, double value, const std::string& detail, double goal, const std::string& counter) {
    state.counters[counter] = value;
    std::string line = "instructions " + figure + ": " + figure_text(value);
    if (!detail.empty()) {
        line += " " + detail;
    }
    // The unrounded values are compared: 1000.4 against a goal of 1000 prints 1,000 on both sides
    // and is not met. A value equal to the goal meets it.
    line += " (goal at most " + figure_text(goal) + "): " + (value <= goal ? "met" : "not met");
    std::vector<Budget>& lines = budgets();
    // A benchmark function can run several times before its final run; a repeated figure replaces
    // its line in place and keeps its position in the list.
    const auto known = std::find_if(lines.begin(), lines.end(), [&](const Budget& b) { return b.figure == figure; });
    if (known != lines.end()) {
        known->line = line;
    } else {
        lines.push_back({figure, line});
    }
}

void print_budgets() {
    for (const Budget& budget : budgets()) {
        std::printf("%s\n", budget.line.c_str());
    }
    std::fflush(stdout);
}

} // namespace bench_instructions
