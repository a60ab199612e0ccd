// Shared main of the benchmarks: runs them with the console reporter, then
// prints, for each group of benchmarks named "<group>/<variant>", the time of
// every variant relative to the group's last one (by convention the
// well-known peer): "ratio <group>: <variant> / <peer> = 0.83".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            const std::string name = run.benchmark_name();
            const auto slash = name.find('/');
            if (slash == std::string::npos) {
                continue;
            }
            auto& group = groups_[name.substr(0, slash)];
            group.emplace_back(name.substr(slash + 1), run.GetAdjustedRealTime());
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [group, variants] : groups_) {
            if (variants.size() < 2) {
                continue;
            }
            const auto& peer = variants.back();
            for (std::size_t i = 0; i + 1 < variants.size(); ++i) {
                std::printf("ratio %s: %s / %s = %.3f\n", group.c_str(), variants[i].first.c_str(), peer.first.c_str(),
                    variants[i].second / peer.second);
            }
        }
    }

private:
    std::map<std::string, std::vector<std::pair<std::string, double>>> groups_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
