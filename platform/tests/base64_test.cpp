#include "platform/base64.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(Base64, EncodesAndDecodesEveryPaddingLength)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {std::string{"\0\xFF\xFE", 3}, "AP/+"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(platform::encode_base64(bytes), text);
        EXPECT_EQ(platform::decode_base64(text), bytes) << text;
    }
}

TEST(Base64, RefusesTextsNotInTheStrictForm)
{
    for (const char* text : {"Zg", "Zg=", "Zm9", "Z===", "Zm9v\n", " Zm9v", "Zm-v", "Zg==Zg==", "Zh==", "Zm9=",
                             "====", "Zm=v"}) {
        EXPECT_FALSE(platform::decode_base64(text).has_value()) << text;
    }
}
