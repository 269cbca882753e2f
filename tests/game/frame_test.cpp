// Whole frames through a test backend and a recording device: the fixed frame state, which keys each state
// polls, the title arming and Enter held across a run, the draw order per state, the frame after contact, the
// game-over and information boxes (only in frames that polled the key), and the reset after a failed present.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/window.h"
#include "game/frame.h"
#include "game/game_context.h"
#include "recording_device.h"
#include "test_backend.h"

namespace {

unsigned int last_seed = 0;
int seeds_set = 0;

class Frames : public ::testing::Test {
protected:
    TestBackend backend;
    RecordingDevice device;
    FakeTexture textures[TEXTURE_SLOT_COUNT];
    qv::platform::Backend* previous = nullptr;

    void SetUp() override
    {
        previous = qv::platform::backend();
        qv::platform::set_backend(&backend);
        WNDCLASSA window_class{};
        window_class.lpfnWndProc = window_proc;
        window_class.lpszClassName = "BASE";
        RegisterClassA(&window_class);
        CreateWindowExA(0, "BASE", "Quorvane 1.4", WS_VISIBLE | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                        CW_USEDEFAULT, 646, 505, nullptr, nullptr, nullptr, nullptr);
        pump_messages();
        game = GameContext{};
        game.device = &device;
        for (int slot = 0; slot < TEXTURE_SLOT_COUNT; ++slot) {
            game.textures[slot] = &textures[slot];
        }
        seeds_set = 0;
        crt::set_srand_hook([](unsigned int seed) {
            last_seed = seed;
            ++seeds_set;
        });
    }
    void TearDown() override
    {
        for (int vk : {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_SHIFT, VK_LBUTTON, VK_NUMPAD0, VK_RETURN}) {
            backend.key(vk, false);
        }
        pump_messages();
        crt::set_srand_hook(nullptr);
        qv::platform::set_backend(previous);
        game = GameContext{};
    }

    // One pass of the loop's idle branch, after the waiting messages have been taken.
    void frame()
    {
        pump_messages();
        device.calls.clear();
        run_frame();
    }

    // What each draw showed, by the texture bound, with runs of the same thing collapsed.
    std::vector<std::string> drawn() const
    {
        std::vector<std::string> out;
        const IDirect3DBaseTexture8* bound = nullptr;
        for (const RecordedCall& r : device.calls) {
            if (r.call == Call::SetTexture) bound = r.texture;
            if (r.call != Call::DrawPrimitiveUP) continue;
            const long slot = static_cast<const FakeTexture*>(bound) - textures;
            const char* what = slot == 0 ? "title" : slot == 1 ? "terrain" : slot == 2 ? "sky"
                             : slot <= 5 ? "player" : "creatures";
            if (out.empty() || out.back() != what) out.push_back(what);
        }
        return out;
    }

    // Starts a run from the program's first frame: Enter up, then pressed.
    void start_run()
    {
        frame();
        ASSERT_EQ(game.game_state, STATE_TITLE);
        backend.key(VK_RETURN, true);
        frame();
        ASSERT_EQ(game.game_state, STATE_PLAYING);
    }

