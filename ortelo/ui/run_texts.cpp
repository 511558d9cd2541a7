/*
 * Turns run counters and plain numbers into the wording of the log, the status line and the AI
 * question. The summary heading and the end status test the same two conditions in the same order,
 * so they agree for the same stats; a change to one verdict needs the same change in the other. No
 * state is kept between calls.
 */
#include "ortelo/ui/run_texts.hpp"

#include <fmt/format.h>

#include "suite/py_format.hpp"

namespace ortelo::ui {

std::vector<LogLine> run_summary_lines(const RunStats& stats)
{
    const std::string rule(44, '=');
    // A run in which anything failed is never shown as a plain success.
    const LogLine heading = stats.run_failed()   ? LogLine{"error", "  PROCESSING FAILED"}
                            : stats.any_failed() ? LogLine{"error", "  COMPLETE WITH FAILURES"}
                                                 : LogLine{"success", "  COMPLETE"};
    // These lines appear in every summary, zeros included; the optional counts are appended after
    // them, so the order of the code is the order on screen.
    std::vector<LogLine> lines{
        {"info", ""},
        {"info", rule},
        heading,
        {"info", fmt::format("  Total images:     {}", stats.total)},
        {"success", fmt::format("  Updated:          {}", stats.updated)},
        {"skip", fmt::format("  No GPS data:      {}", stats.skipped_no_gps)},
        {"skip", fmt::format("  Already complete:  {}", stats.skipped_complete)},
    };
    if (stats.no_new_data != 0) {
        lines.emplace_back("skip", fmt::format("  No new data:      {}", stats.no_new_data));
    }
    if (stats.not_handled() != 0) {
        lines.emplace_back("warn", fmt::format("  Not processed:    {}", stats.not_handled()));
    }
    lines.emplace_back("info", fmt::format("  Cache hits:       {}", stats.cached));
    lines.emplace_back("info", fmt::format("  API calls:        {}", stats.api_calls));
    if (stats.write_failed != 0) {
        lines.emplace_back("error", fmt::format("  Write failed:     {}", stats.write_failed));
    }
    if (stats.errors != 0) {
        lines.emplace_back("error", fmt::format("  Errors:           {}", stats.errors));
    }
    // The AI block depends on the number of tasks alone: with tasks but no result it still shows
    // "AI analysed: 0", and without tasks the failure counts below are not looked at.
    if (stats.ai_tasks != 0) {
        lines.emplace_back("success", fmt::format("  AI analysed:      {}", stats.ai_written));
        if (stats.ai_failed != 0) {
            lines.emplace_back("error", fmt::format("  AI failed:        {}", stats.ai_failed));
        }
        if (stats.ai_without_fields() != 0) {
            // Missing AI fields take the error level once any AI task failed; with no failure they
            // are only a warning.
            lines.emplace_back(stats.ai_failed != 0 ? "error" : "warn",
                               fmt::format("  No AI fields:     {}", stats.ai_without_fields()));
        }
    }
    lines.emplace_back("info", rule);
    return lines;
}

std::string run_end_status(const RunStats& stats)
{
    // Tested first because a failed run outranks failed photos; in the other order it could read
    // "Complete with failures".
    if (stats.run_failed()) {
        return "Processing failed";
    }
    return stats.any_failed() ? "Complete with failures" : "Done";
}

std::string image_count_text(std::int64_t count)
{
    if (count <= 0) {
        return "No images found";
    }
    return suite::group_thousands(count) + " images found";
}

std::string ai_warning_text(std::int64_t count)
{
    // Five images cost one cent and 100 cents make a dollar: 250 images give 50 cents, shown as
    // 0.50. A single image comes to 0.002 and shows as 0.00.
    const double cost = static_cast<double>(count) / 5.0 / 100.0;
    const std::int64_t seconds = count * 60;
    const std::int64_t hours = seconds / 3600;
    // The remainder after whole hours, in minutes: 90 images take 5400 s, which is 1h 30m.
    const std::int64_t minutes = (seconds % 3600) / 60;
    return fmt::format("⚠️ AI analysis is a paid service.\n\n"
                       "Images found: {}\n"
                       "Estimated cost: ~${:.2f} (~1¢ per 5 images)\n"
                       "Estimated time: ~{}h {}m (~60s per image)\n\n"
                       "Do you want to continue with AI analysis enabled?",
                       suite::group_thousands(count), cost, hours, minutes);
}

std::string progress_text(int current, int total)
{
    return fmt::format("Processing {} / {}", current, total);
}

double progress_percent(int current, int total) noexcept
{
    // The cast comes before the division, since integers would turn 1 of 4 into 0 instead of 25.0.
    // The result is not capped, so a `current` above `total` gives more than 100.
    return total > 0 ? static_cast<double>(current) / total * 100.0 : 0.0;
}

std::string cooldown_status_text(int seconds)
{
    return fmt::format("All Overpass servers in cooldown — resuming in {}s", seconds);
}

} // namespace ortelo::ui
