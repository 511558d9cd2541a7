/*
 * Times work by hand inside Google Benchmark and keeps the seconds in one process-wide map,
 * written in each iteration and, under FigureReporter, again when a run is reported.
 */
#include "bench/timed_runs.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <utility>

namespace bench {

std::map<std::string, double>& figures()
{
    static std::map<std::string, double> measured;
    return measured;
}

void register_timed(const std::string& name, int iterations, std::function<void()> work,
                    std::function<void()> prepare)
{
    benchmark::RegisterBenchmark(name.c_str(), [name, work = std::move(work), prepare = std::move(prepare)](
                                                   benchmark::State& state) {
        for (auto _ : state) {
            // Calling an empty std::function would throw.
            if (prepare) {
                prepare();
            }
            const auto start = std::chrono::steady_clock::now();
            work();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.SetIterationTime(seconds);
            // Each iteration overwrites the one before: 3 s, 2 s and 1 s leave 1, which
            // FigureReporter then replaces with the mean, 2.
            figures()[name] = seconds;
        }
    })
        ->Iterations(iterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void FigureReporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const auto& run : runs) {
        // Aggregates of repetitions share the run's name and would overwrite its figure.
        if (run.run_type != Run::RT_Iteration || run.error_occurred) {
            continue;
        }
        // The library's full run name would add suffixes such as "/iterations:3", which
        // register_timed's key lacks.
        const std::string name =
            run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
        // The adjusted time is in the run's unit: 250 ms / 1000 gives 0.25 s.
        figures()[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        for (const auto& [counter, value] : run.counters) {
            figures()[name + ":" + counter] = value.value;
        }
    }
    ConsoleReporter::ReportRuns(runs);
}

void run_keeping_figures()
{
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

} // namespace bench
