/*
 * Sends one photo's face regions to ExifTool and judges the outcome by a fresh read rather than by
 * the reply alone. Control runs through gates that each return early: no arguments to send, a
 * timeout, a report of no change, a failed report, a failed read. Past them, the names read back
 * are compared with the names sent, format by format, and the outcomes are joined into the
 * description. Exceptions derived from std::exception end as a message in the result.
 */
#include "tagmend/sync/face_writer.hpp"

#include "suite/exiftool/write_report.hpp"
#include "tagmend/sync/face_reader.hpp"
#include "tagmend/sync/json_values.hpp"
#include "platform/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tagmend {

namespace {

// Returns the names of the regions, in order.
std::vector<std::string> names_of(const std::vector<FaceRegion>& regions)
{
    // Unnamed regions keep their place as empty strings, so positions still match when two lists
    // are compared.
    std::vector<std::string> names;
    for (const auto& region : regions) {
        names.push_back(region.name);
    }
    return names;
}

// Returns whether the regions read back start with the names written (regions the photo held
// that no written region came from follow them).
bool starts_with_names(const std::vector<FaceRegion>& read, const std::vector<std::string>& names)
{
    const std::vector<std::string> held = names_of(read);
    // The size test comes first because std::equal reads as many items from held as names has.
    // Written "Ann", "" matches read "Ann", "", "Bob", but not read "Ann" alone. Only names are
    // compared, not coordinates.
    return held.size() >= names.size() && std::equal(names.begin(), names.end(), held.begin());
}

} // namespace

FaceWriteResult write_face_tags(FaceExiftool& et, const std::string& filepath, const std::vector<FaceRegion>& regions,
                                long long image_w, long long image_h, const FaceWriteOptions& options,
                                const ImageFaceTags* current)
{
    FaceWriteResult result;
    try {
        const FaceWriteArgs write = build_face_write_args(filepath, regions, image_w, image_h, options, current);
        // Both "no regions" and unchanged face data arrive here without arguments; only the latter
        // sets the unchanged flag.
        if (!write.args) {
            result.message = result.description = write.description;
            result.unchanged = write.description == FACE_DATA_UNCHANGED;
            return result;
        }
        const suite::BatchReply reply = et.batch().execute_reply(*write.args);
        if (reply.out == suite::EXIFTOOL_TIMEOUT_REPLY) {
            result.message = "exiftool timeout";
            return result;
        }
        const suite::WriteReport report = suite::parse_write_report(reply.out, reply.err);
        // An unchanged count that comes with a refusal does not pass here; with no file updated it
        // falls to the failure branch below.
        if (report.updated == 0 && report.unchanged >= 1 && report.failed == 0 && suite::refused_unchanged(report) == 0) {
            result.message = result.description = std::string{FACE_DATA_UNCHANGED};
            result.unchanged = true;
            return result;
        }
        if (report.updated < 1 || report.failed > 0) {
            // The first problem line is preferred, then the trimmed output, then a fixed text, so
            // the message always gives some reason.
            const std::string trimmed =
                report.problem_lines.empty() ? platform::trimmed(reply.out) : report.problem_lines.front();
            result.message = "exiftool: " + (trimmed.empty() ? std::string{"no summary in the reply"}
                                                             : first_characters(trimmed, 100));
            return result;
        }
        const FaceData back = read_face_tags_batch({filepath}, 1, {}, &et, nullptr, {});
        const auto found = back.find(filepath);
        if (found == back.end() || found->second.read_failed) {
            result.message = "the written regions could not be read back";
            return result;
        }
        const ImageFaceTags& tags = found->second;
        const std::vector<std::string> names = names_of(regions);
        std::vector<std::string> named;
        std::copy_if(names.begin(), names.end(), std::back_inserter(named), [](const auto& n) { return !n.empty(); });
        std::vector<std::string> parts;
        // A format that was not chosen adds no part, so its absence from the description differs
        // from "not written".
        const auto check = [&](bool chosen, const char* label, bool held, const std::string& part) {
            if (chosen) {
                parts.push_back(held ? part : std::string{label} + ": not written");
            }
        };
        const std::size_t n = regions.size();
        const bool mwg = starts_with_names(tags.mwg_regions, names);
        check(true, "MWG", mwg, fmt::format("MWG: {} regions", n));
        check(options.write_mp, "MP", starts_with_names(tags.mp_regions, names), fmt::format("MP: {} regions", n));
        check(options.write_acdsee, "ACDSee", starts_with_names(tags.acdsee_regions, names),
              fmt::format("ACDSee: {} regions", n));
        // The list is empty when PersonInImage was not chosen or there was no name to write, so
        // there is nothing to confirm.
        if (!write.person_names.empty()) {
            check(options.write_iptc_person, "IPTC PersonInImage", tags.iptc_names == write.person_names,
                  fmt::format("IPTC PersonInImage: {} names", write.person_names.size()));
        }
        std::vector<std::string> distinct;
        for (const auto& name : named) {
            if (std::find(distinct.begin(), distinct.end(), name) == distinct.end()) {
                distinct.push_back(name);
            }
        }
        // Each name must occur exactly once, as removing and then adding it leaves one; a name
        // found twice counts as not written. With no names this holds and reports "+0 names".
        const bool subjects_held = std::all_of(distinct.begin(), distinct.end(), [&](const std::string& name) {
            return std::count(tags.dc_subjects.begin(), tags.dc_subjects.end(), name) == 1;
        });
        check(options.write_dc_subject, "dc:Subject", subjects_held,
              fmt::format("dc:Subject: +{} names", distinct.size()));
        for (std::size_t i = 0; i < parts.size(); ++i) {
            result.description += (i == 0 ? "" : "; ") + parts[i];
        }
        // MWG alone decides success: if only MP fails to read back, written is still true and the
        // description carries the failure.
        result.written = mwg;
        if (!mwg) {
            result.message = "the MWG regions did not read back as written";
        }
    } catch (const std::exception& error) {
        // This also catches the std::invalid_argument that build_face_write_args throws for an
        // unusable path; written is still false then.
        result.message = std::string{"Error: "} + error.what();
    }
    return result;
}

} // namespace tagmend
