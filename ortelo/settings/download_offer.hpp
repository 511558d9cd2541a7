#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "ortelo/pipeline/poi_handover.hpp"
#include "ortelo/ui/declined_countries.hpp"
#include "tk/interp.hpp"
#include "tk/liveness.hpp"
#include "tk/poster.hpp"

namespace ortelo::ui {
class OrteloApp;
}

namespace ortelo::settings {

// What the download offer of a run works with: the main window's Tk thread and the skipped
// countries. Copied into the run's callback, so it holds no pointer the worker follows.
struct DownloadOfferContext {
    tk::Interp* interp = nullptr;    // the main window's interpreter; used only on its Tk thread
    tk::Poster poster{};             // posts to that Tk thread
    tk::Liveness window_alive{};     // ends when the main window goes: posts then do nothing
    std::string root = ".";          // the main window's root, parent of both windows
    std::shared_ptr<ui::DeclinedCountries> declined = std::make_shared<ui::DeclinedCountries>();
    std::filesystem::path db_path{};  // geocache.db; empty: the data folder's
    std::string extracts_url{};       // base of the extract index and files; empty: extracts_base_url()
};

// The offer to download a country's offline POI data during a run, called on the run's worker.
// A country skipped before (code compared upper-cased) gives false at once, without a window or a
// log line. Otherwise it chooses the extract for the position (a sub-region that contains it, else
// the whole country), posts the offer window ("Download local POI data?") to the Tk thread and
// waits for its answer; on "Download" it posts the progress window, downloads and imports the
// extract on a download thread of its own (which opens its own store) and waits for its end.
// Returns true only when offline POI data were imported. Skip remembers the country.
// Never hangs the worker: a window that cannot be built, a post refused or dropped because the
// main window or the interpreter is gone, or a window destroyed without an answer ends the wait
// with false. Writes its run-log lines ("Auto-download ...") as it goes. Never throws.
bool _auto_download_country(const DownloadOfferContext& context, const std::string& country_code,
                            const std::string& country_name, double lat, double lon) noexcept;

// Returns the run callback that makes the offer with `context`.
[[nodiscard]] AutoDownloadCallback make_auto_download(DownloadOfferContext context);

// Returns the offer of the main window `app` for one run (its interpreter, liveness and skipped
// countries); the main window's auto_download_offer hook.
[[nodiscard]] AutoDownloadCallback auto_download_offer_for(ui::OrteloApp& app);

} // namespace ortelo::settings
