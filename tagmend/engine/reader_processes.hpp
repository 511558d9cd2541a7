#pragma once

#include "suite/cache/metadata_cache.hpp"
#include "suite/exiftool/exiftool_batch.hpp"
#include "tagmend/engine/slice_read.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tagmend {

// The persistent ExifTool processes that read the slices of one cache build: each read borrows a
// process no other read is using (started on first need, so there are never more processes than
// reads at once) and gives it back, so the build pays ExifTool's start-up once per reader instead
// of once per slice. When no process can be started, a read runs ExifTool once of its own, as
// read_slice does. The processes stop with the object. Safe from any thread.
class ReaderProcesses {
public:
    // Reads with the ExifTool `et_path`; starts nothing yet.
    explicit ReaderProcesses(std::string et_path) noexcept;
    ReaderProcesses(const ReaderProcesses&) = delete;
    ReaderProcesses& operator=(const ReaderProcesses&) = delete;

    // Returns what ExifTool answers for the photos, as read_slice does (none for an empty list or
    // a read that failed).
    [[nodiscard]] std::vector<suite::MetaItem> read(const std::vector<TimedPath>& photos);

private:
    // Returns an idle process, or a new one, or nothing when none can be started.
    std::unique_ptr<suite::ExiftoolBatch> _borrow();
    // Puts a borrowed process back among the idle ones.
    void _give_back(std::unique_ptr<suite::ExiftoolBatch> process);

    const std::string et_path_;
    std::mutex lock_;
    std::vector<std::unique_ptr<suite::ExiftoolBatch>> idle_;  // started and not in use
    bool cannot_start_ = false;                                 // a start failed: read with runs of their own
};

} // namespace tagmend
