// The hand-over of the POI chooser: the worker posts the dialog step to the Tk thread and waits
// until the step has ended, whatever way it ends.

#include "ortelo/ui/ortelo_app.hpp"

#include <exception>
#include <memory>
#include <utility>

#include "ortelo/core/failure_text.hpp"
#include "ortelo/core/run_log.hpp"
#include "ortelo/ui/poi_chooser_dialog.hpp"

namespace ortelo::ui {
namespace {

// One hand-over's answer, written by the Tk thread before it sets `done`; the worker reads it
// only after `done` is set.
struct ChooserAnswer {
    std::optional<std::string> value;
    platform::Event done;
};

// Held only by the posted step: when the step is dropped without running (window or interpreter
// gone), its destruction still releases the worker.
class ReleaseOnDrop {
public:
    // Guards `answer`.
    explicit ReleaseOnDrop(std::shared_ptr<ChooserAnswer> answer) : answer_(std::move(answer)) {}
    // Sets the answer's event (a second set is harmless).
    ~ReleaseOnDrop() { answer_->done.set(); }
    ReleaseOnDrop(const ReleaseOnDrop&) = delete;
    ReleaseOnDrop& operator=(const ReleaseOnDrop&) = delete;

private:
    std::shared_ptr<ChooserAnswer> answer_;
};

} // namespace

std::optional<std::string> OrteloApp::_show_poi_chooser(const PoiChooserRequest& request)
{
    return ask_poi_chooser(window_post(), this, request);
}

std::optional<std::string> OrteloApp::ask_poi_chooser(const WindowPost& post, OrteloApp* self,
                                                      const PoiChooserRequest& request)
{
    auto answer = std::make_shared<ChooserAnswer>();
    // The request stays valid until the step has ended or been dropped: this thread waits for it.
    const PoiChooserRequest* asked = &request;
    auto guard = std::make_shared<ReleaseOnDrop>(answer);
    post([self, asked, answer, guard] {
        try {
            answer->value = self->run_poi_chooser(*asked);
        } catch (...) {
            answer->done.set();
            throw;
        }
        answer->done.set();
    });
    guard.reset();
    answer->done.wait();
    return answer->value;
}

std::optional<std::string> OrteloApp::run_poi_chooser(const PoiChooserRequest& request)
{
    try {
        POIChooserDialog dialog(*interp_, ".", request, pause_flag, *services_.dialogs, pool());
        dialog.wait();
        return dialog.result;
    } catch (...) {
        const auto [message, kind] = describe(std::current_exception());
        log().error("POI dialog EXCEPTION: {}\n{}", message, kind);
        return std::nullopt;
    }
}

} // namespace ortelo::ui
