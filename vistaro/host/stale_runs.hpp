#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vistaro {

// A stretch of consecutive image indices read by one ExifTool run.
struct IndexRun {
    std::size_t first = 0; // the first index
    std::size_t count = 0; // how many indices, at least 1

    friend bool operator==(const IndexRun&, const IndexRun&) = default;
};

// Returns the runs of `indices` in their order: each index that follows the run's last index by
// one extends the run, any other index opens a new run; an empty list gives none.
[[nodiscard]] std::vector<IndexRun> split_runs(std::span<const std::uint32_t> indices);

} // namespace vistaro
