// A plain main for a fuzz target, built by the normal build: feeds every file it is given (a folder: every file
// under it, in name order) to LLVMFuzzerTestOneInput once, so CTest replays each target's corpus and regressions.
//   fuzz_NAME [PATH | --prefixes HEX,HEX... | --no-prefixes]...
// The files of the paths after --prefixes are fed once behind each prefix (the loader target's two request
// bytes), up to --no-prefixes. A target that finds its contract broken aborts; this main fails when a path is
// missing or no path holds a file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// Kept inputs are small; the per-file budget the targets hold to is stated for files of up to 1 MB.
constexpr std::uintmax_t MAX_INPUT_BYTES = 1u << 20;
constexpr int EXIT_USAGE = 2;

using Prefixes = std::vector<std::vector<uint8_t>>;

// "0000,0108" -> {{0x00, 0x00}, {0x01, 0x08}}; false on anything but pairs of hexadecimal digits.
bool parse_prefixes(const std::string& text, Prefixes& prefixes)
{
    prefixes.clear();
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, end - start);
        if (item.empty() || item.size() % 2 != 0 ||
            item.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            return false;
        }
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < item.size(); i += 2) bytes.push_back((uint8_t)std::stoul(item.substr(i, 2), nullptr, 16));
        prefixes.push_back(bytes);
        start = end + 1;
    }
    return true;
}

// One file to feed, with the prefixes in force where its path was named.
struct Input {
    fs::path file;
    Prefixes prefixes;
};

// The regular files a path names, in name order; false when it names nothing that exists.
bool files_of(const fs::path& path, const Prefixes& prefixes, std::vector<Input>& inputs)
{
    std::error_code error;
    if (fs::is_regular_file(path, error)) {
        inputs.push_back({path, prefixes});
        return true;
    }
    if (!fs::is_directory(path, error)) return false;
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path, error)) {
        if (entry.is_regular_file(error)) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    for (const fs::path& file : found) inputs.push_back({file, prefixes});
    return !error;
}

}  // namespace

int main(int argc, char** argv)
{
    Prefixes prefixes;
    std::vector<Input> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--prefixes" && i + 1 < argc) {
            if (!parse_prefixes(argv[++i], prefixes)) {
                std::fprintf(stderr, "fuzz replay: --prefixes wants pairs of hexadecimal digits, comma-separated\n");
                return EXIT_USAGE;
            }
        } else if (argument == "--no-prefixes") {
            prefixes.clear();
        } else if (!files_of(argument, prefixes, inputs)) {
            std::fprintf(stderr, "fuzz replay: no such file or folder: %s\n", argument.c_str());
            return EXIT_FAILURE;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "fuzz replay: no input files\n");
        return EXIT_FAILURE;
    }
    size_t fed = 0;
    for (Input& input : inputs) {
        std::error_code error;
        if (fs::file_size(input.file, error) > MAX_INPUT_BYTES || error) {
            std::fprintf(stderr, "fuzz replay: %s is larger than an input may be\n", input.file.c_str());
            return EXIT_FAILURE;
        }
        std::ifstream in(input.file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (input.prefixes.empty()) input.prefixes.emplace_back();
        for (const std::vector<uint8_t>& prefix : input.prefixes) {
            // Printed first, so the output of a target that aborts ends with the input that broke it.
            std::printf("%s (behind %zu prefix bytes)\n", input.file.c_str(), prefix.size());
            std::fflush(stdout);
            // Exactly the input's bytes in an allocation of their own, as the fuzzer hands them over.
            std::vector<uint8_t> whole;
            whole.reserve(prefix.size() + bytes.size());
            whole.insert(whole.end(), prefix.begin(), prefix.end());
            whole.insert(whole.end(), bytes.begin(), bytes.end());
            LLVMFuzzerTestOneInput(whole.empty() ? nullptr : whole.data(), whole.size());
            ++fed;
        }
    }
    std::printf("fuzz replay: %zu inputs from %zu files\n", fed, inputs.size());
    return 0;
}
