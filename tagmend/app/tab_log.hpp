#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tk/interp.hpp"
#include "tk/liveness.hpp"
#include "tk/poster.hpp"

namespace tagmend {

// The read-only, colour-tagged log of one tab: a Tk text widget that only this class writes. Each
// message becomes one line (one line break added), carries one tag or none, and leaves the end of
// the log in view. Lines from worker threads are queued and written in the order posted, many per
// Tk turn (one insert for the whole batch, one scroll), so a burst never freezes the window.
class TabLog {
public:
    // Writes into the existing text widget `text_path` of `interp`; posted lines are dropped once
    // `owner` has ended. The widget and `interp` must outlive every direct call.
    TabLog(tk::Interp& interp, std::string text_path, tk::Liveness owner);

    TabLog(const TabLog&) = delete;
    TabLog& operator=(const TabLog&) = delete;

    // Returns the path of the text widget.
    [[nodiscard]] const std::string& path() const noexcept { return path_; }

    // On the Tk thread: writes the lines still queued, then `text` plus a line break at the end,
    // with `tag` unless it is empty, and scrolls to the end; the log stays read-only.
    void append(std::string_view text, std::string_view tag = {});
    // On the Tk thread: empties the log and drops the lines still queued; the log stays read-only.
    void clear();
    // From any thread: queues `text` with `tag` for the Tk thread and returns at once; the first
    // line of a batch posts one writing step, later ones join it until it has run.
    void post(std::string text, std::string tag = {});

private:
    // The lines posted and not written yet, shared with the posted writing step.
    struct Queue {
        std::mutex mutex;
        std::vector<std::pair<std::string, std::string>> lines;  // (text, tag), in posting order
        bool step_posted = false;                                // a writing step is on its way
    };

    // On the Tk thread: writes every queued line with one insert and one scroll.
    static void write_queued(tk::Interp& interp, const std::string& path, Queue& queue);
    // On the Tk thread: inserts the (text, tag) lines, a line break after each, and shows the end.
    static void insert_lines(tk::Interp& interp, const std::string& path,
                             const std::vector<std::pair<std::string, std::string>>& lines);

    tk::Interp* interp_;             // the interpreter of the widget
    std::string path_;               // the text widget
    tk::Liveness owner_;             // ends with the window
    tk::Poster poster_;              // posts the writing steps
    std::shared_ptr<Queue> queue_;   // lines from workers
};

} // namespace tagmend
