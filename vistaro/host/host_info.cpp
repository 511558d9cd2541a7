// The host's small calls: photo information, host-side views, the menus' folder dialog,
// slideshow, exit and about box, and the look-ups in the location store.

#include "vistaro/host/vistaro_api.hpp"

#include "platform/error_text.hpp"
#include "vistaro/host/image_info.hpp"
#include "vistaro/host/location_lookup.hpp"

#include <algorithm>
#include <iostream>

namespace vistaro {

namespace {

// Returns argument `position` as a text, or `fallback` when it is absent or null.
std::string text_or(const CallArgs& args, std::size_t position, std::string_view name, std::string fallback)
{
    // Only null selects the fallback; an empty text counts as given.
    return args.raw(position).is_null() ? std::move(fallback) : args.text(position, name);
}

// Returns argument `position` as a whole number, or `fallback` when it is absent or null.
long long integer_or(const CallArgs& args, std::size_t position, std::string_view name, long long fallback)
{
    return args.raw(position).is_null() ? fallback : args.integer(position, name);
}

// Returns argument `position` as a list of texts, or nothing when it is absent or null. Throws
// ArgumentError for anything else, or for an item that is not a text.
std::optional<std::vector<std::string>> texts_or_none(const CallArgs& args, std::size_t position,
                                                      std::string_view method, std::string_view name)
{
    const auto& value = args.raw(position);
    if (value.is_null()) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    if (value.is_array()) {
        for (const auto& item : value) {
            if (!item.is_string()) {
                // Stopping at the first item that is not a text leaves `texts` shorter than the
                // array, which the size test below detects: ["a", 3, "b"] collects one text
                // against a size of three and falls through to the throw. An empty array passes
                // with 0 equal to 0 and gives an empty list, which stays distinct from the nothing
                // given for null.
                break;
            }
            texts.push_back(item.get<std::string>());
        }
        if (texts.size() == value.size()) {
            return texts;
        }
    }
    // Positions count from 0 in the code but from 1 in the message, so position 2 is reported as
    // argument 3.
    throw ArgumentError{std::string{method} + ": argument " + std::to_string(position + 1) + " (" +
                        std::string{name} + ") must be a list of texts"};
}

} // namespace

// Binds the names the page calls to the members of this object. The handlers check and convert the
// JSON arguments, fill in defaults, and turn results back into JSON; calls without a result answer
// null. They capture a bare `this`, so they may run only while this object is alive.
void VistaroAPI::add_info_methods()
{
    methods_.add("get_image_count", [this](const CallArgs&) { return Json(get_image_count()); });
    methods_.add("get_thumb_base", [this](const CallArgs&) { return Json(get_thumb_base()); });
    methods_.add("get_image_info", [this](const CallArgs& args) { return get_image_info(args.integer(0, "idx")); });
    methods_.add("set_rating", [this](const CallArgs& args) {
        return Json(set_rating(args.integer(0, "idx"), args.integer(1, "rating")));
    });
    methods_.add("get_filter_options", [this](const CallArgs&) { return get_filter_options(); });
    methods_.add("apply_view", [this](const CallArgs& args) {
        const long long min_rating = integer_or(args, 1, "min_rating", 0);
        // The rating is clamped to -1..6 while still a long long, because narrowing first could
        // wrap a huge number into a plausible one: 4294967299 would become 3 in a 32-bit int,
        // whereas here it becomes 6.
        return apply_view(text_or(args, 0, "location", ""), static_cast<int>(std::clamp(min_rating, -1LL, 6LL)),
                          texts_or_none(args, 2, "apply_view", "keywords"), text_or(args, 3, "sort_key", "date"),
                          args.flag(4, "sort_asc", false), text_or(args, 5, "group_key", "none"));
    });
    methods_.add("open_viewer", [this](const CallArgs& args) {
        open_viewer(args.integer(0, "idx"));
        return Json(nullptr);
    });
    methods_.add("start_slideshow", [this](const CallArgs& args) {
        start_slideshow(integer_or(args, 0, "idx", 0));
        return Json{};
    });
    methods_.add("browse_folder", [this](const CallArgs&) { return Json(browse_folder()); });
    methods_.add("exit_app", [this](const CallArgs&) {
        exit_app();
        return Json{};
    });
    methods_.add("page_idle", [this](const CallArgs&) {
        page_idle();
        return Json{};
    });
    methods_.add("show_about", [this](const CallArgs&) { return show_about(); });
    methods_.add("get_custom_pois", [this](const CallArgs&) { return get_custom_pois(); });
    methods_.add("save_image_edits", [this](const CallArgs& args) {
        const auto& description = args.raw(1);
        // The description is checked by hand because null and an empty text must stay different:
        // null is passed on as nullopt, "" as a text that is present.
        if (!description.is_null() && !description.is_string()) {
            throw ArgumentError{"save_image_edits: argument 2 (description) must be a text"};
        }
        return Json(save_image_edits(args.integer(0, "idx"),
                                     description.is_null() ? std::nullopt
                                                           : std::optional<std::string>{description.get<std::string>()},
                                     texts_or_none(args, 2, "save_image_edits", "keywords")));
    });
    // Both values go on as raw JSON, so nothing about their types has been checked when
    // paint_location receives them.
    methods_.add("paint_location", [this](const CallArgs& args) { return paint_location(args.raw(0), args.raw(1)); });
    methods_.add("paint_keywords", [this](const CallArgs& args) {
        const auto& mode = args.raw(2);
        // A mode that is absent or not a text selects "append" instead of raising an error.
        return paint_keywords(args.raw(0), args.raw(1), mode.is_string() ? mode.get<std::string>() : "append");
    });
    methods_.add("get_keyword_autocomplete", [this](const CallArgs&) { return get_keyword_autocomplete(); });
    methods_.add("get_location_autocomplete", [this](const CallArgs&) { return get_location_autocomplete(); });
    methods_.add("search_downloaded_pois", [this](const CallArgs& args) {
        const auto& query = args.raw(0);
        // A query that is not a text gives an empty result list, not an ArgumentError, unlike most
        // arguments here.
        if (!query.is_string()) {
            return Json::array();
        }
        return search_downloaded_pois(query.get<std::string>(), text_or(args, 1, "country", ""),
                                      text_or(args, 2, "city", ""));
    });
}

void VistaroAPI::set_window_control(std::shared_ptr<WindowControl> control) noexcept
{
    // The pointer is replaced atomically. Methods that need the windows load their own shared_ptr
    // first, so a control already in use stays alive until they are done with it, even when
    // another one is set meanwhile. While none is set, those methods do nothing or return an empty
    // value.
    control_.store(std::move(control));
}

std::size_t VistaroAPI::get_image_count() const
{
    return store_->_total();
}

std::string VistaroAPI::get_thumb_base() const
{
    return server_.base_address(folder_generation());
}

ServerHost::Json VistaroAPI::get_image_info(long long idx)
{
    // Negative numbers must be refused before the cast to size_t, which would turn -1 into the
    // largest index. An index for which the store has no record also answers null.
    if (idx < 0) {
        return nullptr;
    }
    const auto record = store_->record(static_cast<std::size_t>(idx));
    if (!record) {
        return nullptr;
    }
    return make_image_info(static_cast<std::size_t>(idx), *record);
}

ServerHost::Json VistaroAPI::get_filter_options() const
{
    Json options;
    options["keywords"] = store_->get_all_keywords();
    options["locations"] = store_->get_all_locations();
    return options;
}

ServerHost::Json VistaroAPI::apply_view(const std::string& location, int min_rating,
                                        const std::optional<std::vector<std::string>>& keywords,
                                        const std::string& sort_key, bool sort_asc, const std::string& group_key) const
{
    // The three steps hand on a list of image indices: filtering picks them, sorting orders them,
    // and grouping splits the sorted list. Grouping therefore has to come last.
    std::vector<std::size_t> indices = store_->apply_filters(location, min_rating, keywords);
    indices = store_->apply_sort(indices, sort_key, sort_asc);
    Json groups = Json::array();
    for (const ViewGroup& group : store_->apply_grouping(indices, group_key)) {
        Json item;
        item["label"] = group.label;
        item["indices"] = group.indices;
        groups.push_back(std::move(item));
    }
    Json view;
    view["groups"] = std::move(groups);
    // The total counts the photos that passed the filters, not the groups.
    view["total"] = indices.size();
    return view;
}

void VistaroAPI::start_slideshow(long long idx)
{
    const std::size_t total = store_->_total();
    const std::shared_ptr<WindowControl> control = control_.load();
    // An empty list has to be ruled out first, because the correction below falls back to index 0,
    // which exists only when there is at least one photo.
    if (total == 0 || !control) {
        return;
    }
    // A start outside the list begins at the first photo: with 5 photos, both -1 and 5 become 0.
    // open_viewer, by contrast, refuses such an index. The sign is tested before the cast, so the
    // cast never sees a negative number.
    if (idx < 0 || static_cast<unsigned long long>(idx) >= total) {
        idx = 0;
    }
    open_viewer(idx, true);
}

void VistaroAPI::open_viewer(long long idx, bool slideshow)
{
    values_._vlog("open_viewer called, idx=" + std::to_string(idx));
    const std::size_t total = store_->_total();
    // Valid indices run from 0 to total - 1, so an empty list refuses every index. The refusal is
    // only logged; the caller gets no error.
    if (idx < 0 || static_cast<unsigned long long>(idx) >= total) {
        values_._vlog("open_viewer: invalid idx " + std::to_string(idx) + ", total=" + std::to_string(total));
        return;
    }
    if (const std::shared_ptr<WindowControl> control = control_.load()) {
        control->open_viewer(static_cast<std::size_t>(idx), slideshow);
    }
}

// Returns the empty text when there is no window control, when no folder was chosen and when the
// dialog failed, so the caller cannot tell these apart. Exceptions end here and are printed to
// standard output.
std::string VistaroAPI::browse_folder()
{
    try {
        const std::shared_ptr<WindowControl> control = control_.load();
        if (!control) {
            return {};
        }
        return control->choose_folder().value_or(std::string{});
    } catch (...) {
        std::cout << "browse_folder error: " << platform::current_error_text() << std::endl;
        return {};
    }
}

void VistaroAPI::exit_app()
{
    if (const std::shared_ptr<WindowControl> control = control_.load()) {
        control->destroy_all_windows();
    }
}

void VistaroAPI::page_idle()
{
    if (const std::shared_ptr<WindowControl> control = control_.load()) {
        control->collect_page_garbage();
    }
}

ServerHost::Json VistaroAPI::show_about() const
{
    return make_about_info();
}

// The custom POIs, the autocomplete lists and the downloaded-POI search all take the database path
// from here, which keeps them on the same file.
std::filesystem::path VistaroAPI::geocache_path() const
{
    return values_.data_dir() / "geocache.db";
}

ServerHost::Json VistaroAPI::get_custom_pois()
{
    return read_custom_pois(geocache_path());
}

// Merges the place names of the loaded photos with those of the geocache into one LocationChoices.
// Its sets remove the duplicates between both sources, so the order of the two steps does not
// affect the result.
ServerHost::Json VistaroAPI::get_location_autocomplete() const
{
    Json pois = read_custom_pois(geocache_path());
    LocationChoices choices;
    // Only in-memory work is done inside the callback; both database reads stay outside it. The
    // returned 0 is not used.
    store_->current()->read_consistent([&choices](const ImageList::View& view) {
        for (std::size_t idx = 0; idx < view.size(); ++idx) {
            const auto& meta = view.meta(idx);
            choices.add(meta.country, meta.state, meta.city, meta.sublocation);
        }
        return 0;
    });
    choices.add_geocache(geocache_path());
    return choices.to_json(std::move(pois));
}

ServerHost::Json VistaroAPI::search_downloaded_pois(const std::string& query, const std::string& country,
                                                    const std::string& city) const
{
    // The namespace must be written out: inside this member the plain name finds the member
    // itself, which hides the free function with its extra path parameter.
    return vistaro::search_downloaded_pois(geocache_path(), query, country, city);
}

} // namespace vistaro
