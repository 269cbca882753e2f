// The whole program over a test backend and the software device: frames run until the window is closed, the
// window is the game's, a texture file in the working folder reaches the screen, and every path returns 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "game/game_context.h"
#include "scratch_folder.h"
#include "test_backend.h"

namespace {

// Closes the window once `frames` pictures were presented; keeps the last picture's centre pixel.
class ClosingBackend : public TestBackend {
public:
    // Pictures to present before poll_event hands out a Close event; with 0 the first poll would
    // close the window and no frame would run.
    uint64_t close_after = 3;
    // Asked after the close check and before the queued events. True means the event was filled
    // in; false lets the poll go on to the queue.
    std::function<bool(qv::platform::Event&)> on_poll;  // may supply the next event
    uint64_t presents = 0;
    std::string title;
    int width = 0, height = 0;
    uint32_t centre = 0;
    bool closed = false;
    bool window_shown = true;  // false: the device finds no window to draw into and refuses every attempt
    bool close_in_box = false;  // a close request sent while a message box is open
    // The count of presents when the latest box opened. Frames are numbered from 0, so 3 means
    // frames 0 to 2 were already shown and the box belongs to frame 3.
    uint64_t presents_at_box = 0;
    // Starts at a position no test sends, so a run without a single present cannot pass for one
    // with the mouse at 0, 0.
    std::pair<int, int> mouse_at_first_frame{-1, -1};

    bool window_open() const override { return window_shown; }
    // Timed boxes arrive here too, because the base class forwards them through this virtual
    // method. The Close is queued before the call returns, so it is already waiting when the game
    // next polls.
    void message_box(const std::string& caption, const std::string& text, unsigned style) override
    {
        TestBackend::message_box(caption, text, style);
        presents_at_box = presents;
        if (close_in_box) {
            qv::platform::Event close{};
            close.kind = qv::platform::EventKind::Close;
            events.push_back(close);
        }
    }

    bool open_window(const std::string& title_utf8, int client_width, int client_height) override
    {
        title = title_utf8;
        width = client_width;
        height = client_height;
        return true;
    }
    // Three sources in a fixed order: the one close request, on_poll, then the queue. The closed
    // flag stays set after that request, so later polls can reach the other sources and report an
    // empty queue.
    bool poll_event(qv::platform::Event& event) override
    {
        if (presents >= close_after && !closed) {
            closed = true;
            event = qv::platform::Event{};
            event.kind = qv::platform::EventKind::Close;
            return true;
        }
        if (on_poll && on_poll(event)) {
            return true;
        }
        return TestBackend::poll_event(event);
    }
    bool present(const uint32_t* pixels, int w, int h, int pitch_bytes) override
    {
        // The position is copied before the count rises, so it is what the game knew when it drew
        // its first picture.
        if (presents == 0) {
            mouse_at_first_frame = {game.mouse_x, game.mouse_y};
        }
        ++presents;
        // The pitch is in bytes and a pixel takes four, hence the division: at 640 x 480 with a
        // pitch of 2560 the index is 240 * 640 + 320 = 153920. The mask drops the top byte and
        // leaves red, green and blue.
        centre = pixels[(h / 2) * (pitch_bytes / 4) + w / 2] & 0xffffff;
        return true;
    }
};

// Runs WinMain in a scratch working folder. The installed backend, the global game state and the
// working folder belong to the whole process, so each is set before a test and put back after it.
class Program : public ::testing::Test {
protected:
    ClosingBackend backend;
    qv::platform::Backend* previous = nullptr;
    qv::test::ScratchFolder folder{"winmain"};
    std::filesystem::path before;

