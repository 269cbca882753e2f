// The key-source merge: a count of holders per virtual key, and the key each input holds.
#include "input/key_sources.h"

namespace qv::platform {

bool KeySources::set(int virtual_key, int input, bool down)
{
    const auto held = holder_of_.find(input);
    if (down) {
        if (held != holder_of_.end()) return false;
        holder_of_[input] = virtual_key;
        return ++holder_count_[virtual_key] == 1;
    }
    if (held == holder_of_.end()) return false;
    const int key = held->second;  // what it went down as, whatever the release says
    holder_of_.erase(held);
    const int left = --holder_count_[key];
    if (left == 0) holder_count_.erase(key);
    return left == 0;
}

bool KeySources::down(int virtual_key) const
{
    const auto count = holder_count_.find(virtual_key);
    return count != holder_count_.end() && count->second > 0;
}

std::vector<int> KeySources::release_all()
{
    std::vector<int> released;
    for (const auto& [key, count] : holder_count_) {
        if (count > 0) released.push_back(key);
    }
    holder_of_.clear();
    holder_count_.clear();
    return released;
}

}  // namespace qv::platform
