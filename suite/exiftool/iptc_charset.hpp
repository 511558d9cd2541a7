#pragma once

#include "suite/exiftool/exiftool_args.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace suite {

// The condition that picks the photos whose IPTC exists but is not marked UTF-8 (ExifTool then
// reads it as Latin-1). "$IPTC:all" is true for any IPTC record, also one without
// ApplicationRecordVersion; a missing CodedCharacterSet makes the plain comparison false, hence
// the form of the second part.
inline constexpr std::string_view IPTC_NOT_UTF8_CONDITION =
    R"($IPTC:all and not ($IPTC:CodedCharacterSet and $IPTC:CodedCharacterSet eq "UTF8"))";

// Adds, as its own command, the conversion of existing Latin-1 IPTC to UTF-8 for `files`:
// "-q -if CONDITION -overwrite_original -tagsfromfile @ -IPTC:all -IPTC:CodedCharacterSet=UTF8"
// and the files, then starts the next command (the caller's write). Existing values survive
// ("café" stays "café"); photos already in UTF-8, or without IPTC, fail the condition and are
// left alone (ExifTool's exit code 2 when all fail it is no error). Never combine new
// assignments with the copy in one command: list tags would be doubled. `args` must be empty.
void add_iptc_utf8_conversion(ExiftoolArgs& args, const std::vector<std::string>& files);

// Adds "-IPTC:CodedCharacterSet=UTF8" so that a write stores IPTC as UTF-8 (and a photo
// without IPTC gets the marker with its first value).
void mark_iptc_utf8(ExiftoolArgs& args);

} // namespace suite
