#include "suite/exiftool/exiftool_processes.hpp"

#include <exception>
#include <utility>

namespace suite {

ExiftoolProcesses::Lease::Lease(ExiftoolProcesses* lender, std::unique_ptr<ExiftoolBatch> process) noexcept
    : lender_{lender}, process_{std::move(process)}
{
}

ExiftoolProcesses::Lease::~Lease()
{
    if (lender_ != nullptr && process_) {
        lender_->give_back(std::move(process_));
    }
}

ExiftoolProcesses::ExiftoolProcesses(std::string et_path) noexcept : et_path_(std::move(et_path)) {}

ExiftoolProcesses::Lease ExiftoolProcesses::borrow()
{
    {
        const std::scoped_lock hold{lock_};
        if (!idle_.empty()) {
            std::unique_ptr<ExiftoolBatch> process = std::move(idle_.back());
            idle_.pop_back();
            return Lease{this, std::move(process)};
        }
        if (cannot_start_) {
            return {};
        }
    }
    try {
        // Started outside the lock: other reads need not wait for this start.
        return Lease{this, std::make_unique<ExiftoolBatch>(et_path_)};
    } catch (const std::exception&) {
        const std::scoped_lock hold{lock_};
        cannot_start_ = true;
        return {};
    }
}

void ExiftoolProcesses::give_back(std::unique_ptr<ExiftoolBatch> process) noexcept
{
    try {
        const std::scoped_lock hold{lock_};
        idle_.push_back(std::move(process));
    } catch (...) {
        // No room to keep it: the process stops here.
    }
}

} // namespace suite
