#pragma once

// Benchmarks timed by the wall clock around one piece of work, whose figures are printed after
// the run.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Returns the seconds of each timed benchmark's last iteration, by name.
[[nodiscard]] std::map<std::string, double>& figures();

// Registers a benchmark `name` of `iterations` iterations; each runs `prepare` (not timed, may
// be empty), then `work`, timed by the wall clock into figures().
void register_timed(const std::string& name, int iterations, std::function<void()> work,
                    std::function<void()> prepare = {});

// The console report that also keeps, in figures(), the mean seconds of an iteration of each run
// under its name (arguments after a "/") and each of its counters under "name:counter".
class FigureReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
};

// Runs the registered benchmarks the command line selects (initialised already) with a
// FigureReporter and shuts the library down, so figures() holds what they measured.
void run_keeping_figures();

} // namespace bench
