#pragma once

#include "platform/utf8.hpp"

namespace vistaro {

// Keywords are indexed, and texts compared without case, in the platform's Unicode lower case.
using platform::unicode_lower;

} // namespace vistaro
