// Every shape of IPTC write the suite makes, on every real photo of the shared collection: the IPTC
// datasets change only by the fields written and ExifTool's validation finds nothing new.
#include "suite/exiftool/exact_json.hpp"
#include "suite/exiftool/exiftool_runner.hpp"
#include "suite/exiftool/iptc_charset.hpp"
#include "suite/exiftool/write_report.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/file_io.hpp"
#include "testing/iptc_check.hpp"
#include "testing/real_files.hpp"
#include "testing/tag_reader.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

namespace {

suite::ExiftoolRunner real_runner()
{
    return suite::ExiftoolRunner{testing_kit::real_exiftool_profile()};
}

// Returns what a writer that reads the photo just before its write knows of its IPTC.
suite::IptcBefore read_first(const std::string& photo)
{
    const auto run = testing_kit::run_exiftool({"-json", "-G1", std::string{suite::IPTC_PRESENCE_OPTION}, "-IPTC:all", photo});
    const auto answer = suite::parse_exiftool_json(run.out);
    return suite::iptc_before(answer.is_array() && !answer.empty() ? answer[0] : nlohmann::json{});
}

// One shape of write: how its arguments are made and the IPTC tags it writes.
struct WriteShape {
    const char* name;
    std::vector<std::string> written;
    bool iptc_alone;
    std::function<void(suite::ExiftoolArgs&, const std::string&)> add;
};

const std::vector<WriteShape>& shapes()
{
    static const std::vector<WriteShape> all{
        // The location window, the browser's saves and painters: read first, both sides, a keyword added.
        {"read-first-both-sides",
         {"IPTC:City", "IPTC:Keywords"},
         false,
         [](suite::ExiftoolArgs& args, const std::string& photo) {
             const auto before = read_first(photo);
             suite::add_iptc_utf8_conversion(args, {photo}, suite::DigestCare::keep);
             args.option("-overwrite_original").option("-charset").option("utf8");
             suite::mark_iptc_utf8(args);
             suite::keep_iptc_digest(args, before);
             args.assign("IPTC:City", "Lyon").assign("XMP-photoshop:City", "Lyon");
             args.assign("IPTC:Keywords", "Fête", "-=").assign("IPTC:Keywords", "Fête", "+=");
             args.assign("XMP-dc:Subject", "Fête", "-=").assign("XMP-dc:Subject", "Fête", "+=");
         }},
        // Ortelo's batch and AI writes: not read first, both sides.
        {"unread-both-sides",
         {"IPTC:Country-PrimaryLocationName", "IPTC:Caption-Abstract"},
         false,
         [](suite::ExiftoolArgs& args, const std::string& photo) {
             suite::add_iptc_utf8_conversion(args, {photo}, suite::DigestCare::keep);
             suite::release_digest_without_iptc(args, {photo});
             args.option("-overwrite_original").option("-charset").option("utf8");
             suite::mark_iptc_utf8(args);
             suite::keep_iptc_digest(args, suite::IptcBefore::unknown);
             args.assign("IPTC:Country-PrimaryLocationName", "日本").assign("XMP-photoshop:Country", "日本");
             args.assign("IPTC:Caption-Abstract", "Été").assign("XMP-dc:Description-x-default", "Été");
         }},
        // Ortelo's single-photo place write: IPTC alone, the digest left as it is.
        {"iptc-alone",
         {"IPTC:City", "IPTC:Province-State"},
         true,
         [](suite::ExiftoolArgs& args, const std::string& photo) {
             suite::add_iptc_utf8_conversion(args, {photo}, suite::DigestCare::leave);
             args.option("-overwrite_original").option("-charset").option("utf8");
             suite::mark_iptc_utf8(args);
             args.assign("IPTC:City", "Zürich").assign("IPTC:Province-State", "ZH");
         }},
        // Tagmend's XMP -> IPTC sync: a list set whole, from its XMP twin.
        {"list-set-from-xmp",
         {"IPTC:Keywords"},
         false,
         [](suite::ExiftoolArgs& args, const std::string& photo) {
             const auto before = read_first(photo);
             suite::add_iptc_utf8_conversion(args, {photo}, suite::DigestCare::keep);
             args.option("-overwrite_original");
             suite::mark_iptc_utf8(args);
             suite::keep_iptc_digest(args, before);
             args.assign("IPTC:Keywords", "").assign("IPTC:Keywords", "a").assign("IPTC:Keywords", "b");
             args.assign("XMP-dc:Subject", "").assign("XMP-dc:Subject", "a").assign("XMP-dc:Subject", "b");
         }},
    };
    return all;
}

using Case = std::tuple<std::string, std::size_t>;

class RealFilesIptcWrite : public ::testing::TestWithParam<Case> {};

TEST_P(RealFilesIptcWrite, ChangesOnlyTheFieldsWrittenAndRaisesNoNewWarning)
{
    const auto& [name, shape_index] = GetParam();
    const WriteShape& shape = shapes().at(shape_index);
    const testing_kit::TempFolder folder;
    const auto photo = testing_kit::copy_real_file(name, folder.path(), name);
    const auto before = testing_kit::iptc_state(photo);
    const auto digest_before = testing_kit::iptc_digest_current(photo);
    const std::string bytes_before = testing_kit::read_file(photo);

    suite::ExiftoolArgs args;
    shape.add(args, photo.string());
    args.file(photo.string());
    const auto outcome = suite::judge_write(real_runner().run_argument_file(args), 1, true);

    const auto after = testing_kit::iptc_state(photo);
    EXPECT_TRUE(outcome.all_written || name == "bigtiff.tif" || name == "riff-video-named-jpg.jpg");
    if (!outcome.all_written) {
        // A file ExifTool cannot write (a BigTIFF, a video under a photo's name) stays as it was.
        EXPECT_EQ(testing_kit::read_file(photo), bytes_before);
        return;
    }
    EXPECT_EQ(testing_kit::unwritten_iptc_changes(before, after, shape.written), std::vector<std::string>{});
    EXPECT_FALSE(testing_kit::has_empty_keyword(after));
    std::vector<std::string> expected_warnings;
    if (shape.iptc_alone && digest_before == true) {
        // IPTC alone leaves the digest as it is: it now tells MWG readers that the XMP lags behind.
        expected_warnings.push_back("IPTCDigest is not current. XMP may be out of sync");
    }
    EXPECT_EQ(testing_kit::new_warnings(before, after), expected_warnings);
    if (!photo.string().ends_with(".heic")) {
        for (const auto& tag : shape.written) {
            EXPECT_TRUE(after.datasets.contains(tag)) << tag;
        }
    }
    // What another record holds stays there, untouched.
    for (const auto& [key, value] : before.datasets.items()) {
        if (key.starts_with("IPTC2:")) {
            EXPECT_EQ(after.datasets.value(key, nlohmann::json{}), value) << key;
        }
    }
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const auto& name : testing_kit::real_file_names()) {
        for (std::size_t i = 0; i < shapes().size(); ++i) {
            all.emplace_back(name, i);
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(EveryRealFile, RealFilesIptcWrite, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string label = std::get<0>(info.param) + "_" + shapes().at(std::get<1>(info.param)).name;
                             for (char& c : label) {
                                 if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
                                     c = '_';
                                 }
                             }
                             return label;
                         });

} // namespace
