// The page-callable method table: positional JSON arguments, error answers instead of crashes,
// and no internal names.
#include "vistaro/host/method_table.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A table with one method that reads a text, an optional flag and a whole number.
vistaro::MethodTable sample_table()
{
    vistaro::MethodTable table;
    // The three readers stand for the three kinds of argument: a required text, a flag with a
    // default, and a number that is read only when something was passed in its place.
    table.add("describe", [](const vistaro::CallArgs& args) {
        ordered_json reply;
        reply["text"] = args.text(0, "text");
        reply["flag"] = args.flag(1, "flag", false);
        // A position past the end of the arguments reads as null, so a missing number and a passed
        // null both skip this step.
        if (!args.raw(2).is_null()) {
            reply["number"] = args.integer(2, "number");
        }
        return reply;
    });
    // An exception thrown by a handler must not leave call(); its text becomes the error of the
    // answer.
    table.add("fail", [](const vistaro::CallArgs&) -> ordered_json { throw std::runtime_error{"Cannot open it"}; });
    return table;
}

// One call, and its answer: a result or an error text.
struct CallCase {
    std::string method;
    json args;
    // Stays null whenever an error is expected.
    ordered_json value;
    std::optional<std::string> error;
};

TEST(MethodTable, AnswersResultsAndErrorTexts)
{
    const auto table = sample_table();
    // Positions count from 0 in the handler but from 1 in the error texts. A number may be written
    // as 4.0 because its value is whole, while 1.5 and 1e300 are refused. Types are not converted:
    // neither "true" nor 1 is a flag. Arguments given as an object count as no arguments. A name
    // with a leading underscore gets the same answer as an unknown one.
    const CallCase cases[] = {
        {"describe", json::array({"a"}), ordered_json{{"text", "a"}, {"flag", false}}, std::nullopt},
        {"describe", json::array({"a", true, 3}), ordered_json{{"text", "a"}, {"flag", true}, {"number", 3}}, std::nullopt},
        {"describe", json::array({"a", nullptr, 4.0}), ordered_json{{"text", "a"}, {"flag", false}, {"number", 4}}, std::nullopt},
        {"describe", json::array(), nullptr, "describe: argument 1 (text) must be a text"},
        {"describe", json::object(), nullptr, "describe: argument 1 (text) must be a text"},
        {"describe", json::array({7}), nullptr, "describe: argument 1 (text) must be a text"},
        {"describe", json::array({"a", "true"}), nullptr, "describe: argument 2 (flag) must be true or false"},
        {"describe", json::array({"a", 1}), nullptr, "describe: argument 2 (flag) must be true or false"},
        {"describe", json::array({"a", false, 1.5}), nullptr, "describe: argument 3 (number) must be a whole number"},
        {"describe", json::array({"a", false, "1"}), nullptr, "describe: argument 3 (number) must be a whole number"},
        {"describe", json::array({"a", false, 1e300}), nullptr, "describe: argument 3 (number) must be a whole number"},
        {"fail", json::array(), nullptr, "Cannot open it"},
        {"missing", json::array(), nullptr, "no such host method: missing"},
        {"_background_load", json::array(), nullptr, "no such host method: _background_load"},
    };
    for (const auto& c : cases) {
        const auto answer = table.call(c.method, c.args);
        EXPECT_EQ(answer.value, c.value) << c.method << " " << c.args.dump();
        EXPECT_EQ(answer.error, c.error) << c.method << " " << c.args.dump();
    }
}

TEST(MethodTable, RefusesInternalEmptyAndRepeatedNames)
{
    vistaro::MethodTable table;
    const auto handler = [](const vistaro::CallArgs&) { return ordered_json{}; };
    // A bad name is a mistake in the program and not in a call, so it throws at registration
    // instead of giving an error answer.
    EXPECT_THROW(table.add("_worker_start", handler), std::logic_error);
    EXPECT_THROW(table.add("", handler), std::logic_error);
    table.add("open_folder", handler);
    EXPECT_THROW(table.add("open_folder", handler), std::logic_error);
    // The refused additions must leave no trace: the table lists the one accepted name, once.
    EXPECT_EQ(table.names(), std::vector<std::string>{"open_folder"});
}

} // namespace