    // Puts creature 0 on the player so that the next playing frame ends the run.
    void place_creature_on_player()
    {
        Creature& c = game.creatures[0];
        c.mode = MODE_WANDER;
        c.x = game.player_x;
        c.z = game.player_z;
    }
};

TEST_F(Frames, EveryFrameSetsTheWholeStateFirstAndPresentsLast)
{
    frame();
    const auto& calls = device.calls;
    ASSERT_GT(calls.size(), 22u);
    EXPECT_EQ(calls[0].call, Call::Clear);
    EXPECT_EQ(calls[0].a, (DWORD)(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
    EXPECT_EQ(calls[0].b, 0xFF000000u);
    EXPECT_EQ(calls[1].call, Call::BeginScene);
    struct State {
        Call call;
        DWORD state, value;
    };
    const State states[16] = {
        {Call::SetRenderState, D3DRS_ZENABLE, D3DZB_TRUE},
        {Call::SetRenderState, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {Call::SetRenderState, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {Call::SetRenderState, D3DRS_ALPHABLENDENABLE, FALSE},
        {Call::SetRenderState, D3DRS_CULLMODE, D3DCULL_CCW},
        {Call::SetTextureStageState, D3DTSS_MIPFILTER, D3DTEXF_LINEAR},
        {Call::SetTextureStageState, D3DTSS_MAGFILTER, D3DTEXF_LINEAR},
        {Call::SetTextureStageState, D3DTSS_MINFILTER, D3DTEXF_LINEAR},
        {Call::SetTextureStageState, D3DTSS_COLOROP, D3DTOP_MODULATE},
        {Call::SetTextureStageState, D3DTSS_COLORARG1, D3DTA_TEXTURE},
        {Call::SetTextureStageState, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
        {Call::SetRenderState, D3DRS_LIGHTING, FALSE},
        {Call::SetTextureStageState, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
        {Call::SetTextureStageState, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
        {Call::SetTextureStageState, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
        {Call::SetRenderState, D3DRS_SHADEMODE, D3DSHADE_PHONG},
    };
    for (int k = 0; k < 16; ++k) {
        const RecordedCall& r = calls[2 + k];
        EXPECT_EQ(r.call, states[k].call) << k;
        if (r.call == Call::SetRenderState) {
            EXPECT_EQ(r.a, states[k].state) << k;
            EXPECT_EQ(r.b, states[k].value) << k;
        } else {
            EXPECT_EQ(r.a, 0u) << "stage 0";
            EXPECT_EQ(r.b, states[k].state) << k;
            EXPECT_EQ(r.c, states[k].value) << k;
        }
    }
    EXPECT_EQ(calls[18].call, Call::SetTransform);
    EXPECT_EQ(calls[18].a, (DWORD)D3DTS_PROJECTION);
    EXPECT_NEAR(calls[18].matrix.m[1][1], 1.73211f, 1e-5);
    EXPECT_EQ(calls[19].call, Call::SetVertexShader);
    EXPECT_EQ(calls[19].a, 0x142u);
    EXPECT_EQ(calls[calls.size() - 2].call, Call::EndScene);
    EXPECT_EQ(calls.back().call, Call::Present);
    EXPECT_EQ(device.count(Call::Reset), 0u);
}

TEST_F(Frames, FailedPresentResetsOncePerFrame)
{
    device.present_result = D3DERR_DEVICELOST;
    game.present_params.BackBufferWidth = 640;
    for (int n = 0; n < 3; ++n) {
        frame();
        ASSERT_EQ(device.calls.back().call, Call::Reset);
        EXPECT_EQ(device.count(Call::Reset), 1u);
    }
}

TEST_F(Frames, TitleFramesDrawTheTitleUnderTheIdentityViewThenSkyAndTerrain)
{
    game.eye_x = 50;  // wherever the camera stood before, the title is drawn from the reset pose
    game.target_x = -20;
    frame();
    EXPECT_EQ(drawn(), (std::vector<std::string>{"title", "sky", "terrain"}));
    const RecordedCall* view_before_title = nullptr;
    for (const RecordedCall& r : device.calls) {
        if (r.call == Call::SetTransform && r.a == D3DTS_VIEW) view_before_title = &r;
        if (r.call == Call::SetTexture) break;
    }
    ASSERT_NE(view_before_title, nullptr);
    EXPECT_EQ(std::memcmp(&view_before_title->matrix, IDENTITY_MATRIX, sizeof(D3DMATRIX)), 0);
    EXPECT_EQ(game.eye_x, 0.0f);
    EXPECT_EQ(game.target_z, 1.0f);
    EXPECT_EQ(game.reset_pending, 0);
}

TEST_F(Frames, EnterHeldAtStartDoesNotStartARun)
{
    backend.key(VK_RETURN, true);
    for (int n = 0; n < 4; ++n) {
        frame();
        EXPECT_EQ(game.game_state, STATE_TITLE_WAIT) << n;
    }
    backend.key(VK_RETURN, false);
    frame();  // KEY_RELEASED: not yet idle
    EXPECT_EQ(game.game_state, STATE_TITLE_WAIT);
    frame();  // KEY_IDLE: armed
    EXPECT_EQ(game.game_state, STATE_TITLE);
    EXPECT_EQ(seeds_set, 0);
    backend.seconds = 1234567;
    backend.key(VK_RETURN, true);
    frame();
    EXPECT_EQ(game.game_state, STATE_PLAYING);
    EXPECT_EQ(seeds_set, 1);
    EXPECT_EQ(last_seed, 1234567u);
    // The starting frame draws the title first, then the whole playing scene (creatures spawn at least 120
    // from the player, so few if any are in sight).
    std::vector<std::string> order = drawn();
    if (order.back() == "creatures") order.pop_back();
    EXPECT_EQ(order, (std::vector<std::string>{"title", "player", "sky", "terrain"}));
    int spawned = 0;
    for (const Creature& c : game.creatures) {
        spawned += c.mode != MODE_SPAWN;
    }
    EXPECT_GT(spawned, 0) << "placed in the starting frame";
}

TEST_F(Frames, EachStatePollsOnlyItsKeys)
{
    start_run();
    // Everything down while playing: the seven play keys become pressed, Enter is not looked at.
    backend.key(VK_RETURN, false);
    for (int vk : {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_SHIFT, VK_LBUTTON}) {
        backend.key(vk, true);
    }
    frame();
    EXPECT_EQ(game.key_up, KEY_PRESSED);
    EXPECT_EQ(game.key_down, KEY_PRESSED);
    EXPECT_EQ(game.key_left, KEY_PRESSED);
    EXPECT_EQ(game.key_right, KEY_PRESSED);
    EXPECT_EQ(game.key_shift, KEY_PRESSED);
    EXPECT_EQ(game.key_lbutton, KEY_PRESSED);
    EXPECT_EQ(game.key_enter, KEY_PRESSED) << "Enter keeps the press that started the run";

    place_creature_on_player();
    frame();  // contact
    ASSERT_EQ(game.game_state, STATE_GAME_OVER);
    for (int vk : {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_SHIFT, VK_LBUTTON}) {
        backend.key(vk, false);
    }
    frame();  // game over: nothing polled
    EXPECT_EQ(game.key_up, KEY_HELD);
    EXPECT_EQ(game.key_lbutton, KEY_HELD);
    EXPECT_EQ(game.key_enter, KEY_PRESSED);
    frame();  // title: only Enter
    EXPECT_EQ(game.key_up, KEY_HELD);
    EXPECT_EQ(game.key_enter, KEY_RELEASED);
}

TEST_F(Frames, EnterHeldAcrossTheEndOfARunNeedsIdleThenAFreshPress)
{
    start_run();
    frame();
    place_creature_on_player();
    frame();  // contact, Enter still held throughout
    ASSERT_EQ(game.game_state, STATE_GAME_OVER);
    frame();  // the game-over box
    ASSERT_EQ(game.game_state, STATE_TITLE_WAIT);
    for (int n = 0; n < 5; ++n) {
        frame();
        EXPECT_EQ(game.key_enter, KEY_HELD);
        EXPECT_EQ(game.game_state, STATE_TITLE_WAIT);
    }
    // Up and down again within one frame's messages: only the down is seen at the poll, still held.
    backend.key(VK_RETURN, false);
    backend.key(VK_RETURN, true);
    frame();
    EXPECT_EQ(game.game_state, STATE_TITLE_WAIT);
    backend.key(VK_RETURN, false);
    frame();
    frame();
    ASSERT_EQ(game.game_state, STATE_TITLE);
    backend.key(VK_RETURN, true);
    frame();
    EXPECT_EQ(game.game_state, STATE_PLAYING);
}

TEST_F(Frames, ANewRunStartsNoEarlierThanTheThirdTitleFrame)
{
    start_run();
    backend.key(VK_RETURN, false);  // let go during the run: not polled until the title
    place_creature_on_player();
    frame();  // contact
    frame();  // game over
    ASSERT_EQ(game.game_state, STATE_TITLE_WAIT);
    frame();  // title 1: the run's press turns into a release
    EXPECT_EQ(game.key_enter, KEY_RELEASED);
    EXPECT_EQ(game.game_state, STATE_TITLE_WAIT);
    frame();  // title 2: idle, armed
    EXPECT_EQ(game.game_state, STATE_TITLE);
    backend.key(VK_RETURN, true);
    frame();  // title 3: the earliest start
    EXPECT_EQ(game.game_state, STATE_PLAYING);
}

TEST_F(Frames, PlayingDrawsPlayerSkyTerrainCreaturesAndTheNextFrameAfterContactNeither)
{
    start_run();
    Creature& near = game.creatures[1];
    near.mode = MODE_WANDER;
    near.x = 10;
    near.z = 10;
    frame();
    EXPECT_EQ(drawn(), (std::vector<std::string>{"player", "sky", "terrain", "creatures"}));

    backend.seconds += 3;
    place_creature_on_player();
    frame();  // contact: still a whole playing frame
    ASSERT_EQ(game.game_state, STATE_GAME_OVER);
    EXPECT_EQ(drawn(), (std::vector<std::string>{"player", "sky", "terrain", "creatures"}));
    const int score = game.seconds_survived;
    EXPECT_EQ(score, 1);

    const float eye_x = game.eye_x, eye_z = game.eye_z;
    backend.key(VK_UP, true);
    frame();
    EXPECT_EQ(drawn(), (std::vector<std::string>{"sky", "terrain"}));
    EXPECT_EQ(game.eye_x, eye_x) << "the camera stays where the contact frame left it";
    EXPECT_EQ(game.eye_z, eye_z);
    EXPECT_EQ(game.game_state, STATE_TITLE_WAIT);
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].caption, "(ﾟД､ﾟ) GaME oVEr !! (°◇､ﾟ)");
    EXPECT_EQ(backend.boxes[0].text, " イヤァァァァァァァ！！(;ﾟ;Д;ﾟ)\n\n 逃げた時間：1 秒 (´人`)\n");
    EXPECT_EQ(backend.boxes[0].style, (unsigned)MB_OK);

    frame();  // back on the title, filling the window as ever
    EXPECT_EQ(drawn(), (std::vector<std::string>{"title", "sky", "terrain"}));
}

TEST_F(Frames, InformationBoxOnlyInFramesThatPolledAFreshPress)
{
    start_run();
    backend.key(VK_NUMPAD0, true);
    frame();
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].caption, "NFO");
    EXPECT_EQ(backend.boxes[0].text.rfind(" Quorvane  version R1.4\n by Tessomar\n\n FPS : ", 0), 0u);
    frame();  // held: no box
    EXPECT_EQ(backend.boxes.size(), 1u);

    // Pressed afresh in the very frame of contact: the box opens there, and not again in the unpolled frames
    // that follow, however long the key keeps its press.
    backend.key(VK_NUMPAD0, false);
    frame();  // released
    frame();  // idle
    backend.key(VK_NUMPAD0, true);
    place_creature_on_player();
    frame();
    ASSERT_EQ(game.game_state, STATE_GAME_OVER);
    ASSERT_EQ(backend.boxes.size(), 2u);
    EXPECT_EQ(backend.boxes[1].caption, "NFO");
    for (int n = 0; n < 5; ++n) {
        frame();
    }
    EXPECT_EQ(game.key_numpad0, KEY_PRESSED);
    ASSERT_EQ(backend.boxes.size(), 3u) << "the game-over box only";
    EXPECT_NE(backend.boxes[2].caption, "NFO");
}

TEST_F(Frames, AnInformationBoxHeldOpenTenSecondsScoresOneAndTheWaitEndsAtOnce)
{
    start_run();
    frame();
    frame();
    const int32_t score = game.seconds_survived;
    backend.on_box = [&] {
        backend.seconds += 10;
        backend.clock += 10000;
    };
    backend.key(VK_NUMPAD0, true);
    pump_messages();
    const int reads = backend.clock_reads;
    frame();
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(game.seconds_survived, score + 1) << "ten seconds of pause count once";
    EXPECT_EQ(backend.clock_reads - reads, 1) << "the frame after the pause does not wait";
    EXPECT_EQ(game.game_state, STATE_PLAYING);
}

TEST_F(Frames, TheResetLeavesTheGroundFlagSoAHeldShiftJumpsOnTheTitle)
{
    // Shift left held from a run is not polled on the title; the ground flag of the last update survives the
    // reset, so the first title frame starts a jump from the reset position.
    game.on_ground = 1;
    game.key_shift = KEY_HELD;
    frame();
    EXPECT_EQ(game.player_y, 0.6f);
    EXPECT_EQ(game.on_ground, 0);
    frame();
    EXPECT_EQ(game.player_y, 0.0f) << "reset again, and no flag left to jump with";
}

TEST_F(Frames, MouseMovesReachTheWindowProcedure)
{
    qv::platform::Event move;
    move.kind = qv::platform::EventKind::MouseMove;
    move.x = 100;
    move.y = 200;
    backend.events.push_back(move);
    frame();
    EXPECT_EQ(game.mouse_x, 100);
    EXPECT_EQ(game.mouse_y, 200);
}

}  // namespace
