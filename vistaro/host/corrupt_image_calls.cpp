/*
 * Answers the page's calls about damaged photos in JSON. add_to binds the page's method names to
 * the member functions, and those that take a path first test it with usable_page_path. Decoding
 * goes to parts_.checker, ExifTool work to runner_, desktop actions to parts_.desktop, and rows
 * come from the corrupt-image registry or the metadata cache. Most failures end as an error
 * answer, an empty list or a null field, but open_viewer_by_path and check_corrupt_in_path can
 * throw to their caller. The objects behind parts_ are shared by all calls, so queries go through
 * use_connection or hold the cache's lock.
 */
#include "vistaro/host/corrupt_image_calls.hpp"

#include "platform/base64.hpp"
#include "platform/input_file.hpp"
#include "platform/error_text.hpp"
#include "platform/temp_file.hpp"
#include "platform/text.hpp"
#include "platform/utf8.hpp"
#include "suite/exiftool/photo_paths.hpp"
#include "suite/exiftool/read_only_target.hpp"
#include "suite/exiftool/write_report.hpp"
#include "suite/file_type.hpp"
#include "suite/py_format.hpp"
#include "suite/sqlite_column.hpp"
#include "vistaro/host/corrupt_record.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace vistaro {

namespace fs = std::filesystem;

namespace {

// Longest error text an analysis keeps.
constexpr std::size_t ERROR_TEXT_LIMIT = 200;

// Suffixes (lower case) of the files a folder scan checks.
constexpr std::array<std::string_view, 9> SCAN_SUFFIXES = {".jpg", ".jpeg", ".png", ".tif", ".tiff",
                                                           ".cr2", ".dng", ".arw", ".nef"};

// Returns whether a path from the page may be used: absolute, without CR, LF or NUL, UTF-8.
bool usable_page_path(const std::string& filepath) noexcept
{
    // The test for an empty path has to stand before front(), which is undefined on an empty
    // string. A relative path such as "a/b.jpg" fails on the last test.
    return suite::check_photo_path(filepath) == suite::PathVerdict::ok && !filepath.empty() && filepath.front() == '/';
}

// Returns the path as ExifTool gets it: absolute and lexically normal.
std::string tool_path_of(const std::string& filepath)
{
    // Works on the text alone, without touching the disk: "/a/./b//c.jpg" becomes "/a/b/c.jpg".
    return fs::path{filepath}.lexically_normal().string();
}

// Returns whether the file's name ends in one of `suffixes`, in any case.
template <typename Suffixes>
bool has_suffix(const fs::path& path, const Suffixes& suffixes)
{
    // Only the file's suffix is lowered, so the list must hold lower-case entries with their dot.
    // "/a/B.JPG" gives ".jpg" and matches; a file named just ".jpg" has no extension by the rules
    // of std::filesystem and does not.
    const std::string suffix = platform::ascii_lower(path.extension().string());
    return std::find(std::begin(suffixes), std::end(suffixes), suffix) != std::end(suffixes);
}

// Returns whether something exists at `path` (a dangling link does not count).
bool file_exists(const fs::path& path) noexcept
{
    std::error_code error;
    // The overload with an error code keeps this function from throwing: a path that cannot be
    // examined, for instance below a folder without search permission, counts as not there.
    return fs::exists(path, error);
}

// Returns whether the first two bytes are FF D8 and whether the last two are FF D9; both false
// when the file is shorter than two bytes or cannot be read.
std::pair<bool, bool> jpeg_markers(const std::string& filepath)
{
    platform::InputFile file{filepath};
    std::array<char, 2> head{};
    std::array<char, 2> tail{};
    // The steps run in order and stop at the first that fails, so a short or unreadable file ends
    // here. In a file of exactly two bytes head and tail are the same bytes: FF D8 gives {true,
    // false}. Bytes after the end marker also count, so a file ending in FF D9 00 has the tail D9
    // 00 and gives false for the second value.
    if (!file.read(head.data(), 2) || !file.seekg(-2, std::ios::end) || !file.read(tail.data(), 2)) {
        return {false, false};
    }
    const auto is = [](const std::array<char, 2>& bytes, unsigned char first, unsigned char second) {
        // The casts matter where char is signed: the byte FF would then be -1 and never equal
        // 0xFF, which is 255.
        return static_cast<unsigned char>(bytes[0]) == first && static_cast<unsigned char>(bytes[1]) == second;
    };
    return {is(head, 0xFF, 0xD8), is(tail, 0xFF, 0xD9)};
}

// Returns `text` cut to the analysis's error limit.
std::string limited(std::string_view text)
{
    return platform::first_characters(text, ERROR_TEXT_LIMIT);
}

// Returns the text of a JSON value ExifTool printed (numbers as ExifTool wrote them), or "".
std::string tool_text(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return {};
    }
    return found->is_string() ? found->get<std::string>() : found->dump();
}

