#include "suite/exiftool/exiftool_batch.hpp"

#include "platform/utf8.hpp"
#include "suite/exiftool/exiftool_runner.hpp"
#include "platform/text.hpp"

#include <charconv>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace suite {

namespace {

using Clock = std::chrono::steady_clock;

// How long close() waits for ExifTool to end by itself.
constexpr std::chrono::seconds CLOSE_WAIT{5};

// Returns the number of a numbered end marker "{readyN}", or nothing for any other text.
std::optional<std::uint64_t> marker_number(std::string_view marker) noexcept
{
    constexpr std::string_view head = "{ready";
    if (marker.size() < head.size() + 2 || marker.back() != '}') {
        return std::nullopt;
    }
    const std::string_view digits = marker.substr(head.size(), marker.size() - head.size() - 1);
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return number;
}

// Returns the lines joined by "\n".
std::string join_lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += lines[i];
    }
    return text;
}

} // namespace

ExiftoolBatch::ExiftoolBatch(std::string et_path, std::vector<std::string> start_args, LeftoverTiming leftover)
    : et_path_{std::move(et_path)}, start_args_{std::move(start_args)}, leftover_{std::move(leftover)}
{
    const std::lock_guard held{lock_};
    _start();
}

ExiftoolBatch::~ExiftoolBatch()
{
    close();
}

void ExiftoolBatch::_start()
{
    if (proc_) {
        proc_->kill();
        proc_.reset();
    }
    pending_.clear();
    stream_ended_ = false;
    try {
        std::vector<std::string> argv{et_path_};
        argv.insert(argv.end(), start_args_.begin(), start_args_.end());
        for (const char* arg : {"-stay_open", "True", "-@", "-", "-common_args", "-charset", "utf8"}) {
            argv.emplace_back(arg);
        }
        proc_.emplace(std::move(argv), platform::SpawnOptions{.stdin_pipe = true, .working_dir = {}});
    } catch (const std::system_error& error) {
        throw ExiftoolStartError{error.what()};
    }
}

int ExiftoolBatch::process_id() const
{
    const std::lock_guard held{lock_};
    return proc_ ? proc_->pid() : -1;
}

std::string ExiftoolBatch::execute(const ExiftoolArgs& args, std::chrono::milliseconds timeout)
{
    return _execute(args, timeout, false).out;
}

BatchReply ExiftoolBatch::execute_reply(const ExiftoolArgs& args, std::chrono::milliseconds timeout)
{
    return _execute(args, timeout, true);
}

BatchReply ExiftoolBatch::_execute(const ExiftoolArgs& args, std::chrono::milliseconds timeout, bool with_errors)
{
    if (args.channel() != ArgumentChannel::argument_file) {
        throw std::invalid_argument("the persistent ExifTool takes arguments built for lines");
    }
    clear_leftover_temps(args, leftover_, {});
    const std::lock_guard held{lock_};
    if (closed_) {
        throw std::logic_error("the ExifTool process is closed");
    }
    if (!proc_) {
        _start();
    }
    const std::uint64_t first_number = next_number_;
    std::string request;
    const std::size_t command_count = args.commands().size();
    for (std::size_t i = 0; i < command_count; ++i) {
        const auto& command = args.commands()[i];
        if (command.empty() && !(with_errors && i + 1 == command_count)) {
            request += '\n';
        }
        for (const auto& arg : command) {
            request += arg;
            request += '\n';
        }
        if (with_errors && i + 1 == command_count) {
            request += "-echo4\n{ready" + std::to_string(next_number_) + "}\n";
        }
        request += "-execute" + std::to_string(next_number_++) + "\n";
    }
    const std::uint64_t last_number = next_number_ - 1;

    BatchReply timed_out{std::string{EXIFTOOL_TIMEOUT_REPLY}, {}};
    if (stream_ended_ || !proc_->write_stdin(request)) {
        _start();
        return timed_out;
    }
    std::string err;
    auto reply = _read_reply(first_number, last_number, Clock::now() + timeout, with_errors ? &err : nullptr);
    if (!reply) {
        _start();
        return timed_out;
    }
    return BatchReply{std::move(*reply), name_other_writers(err)};
}

