#pragma once

#include "platform/child_process.hpp"
#include "suite/exiftool/exiftool_args.hpp"
#include "suite/exiftool/leftover_temp.hpp"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace suite {

// What ExiftoolBatch::execute returns when the reply did not come in time or the request could
// not be written; the process has then been restarted.
inline constexpr std::string_view EXIFTOOL_TIMEOUT_REPLY = "[TIMEOUT]";

// How long a request to the persistent process may take unless the caller says otherwise.
inline constexpr std::chrono::milliseconds EXIFTOOL_BATCH_TIMEOUT{std::chrono::seconds{30}};

// What the persistent process printed for one request.
struct BatchReply {
    std::string out; // standard output lines joined by "\n", or EXIFTOOL_TIMEOUT_REPLY
    std::string err; // standard error lines of the request joined by "\n"
};

// One ExifTool kept running in its stay-open mode ("-stay_open True -@ - -common_args -charset
// utf8", no "-P"), so a run pays ExifTool's start-up once. Requests are answered one at a time:
// each command's arguments go one per line, exactly as ExiftoolArgs built them (values that a
// line cannot carry travel as "-TAG<=FILE"), then a numbered "-execute"; the reply is every line
// ExifTool prints up to its "{ready" end marker, decoded as UTF-8 with U+FFFD for bad bytes.
// The numbers let a reply of an abandoned request be told from the current one, and find the
// marker of this request also where it follows output without a final line break ("-b").
// A reply not complete in time, or a request that cannot be written, restarts the process.
// Before each write the temporary files that killed writes left beside its photos are cleared
// (clear_leftover_temps, before the request queues), and a photo another program is writing
// fails with "another program is writing this photo" (name_other_writers).
// The process dies with the program (no orphan), and is stopped by close() or the destructor.
// Safe to call from several threads: requests queue on one mutex.
class ExiftoolBatch {
public:
    // Starts ExifTool `et_path` (absolute, or a bare name found through PATH); `start_args` go
    // before "-stay_open" on its command line (e.g. "-config", FILE, which ExifTool takes only
    // there) and are used again at every restart; `leftover` says how long a temporary file left
    // beside a photo is watched before it is removed. Throws ExiftoolStartError when it cannot be
    // started.
    explicit ExiftoolBatch(std::string et_path, std::vector<std::string> start_args = {},
                           LeftoverTiming leftover = {});
    ExiftoolBatch(const ExiftoolBatch&) = delete;
    ExiftoolBatch& operator=(const ExiftoolBatch&) = delete;
    // Stops the process (see close()).
    ~ExiftoolBatch();

    // Sends the commands of `args` (built for ArgumentChannel::argument_file) and waits up to
    // `timeout`, counted from the end of the write, for the whole reply. Returns the reply lines
    // joined by "\n" (line ends CR LF, LF or a lone CR removed; other white space kept; empty
    // when ExifTool printed only the marker), or EXIFTOOL_TIMEOUT_REPLY after a time-out or a
    // failed write, having restarted the process. When ExifTool ends during the request, returns
    // what arrived before. Throws std::invalid_argument for arguments built for the command
    // line, std::logic_error after close(), ExiftoolStartError when a (re)start fails.
    std::string execute(const ExiftoolArgs& args, std::chrono::milliseconds timeout = EXIFTOOL_BATCH_TIMEOUT);

    // Like execute, but also returns what ExifTool printed on standard error for the request (its
    // warnings and errors, which judge a write): the last command ends with "-echo4 {readyN}", so
    // the error text is complete when that marker arrives. `out` is what execute returns.
    BatchReply execute_reply(const ExiftoolArgs& args, std::chrono::milliseconds timeout = EXIFTOOL_BATCH_TIMEOUT);

    // Asks ExifTool to end ("-stay_open", "False"), waits up to 5 s, kills it when it does not
    // end. Later requests fail; a second call does nothing. Never throws.
    void close() noexcept;

    // Returns the process id of the running ExifTool, or -1 when none runs.
    [[nodiscard]] int process_id() const;

private:
    // Ends the current process (when any) and starts a new one; the caller holds lock_.
    // Throws ExiftoolStartError.
    void _start();

    // Reads the reply of the request whose last command carries `last_number`, whose first
    // carries `first_number`; returns the reply, or nothing when the deadline passed.
    // With `err_out`, also waits for the "{readyN}" of standard error and stores what came before it.
    std::optional<std::string> _read_reply(std::uint64_t first_number, std::uint64_t last_number,
                                           std::chrono::steady_clock::time_point deadline,
                                           std::string* err_out = nullptr);

    // Sends the request and reads its reply; see execute_reply.
    BatchReply _execute(const ExiftoolArgs& args, std::chrono::milliseconds timeout, bool with_errors);

    std::string et_path_;
    std::vector<std::string> start_args_;
    LeftoverTiming leftover_;
    mutable std::mutex lock_;
    std::optional<platform::ChildProcess> proc_;
    std::string pending_;          // bytes read from standard output, not yet made into lines
    bool stream_ended_ = false;    // the current process's standard output has ended
    bool closed_ = false;
    std::uint64_t next_number_ = 1; // number of the next "-execute", so stale markers are known
};

} // namespace suite
