#include "suite/config_json.hpp"

#include "platform/input_file.hpp"

#include <iterator>
#include <string_view>

namespace suite {

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

} // namespace

std::optional<nlohmann::ordered_json> read_json_object(const std::filesystem::path& file)
{
    try {
        platform::InputFile in{file};
        if (!in) {
            return std::nullopt;
        }
        std::string text{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
        if (in.bad()) {
            return std::nullopt;
        }
        if (text.starts_with(UTF8_BOM)) {
            text.erase(0, UTF8_BOM.size());
        }
        auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) {
            return std::nullopt;
        }
        return parsed;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

nlohmann::ordered_json read_config_json(const std::filesystem::path& file)
{
    return read_json_object(file).value_or(nlohmann::ordered_json::object());
}

} // namespace suite
