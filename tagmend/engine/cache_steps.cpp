#include "tagmend/engine/cache_steps.hpp"

#include "suite/cache_file.hpp"
#include "suite/database_file_error.hpp"
#include "suite/py_format.hpp"

#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <map>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace tagmend {

std::string count_text(std::size_t value)
{
    return suite::group_thousands(static_cast<std::int64_t>(value));
}

std::string of_text(std::size_t done, std::size_t total)
{
    return count_text(done) + " / " + count_text(total);
}

std::string closing_rule()
{
    std::string rule = "\n";
    for (int i = 0; i < 40; ++i) {
        rule += "─";
    }
    return rule;
}

void post_log(CacheTabView& tab, std::string text, std::string tag)
{
    tab.post([&tab, text = std::move(text), tag = std::move(tag)] { tab.log(text, tag); });
}

void post_no_images(CacheTabView& tab)
{
    tab.post([&tab] {
        tab.log("No images found.", "warn");
        tab.finish();
    });
}

void post_closing(CacheTabView& tab, std::shared_ptr<std::atomic<bool>> quit, std::function<void()> summary,
                  std::string status, const GuardedEnd& end, const std::string& failed_title)
{
    if (!end.failure.empty()) {
        summary = [&tab, summary = std::move(summary), failed_title] {
            summary();
            tab.log("  " + failed_title + ".", "err");
        };
        status = failed_title + ": " + end.failure;
    }
    tab.post([&tab, quit = std::move(quit), summary = std::move(summary), status = std::move(status),
              failed = !end.failure.empty()] {
        tab.finish();
        tab.log(closing_rule(), "dim");
        if (quit->load() && !failed) {
            tab.log("  Cancelled by user.", "warn");
        } else {
            summary();
        }
        tab.set_status(status);
    });
}

namespace {

// The status line's reason for thumbnails not kept because a disk is full.
constexpr const char* FULL_DISK = "the disk is full";

// Why a thumbnail file could not be written, from the errno of its write.
enum class WriteFault { full, read_only, other };

WriteFault write_fault(int error) noexcept
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return WriteFault::full;
    case EROFS:
    case EACCES:
    case EPERM:
        return WriteFault::read_only;
    default:
        return WriteFault::other;
    }
}

} // namespace

std::string unwritten_reason(int error, const std::filesystem::path& folder)
{
    const std::string name = "\"" + folder.string() + "\"";
    switch (write_fault(error)) {
    case WriteFault::full:
        return "the disk that holds " + name + " is full";
    case WriteFault::read_only:
        return "the folder " + name + " is read-only";
    case WriteFault::other:
        break;
    }
    return "the folder " + name + " could not be written (" + std::generic_category().message(error) + ")";
}

void log_unmade_thumbnails(CacheTabView& tab, std::size_t done, std::size_t written, const UnwrittenCounts& unwritten,
                           const std::filesystem::path& folder)
{
    const std::size_t not_kept = unwritten.total();
    if (written + not_kept < done) {
        tab.log(count_text(done - written - not_kept) + " thumbnails could not be made (unreadable or unsupported images)",
                "warn");
    }
    for (const auto& [error, count] : unwritten.files) {
        tab.log(count_text(count) + " thumbnails could not be written: " + unwritten_reason(error, folder) + ".", "err");
    }
    for (const UnrecordedThumbnails& cause : unwritten.rows) {
        tab.log(count_text(cause.count) + " thumbnails could not be recorded in the cache: " + cause.why, "err");
    }
}

std::string unwritten_status(const UnwrittenCounts& unwritten)
{
    // Short, so the line fits the window: the log names the folder or file.
    std::map<std::string, std::size_t> by_reason;
    for (const auto& [error, count] : unwritten.files) {
        const char* why = "the thumbnail folder could not be written";
        switch (write_fault(error)) {
        case WriteFault::full:
            why = FULL_DISK;
            break;
        case WriteFault::read_only:
            why = "the thumbnail folder is read-only";
            break;
        case WriteFault::other:
            break;
        }
        by_reason[why] += count;
    }
    for (const UnrecordedThumbnails& cause : unwritten.rows) {
        by_reason[cause.fault == suite::DatabaseFault::full ? FULL_DISK : "the cache could not be written"] += cause.count;
    }
    const auto most = std::max_element(by_reason.begin(), by_reason.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    if (most == by_reason.end()) {
        return {};
    }
    return " " + count_text(most->second) + " thumbnails not written (" + most->first + ").";
}

GuardedEnd run_guarded(CacheTabView& tab, const std::filesystem::path& db_file,
                       const std::function<bool()>& body) noexcept
{
    GuardedEnd end;
    try {
        end.closing = body();
        return end;
    } catch (const SQLite::Exception&) {
        try {
            end.failure = suite::current_database_error(db_file).what();
        } catch (...) {
            // No memory for the sentence: told as an unknown error below.
        }
    } catch (const std::exception& error) {
        end.failure = error.what();
    } catch (...) {
        end.failure = "unknown error";
    }
    if (end.failure.empty()) {
        end.failure = "unknown error";
    }
    post_log(tab, "Error: " + end.failure, "err");
    return end;
}

CachePass::CachePass(CacheTabView& tab, const suite::MetadataCache& cache, bool after_renewal) noexcept
    : tab_{tab}, cache_{cache}, renewals_{cache.renewals()}, over_new_file_{after_renewal}
{
}

bool CachePass::renewed() const noexcept
{
    return cache_.renewals() != renewals_;
}

void CachePass::hold(std::function<void()> step)
{
    held_.push_back(std::move(step));
}

void CachePass::hold_log(std::string text, std::string tag)
{
    hold([&tab = tab_, text = std::move(text), tag = std::move(tag)] { tab.log(text, tag); });
}

void CachePass::restart() noexcept
{
    renewals_ = cache_.renewals();
    over_new_file_ = true;
    held_.clear();
}

void CachePass::post_held()
{
    std::vector<std::function<void()>> steps;
    steps.swap(held_);
    if (!steps.empty()) {
        tab_.post([steps = std::move(steps)] {
            for (const auto& step : steps) {
                step();
            }
        });
    }
}

void CachePass::drop_held() noexcept
{
    held_.clear();
}

bool run_cache_pass(CacheTabView& tab, suite::MetadataCache& cache, int number, const std::atomic<bool>& quit,
                    bool& counts_known, const std::function<void(CachePass&)>& body)
{
    CachePass pass{tab, cache, number > 0};
    try {
        body(pass);
    } catch (...) {
        if (pass.renewed()) {
            pass.drop_held();
        } else {
            pass.post_held();
        }
        throw;
    }
    if (!pass.renewed()) {
        pass.post_held();
        return true;
    }
    pass.drop_held();
    if (pass.over_new_file()) {
        counts_known = false;
        throw std::runtime_error("the metadata cache \"" + cache.file().string() +
                                 "\" was found damaged again after it was made anew");
    }
    if (quit.load()) {
        return true;
    }
    post_log(tab, "  Starting again over the new cache file.", "dim");
    return false;
}

void open_action_cache(const std::filesystem::path& db_file, std::optional<suite::MetadataCache>& cache,
                       CacheTabView& tab)
{
    const auto told = [&tab, db_file](const std::filesystem::path& kept) {
        post_log(tab, suite::set_aside_notice("metadata cache", db_file, kept), "warn");
    };
    if (const auto kept = suite::open_cache_file(db_file, [&] { cache.emplace(db_file); })) {
        told(*kept);
    }
    cache->renew_when_damaged(told);
}

} // namespace tagmend
