#include "testing/metadata_snapshot.hpp"

#include "suite/exiftool/exact_json.hpp"
#include "testing/exiftool_cli.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace testing_kit {

nlohmann::json exiftool_values(const std::filesystem::path& file)
{
    const platform::ProcessResult result =
        run_exiftool({"-json", "-G1", "-a", "-struct", std::filesystem::absolute(file).lexically_normal().string()});
    if (result.exit_code != 0) {
        throw std::runtime_error("exiftool could not read " + file.string() + ": " + result.err + result.out);
    }
    nlohmann::json parsed = suite::parse_exiftool_json(result.out);
    if (!parsed.is_array() || parsed.size() != 1 || !parsed[0].is_object()) {
        throw std::runtime_error("unexpected exiftool answer for " + file.string() + ": " + result.out);
    }
    parsed[0].erase("SourceFile");
    return std::move(parsed[0]);
}

nlohmann::json metadata_snapshot(const std::filesystem::path& file)
{
    nlohmann::json values = exiftool_values(file);
    nlohmann::json snapshot = nlohmann::json::object();
    for (auto& [key, value] : values.items()) {
        if (!key.starts_with("System:")) {
            snapshot[key] = std::move(value);
        }
    }
    return snapshot;
}

std::vector<std::string> changed_keys(const nlohmann::json& before, const nlohmann::json& after)
{
    std::set<std::string> changed;
    for (const auto& [key, value] : before.items()) {
        if (!after.contains(key) || after.at(key) != value) {
            changed.insert(key);
        }
    }
    for (const auto& [key, value] : after.items()) {
        if (!before.contains(key)) {
            changed.insert(key);
        }
    }
    return {changed.begin(), changed.end()};
}

} // namespace testing_kit
