/*
 * Drives the loading and saving of config.json through the real functions, in a data folder of the
 * test's own. Most tests put raw bytes on disk, call load_settings() to merge them into the global
 * store S, then call save_settings() and compare S, the file and the run log with what is
 * expected. load_config() and save_config() work on the whole JSON document instead, so keys
 * beside "settings" are checked through them. S and the derived values are globals, so tests set
 * or reset them explicitly where a value must come from the file.
 */
#include "ortelo/core/app_paths.hpp"
#include "ortelo/core/config_file.hpp"
#include "ortelo/core/settings.hpp"
#include "ortelo/core/startup.hpp"
#include "platform/password_hash.hpp"
#include "platform/secret_box.hpp"
#include "testing/file_io.hpp"
#include "testing/temp_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include <sys/stat.h>

namespace fs = std::filesystem;
using testing_kit::read_file;
using nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Binary mode keeps the bytes exactly as given, which the byte order mark and the byte-for-byte
// comparisons need. The stream is a temporary, so the file is closed when the statement ends and a
// load right after it sees all the text.
void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream{path, std::ios::binary} << text;
}

// Each test starts Ortelo afresh in its own data folder.
class ConfigFile : public ::testing::Test {
protected:
    // data_ is a member and so exists before SetUp() runs; start_up() must come after it to work
    // in the temporary folder.
    void SetUp() override { log_file_ = ortelo::start_up(); }

    // Returns the run log written so far.
    [[nodiscard]] std::string run_log() const { return read_file(log_file_); }

    // Returns the names in the data folder, sorted.
    [[nodiscard]] static std::vector<std::string> data_folder_names()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator{ortelo::app_paths().user_data_dir}) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator gives no fixed order. Sorting lets tests list the names in full or
        // pick one by its index.
        std::sort(names.begin(), names.end());
        return names;
    }

    [[nodiscard]] fs::path config_file() const { return ortelo::app_paths().CONFIG_FILE; }

    // ordered_json keeps the keys in file order, so tests can check the order as well as the
    // values. Text that is not JSON throws and fails the test.
    [[nodiscard]] ordered_json stored() const { return ordered_json::parse(read_file(config_file())); }

    testing_kit::TempDataFolder data_;
    fs::path log_file_;
};

// Returns the inode of a file: a write through a new file and a rename changes it.
ino_t inode_of(const fs::path& path)
{
    // Zeroed first, so a failed stat gives inode 0 instead of an undefined value. The word struct
    // is needed because stat is also the name of the function.
    struct stat info {};
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// The file a first start writes: every default, two-blank indent, CR LF lines, no final newline.
const std::string DEFAULTS_FILE =
    "{\r\n"
    "  \"settings\": {\r\n"
    "    \"custom_poi_radius_m\": 50,\r\n"
    "    \"cluster_radius_m\": 30,\r\n"
    "    \"overpass_query_radius_m\": 25,\r\n"
    "    \"auto_match_radius_m\": 50,\r\n"
    "    \"cache_radius_m\": 100,\r\n"
    "    \"session_poi_filter_radius_m\": 100,\r\n"
    "    \"overpass_fallback_radius_m\": 100,\r\n"
    "    \"overpass_search10x_radius_m\": 250,\r\n"
    "    \"geonames_search_radius_m\": 40,\r\n"
    "    \"geonames_wide_radius_m\": 100,\r\n"
    "    \"overpass_max_search_radius_m\": 2000,\r\n"
    "    \"overpass_cooldown_sec\": 60,\r\n"
    "    \"overpass_recheck_interval\": 20,\r\n"
    "    \"ai_api_key\": \"\",\r\n"
    "    \"ai_endpoint\": \"https://api.moonshot.ai/v1\",\r\n"
    "    \"ai_model\": \"kimi-k2.5\",\r\n"
    "    \"ai_max_image_px\": 1024,\r\n"
    "    \"ai_max_tokens\": 4096,\r\n"
    "    \"ai_language\": \"English\",\r\n"
    "    \"ai_agents\": 3,\r\n"
    "    \"private_password\": \"\"\r\n"
    "  }\r\n"
    "}";

} // namespace

