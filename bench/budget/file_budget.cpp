// qv_file_budget: the per-file budget of texture loading, measured. Every file of at most 1 MB must decode or
// fail through load_texture_file, with the game's own arguments on the game's device, within 2 s and 512 MB
// (or be refused before the work starts). Each file is loaded in a child process of its own, so its time and
// peak memory are its alone; prints one line a file and exits 1 when any file is over budget.
//   qv_file_budget [--report-only] FILE|DIR...     (folders are searched for files)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "d3d8/software_device.h"
#include "backends/headless/headless_backend.h"
#include "texture/texture.h"

namespace fs = std::filesystem;

namespace {

constexpr uintmax_t BUDGET_FILE_BYTES = 1u << 20;  // files up to this size are held to the budget
constexpr double BUDGET_SECONDS = 2.0;
constexpr long BUDGET_MEGABYTES = 512;
constexpr long KILOBYTES_PER_MEGABYTE = 1024;
constexpr int WINDOW_WIDTH = 640;
constexpr int WINDOW_HEIGHT = 480;

// What the child reports through its pipe.
struct Outcome {
    HRESULT result = E_FAIL;
    double seconds = 0;
    UINT width = 0, height = 0, levels = 0;
};

// The game's load of one file on the game's device (the default software device), timed.
Outcome load_once(const std::string& path)
{
    Outcome outcome;
    qv::platform::HeadlessBackend backend;
    qv::platform::set_backend(&backend);
    backend.open_window("budget", WINDOW_WIDTH, WINDOW_HEIGHT);
    const qv::d3d8::DeviceConfig config = qv::d3d8::default_device_config();
    IDirect3D8* d3d = qv::d3d8::create_direct3d(config);
    IDirect3DDevice8* device = d3d ? qv::d3d8::create_windowed_device(d3d, WINDOW_WIDTH, WINDOW_HEIGHT) : nullptr;
    if (!device) {
        if (d3d) d3d->Release();
        outcome.result = D3DERR_NOTAVAILABLE;
        return outcome;
    }
    IDirect3DTexture8* texture = nullptr;
    const auto start = std::chrono::steady_clock::now();
    outcome.result = load_texture_file(device, path.c_str(), 0, 0, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                       FILTER_LINEAR, FILTER_LINEAR, 0, nullptr, nullptr, &texture);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (texture) {
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        outcome.width = desc.Width;
        outcome.height = desc.Height;
        outcome.levels = texture->GetLevelCount();
        texture->Release();
    }
    device->Release();
    d3d->Release();
    qv::platform::set_backend(nullptr);
    return outcome;
}

// Runs load_once in a child; false when the child did not report (it crashed).
bool measure(const std::string& path, Outcome& outcome, long& peak_megabytes)
{
    int channel[2];
    if (pipe(channel) != 0) return false;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(channel[0]);
        const Outcome result = load_once(path);
        const bool written = write(channel[1], &result, sizeof result) == (ssize_t)sizeof result;
        _exit(written ? 0 : 1);
    }
    close(channel[1]);
    const bool got = read(channel[0], &outcome, sizeof outcome) == (ssize_t)sizeof outcome;
    close(channel[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    peak_megabytes = usage.ru_maxrss / KILOBYTES_PER_MEGABYTE;
    return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> files_in(const std::vector<std::string>& arguments)
{
    std::vector<std::string> files;
    for (const std::string& argument : arguments) {
        std::error_code error;
        if (fs::is_directory(argument, error)) {
            std::vector<std::string> found;
            for (const auto& entry : fs::recursive_directory_iterator(argument, error)) {
                if (entry.is_regular_file(error)) found.push_back(entry.path().string());
            }
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else {
            files.push_back(argument);
        }
    }
    return files;
}

}  // namespace

int main(int argc, char** argv)
{
    bool report_only = false;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--report-only") == 0) {
            report_only = true;
        } else {
            arguments.push_back(argv[i]);
        }
    }
    if (arguments.empty()) {
        std::fprintf(stderr, "usage: qv_file_budget [--report-only] FILE|DIR...\n");
        return 2;
    }
    std::printf("per-file budget: files up to %ju bytes load or fail within %.1f s and %ld MB\n",
                BUDGET_FILE_BYTES, BUDGET_SECONDS, BUDGET_MEGABYTES);
    std::printf("%-68s %-28s %8s %6s  %s\n", "file", "result", "seconds", "MB", "budget");
    int over = 0;
    double slowest = 0;
    long largest = 0;
    for (const std::string& path : files_in(arguments)) {
        std::error_code error;
        const uintmax_t bytes = fs::file_size(path, error);
        if (!error && bytes > BUDGET_FILE_BYTES) {
            std::printf("%-68s %-28s %8s %6s  %s\n", path.c_str(), "-", "-", "-", "not held (over 1 MB)");
            continue;
        }
        Outcome outcome;
        long megabytes = 0;
        const bool reported = measure(path, outcome, megabytes);
        char result[64];
        if (!reported) {
            std::snprintf(result, sizeof result, "crashed");
        } else if (SUCCEEDED(outcome.result)) {
            std::snprintf(result, sizeof result, "%u x %u, %u levels", outcome.width, outcome.height, outcome.levels);
        } else {
            std::snprintf(result, sizeof result, "%s", result_name(outcome.result));
        }
        const bool within = reported && outcome.seconds <= BUDGET_SECONDS && megabytes <= BUDGET_MEGABYTES;
        if (!within) ++over;
        slowest = std::max(slowest, outcome.seconds);
        largest = std::max(largest, megabytes);
        std::printf("%-68s %-28s %8.3f %6ld  %s\n", path.c_str(), result, outcome.seconds, megabytes,
                    within ? "ok" : "OVER");
    }
    std::printf("slowest %.3f s, largest %ld MB; %d file%s over budget\n", slowest, largest, over,
                over == 1 ? "" : "s");
    return over > 0 && !report_only ? 1 : 0;
}
