// 50,000 tagged lines posted to a Tagmend tab log from a worker thread, timed until the last line
// shows, against one Tcl insert of the same text with the same tags in one run of the event loop.
// Prints the ratio at the end; the aim is at most 2. Needs an X display (xvfb-run).
#include "bench/verdict.hpp"
#include "tagmend/app/tab_log.hpp"
#include "tk/interp.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int LINES = 50'000;
constexpr const char* TEXT = ".log";
// The tags the lines cycle through, as a sync run's log does.
const std::vector<std::string> TAGS{"ok", "", "", "dim", "err", "", "warn", "bold"};

// Returns line `i` of the run.
std::string line(int i)
{
    return fmt::format("[{}/{}] /photos/2024/trip/IMG_{:05}.jpg: synced", i + 1, LINES, i);
}

// Makes the text widget the log writes into, with the tab's tags, on a fresh interpreter state.
void make_text(tk::Interp& interp)
{
    if (interp.exists(TEXT)) {
        interp.call({"destroy", TEXT});
    }
    interp.call({"text", TEXT, "-wrap", "word", "-state", "disabled"});
    interp.call({"pack", TEXT, "-fill", "both", "-expand", 1});
    for (const char* tag : {"ok", "err", "warn", "dim", "bold"}) {
        interp.call({TEXT, "tag", "configure", tag, "-foreground", "#2d8a4e"});
    }
    interp.update();
}

// Returns the number of lines the widget holds.
int line_count(tk::Interp& interp)
{
    return std::stoi(interp.call({TEXT, "index", "end - 1 chars"})) - 1;
}

double posted_seconds(tk::Interp& interp)
{
    make_text(interp);
    tagmend::TabLog log(interp, TEXT, interp.liveness("."));
    const auto start = Clock::now();
    std::thread worker([&log] {
        for (int i = 0; i < LINES; ++i) {
            log.post(line(i), TAGS[static_cast<std::size_t>(i) % TAGS.size()]);
        }
    });
    while (line_count(interp) < LINES) {
        Tcl_DoOneEvent(TCL_ALL_EVENTS);
    }
    interp.update();
    const std::chrono::duration<double> took = Clock::now() - start;
    worker.join();
    return took.count();
}

double single_insert_seconds(tk::Interp& interp)
{
    make_text(interp);
    const auto start = Clock::now();
    std::vector<tk::Obj> words{TEXT, "insert", "end"};
    for (int i = 0; i < LINES; ++i) {
        words.emplace_back(line(i) + "\n");
        const auto& tag = TAGS[static_cast<std::size_t>(i) % TAGS.size()];
        words.emplace_back(tag.empty() ? tk::Obj::list({}) : tk::Obj::list({tag}));
    }
    interp.call({TEXT, "configure", "-state", "normal"});
    interp.call(words);
    interp.call({TEXT, "see", "end"});
    interp.call({TEXT, "configure", "-state", "disabled"});
    interp.update();
    const std::chrono::duration<double> took = Clock::now() - start;
    return took.count();
}

double posted_total = 0;
double single_total = 0;

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tk::Interp interp;
    benchmark::RegisterBenchmark("tab_log/posted_from_worker/50000", [&interp](benchmark::State& state) {
        for (auto _ : state) {
            const double s = posted_seconds(interp);
            posted_total += s;
            state.SetIterationTime(s);
        }
    })->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("tab_log/one_tcl_insert/50000", [&interp](benchmark::State& state) {
        for (auto _ : state) {
            const double s = single_insert_seconds(interp);
            single_total += s;
            state.SetIterationTime(s);
        }
    })->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ratio = single_total > 0 ? posted_total / single_total : 0.0;
    fmt::print("ratio posted / one insert: {:.2f} (aim: at most 2) {}\n", ratio,
               bench::verdict(single_total > 0 && ratio <= 2));
    return 0;
}
