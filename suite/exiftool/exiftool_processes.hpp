#pragma once

#include "suite/exiftool/exiftool_batch.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace suite {

// Persistent ExifTool processes lent to one read at a time: a read borrows a process no other read
// is using (started on first need, so there are never more processes than reads at once) and gives
// it back, so many reads pay ExifTool's start-up once per process instead of once per read. After
// a start fails, no other start is tried and every borrow comes back empty. The processes stop
// with the object. Safe from any thread.
class ExiftoolProcesses {
public:
    // A borrowed process, given back when the lease ends.
    class Lease {
    public:
        Lease() noexcept = default;
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        // Gives the process back to its lender.
        ~Lease();

        // Returns whether a process was lent.
        explicit operator bool() const noexcept { return process_ != nullptr; }
        // Returns the lent process; only when one was lent.
        [[nodiscard]] ExiftoolBatch& operator*() const noexcept { return *process_; }

    private:
        friend class ExiftoolProcesses;
        Lease(ExiftoolProcesses* lender, std::unique_ptr<ExiftoolBatch> process) noexcept;

        ExiftoolProcesses* lender_ = nullptr;
        std::unique_ptr<ExiftoolBatch> process_;
    };

    // Lends processes of the ExifTool `et_path` (absolute, or a bare name found through PATH);
    // starts nothing yet.
    explicit ExiftoolProcesses(std::string et_path) noexcept;
    ExiftoolProcesses(const ExiftoolProcesses&) = delete;
    ExiftoolProcesses& operator=(const ExiftoolProcesses&) = delete;

    // Returns an idle process, or a new one, or an empty lease when none can be started. Every
    // lease must end before the object does.
    [[nodiscard]] Lease borrow();

private:
    // Puts a borrowed process back among the idle ones.
    void give_back(std::unique_ptr<ExiftoolBatch> process) noexcept;

    const std::string et_path_;
    std::mutex lock_;
    std::vector<std::unique_ptr<ExiftoolBatch>> idle_;  // started and not in use
    bool cannot_start_ = false;                          // a start failed: none is tried again
};

} // namespace suite
