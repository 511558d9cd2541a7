#include "ortelo/pipeline/run_stats.hpp"

#include <fmt/format.h>

namespace ortelo {

std::string RunStats::to_text() const
{
    return fmt::format("{{'total': {}, 'updated': {}, 'skipped_no_gps': {}, 'skipped_complete': {}, "
                       "'cached': {}, 'api_calls': {}, 'errors': {}}}",
                       total, updated, skipped_no_gps, skipped_complete, cached, api_calls, errors);
}

} // namespace ortelo