std::optional<std::string> ExiftoolBatch::_read_reply(std::uint64_t first_number, std::uint64_t last_number,
                                                      Clock::time_point deadline, std::string* err_out)
{
    const std::string err_marker = "{ready" + std::to_string(last_number) + "}";
    std::vector<std::string> lines;
    bool complete = false;
    // Takes one line; returns true when it is the end marker of this request.
    const auto take_line = [&](std::string line) {
        // Output that ends without a line break ("-b") has the marker glued to its last line.
        if (const auto at = line.rfind("{ready"); at != std::string::npos && at > 0) {
            const auto glued = marker_number(platform::trim(std::string_view{line}.substr(at)));
            if (glued && *glued >= first_number && *glued <= last_number) {
                lines.push_back(line.substr(0, at));
                line.erase(0, at);
            }
        }
        const std::string_view trimmed = platform::trim(line);
        if (!trimmed.starts_with("{ready")) {
            lines.push_back(std::move(line));
            return false;
        }
        const auto number = marker_number(trimmed);
        if (number && *number < first_number) {
            // The end of a request abandoned earlier: what came before it is not ours.
            lines.clear();
            return false;
        }
        if (number && *number < last_number) {
            return false; // between two commands of this request
        }
        return true;
    };
    // Cuts complete lines off the front of the buffer; returns true once the reply is complete.
    const auto scan = [&](std::string& buffer) {
        if (complete) {
            return true;
        }
        std::size_t start = 0;
        while (!complete) {
            const auto end = buffer.find_first_of("\r\n", start);
            if (end == std::string::npos) {
                break;
            }
            std::size_t next = end + 1;
            if (buffer[end] == '\r') {
                if (end + 1 == buffer.size()) {
                    break; // an LF may follow
                }
                if (buffer[end + 1] == '\n') {
                    next = end + 2;
                }
            }
            complete = take_line(platform::decode_utf8_lenient(std::string_view{buffer}.substr(start, end - start)));
            start = next;
        }
        buffer.erase(0, start);
        return complete;
    };

    std::string err;
    // With err_out, the reply is complete once standard error has brought its marker too.
    const auto done = [&](std::string& buffer) {
        return scan(buffer) && (err_out == nullptr || err.find(err_marker) != std::string::npos);
    };
    if (proc_->read_until(pending_, err, done, deadline)) {
        if (err_out != nullptr) {
            std::string_view text{err};
            text = text.substr(0, text.find(err_marker));
            // Error text of an earlier request that was still on its way is not ours.
            if (const auto earlier = text.rfind("{ready"); earlier != std::string_view::npos) {
                const auto line_end = text.find('\n', earlier);
                text = line_end == std::string_view::npos ? std::string_view{} : text.substr(line_end + 1);
            }
            *err_out = platform::decode_utf8_lenient(platform::trim(text));
        }
        return join_lines(lines);
    }
    if (Clock::now() >= deadline) {
        return std::nullopt;
    }
    // ExifTool ended: hand back what came, the last line even without its line end.
    stream_ended_ = true;
    std::string_view rest{pending_};
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) {
        rest.remove_suffix(1);
    }
    if (!rest.empty() && !platform::trim(rest).starts_with("{ready")) {
        lines.push_back(platform::decode_utf8_lenient(rest));
    }
    pending_.clear();
    return join_lines(lines);
}

void ExiftoolBatch::close() noexcept
{
    try {
        const std::lock_guard held{lock_};
        if (closed_) {
            return;
        }
        closed_ = true;
        if (!proc_) {
            return;
        }
        const bool asked = !stream_ended_ && proc_->write_stdin("-stay_open\nFalse\n");
        proc_->close_stdin();
        if (!asked || !proc_->wait_until(Clock::now() + CLOSE_WAIT)) {
            proc_->kill();
        }
        proc_.reset();
    } catch (...) {
        // Closing must not fail; the process dies with its object at the latest.
    }
}

} // namespace suite