    void SetUp() override
    {
        previous = qv::platform::backend();
        backend.ms_per_read = 30;  // no waiting between frames
        qv::platform::set_backend(&backend);
        game = GameContext{};
        before = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
    }
    void TearDown() override
    {
        // The working folder is restored first, while the scratch folder still exists, and the
        // backend pointer is taken back before the backend member is destroyed.
        std::filesystem::current_path(before);
        qv::platform::set_backend(previous);
        game = GameContext{};
    }
};

TEST_F(Program, RunsFramesUntilClosedAndReleasesEverything)
{
    backend.close_after = 4;
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(backend.title, "Quorvane 1.4");
    EXPECT_EQ(backend.width, 640);
    EXPECT_EQ(backend.height, 480);
    EXPECT_EQ(backend.presents, 4u) << "the close request ends the loop before the next frame";
    // The global game keeps its final values after WinMain returns, since only TearDown resets it;
    // the checks below depend on that.
    EXPECT_EQ(game.quit_requested, 1);
    EXPECT_EQ(game.device, nullptr);
    EXPECT_EQ(game.d3d, nullptr);
    for (IDirect3DTexture8* texture : game.textures) {
        EXPECT_EQ(texture, nullptr);
    }
    EXPECT_EQ(game.present_params.BackBufferWidth, 640u);
    EXPECT_EQ(game.present_params.BackBufferHeight, 480u);
    EXPECT_EQ(game.present_params.SwapEffect, D3DSWAPEFFECT_FLIP);
    EXPECT_EQ(game.present_params.Windowed, TRUE);
    EXPECT_EQ(game.present_params.EnableAutoDepthStencil, TRUE);
    EXPECT_EQ(game.present_params.AutoDepthStencilFormat, D3DFMT_D16);
    EXPECT_EQ(game.present_params.BackBufferCount, 0u);
    // With no texture files the title is drawn untextured: white.
    EXPECT_EQ(backend.centre, 0xffffffu);
}

TEST_F(Program, TheTitleFileReachesTheScreen)
{
    // A 1 x 1 24-bit bitmap of one colour, written byte by byte: the title image filling the window.
    const unsigned char bmp[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                                 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0x30, 0x60, 0xc0, 0};  // blue, green, red, row padding
    // The name is relative, and SetUp made the scratch folder the working folder, so the program
    // looks for it here. The content is a bitmap despite the extension: 54 bytes of headers and
    // one row of 3 bytes padded to 4 make 58.
    std::FILE* file = std::fopen("t.qmd", "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bmp, 1, sizeof bmp, file);
    std::fclose(file);
    backend.close_after = 2;
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    // The stored order is blue 0x30, green 0x60, red 0xc0, which reads as 0xc06030 with red in the
    // high byte.
    EXPECT_EQ(backend.centre, 0xc06030u);
    EXPECT_EQ(game.textures[0], nullptr) << "released at the end";
}

TEST_F(Program, WithoutADisplayTheFirstBoxShowsAndNoWindowOpens)
{
    // Replaces the fixture's backend for this test, so the box text is looked for on the error
    // stream and the recorded title has to stay empty.
    qv::platform::set_backend(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Base"), std::string::npos) << said;
    EXPECT_NE(said.find("Direct3D の作成に失敗しました。"), std::string::npos) << said;
    EXPECT_TRUE(backend.title.empty());
    EXPECT_EQ(game.d3d, nullptr);
}

TEST_F(Program, NoDeviceAfterThreeAttemptsShowsTheSecondBoxAndReturnsZero)
{
    // Nothing is presented here, so close_after is not reached and no Close is sent: WinMain has
    // to return by itself.
    backend.window_shown = false;
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].caption, "Quorvane 1.4");
    EXPECT_EQ(backend.boxes[0].text, "Direct3D の初期化に失敗しました。");
    EXPECT_EQ(backend.boxes[0].style, (unsigned)MB_ICONERROR);
    EXPECT_EQ(backend.presents, 0u) << "no frame runs";
    EXPECT_EQ(game.device, nullptr);
    EXPECT_EQ(game.d3d, nullptr) << "the Direct3D object is released";
}

TEST_F(Program, ClosingWhileTheInformationBoxIsOpenEndsRightAfterThatFrame)
{
    // Enter arms in frame 0 and starts the run in frame 1 (taken before it); numeric-pad 0 before frame 3.
    backend.close_after = 1000;
    // The Close comes from the box. If no box opened, the run would still end after 1000 presents
    // and fail on the box count instead of hanging.
    backend.close_in_box = true;
    // Both a counter and a stage marker: below 100 Enter is still due, from 100 the numeric-pad
    // key is due, from 200 both were sent. The jumps make each key go down once, however often the
    // game polls between two frames.
    int polls = 0;
    backend.on_poll = [&](qv::platform::Event& event) {
        ++polls;
        if (backend.presents == 1 && polls < 100) {
            event = qv::platform::Event{};
            event.kind = qv::platform::EventKind::KeyDown;
            event.virtual_key = VK_RETURN;
            polls = 100;
            return true;
        }
        if (backend.presents == 3 && polls < 200) {
            event = qv::platform::Event{};
            event.kind = qv::platform::EventKind::KeyDown;
            event.virtual_key = VK_NUMPAD0;
            polls = 200;
            return true;
        }
        // Falls through to the queue, where the Close sent by the box waits.
        return false;
    };
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].caption, "NFO");
    EXPECT_EQ(backend.presents_at_box, 3u) << "the box opens in frame 3";
    EXPECT_EQ(backend.presents, 4u) << "frame 3 is still presented, and no frame follows";
    EXPECT_EQ(game.d3d, nullptr);
}

TEST_F(Program, AStreamOfMessagesIsTakenBeforeAnyFrameRuns)
{
    int moves = 0;
    backend.on_poll = [&](qv::platform::Event& event) {
        // Fifty moves, then an empty queue. The last one carries x = 50 and y = 100; a frame run
        // after the first move would have seen 1 and 2.
        if (moves == 50) return false;
        ++moves;
        event = qv::platform::Event{};
        event.kind = qv::platform::EventKind::MouseMove;
        event.x = moves;
        event.y = 2 * moves;
        return true;
    };
    backend.close_after = 1;
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(backend.mouse_at_first_frame, std::make_pair(50, 100)) << "frames run only once the queue is empty";
}

}  // namespace
