// The worker registry's counts and summaries as the page's worker indicator shows them.
#include "vistaro/host/worker_registry.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <ostream>
#include <string>
#include <vector>
#include <thread>

namespace {

// Workers that run at the same time, each on its own thread, until the object goes.
class LiveWorkers {
public:
    // Starts one thread per text, each counting itself in with it; returns once all are in.
    // Each counts itself out when the object goes.
    LiveWorkers(vistaro::WorkerRegistry& registry, const std::vector<std::string>& texts)
        : counted_in_{static_cast<std::ptrdiff_t>(texts.size())}
    {
        for (const auto& text : texts) {
            threads_.emplace_back([this, &registry, text] {
                registry.start(text);
                counted_in_.count_down();
                release_.wait();
                registry.end();
            });
        }
        counted_in_.wait();
    }
    ~LiveWorkers()
    {
        release_.count_down();
        for (auto& thread : threads_) {
            thread.join();
        }
    }

private:
    std::latch counted_in_;
    std::latch release_{1};
    std::vector<std::thread> threads_;
};

} // namespace

namespace vistaro {
// Prints a status in failure messages.
void PrintTo(const WorkerStatus& status, std::ostream* out)
{
    *out << status.count << " \"" << status.summary << "\"";
}
} // namespace vistaro

namespace {

TEST(WorkerRegistry, SummarisesTheWorkersThatRun)
{
    vistaro::WorkerRegistry registry;
    EXPECT_EQ(registry.snapshot(), (vistaro::WorkerStatus{0, ""}));
    {
        const LiveWorkers running{registry, {"Thumbnails", "Reading metadata", "Thumbnails", "Thumbnails"}};
        EXPECT_EQ(registry.snapshot(), (vistaro::WorkerStatus{4, "Reading metadata, Thumbnails (3)"}));
    }
    EXPECT_EQ(registry.snapshot(), (vistaro::WorkerStatus{0, ""}));
}

TEST(WorkerRegistry, WorkersWithoutTextCountAsActive)
{
    vistaro::WorkerRegistry registry;
    const LiveWorkers silent{registry, {"", ""}};
    EXPECT_EQ(registry.snapshot(), (vistaro::WorkerStatus{2, "2 active"}));
    const LiveWorkers named{registry, {"AI analysis"}};
    EXPECT_EQ(registry.snapshot(), (vistaro::WorkerStatus{3, "AI analysis"}));
}

TEST(WorkerRegistry, OneThreadKeepsOneTextAndTheCountNeverGoesBelowZero)
{
    vistaro::WorkerRegistry registry;
    registry.start("AI analysis");
    registry.start("Viewer refresh");
    EXPECT_EQ(registry.snapshot(), (vistaro::WorkerStatus{2, "Viewer refresh"}));
    registry.end();
    EXPECT_EQ(registry.snapshot(), (vistaro::WorkerStatus{1, "1 active"}));
    registry.end();
    registry.end();
    EXPECT_EQ(registry.snapshot(), (vistaro::WorkerStatus{0, ""}));
    registry.start("");
    registry.update_activity("Reading metadata");
    EXPECT_EQ(registry.snapshot(), (vistaro::WorkerStatus{1, "Reading metadata"}));
}

} // namespace
