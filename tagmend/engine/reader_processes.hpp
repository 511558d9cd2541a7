#pragma once

#include "suite/cache/metadata_cache.hpp"
#include "suite/exiftool/exiftool_processes.hpp"
#include "tagmend/engine/slice_read.hpp"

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
    explicit ReaderProcesses(std::string et_path);
    ReaderProcesses(const ReaderProcesses&) = delete;
    ReaderProcesses& operator=(const ReaderProcesses&) = delete;

    // Returns what ExifTool answers for the photos, as read_slice does (none for an empty list or
    // a read that failed).
    [[nodiscard]] std::vector<suite::MetaItem> read(const std::vector<TimedPath>& photos);

private:
    const std::string et_path_;
    suite::ExiftoolProcesses processes_;
};

} // namespace tagmend