// Returns the ExifTool profile of these calls: the photo browser's ExifTool, no heads.
suite::ExiftoolProfile profile_of(StartupValues& values)
{
    suite::ExiftoolProfile profile;
    // The lambda keeps a reference to `values`, so the StartupValues must outlive every runner
    // made from this profile. The path is asked for when the profile's program is called, not now;
    // without a known path the bare name "exiftool" is used.
    profile.program = [&values] { return values.exiftool().exiftool_path().value_or("exiftool"); };
    return profile;
}

// Returns the checks that run at once in a folder scan.
unsigned scan_threads(unsigned asked) noexcept
{
    // hardware_concurrency may return 0 when the number of cores is unknown; the max turns that
    // into one check at a time. A request of 4 gives 4 whatever the machine has.
    return asked > 0 ? asked : std::max(1U, std::thread::hardware_concurrency());
}

} // namespace

// The runner starts with an empty profile because profile_of needs a valid `values` pointer, which
// is only tested in the body. The real runner replaces it after that test.
CorruptImageCalls::CorruptImageCalls(CorruptCallsParts parts) : parts_{std::move(parts)}, runner_{suite::ExiftoolProfile{}}
{
    if (parts_.values == nullptr || !parts_.store || !parts_.desktop) {
        throw std::invalid_argument("the corrupt-image calls need the start-up values, the store and the desktop");
    }
    runner_ = suite::ExiftoolRunner{profile_of(*parts_.values)};
}

void CorruptImageCalls::log(const std::string& line) const noexcept
{
    // Uses `values` without a test: the constructor has refused a null pointer, and parts_ is not
    // reassigned afterwards.
    parts_.values->_vlog(line);
}

void CorruptImageCalls::add_to(MethodTable& table)
{
    table.add("get_corrupt_images", [this](const CallArgs&) { return get_corrupt_images(); });
    table.add("get_corrupt_preview",
              [this](const CallArgs& args) { return get_corrupt_preview(args.text(0, "filepath")); });
    table.add("analyse_corrupt_image", [this](const CallArgs& args) {
        // Takes the raw argument so that a missing text or another JSON type gets this call's own
        // {"ok": false} answer and a log line. The other path calls get theirs through args.text.
        const auto& filepath = args.raw(0);
        if (!filepath.is_string()) {
            const std::string error = "the argument filepath must be a text";
            log("analyse_corrupt_image: " + error);
            return nlohmann::ordered_json{{"ok", false}, {"error", error}};
        }
        return analyse_corrupt_image(filepath.get<std::string>());
    });
    table.add("open_file_location",
              [this](const CallArgs& args) { return open_file_location(args.text(0, "filepath")); });
    table.add("delete_corrupt_image",
              [this](const CallArgs& args) { return delete_corrupt_image(args.text(0, "filepath")); });
    table.add("open_viewer_by_path",
              [this](const CallArgs& args) { return open_viewer_by_path(args.text(0, "filepath")); });
    table.add("regenerate_exif_thumbnail",
              [this](const CallArgs& args) { return regenerate_exif_thumbnail(args.text(0, "filepath")); });
    table.add("check_corrupt_in_path",
              [this](const CallArgs& args) { return check_corrupt_in_path(args.text(0, "filepath")); });
    table.add("get_1star_images", [this](const CallArgs&) { return get_1star_images(); });
}

