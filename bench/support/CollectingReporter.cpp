/*
 * Passes the runs on for printing, then stores times by function name alone, so the last
 * successful iteration run under a name replaces earlier ones.
 */
#include "support/CollectingReporter.h"

namespace orvane::bench {

void CollectingReporter::ReportRuns(const std::vector<Run>& runs)
{
    LoadAverageReporter::ReportRuns(runs);
    for (const Run& run : runs)
        if (!run.error_occurred && run.run_type == Run::RT_Iteration)
            mTimes[run.run_name.function_name] = run.GetAdjustedRealTime();
}

double CollectingReporter::time(const std::string& name) const
{
    const auto found = mTimes.find(name);
    return found == mTimes.end() ? 0.0 : found->second;
}

} // namespace orvane::bench
