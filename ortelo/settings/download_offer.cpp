// The offer to download a country's offline POI data during a run: the choice of the extract on
// the run's worker, the offer and progress windows on the Tk thread, the download on a thread of
// its own.

#include "ortelo/settings/download_offer.hpp"

#include <atomic>
#include <utility>

#include "ortelo/core/palette.hpp"
#include "ortelo/core/run_log.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/location/osm_data_manager.hpp"
#include "ortelo/ui/ortelo_app.hpp"
#include "platform/error_text.hpp"
#include "platform/event.hpp"
#include "platform/text.hpp"
#include "suite/daemon_thread.hpp"
#include "tk/fonts.hpp"
#include "tk/modal_window.hpp"
#include "tk/window_size.hpp"

namespace ortelo::settings {
namespace {

using tk::Obj;

// The colour of the offer's Download button.
constexpr std::string_view OFFER_BLUE = "#3a7bd5";
// The offer and progress windows' sizes, in pixels; a window grows taller when its texts need it.
constexpr int OFFER_WIDTH_PX = 520;
constexpr int OFFER_HEIGHT_PX = 300;
constexpr int PROGRESS_WIDTH_PX = 480;
constexpr int PROGRESS_HEIGHT_PX = 180;
// What a card's texts lose of their window's width: the card's margin of 16, its padding of 24
// and its border of 1, and a label's own border and padding of 1 each, on either side; texts wrap
// at the width left, so no line runs past the card's edge.
constexpr int CARD_INSET_PX = 2 * (16 + 24 + 1 + 1 + 1);

// What one call of the offer shares between the worker, the Tk thread and the download thread.
// Each call makes its own; the worker reads `answer` only after `confirm` and `success` only
// after `done`.
struct OfferCall {
    enum Answer { none = 0, accepted = 1, declined = 2 };
    std::atomic<int> answer{none};   // written by the offer's buttons
    platform::Event confirm;         // set once the offer window has gone (or was never shown)
    std::atomic<bool> success{false};  // written by the download thread
    platform::Event done;            // set once the download has ended (or never started)
};

// Sets one event when the last holder lets it go, so a posted step that is dropped unrun, or a
// window destroyed without an answer, still releases the waiting worker.
class EventRelease {
public:
    // Will set `event`, which must outlive this object.
    explicit EventRelease(platform::Event& event) noexcept : event_(&event) {}
    EventRelease(const EventRelease&) = delete;
    EventRelease& operator=(const EventRelease&) = delete;
    // Sets the event.
    ~EventRelease() { event_->set(); }

private:
    platform::Event* event_;
};

// What the Tk-thread steps of one call need.
struct OfferStep {
    DownloadOfferContext context;
    std::shared_ptr<OfferCall> call;
    std::string country_code;
    std::string country_name;
    std::string dl_label;
    DownloadChoice choice;
};

// Returns a Segoe UI font description as the themes map it.
Obj ui_font(int size, tk::Weight weight = tk::Weight::normal)
{
    return tk::font("Segoe UI", size, weight);
}

// Builds the card frame of a window: margin 16, padding 24 by 20, surface with a 1-pixel border.
std::string build_card(tk::Interp& interp, const std::string& window)
{
    const std::string card = window + ".card";
    interp.call({"frame", card, "-background", Obj(C_SURFACE), "-padx", 24, "-pady", 20, "-highlightthickness", 1,
                 "-highlightbackground", Obj(C_BORDER), "-highlightcolor", Obj(C_BORDER)});
    interp.call({"pack", card, "-fill", "both", "-expand", 1, "-padx", 16, "-pady", 16});
    return card;
}

// Makes a toplevel over the root that cannot be closed from its title bar, owned by its destroy
// handler together with `keep` (released when the window goes); returns it, shown later.
std::shared_ptr<tk::ModalWindow> fixed_window(tk::Interp& interp, const std::string& root, const char* stem,
                                              const char* title, int width, int height,
                                              std::shared_ptr<EventRelease> keep)
{
    const std::string path = interp.unique_name(root == "." ? std::string(".") + stem : root + "." + stem);
    auto window = std::make_shared<tk::ModalWindow>(interp, path, root, title);
    interp.on_destroy(path, [window, keep = std::move(keep)]() mutable {
        window.reset();
        keep.reset();
    });
    window->on_close_request([] {});
    tk::set_window_size(interp, path, width, height);
    interp.call({"wm", "resizable", path, 0, 0});
    interp.call({path, "configure", "-background", Obj(C_BG)});
    return window;
}

// Destroys the window `path` when it still exists.
void destroy_window(tk::Interp& interp, const std::string& path) noexcept
{
    try {
        if (!path.empty() && interp.exists(path)) {
            interp.call({"destroy", path});
        }
    } catch (...) {
        // The interpreter is being torn down with it.
    }
}

// _show_confirm --
//   Called on the Tk thread, posted by the worker.
// Results: none.
// Side effects: shows the offer window; its buttons write the answer and close it; its going
//   (by a button or with its parent) releases the worker through `release`. A failure destroys
//   what was built and is logged; the worker is then released without an answer.
void _show_confirm(const OfferStep& step, std::shared_ptr<EventRelease> release)
{
    tk::Interp& interp = *step.context.interp;
    std::string path;
    try {
        auto window = fixed_window(interp, step.context.root, "dl_offer", "Download local POI data?", OFFER_WIDTH_PX,
                                   OFFER_HEIGHT_PX, std::move(release));
        path = window->path();
        const std::string card = build_card(interp, path);
        struct Line {
            std::string text;
            Obj font;
            std::string_view colour;
            Obj pady;
        };
        const Line lines[] = {
            {"Online POI services are unavailable or rate-limited.", ui_font(10, tk::Weight::bold), C_ERROR, Obj(0)},
            {"Without local Point of Interest data, POI fields will remain empty for images in this area. "
             "Downloading a local copy of OpenStreetMap POI data will fix this and make all future lookups in this "
             "region instant.",
             ui_font(9), C_TEXT, Obj::list({8, 0})},
            {"Region to download:  " + step.dl_label, ui_font(9, tk::Weight::bold), C_TEXT, Obj::list({12, 0})},
            {"The download and import may take a minute or two depending on the region size and your internet "
             "connection.",
             ui_font(9), C_TEXT_DIM, Obj::list({4, 0})},
        };
        int index = 0;
        for (const Line& line : lines) {
            const std::string label = card + ".line" + std::to_string(++index);
            interp.call({"label", label, "-text", line.text, "-font", line.font, "-foreground", Obj(line.colour),
                         "-background", Obj(C_SURFACE), "-wraplength", OFFER_WIDTH_PX - CARD_INSET_PX, "-justify",
                         "left", "-anchor", "w"});
            interp.call({"pack", label, "-anchor", "w", "-pady", line.pady});
        }
        const std::string buttons = card + ".buttons";
        interp.call({"frame", buttons, "-background", Obj(C_SURFACE)});
        interp.call({"pack", buttons, "-fill", "x", "-pady", Obj::list({16, 0})});
        const auto answer = [&interp, call = step.call, path](OfferCall::Answer given) {
            return [&interp, call, path, given] {
                call->answer.store(given);
                interp.call({"destroy", path});
            };
        };
        interp.call({"button", buttons + ".download", "-text", "Download", "-font", ui_font(10, tk::Weight::bold),
                     "-background", Obj(OFFER_BLUE), "-foreground", "white", "-padx", 20, "-pady", 6, "-command",
                     interp.command(path, answer(OfferCall::accepted))});
        interp.call({"pack", buttons + ".download", "-side", "left"});
        interp.call({"button", buttons + ".skip", "-text", "Skip", "-font", ui_font(10), "-background", Obj(C_SURFACE),
                     "-foreground", Obj(C_TEXT), "-padx", 20, "-pady", 6, "-command",
                     interp.command(path, answer(OfferCall::declined))});
        interp.call({"pack", buttons + ".skip", "-side", "left", "-padx", Obj::list({12, 0})});
        tk::set_window_size_for_content(interp, path, OFFER_WIDTH_PX, OFFER_HEIGHT_PX);
        window->show();
    } catch (...) {
        log().error("Auto-download {} exception: {}", step.country_name, platform::current_error_text());
        destroy_window(interp, path);
    }
}

// _run --
//   The download thread of an accepted offer.
// Results: none.
// Side effects: downloads and imports the extract through a store of its own, moving the bar
//   and the status line through posts that do nothing once the window has gone; writes the
//   run-log line of the outcome; records the success, posts the window's destruction and
//   releases the worker (`release`), in that order.
void _run(const OfferStep& step, const tk::Liveness& window_alive, const std::string& window,
          const std::string& status_lbl, const std::string& pb, std::shared_ptr<EventRelease> release)
{
    tk::Interp* interp = step.context.interp;
    const tk::Poster& poster = step.context.poster;
    const StatusCallback _status = [&poster, &window_alive, interp, status_lbl](const std::string& msg) {
        poster.post(window_alive, [interp, status_lbl, msg] { interp->call({status_lbl, "configure", "-text", msg}); });
    };
    const ProgressCallback _progress = [&poster, &window_alive, interp, pb](int current, int total) {
        if (total > 0) {
            const double value = current * 100.0 / total;
            poster.post(window_alive, [interp, pb, value] { interp->call({pb, "configure", "-value", value}); });
        }
    };
    bool ok = false;
    try {
        _status("Downloading " + step.dl_label + "...");
        GeoCache dl_cache(step.context.db_path.empty() ? geocache_db_path() : step.context.db_path);
        OSMDataManager dl_mgr(dl_cache, step.context.extracts_url.empty() ? extracts_base_url()
                                                                          : step.context.extracts_url);
        const ImportResult result =
            dl_mgr.download_and_import(step.country_code, step.country_name, step.choice.pbf_url, _progress, _status,
                                       step.choice.region_id, step.choice.region_name);
        ok = result.success;
        if (ok) {
            log().info("Auto-download {}: {} POIs imported", step.dl_label, result.poi_count);
        } else {
            log().error("Auto-download {} failed: {}", step.dl_label, result.message);
        }
        dl_cache.close();
    } catch (...) {
        log().error("Auto-download {} exception: {}", step.country_name, platform::current_error_text());
        ok = false;
    }
    step.call->success.store(ok);
    poster.post(window_alive, [interp, window] { destroy_window(*interp, window); });
    release.reset();
}

// _do_download --
//   Called on the Tk thread, posted by the worker after "Download".
// Results: none.
// Side effects: shows the progress window and starts the download thread, which now holds
//   `release`. A failure destroys what was built and is logged; dropping `release` then
//   releases the worker with no success.
void _do_download(const OfferStep& step, std::shared_ptr<EventRelease> release)
{
    tk::Interp& interp = *step.context.interp;
    std::string path;
    try {
        // The window does not hold the release: only the download's end lets the worker go on.
        auto window = fixed_window(interp, step.context.root, "dl_progress", "Downloading local POI data",
                                   PROGRESS_WIDTH_PX, PROGRESS_HEIGHT_PX, nullptr);
        path = window->path();
        const std::string card = build_card(interp, path);
        const std::string status_lbl = card + ".status";
        interp.call({"label", status_lbl, "-text", "Downloading " + step.dl_label + "...", "-font", ui_font(9),
                     "-foreground", Obj(C_TEXT), "-background", Obj(C_SURFACE), "-wraplength",
                     PROGRESS_WIDTH_PX - CARD_INSET_PX, "-justify", "left", "-anchor", "w"});
        interp.call({"pack", status_lbl, "-anchor", "w", "-pady", Obj::list({0, 8})});
        const std::string pb = card + ".bar";
        interp.call({"ttk::progressbar", pb, "-mode", "determinate", "-length", PROGRESS_WIDTH_PX - CARD_INSET_PX,
                     "-maximum", 100, "-value", 0});
        interp.call({"pack", pb, "-fill", "x"});
        tk::set_window_size_for_content(interp, path, PROGRESS_WIDTH_PX, PROGRESS_HEIGHT_PX);
        window->show();
        const tk::Liveness alive = interp.liveness(path);
        suite::DaemonThread("Auto-download",
                            [step, alive, path, status_lbl, pb, release = std::move(release)]() mutable {
                                _run(step, alive, path, status_lbl, pb, std::move(release));
                            });
    } catch (...) {
        log().error("Auto-download {} exception: {}", step.country_name, platform::current_error_text());
        destroy_window(interp, path);
    }
}

} // namespace

bool _auto_download_country(const DownloadOfferContext& context, const std::string& country_code,
                            const std::string& country_name, double lat, double lon) noexcept
{
    try {
        // 1. A country skipped before is not offered again.
        const std::string cc = platform::ascii_upper(country_code);
        if (context.declined->contains(cc)) {
            return false;
        }
        // 2. The extract for the position.
        DownloadChoice choice;
        try {
            GeoCache cache(context.db_path.empty() ? geocache_db_path() : context.db_path);
            OSMDataManager manager(cache, context.extracts_url.empty() ? extracts_base_url() : context.extracts_url);
            choice = manager.find_best_download(lat, lon, country_code, country_name);
            cache.close();
        } catch (...) {
            log().error("Auto-download find_best_download failed: {}", platform::current_error_text());
            return false;
        }
        // 3. The label, then the offer.
        OfferStep step{context, std::make_shared<OfferCall>(), country_code, country_name,
                       choice.is_subregion ? country_name + " / " + choice.region_name : country_name, choice};
        {
            auto release = std::make_shared<EventRelease>(step.call->confirm);
            context.poster.post(context.window_alive,
                                [step, release]() mutable { _show_confirm(step, std::move(release)); });
        }
        step.call->confirm.wait();
        const int answer = step.call->answer.load();
        if (answer == OfferCall::declined) {
            context.declined->add(cc);
            log().info("Auto-download {}: user declined (session)", step.dl_label);
            return false;
        }
        if (answer != OfferCall::accepted) {
            return false;  // the window went without an answer, or never came
        }
        // 4. The download, on its own thread.
        {
            auto release = std::make_shared<EventRelease>(step.call->done);
            context.poster.post(context.window_alive,
                                [step, release]() mutable { _do_download(step, std::move(release)); });
        }
        step.call->done.wait();
        return step.call->success.load();
    } catch (...) {
        log().error("Auto-download {} exception: {}", country_name, platform::current_error_text());
        return false;
    }
}

AutoDownloadCallback make_auto_download(DownloadOfferContext context)
{
    return [context = std::move(context)](const std::string& country_code, const std::string& country_name,
                                          double lat, double lon) {
        return _auto_download_country(context, country_code, country_name, lat, lon);
    };
}

AutoDownloadCallback auto_download_offer_for(ui::OrteloApp& app)
{
    DownloadOfferContext context;
    context.interp = &app.interp();
    context.poster = app.interp().poster();
    context.window_alive = app.liveness();
    context.declined = app._autodownload_declined;
    return make_auto_download(std::move(context));
}

} // namespace ortelo::settings
