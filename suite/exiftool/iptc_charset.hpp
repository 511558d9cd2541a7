#pragma once

#include "suite/exiftool/exiftool_args.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace suite {

// Every IPTC condition and copy below names the family-1 group "IPTC" ("1IPTC"): the record
// ExifTool writes. A record where ExifTool writes none (a news agency's blank copy in a JPEG's
// IFD0, group "IPTC2") is never looked at or copied: the bare group "IPTC" would take it too
// ("$IPTC:CodedCharacterSet" gives its marker when the first record has none).

// The condition that picks the photos whose IPTC exists but is not marked UTF-8 (ExifTool then
// reads it as Latin-1). "$1IPTC:all" is true for any IPTC record, also one without
// ApplicationRecordVersion; a missing CodedCharacterSet makes the plain comparison false, hence
// the form of the second part.
inline constexpr std::string_view IPTC_NOT_UTF8_CONDITION =
    R"($1IPTC:all and not ($1IPTC:CodedCharacterSet and $1IPTC:CodedCharacterSet eq "UTF8"))";

// The condition that picks, among those photos, the ones whose IPTC bytes are all well-formed
// UTF-8: read with "-charset iptc=UTF8", ExifTool hands the values over as stored, and every value
// of the record ExifTool writes (list items included) must match the UTF-8 byte pattern. "$$" is
// ExifTool's escape of "$".
inline constexpr std::string_view IPTC_ALL_UTF8_CONDITION =
    R"(not grep { not /^(?:[\x00-\x7f]|[\xc2-\xdf][\x80-\xbf]|\xe0[\xa0-\xbf][\x80-\xbf]|[\xe1-\xec\xee\xef][\x80-\xbf]{2}|\xed[\x80-\x9f][\x80-\xbf]|\xf0[\x90-\xbf][\x80-\xbf]{2}|[\xf1-\xf3][\x80-\xbf]{3}|\xf4[\x80-\x8f][\x80-\xbf]{2})*\z/ } )"
    R"(grep { defined } map { ref $$_ eq "ARRAY" ? @$$_ : ref $$_ ? () : $$_ } map { $self->GetValue($$_, "Raw") } )"
    R"(grep { $self->GetGroup($$_, 1) eq "IPTC" } $self->GetFoundTags())";

// What a write that changes IPTC does with the IPTC digest: `keep` it as true as it was (each IPTC
// value written equals its XMP twin; see keep_iptc_digest), or `leave` it as it is (IPTC alone).
enum class DigestCare { keep, leave };

// Adds, as commands of their own, the move of unmarked IPTC to UTF-8 for `files`, then starts the
// next command (the caller's write):
// 1. IPTC whose bytes are all UTF-8 already is only marked UTF-8 (never re-encoded, so a "©"
//    stored as UTF-8 stays "©");
// 2. the rest is Latin-1: "-tagsfromfile @ -1IPTC:all" re-encodes that record alone, with "-m" so
//    that no value that grows past its byte limit is cut.
// With `digest` keep, both keep the IPTC digest as it was (see keep_iptc_digest); with leave, for a
// write of IPTC alone, neither touches it, so the run as a whole leaves it as it is. Photos already
// in UTF-8, or without IPTC, fail both conditions and are left alone (ExifTool's exit code 2 when
// all fail it is no error). Never combine new assignments with the copy in one command: list tags
// would be doubled. `args` must be empty.
void add_iptc_utf8_conversion(ExiftoolArgs& args, const std::vector<std::string>& files, DigestCare digest);

// Adds "-IPTC:CodedCharacterSet=UTF8" so that a write stores IPTC as UTF-8 (and a photo
// without IPTC gets the marker with its first value).
void mark_iptc_utf8(ExiftoolArgs& args);

// What a writer knows of the photo's IPTC records just before its write: `present` or `absent`
// from a read of the photo made just before the write (ExifTool reads a "File:CurrentIPTCDigest"
// only when there are some), `unknown` for a writer that did not read the photo first.
enum class IptcBefore { present, absent, unknown };

// The option a read adds so that iptc_before can tell whether the photo holds IPTC records.
inline constexpr std::string_view IPTC_PRESENCE_OPTION = "-File:CurrentIPTCDigest";

// Returns whether the photo of one object of a "-json -G1" answer that asked for IPTC_PRESENCE_OPTION
// held IPTC records: ExifTool computes the digest of a photo's IPTC only when there is some (not for
// PNG, whose IPTC shows in the IPTC values read). A record only in group "IPTC2" counts as none: it
// is not the one the digest describes or a write changes.
[[nodiscard]] IptcBefore iptc_before(const nlohmann::json& object);

// The condition that picks the photos that hold an IPTC digest but no IPTC records (an image
// editor leaves the all-zero digest there): such a digest describes no IPTC at all.
inline constexpr std::string_view DIGEST_WITHOUT_IPTC_CONDITION =
    R"(not $1IPTC:all and defined $Photoshop:IPTCDigest)";

// Adds, as a command of its own, the removal of the IPTC digest from each of `files` that holds no
// IPTC records (DIGEST_WITHOUT_IPTC_CONDITION), then starts the next command: the following write
// then finds such a photo as one without a digest, and keep_iptc_digest creates a current one,
// while a photo that holds IPTC is left alone, so its stale digest stays stale. For a writer that
// keeps the digest without reading the photos first; it must follow add_iptc_utf8_conversion
// directly (the run then opens with conditions only). Nothing is printed for these photos.
void release_digest_without_iptc(ExiftoolArgs& args, const std::vector<std::string>& files);

// Adds "-Photoshop:IPTCDigest-=old" and "-Photoshop:IPTCDigest=new", for a write that leaves each
// IPTC value it writes equal to its XMP twin: a digest that agreed with the IPTC is brought up to
// date, a stale one stays stale (the all-zero digest an image editor leaves on a photo with IPTC
// too), a missing one is created. For a photo known to hold no IPTC (`before` absent), whose digest
// describes nothing, only "-Photoshop:IPTCDigest=new" is added, so the IPTC the write creates is
// current. `unknown` needs release_digest_without_iptc earlier in `args` (std::logic_error
// otherwise), so a photo without IPTC gets a current digest there too. A write of IPTC alone must
// not call it.
void keep_iptc_digest(ExiftoolArgs& args, IptcBefore before);

} // namespace suite
