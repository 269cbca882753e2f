// Story frames from traces written by the trace's own writer: a run whose catcher comes from straight ahead
// (hidden behind the player's card at the end), a run without contact, and traces that are not traces; and
// the bundled demo's story, which the README's screenshots name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "replay/story.h"
#include "replay/trace.h"
#include "scratch_folder.h"

namespace {

using namespace qv::replay;

constexpr int TITLE = 1, PLAYING = 2, GAME_OVER = 3, TITLE_WAIT = 0;
constexpr int SLIME = 1, IMP = 0;

struct Placed {
    int creature;
    float x, z;
    int kind;
};

// A frame with the player at the origin and the camera 10 behind it looking along +z; every creature not
// placed stands far behind the camera, out of view.
std::string frame_line(int number, int state, const std::vector<Placed>& placed)
{
    TraceFrame f;
    f.state = state;
    f.eye_y = 5, f.eye_z = -10, f.target_y = 3, f.target_z = 0;
    for (auto& c : f.creatures) c.x = 500, c.z = -500, c.kind = SLIME;
    for (const Placed& p : placed) {
        f.creatures[p.creature].x = p.x;
        f.creatures[p.creature].z = p.z;
        f.creatures[p.creature].kind = p.kind;
    }
    std::string out;
    append_trace_frame(out, number, f);
    return out;
}

// Frames 0 and 1 on the title, 2 to 5 playing; creature 0 (a slime) closes in beside the player's card, then
// from straight behind it, and reaches the player in frame `last`. Creature 1, an imp, stays in view.
std::string run(bool contact, float imp_z_in_frame_4)
{
    std::string trace;
    append_trace_srand(trace, 0, 1234);
    trace += frame_line(0, TITLE, {});
    trace += frame_line(1, TITLE, {});
    const Placed catcher[] = {{0, 15, 40, SLIME}, {0, 8, 20, SLIME}, {0, 0, 10, SLIME}, {0, 0, 2, SLIME}};
    for (int i = 0; i < 4; ++i) {
        const bool last = i == 3;
        const Placed imp{1, i == 2 ? -10.0f : -20.0f, i == 2 ? imp_z_in_frame_4 : 25.0f, IMP};
        Placed c = catcher[i];
        if (!contact && last) c.z = 6, c.x = 6;
        trace += frame_line(2 + i, contact && last ? GAME_OVER : PLAYING, {c, imp});
    }
    if (contact) {
        append_trace_box(trace, 6, "caption", "text");
        trace += frame_line(6, TITLE_WAIT, {});
    }
    return trace;
}

StoryFrames story_of(const std::string& trace)
{
    std::istringstream in(trace);
    StoryFrames story;
    std::string error;
    EXPECT_TRUE(pick_story_frames(in, story, error)) << error;
    return story;
}

}  // namespace

TEST(ReplayStory, PicksTitleCatcherInViewContactAndBox)
{
    const StoryFrames story = story_of(run(true, 25));
    EXPECT_EQ(story.title, 0);
    // Frame 3: 8 across and 20 ahead, beside the card; in frame 4 it is nearer but straight behind the card.
    EXPECT_EQ(story.near, 3);
    EXPECT_NEAR(story.near_distance, 21.54, 0.01);
    EXPECT_EQ(story.contact, 5);
    EXPECT_EQ(story.box, 6);
}

TEST(ReplayStory, WithoutContactTheNearestImpInViewTellsIt)
{
    const StoryFrames story = story_of(run(false, 12));
    EXPECT_EQ(story.title, 0);
    EXPECT_EQ(story.contact, -1);
    EXPECT_EQ(story.box, -1);
    EXPECT_EQ(story.near, 4);  // the imp at (-10, 12); the slime's nearness does not count without contact
}

TEST(ReplayStory, RejectsWhatIsNotATrace)
{
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"only seeds", "{\"frame\":0,\"srand\":5}\n"},
        {"creatures cut short", frame_line(0, TITLE, {}).substr(0, 900) + "\n"},
        {"state not a number", "{\"frame\":3,\"state\":null}\n"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        StoryFrames story;
        std::string error;
        EXPECT_FALSE(pick_story_frames(in, story, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

// The README names the frames of its three screenshots; they must be the ones the demo's trace gives.
TEST(ReplayStory, TheReadmeNamesTheDemoStoryFrames)
{
    namespace fs = std::filesystem;
    const fs::path replay = fs::path(QV_BINARY_DIR) / "quorvane-replay";
    if (!fs::exists(replay)) GTEST_SKIP() << replay << " is not built";
    const qv::test::ScratchFolder scratch("story");
    const fs::path& dir = scratch.path();
    const fs::path trace = dir / "trace.jsonl";
    const std::string command = "'" + replay.string() + "' --assets '" + dir.string() + "' --trace '" +
                                trace.string() + "' '" + QV_SOURCE_DIR + "/tools/replay/demo.qvs' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(trace);
    StoryFrames story;
    std::string error;
    ASSERT_TRUE(pick_story_frames(in, story, error)) << error;
    ASSERT_GE(story.near, 0);
    ASSERT_GE(story.contact, 0);
    EXPECT_EQ(story.box, story.contact + 1);

    std::ifstream readme_file(std::string(QV_SOURCE_DIR) + "/README.md");
    std::stringstream readme;
    readme << readme_file.rdbuf();
    const std::string named = "frames " + std::to_string(story.title) + ", " + std::to_string(story.near) + " and " +
                              std::to_string(story.contact) + " of the replay";
    EXPECT_NE(readme.str().find(named), std::string::npos)
        << "README.md should say \"" << named << "\"; take the screenshots again with tools/replay/screenshots.sh";
}
