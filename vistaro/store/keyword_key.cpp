/*
 * Lower-cases text so that it can be compared without case. ASCII without capitals is returned as
 * it is; other text is first made valid UTF-8, which g_utf8_strdown requires, and GLib's buffer is
 * freed with g_free.
 */
#include "vistaro/store/keyword_key.hpp"

#include "platform/utf8.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace vistaro {

std::string unicode_lower(std::string_view text)
{
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0 && (c < 'A' || c > 'Z'); })) {
        return std::string{text};  // plain ASCII without capitals: nothing to map
    }
    const std::string valid = platform::is_valid_utf8(text) ? std::string{text} : platform::decode_utf8_lenient(text);
    const std::unique_ptr<gchar, decltype(&g_free)> lower{
        g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size())), &g_free};
    return lower ? std::string{lower.get()} : valid;
}

} // namespace vistaro
