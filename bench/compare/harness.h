// Timing of our case against a peer's, interleaved in one process run, and the results table and file.
// In: callables to time; out: medians in seconds, printed rows and a JSON list of them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv::bench {

// One line of the results: our figure, the peer's, and ours over the peer's as printed. Whether a ratio
// below or above 1 means we do better depends on the unit: lower for times and errors, higher for rates and
// signal-to-noise ratios; `higher_is_better` says which, and the table prints it beside the ratio.
struct ResultRow {
    std::string task;
    double ours = 0;
    std::optional<double> peer;       // none for a task without a peer
    std::string peer_name;            // empty without a peer
    std::string unit;
    std::optional<double> ratio;      // ours / peer, in the row's unit
    bool higher_is_better = false;    // rates (Mpixel/s) and dB: true; times and errors: false
    // How far this run's repeats spread: the interquartile range of the row's judged figure (the ratio, or ours
    // without a peer) over the repeated runs, in that figure's unit. 0 for an exact figure (an error of
    // deterministic output); none when the figure was measured once. The baseline comparison reads it.
    std::optional<double> noise;
    std::optional<double> ours_noise;  // the same for ours alone (what a figure derived from ours starts from)
    int runs = 0;                      // repeated runs behind the figures (0: not timed)
};

struct MedianPair {
    double ours = 0;  // seconds
    double peer = 0;  // seconds
    std::vector<double> ours_runs;  // every timed run, in order; empty when only the medians are known
    std::vector<double> peer_runs;
    // Spreads given directly (a child process's medians come with its own): none to take them from the runs.
    std::optional<double> ratio_noise;
    std::optional<double> ours_noise;
    int runs = 0;  // timed runs of each side
};

// Runs ours, peer, ours, peer ... `runs` times each after one untimed warm-up of both, and more while the timed
// runs together are shorter than the run's minimum (below); the median of each.
MedianPair time_interleaved(int runs, const std::function<void()>& ours, const std::function<void()>& peer);

// The median of `runs` timed calls (more, as above) after one untimed warm-up; their interquartile range in
// `spread` and their number in `timed`.
double time_alone(int runs, const std::function<void()>& work, double* spread = nullptr, int* timed = nullptr);

// A fast case repeated only `runs` times is timed over a few milliseconds, where one interruption moves its
// median: timing goes on until the timed calls of a case add up to this many seconds (0 for smoke runs), at
// most MAX_TIMED_RUNS each.
void set_minimum_timed_seconds(double seconds);
constexpr double DEFAULT_MINIMUM_TIMED_SECONDS = 0.25;
constexpr int MAX_TIMED_RUNS = 2000;

double median(std::vector<double> values);
// Third quartile less first (linear between ranks); none for fewer than MIN_SPREAD_RUNS values.
std::optional<double> interquartile_range(std::vector<double> values);
constexpr size_t MIN_SPREAD_RUNS = 4;
// The spread of the per-run ratios ours / peer of a pair of timings (peer / ours when `inverse`: rates).
std::optional<double> ratio_spread(const MedianPair& times, bool inverse);

// Rows in the units people read: milliseconds for a time (lower is better), Mpixel/s for a rate (higher is
// better); the ratio is always of the printed figures.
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
// Writes the rows as a JSON list of {"task","ours","peer","peer_name","unit","ratio","better","noise","runs"}
// ("better" is "lower" or "higher"); false when it cannot.
bool write_results_json(const std::vector<ResultRow>& rows, const std::string& path);

}  // namespace qv::bench
