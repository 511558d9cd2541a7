#include "tagmend/sync/face_exiftool.hpp"

#include "platform/scratch_folder.hpp"

namespace tagmend {

AcdseeRegionsConfig::AcdseeRegionsConfig() : file_{platform::scratch_file("tagmend_acdsee_", ".config")}
{
    file_.write(acdsee_regions_config_text());
}

FaceExiftool::FaceExiftool(ExiftoolLocator& locator)
    : config_{}, batch_{require_exiftool(locator), {"-config", config_.path().string()}}
{
}

} // namespace tagmend
