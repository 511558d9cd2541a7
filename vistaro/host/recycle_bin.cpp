// The host's move of photos to the desktop's trash: restorable, never a deletion for good.

#include "vistaro/host/vistaro_api.hpp"

#include "platform/trash.hpp"
#include "suite/exiftool/read_only_target.hpp"

namespace vistaro {

ServerHost::Json VistaroAPI::delete_images(const Json& indices)
{
    const std::shared_ptr<ImageList> list = store_->current();
    Json deleted = Json::array();
    Json errors = Json::array();
    for (const std::size_t idx : valid_indices(*list, indices)) {
        // A photo cannot leave a read-only folder: said in plain words, and the trash not tried.
        if (std::string refused = suite::read_only_trash_reason(list->path(idx)); !refused.empty()) {
            errors.push_back(Json{{"idx", idx}, {"error", std::move(refused)}});
            continue;
        }
        const platform::LaunchResult moved = platform::move_to_trash(list->path(idx));
        if (moved.started) {
            deleted.push_back(idx);
        } else {
            values_._vlog("delete_images: " + moved.error);
            errors.push_back(Json{{"idx", idx}, {"error", moved.error}});
        }
    }
    Json reply;
    reply["deleted"] = deleted.size();
    reply["deleted_indices"] = std::move(deleted);
    reply["errors"] = std::move(errors);
    return reply;
}

} // namespace vistaro
