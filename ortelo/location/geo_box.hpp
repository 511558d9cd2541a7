#pragma once

#include "suite/geo_box.hpp"

namespace ortelo {

using suite::degree_box;
using suite::DegreeBox;
using suite::is_valid_position;
using suite::longitude_half_width;
using suite::METRES_PER_DEGREE;

} // namespace ortelo