// False from load_settings() means that nothing was taken from the file. That includes valid JSON
// whose settings object is empty or absent, not just broken text.
TEST_F(ConfigFile, MissingOrUnusableFilesReadAsEmpty)
{
    const std::pair<const char*, std::string> cases[] = {
        {"missing", ""},
        {"not JSON", "{\"settings\": "},
        {"top level not an object", "[1, 2]"},
        {"settings not an object", "{\"settings\": 5}"},
        {"empty settings", "{\"settings\": {}}"},
        {"no settings", "{\"exiftool_path\": \"/usr/bin/exiftool\"}"},
    };
    for (const auto& [name, text] : cases) {
        // Each case starts without a file, so no text is left from the case before; the "missing"
        // case consists of just this removal.
        fs::remove(config_file());
        if (std::string{name} != "missing") {
            write_file(config_file(), text);
        }
        EXPECT_FALSE(ortelo::load_settings()) << name;
        // A failed load must leave no half-merged values behind, so the whole store is compared
        // with the defaults.
        EXPECT_EQ(ortelo::S.snapshot(), ortelo::DEFAULT_SETTINGS) << name;
    }
    fs::remove(config_file());
    // A missing file gives an empty object, not null, so a caller can add its keys and save
    // straight away.
    EXPECT_EQ(ortelo::load_config(), ordered_json::object());
}

