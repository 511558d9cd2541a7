// Every write of the photo browser that leaves a cache row, over real photos with the real
// ExifTool and a real imagecache.db, while another program (the real ExifTool run as such a
// program runs it) writes the same photo: after the page's read, between the write's own read and
// its write, or right after the write. The page is shown what the photo holds, and a new start
// opening the cache takes a row only when it says what the photo holds.
#include "vistaro/host/tests/host_fixture.hpp"

#include "suite/photo_markers.hpp"
#include "testing/exiftool_cli.hpp"
#include "testing/fake_exiftool.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/tag_reader.hpp"
#include "vistaro/store/metadata_cache.hpp"

#include <functional>
#include <ostream>
#include <optional>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using testing_kit::read_list;
using testing_kit::read_tag;
using vistaro::testing::HostTest;
using vistaro::testing::pushes;
using Keywords = std::vector<std::string>;

// When the other program writes the photo.
enum class Moment {
    after_the_page_read,  // after the folder was read, before the user's action
    before_the_write,     // after the action's own read, just before its write
    after_the_write,      // right after the action's write, before the browser goes on
};

// Returns the moment's name.
std::string name_of(Moment moment)
{
    switch (moment) {
    case Moment::after_the_page_read:
        return "AfterThePageRead";
    case Moment::before_the_write:
        return "BeforeTheWrite";
    case Moment::after_the_write:
        return "AfterTheWrite";
    }
    return "Unknown";
}

// Prints the moment by name in test output.
void PrintTo(Moment moment, std::ostream* out)
{
    *out << name_of(moment);
}

// Returns the moment's name, for the test's name.
std::string moment_name(const ::testing::TestParamInfo<Moment>& info)
{
    return name_of(info.param);
}

// The other program's write: a city of its own, the file time moved on as it leaves it.
std::vector<std::string> other_program_args(const fs::path& photo)
{
    return {"-IPTC:City=Lyon", "-XMP-photoshop:City=Lyon", photo.string()};
}

class RowsAfterWrites : public HostTest, public ::testing::WithParamInterface<Moment> {
protected:
    // Makes the other program write `photo` at this test's moment of the action that follows:
    // now, or through the ExifTool the browser runs next (a stand-in that writes beside the real
    // ExifTool's first write).
    void other_program_writes(const fs::path& photo, const std::string& name)
    {
        if (GetParam() == Moment::after_the_page_read) {
            std::vector<std::string> args = other_program_args(photo);
            args.insert(args.begin(), "-q");
            const auto run = testing_kit::run_exiftool(args);
            ASSERT_EQ(run.exit_code, 0) << run.err;
            use_exiftool(testing_kit::exiftool_program());
            return;
        }
        const auto when = GetParam() == Moment::before_the_write ? testing_kit::Meddling::before_the_write
                                                                 : testing_kit::Meddling::after_the_write;
        use_exiftool(testing_kit::make_meddling_exiftool(tools.path(), "exiftool-" + name, other_program_args(photo), when));
    }

    // Makes the browser run `program` as its ExifTool from now on, as config.json names it.
    void use_exiftool(const fs::path& program)
    {
        testing_kit::write_file(data.path() / "config.json", json{{"exiftool_path", program.string()}}.dump());
        startup->exiftool().init_exiftool();
    }

    // Returns the record of `idx` in the last push to the page that holds it, or null.
    [[nodiscard]] ordered_json last_pushed(long long idx) const
    {
        ordered_json found;
        for (const auto& push : pushes(page->scripts())) {
            for (const auto& record : push[0]) {
                if (record["idx"] == idx) {
                    found = record;
                }
            }
        }
        return found;
    }

    testing_kit::TempFolder tools;
};

