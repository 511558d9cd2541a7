#pragma once

#include "platform/temp_file.hpp"
#include "suite/exiftool/exiftool_batch.hpp"
#include "tagmend/engine/exiftool_locator.hpp"

#include <filesystem>
#include <string_view>

namespace tagmend {

// Returns the ExifTool config text that defines the ACDSee region structure (namespace
// "acdsee-rs", tag RegionInfoACDSee); it is built into the program from acdsee_regions.config.
[[nodiscard]] std::string_view acdsee_regions_config_text() noexcept;

// The ACDSee region config in a private file (mode 0600) of the program's scratch folder for
// ExifTool's "-config", removed when the object goes.
class AcdseeRegionsConfig {
public:
    // Writes the file; throws std::system_error when it cannot.
    AcdseeRegionsConfig();

    // Returns the file's absolute path.
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return file_.path(); }

private:
    platform::TempFile file_;
};

// The persistent ExifTool of a face run: started with the ACDSee region config, so it reads and
// writes all four face formats. The config file lives as long as the process (restarts read it).
class FaceExiftool {
public:
    // Finds ExifTool and starts it; throws ExiftoolNotFound or suite::ExiftoolStartError.
    explicit FaceExiftool(ExiftoolLocator& locator);

    // Returns the process to send requests to.
    [[nodiscard]] suite::ExiftoolBatch& batch() noexcept { return batch_; }

    // Returns the config file the process was started with.
    [[nodiscard]] const std::filesystem::path& config_path() const noexcept { return config_.path(); }

    // Stops the process (see suite::ExiftoolBatch::close). Never throws.
    void close() noexcept { batch_.close(); }

private:
    AcdseeRegionsConfig config_;
    suite::ExiftoolBatch batch_;
};

} // namespace tagmend