TEST_F(ConfigFile, FirstSaveWritesTheDefaultsByteForByteAndPrivately)
{
    ortelo::save_settings();
    EXPECT_EQ(read_file(config_file()), DEFAULTS_FILE);
    // The mask drops the set-id and sticky bits, leaving the nine access bits. They must equal
    // 0600: the file can hold a key and a password hash, so group and others get nothing.
    EXPECT_EQ(fs::status(config_file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Only the file and its lock file remain: no temporary leftovers.
    EXPECT_THAT(data_folder_names(), ::testing::ElementsAre("config.json", "config.json.lock", "log"));
}

TEST_F(ConfigFile, PartialSettingsMergeAndTheNextSaveWritesEveryKeyInOrder)
{
    // The text begins with a UTF-8 byte order mark, which the load has to skip. Its settings hold
    // one unknown key and two known ones, and other top-level keys stand before and after them.
    write_file(config_file(),
               "\xEF\xBB\xBF{\"first\": true, \"settings\": {\"unknown_key\": 1, \"cluster_radius_m\": 45.5,"
               " \"cache_radius_m\": 250}, \"exiftool_path\": \"/opt/exiftool\", \"last\": [1, \"x\"]}");
    EXPECT_TRUE(ortelo::load_settings());
    EXPECT_EQ(ortelo::S.number("cluster_radius_m"), 45.5);
    // Loading also refreshes the derived globals, so code that reads them instead of S sees the
    // new radius at once.
    EXPECT_EQ(ortelo::CLUSTER_RADIUS_M.load(), 45.5);
    // Derived from cache_radius_m: 250 / 111000 is about 0.00225.
    EXPECT_EQ(ortelo::DEGREE_OFFSET.load(), 250.0 / 111000.0);
    // The file does not name this key, so its default of 50 stays.
    EXPECT_EQ(ortelo::S.number("custom_poi_radius_m"), 50);

    ortelo::save_settings();
    const auto cfg = stored();
    std::vector<std::string> top;
    for (const auto& [key, value] : cfg.items()) {
        top.push_back(key);
    }
    // A save replaces the content of "settings" but keeps the other top-level keys, each in its
    // old place.
    EXPECT_THAT(top, ::testing::ElementsAre("first", "settings", "exiftool_path", "last"));
    std::vector<std::string> keys;
    for (const auto& [key, value] : cfg["settings"].items()) {
        keys.push_back(key);
    }
    std::vector<std::string> expected;
    for (const auto& [key, value] : ortelo::DEFAULT_SETTINGS.items()) {
        expected.push_back(key);
    }
    // The saved settings hold exactly the default keys in the default order: the missing ones were
    // filled in, and unknown_key was dropped.
    EXPECT_EQ(keys, expected);
    EXPECT_THAT(read_file(config_file()), HasSubstr("\"cluster_radius_m\": 45.5,\r\n"));
    // The opening brace is now the first byte, so the byte order mark is not written back.
    EXPECT_THAT(read_file(config_file()), StartsWith("{\r\n  \"first\": true,"));
}

// Unlike save_settings(), save_config() writes the document as it is handed over: the unknown key
// stays, 30.0 does not become 30, and the new key goes to the end.
TEST_F(ConfigFile, SaveConfigLeavesTheSettingsObjectAlone)
{
    write_file(config_file(), "{\"settings\": {\"unknown_key\": 1, \"cluster_radius_m\": 30.0}}");
    auto cfg = ortelo::load_config();
    cfg["exiftool_path"] = "/usr/bin/exiftool";
    ortelo::save_config(cfg);
    EXPECT_EQ(read_file(config_file()),
              "{\r\n  \"settings\": {\r\n    \"unknown_key\": 1,\r\n    \"cluster_radius_m\": 30.0\r\n  },\r\n"
              "  \"exiftool_path\": \"/usr/bin/exiftool\"\r\n}");
}

TEST_F(ConfigFile, TextOutsideAsciiIsEscapedAndReadsBack)
{
    ortelo::S.set("ai_language", "Français 東京 😀");
    ortelo::save_settings();
    EXPECT_THAT(read_file(config_file()),
                HasSubstr("\"ai_language\": \"Fran\\u00e7ais \\u6771\\u4eac \\ud83d\\ude00\""));
    // Clears the value in memory, so the text compared below can only have come from the file.
    ortelo::S.reset_to_defaults();
    EXPECT_TRUE(ortelo::load_settings());
    EXPECT_EQ(ortelo::S.text("ai_language"), "Français 東京 😀");
}

TEST_F(ConfigFile, WrongTypesKeepTheirValuesAndSecretsNeverReachTheLog)
{
    // The secrets are set before the load so that keeping the current value can be told from
    // falling back to the default, which is empty for both.
    ortelo::S.set("private_password", "current-secret-pw");
    ortelo::S.set("ai_api_key", "current-secret-key");
    // Five of the six settings have a wrong type, among them true for a number. Only ai_max_tokens
    // is usable, and it must still be merged.
    write_file(config_file(), "{\"settings\": {\"cluster_radius_m\": \"wide\", \"ai_model\": 7,"
                              " \"ai_agents\": true, \"ai_api_key\": [\"stored-secret-key\"], \"ai_max_tokens\": 100,"
                              " \"private_password\": {\"hash\": \"stored-secret-pw\"}}}");
    // One good value is enough for true; wrong types are skipped one by one and do not reject the
    // file.
    EXPECT_TRUE(ortelo::load_settings());
    EXPECT_EQ(ortelo::S.get("cluster_radius_m"), 30);
    EXPECT_EQ(ortelo::S.get("ai_model"), "kimi-k2.5");
    EXPECT_EQ(ortelo::S.get("ai_agents"), 3);
    EXPECT_EQ(ortelo::S.get("ai_api_key"), "current-secret-key");
    EXPECT_EQ(ortelo::S.get("private_password"), "current-secret-pw");
    EXPECT_EQ(ortelo::S.get("ai_max_tokens"), 100);

    const auto log = run_log();
    // For an ordinary setting the log names both the refused value and the one kept. For the two
    // secret settings below, only the fact may be logged.
    EXPECT_THAT(log, HasSubstr("setting cluster_radius_m has the wrong type (\"wide\"); keeping 30"));
    EXPECT_THAT(log, HasSubstr("setting ai_api_key has the wrong type"));
    EXPECT_THAT(log, HasSubstr("setting private_password has the wrong type"));
    // Both sides are searched for: the secrets held in memory and those in the refused values of
    // the file.
    for (const char* secret : {"current-secret-pw", "current-secret-key", "stored-secret-key", "stored-secret-pw"}) {
        EXPECT_THAT(log, Not(HasSubstr(secret)));
    }
}

TEST_F(ConfigFile, AFileThatIsNoSettingsObjectIsMovedAsideBeforeAnythingIsWritten)
{
    // The first case shows what is at stake: one comma too many makes the text invalid JSON, yet
    // it still holds a key and a path that overwriting would destroy.
    const std::pair<const char*, std::string> cases[] = {
        {"trailing comma", "{\"settings\": {\"ai_api_key\": \"sk-keep-me\",}, \"exiftool_path\": \"/usr/bin/exiftool\"}"},
        {"top level not an object", "[1, 2]"},
        {"not UTF-8 text", "\xff\xfe{\"settings\": {}}"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // Removes what the previous case left, including its moved file, so that the count of four
        // names below holds. The log stays, as this run is still writing to it.
        for (const auto& entry : fs::directory_iterator{ortelo::app_paths().user_data_dir}) {
            if (entry.path().filename() != "log") {
                fs::remove(entry.path());
            }
        }
        write_file(config_file(), text);
        EXPECT_FALSE(ortelo::load_settings());
        // The callback leaves the document as it is, so the result is false and the unreadable
        // file is not moved yet; only a real write moves it.
        EXPECT_FALSE(ortelo::update_config([](ordered_json&) {})) << "a change that changes nothing writes nothing";
        EXPECT_EQ(read_file(config_file()), text) << "reading and unchanged writes leave it in place";

        ortelo::save_settings();
        const auto names = data_folder_names();
        // The sorted names are config.json, config.json.lock, the moved file and log, which puts
        // the moved file at index 2. ASSERT stops here if there are fewer, before that index is
        // used.
        ASSERT_EQ(names.size(), 4U) << ::testing::PrintToString(names);
        EXPECT_THAT(names[2], ::testing::MatchesRegex("config\\.json\\.unreadable-[0-9]{8}-[0-9]{6}"));
        const auto moved = ortelo::app_paths().user_data_dir / names[2];
        EXPECT_EQ(read_file(moved), text) << "kept byte for byte";
        // The failed load left S at its defaults, so the new file is the same as that of a first
        // start.
        EXPECT_EQ(read_file(config_file()), DEFAULTS_FILE);
        EXPECT_THAT(run_log(), HasSubstr("config.json could not be read as settings; it was moved to " + moved.string()));
    }
}

TEST_F(ConfigFile, WritesThatChangeNothingLeaveTheFileAlone)
{
    // These two settings are stored in another form than they are set, so a save that transformed
    // them again could change the file although no setting changed.
    ortelo::S.set("ai_api_key", "sk-unchanged-1");
    ortelo::S.set("private_password", "pw");
    ortelo::save_settings();
    const auto first = read_file(config_file());
    // The inode shows a rewrite even when the new bytes are the same, which comparing the content
    // could not.
    const auto inode = inode_of(config_file());

    ortelo::save_settings();
    ortelo::save_config(ortelo::load_config());
    EXPECT_EQ(inode_of(config_file()), inode) << "the file was written again";
    EXPECT_EQ(read_file(config_file()), first) << "the protected key is not wrapped again";

    ortelo::S.set("cluster_radius_m", 31);
    ortelo::save_settings();
    // A changed setting does cause a write, which proves that the inode check above can notice
    // one.
    EXPECT_NE(inode_of(config_file()), inode);
    // Even in a file that is written anew, an unchanged key keeps its stored text.
    EXPECT_EQ(stored()["settings"]["ai_api_key"], ordered_json::parse(first)["settings"]["ai_api_key"]);
}

TEST_F(ConfigFile, AKeyThatCannotBeUnlockedCountsAsNoKeyAndStaysStoredAsItWas)
{
    ortelo::S.set("ai_api_key", "sk-locked-away");
    ortelo::save_settings();
    // The protected text as stored, which must survive every save made while the key cannot be
    // unlocked.
    const auto locked = stored()["settings"]["ai_api_key"].get<std::string>();
    const auto key_file = ortelo::app_paths().SECRET_KEY_FILE;
    const auto saved_key = read_file(key_file);

    // Two ways to lose the key file, run one after the other: it is gone, or it holds other bytes
    // than those that locked the key.
    const std::pair<const char*, std::function<void()>> losses[] = {
        {"key file missing", [&] { fs::remove(key_file); }},
        {"key file of another user", [&] { testing_kit::write_file(key_file, std::string(32, 'k'), 0600); }},
    };
    for (const auto& [name, lose] : losses) {
        SCOPED_TRACE(name);
        lose();
        ortelo::S.reset_to_defaults();
        // The log grows over both rounds, so its length is noted here and only the part added by
        // this load is searched.
        const auto warnings_before = run_log().size();
        // The load still succeeds: a locked key costs only that one setting.
        EXPECT_TRUE(ortelo::load_settings());
        EXPECT_EQ(ortelo::S.text("ai_api_key"), "") << "never used as the key itself";
        const auto warnings = run_log().substr(warnings_before);
        EXPECT_THAT(warnings, HasSubstr("The stored AI API key cannot be unlocked"));
        // The first and the last occurrence are at the same place, so there is just one. The check
        // above rules out that both searches found nothing.
        EXPECT_EQ(warnings.find("cannot be unlocked"), warnings.rfind("cannot be unlocked")) << "one warning";

        ortelo::S.set("cluster_radius_m", 33);
        ortelo::save_settings();
        // S holds an empty key at this point. Writing that out would destroy the stored key for
        // good, so the save has to carry the locked text over.
        EXPECT_EQ(stored()["settings"]["ai_api_key"], locked) << "never wrapped again";
        EXPECT_EQ(stored()["settings"]["cluster_radius_m"], 33);
    }

    // With its key file back, the key works again.
    testing_kit::write_file(key_file, saved_key, 0600);
    ortelo::S.reset_to_defaults();
    EXPECT_TRUE(ortelo::load_settings());
    EXPECT_EQ(ortelo::S.text("ai_api_key"), "sk-locked-away");
}

TEST_F(ConfigFile, ADamagedKeyFileIsMovedAsideWhenANewKeyIsSaved)
{
    const auto key_file = ortelo::app_paths().SECRET_KEY_FILE;
    testing_kit::write_file(key_file, "half a key", 0600);
    ortelo::S.set("ai_api_key", "sk-new-key");
    // Protecting the new key needs a usable key file, so this save moves the damaged one aside and
    // puts a good one in its place. The load below proves that the two fit together.
    ortelo::save_settings();
    ortelo::S.reset_to_defaults();
    EXPECT_TRUE(ortelo::load_settings());
    EXPECT_EQ(ortelo::S.text("ai_api_key"), "sk-new-key");
    const auto names = data_folder_names();
    // The name ends in a part that varies from run to run, so the file is found by its prefix.
    const auto damaged = std::find_if(names.begin(), names.end(), [](const std::string& n) {
        return n.starts_with("secret.key.damaged-");
    });
    ASSERT_NE(damaged, names.end()) << ::testing::PrintToString(names);
    EXPECT_EQ(read_file(ortelo::app_paths().user_data_dir / *damaged), "half a key");
    EXPECT_THAT(run_log(), HasSubstr("The key file that protects the AI API key was damaged; it was moved to"));
}

TEST_F(ConfigFile, TheAiKeyIsStoredProtectedAndAPlainKeyIsTakenAsItIs)
{
    // A key in plain text is accepted by the load; the next save turns it into the protected form.
    write_file(config_file(), "{\"settings\": {\"ai_api_key\": \"sk-plain-123\"}}");
    EXPECT_TRUE(ortelo::load_settings());
    EXPECT_EQ(ortelo::S.text("ai_api_key"), "sk-plain-123");

    ortelo::save_settings();
    const auto text = read_file(config_file());
    EXPECT_THAT(text, Not(HasSubstr("sk-plain-123")));
    // The plain text being absent is not enough, since an empty value would pass that too; the
    // stored text must also be recognised as protected.
    EXPECT_TRUE(platform::SecretBox::looks_protected(stored()["settings"]["ai_api_key"].get<std::string>()));

    ortelo::S.reset_to_defaults();
    EXPECT_TRUE(ortelo::load_settings());
    EXPECT_EQ(ortelo::S.text("ai_api_key"), "sk-plain-123");
}

TEST_F(ConfigFile, APlainPasswordIsStoredAsItsHash)
{
    ortelo::S.set("private_password", "open sesame");
    ortelo::save_settings();
    const auto stored_password = stored()["settings"]["private_password"].get<std::string>();
    EXPECT_TRUE(platform::verify_password("open sesame", stored_password));
    // The save puts the hash into S as well. S then no longer holds the plain password, and the
    // next save finds a hash there.
    EXPECT_EQ(ortelo::S.text("private_password"), stored_password);

    ortelo::save_settings(); // a hash is not hashed again
    EXPECT_EQ(stored()["settings"]["private_password"], stored_password);
}

TEST_F(ConfigFile, NonFiniteNumbersAreRefusedAndTheFileStays)
{
    ortelo::save_settings();
    // JSON has no form for NaN, and the JSON library would write it as null, so the save must
    // refuse it.
    ortelo::S.set("cluster_radius_m", std::numeric_limits<double>::quiet_NaN());
    // The exception has to come before the file is touched: the good file written above must still
    // be there, byte for byte.
    EXPECT_THROW(ortelo::save_settings(), std::domain_error);
    EXPECT_EQ(read_file(config_file()), DEFAULTS_FILE);
}

TEST_F(ConfigFile, SaveAppliesTheDerivedValues)
{
    ortelo::S.set("cache_radius_m", 100);
    ortelo::S.set("custom_poi_radius_m", 75);
    ortelo::S.set("cluster_radius_m", 12.5);
    ortelo::save_settings();
    // The literal is 100 / 111000 as a double. The values are compared exactly, so a change in how
    // the quotient is computed can fail this test.
    EXPECT_EQ(ortelo::DEGREE_OFFSET.load(), 0.0009009009009009009);
    EXPECT_EQ(ortelo::CUSTOM_POI_RADIUS_M.load(), 75);
    EXPECT_EQ(ortelo::CLUSTER_RADIUS_M.load(), 12.5);
}
