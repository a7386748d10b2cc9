// A benchmark main that prints, after the usual table, each of our figures
// beside its peer's from the same run: the ratio of their rates (items or
// bytes a second, CPU time), above 1 when ours is faster. Machines are
// shared: pin the run to one core (taskset -c N) and read the ratios.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace benchpeer {

class Reporter : public benchmark::ConsoleReporter {
  public:
    explicit Reporter(std::vector<std::pair<std::string, std::string>> pairs) : pairs_(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            double rate = 0;
            if (auto it = r.counters.find("bytes_per_second"); it != r.counters.end()) rate = it->second;
            if (auto it = r.counters.find("items_per_second"); it != r.counters.end()) rate = it->second;
            if (rate <= 0 && r.iterations > 0) rate = double(r.iterations) / r.GetAdjustedCPUTime();
            rates_[r.benchmark_name()] = rate;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %-28s %8s\n", "ours", "peer", "ours/peer");
        for (const auto& [ours, peer] : pairs_) {
            auto a = rates_.find(ours), b = rates_.find(peer);
            if (a == rates_.end() || b == rates_.end() || b->second <= 0) continue;
            std::printf("%-28s %-28s %8.2f\n", ours.c_str(), peer.c_str(), a->second / b->second);
        }
    }

  private:
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::map<std::string, double> rates_;
};

inline int run(int argc, char** argv, std::vector<std::pair<std::string, std::string>> pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace benchpeer
