// The thumbnail worker processes: the frames between the pool and a worker, the real worker
// program making the same files as the generator in this process, and workers that die, stay
// silent or cannot be started.
#include "suite/thumbnails/thumbnail_generator.hpp"
#include "suite/thumbnails/thumbnail_key.hpp"
#include "tagmend/engine/thumb_processes.hpp"
#include "tagmend/engine/thumb_worker_frames.hpp"
#include "testing/file_io.hpp"
#include "testing/photo_fixtures.hpp"
#include "testing/raw_file.hpp"
#include "testing/real_files.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>
#include <vips/vips8>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tagmend::FrameRead;

// The worker program as the build makes it.
const fs::path WORKER = fs::path{SUITE_BINARY_DIR} / "bin" / tagmend::THUMBNAILER_PROGRAM;

TEST(ThumbWorkerFrames, RequestsAndRepliesComeBackWholeFromEveryCutAndDamageIsTold)
{
    struct Case {
        std::string name;
        std::string path;
        std::vector<int> widths;
    };
    const std::vector<Case> cases{
        {"plain", "/photos/a.jpg", {300, 600}},
        {"line break, NUL and a byte that is not UTF-8", std::string{"/p/a\nb\0c\xFF.jpg", 13}, {300}},
        {"no width", "/p/x.jpg", {}},
        {"empty path", "", {600, 300, 600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string frame = tagmend::request_frame(c.path, c.widths);
        for (std::size_t cut = 0; cut < frame.size(); ++cut) {
            std::string part = frame.substr(0, cut);
            tagmend::ThumbRequest request;
            ASSERT_EQ(tagmend::read_request(part, request), FrameRead::partial) << "cut at " << cut;
            ASSERT_EQ(part.size(), cut) << "a partial frame is left in place";
        }
        std::string two = frame + frame;
        tagmend::ThumbRequest request;
        ASSERT_EQ(tagmend::read_request(two, request), FrameRead::whole);
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(request.widths, c.widths);
        EXPECT_EQ(two, frame) << "only the first frame is taken";

        // Every other width written; of the rest, every other one made but refused by a full disk.
        std::vector<bool> made(c.widths.size());
        std::vector<int> errors(c.widths.size(), 0);
        for (std::size_t i = 0; i < made.size(); ++i) {
            made[i] = i % 2 == 0;
            errors[i] = i % 4 == 1 ? ENOSPC : 0;
        }
        std::string reply = tagmend::reply_frame(made, errors);
        std::vector<bool> read;
        std::vector<int> read_errors;
        std::string first = reply.substr(0, reply.size() - 1);
        if (!made.empty()) {
            EXPECT_EQ(tagmend::read_reply(first, made.size(), read, &read_errors), FrameRead::partial);
        }
        ASSERT_EQ(tagmend::read_reply(reply, made.size(), read, &read_errors), FrameRead::whole);
        EXPECT_EQ(read, made);
        EXPECT_EQ(read_errors, errors);
        EXPECT_TRUE(reply.empty());
    }

    std::string too_long = tagmend::request_frame(std::string(tagmend::THUMB_FRAME_MAX_PATH + 1, 'a'), std::vector{300});
    tagmend::ThumbRequest request;
    EXPECT_EQ(tagmend::read_request(too_long, request), FrameRead::damaged);
    std::string too_many = tagmend::request_frame("/p.jpg", std::vector<int>(tagmend::THUMB_FRAME_MAX_WIDTHS + 1, 300));
    EXPECT_EQ(tagmend::read_request(too_many, request), FrameRead::damaged);
    std::vector<bool> read;
    std::string other_count = tagmend::reply_frame({true, false, true});
    EXPECT_EQ(tagmend::read_reply(other_count, 2, read), FrameRead::damaged);
    std::string bad_flag = tagmend::reply_frame({true});
    bad_flag[sizeof(std::uint32_t)] = 'x';
    EXPECT_EQ(tagmend::read_reply(bad_flag, 1, read), FrameRead::damaged);
    std::string error_beside_a_file = tagmend::reply_frame({true}, {ENOSPC});
    EXPECT_EQ(tagmend::read_reply(error_beside_a_file, 1, read), FrameRead::damaged);
}

class ThumbProcessesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_kit::start_vips();
        thumbs = folder.path() / "thumbs";
        fs::create_directories(thumbs);
    }

    // Returns a program (a script) that runs `body`.
    fs::path program(const std::string& name, const std::string& body)
    {
        return testing_kit::write_file(folder.path() / name, "#!/bin/sh\n" + body + "\n", 0755);
    }

    testing_kit::TempFolder folder;
    fs::path thumbs;
};

