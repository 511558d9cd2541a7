#include "testing/iptc_check.hpp"

#include "suite/exiftool/exact_json.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/metadata_snapshot.hpp"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace testing_kit {

namespace {

// Returns the one object of ExifTool's "-json" answer to `args` for `file`, without "SourceFile".
nlohmann::json one_object(std::vector<std::string> args, const std::string& file)
{
    args.push_back(file);
    const auto run = run_exiftool(args);
    if (run.exit_code != 0) {
        throw std::runtime_error("exiftool could not read " + file + ": " + run.err + run.out);
    }
    nlohmann::json parsed = suite::parse_exiftool_json(run.out);
    if (!parsed.is_array() || parsed.size() != 1 || !parsed[0].is_object()) {
        throw std::runtime_error("unexpected exiftool answer for " + file + ": " + run.out);
    }
    parsed[0].erase("SourceFile");
    return std::move(parsed[0]);
}

// Returns the items of a value that may be one text or a list.
std::vector<std::string> items_of(const nlohmann::json& value)
{
    std::vector<std::string> items;
    for (const auto& item : value.is_array() ? value : nlohmann::json::array({value})) {
        items.push_back(item.is_string() ? item.get<std::string>() : item.dump());
    }
    return items;
}

} // namespace

IptcState iptc_state(const std::filesystem::path& file)
{
    const std::string path = std::filesystem::absolute(file).lexically_normal().string();
    IptcState state;
    state.datasets = one_object({"-json", "-G1", "-a", "-IPTC:all"}, path);
    const auto mwg = one_object({"-json", "-use", "MWG", "-MWG:Keywords"}, path);
    if (const auto found = mwg.find("Keywords"); found != mwg.end()) {
        state.mwg_keywords = items_of(*found);
    }
    const auto run = run_exiftool({"-validate", "-warning", "-a", path});
    std::istringstream lines{run.out};
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Warning")) {
            const auto text = line.find_first_not_of(' ', line.find(':') + 1);
            state.warnings.insert(text == std::string::npos ? std::string{} : line.substr(text));
        }
    }
    return state;
}

std::vector<std::string> unwritten_iptc_changes(const IptcState& before, const IptcState& after,
                                                const std::vector<std::string>& written)
{
    std::vector<std::string> unwritten;
    for (const auto& key : changed_keys(before.datasets, after.datasets)) {
        const bool record_version = (key == "IPTC:EnvelopeRecordVersion" || key == "IPTC:ApplicationRecordVersion") &&
                                    !before.datasets.contains(key);
        if (key != "IPTC:CodedCharacterSet" && !record_version &&
            std::find(written.begin(), written.end(), key) == written.end()) {
            unwritten.push_back(key);
        }
    }
    return unwritten;
}

std::vector<std::string> new_warnings(const IptcState& before, const IptcState& after)
{
    std::vector<std::string> added;
    std::set_difference(after.warnings.begin(), after.warnings.end(), before.warnings.begin(), before.warnings.end(),
                        std::back_inserter(added));
    return added;
}

bool has_empty_keyword(const IptcState& state)
{
    const auto empty = [](const std::vector<std::string>& items) {
        return std::any_of(items.begin(), items.end(), [](const std::string& item) { return item.empty(); });
    };
    for (const auto& [key, value] : state.datasets.items()) {
        if (key == "IPTC:Keywords" && empty(items_of(value))) {
            return true;
        }
    }
    return empty(state.mwg_keywords);
}

} // namespace testing_kit
