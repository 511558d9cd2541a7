#include "tagmend/engine/reader_processes.hpp"

#include "tagmend/engine/metadata_reader.hpp"

#include <utility>

namespace tagmend {

ReaderProcesses::ReaderProcesses(std::string et_path) : et_path_(et_path), processes_(std::move(et_path)) {}

std::vector<suite::MetaItem> ReaderProcesses::read(const std::vector<TimedPath>& photos)
{
    if (photos.empty()) {
        return {};
    }
    const suite::ExiftoolProcesses::Lease process = processes_.borrow();
    if (!process) {
        return read_slice(et_path_, photos);
    }
    return read_metadata_through(paths_of(photos), *process);
}

} // namespace tagmend
