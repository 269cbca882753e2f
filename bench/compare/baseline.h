// The committed baseline of accepted figures (bench/baseline.json) and this run's rows held against it.
// In: this run's rows and their spreads; out: the file (written only when asked) and the closing report.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace qv::bench {

// One accepted figure: a row's ratio, or ours for a row without a peer.
struct BaselineRow {
    std::string task;
    std::string figure;  // "ratio" or "ours"
    std::string unit;
    bool higher_is_better = false;
    double value = 0;
    std::optional<double> noise;  // the spread of the run it was accepted from (none: measured once)
    int runs = 0;
};

struct Baseline {
    std::string machine;  // where it was accepted, as /proc/cpuinfo names the processor
    std::vector<BaselineRow> rows;
};

// The figure a row is judged by and its name.
double judged_figure(const ResultRow& row);
const char* judged_figure_name(const ResultRow& row);

// This processor's name and count ("Intel(R) Xeon(R) Processor @ 2.80GHz x 15"), or "unknown".
std::string machine_name();

bool read_baseline(const std::string& path, Baseline& baseline, std::string& error);
bool write_baseline(const std::vector<ResultRow>& rows, const std::string& path, std::string& error);

// Prints the rows that moved the wrong way by more than this run's and the baseline's spreads together,
// then those that moved the right way, those not judged and those new to the baseline; `whole_run` also names
// the baseline's rows this run did not make. Returns how many moved the wrong way.
int report_against_baseline(const std::vector<ResultRow>& rows, const Baseline& baseline, const std::string& path,
                            bool whole_run);

}  // namespace qv::bench
