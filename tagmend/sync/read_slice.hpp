#pragma once

#include "suite/exiftool/exiftool_batch.hpp"
#include "suite/exiftool/exiftool_runner.hpp"
#include "tagmend/engine/exiftool_locator.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tagmend {

// Called after progress with (photos covered so far, total).
using ProgressCallback = std::function<void(std::size_t, std::size_t)>;

// How a batch reader reaches ExifTool.
struct ReadChannel {
    suite::ExiftoolBatch* et_batch = nullptr;         // the run's persistent process, or none
    ExiftoolLocator* locator = nullptr;               // finds ExifTool for one-shot runs (none: search anew)
    std::optional<std::filesystem::path> config{};    // "-config" file of one-shot runs
};

// What ExifTool answered for one slice of photos.
struct SliceAnswer {
    std::map<std::string, nlohmann::json> objects; // given path -> its object (exact texts)
    std::vector<std::string> unread;               // given paths refused or absent from the answer
    std::vector<std::string> skipped;              // given paths that are not UTF-8 (logged)
};

// Reads one slice: `options` (e.g. "-json", "-G1", tags) then the paths, through the persistent
// process (time-out: the larger of 30 s and 2 s a photo) or one one-shot run ("-P -charset utf8",
// with "-config FILE" first when the channel names one, same time-out). Answers are matched to
// the given paths by "SourceFile"; a blank answer leaves every path unread. Throws
// std::runtime_error ("exiftool timeout", "exiftool not found", a run's time-out, an answer that
// is not a JSON list of objects).
[[nodiscard]] SliceAnswer read_slice(const std::vector<std::string>& options, const std::vector<std::string>& paths,
                                     const ReadChannel& channel, const suite::ExiftoolLog& log);

} // namespace tagmend
