/*
 * Accepts an empty text or one digit from 0 to 5, so "05" and "3.0" are refused.
 */
#include "ortelo/windows/rating_text.hpp"

namespace ortelo::windows {

std::string rating_refusal(std::string_view text)
{
    if (text.empty() || (text.size() == 1 && text.front() >= '0' && text.front() <= '5')) {
        return {};
    }
    return "Rating must be a whole number from 0 to 5; nothing was saved.";
}

} // namespace ortelo::windows
