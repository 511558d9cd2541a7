// Reading a settings file: its object, a byte-order mark, and every unusable file as no settings.
#include "suite/config_json.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ConfigJson, ReadsTheObjectOrNothing)
{
    const testing_kit::TempFolder folder;
    const auto file = folder.path() / "config.json";
    const struct {
        std::optional<std::string> text;
        std::string expected;
    } cases[] = {
        {R"({"b": 1, "a": "x"})", R"({"b":1,"a":"x"})"},
        {"\xEF\xBB\xBF{\"a\": 2}", R"({"a":2})"},
        {"{broken", "{}"},
        {"[1]", "{}"},
        {"", "{}"},
        {std::nullopt, "{}"},
    };
    for (const auto& c : cases) {
        if (c.text) {
            testing_kit::write_file(file, *c.text);
        } else {
            std::filesystem::remove(file);
        }
        EXPECT_EQ(suite::read_config_json(file).dump(), c.expected) << c.text.value_or("(no file)");
    }
    EXPECT_EQ(suite::read_config_json(folder.path()).dump(), "{}");
}

} // namespace
