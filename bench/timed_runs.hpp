#pragma once

// Benchmarks timed by the wall clock around one piece of work, whose figures are printed after
// the run.
#include <functional>
#include <map>
#include <string>

namespace bench {

// Returns the seconds of each timed benchmark's last iteration, by name.
[[nodiscard]] std::map<std::string, double>& figures();

// Registers a benchmark `name` of `iterations` iterations; each runs `prepare` (not timed, may
// be empty), then `work`, timed by the wall clock into figures().
void register_timed(const std::string& name, int iterations, std::function<void()> work,
                    std::function<void()> prepare = {});

} // namespace bench
