#pragma once
// The machine's load average, printed beside every benchmark ratio: a ratio measured while other
// work ran on the machine is only worth what the load beside it says. Every benchmark program runs
// through runBenchmarks (or ORVANE_BENCHMARK_MAIN) or prints through LoadAverageReporter.

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

namespace orvane::bench {

// The 1-, 5- and 15-minute load averages, or -1 each when the system does not say.
std::array<double, 3> loadAverage();

// "load average 1.20, 0.85, 0.60 on 8 cores".
std::string loadAverageText();

// Prints loadAverageText() on its own line, e.g. under a program's own ratio table.
void printLoadAverage();

// The console report with the 1-minute load average at the time of each result as its "load_1m"
// column, and the load average line once all results are in.
class LoadAverageReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;
};

// Initialize, run every selected benchmark through a LoadAverageReporter (or `reporter`), Shutdown.
int runBenchmarks(int argc, char** argv, LoadAverageReporter* reporter = nullptr);

} // namespace orvane::bench

// BENCHMARK_MAIN() with the load average beside the results.
#define ORVANE_BENCHMARK_MAIN()                                                                                        \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        return orvane::bench::runBenchmarks(argc, argv);                                                               \
    }
