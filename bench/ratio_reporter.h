// The console output of Google Benchmark, keeping the time of each
// benchmark (in its unit) by its name, so that a bench can print the ratio
// of two sizes after the runs. The time kept is the median over the
// repetitions (--benchmark_repetitions), not the last one: with the
// repetitions' own median reported (the aggregates), that one; otherwise
// the median of the repetitions' times.
#pragma once

#include <benchmark/benchmark.h>

#include "support/medians.h"

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Iteration)
                repetitions[name].push_back(run.GetAdjustedRealTime());
            else if (run.aggregate_name == "median")
                medians[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The median time of the runs of that name, or a negative value when it
    // did not run.
    double time(const std::string &name) const
    {
        if (const auto it = medians.find(name); it != medians.end())
            return it->second;
        const auto it = repetitions.find(name);
        return it == repetitions.end() || it->second.empty() ? -1.0 : testsupport::Median(it->second);
    }

private:
    std::map<std::string, std::vector<double>> repetitions;
    std::map<std::string, double> medians;
};