nlohmann::ordered_json CorruptImageCalls::get_corrupt_images()
{
    // Declared outside the try block so that the callback below can fill it and the return at the
    // end can still reach it.
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    try {
        suite::CorruptImageStore& registry = parts_.values->corrupt_image_db().get();
        registry.use_connection([&](SQLite::Database& db) {
            // Run again from the start on a list made anew after damage was found.
            records = nlohmann::ordered_json::array();
            SQLite::Statement query{db, "SELECT filepath, detection_date, file_size, acknowledged "
                                        "FROM corrupt_images ORDER BY detection_date DESC"};
            while (query.executeStep()) {
                const auto size = suite::optional_integer(query.getColumn(2));
                nlohmann::ordered_json record = corrupt_record(
                    query.getColumn(0).getString(),
                    size && *size >= 0 ? std::optional<std::uintmax_t>(static_cast<std::uintmax_t>(*size)) : std::nullopt);
                record["detection_date"] = suite::optional_text(query.getColumn(1)).value_or("");
                record["acknowledged"] = suite::optional_integer(query.getColumn(3)).value_or(0);
                records.push_back(std::move(record));
            }
        });
    } catch (...) {
        log("get_corrupt_images: " + platform::current_error_text());
        // Answers with a new empty array and not with `records`, which may hold part of the rows
        // when the query broke off midway.
        return nlohmann::ordered_json::array();
    }
    return records;
}

std::optional<std::string> CorruptImageCalls::read_embedded_thumbnail(const std::string& tool_path) const
{
    suite::ExiftoolArgs args{suite::ArgumentChannel::command_line};
    // With -b ExifTool prints the raw thumbnail, which is why the run below asks for bytes and not
    // for text. The null pointer in that run means that no lock is taken.
    args.option("-b").option("-ThumbnailImage").file(tool_path);
    const suite::ExiftoolRun run =
        runner_.run_command_line(args, CORRUPT_THUMB_READ_TIMEOUT, nullptr, suite::ExiftoolOutput::bytes);
    // Output below the minimum counts as no thumbnail even after a successful run: 100 bytes give
    // nothing, 101 bytes are returned.
    if (run.exit_code != 0 || run.out.size() < EMBEDDED_THUMB_MIN_BYTES) {
        return std::nullopt;
    }
    return run.out;
}

nlohmann::ordered_json CorruptImageCalls::get_corrupt_preview(const std::string& filepath)
{
    // Both keys are present from the start, so a refused path or a failure at any later step still
    // gives the page an object of the same shape, with null for what is missing.
    nlohmann::ordered_json preview{{"thumb_b64", nullptr}, {"quick_b64", nullptr}};
    if (!usable_page_path(filepath)) {
        return preview;
    }
    try {
        const CheckVerdict verdict = parts_.checker.check(filepath, CheckMode::preview);
        // ExifTool is asked only when the checker could open the file. The inner try keeps a
        // failed thumbnail read from costing the page the quick preview, which is set after it.
        if (verdict.opened) {
            try {
                if (const auto thumb = read_embedded_thumbnail(tool_path_of(filepath))) {
                    preview["thumb_b64"] = platform::encode_base64(*thumb);
                }
            } catch (const std::exception&) {
                // No embedded thumbnail: the key stays null.
            }
        }
        // The checker delivers this picture already in base64, so it is passed on as it is; the
        // embedded thumbnail above is raw bytes and has to be encoded.
        if (verdict.jpeg_b64) {
            preview["quick_b64"] = *verdict.jpeg_b64;
        }
    } catch (...) {
        log("get_corrupt_preview: " + platform::current_error_text());
    }
    return preview;
}

