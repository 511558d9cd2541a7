#pragma once

#include <string>
#include <string_view>

namespace suite {

// Returns the folder of `photo_path` as it is shown to the user when the file system refuses
// writing it (its mode, or a read-only mount); "" when it lets it be written (or cannot say).
// Taking a photo out of its folder, as writing one, needs the folder written.
[[nodiscard]] std::string read_only_folder(const std::string& photo_path);

// Returns, in plain words, why a photo cannot be written when its folder or the file itself is
// read-only ("The folder is read-only, so the photo cannot be written: DIR"); "" when the file
// system lets both be written (or cannot say). A write needs both: ExifTool writes a new file
// beside the photo and puts it in the photo's place.
[[nodiscard]] std::string read_only_reason(const std::string& photo_path);

// Returns, in plain words, why a photo cannot be moved to the Recycle Bin when its folder is
// read-only ("The folder is read-only, so the photo cannot be moved to the Recycle Bin: DIR");
// "" when the folder can be written (or the system cannot say).
[[nodiscard]] std::string read_only_trash_reason(const std::string& photo_path);

// Returns, in plain words, why a photo cannot be written when the disk that holds it has no room
// left for a new copy of it ("The disk that holds the folder is full, so the photo cannot be
// written: DIR"); "" when there is room (or the system cannot say). ExifTool writes the whole new
// file beside the photo before it puts it in the photo's place.
[[nodiscard]] std::string full_disk_reason(const std::string& photo_path);

// Returns `reason` (ExifTool's line, or what else kept the write from the photo) with the plain
// words of read_only_reason before it when the photo's folder or file is read-only, else those of
// full_disk_reason when its disk is full; a `reason` that already starts with them is returned as it is.
[[nodiscard]] std::string explain_refused_write(const std::string& photo_path, std::string_view reason);

} // namespace suite
