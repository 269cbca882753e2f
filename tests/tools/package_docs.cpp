// The manual pages against the programs they describe: every option the game's --help lists and every
// option quorvane-replay's --help lists appears in its page, so a new option cannot go undocumented.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "launch/options.h"
#include "replay/replay_options.h"

namespace {

std::string source_file(const std::string& path)
{
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/" + path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The long options ("--name") a help text names.
std::set<std::string> long_options(const std::string& help)
{
    std::set<std::string> names;
    const std::regex option("--([a-z][a-z-]*)");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1].str());
    return names;
}

// roff writes a hyphen in an option as "\-".
std::string in_roff(const std::string& name)
{
    std::string out = "\\-\\-";
    for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

}  // namespace

TEST(ManualPages, ListEveryOptionOfTheirProgramsHelp)
{
    const struct {
        const char* page;
        std::string help;
    } programs[] = {
        {"tools/package/quorvane.6", qv::launch::launch_usage("quorvane")},
        {"tools/package/quorvane-replay.1", qv::replay::usage_text()},
    };
    for (const auto& p : programs) {
        SCOPED_TRACE(p.page);
        const std::string page = source_file(p.page);
        ASSERT_FALSE(page.empty());
        const std::set<std::string> names = long_options(p.help);
        EXPECT_GE(names.size(), 5u);
        for (const std::string& name : names) EXPECT_NE(page.find(in_roff(name)), std::string::npos) << "--" << name;
    }
}
