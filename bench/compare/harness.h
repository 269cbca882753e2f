// Timing of our case against a peer's, interleaved in one process run, and the results table and file.
// In: callables to time; out: medians in seconds, printed rows and a JSON list of them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv::bench {

// One line of the results: our figure, the peer's, and ours over the peer's (below 1: we do better).
struct ResultRow {
    std::string task;
    double ours = 0;
    std::optional<double> peer;       // none for a task without a peer
    std::string peer_name;            // empty without a peer
    std::string unit;
    std::optional<double> ratio;      // time over time, or error over error
};

struct MedianPair {
    double ours = 0;  // seconds
    double peer = 0;  // seconds
};

// Runs ours, peer, ours, peer ... `runs` times each after one untimed warm-up of both; the median of each.
MedianPair time_interleaved(int runs, const std::function<void()>& ours, const std::function<void()>& peer);

// The median of `runs` timed calls after one untimed warm-up.
double time_alone(int runs, const std::function<void()>& work);

double median(std::vector<double> values);

// Rows in the units people read: milliseconds for a time, Mpixel/s for a rate (ratio still time over time).
ResultRow time_row(const std::string& task, const MedianPair& times, const std::string& peer_name);
ResultRow rate_row(const std::string& task, const MedianPair& times, double pixels, const std::string& peer_name);
ResultRow error_row(const std::string& task, double ours, double peer, const std::string& peer_name,
                    const std::string& unit);

// Tasks that could not run (a piece or an input missing) and tasks whose own results were wrong; each is
// told on stderr and counted for the closing line.
void report_skip(const std::string& task, const std::string& why);
void report_failure(const std::string& task, const std::string& why);
int skipped_tasks();
int failed_tasks();

void print_table(const std::vector<ResultRow>& rows);
// Writes the rows as a JSON list of {"task","ours","peer","peer_name","unit","ratio"}; false when it cannot.
bool write_results_json(const std::vector<ResultRow>& rows, const std::string& path);

}  // namespace qv::bench
