// Interleaved timing, medians, the printed table and results.json.
// Times are wall-clock seconds from the steady clock; every figure is a median, never a mean.
#include "harness.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace qv::bench {
namespace {

constexpr double MS_PER_SECOND = 1000.0;
constexpr double PIXELS_PER_MPIXEL = 1.0e6;

// Both counts cover the whole process and only go up here. One call adds one even when its task
// names a group, so a skipped "frame-*" counts once.
int skipped = 0;
int failed = 0;
// Floor on the summed time of the timed runs. It must be set before a measurement starts, since
// more_runs reads it after each run.
double minimum_timed_seconds = DEFAULT_MINIMUM_TIMED_SECONDS;

// Whether another timed run is due after `done` runs taking `seconds` in all.
bool more_runs(int done, int runs, double seconds) {
    // The requested runs are always done, even beyond MAX_TIMED_RUNS; the cap only bounds the
    // extra runs that fill the minimum time. With runs = 5, 10 ms a run and a minimum of 1 s,
    // timing goes on to about 100 runs or the cap, whichever comes first.
    return done < runs || (seconds < minimum_timed_seconds && done < MAX_TIMED_RUNS);
}

double seconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count();
}

std::string json_number(std::optional<double> value) {
    // JSON has no NaN or infinity, so these become null just as a missing value does.
    if (!value || !std::isfinite(*value)) return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", *value);
    return text;
}

std::string json_string(const std::string& text) {
    // An empty text is written as null, not "", so a row without a peer has a null peer_name.
    if (text.empty()) return "null";
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The format must take exactly one double.
std::string cell(std::optional<double> value, const char* format) {
    if (!value || !std::isfinite(*value)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, format, *value);
    return text;
}

}  // namespace

void set_minimum_timed_seconds(double seconds) { minimum_timed_seconds = seconds; }

// Takes a copy because it sorts. An even count averages the middle two: 3, 1, 2, 10 gives 2.5. No
// values give 0, which the row builders treat as no time.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::optional<double> interquartile_range(std::vector<double> values) {
    if (values.size() < MIN_SPREAD_RUNS) return std::nullopt;
    std::sort(values.begin(), values.end());
    // Interpolates linearly between the two nearest ranks. For six values the lower quartile has
    // rank 0.25 * 5 = 1.25, a quarter of the way from values[1] to values[2].
    const auto quantile = [&](double q) {
        const double rank = q * static_cast<double>(values.size() - 1);
        const size_t below = static_cast<size_t>(rank);
        const size_t above = std::min(below + 1, values.size() - 1);
        return values[below] + (values[above] - values[below]) * (rank - static_cast<double>(below));
    };
    return quantile(0.75) - quantile(0.25);
}

std::optional<double> ratio_spread(const MedianPair& times, bool inverse) {
    // A spread already given wins over the runs: run_child fills it from a child's output, where
    // the single runs are not passed on.
    if (times.ratio_noise) {
        if (!inverse) return times.ratio_noise;
        // The spread of peer / ours from that of ours / peer, to first order about the medians.
        const double ratio = times.peer > 0 ? times.ours / times.peer : 0;
        // The slope of 1/r has size 1/r², so a ratio of 2 with spread 0.1 gives an inverse of 0.5
        // with spread 0.025.
        return ratio > 0 ? std::optional<double>(*times.ratio_noise / (ratio * ratio)) : std::nullopt;
    }
    std::vector<double> ratios;
    // Run i of ours is paired with run i of the peer, taken right after it, so a slowdown of the
    // machine that hits both largely cancels in their ratio.
    for (size_t i = 0; i < times.ours_runs.size() && i < times.peer_runs.size(); ++i) {
        const double num = inverse ? times.peer_runs[i] : times.ours_runs[i];
        const double den = inverse ? times.ours_runs[i] : times.peer_runs[i];
        // Pairs with a zero divisor are dropped, which can leave too few ratios for a spread.
        if (den > 0) ratios.push_back(num / den);
    }
    return interquartile_range(ratios);
}

MedianPair time_interleaved(int runs, const std::function<void()>& ours, const std::function<void()>& peer) {
    // One untimed call of each first, so that first-use costs such as cold caches stay out of the
    // figures.
    ours();
    peer();
    MedianPair times;
    double total = 0;
    for (int run = 0; more_runs(run, runs, total); ++run) {
        times.ours_runs.push_back(seconds_of(ours));
        times.peer_runs.push_back(seconds_of(peer));
        // The minimum time is held against both sides together, not against each.
        total += times.ours_runs.back() + times.peer_runs.back();
    }
    times.ours = median(times.ours_runs);
    times.peer = median(times.peer_runs);
    times.runs = static_cast<int>(times.ours_runs.size());
    return times;
}

double time_alone(int runs, const std::function<void()>& work, double* spread, int* timed) {
    work();
    std::vector<double> times;
    double total = 0;
    for (int run = 0; more_runs(run, runs, total); ++run) {
        times.push_back(seconds_of(work));
        total += times.back();
    }
    // NaN stands for too few runs to tell; callers must test for it, as run_frame_child does with
    // isfinite.
    if (spread) *spread = interquartile_range(times).value_or(NAN);
    if (timed) *timed = static_cast<int>(times.size());
    return median(times);
}

namespace {

// The spread of ours alone, in the row's unit (`scale` converts seconds to it).
std::optional<double> ours_spread(const MedianPair& times, double scale) {
    // A given spread is in seconds like the times, so it is scaled the same way as one worked out
    // from the runs.
    if (times.ours_noise) return *times.ours_noise * scale;
    const std::optional<double> spread = interquartile_range(times.ours_runs);
    return spread ? std::optional<double>(*spread * scale) : std::nullopt;
}

int run_count(const MedianPair& times) {
    return times.runs > 0 ? times.runs : static_cast<int>(times.ours_runs.size());
}

}  // namespace

