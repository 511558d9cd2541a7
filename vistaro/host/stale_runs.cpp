/*
 * Folds image indices into runs in one pass: 3, 4, 5, 9, 8 becomes {3, 3}, {9, 1}, {8, 1}.
 */
#include "vistaro/host/stale_runs.hpp"

namespace vistaro {

std::vector<IndexRun> split_runs(std::span<const std::uint32_t> indices)
{
    std::vector<IndexRun> runs;
    for (const std::uint32_t idx : indices) {
        // First plus count is the next index expected, so a repeated index opens a new run.
        if (!runs.empty() && runs.back().first + runs.back().count == idx) {
            ++runs.back().count;
        } else {
            runs.push_back({idx, 1});
        }
    }
    return runs;
}

} // namespace vistaro
