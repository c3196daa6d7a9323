#pragma once
// A LoadAverageReporter that also keeps each case's adjusted real time, so that a benchmark program
// can print ratios between cases of the same run (against memcpy, FFmpeg, ...) once all are in.

#include "support/LoadAverage.h"

#include <map>
#include <string>
#include <vector>

namespace orvane::bench {

class CollectingReporter : public LoadAverageReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    // The case's time in the benchmark's unit (as registered), or 0 when it did not run or failed.
    double time(const std::string& name) const;

private:
    std::map<std::string, double> mTimes;
};

} // namespace orvane::bench
