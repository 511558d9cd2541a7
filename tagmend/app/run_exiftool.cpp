/*
 * Supplies the rule drawn above run summaries and starts a run's ExifTool, turning a missing or
 * unrunnable program into false and letting other start failures through.
 */
#include "tagmend/app/run_exiftool.hpp"

#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "suite/exiftool/exiftool_runner.hpp"

namespace tagmend {

const std::string& summary_separator()
{
    static const std::string text = [] {
        std::string rule = "\n";
        for (int i = 0; i < 40; ++i) {
            rule += "─";
        }
        return rule;
    }();
    return text;
}

bool start_run_exiftool(ExiftoolLocator& locator, const std::function<void(const std::string&)>& start)
{
    std::string path;
    try {
        path = require_exiftool(locator);
    } catch (const ExiftoolNotFound&) {
        return false;
    }
    try {
        start(path);
    } catch (const suite::ExiftoolStartError&) {
        std::error_code error;
        // Separates a file that is gone or not executable from one that looks runnable yet failed
        // to start; only the second is rethrown.
        if (!std::filesystem::is_regular_file(path, error) || ::access(path.c_str(), X_OK) != 0) {
            return false;
        }
        throw;
    }
    return true;
}

} // namespace tagmend
