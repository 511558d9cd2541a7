#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace suite {

// Reading IPTC that carries no UTF-8 marker: ExifTool decodes it as Latin-1, but many programs
// store UTF-8 there, and the suite's next write only marks such bytes UTF-8 (never re-encodes
// them). Every reader of the suite takes the same view: unmarked IPTC whose values are all
// well-formed UTF-8 is read as UTF-8, else as Latin-1. "Zürich" stored as UTF-8 is "Zürich", not
// "ZÃ¼rich"; a photo with one value in real Latin-1 keeps ExifTool's reading for all of them.

// Returns the bytes ExifTool's Latin reading (Windows-1252) turned into `text`, or nothing for a
// text that reading cannot give.
[[nodiscard]] std::optional<std::string> latin1_bytes(std::string_view text);

// Applies the rule to `values`, every IPTC value text (list items included) read of one photo whose
// IPTC is not marked UTF-8, as ExifTool gave them: when the bytes behind every one are well-formed
// UTF-8, each is replaced by its UTF-8 reading; otherwise all stay as read.
void read_unmarked_iptc_as_written(std::span<std::string* const> values);

// Applies the rule to one object of a "-json" answer that asked for "-IPTC:CodedCharacterSet", to
// each IPTC record on its own: the first is the members whose key names the IPTC group ("IPTC:City"
// with "-G1") and, for a read without group names, the keys `bare_iptc_keys` lists ("City"); the
// second, a record where ExifTool writes none, the members of group IPTC2. Nothing changes when the
// object marks its IPTC UTF-8 ("IPTC:CodedCharacterSet" or "CodedCharacterSet" is "UTF8"). Only
// text values and text list items are looked at; numbers are ASCII.
void read_unmarked_iptc_as_written(nlohmann::json& object, std::span<const std::string_view> bare_iptc_keys = {});

} // namespace suite
