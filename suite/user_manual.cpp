#include "suite/user_manual.hpp"

namespace suite {

std::string manual_not_opened_text(const std::filesystem::path& manual, std::string_view failure)
{
    return "The user manual could not be opened in a web browser:\n" + std::string(failure) +
           "\n\nYou can open its file yourself:\n" + manual.string();
}

} // namespace suite