TEST_P(RowsAfterWrites, EachWriteStoresWhatThePhotoHoldsAndThePageShowsIt)
{
    struct Action {
        const char* name;
        // Runs the action on the photo at `idx` and returns the record the page was given
        // (null when the action gives none).
        std::function<ordered_json(long long idx)> run;
        // Checks the written photo (and the record given) hold what the action wrote.
        std::function<void(const fs::path& photo, const suite::ImageMeta& record)> wrote;
        bool stores_row = true; // the action leaves a cache row
    };
    const auto painted = [&](const char* method, json args, long long idx) {
        const auto answer = api->methods().call(method, args);
        EXPECT_FALSE(answer.error) << answer.error.value_or("");
        EXPECT_EQ(answer.value.dump(), R"({"updated":1,"errors":[]})");
        return last_pushed(idx);
    };
    const std::vector<Action> actions{
        {"rating",
         [&](long long idx) {
             const auto answer = api->methods().call("set_rating", json::array({idx, 4}));
             EXPECT_FALSE(answer.error) << answer.error.value_or("");
             return last_pushed(idx);
         },
         [](const fs::path& photo, const suite::ImageMeta& record) {
             EXPECT_EQ(read_tag(photo, "XMP-xmp:Rating"), "4");
             EXPECT_EQ(record.rating, 4);
         }},
        {"viewer",
         [&](long long idx) {
             ordered_json body = {{"poi", nullptr}, {"country", nullptr}, {"state", nullptr}, {"city", nullptr},
                                  {"sublocation", nullptr}, {"description", "Edited"}, {"keywords", nullptr}};
             ordered_json reply = api->save_viewer_fields(idx, body);
             EXPECT_FALSE(reply.contains("error")) << reply.dump();
             return reply;
         },
         [](const fs::path& photo, const suite::ImageMeta& record) {
             EXPECT_EQ(read_tag(photo, "XMP-dc:Description"), "Edited");
             EXPECT_EQ(record.description, "Edited");
         }},
        {"lightbox",
         [&](long long idx) {
             EXPECT_TRUE(api->save_image_edits(idx, std::nullopt, Keywords{"sea", "added"}));
             return api->get_image_info(idx);
         },
         [](const fs::path& photo, const suite::ImageMeta& record) {
             EXPECT_EQ(read_list(photo, "IPTC:Keywords"), (Keywords{"sea", "added"}));
             EXPECT_EQ(record.keywords, (Keywords{"sea", "added"}));
         }},
        {"location-painter",
         [&](long long idx) {
             return painted("paint_location", json::array({json::array({idx}), {{"country", "France"}}}), idx);
         },
         [](const fs::path& photo, const suite::ImageMeta& record) {
             EXPECT_EQ(read_tag(photo, "XMP-photoshop:Country"), "France");
             EXPECT_EQ(record.country, "France");
         }},
        {"keyword-painter-append",
         [&](long long idx) { return painted("paint_keywords", json::array({json::array({idx}), {"sunset"}}), idx); },
         [](const fs::path& photo, const suite::ImageMeta& record) {
             EXPECT_EQ(read_list(photo, "XMP-dc:Subject"), (Keywords{"sea", "sunset"}));
             EXPECT_EQ(record.keywords, (Keywords{"sea", "sunset"}));
         }},
        {"keyword-painter-replace",
         [&](long long idx) {
             return painted("paint_keywords", json::array({json::array({idx}), {"x"}, "replace"}), idx);
         },
         [](const fs::path& photo, const suite::ImageMeta& record) {
             EXPECT_EQ(read_list(photo, "XMP-dc:Subject"), Keywords{"x"});
             EXPECT_EQ(record.keywords, Keywords{"x"});
         }},
        {"personal-tag",
         [&](long long idx) { return painted("toggle_personal", json::array({json::array({idx}), true}), idx); },
         [](const fs::path& photo, const suite::ImageMeta& record) {
             EXPECT_EQ(read_tag(photo, "XMP-xmp:Label"), "private");
             EXPECT_EQ(record.personal, 1);
         }},
        {"ai-skip",
         [&](long long idx) {
             EXPECT_TRUE(api->toggle_skip_ai(idx, true));
             return ordered_json{};
         },
         [](const fs::path& photo, const suite::ImageMeta&) {
             EXPECT_NE(read_tag(photo, "XMP-photoshop:Instructions").value_or("").find(suite::AI_SKIP_MARKER), std::string::npos);
         },
         false},
    };
    std::vector<fs::path> shots;
    for (const Action& action : actions) {
        shots.push_back(testing_kit::make_photo(
            photos.path(), std::string{action.name} + ".jpg",
            {.tags = {{"IPTC:City", "Paris"}, {"XMP-photoshop:City", "Paris"}, {"IPTC:Keywords", "sea"},
                      {"XMP-dc:Subject", "sea"}, {"XMP-xmp:Rating", "2"}}}));
    }
    open_and_finish(photos.path());
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const Action& action = actions[i];
        const fs::path& photo = shots[i];
        SCOPED_TRACE(action.name);
        const auto idx = static_cast<long long>(index_of(photo));
        ASSERT_EQ(api->get_image_info(idx)["city"], "Paris");

        other_program_writes(photo, action.name);
        const ordered_json given = action.run(idx);
        ASSERT_EQ(read_tag(photo, "XMP-photoshop:City"), "Lyon") << "the other program did not write";
        ASSERT_EQ(read_tag(photo, "IPTC:City"), "Lyon");
        const auto shown = store->current()->record(static_cast<std::size_t>(idx));
        ASSERT_TRUE(shown.has_value());
        action.wrote(photo, shown->meta);
        if (action.stores_row) {
            EXPECT_EQ(shown->meta.city, "Lyon");
            EXPECT_EQ(api->get_image_info(idx)["city"], "Lyon");
            EXPECT_EQ(given["city"], "Lyon") << given.dump();
        }

        // A new start opens the cache and takes the photo's row only when it holds what the photo holds.
        const auto reopened = vistaro::open_metadata_cache(data.path());
        vistaro::ImageStore next{*startup, reopened.get()};
        ASSERT_EQ(next.scan(photos.path(), false), actions.size());
        const auto list = next.current();
        const auto record = list->record(list->index_of(photo.string()).value());
        ASSERT_TRUE(record.has_value());
        if (action.stores_row) {
            EXPECT_TRUE(record->meta_loaded) << "the row written after the write was dropped";
        }
        if (record->meta_loaded) {
            EXPECT_EQ(record->meta.city, "Lyon");
            action.wrote(photo, record->meta);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AnotherProgramWrites, RowsAfterWrites,
                         ::testing::Values(Moment::after_the_page_read, Moment::before_the_write, Moment::after_the_write),
                         moment_name);

} // namespace
