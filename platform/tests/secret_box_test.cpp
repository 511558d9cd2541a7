#include "platform/secret_box.hpp"

#include "platform/base64.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using platform::SecretBox;
using testing_kit::mode_of;
using testing_kit::TempFolder;

TEST(SecretBox, RoundTripsSecretsAndCreatesAPrivateKeyFile)
{
    const TempFolder folder;
    const auto key_file = folder.path() / "new" / "deeper" / "secret.key";
    const SecretBox box{key_file};

    for (const auto& secret : std::vector<std::string>{"sk-abc123", "ключ 東京 🔑", std::string{"a\0b\n", 4}}) {
        const auto stored = box.protect(secret);
        EXPECT_TRUE(SecretBox::looks_protected(stored));
        EXPECT_EQ(stored.find(secret), std::string::npos);
        EXPECT_EQ(box.unprotect(stored), secret);
        // A fresh nonce each time: the same secret never gives the same text.
        EXPECT_NE(box.protect(secret), stored);
    }
    EXPECT_EQ(box.protect(""), "");

    EXPECT_EQ(fs::file_size(key_file), 32U);
    EXPECT_EQ(mode_of(key_file), 0600U);
    EXPECT_EQ(mode_of(key_file.parent_path()), 0700U);
    EXPECT_EQ(mode_of(key_file.parent_path().parent_path()), 0700U);
    // Only the key file is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator{key_file.parent_path()}, fs::directory_iterator{}), 1);
}

TEST(SecretBox, AnotherBoxOnTheSameKeyFileReadsIt)
{
    const TempFolder folder;
    const auto key_file = folder.path() / "secret.key";
    const auto stored = SecretBox{key_file}.protect("shared");
    EXPECT_EQ(SecretBox{key_file}.unprotect(stored), "shared");
}

TEST(SecretBox, GivesNothingForTamperedForeignOrPlainTexts)
{
    const TempFolder folder;
    const SecretBox box{folder.path() / "a.key"};
    const SecretBox other{folder.path() / "b.key"};
    const auto stored = box.protect("the secret");
    ASSERT_TRUE(other.protect("x").size() > 0); // gives `other` a key of its own

    auto sealed = *platform::decode_base64(stored.substr(SecretBox::PROTECTED_PREFIX.size()));
    for (const std::size_t position : {std::size_t{0}, std::size_t{12}, sealed.size() - 1}) {
        auto tampered = sealed;
        tampered[position] = static_cast<char>(tampered[position] ^ 0x01);
        EXPECT_FALSE(box.unprotect(std::string{SecretBox::PROTECTED_PREFIX} + platform::encode_base64(tampered))
                         .has_value())
            << position;
    }
    const std::string prefix{SecretBox::PROTECTED_PREFIX};
    for (const std::string& text : {std::string{"the secret"}, std::string{""}, prefix, prefix + "not base64!",
                                   prefix + platform::encode_base64("short"), stored.substr(0, stored.size() - 4)}) {
        EXPECT_FALSE(box.unprotect(text).has_value()) << text;
    }
    EXPECT_FALSE(other.unprotect(stored).has_value());
    EXPECT_FALSE(SecretBox{folder.path() / "missing.key"}.unprotect(stored).has_value());
    EXPECT_FALSE(fs::exists(folder.path() / "missing.key"));
}

TEST(SecretBox, DamagedKeyFileIsNeitherUsedNorReplacedUntilSetAside)
{
    const TempFolder folder;
    const auto key_file = testing_kit::write_file(folder.path() / "short.key", "too short", 0600);
    const SecretBox box{key_file};
    EXPECT_THROW((void)box.protect("x"), std::runtime_error);
    EXPECT_FALSE(box.unprotect(std::string{SecretBox::PROTECTED_PREFIX} + platform::encode_base64(std::string(40, 'a')))
                     .has_value());
    EXPECT_EQ(testing_kit::read_file(key_file), "too short");

    const auto moved = box.set_aside_damaged_key();
    ASSERT_TRUE(moved.has_value());
    EXPECT_TRUE(moved->filename().string().starts_with("short.key.damaged-")) << *moved;
    EXPECT_EQ(testing_kit::read_file(*moved), "too short");
    const auto stored = box.protect("fresh");
    EXPECT_EQ(box.unprotect(stored), "fresh");
    EXPECT_EQ(box.set_aside_damaged_key(), std::nullopt) << "a sound key stays";
    EXPECT_EQ(SecretBox{folder.path() / "missing.key"}.set_aside_damaged_key(), std::nullopt);
}

TEST(SecretBox, BoxesRacingToCreateTheKeyAgreeOnOne)
{
    const TempFolder folder;
    const auto key_file = folder.path() / "race" / "secret.key";
    std::vector<std::string> stored(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        threads.emplace_back([&, i] { stored[i] = SecretBox{key_file}.protect("value " + std::to_string(i)); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(SecretBox{key_file}.unprotect(stored[i]), "value " + std::to_string(i));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator{key_file.parent_path()}, fs::directory_iterator{}), 1);
}
