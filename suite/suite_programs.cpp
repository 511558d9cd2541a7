#include "suite/suite_programs.hpp"

#include "platform/program_search.hpp"

namespace suite {
namespace {

// The programs of the suite, each with its executable names in search order.
constexpr std::array<SuiteProgram, 5> SUITE_PROGRAMS{{
    {"ortelo", {"ortelo", "Ortelo"}},
    {"vistaro", {"vistaro", "Vistaro"}},
    {"tagmend", {"tagmend", "Tagmend"}},
    {"ravelle", {"ravelle", "Ravelle"}},
    {"kestrin", {"kestrin", "Kestrin"}},
}};

} // namespace

const SuiteProgram* suite_program(std::string_view file_name) noexcept
{
    for (const auto& program : SUITE_PROGRAMS) {
        if (program.file_name == file_name) {
            return &program;
        }
    }
    return nullptr;
}

std::optional<std::filesystem::path> find_suite_program(const SuiteProgram& program,
                                                        const std::filesystem::path& program_dir,
                                                        std::string_view path_env)
{
    return platform::find_program({program.exe_names.begin(), program.exe_names.end()}, program_dir, path_env);
}

} // namespace suite
