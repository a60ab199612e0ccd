// Shared main of the benchmarks: runs them with the console reporter, then
// prints, for each group of benchmarks named "<group>/<variant>", the time of
// every variant relative to the group's last one (by convention the
// well-known peer): "ratio <group>: <variant> / <peer> = 0.83 (thread CPU time)".
//
// A benchmark's time is the clock it chose: real time (UseRealTime), its own
// (UseManualTime), or else the CPU time of the thread that ran it, which
// leaves out the time the machine gave to other processes (the figure the
// library's rates, bytes per second and the like, are computed on too).
// Each benchmark's figure is its one run's time or, under repetitions, the
// median of its repetitions (the "_median" aggregate), so the ratios are
// printed whether the console shows every repetition or the aggregates only;
// the line says which ("median of 3"). The group's order is the order the
// benchmarks are declared in, whatever order they ran in (interleaved
// repetitions run them shuffled).
//
// --benchmark_display_aggregates_only and --benchmark_report_aggregates_only
// are handled here rather than by the library: the console then leaves out
// the single repetitions that succeeded but still shows one that failed
// (the library would hide it behind the others' aggregates).
//
// Under scripts/bench.sh --instructions the budget lines of the
// instruction counts follow the ratios (instruction_count.h).
//
// A benchmark that reported an error (its work did not happen: nothing
// drawn, no font, no device) gives no figure and no ratio, and makes the
// program exit with status 1 after naming it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "instruction_count.h"

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(bool aggregates_only) : aggregates_only_(aggregates_only) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (!aggregates_only_ || run.error_occurred || run.run_type != Run::RT_Iteration || run.repetitions <= 1) {
                shown.push_back(run);
            }
        }
        if (!shown.empty()) {
            ConsoleReporter::ReportRuns(shown);
        }
        for (const Run& run : runs) {
            if (run.error_occurred) {
                failed_.insert(run.benchmark_name() + ": " + run.error_message);
                continue;
            }
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!single && !median) {
                continue;
            }
            // The group is in the name the benchmark was given; a benchmark
            // named without one (its arguments alone after a slash) has no
            // peer.
            const std::string& function = run.run_name.function_name;
            const auto slash = function.find('/');
            if (slash == std::string::npos) {
                continue;
            }
            groups_[function.substr(0, slash)].push_back(Figure {run.family_index, run.per_family_instance_index,
                variant_name(run).substr(slash + 1), clock_of(run), time_of(run), run.repetitions});
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (auto& [group, figures] : groups_) {
            if (figures.size() < 2) {
                continue;
            }
            std::sort(figures.begin(), figures.end(),
                [](const Figure& a, const Figure& b) { return std::tie(a.family, a.instance) < std::tie(b.family, b.instance); });
            const Figure& peer = figures.back();
            for (std::size_t i = 0; i + 1 < figures.size(); ++i) {
                const Figure& variant = figures[i];
                std::string how = variant.clock == peer.clock ? variant.clock : variant.clock + " / " + peer.clock;
                if (variant.repetitions > 1 || peer.repetitions > 1) {
                    how += ", median of " + std::to_string(std::min(variant.repetitions, peer.repetitions));
                }
                std::printf("ratio %s: %s / %s = %.3f (%s)\n", group.c_str(), variant.name.c_str(), peer.name.c_str(),
                    variant.time / peer.time, how.c_str());
            }
        }
        bench_instructions::print_budgets();
        for (const std::string& failure : failed_) {
            std::printf("FAILED %s\n", failure.c_str());
        }
        std::fflush(stdout);
    }

    bool failed() const { return !failed_.empty(); }

private:
    struct Figure {
        std::int64_t family = 0;
        std::int64_t instance = 0;
        std::string name;
        std::string clock;
        double time = 0;
        std::int64_t repetitions = 1;
    };

    static std::string clock_of(const Run& run) {
        if (run.run_name.time_type.rfind("manual_time", 0) == 0) {
            return "manual time";
        }
        return run.run_name.time_type.empty() ? "thread CPU time" : "real time";
    }
    static double time_of(const Run& run) { return run.run_name.time_type.empty() ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime(); }

    // The benchmark's name with its arguments and thread count, without what
    // the run's settings add (iterations, minimum time, time type).
    static std::string variant_name(const Run& run) {
        std::string name = run.run_name.function_name;
        for (const std::string* part : {&run.run_name.args, &run.run_name.threads}) {
            if (!part->empty()) {
                name += "/" + *part;
            }
        }
        return name;
    }

    bool aggregates_only_;
    std::map<std::string, std::vector<Figure>> groups_;
    std::set<std::string> failed_;
};

// Takes the two aggregates-only flags out of the arguments: true when either
// asked for them ("--flag", "--flag=true" or "--flag=1").
bool take_aggregates_only(int& argc, char** argv) {
    bool aggregates_only = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        bool taken = false;
        for (const std::string flag : {"--benchmark_display_aggregates_only", "--benchmark_report_aggregates_only"}) {
            if (argument == flag || argument.rfind(flag + "=", 0) == 0) {
                const std::string value = argument == flag ? "true" : argument.substr(flag.size() + 1);
                aggregates_only = aggregates_only || value == "true" || value == "1";
                taken = true;
            }
        }
        if (!taken) {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return aggregates_only;
}

} // namespace

int main(int argc, char** argv) {
    const bool aggregates_only = take_aggregates_only(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    RatioReporter reporter(aggregates_only);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}
