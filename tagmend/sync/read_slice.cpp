#include "tagmend/sync/read_slice.hpp"

#include "suite/exiftool/exact_json.hpp"
#include "suite/exiftool/photo_paths.hpp"
#include "tagmend/engine/et_run.hpp"
#include "tagmend/engine/metadata_reader.hpp"

#include <set>
#include <stdexcept>

namespace tagmend {

namespace {

// Runs the request once as its own ExifTool process and returns what it printed.
std::string run_one_shot(const std::vector<std::string>& options, const std::vector<std::string>& files,
                         const ReadChannel& channel)
{
    suite::ExiftoolArgs args{suite::ArgumentChannel::command_line};
    args.option("-charset").option("utf8");
    for (const auto& option : options) {
        args.option(option);
    }
    for (const auto& file : files) {
        args.file(file);
    }
    const auto timeout = batch_read_timeout(files.size());
    ExiftoolLocator own_locator;
    ExiftoolLocator& locator = channel.locator != nullptr ? *channel.locator : own_locator;
    if (!channel.config) {
        return et_run(locator, args, timeout);
    }
    // "-config" must come first on ExifTool's command line, before et_run's "-P".
    const std::string program = require_exiftool(locator);
    const suite::ExiftoolRunner runner{suite::ExiftoolProfile{
        .program = [program] { return program; },
        .file_head = {},
        .command_line_head = {"-config", channel.config->string(), "-P"},
        .default_timeout = timeout,
        .log = stderr_log(),
    }};
    return runner.run_command_line(args, timeout).out;
}

// Returns the request's reply through the persistent process.
std::string run_persistent(const std::vector<std::string>& options, const std::vector<std::string>& files,
                           suite::ExiftoolBatch& batch)
{
    suite::ExiftoolArgs args;
    for (const auto& option : options) {
        args.option(option);
    }
    for (const auto& file : files) {
        args.file(file);
    }
    std::string reply = batch.execute(args, batch_read_timeout(files.size()));
    if (reply == suite::EXIFTOOL_TIMEOUT_REPLY) {
        throw std::runtime_error("exiftool timeout");
    }
    return reply;
}

} // namespace

SliceAnswer read_slice(const std::vector<std::string>& options, const std::vector<std::string>& paths,
                       const ReadChannel& channel, const suite::ExiftoolLog& log)
{
    SliceAnswer answer;
    const suite::PhotoPaths checked = suite::prepare_photo_paths(paths, log);
    answer.unread = checked.refused;
    answer.skipped = checked.skipped;
    const std::vector<std::string> files = checked.for_tool();
    if (files.empty()) {
        return answer;
    }
    const std::string reply =
        channel.et_batch != nullptr ? run_persistent(options, files, *channel.et_batch) : run_one_shot(options, files, channel);
    std::set<std::string> answered;
    if (reply.find_first_not_of(" \t\r\n") != std::string::npos) {
        const nlohmann::json list = suite::parse_exiftool_json(reply);
        if (!list.is_array()) {
            throw std::runtime_error("ExifTool's answer is not a JSON list");
        }
        std::map<std::string, nlohmann::json> by_source;
        for (const auto& object : list) {
            if (!object.is_object()) {
                throw std::runtime_error("ExifTool's answer holds an element that is not an object");
            }
            const auto source = suite::member_text(object, "SourceFile");
            if (source && !source->empty()) {
                by_source[*source] = object;
            }
        }
        for (const auto& path : checked.usable) {
            const auto it = by_source.find(path.for_tool);
            if (it != by_source.end()) {
                answer.objects[path.given] = it->second;
                answered.insert(path.given);
            }
        }
    }
    for (const auto& path : checked.usable) {
        if (!answered.contains(path.given)) {
            answer.unread.push_back(path.given);
        }
    }
    return answer;
}

} // namespace tagmend
