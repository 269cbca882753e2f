// Interleaved timing, medians, the printed table and results.json.
// Times are wall-clock seconds from the steady clock; every figure is a median, never a mean.
#include "harness.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace qv::bench {
namespace {

// Turns pairs of callables into timed medians, medians into result rows, and rows into a printed
// table and a JSON file. The timing functions work in seconds throughout; conversion to readable
// units happens once, in time_row and rate_row. Missing figures travel as empty optionals, and
// both outputs share one rule for them, so an empty or non-finite value does not show up as a
// number. Skips and failures are not rows: they go to stderr and into two counters that main reads
// at the end.
constexpr double MS_PER_SECOND = 1000.0;
constexpr double PIXELS_PER_MPIXEL = 1.0e6;

// Plain counters for this process alone. Failures inside a child process do not reach them; the
// parent learns of those from the exit status and reports them itself.
int skipped = 0;
int failed = 0;

double seconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count();
}

// JSON has no infinity or NaN, so these become null just like a missing value. Six significant
// digits are kept: 0.01234567 is written as 0.0123457.
std::string json_number(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", *value);
    return text;
}

// An empty string becomes null, which is how a row without a peer gets a null peer_name.
std::string json_string(const std::string& text) {
    if (text.empty()) return "null";
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The format must consume exactly one double, such as "%.4g", which turns 153.6 into 153.6 and
// 0.0123456 into 0.01235.
std::string cell(std::optional<double> value, const char* format) {
    if (!value || !std::isfinite(*value)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, format, *value);
    return text;
}

}  // namespace

// Takes its argument by value because it sorts it. {3, 1, 2} gives 2; {4, 1, 3, 2} has middle = 2
// and gives (2 + 3) / 2 = 2.5. An empty list gives 0, which the row functions treat as having no
// ratio.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Alternating the two spreads slow changes in clock speed or machine load over both sides, which
// timing one after the other would charge to one of them. With runs at 0 both medians are 0.
MedianPair time_interleaved(int runs, const std::function<void()>& ours, const std::function<void()>& peer) {
    ours();
    peer();
    std::vector<double> ours_times, peer_times;
    for (int run = 0; run < runs; ++run) {
        ours_times.push_back(seconds_of(ours));
        peer_times.push_back(seconds_of(peer));
    }
    return {median(ours_times), median(peer_times)};
}

double time_alone(int runs, const std::function<void()>& work) {
    work();
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) times.push_back(seconds_of(work));
    return median(times);
}

ResultRow time_row(const std::string& task, const MedianPair& times, const std::string& peer_name) {
    ResultRow row;
    row.task = task;
    row.ours = times.ours * MS_PER_SECOND;
    row.peer = times.peer * MS_PER_SECOND;
    row.peer_name = peer_name;
    row.unit = "ms";
    row.ratio = times.peer > 0 ? std::optional<double>(times.ours / times.peer) : std::nullopt;
    return row;
}

// For 640 x 480 = 307200 pixels, 0.002 s against 0.004 s gives 153.6 and 76.8 Mpixel/s and a ratio
// of 2. A time of 0 yields a rate of 0 instead of dividing by zero.
ResultRow rate_row(const std::string& task, const MedianPair& times, double pixels, const std::string& peer_name) {
    ResultRow row;
    row.task = task;
    row.ours = times.ours > 0 ? pixels / PIXELS_PER_MPIXEL / times.ours : 0;
    row.peer = times.peer > 0 ? pixels / PIXELS_PER_MPIXEL / times.peer : 0;
    row.peer_name = peer_name;
    row.unit = "Mpixel/s";
    row.ratio = row.peer > 0 ? std::optional<double>(row.ours / *row.peer) : std::nullopt;
    row.higher_is_better = true;
    return row;
}

// Stores the figures unscaled and leaves higher_is_better false, so a caller with a unit such as
// dB has to set it on the returned row.
ResultRow error_row(const std::string& task, double ours, double peer, const std::string& peer_name,
                    const std::string& unit) {
    ResultRow row;
    row.task = task;
    row.ours = ours;
    row.peer = peer;
    row.peer_name = peer_name;
    row.unit = unit;
    row.ratio = peer > 0 ? std::optional<double>(ours / peer) : std::nullopt;
    return row;
}

void report_skip(const std::string& task, const std::string& why) {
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

// The column widths are minimums: a longer name pushes its row to the right and is not cut.
void print_table(const std::vector<ResultRow>& rows) {
    std::printf("ratio = ours / peer as printed; 'better' says which way is better for the row's unit\n");
    std::printf("%-22s %12s %12s  %-10s %-28s %8s  %s\n", "task", "ours", "peer", "unit", "peer name", "ratio",
                "better");
    for (const ResultRow& row : rows) {
        std::printf("%-22s %12s %12s  %-10s %-28s %8s  %s\n", row.task.c_str(), cell(row.ours, "%.4g").c_str(),
                    cell(row.peer, "%.4g").c_str(), row.unit.c_str(),
                    row.peer_name.empty() ? "-" : row.peer_name.c_str(), cell(row.ratio, "%.3f").c_str(),
                    better_word(row));
    }
    std::fflush(stdout);
}

bool write_results_json(const std::vector<ResultRow>& rows, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    std::fprintf(file, "[\n");
    // The comma follows each row but the last, as JSON allows no trailing one. Without rows the
    // file is still a valid empty list.
    for (size_t i = 0; i < rows.size(); ++i) {
        const ResultRow& row = rows[i];
        std::fprintf(file,
                     "  {\"task\": %s, \"ours\": %s, \"peer\": %s, \"peer_name\": %s, \"unit\": %s, \"ratio\": %s, "
                     "\"better\": \"%s\"}%s\n",
                     json_string(row.task).c_str(), json_number(row.ours).c_str(), json_number(row.peer).c_str(),
                     json_string(row.peer_name).c_str(), json_string(row.unit).c_str(),
                     json_number(row.ratio).c_str(), better_word(row), i + 1 < rows.size() ? "," : "");
    }
    std::fprintf(file, "]\n");
    // The error flag has to be read before fclose, which ends the stream. Closing flushes the
    // buffer and can fail by itself, for example on a full disk, so both results count.
    const bool ok = std::ferror(file) == 0;
    return std::fclose(file) == 0 && ok;
}

}  // namespace qv::bench
