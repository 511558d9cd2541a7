#include "ortelo/pipeline/ordered_gps_reader.hpp"

#include <algorithm>

namespace ortelo {

OrderedGpsReader::OrderedGpsReader(const std::vector<std::string>& paths, unsigned threads)
    : paths_(paths), results_(paths.size()), ready_(paths.size(), false)
{
    if (threads <= 1 || paths.size() < 2) {
        return;
    }
    const auto count = std::min<std::size_t>(threads, paths.size());
    threads_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        threads_.emplace_back([this] { read_loop(); });
    }
}

OrderedGpsReader::~OrderedGpsReader()
{
    stopping_.store(true);
    for (auto& thread : threads_) {
        thread.join();
    }
}

unsigned OrderedGpsReader::default_threads() noexcept
{
    return std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
}

void OrderedGpsReader::read_loop() noexcept
{
    while (!stopping_.load()) {
        const std::size_t index = next_.fetch_add(1);
        if (index >= paths_.size()) {
            return;
        }
        auto position = extract_gps(paths_[index]);  // never throws
        {
            const std::lock_guard lock{mutex_};
            results_[index] = position;
            ready_[index] = true;
        }
        finished_.notify_all();
    }
}

std::optional<Position> OrderedGpsReader::get(std::size_t index)
{
    if (threads_.empty()) {
        return extract_gps(paths_.at(index));
    }
    std::unique_lock lock{mutex_};
    finished_.wait(lock, [&] { return ready_.at(index); });
    return results_[index];
}

} // namespace ortelo