ResultRow time_row(const std::string& task, const MedianPair& times, const std::string& peer_name) {
    ResultRow row;
    row.task = task;
    row.ours = times.ours * MS_PER_SECOND;
    row.peer = times.peer * MS_PER_SECOND;
    row.peer_name = peer_name;
    row.unit = "ms";
    // Without a peer time there is no ratio, and the table shows "-" for it.
    row.ratio = times.peer > 0 ? std::optional<double>(times.ours / times.peer) : std::nullopt;
    row.noise = ratio_spread(times, false);
    row.ours_noise = ours_spread(times, MS_PER_SECOND);
    row.runs = run_count(times);
    return row;
}

ResultRow rate_row(const std::string& task, const MedianPair& times, double pixels, const std::string& peer_name) {
    ResultRow row;
    row.task = task;
    // 2,000,000 pixels in 0.01 s give 200 Mpixel/s. A zero time gives a rate of 0 instead of a
    // division by zero.
    row.ours = times.ours > 0 ? pixels / PIXELS_PER_MPIXEL / times.ours : 0;
    row.peer = times.peer > 0 ? pixels / PIXELS_PER_MPIXEL / times.peer : 0;
    row.peer_name = peer_name;
    row.unit = "Mpixel/s";
    row.ratio = row.peer > 0 ? std::optional<double>(row.ours / *row.peer) : std::nullopt;
    row.higher_is_better = true;
    // The ratio of two rates is peer time over our time, hence the inverse spread.
    row.noise = ratio_spread(times, true);
    // A rate's spread from its time's, to first order about the median.
    const std::optional<double> time_spread = ours_spread(times, 1.0);
    // Rate and time have the same relative spread: 200 Mpixel/s from 10 ms with a spread of 0.5 ms
    // gets a spread of 10.
    if (time_spread && times.ours > 0) row.ours_noise = row.ours * *time_spread / times.ours;
    row.runs = run_count(times);
    return row;
}

ResultRow error_row(const std::string& task, double ours, double peer, const std::string& peer_name,
                    const std::string& unit) {
    ResultRow row;
    row.task = task;
    row.ours = ours;
    row.peer = peer;
    row.peer_name = peer_name;
    row.unit = unit;
    row.ratio = peer > 0 ? std::optional<double>(ours / peer) : std::nullopt;
    // Both sides encode the same pixels deterministically: the figures are exact.
    row.noise = 0.0;
    row.ours_noise = 0.0;
    row.runs = 1;
    return row;
}

void report_skip(const std::string& task, const std::string& why) {
    // Goes to stderr because stdout carries results: the table, and in a child run the lines that
    // run_child parses.
    std::fprintf(stderr, "%s: skipped: %s\n", task.c_str(), why.c_str());
    ++skipped;
}

void report_failure(const std::string& task, const std::string& why) {
    std::fprintf(stderr, "%s: FAILED: %s\n", task.c_str(), why.c_str());
    ++failed;
}

int skipped_tasks() { return skipped; }
int failed_tasks() { return failed; }

static const char* better_word(const ResultRow& row) { return row.higher_is_better ? "higher" : "lower"; }

void print_table(const std::vector<ResultRow>& rows) {
    std::printf("ratio = ours / peer as printed; 'better' says which way is better for the row's unit\n");
    std::printf("spread = interquartile range of the ratio (of ours without a peer) over the run's repeats\n");
    std::printf("%-30s %12s %12s  %-10s %-28s %8s %8s  %s\n", "task", "ours", "peer", "unit", "peer name", "ratio",
                "spread", "better");
    for (const ResultRow& row : rows) {
        // The strings made by cell live until the end of this whole call, so their c_str pointers
        // stay valid while printf reads them.
        std::printf("%-30s %12s %12s  %-10s %-28s %8s %8s  %s\n", row.task.c_str(), cell(row.ours, "%.4g").c_str(),
                    cell(row.peer, "%.4g").c_str(), row.unit.c_str(),
                    row.peer_name.empty() ? "-" : row.peer_name.c_str(), cell(row.ratio, "%.3f").c_str(),
                    cell(row.noise, "%.3g").c_str(), better_word(row));
    }
    std::fflush(stdout);
}

bool write_results_json(const std::vector<ResultRow>& rows, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    std::fprintf(file, "[\n");
    // The index serves to leave the comma off after the last row, which JSON forbids. No rows give
    // an empty array.
    for (size_t i = 0; i < rows.size(); ++i) {
        const ResultRow& row = rows[i];
        std::fprintf(file,
                     "  {\"task\": %s, \"ours\": %s, \"peer\": %s, \"peer_name\": %s, \"unit\": %s, \"ratio\": %s, "
                     "\"better\": \"%s\", \"noise\": %s, \"runs\": %d}%s\n",
                     json_string(row.task).c_str(), json_number(row.ours).c_str(), json_number(row.peer).c_str(),
                     json_string(row.peer_name).c_str(), json_string(row.unit).c_str(),
                     json_number(row.ratio).c_str(), better_word(row), json_number(row.noise).c_str(), row.runs,
                     i + 1 < rows.size() ? "," : "");
    }
    std::fprintf(file, "]\n");
    // The error flag has to be read before fclose ends the stream. fclose stands first in the
    // return so that it runs even after a write error, and its own result counts because it
    // flushes the last buffered data.
    const bool ok = std::ferror(file) == 0;
    return std::fclose(file) == 0 && ok;
}

}  // namespace qv::bench
