// The waits on the program's picture, the same on every window system: each
// grabs the window until what it waits for shows or its bound (a WaitBudget
// of the program's CPU time) has been used.
#include "program_output_lines.h"
#include "program_process.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace program_test {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// Takes the program's CPU time and the wall clock as they are when a wait begins. Each wait makes
// its own budget and asks ran_out() between attempts, so nothing here interrupts a wait that is
// blocked. The mark starts at the same reading and later moves on while the program keeps working.
WaitBudget::WaitBudget(int pid, std::chrono::milliseconds cpu)
    : pid_(pid), limit_(std::chrono::duration<double>(cpu).count()), start_cpu_(cpu_seconds_of(pid)), mark_cpu_(start_cpu_),
      mark_(Clock::now()) {
}

// Being spent is final: the reason is kept in why_, and its being non-empty is the flag.
bool WaitBudget::spent() {
    if (!why_.empty()) {
        return true;
    }
    // A program that ended reads as 0: it used nothing more since the mark.
    const double now_cpu = std::max(cpu_seconds_of(pid_), mark_cpu_);
    const double used = now_cpu - start_cpu_;
    std::ostringstream why;
    // With a limit of 60 and a start at 12.0, a reading of 72.5 means 60.5 used, so the wait is
    // over.
    if (used >= limit_) {
        why << "the program used its " << limit_ << " CPU seconds for this wait";
    } else if (Clock::now() - mark_ >= stall) {
        // From a mark at 20.0, a reading of 20.3 after 300 s is under 0.5 and ends the wait. A
        // reading of 21.0 moves the mark there and starts a new stretch.
        if (now_cpu - mark_cpu_ < idle_cpu) {
            why << "the program stopped working: " << (now_cpu - mark_cpu_) << " CPU seconds in the last "
                << std::chrono::duration_cast<std::chrono::seconds>(stall).count() << " s (it used " << used << " of its " << limit_
                << " for this wait)";
        } else {
            mark_ = Clock::now();
            mark_cpu_ = now_cpu;
        }
    }
    why_ = why.str();
    return !why_.empty();
}

std::optional<std::string> ProgramProcess::wait_for_line(const std::string& prefix, std::chrono::milliseconds bound) {
    WaitBudget left = budget(bound);
    OutputLines& out = output_lines();
    std::unique_lock lock(out.mutex);
    std::optional<std::string> found;
    const auto there = [&] {
        // The position outlasts the call, so lines passed over here are not offered to a later
        // call, even one with another prefix.
        for (; out.next < out.lines.size(); ++out.next) {
            if (out.lines[out.next].rfind(prefix, 0) == 0) {
                found = out.lines[out.next++];
                return true;
            }
        }
        // When the output has ended, this stops the wait with found still empty.
        return out.ended;
    };
    while (!out.changed.wait_for(lock, std::chrono::seconds(1), there)) {
        if (ran_out(left, "a line \"" + prefix + "\"")) {
            break;
        }
    }
    return found;
}

bool ProgramProcess::ran_out(WaitBudget& budget, const std::string& what) {
    // Read before spent() can set the reason, so that repeated calls on one budget add a single
    // line to the report.
    const bool had_run_out = !budget.why().empty();
    if (!budget.spent()) {
        return false;
    }
    if (!had_run_out) {
        wait_report_ += "waiting for " + what + ": " + budget.why() + "\n";
    }
    return true;
}

double lit_share_of(const vantil::test::Image& picture) {
    std::size_t lit = 0;
    std::size_t seen = 0;
    for (std::uint32_t y = 0; y < picture.height; y += 4) {
        for (std::uint32_t x = 0; x < picture.width; x += 4) {
            const auto rgb = picture.rgb(x, y);
            // A channel must exceed 8 to count, so near-black pixels stay unlit.
            lit += (rgb[0] > 8 || rgb[1] > 8 || rgb[2] > 8) ? 1 : 0;
            ++seen;
        }
    }
    // A 1920 x 1080 picture gives 480 x 270 = 129,600 samples. An empty one gives 0 instead of a
    // division by zero.
    return seen == 0 ? 0.0 : static_cast<double>(lit) / static_cast<double>(seen);
}

bool ProgramProcess::wait_for_picture(double lit_share, std::chrono::milliseconds bound) {
    WaitBudget left = budget(bound);
    while (!ran_out(left, "a picture")) {
        if (ended()) {
            return false;
        }
        // One grab for each change of the window: the picture that shows is
        // stamped when its change was seen, before the grab that read it.
        await_change(std::chrono::milliseconds(100));
        const Clock::time_point changed = Clock::now();
        const vantil::test::Image picture = grab();
        if (picture.empty()) {
            return false;
        }
        if (lit_share_of(picture) > lit_share) {
            first_frame_ = changed;
            return true;
        }
    }
    return false;
}

// Compares each grab with the last one that differed. Several frames presented between two grabs
// count as one change, so count is a lower bound on the frames shown.
bool ProgramProcess::wait_for_frames(int count, std::chrono::milliseconds bound) {
    WaitBudget left = budget(bound);
    vantil::test::Image previous = grab();
    int changes = 0;
    while (changes < count && !ran_out(left, std::to_string(count) + " frames")) {
        vantil::test::Image now = grab();
        if (now.empty()) {
            return false;
        }
        if (now.rgba != previous.rgba) {
            ++changes;
            previous = std::move(now);
        }
    }
    return changes >= count;
}

vantil::test::Image ProgramProcess::wait_for_still(int grabs, std::chrono::milliseconds bound) {
    WaitBudget left = budget(bound);
    vantil::test::Image previous = grab();
    // The first grab counts as one. With grabs at 3, the pictures A, A, B, B, B count 1, 2, 1, 2,
    // 3 and B is returned.
    int equal = 1;
    while (equal < grabs && !ran_out(left, "a still picture")) {
        vantil::test::Image now = grab();
        if (now.empty()) {
            return now;
        }
        if (now.rgba == previous.rgba) {
            ++equal;
        } else {
            equal = 1;
            previous = std::move(now);
        }
    }
    // The count decides, not the budget, so a run completed by the last grab is still returned.
    return equal >= grabs ? previous : vantil::test::Image();
}

} // namespace program_test
