#pragma once

#include "tagmend/engine/et_run.hpp"
#include "tagmend/sync/face_exiftool.hpp"
#include "tagmend/sync/face_region.hpp"
#include "tagmend/sync/read_slice.hpp"

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tagmend {

// The tags a face read asks for, after "-json -G1 -struct".
inline constexpr std::array<std::string_view, 7> FACE_READ_TAGS{
    "-XMP-mwg-rs:all", "-XMP-MP:all", "-XMP-acdsee-rs:all", "-XMP-iptcExt:PersonInImage",
    "-XMP-dc:Subject", "-ImageWidth",  "-ImageHeight"};

// What read_face_tags_batch returns: path text as given -> the photo's face data.
using FaceData = std::map<std::string, ImageFaceTags>;

// Returns the face data of one object of a "-json -G1 -struct" answer (exact texts): group
// prefixes dropped (a later member wins), the four formats parsed, the image size from the MWG
// applied dimensions when both are above 0, else from ImageWidth/ImageHeight (the file's own
// size before an EXIF copy, suite::SIZE_GROUPS). Throws
// std::runtime_error for data of an unexpected kind.
[[nodiscard]] ImageFaceTags face_tags_from_object(const std::string& filepath, const nlohmann::json& object);

// Reads the face data of the photos, `batch_size` at a time, through the face run's persistent
// process `et` or one one-shot run per slice (started with the ACDSee config; the time-out of
// either is the larger of 30 s and 2 s a photo). Records are filed under the path text as given.
// A failed slice logs "read_face_tags_batch error at offset I: MESSAGE" and marks its photos
// read_failed; so is a photo ExifTool does not answer for, and a photo whose face data the
// parsers refuse (logged; the rest of its slice is read). `progress_callback` gets (counted,
// total) after each photo counted; every path is counted once, failed ones included.
[[nodiscard]] FaceData read_face_tags_batch(const std::vector<std::string>& filepaths, std::size_t batch_size = 50,
                                            const ProgressCallback& progress_callback = {},
                                            FaceExiftool* et = nullptr, ExiftoolLocator* locator = nullptr,
                                            const suite::ExiftoolLog& log = stderr_log());

} // namespace tagmend
