/*
 * Runs the checker program once per file and turns the way the process ended, or the line it
 * printed, into a verdict. check() rules out a failed start, a time-out and a non-zero exit, in
 * that order, before it hands the first output line to read_check_answer(). check_all() spreads a
 * list over threads that call check() and share one atomic index. A verdict starts as no_verdict
 * and keeps that outcome when the file itself was never judged.
 */
#include "vistaro/image_check/image_checker.hpp"

#include "platform/child_process.hpp"
#include "platform/folders.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <thread>

namespace vistaro {

namespace {

// Returns the text of `value` when it is one, else the empty text.
std::string text_of(const nlohmann::json& value)
{
    return value.is_string() ? value.get<std::string>() : std::string{};
}

// Returns the whole number `value`, or nothing.
std::optional<int> integer_of(const nlohmann::json& value)
{
    if (value.is_number_integer()) {
        return value.get<int>();
    }
    return std::nullopt;
}

// The verdict of a checker that gave no usable answer.
CheckVerdict failed_with(std::string error)
{
    CheckVerdict verdict;
    verdict.outcome = CheckOutcome::failed;
    verdict.error = std::move(error);
    return verdict;
}

} // namespace

ImageChecker::ImageChecker(std::filesystem::path program, std::chrono::milliseconds timeout)
    : program_{std::move(program)}, timeout_{timeout}
{
}

std::filesystem::path ImageChecker::default_program()
{
    return platform::program_folder() / IMAGE_CHECK_PROGRAM;
}

CheckVerdict read_check_answer(const std::string& line)
{
    // With exceptions switched off, malformed text gives a discarded value, which is not an object
    // and so ends in the failed verdict below.
    const nlohmann::json answer = nlohmann::json::parse(line, nullptr, false);
    if (!answer.is_object() || !answer.contains("verdict")) {
        return failed_with("The image checker gave no answer");
    }
    CheckVerdict verdict;
    const std::string outcome = text_of(answer["verdict"]);
    // Only the exact words count: an unknown word, or a verdict that is not text, falls through to
    // failed.
    verdict.outcome = outcome == "passed"    ? CheckOutcome::passed
                      : outcome == "refused" ? CheckOutcome::refused
                                             : CheckOutcome::failed;
    verdict.error = text_of(answer.value("error", nlohmann::json{}));
    if (const auto warnings = answer.find("warnings"); warnings != answer.end() && warnings->is_array()) {
        for (const auto& warning : *warnings) {
            verdict.warnings.push_back(text_of(warning));
        }
    }
    verdict.width = integer_of(answer.value("width", nlohmann::json{}));
    verdict.height = integer_of(answer.value("height", nlohmann::json{}));
    verdict.opened = answer.value("opened", nlohmann::json{false}).is_boolean() && answer["opened"].get<bool>();
    if (const auto jpeg = answer.find("jpeg_b64"); jpeg != answer.end() && jpeg->is_string()) {
        verdict.jpeg_b64 = jpeg->get<std::string>();
    }
    return verdict;
}

CheckVerdict ImageChecker::check(const std::string& filepath, CheckMode mode) const noexcept
{
    try {
        const platform::ProcessResult run =
            platform::run_process({program_.string(), std::string{check_mode_name(mode)}, filepath}, timeout_);
        if (!run.started) {
            CheckVerdict verdict;
            verdict.error = "The image checker could not be started: " + run.error;
            return verdict;
        }
        if (run.timed_out) {
            CheckVerdict verdict;
            verdict.error = "The check did not end within " + std::to_string(timeout_.count() / 1000) + " s";
            return verdict;
        }
        // The checker exits with 0 for failed and refused photos too, so another code says that it
        // gave no complete answer, not what it thought of the file.
        if (run.exit_code != 0) {
            return failed_with("The decoder crashed on this file");
        }
        // Without a line break find() gives npos and substr() keeps the whole output; text after
        // the first line is dropped.
        return read_check_answer(run.out.substr(0, run.out.find('\n')));
    } catch (const std::exception& error) {
        CheckVerdict verdict;
        verdict.error = error.what();
        return verdict;
    }
}

std::vector<CheckVerdict> ImageChecker::check_all(const std::vector<std::string>& filepaths, CheckMode mode,
                                                  unsigned parallel) const
{
    std::vector<CheckVerdict> verdicts(filepaths.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // Each index goes to one thread, so no two threads write the same element, and the vector
        // has its full size already; the results need no lock.
        for (std::size_t i = next++; i < filepaths.size(); i = next++) {
            verdicts[i] = check(filepaths[i], mode);
        }
    };
    // The calling thread works as well: 3 files with parallel 8 give 3 threads, 2 of them new. An
    // empty list gives 0, starts none, and work() returns at once.
    const std::size_t threads = std::min<std::size_t>(std::max(1U, parallel), filepaths.size());
    std::vector<std::jthread> workers;
    for (std::size_t i = 1; i < threads; ++i) {
        workers.emplace_back(work);
    }
    work();
    workers.clear(); // joins every worker before the verdicts are handed out
    return verdicts;
}

} // namespace vistaro
