// Key names of the settings file both ways, and letting go of every input at once (a pause).
#include <gtest/gtest.h>

#include "input/key_names.h"
#include "input/key_sources.h"
#include "win32/types.h"

namespace {

using namespace qv::platform;

TEST(KeyNames, EveryNamedCodeReadsBackAndCaseDoesNotMatter)
{
    int named = 0;
    // Code 0 is left out because it is the answer for a name that is not known, as the last checks
    // show.
    for (int code = 1; code < 256; ++code) {
        const std::string name = key_name_for_code(code);
        if (name.empty()) continue;
        ++named;
        // Reading back also proves the names distinct: if two codes shared one, at least one of
        // them would fail here.
        EXPECT_EQ(key_code_for_name(name), code) << name;
    }
    // The sum is 71, so naming another key or dropping one means changing this count too.
    EXPECT_EQ(named, 26 + 10 + 10 + 12 + 13);  // letters, digits, numeric pad, F1 to F12, the named keys
    EXPECT_EQ(key_code_for_name("space"), VK_SPACE);
    EXPECT_EQ(key_code_for_name("NUMPAD5"), VK_NUMPAD0 + 5);
    EXPECT_EQ(key_code_for_name("w"), 'W');
    EXPECT_EQ(key_code_for_name("F13"), 0);
    EXPECT_EQ(key_code_for_name(""), 0);
    EXPECT_EQ(key_code_for_name("Spacebar"), 0);
}

TEST(KeyNames, TheWindowsOwnKeysAreReserved)
{
    // A non-empty reason marks a key as reserved; an empty one leaves it free.
    EXPECT_NE(reserved_key_reason(key_code_for_name("F11")), "");
    EXPECT_NE(reserved_key_reason(key_code_for_name("F12")), "");
    EXPECT_NE(reserved_key_reason('P'), "");
    EXPECT_EQ(reserved_key_reason('W'), "");
    EXPECT_EQ(reserved_key_reason(VK_ESCAPE), "");
}

TEST(KeySources, ReleasingEverythingLetsEachKeyGoOnceAndLaterReleasesChangeNothing)
{
    KeySources keys;
    constexpr int LEFT_SHIFT = 1, RIGHT_SHIFT = 2, ARROW = 3, W_KEY = 4;
    EXPECT_TRUE(keys.set(VK_SHIFT, LEFT_SHIFT, true));
    // The result tells whether the key itself changed, so a second source on a held key gives
    // false.
    EXPECT_FALSE(keys.set(VK_SHIFT, RIGHT_SHIFT, true));
    EXPECT_TRUE(keys.set(VK_UP, ARROW, true));
    EXPECT_FALSE(keys.set(VK_UP, W_KEY, true));
    // Four held sources give two entries, and the comparison depends on their order.
    EXPECT_EQ(keys.release_all(), (std::vector<int>{VK_SHIFT, VK_UP}));
    EXPECT_FALSE(keys.down(VK_UP));
    // This source's release arrives after the key is already up, so nothing changes.
    EXPECT_FALSE(keys.set(VK_UP, W_KEY, false));
    EXPECT_FALSE(keys.set(VK_SHIFT, LEFT_SHIFT, false));
    EXPECT_TRUE(keys.release_all().empty());
    EXPECT_TRUE(keys.set(VK_UP, ARROW, true));  // a fresh press counts again
}

}  // namespace
