#include "vistaro/host/handoff_file.hpp"

#include "platform/input_file.hpp"

#include <nlohmann/json.hpp>

#include <iterator>
#include <system_error>

namespace vistaro {

void take_handoff(const std::filesystem::path& data_dir, StartupArgs& args) noexcept
{
    try {
        const std::filesystem::path file = data_dir / HANDOFF_FILE_NAME;
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error)) {
            return;
        }
        platform::InputFile in{file};
        if (!in) {
            return;
        }
        const std::string text{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
        if (in.bad()) {
            return;
        }
        const auto record = nlohmann::json::parse(text, nullptr, false);
        if (!record.is_object()) {
            return;  // not JSON, or not a record: left in place for whoever wrote it
        }
        const auto folder = record.find("folder");
        args.folder = folder != record.end() && folder->is_string() ? folder->get<std::string>() : std::string{};
        const auto subfolders = record.find("subfolders");
        args.subfolders = subfolders != record.end() && subfolders->is_boolean() && subfolders->get<bool>();
        std::filesystem::remove(file, error);
    } catch (...) {
        // Only memory can fail here; the command-line values then stand.
    }
}

} // namespace vistaro