void CorruptImageCalls::analyse_with_exiftool(const std::string& tool_path, nlohmann::ordered_json& data) const
{
    try {
        suite::ExiftoolArgs args{suite::ArgumentChannel::command_line};
        args.option("-json").option("-Warning").option("-Error").option("-ImageWidth").option("-ImageHeight");
        args.option("-charset").option("utf8").file(tool_path);
        const suite::ExiftoolRun run = runner_.run_command_line(args, CORRUPT_ANALYSIS_TIMEOUT);
        // The last argument turns parse exceptions off: bad output gives a discarded value, which
        // is no array, so has_object is false for it.
        const nlohmann::json answer = nlohmann::json::parse(run.out, nullptr, false);
        const bool has_object = answer.is_array() && !answer.empty() && answer.front().is_object();
        // Status and answer are judged together. A non-zero status without an object leaves only
        // stderr to explain the failure; a non-zero status with an object goes on, because the
        // object carries its own Error text.
        if (run.exit_code != 0 && !has_object) {
            const std::string err = platform::trimmed(run.err);
            data["exiftool_ok"] = 0;
            data["exiftool_error"] = err.empty() ? std::string{"Unknown error"} : limited(err);
            return;
        }
        // Reached with a discarded answer only when the status was 0. The throw ends in the catch
        // below, which records it as an ExifTool failure in `data`, so the decode check in
        // analyse_corrupt_image still runs.
        if (answer.is_discarded()) {
            throw std::runtime_error("ExifTool's answer is not JSON");
        }
        // Valid JSON without an object, such as [], says nothing about the file, so the ExifTool
        // fields keep their blank values.
        if (!has_object) {
            return;
        }
        // A run that ends with status 1 still prints the file's JSON ("File is empty"): its
        // Error and Warning say what went wrong.
        const nlohmann::json& first = answer.front();
        const std::string error = tool_text(first, "Error");
        const std::string warning = tool_text(first, "Warning");
        // A warning does not count against the file here. With status 0, no Error and a Warning,
        // the flag is that of a good file while exiftool_error still carries the warning's text.
        // Error comes before Warning, and stderr is used only when both are empty and the status
        // is not 0.
        data["exiftool_ok"] = check_flag(error.empty() && run.exit_code == 0);
        if (!error.empty()) {
            data["exiftool_error"] = error;
        } else if (!warning.empty()) {
            data["exiftool_error"] = warning;
        } else if (run.exit_code != 0) {
            const std::string err = platform::trimmed(run.err);
            data["exiftool_error"] = err.empty() ? std::string{"Unknown error"} : limited(err);
        }
        const nlohmann::json width = first.value("ImageWidth", nlohmann::json(0));
        const nlohmann::json height = first.value("ImageHeight", nlohmann::json(0));
        if (width.is_number_integer() && height.is_number_integer()) {
            data["width"] = width.get<long long>();
            data["height"] = height.get<long long>();
        }
    } catch (const std::exception& error) {
        data["exiftool_ok"] = 0;
        data["exiftool_error"] = limited(error.what());
    }
}

