// Device loss: the whole program on the headless backend and the software device, with Present made to fail
// for stretches of frames. Frames, the clock and the creatures go on as if nothing failed, each failed frame
// calls Reset once, and presenting works again (with no more resets) as soon as the failures stop.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "d3d8/software_device.h"
#include "game/game_context.h"
#include "backends/headless/headless_backend.h"
#include "scratch_folder.h"

namespace {

constexpr uint64_t RUN_STARTS = 6;      // Enter goes down before this frame (it was idle before: armed)
constexpr uint64_t ENTER_UP = 9;
constexpr uint64_t CLOSE_AT = 170;      // the window closes once this many frames were presented
constexpr uint64_t FRAME_MS = 30;       // the pacing's frame length

// What the game looked like when a frame presented, and what the device saw during that frame.
struct FrameRecord {
    HRESULT present = S_OK;
    int resets = 0;          // Reset calls after this frame's Present
    uint32_t clock = 0;      // the backend's virtual clock at the present
    GameState state = STATE_TITLE_WAIT;
    int32_t seconds = 0;
    float player_x = 0, player_z = 0;
    std::vector<float> creatures;  // x, z of each creature
};

class FrameRecorder : public qv::d3d8::DeviceObserver {
public:
    explicit FrameRecorder(const qv::platform::HeadlessBackend& backend) : backend_(backend) {}
    std::vector<FrameRecord> frames;
    int resets_outside_frames = 0;

    void on_present(HRESULT result) override
    {
        FrameRecord r;
        r.present = result;
        r.clock = backend_.clock_ms();
        r.state = game.game_state;
        r.seconds = game.seconds_survived;
        r.player_x = game.player_x;
        r.player_z = game.player_z;
        for (const Creature& c : game.creatures) {
            r.creatures.push_back(c.x);
            r.creatures.push_back(c.z);
        }
        frames.push_back(r);
    }
    void on_reset(HRESULT result) override
    {
        EXPECT_EQ(result, D3D_OK);
        if (frames.empty()) {
            ++resets_outside_frames;
        } else {
            ++frames.back().resets;
        }
    }

private:
    const qv::platform::HeadlessBackend& backend_;
};

class DeviceLoss : public ::testing::Test {
protected:
    qv::test::ScratchFolder folder{"device-loss"};
    std::filesystem::path before;

    void SetUp() override
    {
        // An empty working folder: no texture files, so every surface is drawn untextured and quickly.
        before = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
    }
    void TearDown() override
    {
        std::filesystem::current_path(before);
        game = GameContext{};
    }

    // Runs the program from its start: Enter starts a run, the window closes at CLOSE_AT; `fails` picks the
    // frames whose present fails.
    std::vector<FrameRecord> run(const std::function<bool(uint64_t)>& fails, int* stray_resets)
    {
        qv::platform::HeadlessBackend backend;
        qv::platform::Event event;
        event.kind = qv::platform::EventKind::KeyDown;
        event.virtual_key = VK_RETURN;
        backend.queue_event(RUN_STARTS, event);
        event.kind = qv::platform::EventKind::KeyUp;
        backend.queue_event(ENTER_UP, event);
        backend.queue_event(CLOSE_AT, qv::platform::Event{});
        backend.set_present_failure(fails);
        FrameRecorder recorder(backend);
        qv::platform::set_backend(&backend);
        qv::d3d8::set_device_observer(&recorder);
        qv::d3d8::set_draw_rasterization(false);  // no picture is looked at; the calls all still happen
        game = GameContext{};
        EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
        qv::d3d8::set_draw_rasterization(true);
        qv::d3d8::set_device_observer(nullptr);
        qv::platform::set_backend(nullptr);
        *stray_resets = recorder.resets_outside_frames;
        return recorder.frames;
    }
};

bool in_stretch(uint64_t frame) { return (frame >= 30 && frame < 100) || (frame >= 130 && frame < 133); }

TEST_F(DeviceLoss, FramesClockAndCreaturesRunOnThroughFailedPresentsWithOneResetEach)
{
    int stray = 0;
    const std::vector<FrameRecord> lost = run(in_stretch, &stray);
    EXPECT_EQ(stray, 0);
    const std::vector<FrameRecord> clean = run([](uint64_t) { return false; }, &stray);
    ASSERT_EQ(lost.size(), CLOSE_AT) << "every frame ran and presented, failing or not";
    ASSERT_EQ(clean.size(), CLOSE_AT);

    for (uint64_t n = 0; n < CLOSE_AT; ++n) {
        const FrameRecord& f = lost[n];
        SCOPED_TRACE("frame " + std::to_string(n));
        if (in_stretch(n)) {
            EXPECT_EQ(f.present, D3DERR_DEVICELOST);
            EXPECT_EQ(f.resets, 1) << "one Reset per failed frame";
        } else {
            EXPECT_EQ(f.present, D3D_OK) << "presents again as soon as the failures stop";
            EXPECT_EQ(f.resets, 0);
        }
        if (n > 0) {
            EXPECT_GE(f.clock, lost[n - 1].clock + FRAME_MS) << "paced like any frame";
        }
        // Nothing in the game depends on the failure: the same run, frame by frame, as without one.
        EXPECT_EQ(f.state, clean[n].state);
        EXPECT_EQ(f.seconds, clean[n].seconds);
        EXPECT_EQ(f.clock, clean[n].clock);
        EXPECT_EQ(f.player_x, clean[n].player_x);
        EXPECT_EQ(f.player_z, clean[n].player_z);
        EXPECT_EQ(f.creatures, clean[n].creatures);
    }

    // The run was on through the long stretch: its clock counted seconds and its creatures moved.
    const FrameRecord& first = lost[30];
    const FrameRecord& last = lost[99];
    EXPECT_EQ(first.state, STATE_PLAYING);
    EXPECT_EQ(last.state, STATE_PLAYING);
    EXPECT_GE(last.seconds, first.seconds + 2) << "70 frames of 30 ms";
    EXPECT_NE(last.creatures, first.creatures);
}

}  // namespace
