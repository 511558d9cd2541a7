#pragma once

#include "vistaro/image_check/check_mode.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vistaro {

// File name of the image checker program, beside the photo browser.
inline constexpr const char* IMAGE_CHECK_PROGRAM = "vistaro-image-check";

// How long one check may take before it gives no verdict.
inline constexpr std::chrono::milliseconds IMAGE_CHECK_TIMEOUT{std::chrono::seconds{60}};

// The outcome of one check.
enum class CheckOutcome {
    passed,     // decoded as the mode asks
    failed,     // could not be decoded (or the checker crashed on it)
    refused,    // a file the suite never decodes (not a photo, too many pixels): never corrupt
    no_verdict, // the check did not end in time or the checker could not be started
};

// What the checker said about one file.
struct CheckVerdict {
    CheckOutcome outcome = CheckOutcome::no_verdict;
    std::string error{};                 // the failure, refusal or no-verdict text
    std::vector<std::string> warnings{}; // the decoder's warnings, in the order reported
    std::optional<int> width{};          // decoded size, when known
    std::optional<int> height{};
    bool opened = false;                 // the header (a raw file's structure) could be read
    std::optional<std::string> jpeg_b64{}; // preview or thumbnail JPEG as base64
};

// Runs the image checker program, one process per file, so each verdict depends on that file
// alone: never on earlier decodes, and never on warnings of other files decoding at the same
// time. Stateless after construction; safe from any thread.
class ImageChecker {
public:
    // Makes a checker that starts `program` (an absolute path) and gives each check `timeout`.
    explicit ImageChecker(std::filesystem::path program, std::chrono::milliseconds timeout = IMAGE_CHECK_TIMEOUT);

    // Returns the checker program beside the running executable.
    [[nodiscard]] static std::filesystem::path default_program();

    // Checks `filepath` in `mode`. A crash or an answer that is not the checker's line counts as
    // failed; a time-out (the process group is killed) or a checker that cannot be started gives
    // no verdict. Never throws.
    [[nodiscard]] CheckVerdict check(const std::string& filepath, CheckMode mode) const noexcept;

    // Checks every file of `filepaths` in `mode`, as many at once as `parallel` (at least 1),
    // and returns the verdicts in the order of `filepaths`. Never throws.
    [[nodiscard]] std::vector<CheckVerdict> check_all(const std::vector<std::string>& filepaths, CheckMode mode,
                                                      unsigned parallel) const;

private:
    std::filesystem::path program_;
    std::chrono::milliseconds timeout_;
};

// Reads one answer line of the checker program; a line that is not one counts as failed.
[[nodiscard]] CheckVerdict read_check_answer(const std::string& line);

} // namespace vistaro
