#include "ortelo/ui/filmstrip_picture.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ortelo::ui {
namespace {

// The Lanczos kernel with three lobes.
double lanczos3(double x) noexcept
{
    x = std::abs(x);
    if (x < 1e-8) {
        return 1.0;
    }
    if (x >= 3.0) {
        return 0.0;
    }
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The input pixels and weights that make one output pixel along one axis.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// Returns the taps of every output pixel when `in` pixels become `out` along one axis.
std::vector<Taps> lanczos_taps(int in, int out)
{
    const double scale = static_cast<double>(out) / in;
    const double stretch = std::min(scale, 1.0);  // widen the kernel when reducing
    const double support = 3.0 / stretch;
    std::vector<Taps> taps(static_cast<std::size_t>(out));
    for (int o = 0; o < out; ++o) {
        const double centre = (o + 0.5) / scale - 0.5;
        const int first = std::max(0, static_cast<int>(std::ceil(centre - support)));
        const int last = std::min(in - 1, static_cast<int>(std::floor(centre + support)));
        auto& t = taps[static_cast<std::size_t>(o)];
        t.first = first;
        double sum = 0;
        for (int i = first; i <= last; ++i) {
            const double w = lanczos3((i - centre) * stretch);
            t.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        if (sum != 0) {
            for (auto& w : t.weights) {
                w = static_cast<float>(w / sum);
            }
        }
    }
    return taps;
}

// Returns `image` as tightly packed 8-bit rows of 1 (grey), 3 (sRGB) or 4 (sRGB and alpha)
// channels; a picture already held in memory in that form is read in place.
vips::VImage as_8bit(const vips::VImage& image)
{
    vips::VImage picture = image;
    const auto kind = picture.interpretation();
    if (kind != VIPS_INTERPRETATION_sRGB && kind != VIPS_INTERPRETATION_B_W) {
        picture = picture.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    if (picture.format() != VIPS_FORMAT_UCHAR) {
        picture = picture.cast(VIPS_FORMAT_UCHAR);
    }
    if (picture.bands() == 2) {
        picture = picture.extract_band(0);  // grey with alpha: the grey alone
    } else if (picture.bands() > 4) {
        picture = picture.extract_band(0, vips::VImage::option()->set("n", 4));
    }
    return picture;
}

} // namespace

FilmstripPixels filmstrip_pixels(const vips::VImage& image, int width, int height)
{
    const vips::VImage picture = as_8bit(image);
    const int in_w = picture.width();
    const int in_h = picture.height();
    const int channels = picture.bands();
    // A picture already in memory (as the pipeline hands it over) is read in place; any other is
    // evaluated into memory first.
    const auto* src = static_cast<const std::uint8_t*>(picture.data());
    if (src == nullptr) {
        throw vips::VError();
    }

    // A separable Lanczos-3 resample: rows first into floats, then columns into bytes. The
    // pictures are small (within 300 x 300), so this costs far less than a library pipeline.
    const auto across = lanczos_taps(in_w, width);
    const auto down = lanczos_taps(in_h, height);
    const std::size_t row_out = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    std::vector<float> rows(static_cast<std::size_t>(in_h) * row_out);
    for (int y = 0; y < in_h; ++y) {
        const std::uint8_t* in_row = src + static_cast<std::size_t>(y) * static_cast<std::size_t>(in_w * channels);
        float* out_row = rows.data() + static_cast<std::size_t>(y) * row_out;
        for (int x = 0; x < width; ++x) {
            const auto& t = across[static_cast<std::size_t>(x)];
            float sum[4] = {0, 0, 0, 0};
            const std::uint8_t* p = in_row + static_cast<std::size_t>(t.first * channels);
            for (const float w : t.weights) {
                for (int c = 0; c < channels; ++c) {
                    sum[c] += w * static_cast<float>(p[c]);
                }
                p += channels;
            }
            std::copy_n(sum, channels, out_row + x * channels);
        }
    }
    FilmstripPixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.channels = channels;
    pixels.bytes.resize(static_cast<std::size_t>(height) * row_out);
    std::vector<float> sum(row_out);
    for (int y = 0; y < height; ++y) {
        const auto& t = down[static_cast<std::size_t>(y)];
        std::uint8_t* out_row = pixels.bytes.data() + static_cast<std::size_t>(y) * row_out;
        std::fill(sum.begin(), sum.end(), 0.0F);
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
            const float w = t.weights[k];
            const float* in_row = rows.data() + static_cast<std::size_t>(t.first + static_cast<int>(k)) * row_out;
            for (std::size_t i = 0; i < row_out; ++i) {
                sum[i] += w * in_row[i];
            }
        }
        for (std::size_t i = 0; i < row_out; ++i) {
            out_row[i] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[i]), 0L, 255L));
        }
    }
    return pixels;
}

} // namespace ortelo::ui
