#include "platform/password_hash.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(PasswordHash, VerifiesTheRightPasswordOnly)
{
    const std::string password = "pässwörd 東京";
    const auto stored = platform::hash_password(password);
    EXPECT_TRUE(stored.starts_with("pbkdf2_sha256$"));
    EXPECT_EQ(stored.find(password), std::string::npos);
    EXPECT_TRUE(platform::is_password_hash(stored));

    EXPECT_TRUE(platform::verify_password(password, stored));
    EXPECT_FALSE(platform::verify_password("pässwörd 東京 ", stored));
    // A random salt: one password never gives the same text twice.
    const auto again = platform::hash_password(password);
    EXPECT_NE(again, stored);
    EXPECT_TRUE(platform::verify_password(password, again));
}

TEST(PasswordHash, EmptyPasswordHashesLikeAnyOther)
{
    const auto stored = platform::hash_password("");
    EXPECT_TRUE(platform::verify_password("", stored));
    EXPECT_FALSE(platform::verify_password(" ", stored));
}

TEST(PasswordHash, AcceptsAStoredIterationCountAndRefusesOtherForms)
{
    // PBKDF2-HMAC-SHA256("password", "salt", 1 iteration, 32 bytes), a published test vector.
    const std::string one_round = "pbkdf2_sha256$1$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=";
    EXPECT_TRUE(platform::is_password_hash(one_round));
    EXPECT_TRUE(platform::verify_password("password", one_round));
    for (const auto& wrong : std::vector<std::string>{"", "Password", "password ", "passwor"}) {
        EXPECT_FALSE(platform::verify_password(wrong, one_round)) << wrong;
    }

    const std::string not_hashes[] = {
        "",
        "password",
        "pbkdf2_sha256$1$c2FsdA==",
        "pbkdf2_sha1$1$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=",
        "pbkdf2_sha256$0$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=",
        "pbkdf2_sha256$01$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=",
        "pbkdf2_sha256$-1$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=",
        "pbkdf2_sha256$99999999999$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=",
        "pbkdf2_sha256$1$$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=",
        "pbkdf2_sha256$1$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4X",
        "pbkdf2_sha256$1$c2FsdA==$c2hvcnQ=",
        "pbkdf2_sha256$1$c2FsdA==$Eg+2z/z4syxD5yJSVsT4N6hlSMkszDVICAWYfLcL4Xs=$extra",
    };
    for (const auto& text : not_hashes) {
        EXPECT_FALSE(platform::is_password_hash(text)) << text;
        EXPECT_FALSE(platform::verify_password("password", text)) << text;
    }
}

TEST(PasswordHash, PlainSecretsMatchOnlyByteForByte)
{
    EXPECT_TRUE(platform::same_secret("geheim", "geheim"));
    EXPECT_TRUE(platform::same_secret("", ""));
    EXPECT_TRUE(platform::same_secret(std::string{"a\0b", 3}, std::string{"a\0b", 3}));
    for (const char* other : {"geheim ", "Geheim", "gehei", "", "geheimgeheim"}) {
        EXPECT_FALSE(platform::same_secret("geheim", other)) << other;
    }
}
