#pragma once

#include <string>

namespace ortelo {

// The counters of one batch run, in the order the end-of-run line shows them.
struct RunStats {
    int total = 0;             // photo files found by the scan
    int updated = 0;           // photos whose fields were written
    int skipped_no_gps = 0;    // photos without a usable position
    int skipped_complete = 0;  // photos left alone because no location field was empty
    int cached = 0;            // clusters whose location came from the geocoding cache
    int api_calls = 0;         // clusters whose location came from a Nominatim request
    int errors = 0;            // photos of failed clusters and photos whose write failed

    // Returns the counters as "{'total': 3, 'updated': 0, ...}", in field order.
    [[nodiscard]] std::string to_text() const;

    // Compares every counter.
    bool operator==(const RunStats&) const = default;
};

} // namespace ortelo
