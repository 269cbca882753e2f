// Runs a shell command line as the tools' users would, and keeps what it printed on each stream and its exit
// status (-1 when it did not exit normally).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "scratch_folder.h"

namespace qv::test {

struct ProcessRun {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

inline ProcessRun run_process(const std::string& command)
{
    const ScratchFolder scratch("process");
    const std::string err_path = scratch.file("stderr.txt");
    ProcessRun result;
    FILE* pipe = popen((command + " 2>'" + err_path + "'").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream err(err_path);
    result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    return result;
}

}  // namespace qv::test
