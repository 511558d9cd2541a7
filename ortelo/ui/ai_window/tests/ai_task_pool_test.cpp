/*
 * Checks, on one thread, the bookkeeping that hands photos to agents: a claim returns the first
 * free photo in list order that the caller does not exclude, a release frees a claimed photo
 * again, and a skip is final. Outcomes are counted apart from claims, so that a photo counts once
 * however often it is reported.
 */
#include "ortelo/ui/ai_window/ai_task_pool.hpp"

#include <gtest/gtest.h>

namespace ortelo::ui {
namespace {

// Tasks with these paths and no location.
std::vector<AiTask> tasks_of(std::initializer_list<const char*> paths)
{
    std::vector<AiTask> tasks;
    for (const char* path : paths) {
        tasks.emplace_back(path, GeoInfo{});
    }
    return tasks;
}

// Returns the path a claim gave, or "" for none.
std::string claimed(const std::optional<AiTask>& task)
{
    return task ? task->first : "";
}

TEST(AiTaskPool, AnEmptyListClaimsNothingAndIsDistributedAtOnce)
{
    AiTaskPool pool({});
    EXPECT_FALSE(pool.claim_next_excluding({}));
    EXPECT_TRUE(pool.all_tasks_distributed());
}

TEST(AiTaskPool, AnExcludedFirstTaskKeepsTheScanStartUntilItIsClaimed)
{
    AiTaskPool pool(tasks_of({"A", "B", "C"}));
    EXPECT_EQ(claimed(pool.claim_next_excluding({"A"})), "B");
    // B is claimed, but the scan start stays at 0 because A, before it, is still free. Claiming A
    // moves it to 1; later claims step over B without moving it.
    EXPECT_EQ(pool.next_index(), 0U);
    EXPECT_FALSE(pool.all_tasks_distributed()) << "A is free, only excluded";
    EXPECT_EQ(claimed(pool.claim_next_excluding({})), "A");
    EXPECT_EQ(pool.next_index(), 1U);
    EXPECT_EQ(claimed(pool.claim_next_excluding({})), "C");
    EXPECT_EQ(pool.next_index(), 1U);
    EXPECT_FALSE(pool.claim_next_excluding({}));
    EXPECT_TRUE(pool.all_tasks_distributed());
}

TEST(AiTaskPool, ARepeatedPathIsOnePhoto)
{
    // The second "A" adds no photo: two claims empty the pool, and a second outcome for A is
    // refused.
    AiTaskPool pool(tasks_of({"A", "B", "A"}));
    EXPECT_EQ(pool.photo_count(), 2U);
    EXPECT_EQ(claimed(pool.claim_next_excluding({})), "A");
    EXPECT_EQ(claimed(pool.claim_next_excluding({})), "B");
    EXPECT_FALSE(pool.claim_next_excluding({}));
    EXPECT_TRUE(pool.all_tasks_distributed());
    EXPECT_TRUE(pool.count_outcome("A"));
    EXPECT_FALSE(pool.count_outcome("A"));
}

TEST(AiTaskPool, AReleasedTaskIsOfferedAgainBeforeAnyLaterOne)
{
    AiTaskPool pool(tasks_of({"A", "B", "C", "D"}));
    EXPECT_EQ(claimed(pool.claim_next_excluding({})), "A");
    EXPECT_EQ(claimed(pool.claim_next_excluding({})), "B");
    EXPECT_EQ(claimed(pool.claim_next_excluding({})), "C");
    // The counter is compared with its earlier value, so the check does not depend on where it
    // starts.
    const auto releases = pool.release_count();
    pool.release("B");
    EXPECT_EQ(pool.release_count(), releases + 1);
    EXPECT_TRUE(pool.is_free("B"));
    EXPECT_FALSE(pool.all_tasks_distributed());
    EXPECT_EQ(claimed(pool.claim_next_excluding({})), "B");
    EXPECT_EQ(claimed(pool.claim_next_excluding({})), "D");
    EXPECT_TRUE(pool.all_tasks_distributed());
}

TEST(AiTaskPool, ASkipIsFinalAndCountedOnce)
{
    AiTaskPool pool(tasks_of({"A", "B"}));
    EXPECT_EQ(claimed(pool.claim_next_excluding({})), "A");
    EXPECT_EQ(pool.skip("A"), SkipOutcome::counted);
    EXPECT_EQ(pool.skip("A"), SkipOutcome::already_skipped);
    pool.release("A");  // the agent gives a skipped photo back: it stays skipped
    EXPECT_TRUE(pool.is_skipped("A"));
    EXPECT_FALSE(pool.is_free("A"));
    EXPECT_FALSE(pool.count_outcome("A")) << "an outcome after the skip does not count again";
    EXPECT_EQ(pool.skip("B"), SkipOutcome::counted) << "a free photo can be skipped too";
    // B was skipped without having been claimed, and that too takes it out of what is left to hand
    // out.
    EXPECT_TRUE(pool.all_tasks_distributed());
}

TEST(AiTaskPool, TheAverageTimeCoversTheRecordedRequests)
{
    AiTaskPool pool(tasks_of({"A"}));
    // Without a recorded time there is no average, rather than 0; afterwards it is (10 + 14) / 2 =
    // 12.
    EXPECT_FALSE(pool.average_timing());
    pool.add_timing(10.0);
    pool.add_timing(14.0);
    EXPECT_DOUBLE_EQ(*pool.average_timing(), 12.0);
}

} // namespace
} // namespace ortelo::ui
