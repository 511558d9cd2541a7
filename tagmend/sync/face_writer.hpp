#pragma once

#include "tagmend/sync/face_exiftool.hpp"
#include "tagmend/sync/face_write.hpp"

#include <string>
#include <vector>

namespace tagmend {

// What a face write did.
struct FaceWriteResult {
    bool written = false;    // ExifTool updated the photo and its MWG regions read back as written
    bool unchanged = false;  // nothing was written: the photo already held this face data
    std::string message;     // the reason when not written ("exiftool timeout", "exiftool: ...")
    std::string description; // the formats confirmed by reading back, e.g. "MWG: 2 regions; MP: 2 regions";
                             // a chosen format that did not read back is named "MP: not written"
};

// Writes the regions of one photo through the face run's process (build_face_write_args, with
// `current`, the photo's face data as read, so the write keeps what the suite does not model and
// is not made when it would change nothing), then reads the photo back and describes only what it
// really holds, so a format that was not written is never reported as written. A reply of
// "unchanged" alone is unchanged too; one with a warning or error line fails with that line.
// Never throws for ExifTool's failures.
[[nodiscard]] FaceWriteResult write_face_tags(FaceExiftool& et, const std::string& filepath,
                                              const std::vector<FaceRegion>& regions, long long image_w,
                                              long long image_h, const FaceWriteOptions& options = {},
                                              const ImageFaceTags* current = nullptr);

} // namespace tagmend
