#pragma once

#include "suite/exiftool/exiftool_runner.hpp"
#include "tagmend/engine/et_run.hpp"
#include "tagmend/sync/field_sync.hpp"
#include "tagmend/sync/read_slice.hpp"

#include <string>
#include <vector>

namespace tagmend {

// Reads both copies of every FIELD_MAP pair for the photos, `batch_size` at a time, through the
// persistent process `et_batch` or one one-shot run per slice ("-json -G1" and the 12 tags; the
// time-out of either grows with the slice). Each record is filed under the path text as given.
// Values keep their exact texts; lists keep their items. HEIC/HEIF photos get has_iptc false; photos
// without IPTC records (no "File:CurrentIPTCDigest" and no IPTC value in the answer) get iptc_found false. A
// failed slice logs "read_fields_batch error at offset I: MESSAGE" and marks its photos
// read_failed; so are a photo ExifTool does not answer for and a path that is not UTF-8 (logged).
// `progress_callback` gets (covered, total) after every slice; its exceptions reach the caller.
[[nodiscard]] FieldData read_fields_batch(const std::vector<std::string>& filepaths, std::size_t batch_size = 50,
                                          const ProgressCallback& progress_callback = {},
                                          suite::ExiftoolBatch* et_batch = nullptr,
                                          ExiftoolLocator* locator = nullptr,
                                          const suite::ExiftoolLog& log = stderr_log());

// Returns the record of one object of a "-json -G1" answer (exact texts): each side from its
// group (IPTC from a second record when the first holds no value), empty items left out;
// `heif` marks a photo without an IPTC side.
[[nodiscard]] FieldRecord fields_from_object(const nlohmann::json& object, bool heif);


} // namespace tagmend
