#include "suite/py_json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

using nlohmann::ordered_json;

namespace {

// A document with every kind of value, escapes and nesting, members in a non-sorted order.
ordered_json sample_document()
{
    return ordered_json::parse(R"({
        "name": "Zürich", "emoji": "😀",
        "ctl": "a\"b\\c\n\r\t\b\f\u0001\u001f\u007f",
        "n": [1, 2.0, 0.1, -0.0, 1e-05, 1e16, true, false, null, -5, 18446744073709551615],
        "e": {}, "a": [],
        "nest": {"x": [[], {}], "y": {"z": [1]}}
    })");
}

} // namespace

// Expected texts below are what Python 3's json.dumps writes for the same document.
TEST(PyJsonDumps, WritesOneLineWithPythonSeparators)
{
    EXPECT_EQ(suite::py_json_dumps(sample_document()),
              R"({"name": "Z\u00fcrich", "emoji": "\ud83d\ude00", "ctl": "a\"b\\c\n\r\t\b\f\u0001\u001f\u007f", )"
              R"("n": [1, 2.0, 0.1, -0.0, 1e-05, 1e+16, true, false, null, -5, 18446744073709551615], )"
              R"("e": {}, "a": [], "nest": {"x": [[], {}], "y": {"z": [1]}}})");
}

TEST(PyJsonDumps, IndentsOneMemberPerLine)
{
    EXPECT_EQ(suite::py_json_dumps(sample_document(), {.indent = 2}),
              "{\n"
              "  \"name\": \"Z\\u00fcrich\",\n"
              "  \"emoji\": \"\\ud83d\\ude00\",\n"
              "  \"ctl\": \"a\\\"b\\\\c\\n\\r\\t\\b\\f\\u0001\\u001f\\u007f\",\n"
              "  \"n\": [\n"
              "    1,\n    2.0,\n    0.1,\n    -0.0,\n    1e-05,\n    1e+16,\n"
              "    true,\n    false,\n    null,\n    -5,\n    18446744073709551615\n"
              "  ],\n"
              "  \"e\": {},\n"
              "  \"a\": [],\n"
              "  \"nest\": {\n"
              "    \"x\": [\n"
              "      [],\n"
              "      {}\n"
              "    ],\n"
              "    \"y\": {\n"
              "      \"z\": [\n"
              "        1\n"
              "      ]\n"
              "    }\n"
              "  }\n"
              "}");
}

TEST(PyJsonDumps, IndentZeroAndOtherLineSeparators)
{
    const auto document = ordered_json::parse(R"({"a": [1, {"b": 2}]})");
    EXPECT_EQ(suite::py_json_dumps(document, {.indent = 0}), "{\n\"a\": [\n1,\n{\n\"b\": 2\n}\n]\n}");
    EXPECT_EQ(suite::py_json_dumps(document, {.indent = 1, .newline = "\r\n"}),
              "{\r\n \"a\": [\r\n  1,\r\n  {\r\n   \"b\": 2\r\n  }\r\n ]\r\n}");
}

TEST(PyJsonDumps, WritesScalarsAndEmptyContainersAlone)
{
    const struct {
        ordered_json value;
        const char* expected;
    } cases[] = {
        {ordered_json::array(), "[]"},
        {ordered_json::object(), "{}"},
        {"x", "\"x\""},
        {nullptr, "null"},
        {30.0, "30.0"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(suite::py_json_dumps(value), expected);
        EXPECT_EQ(suite::py_json_dumps(value, {.indent = 4}), expected);
    }
}

TEST(PyJsonDumps, EscapesEveryNonAsciiCharacterWhenAsked)
{
    const ordered_json text = "\u2028\u00e9\uffff\U0010ffff\u0800";
    EXPECT_EQ(suite::py_json_dumps(text), R"("\u2028\u00e9\uffff\udbff\udfff\u0800")");
    // Keys are escaped the same way.
    EXPECT_EQ(suite::py_json_dumps(ordered_json{{"東京", 1}}), R"({"\u6771\u4eac": 1})");
}

TEST(PyJsonDumps, PassesUtf8ThroughWithoutEnsureAscii)
{
    const suite::PyJsonStyle style{.ensure_ascii = false};
    EXPECT_EQ(suite::py_json_dumps(sample_document(), style),
              "{\"name\": \"Zürich\", \"emoji\": \"😀\", "
              "\"ctl\": \"a\\\"b\\\\c\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\", "
              "\"n\": [1, 2.0, 0.1, -0.0, 1e-05, 1e+16, true, false, null, -5, 18446744073709551615], "
              "\"e\": {}, \"a\": [], \"nest\": {\"x\": [[], {}], \"y\": {\"z\": [1]}}}");
    EXPECT_EQ(suite::py_json_dumps(ordered_json{{"東京", "ü"}}, style), "{\"東京\": \"ü\"}");
}

TEST(PyJsonDumps, ReplacesIllFormedUtf8LikePythonsReplaceHandler)
{
    // A stray byte, a cut sequence, an overlong form, a surrogate, a value past U+10FFFF and a
    // sequence cut by the end: one U+FFFD per longest well-formed prefix.
    const std::string bytes = "a\xff" "b\xe2\x82" "c\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xf0\x9f\x98";
    const ordered_json text = bytes;
    EXPECT_EQ(suite::py_json_dumps(text),
              R"("a\ufffdb\ufffdc\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd")");

    std::string expected_utf8 = "\"a\uFFFDb\uFFFDc";
    for (int i = 0; i < 10; ++i) {
        expected_utf8 += "\uFFFD";
    }
    expected_utf8 += "\"";
    EXPECT_EQ(suite::py_json_dumps(text, {.ensure_ascii = false}), expected_utf8);
}

TEST(PyJsonDumps, RefusesNonFiniteNumbers)
{
    for (const double value : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW((void)suite::py_json_dumps(ordered_json{{"a", ordered_json::array({1, value})}}),
                     std::domain_error);
    }
}
