#include "platform/error_text.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace platform {
namespace {

TEST(ErrorText, NamesTheMessageAndTheDynamicTypeOfTheErrorBeingHandled)
{
    try {
        throw std::invalid_argument("extract index: a Polygon has no rings");
    } catch (const std::exception&) {
        EXPECT_EQ(current_error_text(), "extract index: a Polygon has no rings");
        EXPECT_EQ(current_error_kind(), "std::invalid_argument");
        EXPECT_EQ(current_error_detail(), "std::invalid_argument: extract index: a Polygon has no rings");
    }
}

TEST(ErrorText, ErrorsThatAreNotStandardExceptionsGetAFixedText)
{
    try {
        throw 42;
    } catch (...) {
        EXPECT_EQ(current_error_text(), "unknown error");
        EXPECT_EQ(current_error_kind(), "int");
        EXPECT_EQ(current_error_detail(), "non-standard exception");
    }
}

TEST(ErrorText, NoErrorBeingHandledHasAnUnknownKind)
{
    EXPECT_EQ(current_error_kind(), "unknown");
}

} // namespace
} // namespace platform
