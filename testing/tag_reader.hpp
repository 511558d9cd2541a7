#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_kit {

// How tags are read back with the real ExifTool.
struct ReadOptions {
    // Read the raw values ("-n"): GPS as signed decimal degrees, Orientation as 1..8.
    bool numeric = false;
    // Further ExifTool options put before the tag names, e.g. {"-charset", "iptc=UTF8"}.
    std::vector<std::string> extra_args{};
};

// Reads tags of one file with the real ExifTool ("-json -a -G1"); tags are ExifTool names
// such as "IPTC:City", "XMP-dc:Subject" or "GPSLatitude" (which also brings "Composite:...").
// Returns "Group1:Tag" -> value text, exactly as ExifTool has it: numbers keep their digits,
// list items are joined with ", " (use read_list for the items). Tags the file lacks are absent.
// Throws std::runtime_error when ExifTool fails.
[[nodiscard]] std::map<std::string, std::string> read_tags(const std::filesystem::path& file,
                                                          const std::vector<std::string>& tags,
                                                          const ReadOptions& options = {});

// Reads one tag; returns its exact text, or nothing when the file lacks it. Throws
// std::logic_error when the name matches tags of several groups (name the group).
[[nodiscard]] std::optional<std::string> read_tag(const std::filesystem::path& file, const std::string& tag,
                                                  const ReadOptions& options = {});

// Reads one list tag (e.g. "XMP-dc:Subject", "IPTC:Keywords"); returns its items in order,
// a single value as one item, none when the file lacks it. Throws like read_tag.
[[nodiscard]] std::vector<std::string> read_list(const std::filesystem::path& file, const std::string& tag,
                                                 const ReadOptions& options = {});

// Reads one binary tag (e.g. "IFD1:ThumbnailImage"); returns its bytes, or nothing when
// the file lacks it. Throws like read_tag.
[[nodiscard]] std::optional<std::string> read_binary(const std::filesystem::path& file, const std::string& tag);

// Returns whether the photo's Photoshop IPTC digest agrees with its IPTC (what "IPTCDigest is not
// current" warns about), or nothing when it has no digest. Throws like read_tag.
[[nodiscard]] std::optional<bool> iptc_digest_current(const std::filesystem::path& file);

} // namespace testing_kit
