#include <gtest/gtest.h>

#include "suite/suite_programs.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

TEST(SuitePrograms, EachProgramHasItsLowerThenCapitalisedName)
{
    for (const char* name : {"ortelo", "vistaro", "tagmend", "ravelle", "kestrin"}) {
        const auto* program = suite::suite_program(name);
        ASSERT_NE(program, nullptr) << name;
        EXPECT_EQ(program->exe_names[0], name);
        std::string capitalised(name);
        capitalised[0] = static_cast<char>(capitalised[0] - 'a' + 'A');
        EXPECT_EQ(program->exe_names[1], capitalised);
    }
    for (const char* other : {"sync", "Vistaro", "", "exiftool"}) {
        EXPECT_EQ(suite::suite_program(other), nullptr) << other;
    }
}

TEST(SuitePrograms, FindsTheCapitalisedNameWhenTheLowerOneIsMissing)
{
    testing_kit::TempFolder folder;
    const fs::path program = folder.path() / "Tagmend";
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all);
    EXPECT_EQ(suite::find_suite_program(*suite::suite_program("tagmend"), folder.path(), ""), program);
    EXPECT_EQ(suite::find_suite_program(*suite::suite_program("vistaro"), folder.path(), ""), std::nullopt);
}

} // namespace
