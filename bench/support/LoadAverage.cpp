/*
 * Formats the system's load averages as text and adds them to benchmark output, as a counter on
 * each run and as a closing line.
 */
#include "support/LoadAverage.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace orvane::bench {

std::array<double, 3> loadAverage()
{
    std::array<double, 3> load{-1, -1, -1};
    // A partial answer is dropped too, so callers get three real values or three times -1.
    if (getloadavg(load.data(), 3) != 3)
        load = {-1, -1, -1};
    return load;
}

std::string loadAverageText()
{
    const auto load = loadAverage();
    char text[96];
    std::snprintf(text, sizeof text, "load average %.2f, %.2f, %.2f on %u cores", load[0], load[1], load[2],
                  std::thread::hardware_concurrency());
    return text;
}

void printLoadAverage()
{
    std::printf("%s\n", loadAverageText().c_str());
    std::fflush(stdout);
}

void LoadAverageReporter::ReportRuns(const std::vector<Run>& runs)
{
    // The runs arrive const, so the counter goes on a copy; one reading serves the whole batch.
    std::vector<Run> withLoad(runs);
    const double load = loadAverage()[0];
    for (Run& run : withLoad)
        run.counters["load_1m"] = benchmark::Counter(load);
    ConsoleReporter::ReportRuns(withLoad);
}

void LoadAverageReporter::Finalize()
{
    ConsoleReporter::Finalize();
    GetOutputStream() << loadAverageText() << std::endl;
}

int runBenchmarks(int argc, char** argv, LoadAverageReporter* reporter)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv, so what remains here is a mistake.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    LoadAverageReporter own;
    benchmark::RunSpecifiedBenchmarks(reporter ? reporter : &own);
    benchmark::Shutdown();
    return 0;
}

} // namespace orvane::bench