nlohmann::ordered_json CorruptImageCalls::analyse_corrupt_image(const std::string& filepath)
{
    if (!usable_page_path(filepath) || !file_exists(filepath)) {
        return nlohmann::ordered_json{{"ok", false}, {"error", "File not found"}};
    }
    try {
        // Starts from the blank record and lets each step overwrite what it finds out, so a step
        // that learns nothing leaves the blank value standing.
        nlohmann::ordered_json data = blank_analysis();
        data["analysed_date"] = suite::format_local_time(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M");
        if (const auto size = size_of_file(filepath)) {
            data["file_size"] = *size;
        }
        const auto [soi, eoi] = jpeg_markers(filepath);
        data["has_soi"] = check_flag(soi);
        data["has_eoi"] = check_flag(eoi);
        // Runs before the decode check so that ExifTool's dimensions take precedence: the check
        // below fills width and height only where they are still null.
        analyse_with_exiftool(tool_path_of(filepath), data);

        const CheckVerdict verdict = parts_.checker.check(filepath, CheckMode::analysis);
        switch (verdict.outcome) {
        case CheckOutcome::passed: {
            if (data["width"].is_null() && verdict.width) {
                data["width"] = *verdict.width;
            }
            if (data["height"].is_null() && verdict.height) {
                data["height"] = *verdict.height;
            }
            // A picture that decodes with warnings is not counted as fully good. Two warnings "a"
            // and "b" are stored as "a; b".
            data["decoder_ok"] = check_flag(verdict.warnings.empty());
            if (!verdict.warnings.empty()) {
                std::string joined;
                for (const auto& warning : verdict.warnings) {
                    joined += (joined.empty() ? "" : "; ") + warning;
                }
                data["decoder_warnings"] = joined;
            }
            break;
        }
        case CheckOutcome::failed:
            data["decoder_ok"] = 0;
            data["decoder_warnings"] = limited(verdict.error);
            break;
        // Refused and no_verdict leave decoder_ok at its blank value, since neither tells whether
        // the photo is damaged. Only the text says why there is no result.
        case CheckOutcome::refused:
            data["decoder_warnings"] = limited("Not decoded: " + verdict.error);
            break;
        case CheckOutcome::no_verdict:
            data["decoder_warnings"] = limited("No verdict: " + verdict.error);
            break;
        }
        return nlohmann::ordered_json{{"ok", true}, {"data", std::move(data)}};
    } catch (...) {
        const std::string error = platform::current_error_text();
        log("analyse_corrupt_image: " + error);
        return nlohmann::ordered_json{{"ok", false}, {"error", error}};
    }
}

nlohmann::ordered_json CorruptImageCalls::open_file_location(const std::string& filepath)
{
    const nlohmann::ordered_json not_found{{"error", "Path not found"}};
    if (!usable_page_path(filepath)) {
        return not_found;
    }
    const fs::path path{filepath};
    platform::LaunchResult result;
    if (file_exists(path)) {
        result = parts_.desktop->reveal(path);
    } else {
        // The file is gone, or is a link to nothing, so its folder is shown instead: for a missing
        // "/a/b/c.jpg" that is "/a/b". If the folder is gone too, the answer is "Path not found".
        std::error_code error;
        if (!fs::is_directory(path.parent_path(), error)) {
            return not_found;
        }
        result = parts_.desktop->open_folder(path.parent_path());
    }
    if (!result.started) {
        return nlohmann::ordered_json{{"error", result.error}};
    }
    return nlohmann::ordered_json{{"ok", true}};
}

nlohmann::ordered_json CorruptImageCalls::delete_corrupt_image(const std::string& filepath)
{
    // Every failure of this call goes through here, so each is logged as well as answered.
    const auto failed = [this](const std::string& error) {
        log("delete_corrupt_image: " + error);
        return nlohmann::ordered_json{{"ok", false}, {"error", error}};
    };
    if (!usable_page_path(filepath)) {
        return failed("Not a usable path");
    }
    try {
        const fs::path path{filepath};
        std::error_code error;
        // Looks at the entry itself and does not follow a link. A symbolic link, even one that
        // leads to a regular file or to nothing, therefore exists but is not regular, and is
        // refused below instead of being moved.
        const fs::file_status status = fs::symlink_status(path, error);
        if (fs::exists(status)) {
            if (!fs::is_regular_file(status)) {
                return failed("Only files are moved to the trash: " + filepath);
            }
            // A photo cannot leave a read-only folder: said in plain words, and the trash not tried.
            if (std::string refused = suite::read_only_trash_reason(filepath); !refused.empty()) {
                return failed(refused);
            }
            const platform::LaunchResult moved = parts_.desktop->trash(path);
            if (!moved.started) {
                return failed(moved.error);
            }
        }
        // Comes after the move, and also runs when the file was already gone. If the database
        // fails after a successful move, the call answers with an error; calling it again then
        // finds no file and only removes the row.
        suite::CorruptImageStore& registry = parts_.values->corrupt_image_db().get();
        registry.use_connection([&](SQLite::Database& db) {
            SQLite::Statement remove{db, "DELETE FROM corrupt_images WHERE filepath=?"};
            // The path is bound as a value, so quotes in a file name cannot break the statement.
            // It is compared as the page sent it, without tool_path_of, so it must be spelled like
            // the stored path.
            remove.bind(1, filepath);
            remove.exec();
        });
        return nlohmann::ordered_json{{"ok", true}};
    } catch (...) {
        return failed(platform::current_error_text());
    }
}

nlohmann::ordered_json CorruptImageCalls::open_viewer_by_path(const std::string& filepath)
{
    const nlohmann::ordered_json not_found{{"error", "File not found"}};
    if (!usable_page_path(filepath)) {
        return not_found;
    }
    // The loaded list is asked before the disk, so a photo in it goes to the viewer even when its
    // file has since vanished. Without a viewer function, or when the path is not in the list, the
    // call goes on to the default program.
    if (parts_.open_viewer) {
        if (const auto idx = parts_.store->current()->index_of(filepath)) {
            return parts_.open_viewer(*idx);
        }
    }
    const fs::path path{filepath};
    if (!file_exists(path)) {
        return not_found;
    }
    std::error_code error;
    // Unlike in delete_corrupt_image, links are followed here, so a link to a photo may be opened.
    // The suffix tested is that of the given path, not of the link's target.
    if (!fs::is_regular_file(path, error) || !has_suffix(path, StartupValues::image_extensions())) {
        throw std::runtime_error("Only photo files are opened with their default program");
    }
    const platform::LaunchResult opened = parts_.desktop->open_default(path);
    if (!opened.started) {
        throw std::runtime_error(opened.error);
    }
    return nlohmann::ordered_json{{"ok", true}, {"fallback", true}};
}

nlohmann::ordered_json CorruptImageCalls::regenerate_exif_thumbnail(const std::string& filepath)
{
    const auto failed = [](const std::string& error) { return nlohmann::ordered_json{{"ok", false}, {"error", error}}; };
    if (!usable_page_path(filepath) || !file_exists(filepath)) {
        return failed("File not found");
    }
    // Tested before the checker runs, so a raw file costs no decode and is never written to.
    if (suite::is_raw_camera_file(filepath)) {
        return failed("Thumbnail rewrite is not offered for raw camera files");
    }
    try {
        const CheckVerdict verdict = parts_.checker.check(filepath, CheckMode::thumbnail);
        // Holds nothing both when the checker made no picture and when its base64 text cannot be
        // decoded; the two cases share the error answers below.
        const auto jpeg = verdict.jpeg_b64 ? platform::decode_base64(*verdict.jpeg_b64) : std::nullopt;
        if (!jpeg) {
            // A refusal gives the checker's own reason alone. Another failure gives the general
            // message, followed by ": " and the checker's text when there is one.
            if (verdict.outcome == CheckOutcome::refused || verdict.error.empty()) {
                return failed(verdict.outcome == CheckOutcome::refused ? verdict.error : THUMB_REWRITE_FAILED);
            }
            return failed(std::string{THUMB_REWRITE_FAILED} + ": " + verdict.error);
        }
        const std::string tool_path = tool_path_of(filepath);
        {
            // The new thumbnail lives in a private file for the write only.
            const platform::TempFile data_file{"vistaro_thumb_", ".jpg"};
            data_file.write(*jpeg);
            suite::ExiftoolArgs args{suite::ArgumentChannel::command_line};
            args.option("-overwrite_original").option("-charset").option("utf8");
            // The "<=" form makes ExifTool read the tag's value from the named file, so the JPEG
            // need not pass through the command line. -overwrite_original above keeps it from
            // leaving an "_original" copy beside the photo.
            args.option("-ThumbnailImage<=" + data_file.path().string()).file(tool_path);
            // This write is handed the shared ExifTool lock, unlike the reads in this class, which
            // run without one.
            const suite::ExiftoolRun run = runner_.run_command_line(args, CORRUPT_THUMB_WRITE_TIMEOUT,
                                                                    &parts_.values->exiftool().et_lock());
            const suite::WriteOutcome outcome = suite::judge_write(run, 1, false);
            if (!outcome.all_written) {
                return failed(suite::explain_refused_write(
                    tool_path, suite::failure_reason(outcome, "ExifTool did not write the thumbnail into the photo")));
            }
        }
        // Reads the photo again instead of returning the JPEG that was sent, so success means that
        // a thumbnail of at least the minimum size really is in the file. The read happens after
        // the block above has ended and its temporary file object is gone.
        const auto thumb = read_embedded_thumbnail(tool_path);
        if (!thumb) {
            return failed(THUMB_REWRITE_FAILED);
        }
        return nlohmann::ordered_json{{"ok", true}, {"thumb_b64", platform::encode_base64(*thumb)}};
    } catch (const std::exception& error) {
        return failed(error.what());
    }
}

nlohmann::ordered_json CorruptImageCalls::check_corrupt_in_path(const std::string& filepath)
{
    nlohmann::ordered_json hits = nlohmann::ordered_json::array();
    if (!usable_page_path(filepath)) {
        return hits;
    }
    // The path only serves to find the folder and need not exist itself. "/pics/2020/a.jpg" and
    // "/pics/2020/" both scan "/pics/2020", while "/pics/2020" without the slash scans "/pics".
    const fs::path folder = fs::path{filepath}.parent_path();
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return hits;
    }
    // Fetched before the scan so that a registry that cannot be opened stops the call before any
    // file is decoded.
    suite::CorruptImageStore& registry = parts_.values->corrupt_image_db().get();
    std::vector<std::string> candidates;
    for (const fs::directory_entry& entry : fs::directory_iterator{folder}) {
        std::error_code kind_error;
        // An entry whose type cannot be read is passed over instead of ending the scan; the error
        // code stands in for the exception.
        if (entry.is_regular_file(kind_error) && has_suffix(entry.path(), SCAN_SUFFIXES)) {
            candidates.push_back((folder / entry.path().filename()).string());
        }
    }
    // verdicts[i] belongs to candidates[i], so the list must not be reordered or shortened between
    // this call and the loop below. The registry is written in that loop, on this thread, once
    // check_all has returned.
    const std::vector<CheckVerdict> verdicts =
        parts_.checker.check_all(candidates, CheckMode::scan, scan_threads(parts_.scan_parallel));
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // Only a file that could not be decoded is a hit: a refused file is no damaged photo and a
        // check without a verdict says nothing about the file.
        if (verdicts[i].outcome != CheckOutcome::failed) {
            continue;
        }
        const auto size = size_of_file(candidates[i]);
        registry.add(candidates[i], size);
        nlohmann::ordered_json hit = corrupt_record(candidates[i], size);
        hit["folder"] = folder.string();
        hit["decoder_ok"] = 0;
        hit["decoder_warnings"] = "Failed to decode";
        hits.push_back(std::move(hit));
    }
    return hits;
}

