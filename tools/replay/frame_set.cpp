// Frame lists of the capture option: items split at commas, each "N" or "A-B" with A <= B, merged after sorting.
#include "replay/frame_set.h"

#include <algorithm>
#include <charconv>

namespace qv::replay {

namespace {

// Accepts only decimal digits that fill the whole word: "12x" fails because from_chars stops
// early, and a number beyond 64 bits fails through ec. An empty word, as in "5-" or "1,,2", is
// refused before front() is read.
bool parse_frame(std::string_view word, uint64_t& value)
{
    if (word.empty() || word.front() < '0' || word.front() > '9') {
        return false;
    }
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && end == word.data() + word.size();
}

}  // namespace

bool FrameSet::parse(std::string_view list, std::string& error)
{
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    size_t pos = 0;
    while (true) {
        size_t comma = list.find(',', pos);
        std::string_view item = list.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        size_t dash = item.find('-');
        uint64_t first = 0;
        uint64_t last = 0;
        bool good = dash == std::string_view::npos
                        ? parse_frame(item, first) && ((last = first), true)
                        : parse_frame(item.substr(0, dash), first) && parse_frame(item.substr(dash + 1), last) &&
                              first <= last;
        if (!good) {
            error = "bad frame list item \"" + std::string(item) + "\" (expected N or A-B with A <= B, e.g. 0,5,100-120)";
            return false;
        }
        ranges.emplace_back(first, last);
        if (comma == std::string_view::npos) {
            break;
        }
        pos = comma + 1;
    }
    // Sorted by first frame, each range can touch only the last one kept, so a single pass merges
    // them. ranges_ is replaced only from here on; a failed parse keeps the earlier set.
    std::sort(ranges.begin(), ranges.end());
    ranges_.clear();
    for (const auto& range : ranges) {
        // Neighbours join too: 0-4 and 5-9 become 0-9. UINT64_MAX is tested first because adding 1
        // to it would wrap to 0.
        if (!ranges_.empty() &&
            (ranges_.back().second == UINT64_MAX || range.first <= ranges_.back().second + 1)) {
            ranges_.back().second = std::max(ranges_.back().second, range.second);
        } else {
            ranges_.push_back(range);
        }
    }
    return true;
}

bool FrameSet::contains(uint64_t frame) const
{
    // The range before the first one starting later is the only candidate. With 0,5,100-120, frame
    // 50 is checked against 5 and fails.
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), frame,
                               [](uint64_t f, const std::pair<uint64_t, uint64_t>& r) { return f < r.first; });
    return it != ranges_.begin() && frame <= std::prev(it)->second;
}

}  // namespace qv::replay
