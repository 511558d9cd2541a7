#include "tagmend/engine/reader_processes.hpp"

#include "tagmend/engine/metadata_reader.hpp"

#include <exception>
#include <utility>

namespace tagmend {

ReaderProcesses::ReaderProcesses(std::string et_path) noexcept : et_path_(std::move(et_path)) {}

std::vector<suite::MetaItem> ReaderProcesses::read(const std::vector<TimedPath>& photos)
{
    if (photos.empty()) {
        return {};
    }
    std::unique_ptr<suite::ExiftoolBatch> process = _borrow();
    if (!process) {
        return read_slice(et_path_, photos);
    }
    std::vector<suite::MetaItem> answer = read_metadata_through(paths_of(photos), *process);
    _give_back(std::move(process));
    return answer;
}

std::unique_ptr<suite::ExiftoolBatch> ReaderProcesses::_borrow()
{
    {
        const std::scoped_lock hold{lock_};
        if (!idle_.empty()) {
            std::unique_ptr<suite::ExiftoolBatch> process = std::move(idle_.back());
            idle_.pop_back();
            return process;
        }
        if (cannot_start_) {
            return nullptr;
        }
    }
    try {
        // Started outside the lock: other reads need not wait for this start.
        return std::make_unique<suite::ExiftoolBatch>(et_path_);
    } catch (const std::exception&) {
        const std::scoped_lock hold{lock_};
        cannot_start_ = true;
        return nullptr;
    }
}

void ReaderProcesses::_give_back(std::unique_ptr<suite::ExiftoolBatch> process)
{
    const std::scoped_lock hold{lock_};
    idle_.push_back(std::move(process));
}

} // namespace tagmend
