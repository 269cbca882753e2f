// A folder of one's own for a test: under the system's temporary folder (TMPDIR when set), named for the running
// test and the process so builds that test at the same time never share one, and removed with all it holds.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "case_name.h"

namespace qv::test {

class ScratchFolder {
public:
    // `label` says what the folder is for ("journal-run"); it leads the folder's name.
    explicit ScratchFolder(const std::string& label)
    {
        constexpr size_t MAX_TEST_NAME = 100;  // keeps the name well within a file name's limit
        std::string name = "qv-" + label;
        if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
            name += "-" + case_name(std::string(test->test_suite_name()) + "_" + test->name()).substr(0, MAX_TEST_NAME);
        }
        static std::atomic<unsigned> made{0};
        name += "-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
        path_ = std::filesystem::temp_directory_path() / name;
        // A folder of the same name is a leftover of a killed run of an earlier process with this number.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
    // The path of `name` in the folder, as text for a command line or an option.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace qv::test
