/*
 * Runs the agent loop on the test's own thread over scripted services, so the order of its reports
 * is fixed. prepare() builds a new shared state and a queue holding the first claimed task; run()
 * calls the agent until it returns and drains its reports, which the tests compare with the pool,
 * the queue and what the service lambdas recorded. Those lambdas advance a hand-driven clock and
 * can set or clear events in the middle of a call, so a test can step in at an exact point.
 * Recordings and the stop event outlive a prepare(), so a test with several runs resets those it
 * depends on.
 */
#include "ortelo/ui/ai_window/ai_agent_worker.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "ortelo/core/startup.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

namespace ortelo::ui {
namespace {

using namespace std::chrono_literals;

// One scripted answer of the chat service.
struct Answer {
    // Returns `returned`, or throws `raised` (an empty text when `raise_empty`).
    Answer(std::optional<AiResult> returned = std::nullopt, std::string raised = "", bool empty = false)
        : result(std::move(returned)), raise(std::move(raised)), raise_empty(empty)
    {
    }
    // May also be a failure record, which stands for an error the service returns instead of
    // throwing.
    std::optional<AiResult> result;  // returned when `raise` is empty
    std::string raise;               // thrown as std::runtime_error when set
    // Needs a flag of its own because an empty `raise` already means that nothing is thrown.
    bool raise_empty = false;        // thrown with an empty text
};

// Returns a success record.
AiResult success(std::string description, std::vector<std::string> keywords = {},
                 std::optional<nlohmann::json> quality = std::nullopt)
{
    AiResult result;
    result.description = std::move(description);
    result.keywords = std::move(keywords);
    result.quality = std::move(quality);
    return result;
}

// An agent over scripted services, run on the test's own thread until it ends by itself.
class AgentWorkerTest : public ::testing::Test {
protected:
    // data_ is declared before log_file_, so the temporary folder is built before start_up() runs.
    AgentWorkerTest() : log_file_(start_up()) {}

    // Builds the shared state over `paths`; every path is claimed and the first is queued.
    void prepare(std::vector<std::string> paths)
    {
        std::vector<AiTask> tasks;
        for (const auto& path : paths) {
            GeoInfo geo;
            geo.country = "Germany";
            tasks.emplace_back(path, geo);
        }
        AiPhaseServices services;
        // The path is recorded and the hook run before the answer is looked at, so both happen for
        // a throwing answer too; the clock moves on the returning path alone.
        services.analyse = [this](const std::string& filepath, const GeoInfo&) -> std::optional<AiResult> {
            analysed_.push_back(filepath);
            if (on_analyse_) {
                on_analyse_();
            }
            // Checked first: `raise` is empty in this case as well, so the next check would let it
            // pass as a normal return.
            if (answer_.raise_empty) {
                throw std::runtime_error("");
            }
            if (!answer_.raise.empty()) {
                throw std::runtime_error(answer_.raise);
            }
            now_ += 5s;  // the request takes five seconds
            return answer_.result;
        };
        services.write = [this](const std::string& filepath, const std::string& description,
                                const std::vector<std::string>&, const std::string& quality) {
            // Makes a wrongly placed timer visible: if the write were timed too, the average would
            // be 6.0 seconds instead of 5.0.
            now_ += 1s;  // the write takes one more
            writes_.push_back({filepath, description, quality});
            if (write_throws_) {
                throw std::logic_error("disk on fire");
            }
            return write_answer_;
        };
        services.forget_meta = [this](const std::string& filepath) { forgotten_.push_back(filepath); };
        // Records the step instead of sleeping. The hook gets the number of sleeps including this
        // one, so the first call passes 1.
        services.pause_sleep = [this](std::chrono::milliseconds step) {
            sleeps_.push_back(step);
            if (on_sleep_) {
                on_sleep_(sleeps_.size());
            }
        };
        services.clock = [this] { return now_; };
        services.queue_wait = 1ms;
        // The events made here are new on each call, while stop_ belongs to the fixture and stays
        // set until a test clears it.
        state_ = std::make_shared<AiPhaseState>(tasks, std::make_shared<platform::Event>(),
                                                std::make_shared<platform::Event>(), services);
        queue_ = std::make_shared<AgentQueue>(2);
        // One task is claimed here; further paths stay free in the pool until something else
        // claims them.
        const auto first = state_->pool.claim_next_excluding({});
        ASSERT_TRUE(first);
        ASSERT_EQ(queue_->try_put(*first), AgentQueue::Put::taken);
    }

