// A console reporter that also keeps each benchmark's fastest repetition, so a program can print
// ratios after the table: the machine may be shared, and other load only ever slows a run down.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class FastestReporter : public benchmark::ConsoleReporter {
  public:
    // "name" or "name/args" -> seconds per iteration of the fastest repetition.
    std::map<std::string, double> seconds;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0)
                continue;
            const double t = run.real_accumulated_time / static_cast<double>(run.iterations);
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            auto it = seconds.find(name);
            if (it == seconds.end() || t < it->second)
                seconds[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};
