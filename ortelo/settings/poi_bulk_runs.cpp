// The POI Database tab's runs over every download: "Verify & update all" and "Re-download all",
// each on one worker with its own store and manager.

#include <algorithm>
#include <set>

#include "ortelo/core/run_log.hpp"
#include "ortelo/location/geo_cache.hpp"
#include "ortelo/settings/offline_data_counts.hpp"
#include "ortelo/settings/poi_database_tab.hpp"
#include "platform/error_text.hpp"

namespace ortelo::settings {
namespace {

// Returns how an entry is named in status texts: "{cname}/{reg_name}", or the country name alone.
std::string entry_label(const DownloadRecord& entry)
{
    // A missing country name counts as empty text. "Germany" with the region "Bayern" gives
    // "Germany/Bayern".
    const std::string cname = entry.country_name.value_or("");
    return entry.region_name.empty() ? cname : cname + "/" + entry.region_name;
}

// Returns the entries' "{cname} ({cc})" joined with ", ", one per entry.
std::string entry_names(const std::vector<DownloadRecord>& entries)
{
    // Regions are left out, so two regional entries of one country read "Germany (DE), Germany
    // (DE)".
    std::string names;
    for (const DownloadRecord& entry : entries) {
        names += (names.empty() ? "" : ", ") + entry.country_name.value_or("") + " (" + entry.country_code + ")";
    }
    return names;
}

} // namespace

// Configures the widgets directly, so the workers below reach it only through a posted function.
void PoiDatabaseTab::set_buttons(const std::vector<std::string>& buttons, const char* state)
{
    for (const std::string& button : buttons) {
        tk_.call({button, "configure", "-state", state});
    }
}

// Runs on the caller's worker and handles the entries strictly one after another, sending each
// change of the tab through `post`. An entry without a URL or with a failed import is passed over
// and the loop goes on, so the result can be lower than the number of entries. An exception ends
// the loop and reaches the caller's catch block.
int PoiDatabaseTab::download_entries(const std::function<void(std::function<void()>)>& post,
                                     OSMDataManager& manager, const std::vector<DownloadRecord>& entries)
{
    const int total = static_cast<int>(entries.size());
    int updated = 0;
    for (int i = 0; i < total; ++i) {
        const DownloadRecord& entry = entries[static_cast<std::size_t>(i)];
        const std::string label = entry_label(entry);
        const std::string downloading =
            "Downloading " + label + " (" + std::to_string(i + 1) + "/" + std::to_string(total) + ")...";
        post([this, downloading] { set_status(downloading); });
        std::string url;
        // A region's URL comes from the geographic index, which is dereferenced only after
        // _ensure_geo_index has reported success. A whole country's URL comes from the country
        // list by its code. If either lookup finds nothing, url stays empty and the entry is
        // skipped below.
        if (!entry.region_id.empty()) {
            if (manager._ensure_geo_index()) {
                url = OSMDataManager::region_pbf_url(*manager._index_cache(), entry.region_id);
            }
        } else {
            for (const CountryExtract& country : manager.get_country_list()) {
                if (country.code == entry.country_code) {
                    url = country.pbf_url;
                    break;
                }
            }
        }
        if (url.empty()) {
            const std::string skipping = "Skipping " + label + " \u2014 no PBF URL found";
            post([this, skipping] { set_status(skipping); });
            continue;
        }
        // Maps one entry's progress to its share of the whole bar. With four entries, the second
        // one (i = 1) at 50 of 100 gives 25 + 12.5 = 37.5. A total of zero or less moves nothing,
        // which also avoids a division by zero.
        const ProgressCallback prog = [this, post, i, total](int cur, int tot) {
            if (tot > 0) {
                const double value = static_cast<double>(i) / total * 100 +
                                     static_cast<double>(cur) / tot / total * 100;
                post([this, value] { progress_var.set(tk::Obj(value)); });
            }
        };
        // For a whole-country entry the last two arguments describe no region, as region_id is
        // then empty.
        const ImportResult result =
            manager.download_and_import(entry.country_code, entry.country_name.value_or(""), url, prog,
                                        status_line(post), entry.region_id, entry.region_name);
        if (result.success) {
            ++updated;
        } else {
            log().error("POI Database: {} was not updated: {}", label, result.message);
        }
    }
    return updated;
}

// Compares every download record with the stored rows and downloads again only those that fall
// short. The two buttons disabled here are enabled again in each of the three endings: nothing to
// do, updated, and failed. A new way out of the worker must do the same, or they stay disabled.
void PoiDatabaseTab::_verify_all()
{
    set_buttons({dl_button, verify_btn}, "disabled");
    progress_var.set(tk::Obj(0.0));
    set_status("Checking data integrity...");
    start_worker("POI verify", [this, post = poster(), db = db_path_, base = extracts_url_] {
        try {
            GeoCache cache(db);
            OSMDataManager manager(cache, base);
            const std::vector<DownloadRecord> rows = cache.get_geonames_downloads();
            std::vector<DownloadRecord> needs_update;
            for (const DownloadRecord& row : rows) {
                // An empty region_id makes _actual_count cover the whole country, so country and
                // region records go through the same test against their recorded poi_count.
                if (is_incomplete(row.poi_count, _actual_count(cache, row.country_code, row.region_id))) {
                    needs_update.push_back(row);
                }
            }
            // Nothing was written in this case, so the tree is not refreshed, unlike at the end of
            // an update.
            if (needs_update.empty()) {
                cache.close();
                const std::string text =
                    "All " + std::to_string(rows.size()) + " entries verified \u2014 data is complete.";
                post([this, text] {
                    set_buttons({dl_button, verify_btn}, "normal");
                    progress_var.set(tk::Obj(100.0));
                    set_status(text);
                });
                return;
            }
            const std::string updating =
                "Updating " + std::to_string(needs_update.size()) + " entries: " + entry_names(needs_update);
            post([this, updating] { set_status(updating); });
            const int updated = download_entries(post, manager, needs_update);
            cache.close();
            post([this, updated] {
                set_buttons({dl_button, verify_btn}, "normal");
                progress_var.set(tk::Obj(100.0));
                set_status("Done. Updated " + std::to_string(updated) + " entries.");
                _refresh_downloads();
            });
        } catch (...) {
            // The text is taken inside the catch block, where the exception is still current, and
            // is copied into the posted function, which runs later on the Tk thread.
            const std::string failure = "Verify failed: " + platform::current_error_text();
            log().error("POI Database: {}", failure);
            post([this, failure] {
                set_buttons({dl_button, verify_btn}, "normal");
                set_status(failure);
            });
        }
    });
}

// First half of the action: reads the records off the Tk thread and hands them to
// confirm_redownload, which asks the user and starts a second worker.
void PoiDatabaseTab::_redownload_all()
{
    // The rows are read on a worker; the question follows on this thread.
    start_worker("POI re-download rows", [this, post = poster(), db = db_path_] {
        try {
            GeoCache cache(db);
            std::vector<DownloadRecord> rows = cache.get_geonames_downloads();
            cache.close();
            // `mutable` lets the captured rows be moved out; in a const lambda they would be
            // copied.
            post([this, rows = std::move(rows)]() mutable { confirm_redownload(std::move(rows)); });
        } catch (...) {
            // No button has been disabled at this stage, so only the status line changes.
            const std::string failure = "Re-download failed: " + platform::current_error_text();
            log().error("POI Database: {}", failure);
            post([this, failure] { set_status(failure); });
        }
    });
}

void PoiDatabaseTab::confirm_redownload(std::vector<DownloadRecord> rows)
{
    if (rows.empty()) {
        context_.dialogs->show_info(context_.owner, "Nothing to download", "No countries downloaded yet.");
        return;
    }
    // The set sorts the names and drops duplicates, while the question counts entries: Germany,
    // Germany/Bayern and Austria are announced as 3 entries but listed as "Austria, Germany". A
    // missing name becomes empty text, which sorts first and adds no separator.
    std::set<std::string> names;
    for (const DownloadRecord& row : rows) {
        names.insert(row.country_name.value_or(""));
    }
    std::string joined;
    for (const std::string& name : names) {
        joined += (joined.empty() ? "" : ", ") + name;
    }
    const std::string question = "Re-download all " + std::to_string(rows.size()) + " entries?\n\n" + joined +
                                 "\n\nThis will update POI data with geographic hierarchy (state/city).";
    // Asked before anything is changed, so a "No" leaves buttons, bar and status as they were.
    if (!context_.dialogs->ask_yes_no(context_.owner, "Re-download all", question)) {
        return;
    }
    // Both endings of the worker must enable this same set of three buttons again.
    set_buttons({dl_button, verify_btn, redownload_btn}, "disabled");
    progress_var.set(tk::Obj(0.0));
    // The confirmed rows move into the worker, so it downloads exactly the entries the user was
    // asked about, without reading the records again.
    start_worker("POI re-download", [this, post = poster(), rows = std::move(rows), db = db_path_,
                                     base = extracts_url_] {
        try {
            GeoCache cache(db);
            OSMDataManager manager(cache, base);
            const int updated = download_entries(post, manager, rows);
            cache.close();
            post([this, updated] {
                set_buttons({dl_button, verify_btn, redownload_btn}, "normal");
                progress_var.set(tk::Obj(100.0));
                set_status("Done. Re-downloaded " + std::to_string(updated) + " entries.");
                _refresh_downloads();
            });
        } catch (...) {
            const std::string failure = "Re-download failed: " + platform::current_error_text();
            log().error("POI Database: {}", failure);
            post([this, failure] {
                set_buttons({dl_button, verify_btn, redownload_btn}, "normal");
                set_status(failure);
            });
        }
    });
}

} // namespace ortelo::settings
