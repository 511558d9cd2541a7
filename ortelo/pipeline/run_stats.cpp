#include "ortelo/pipeline/run_stats.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace ortelo {

std::string RunStats::to_text() const
{
    return fmt::format("{{'total': {}, 'updated': {}, 'skipped_no_gps': {}, 'skipped_complete': {}, "
                       "'cached': {}, 'api_calls': {}, 'errors': {}, 'no_new_data': {}, 'write_failed': {}, "
                       "'ai_tasks': {}, 'ai_written': {}, 'ai_failed': {}}}",
                       total, updated, skipped_no_gps, skipped_complete, cached, api_calls, errors, no_new_data,
                       write_failed, ai_tasks, ai_written, ai_failed);
}

int RunStats::not_handled() const noexcept
{
    return std::max(0, total - updated - skipped_no_gps - skipped_complete - no_new_data - write_failed - errors);
}

} // namespace ortelo
