/*
 * Chooses between two helpers: disk_ exists from construction on, read_only_ only once refuse()
 * runs, and whether disk_ is set decides the path in both refuse() and failure().
 */
#include "testing/refusing_folder.hpp"

#include <stdexcept>
#include <utility>

namespace testing_kit {

const char* refusal_test_name(Refusal refusal) noexcept
{
    return refusal == Refusal::full ? "FullDisk" : "ReadOnlyFolder";
}

RefusingFolder::RefusingFolder(std::filesystem::path folder, Refusal refusal) : folder_(std::move(folder))
{
    if (refusal == Refusal::full) {
        disk_.emplace(folder_);
    }
}

const std::string& RefusingFolder::failure() const noexcept
{
    // Static because the function returns a reference, which needs an empty string that outlives
    // the call.
    static const std::string none;
    if (disk_) {
        return disk_->failure();
    }
    return read_only_ ? read_only_->failure() : none;
}

void RefusingFolder::refuse()
{
    if (disk_) {
        if (!disk_->available()) {
            throw std::runtime_error{disk_->failure()};
        }
        disk_->fill();
        return;
    }
    read_only_.emplace(folder_);
    if (!read_only_->available()) {
        throw std::runtime_error{read_only_->failure()};
    }
}

} // namespace testing_kit
