#pragma once

#include "vistaro/host/window_control.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vistaro::testing {

// The web-view layer's window control as the host's tests see it: records each request in order
// ("choose_folder", "destroy_all_windows", "open_viewer IDX slideshow|single", "close_viewers", "collect_page_garbage") and answers the
// folder dialog with the settable `dialog` (a chosen folder, nothing for cancel, or a throw).
class RecordingWindowControl final : public WindowControl {
public:
    std::optional<std::string> choose_folder() override;
    void destroy_all_windows() override;
    void open_viewer(std::size_t idx, bool slideshow) override;
    void close_viewers() override;
    void collect_page_garbage() override;

    // Returns the requests so far, in order.
    [[nodiscard]] std::vector<std::string> requests() const;
    // Sets what the folder dialog does when it is opened.
    void set_dialog(std::function<std::optional<std::string>()> dialog);

private:
    mutable std::mutex lock_;
    std::vector<std::string> requests_;
    std::function<std::optional<std::string>()> dialog_;
};

} // namespace vistaro::testing
