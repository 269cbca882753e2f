// Readable names for parameterised cases: any text made into a test name (letters, digits and underscores),
// so that test lists and CTest show "im_rgb24_bmp" or "unknown_key" rather than a dump of the case's bytes.
#pragma once

#include <cctype>
#include <string>

namespace qv::test {

// "im_rgb24.bmp" -> "im_rgb24_bmp", "pow2 rounds up, full chain" -> "pow2_rounds_up_full_chain".
inline std::string case_name(const std::string& text)
{
    std::string name;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            name += static_cast<char>(c);
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name.empty() ? "case" : name;
}

// For INSTANTIATE_TEST_SUITE_P: names each case by a member that reads as text.
template <auto Member>
struct NamedBy {
    template <typename Info>
    std::string operator()(const Info& info) const
    {
        return case_name(std::string(info.param.*Member));
    }
};

}  // namespace qv::test
