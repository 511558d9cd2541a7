// The POI Database tab's tree of downloaded data: the rebuild (read on a worker, shown on the Tk
// thread) and the reading of the selected row.

#include "ortelo/location/geo_cache.hpp"
#include "ortelo/settings/offline_data_counts.hpp"
#include "ortelo/settings/poi_database_tab.hpp"
#include "platform/error_text.hpp"
#include "platform/text.hpp"

namespace ortelo::settings {

using tk::Obj;

void PoiDatabaseTab::_refresh_downloads()
{
    // Each rebuild takes a new number on the Tk thread. A slower, older worker then finds its
    // number outdated when its post runs, so neither its rows nor its error text replaces the
    // newer result.
    const std::uint64_t generation = ++refresh_generation_;
    // The worker gets copies of the post function, the number and the path; the captured tab
    // pointer is used only inside posted steps, since the tab may be gone before the read ends.
    start_worker("POI tree", [this, post = poster(), generation, db = db_path_] {
        try {
            DownloadTreePlan plan;
            {
                GeoCache cache(db);
                plan = plan_download_tree(read_download_tree(cache));
                cache.close();
            }
            post([this, generation, plan = std::move(plan)] {
                if (generation == refresh_generation_) {
                    fill_tree(plan);
                }
            });
        } catch (...) {
            // The text is taken here because the exception is current only inside the handler; the
            // posted step runs later.
            const std::string message = "Could not read the downloaded data: " + platform::current_error_text();
            post([this, generation, message] {
                if (generation == refresh_generation_) {
                    set_status(message);
                }
            });
        }
    });
}

void PoiDatabaseTab::fill_tree(const DownloadTreePlan& plan)
{
    // Deleting the top-level rows takes their child rows along, so only the root's children are
    // listed.
    const Obj top_rows = tk_.call_obj({dl_tree, "children", ""});
    if (!top_rows.elements().empty()) {
        tk_.call({dl_tree, "delete", top_rows});
    }
    tree_items_.clear();
    std::vector<std::string> ids;
    ids.reserve(plan.rows.size());
    for (const TreeRow& row : plan.rows) {
        // A parent is an index into the plan's rows, so it must come before its children; `at`
        // throws on one that doesn't. A negative index means a top-level row.
        const std::string parent = row.parent < 0 ? std::string() : ids.at(static_cast<std::size_t>(row.parent));
        std::vector<std::string> tags;
        switch (row.kind) {
        case TreeRowKind::country:
            tags = {"country", row.country_code, ""};
            break;
        case TreeRowKind::region:
            tags = {"region", row.country_code, row.region_id};
            break;
        case TreeRowKind::city:
            tags = {"geo_city"};
            break;
        }
        const std::string id =
            tk_.call({dl_tree, "insert", parent, "end", "-text", row.text, "-open", 0, "-values",
                      Obj::list({row.pois, row.downloaded, row.size}), "-tags", Obj::list_of(tags)});
        ids.push_back(id);
        tree_items_[id] = TreeItemInfo{row.kind, row.country_code, row.region_id, row.text};
    }
    tk_.call({_redownload_notice, "configure", "-text", plan.notice});
}

const TreeItemInfo* PoiDatabaseTab::item_info(const std::string& item) const
{
    // The returned pointer lasts only until the next fill clears the map.
    const auto found = tree_items_.find(item);
    return found == tree_items_.end() ? nullptr : &found->second;
}

SelectedInfo PoiDatabaseTab::_get_selected_info() const
{
    const auto selection = tk_.call_obj({dl_tree, "selection"}).elements();
    if (selection.empty()) {
        return {};
    }
    const TreeItemInfo* info = item_info(selection.front());
    // City rows and unknown ids count as no selection, so the actions get nothing to work on.
    if (info == nullptr || info->kind == TreeRowKind::city) {
        return {};
    }
    SelectedInfo selected;
    selected.country_code = info->country_code;
    // A "(full country)" row has an empty region id and so reads as its whole country.
    if (info->kind == TreeRowKind::region && !info->region_id.empty()) {
        selected.region_id = info->region_id;
    }
    selected.display_name = platform::trimmed(info->text);
    return selected;
}

} // namespace ortelo::settings
