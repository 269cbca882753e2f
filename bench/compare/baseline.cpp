// Reading, writing and comparing the baseline file. A row is judged by its ratio (ours without a peer); it moved
// the wrong way when the change against the baseline, in the direction the row calls worse, is larger than the
// spread of this run and the spread of the baseline's run together (each figure carries its own run's noise).
#include "baseline.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "json.h"

namespace qv::bench {
namespace {

// Written as the file's "about" value, since JSON has no comments of its own; read_baseline never
// looks at it.
constexpr const char* BASELINE_ABOUT =
    "The accepted figures of make bench: each row's ratio (ours for a row without a peer) and the spread of the "
    "run it came from. Rewritten only by make bench-baseline.";
// Figures are written with six significant digits: changes below that are the file's rounding, not the run's.
constexpr double PRINT_PRECISION = 1e-5;
constexpr double PERCENT = 100.0;

// Quotes `text` as a JSON string: a quote or backslash gets a backslash before it, and control
// characters are dropped rather than escaped, so a tab in a name is lost on the way to the file.
std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        // The cast matters where char is signed: bytes of 0x80 and above would be negative there
        // and be dropped with the control characters.
        if (static_cast<unsigned char>(c) < 0x20) continue;
        out += c;
    }
    return out + "\"";
}

// Callers pass finite values only: printf would give "inf" or "nan", which JSON has no number for.
std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// A row beyond the noise, kept until it is printed. Both pointers lead into the lists handed to
// report_against_baseline, so a Judgement must not outlive that call.
struct Judgement {
    const ResultRow* row;
    const BaselineRow* base;
    double change;     // now less then, as a fraction of then, signed so that positive is worse
    double threshold;  // the two spreads together
};

// One report line. The direction is in the word, so the percentage is printed without its sign: a
// change of 0.1 reads "10% worse".
std::string describe(const Judgement& j) {
    char text[256];
    const double now = judged_figure(*j.row);
    std::snprintf(text, sizeof text, "%-24s %s %.4g, baseline %.4g: %.0f%% %s (spread %.3g now, %.3g then)",
                  j.row->task.c_str(), judged_figure_name(*j.row), now, j.base->value,
                  std::fabs(j.change) * PERCENT, j.change > 0 ? "worse" : "better", j.row->noise.value_or(0),
                  j.base->noise.value_or(0));
    return text;
}

}  // namespace

double judged_figure(const ResultRow& row) { return row.ratio ? *row.ratio : row.ours; }
const char* judged_figure_name(const ResultRow& row) { return row.ratio ? "ratio" : "ours"; }

// Takes the first "model name" line, skipping the colon and the space after it. Without such a
// line the result is still "unknown x N", N being the hardware thread count.
std::string machine_name() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model = "unknown";
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    return model + " x " + std::to_string(std::thread::hardware_concurrency());
}

bool read_baseline(const std::string& path, Baseline& baseline, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    JsonValue root;
    if (!parse_json(text, root) || root["rows"].kind != JsonValue::Kind::Array) {
        error = path + ": not a baseline file (no \"rows\" list)";
        return false;
    }
    // Cleared only once the text has parsed, so a failed read leaves the caller's baseline as it
    // was.
    baseline = Baseline{};
    baseline.machine = root["machine"].text;
    for (const JsonValue& item : root["rows"].items) {
        // An entry without a text task or a numeric value is passed over silently; its task then
        // counts as new in the report.
        if (item["task"].kind != JsonValue::Kind::String || !item["value"].is_number()) continue;
        BaselineRow row;
        row.task = item["task"].text;
        row.figure = item["figure"].text;
        row.unit = item["unit"].text;
        // Anything but "higher", a missing key included, means lower is better.
        row.higher_is_better = item["better"].text == "higher";
        row.value = item["value"].number;
        // A null noise leaves the optional empty, which later keeps the row from being judged.
        if (item["noise"].is_number()) row.noise = item["noise"].number;
        row.runs = item["runs"].is_number() ? static_cast<int>(item["runs"].number) : 0;
        baseline.rows.push_back(row);
    }
    return true;
}

bool write_baseline(const std::vector<ResultRow>& rows, const std::string& path, std::string& error) {
    std::ostringstream out;
    out << "{\n  \"about\": " << json_text(BASELINE_ABOUT) << ",\n  \"machine\": " << json_text(machine_name())
        << ",\n  \"rows\": [\n";
    bool first = true;
    for (const ResultRow& row : rows) {
        const double value = judged_figure(row);
        // Infinite and NaN figures are left out of the file, so their tasks have no accepted
        // figure afterwards.
        if (!std::isfinite(value)) continue;
        out << (first ? "" : ",\n") << "    {\"task\": " << json_text(row.task) << ", \"figure\": \""
            << judged_figure_name(row) << "\", \"value\": " << number(value) << ", \"noise\": "
            << (row.noise && std::isfinite(*row.noise) ? number(*row.noise) : "null") << ", \"runs\": " << row.runs
            << ", \"unit\": " << json_text(row.unit) << ", \"better\": \""
            << (row.higher_is_better ? "higher" : "lower") << "\"}";
        // Cleared only after a row is written, so skipped rows at the start leave no stray comma.
        first = false;
    }
    out << "\n  ]\n}\n";
    std::ofstream file(path);
    file << out.str();
    // Closing flushes the buffer, so a full disk shows up in the test below and not after success
    // was returned.
    file.close();
    if (!file) {
        error = path + ": cannot be written";
        return false;
    }
    return true;
}

