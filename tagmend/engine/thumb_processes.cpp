#include "tagmend/engine/thumb_processes.hpp"

#include "tagmend/engine/thumb_worker_frames.hpp"

#include <utility>

namespace tagmend {

ThumbProcesses::ThumbProcesses(std::filesystem::path program, std::filesystem::path folder,
                               std::chrono::milliseconds per_photo)
    : program_{std::move(program)}, folder_{std::move(folder)}, per_photo_{per_photo}
{
}

ThumbProcesses::~ThumbProcesses() = default;

std::unique_ptr<platform::ChildProcess> ThumbProcesses::take() noexcept
{
    {
        const std::scoped_lock held{lock_};
        if (!idle_.empty()) {
            auto process = std::move(idle_.back());
            idle_.pop_back();
            return process;
        }
    }
    if (unstartable_.load()) {
        return nullptr;
    }
    try {
        platform::SpawnOptions options;
        options.stdin_pipe = true;
        options.raw_output = true;
        return std::make_unique<platform::ChildProcess>(
            std::vector<std::string>{program_.string(), folder_.string()}, options);
    } catch (...) {
        unstartable_.store(true);
        return nullptr;
    }
}

std::optional<std::vector<bool>> ThumbProcesses::make(const std::string& path, std::span<const int> widths) noexcept
{
    try {
        std::unique_ptr<platform::ChildProcess> process = take();
        if (!process) {
            return std::nullopt;
        }
        std::vector<bool> written(widths.size(), false);
        if (!process->write_stdin(request_frame(path, widths))) {
            return written;
        }
        std::string out;
        std::string err;  // the process's messages: not the pool's to show
        FrameRead got = FrameRead::partial;
        const auto deadline = std::chrono::steady_clock::now() + per_photo_;
        process->read_until(
            out, err,
            [&](std::string& buffer) {
                got = read_reply(buffer, widths.size(), written);
                return got != FrameRead::partial;
            },
            deadline);
        if (got != FrameRead::whole || !out.empty()) {
            // Dead, silent, late or out of step: ended here (its destructor kills it).
            return std::vector<bool>(widths.size(), false);
        }
        const std::scoped_lock held{lock_};
        idle_.push_back(std::move(process));
        return written;
    } catch (...) {
        return std::vector<bool>(widths.size(), false);
    }
}

} // namespace tagmend
