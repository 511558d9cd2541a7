#include "testing/temp_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace testing_kit {

namespace {

// Returns $TMPDIR when it names an absolute path, else /tmp.
std::filesystem::path temp_base()
{
    const char* value = std::getenv("TMPDIR");
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    return "/tmp";
}

constexpr const char* kDataVariable = "LOCALAPPDATA";

} // namespace

TempFolder::TempFolder()
{
    std::string pattern = (temp_base() / "testing_kit-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = std::filesystem::path(buffer.data());
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

TempDataFolder::TempDataFolder()
{
    if (const char* value = std::getenv(kDataVariable); value != nullptr) {
        had_value_ = true;
        old_value_ = value;
    }
    if (::setenv(kDataVariable, folder_.path().c_str(), 1) != 0) {
        throw std::system_error(errno, std::generic_category(), "setenv LOCALAPPDATA");
    }
}

TempDataFolder::~TempDataFolder()
{
    if (had_value_) {
        ::setenv(kDataVariable, old_value_.c_str(), 1);
    } else {
        ::unsetenv(kDataVariable);
    }
}

} // namespace testing_kit
