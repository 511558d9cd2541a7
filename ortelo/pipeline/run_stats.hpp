#pragma once

#include <string>

namespace ortelo {

// The counters of one batch run, in the order the end-of-run line shows them. Every photo found
// lands in at most one of updated, skipped_no_gps, skipped_complete, no_new_data, write_failed
// and errors; photos a stop left unhandled land in none (not_handled counts them).
struct RunStats {
    int total = 0;             // photo files found by the scan
    int updated = 0;           // photos whose fields were written
    int skipped_no_gps = 0;    // photos without a usable position
    int skipped_complete = 0;  // photos left alone because no location field was empty
    int cached = 0;            // clusters whose location came from the geocoding cache
    int api_calls = 0;         // clusters whose location came from a Nominatim request
    int errors = 0;            // photos of clusters that failed (geocoding or an unforeseen error)
    int no_new_data = 0;       // photos whose empty fields the cluster had no value for
    int write_failed = 0;      // photos whose location write failed
    int ai_tasks = 0;          // photos handed to the AI window
    int ai_written = 0;        // of those, photos that got their AI fields
    int ai_failed = 0;         // of those, photos whose analysis or AI write failed
    std::string failure{};     // why the run itself failed and ended early; empty when it did not

    // Returns the counters as "{'total': 3, 'updated': 0, ...}", in field order (not the failure).
    [[nodiscard]] std::string to_text() const;

    // Returns the photos found that no other location counter holds (a stop left them unhandled).
    [[nodiscard]] int not_handled() const noexcept;

    // Returns the photos handed to the AI window that got no AI fields (failed, skipped or not reached).
    [[nodiscard]] int ai_without_fields() const noexcept { return ai_tasks - ai_written; }

    // Returns whether any photo failed: a cluster, a location write or an AI analysis.
    [[nodiscard]] bool any_failed() const noexcept { return errors != 0 || write_failed != 0 || ai_failed != 0; }

    // Returns whether the run itself failed (its store could not be opened, an unforeseen error).
    [[nodiscard]] bool run_failed() const noexcept { return !failure.empty(); }

    // Compares every counter.
    bool operator==(const RunStats&) const = default;
};

} // namespace ortelo
