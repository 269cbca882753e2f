// A set of frame numbers written as a list of single frames and ranges ("0,5,100-120").
// Text in, sorted merged ranges out; membership is a binary search.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::replay {

class FrameSet {
public:
    // Parses the list; on failure returns false and names the faulty item in `error`.
    bool parse(std::string_view list, std::string& error);
    bool contains(uint64_t frame) const;
    bool empty() const { return ranges_.empty(); }
    // Sorted, non-overlapping, inclusive ranges.
    const std::vector<std::pair<uint64_t, uint64_t>>& ranges() const { return ranges_; }

private:
    std::vector<std::pair<uint64_t, uint64_t>> ranges_;
};

}  // namespace qv::replay
