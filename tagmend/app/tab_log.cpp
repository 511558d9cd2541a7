/*
 * Writes tagged lines into a Tk text widget, directly on the Tk thread or through a mutex-guarded
 * queue that other threads fill. The first queued line posts one writing step, which takes the
 * whole queue at once. A direct append drains the queue first, so earlier posted lines stay above
 * it.
 */
#include "tagmend/app/tab_log.hpp"

namespace tagmend {

TabLog::TabLog(tk::Interp& interp, std::string text_path, tk::Liveness owner)
    : interp_(&interp),
      path_(std::move(text_path)),
      owner_(std::move(owner)),
      poster_(interp.poster()),
      queue_(std::make_shared<Queue>())
{
}

void TabLog::append(std::string_view text, std::string_view tag)
{
    write_queued(*interp_, path_, *queue_);
    insert_lines(*interp_, path_, {{std::string(text), std::string(tag)}});
}

void TabLog::clear()
{
    {
        // A writing step already posted is not recalled and step_posted stays true: lines posted
        // after the clear join that step, and with none it finds an empty queue and writes
        // nothing.
        const std::lock_guard held(queue_->mutex);
        queue_->lines.clear();
    }
    auto& tk = *interp_;
    tk.call({path_, "configure", "-state", "normal"});
    tk.call({path_, "delete", "1.0", "end"});
    tk.call({path_, "configure", "-state", "disabled"});
}

void TabLog::post(std::string text, std::string tag)
{
    {
        const std::lock_guard held(queue_->mutex);
        queue_->lines.emplace_back(std::move(text), std::move(tag));
        if (queue_->step_posted) {
            return;
        }
        queue_->step_posted = true;
    }
    // The step holds the queue, not this object: it is dropped unrun once the window is gone.
    poster_.post(owner_, [interp = interp_, path = path_, queue = queue_] { write_queued(*interp, path, *queue); });
}

void TabLog::write_queued(tk::Interp& interp, const std::string& path, Queue& queue)
{
    std::vector<std::pair<std::string, std::string>> lines;
    {
        const std::lock_guard held(queue.mutex);
        // Swapping under the lock keeps posting threads from waiting on Tk. The flag is reset
        // under the same lock, so a line queued after the swap posts a new step.
        lines.swap(queue.lines);
        queue.step_posted = false;
    }
    if (!lines.empty()) {
        insert_lines(interp, path, lines);
    }
}

void TabLog::insert_lines(tk::Interp& interp, const std::string& path,
                          const std::vector<std::pair<std::string, std::string>>& lines)
{
    // One insert of (text, tags) pairs: neighbouring lines of one tag share one text.
    std::vector<tk::Obj> words{path, "insert", "end"};
    std::string run;
    const std::string* run_tag = nullptr;
    const auto close_run = [&] {
        if (run_tag != nullptr) {
            words.emplace_back(run);
            words.emplace_back(run_tag->empty() ? tk::Obj::list({}) : tk::Obj::list({*run_tag}));
            run.clear();
        }
    };
    for (const auto& [text, tag] : lines) {
        // Lines ("a", "ok"), ("b", "ok"), ("c", "") become "a\nb\n" tagged ok, then "c\n" with an
        // empty tag list. run_tag points into `lines`, so no tag is copied.
        if (run_tag == nullptr || *run_tag != tag) {
            close_run();
            run_tag = &tag;
        }
        run += text;
        run += '\n';
    }
    close_run();
    // A disabled Tk text widget ignores inserts from code too, so it is enabled just for this one.
    interp.call({path, "configure", "-state", "normal"});
    interp.call(words);
    interp.call({path, "see", "end"});
    interp.call({path, "configure", "-state", "disabled"});
}

} // namespace tagmend