TEST_F(ThumbProcessesTest, TheWorkerProgramWritesWhatTheGeneratorMakesHere)
{
    ASSERT_TRUE(fs::is_regular_file(WORKER)) << WORKER;
    testing_kit::PhotoSpec turned;
    turned.width = 800;
    turned.height = 600;
    turned.orientation = 6;
    testing_kit::PhotoSpec previewed;
    previewed.width = 1600;
    previewed.height = 1200;
    previewed.exif_thumbnail = true;
    previewed.orientation = 3;
    testing_kit::PhotoSpec small;
    small.width = 160;
    small.height = 120;
    testing_kit::PhotoSpec png;
    png.format = testing_kit::PhotoFormat::Png;
    png.width = 900;
    png.height = 500;
    png.orientation = 8;
    const fs::path photos = folder.path() / "photos";
    fs::create_directories(photos);
    const std::vector<fs::path> files{
        // First: a fresh worker's first photo being raw once met a library not started yet.
        testing_kit::make_raw_file(photos, "raw.dng", {.orientation = 6, .previews = {{120, 160}, {600, 800}}}),
        testing_kit::make_photo(photos, "turned.jpg", turned),
        testing_kit::make_photo(photos, "previewed.jpg", previewed),
        testing_kit::make_photo(photos, "small.jpg", small),
        testing_kit::make_photo(photos, "p.png", png),
        testing_kit::copy_real_file("phone-heic-with-gps.heic", photos, "gps.heic"),
        testing_kit::write_file(photos / "damaged.jpg", std::string{"\xFF\xD8\xFF\xE0 not a photo"}),
        photos / "missing.jpg",
    };
    const std::vector<int> widths{300, 600};
    tagmend::ThumbProcesses processes{WORKER, thumbs};
    // Each photo but the last is asked with the next one handed over ahead, as the pool asks.
    std::vector<std::string> paths;
    for (const auto& file : files) {
        paths.push_back(file.string());
    }
    for (std::size_t at = 0; at < files.size(); ++at) {
        const auto& file = files[at];
        SCOPED_TRACE(file.filename().string());
        std::optional<tagmend::ThumbAsk> next;
        if (at + 1 < files.size()) {
            next.emplace(tagmend::ThumbAsk{paths[at + 1], widths});
        }
        const auto written = processes.make(file.string(), widths, next);
        ASSERT_TRUE(written.has_value()) << "the worker program could not be started";
        const auto here = suite::generate_thumbnails(file.string(), widths);
        ASSERT_EQ(written->size(), widths.size());
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const fs::path made = thumbs / suite::thumb_cache_key(file.string(), widths[i]);
            EXPECT_EQ((*written)[i], here[i].has_value()) << widths[i];
            EXPECT_EQ(fs::exists(made), here[i].has_value()) << widths[i];
            if (here[i] && fs::exists(made)) {
                // The worker resizes with the library's vector code, which stays off here: the same
                // picture, a level or two apart at most where it was resized.
                const std::string bytes = testing_kit::read_file(made);
                const auto theirs = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
                const auto ours = vips::VImage::new_from_buffer(here[i]->jpeg.data(), here[i]->jpeg.size(), "");
                ASSERT_EQ(theirs.width(), ours.width()) << widths[i];
                ASSERT_EQ(theirs.height(), ours.height()) << widths[i];
                ASSERT_EQ(theirs.bands(), ours.bands()) << widths[i];
                EXPECT_LT((theirs.cast(VIPS_FORMAT_FLOAT) - ours.cast(VIPS_FORMAT_FLOAT)).abs().avg(), 1.0) << widths[i];
            }
        }
    }
    // Only the thumbnails themselves are left: every file was written under a temporary name
    // and renamed.
    for (const auto& entry : fs::directory_iterator{thumbs}) {
        EXPECT_TRUE(suite::is_thumbnail_file_name(entry.path().filename().string())) << entry.path();
    }
}

TEST_F(ThumbProcessesTest, AWorkerThatDiesOrStaysSilentCostsOnlyItsPhotoAndAMissingProgramLeavesTheWorkToTheCaller)
{
    const std::vector<int> widths{300, 600};
    {
        // Ends at once, answering nothing: each photo gets a new worker, which ends as well, also
        // when the next photo was handed to it ahead.
        tagmend::ThumbProcesses processes{program("dies", "exit 3"), thumbs};
        for (int photo = 0; photo < 3; ++photo) {
            const std::string next = "/photos/" + std::to_string(photo + 1) + ".jpg";
            EXPECT_EQ(processes.make("/photos/" + std::to_string(photo) + ".jpg", widths,
                                     tagmend::ThumbAsk{next, widths}),
                      (std::vector<bool>{false, false}));
        }
    }
    {
        // Never answers: ended once its time has passed.
        tagmend::ThumbProcesses processes{program("silent", "exec sleep 60"), thumbs, 300ms};
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(processes.make("/photos/a.jpg", widths), (std::vector<bool>{false, false}));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    }
    {
        // Answers out of step: a reply of another length ends it.
        tagmend::ThumbProcesses processes{program("garbled", "printf 'xxxxxxxxxx'; exec sleep 60"), thumbs, 10s};
        EXPECT_EQ(processes.make("/photos/a.jpg", widths), (std::vector<bool>{false, false}));
    }
    tagmend::ThumbProcesses missing{folder.path() / "no-such-program", thumbs};
    missing.start_idle(4);
    EXPECT_EQ(missing.make("/photos/a.jpg", widths), std::nullopt);
    EXPECT_EQ(missing.make("/photos/b.jpg", widths), std::nullopt);
    EXPECT_TRUE(fs::is_empty(thumbs));
}

TEST_F(ThumbProcessesTest, ProcessesStartedAheadServeTheFirstPhotosAndNoneMoreStart)
{
    // Each start of the worker leaves a line in `starts`.
    const fs::path starts = folder.path() / "starts";
    const fs::path counted = program("counted", "echo started >> '" + starts.string() + "'\nexec '" + WORKER.string() + "' \"$@\"");
    testing_kit::PhotoSpec spec;
    spec.width = 800;
    spec.height = 600;
    const fs::path photo = testing_kit::make_photo(folder.path(), "photo.jpg", spec);
    const std::vector<int> widths{300, 600};
    tagmend::ThumbProcesses processes{counted, thumbs};
    processes.start_idle(2);
    processes.start_idle(2);  // as many are running already
    std::vector<std::thread> threads;
    std::vector<std::optional<std::vector<bool>>> written(2);
    for (std::size_t i = 0; i < written.size(); ++i) {
        threads.emplace_back([&, i] { written[i] = processes.make(photo.string(), widths); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& answer : written) {
        EXPECT_EQ(answer, (std::vector<bool>{true, true}));
    }
    EXPECT_EQ(testing_kit::read_file(starts), "started\nstarted\n");
}

} // namespace