    // Runs the agent (worker id 7, column 2) until it ends; returns its reports.
    std::vector<AgentReport> run()
    {
        // Blocks until the agent ends, so a test has to arrange for that beforehand: a stop, a
        // cancel, or a pool with no free task left.
        run_ai_worker(state_, 7, 2, stop_, queue_);
        std::vector<AgentReport> reports;
        while (auto report = state_->reports.try_take()) {
            reports.push_back(*report);
        }
        return reports;
    }

    // Returns the statuses of `reports` as text, in order.
    static std::vector<std::string> statuses(const std::vector<AgentReport>& reports)
    {
        std::vector<std::string> texts;
        for (const auto& report : reports) {
            texts.emplace_back(status_text(report.status));
        }
        return texts;
    }

    // Returns the run log's text so far.
    [[nodiscard]] std::string log_text() const { return testing_kit::read_file(log_file_); }

    // What the write was given.
    struct Write {
        std::string filepath;
        std::string description;
        std::string quality;
    };

    testing_kit::TempDataFolder data_;
    std::filesystem::path log_file_;
    std::shared_ptr<AiPhaseState> state_;
    std::shared_ptr<AgentQueue> queue_;
    std::shared_ptr<platform::Event> stop_ = std::make_shared<platform::Event>();
    Answer answer_;
    std::function<void()> on_analyse_;
    std::function<void(std::size_t)> on_sleep_;
    std::pair<bool, std::string> write_answer_{true, "1 image files updated"};
    bool write_throws_ = false;
    std::chrono::steady_clock::time_point now_{};
    std::vector<std::string> analysed_;
    std::vector<Write> writes_;
    std::vector<std::string> forgotten_;
    std::vector<std::chrono::milliseconds> sleeps_;
};

TEST(RateLimitRule, RateInAnyCaseOrInsideAWordOr429)
{
    // The match is a substring search that ignores case: "generate" contains "rate" and "4290"
    // contains "429", so both count as rate limits.
    const std::vector<std::pair<std::string, bool>> cases{
        {"HTTP 429 Too Many Requests", true},
        {"RATE LIMIT exceeded", true},
        {"could not generate a caption", true},
        {"Error code 4290", true},
        {"timeout after 60 s", false},
        {"", false},
    };
    for (const auto& [text, limited] : cases) {
        EXPECT_EQ(is_rate_limit(text), limited) << text;
    }
}

TEST_F(AgentWorkerTest, EveryOutcomeOfTheRequestHasItsReport)
{
    struct Case {
        const char* name;
        Answer answer;
        std::pair<bool, std::string> write;
        std::string status;  // the report after "analyzing"
        std::optional<std::string> error;  // its record's error text
        bool released;       // the photo is free again
    };
    // A missing record and an exception without text both become "No API key configured", but a
    // returned record with an empty error keeps it empty. The rate-limit rule covers thrown and
    // returned texts alike, and those two rows are the ones that give the photo back.
    const std::vector<Case> cases{
        {"written", {success("A mural.")}, {true, "1 image files updated"}, "ok", std::nullopt, false},
        {"write failed", {success("A mural.")}, {false, "nothing to write"}, "write_fail", "EXIF write: nothing to write", false},
        {"error record", {AiResult::failure("Bad request")}, {}, "fail", "Bad request", false},
        {"empty error record", {AiResult::failure("")}, {}, "fail", "", false},
        {"no record", {std::nullopt}, {}, "fail", "No API key configured", false},
        {"raised without text", {std::nullopt, "", true}, {}, "fail", "No API key configured", false},
        {"raised", {std::nullopt, "connection reset"}, {}, "fail", "connection reset", false},
        {"raised 429", {std::nullopt, "HTTP 429"}, {}, "rate_limit", "HTTP 429", true},
        {"rate record", {AiResult::failure("Rate limit reached")}, {}, "rate_limit", "Rate limit reached", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare({"/photos/a.jpg"});
        // The hook of the previous row left the event set, and an agent that starts stopped ends
        // without taking its task.
        stop_->clear();
        answer_ = c.answer;
        write_answer_ = c.write;
        // The rate-limit rows depend on this: their photo becomes free again, and an agent with an
        // empty queue waits while a free task remains.
        on_analyse_ = [this] { stop_->set(); };  // the request runs to its end, then the agent stops
        const auto reports = run();
        // Has to be an ASSERT, since reports[1] is read next and must exist.
        ASSERT_EQ(statuses(reports), (std::vector<std::string>{"analyzing", c.status, "worker_done"}));
        const AgentReport& outcome = reports[1];
        EXPECT_EQ(outcome.col, 2);
        EXPECT_EQ(outcome.worker_id, 7U);
        EXPECT_EQ(outcome.filepath, "/photos/a.jpg");
        ASSERT_TRUE(outcome.result);
        EXPECT_EQ(outcome.result->error, c.error);
        EXPECT_EQ(state_->pool.is_free("/photos/a.jpg"), c.released);
        const bool ok = c.status == "ok";
        // prepare() made a new pool for this row, so the average covers this request alone.
        EXPECT_EQ(state_->pool.average_timing(), ok ? std::optional<double>(5.0) : std::nullopt)
            << "the request alone is timed, for ok only";
        // The cached metadata is dropped after a successful write; a failed write leaves
        // forgotten_ empty.
        EXPECT_EQ(forgotten_.size(), ok ? 1U : 0U);
        EXPECT_FALSE(reports.back().filepath);
        forgotten_.clear();
    }
}

TEST_F(AgentWorkerTest, OnlyAPoorVerdictReachesTheWrite)
{
    const std::vector<std::pair<std::optional<nlohmann::json>, std::string>> cases{
        {nlohmann::json("poor"), "poor"}, {nlohmann::json("good"), ""}, {std::nullopt, ""}};
    // The verdict arrives as JSON or not at all; "good" and a missing one both reach the write as
    // an empty text.
    for (const auto& [quality, passed] : cases) {
        prepare({"/photos/a.jpg"});
        writes_.clear();
        // No stop is needed here: once the photo is done the queue is empty and no task is free,
        // which ends the agent.
        answer_ = {success("A mural.", {"street_art"}, quality)};
        (void)run();
        ASSERT_EQ(writes_.size(), 1U);
        EXPECT_EQ(writes_[0].quality, passed) << (quality ? quality->dump() : "none");
        EXPECT_EQ(writes_[0].description, "A mural.");
    }
}

TEST_F(AgentWorkerTest, ASkippedPhotoIsReportedOnceWithoutARequest)
{
    prepare({"/photos/a.jpg"});
    // The photo is already claimed and queued at this point, so the agent finds the skip when it
    // takes the task, before it would call the service.
    ASSERT_EQ(state_->pool.skip("/photos/a.jpg"), SkipOutcome::counted);
    const auto reports = run();
    EXPECT_EQ(statuses(reports), (std::vector<std::string>{"skip", "worker_done"}));
    EXPECT_TRUE(analysed_.empty());
}

TEST_F(AgentWorkerTest, AStopDoesNotEndThePauseWaitButACancelDoes)
{
    // Stopped while paused: the agent waits until the pause is cleared, then ends without
    // taking its task, which goes back to the pool.
    prepare({"/photos/a.jpg"});
    state_->pause->set();
    // The stop comes in the first sleep, yet two more follow; clearing the pause in the third ends
    // the wait. Three recorded steps of 200 ms therefore show that the stop did not cut it short.
    on_sleep_ = [this](std::size_t count) {
        if (count == 1) {
            stop_->set();
        } else if (count == 3) {
            state_->pause->clear();
        }
    };
    auto reports = run();
    EXPECT_EQ(sleeps_, (std::vector<std::chrono::milliseconds>{200ms, 200ms, 200ms}));
    EXPECT_EQ(statuses(reports), (std::vector<std::string>{"worker_done"}));
    EXPECT_TRUE(state_->pool.is_free("/photos/a.jpg"));
    // A closed queue refuses further tasks, so none can be stranded with an agent that has ended.
    EXPECT_TRUE(queue_->closed());

    // Cancelled while paused: the wait ends at once, the task is taken, given back and not reported.
    sleeps_.clear();
    // Still set from the first half; left so, the ending could not be put down to the cancel.
    stop_->clear();
    prepare({"/photos/b.jpg"});
    state_->pause->set();
    on_sleep_ = [this](std::size_t) { state_->cancel->set(); };
    reports = run();
    EXPECT_EQ(sleeps_.size(), 1U);
    EXPECT_EQ(statuses(reports), (std::vector<std::string>{"worker_done"}));
    EXPECT_TRUE(state_->pool.is_free("/photos/b.jpg"));
    EXPECT_TRUE(analysed_.empty());
}

TEST_F(AgentWorkerTest, AnEmptyQueueWaitsWhileAFreeTaskRemains)
{
    prepare({"/photos/a.jpg", "/photos/b.jpg"});
    answer_ = {success("One.")};
    // While b is free the agent keeps waiting; the window then hands it over.
    int passes = 0;
    // The second photo is claimed and queued during the first request, so it is waiting when the
    // agent looks for more work. The second pass leaves the queue alone, nothing is free any more
    // and the agent ends.
    on_analyse_ = [&] {
        if (++passes == 1) {
            const auto next = state_->pool.claim_next_excluding({});
            ASSERT_TRUE(next);
            ASSERT_EQ(queue_->try_put(*next), AgentQueue::Put::taken);
        }
    };
    const auto reports = run();
    EXPECT_EQ(statuses(reports), (std::vector<std::string>{"analyzing", "ok", "analyzing", "ok", "worker_done"}));
    EXPECT_EQ(analysed_, (std::vector<std::string>{"/photos/a.jpg", "/photos/b.jpg"}));
}

TEST_F(AgentWorkerTest, ACrashIsLoggedWithItsTypeAndEndsWithOneDoneReportLast)
{
    prepare({"/photos/a.jpg"});
    answer_ = {success("A mural.")};
    // The exception comes from the write, not from the request, and so is reported as a crash
    // instead of an ordinary failure.
    write_throws_ = true;
    const auto reports = run();
    ASSERT_EQ(statuses(reports), (std::vector<std::string>{"analyzing", "fail", "worker_done"}));
    EXPECT_EQ(reports[1].result->error, "AI worker crashed: disk on fire");
    const std::string text = log_text();
    // The log line carries the worker id and the exception's type, which the report's error text
    // leaves out.
    EXPECT_NE(text.find("AI worker 7 crashed: disk on fire"), std::string::npos) << text;
    EXPECT_NE(text.find("logic_error"), std::string::npos) << text;
    EXPECT_NE(text.find("AI worker 7 (col 2) finished"), std::string::npos) << text;
}

TEST_F(AgentWorkerTest, ATaskLeftInTheQueueOfAnEndingAgentReturnsToThePool)
{
    prepare({"/photos/a.jpg"});
    // Set before the agent starts, so the queued task is not taken and has to be handed back, or
    // no other agent could claim it.
    stop_->set();
    const auto reports = run();
    EXPECT_EQ(statuses(reports), (std::vector<std::string>{"worker_done"}));
    EXPECT_TRUE(state_->pool.is_free("/photos/a.jpg"));
    EXPECT_FALSE(state_->pool.all_tasks_distributed());
    // "closed" tells the sender that this agent has gone, so that it keeps the task instead of
    // waiting for room.
    EXPECT_EQ(queue_->try_put({"/photos/a.jpg", GeoInfo{}}), AgentQueue::Put::closed);
}

} // namespace
} // namespace ortelo::ui