int report_against_baseline(const std::vector<ResultRow>& rows, const Baseline& baseline, const std::string& path,
                            bool whole_run) {
    std::map<std::string, const BaselineRow*> accepted;
    // If the baseline names a task twice, the later row wins.
    for (const BaselineRow& row : baseline.rows) accepted[row.task] = &row;
    std::vector<Judgement> worse, better;
    std::vector<std::string> unjudged, fresh, changed;
    std::map<std::string, bool> made;
    for (const ResultRow& row : rows) {
        // Noted before any of the skips below, so a row that cannot be judged is still not listed
        // as missing.
        made[row.task] = true;
        const auto found = accepted.find(row.task);
        if (found == accepted.end()) {
            fresh.push_back(row.task);
            continue;
        }
        const BaselineRow& base = *found->second;
        // Figures of different kinds or units cannot be subtracted, for example a ratio against
        // ours after a row gained a peer.
        if (base.figure != judged_figure_name(row) || base.unit != row.unit ||
            base.higher_is_better != row.higher_is_better) {
            changed.push_back(row.task);
            continue;
        }
        if (!row.noise || !base.noise || !std::isfinite(*row.noise)) {
            unjudged.push_back(row.task);
            continue;
        }
        const double now = judged_figure(row);
        // Positive is worse whichever way the row counts.
        const double worse_by = row.higher_is_better ? base.value - now : now - base.value;
        // Example, lower being better: 2.0 with spread 0.05 accepted, 2.2 with spread 0.08 now.
        // worse_by is 0.2 and the threshold 0.05 + 0.08 + 0.00002 = 0.13002, so the row is worse,
        // with a change of 0.1. The last term keeps the file's six-digit rounding from counting as
        // a move when both spreads are zero.
        const double threshold = *row.noise + *base.noise + PRINT_PRECISION * std::fabs(base.value);
        // The guard avoids dividing by a zero baseline; the verdict below rests on worse_by, not
        // on this fraction.
        const Judgement judgement{&row, &base, base.value != 0 ? worse_by / std::fabs(base.value) : 0, threshold};
        // A row within the threshold joins neither list but still counts as judged.
        if (worse_by > threshold) worse.push_back(judgement);
        else if (-worse_by > threshold) better.push_back(judgement);
    }
    std::vector<std::string> missing;
    // A run of selected tasks would otherwise list every task it was not asked for.
    if (whole_run)
        for (const BaselineRow& row : baseline.rows)
            if (!made.count(row.task)) missing.push_back(row.task);

    const auto names = [](const std::vector<std::string>& list) {
        std::string text;
        for (const std::string& name : list) text += (text.empty() ? "" : ", ") + name;
        return text;
    };
    std::printf("\nagainst %s (accepted on %s):\n", path.c_str(), baseline.machine.c_str());
    // A caution only: the rows are compared all the same.
    if (baseline.machine != machine_name())
        std::printf("  this machine is %s: its ratios may differ for that alone\n", machine_name().c_str());
    if (!better.empty()) {
        std::printf("  moved the right way by more than the noise ('make bench-baseline' accepts them):\n");
        for (const Judgement& j : better) std::printf("    %s\n", describe(j).c_str());
    }
    if (!unjudged.empty()) std::printf("  not judged (measured once): %s\n", names(unjudged).c_str());
    if (!changed.empty()) std::printf("  not judged (unit or figure changed): %s\n", names(changed).c_str());
    if (!fresh.empty()) std::printf("  new, not in the baseline: %s\n", names(fresh).c_str());
    if (!missing.empty()) std::printf("  in the baseline but not made by this run: %s\n", names(missing).c_str());
    // Each row enters at most one of these three lists, so the subtraction cannot wrap: 12 rows
    // with 1 unjudged, 1 changed and 2 fresh leave 8.
    const size_t judged = rows.size() - unjudged.size() - changed.size() - fresh.size();
    if (worse.empty()) {
        std::printf("bench: no row moved the wrong way by more than this run's noise (%zu judged)\n", judged);
    } else {
        std::printf("bench: %zu of the %zu judged moved the wrong way by more than this run's noise:\n",
                    worse.size(), judged);
        for (const Judgement& j : worse) std::printf("  %s\n", describe(j).c_str());
    }
    std::fflush(stdout);
    return static_cast<int>(worse.size());
}

}  // namespace qv::bench
