/*
 * Turns each photo into one exchange over a child process's pipes: make() takes a process out of
 * the shared containers, writes the request, perhaps writes the next one too, reads one reply up
 * to a deadline and puts the process back. During the exchange the process is in neither idle_ nor
 * ahead_ and belongs to the calling thread alone, so lock_ covers just the moves, not pipe traffic
 * or process starts. A process that is not put back ends with its Line.
 */
#include "tagmend/engine/thumb_processes.hpp"

#include "tagmend/engine/thumb_worker_frames.hpp"

#include <algorithm>
#include <utility>

namespace tagmend {

ThumbProcesses::ThumbProcesses(std::filesystem::path program, std::filesystem::path folder,
                               std::chrono::milliseconds per_photo)
    : program_{std::move(program)}, folder_{std::move(folder)}, per_photo_{per_photo}
{
}

ThumbProcesses::~ThumbProcesses()
{
    // A process still making a photo handed to it ahead ends at the end of its requests, once
    // that photo is made; one that does not within the photo's time is killed.
    const auto deadline = std::chrono::steady_clock::now() + per_photo_;
    for (auto& [thread, line] : ahead_) {
        line.process->close_stdin();
    }
    // A second loop, so that all the processes finish side by side against one shared deadline;
    // closing and waiting in a single loop would make them finish one after another.
    for (auto& [thread, line] : ahead_) {
        (void)line.process->wait_until(deadline);
    }
}

ThumbProcesses::Line ThumbProcesses::take() noexcept
{
    {
        const std::scoped_lock held{lock_};
        // Looked up before idle_, because the answer to the photo handed ahead arrives on this
        // process's pipe and on no other.
        if (const auto mine = ahead_.find(std::this_thread::get_id()); mine != ahead_.end()) {
            Line line = std::move(mine->second);
            ahead_.erase(mine);
            return line;
        }
        if (!idle_.empty()) {
            Line line;
            line.process = std::move(idle_.back());
            idle_.pop_back();
            return line;
        }
    }
    Line line;
    line.process = start();
    return line;
}

std::unique_ptr<platform::ChildProcess> ThumbProcesses::start() noexcept
{
    if (unstartable_.load()) {
        return nullptr;
    }
    try {
        platform::SpawnOptions options;
        options.stdin_pipe = true;
        options.raw_output = true;
        return std::make_unique<platform::ChildProcess>(std::vector<std::string>{program_.string(), folder_.string()},
                                                        options);
    } catch (...) {
        // Latches the failure, so later photos get their nothing at once instead of each trying
        // another spawn.
        unstartable_.store(true);
        return nullptr;
    }
}

void ThumbProcesses::start_idle(int count) noexcept
{
    for (;;) {
        {
            const std::scoped_lock held{lock_};
            if (static_cast<long long>(idle_.size() + ahead_.size()) >= count) {
                return;
            }
        }
        // Started outside the lock, so threads calling make() can take and return processes
        // meanwhile.
        std::unique_ptr<platform::ChildProcess> process = start();
        if (!process) {
            return;
        }
        try {
            const std::scoped_lock held{lock_};
            idle_.push_back(std::move(process));
        } catch (...) {
            return;  // no room to keep it: it ends here, and a photo starts its own
        }
    }
}

std::optional<std::vector<bool>> ThumbProcesses::make(const std::string& path, std::span<const int> widths,
                                                      std::optional<ThumbAsk> next,
                                                      std::vector<int>* write_errors) noexcept
{
    try {
        if (write_errors != nullptr) {
            write_errors->assign(widths.size(), 0);
        }
        Line line = take();
        // The widths must match in order too, since the reply lists its results by position: after
        // {300, 600} was handed ahead, asking {300, 600} only waits for the reply, while {600,
        // 300} counts as another request.
        const bool handed_ahead = line.ahead && *line.ahead == path &&
                                  std::equal(widths.begin(), widths.end(), line.ahead_widths.begin(),
                                             line.ahead_widths.end());
        if (line.ahead && !handed_ahead) {
            // It holds another photo than the one asked (never so from the pool): a new process.
            line = Line{};
            // The first take() erased this thread's entry in ahead_, so this one yields an idle or
            // new process, with no photo ahead and no bytes left over.
            line.process = std::move(take().process);
        }
        if (!line.process) {
            return std::nullopt;
        }
        std::vector<bool> written(widths.size(), false);
        if (!handed_ahead && !line.process->write_stdin(request_frame(path, widths))) {
            return written;
        }
        // The photo held ahead is now the current one; left set, it would send the process to
        // ahead_ below although nothing more is due from it.
        line.ahead.reset();
        line.ahead_widths.clear();
        // Replies come in the order of the requests, so the first one read is still the current
        // photo's. If this write fails, ahead stays empty and the next photo is sent as an
        // ordinary request later.
        if (next && line.process->write_stdin(request_frame(next->path, next->widths))) {
            line.ahead = next->path;
            line.ahead_widths.assign(next->widths.begin(), next->widths.end());
        }
        std::string err;  // the process's messages: not the pool's to show
        FrameRead got = FrameRead::partial;
        // The clock starts here also for a photo handed ahead, so the time its process already
        // spent on it is not counted.
        const auto deadline = std::chrono::steady_clock::now() + per_photo_;
        line.process->read_until(
            line.out, err,
            [&](std::string& buffer) {
                got = read_reply(buffer, widths.size(), written, write_errors);
                return got != FrameRead::partial;
            },
            deadline);
        // Bytes after the reply are legitimate only when a photo is ahead, as its answer may
        // already have begun; they stay in line.out for the next call.
        if (got != FrameRead::whole || (!line.ahead && !line.out.empty())) {
            // Dead, silent, late or out of step: ended here (its destructor kills it).
            if (write_errors != nullptr) {
                write_errors->assign(widths.size(), 0);
            }
            return std::vector<bool>(widths.size(), false);
        }
        const std::scoped_lock held{lock_};
        if (line.ahead) {
            ahead_.insert_or_assign(std::this_thread::get_id(), std::move(line));
        } else {
            idle_.push_back(std::move(line.process));
        }
        return written;
    } catch (...) {
        // Overwrites in place, which needs no memory, so errors already stored by a read reply do
        // not outlast the failure.
        if (write_errors != nullptr) {
            std::fill(write_errors->begin(), write_errors->end(), 0);
        }
        return std::vector<bool>(widths.size(), false);
    }
}

} // namespace tagmend
