// The POI Database tab's actions on the selected row: updating a country or region and removing
// its offline data. Look-ups and deletes run on workers; the Tk thread shows their ends.

#include <SQLiteCpp/Statement.h>

#include "ortelo/core/run_log.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/settings/poi_database_tab.hpp"
#include "platform/error_text.hpp"

namespace ortelo::settings {
namespace {

// Returns the name recorded for the country, or the code when it has no download record.
std::string recorded_country_name(GeoCache& cache, const std::string& country_code)
{
    // Several download records can share one country code, since regions are recorded separately.
    // The query has no ORDER BY, so whichever record SQLite returns first supplies the name.
    SQLite::Statement query{cache.conn(), "SELECT country_name FROM geonames_downloads WHERE country_code=? LIMIT 1"};
    query.bind(1, country_code);
    // A record with a NULL name is treated like a missing record, so the caller gets the code
    // instead of a failed text conversion.
    if (query.executeStep() && !query.getColumn(0).isNull()) {
        return query.getColumn(0).getString();
    }
    return country_code;
}

// Returns the region's label: the display name without its leading region mark.
std::string region_label(const std::string& display_name)
{
    // The size counts bytes, not characters: in UTF-8 the mark takes three bytes and its blank
    // one, so four bytes are cut and "▣ Bavaria" gives "Bavaria".
    return display_name.starts_with(REGION_MARK) ? display_name.substr(REGION_MARK.size()) : display_name;
}

} // namespace

// A region goes to _update_region. A country needs a worker first, because its name must be looked
// up in the extract list; the posted end then sets the chooser and calls _download on the Tk
// thread.
void PoiDatabaseTab::_update_selected()
{
    const SelectedInfo selected = _get_selected_info();
    if (!selected.country_code) {
        context_.dialogs->show_info(context_.owner, "No selection", "Select a country or region to update.");
        return;
    }
    if (selected.region_id) {
        _update_region(*selected.country_code, *selected.region_id, selected.display_name.value_or(""));
        return;
    }
    // The country's row of the extract list is fetched on a worker; its end chooses the row and
    // downloads it as the Download button does.
    start_worker("POI country update", [this, post = poster(), code = *selected.country_code,
                                        display_name = selected.display_name.value_or(""), db = db_path_,
                                        base = extracts_url_] {
        // Two values carry the result to the Tk thread: a non-empty failure means an error, an
        // empty entry means the code is not listed, and otherwise the entry is ready to download.
        std::optional<CountryExtract> entry;
        std::string failure;
        try {
            GeoCache cache(db);
            OSMDataManager manager(cache, base);
            for (const CountryExtract& country : manager.get_country_list()) {
                if (country.code == code) {
                    entry = country;
                    break;
                }
            }
            // Closing inside the try block lets an error from closing be reported like one from
            // the look-up.
            cache.close();
        } catch (...) {
            // Only the error's text leaves the worker; the exception itself ends here.
            failure = platform::current_error_text();
            log().error("POI Database: update of {} failed: {}", code, failure);
        }
        post([this, entry, display_name, failure] {
            // Failure is tested before the entry, because closing the cache can throw after the
            // entry was already found.
            if (!failure.empty()) {
                set_status("Update failed: " + failure);
            } else if (!entry) {
                context_.dialogs->show_error(context_.owner, "Error",
                                             "Could not find PBF URL for " + display_name + ".");
            } else {
                // The text has the form of a chooser row, such as "Finland (FI)", from which the
                // code can be parsed again. It must be set before _download is called.
                country_var.set(tk::Obj(entry->name + " (" + entry->code + ")"));
                _download();
            }
        });
    });
}

// Works in two stages: a worker finds the region's address and the country's recorded name, then
// the posted end on the Tk thread either shows the problem or starts the download on a second
// worker.
void PoiDatabaseTab::_update_region(const std::string& country_code, const std::string& region_id,
                                    const std::string& display_name)
{
    start_worker("POI region look-up", [this, post = poster(), country_code, region_id, display_name, db = db_path_,
                                        base = extracts_url_] {
        enum class Outcome { download, no_index, no_url, failed };
        Outcome outcome = Outcome::failed;
        std::string url;
        std::string country_name;
        std::string failure;
        try {
            GeoCache cache(db);
            OSMDataManager manager(cache, base);
            // The index must be ensured before _index_cache() is dereferenced below; without an
            // index the look-up stops here with its own message.
            if (!manager._ensure_geo_index()) {
                outcome = Outcome::no_index;
            } else {
                url = OSMDataManager::region_pbf_url(*manager._index_cache(), region_id);
                // An empty address means the index was there but gave nothing for this region,
                // which the user is told separately from a missing index.
                outcome = url.empty() ? Outcome::no_url : Outcome::download;
            }
            if (outcome == Outcome::download) {
                // The name is read here, while the worker's cache is still open, and only when a
                // download will follow.
                country_name = recorded_country_name(cache, country_code);
            }
            cache.close();
        } catch (...) {
            failure = platform::current_error_text();
            // The outcome may already say download when reading the name or closing the cache
            // throws, so it is set back to failed; otherwise the posted end would start the
            // download anyway.
            outcome = Outcome::failed;
            log().error("POI Database: update of region {} failed: {}", region_id, failure);
        }
        post([this, outcome, url, country_code, country_name, region_id, display_name, failure] {
            switch (outcome) {
            case Outcome::no_index:
                context_.dialogs->show_error(context_.owner, "Error", "Could not fetch Geofabrik index.");
                break;
            case Outcome::no_url:
                context_.dialogs->show_error(context_.owner, "Error",
                                             "Could not find PBF URL for region " + display_name + ".");
                break;
            case Outcome::failed:
                set_status("Update failed: " + failure);
                break;
            case Outcome::download:
                // The tree's region mark is dropped here so that the import receives the plain
                // label; the messages above keep the display name as the tree gave it.
                _do_download_thread(country_code, country_name, url, region_id, region_label(display_name));
                break;
            }
        });
    });
}

// Despite its name this runs on the calling thread, the Tk thread, and starts the worker itself.
// The references are copied into the closure, since the caller's strings do not outlive the call.
void PoiDatabaseTab::_do_download_thread(const std::string& cc, const std::string& cname, const std::string& pbf_url,
                                         const std::string& region_id, const std::string& region_name)
{
    // The button stays disabled while the import runs; region_done enables it again after success
    // and failure alike.
    tk_.call({dl_button, "configure", "-state", "disabled"});
    start_worker("POI region download", [this, post = poster(), cc, cname, pbf_url, region_id, region_name,
                                         db = db_path_, base = extracts_url_] {
        std::string message;
        try {
            GeoCache cache(db);
            OSMDataManager manager(cache, base);
            // The progress and status callbacks are built on `post`, as is the final report. The
            // returned message is shown as it is, whether or not the import succeeded.
            message = manager
                          .download_and_import(cc, cname, pbf_url, bar_progress(post), status_line(post), region_id,
                                               region_name)
                          .message;
            cache.close();
        } catch (...) {
            // The error text takes the place of the import's message, so both endings go through
            // the same call to region_done.
            message = "Download failed: " + platform::current_error_text();
            log().error("POI Database: download of region {} failed: {}", region_id, message);
        }
        post([this, message] { region_done(message); });
    });
}

// The tree is refreshed after a failed download too, so it shows what the database holds by then.
void PoiDatabaseTab::region_done(const std::string& message)
{
    tk_.call({dl_button, "configure", "-state", "normal"});
    set_status(message);
    _refresh_downloads();
}

// Nothing is deleted before the user agrees. The question and the delete call both depend on
// whether a region is selected: with one, only that region's data is named and removed.
void PoiDatabaseTab::_delete_selected()
{
    const SelectedInfo selected = _get_selected_info();
    if (!selected.country_code) {
        context_.dialogs->show_info(context_.owner, "No selection", "Select a country or region to remove.");
        return;
    }
    const std::string display_name = selected.display_name.value_or("");
    const std::string question = selected.region_id ? "Remove POI data for region " + display_name + "?"
                                                    : "Remove all POI data for " + display_name + "?";
    if (!context_.dialogs->ask_yes_no(context_.owner, "Confirm delete", question)) {
        return;
    }
    start_worker("POI removal", [this, post = poster(), code = *selected.country_code, region = selected.region_id,
                                 display_name, db = db_path_] {
        std::string failure;
        try {
            GeoCache cache(db);
            if (region) {
                // The view points into the worker's own captured copy of the region id, which
                // lives through the call.
                cache.delete_geonames_country(code, std::string_view(*region));
            } else {
                cache.delete_geonames_country(code);
            }
            cache.close();
        } catch (...) {
            failure = platform::current_error_text();
            log().error("POI Database: removal of {} failed: {}", display_name, failure);
        }
        // The tree is read again whatever the result; success then only changes the status line,
        // while a failure opens a dialog.
        post([this, display_name, failure] {
            _refresh_downloads();
            if (failure.empty()) {
                set_status("Removed " + display_name);
            } else {
                context_.dialogs->show_error(context_.owner, "Error",
                                             "Could not remove " + display_name + ":\n" + failure);
            }
        });
    });
}

} // namespace ortelo::settings