nlohmann::ordered_json CorruptImageCalls::get_1star_images()
{
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    suite::MetadataCache* cache = parts_.store->meta_cache();
    // No cache means no ratings to look up, so the answer is an empty list and not an error.
    if (cache == nullptr) {
        return records;
    }
    try {
        struct Row {
            std::string filepath;
            std::optional<std::int64_t> width;
            std::optional<std::int64_t> height;
        };
        // Rows are copied out first so that the cache's lock covers only the query. The file sizes
        // are read after it is released, and a slow disk does not hold up other users of the
        // cache.
        std::vector<Row> rows;
        {
            const std::lock_guard held{cache->lock()};
            SQLite::Statement query{cache->connection(), "SELECT filepath, width, height FROM image_meta WHERE rating = 1"};
            while (query.executeStep()) {
                rows.push_back(Row{query.getColumn(0).getString(), suite::optional_integer(query.getColumn(1)),
                                   suite::optional_integer(query.getColumn(2))});
            }
        }
        for (const Row& row : rows) {
            nlohmann::ordered_json record = corrupt_record(row.filepath, size_of_file(row.filepath));
            record["width"] = row.width ? nlohmann::ordered_json(*row.width) : nlohmann::ordered_json(nullptr);
            record["height"] = row.height ? nlohmann::ordered_json(*row.height) : nlohmann::ordered_json(nullptr);
            records.push_back(std::move(record));
        }
    } catch (...) {
        // Falls through to the return below: a failed query gives an empty list, a failure while
        // the records are built gives those finished so far.
        log("get_1star_images: " + platform::current_error_text());
    }
    return records;
}

} // namespace vistaro
