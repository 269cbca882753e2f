// A replay run over a small stand-in program with known pictures: events reach the window before their frame,
// --frames and close end the run, seeds and message boxes are traced at their frames, captures are the
// presented pictures, and the draw log covers exactly the captured frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "d3d8/software_device.h"
#include "backends/headless/headless_backend.h"
#include "replay/png_file.h"
#include "replay/replay_options.h"
#include "replay/replay_run.h"
#include "replay/script_file.h"
#include "json_fields.h"
#include "scratch_folder.h"
#include "win32/types.h"

namespace {

using namespace qv::replay;
using qv::test::has_json_field;
using qv::test::json_field;
namespace fs = std::filesystem;

// The stand-in program: a window, a device, and a loop that clears each frame to a colour of its number, draws
// frame % 3 fans, seeds the generator in frame 2 and opens a box in frame 3.
struct StandIn {
    // Set by the window procedure on WM_CLOSE and tested at the top of the frame loop, so it ends
    // the run between frames, not in the middle of one.
    int quit = 0;
    int mouse_x = 0;
    int mouse_y = 0;
    // Raised after Present, so while frame n is drawn and presented it still holds n. After the
    // run it is the number of frames presented.
    uint64_t frames = 0;
};
// Global because the window procedure, the entry function and the snapshot hook are plain
// functions with no context argument. The tests also read it once a run is over.
StandIn stand_in;

// Opaque, and cut to 24 bits so that the product cannot reach the alpha byte: frame 0 is black,
// frame 1 is 0xFF2F1D3B, frame 3 is 0xFF8D57B1, and frame 6 wraps from 0x11AAF62 to 0xFF1AAF62.
// Captures can thus be matched to their frame by colour alone.
D3DCOLOR colour_of(uint64_t frame)
{
    return 0xFF000000u | static_cast<uint32_t>((frame * 0x2F1D3Bu) & 0xFFFFFFu);
}

LRESULT CALLBACK stand_in_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Handled here without DefWindowProcA, whose default is to destroy the window; the loop is to
    // end by the flag and release the device itself.
    if (message == WM_CLOSE) {
        stand_in.quit = 1;
        return 1;
    }
    if (message == WM_MOUSEMOVE) {
        // The position is packed as x in the low word and y in the high word. It stays until the
        // next move, so later snapshots repeat it.
        stand_in.mouse_x = LOWORD(lparam);
        stand_in.mouse_y = HIWORD(lparam);
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

// "逃げた" in code page 932.
constexpr const char* BOX_TEXT_CP932 = "\x93\xa6\x82\xb0\x82\xbd\n\"1\"";
// The same text as it must stand in the trace: converted to UTF-8, with the newline and the two
// quotation marks escaped for JSON.
constexpr const char* BOX_TEXT_UTF8_JSON = "\xE9\x80\x83\xE3\x81\x92\xE3\x81\x9F\\n\\\"1\\\"";

// Installed as the entry hook, so its return value is what the tests see from run(): 0 after a
// normal close, 10 or 11 when Direct3D or the device cannot be had.
int stand_in_main()
{
    // Several runs share one process; without the reset a second run would start with quit still
    // set or with the old frame count. It is done at the start, not the end, so that tests can
    // read the counts afterwards.
    stand_in = StandIn{};
    IDirect3D8* d3d = Direct3DCreate8(120);
    if (d3d == nullptr) {
        return 10;
    }
    WNDCLASSA wc{};
    wc.lpfnWndProc = stand_in_proc;
    wc.lpszClassName = "REPLAYTEST";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "REPLAYTEST", "replay test", WS_VISIBLE | WS_SYSMENU, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 640, 480, nullptr, nullptr, nullptr, nullptr);
    D3DDISPLAYMODE mode{};
    d3d->GetAdapterDisplayMode(0, &mode);
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = 640;
    params.BackBufferHeight = 480;
    // A windowed Direct3D 8 device needs a back buffer in the format of the current display mode,
    // hence the query above.
    params.BackBufferFormat = mode.Format;
    params.SwapEffect = D3DSWAPEFFECT_FLIP;
    params.Windowed = TRUE;
    IDirect3DDevice8* device = nullptr;
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device))) {
        d3d->Release();
        return 11;
    }
    struct Vertex {
        float x, y, z;
        DWORD diffuse;
        float u, v;
    };
    // Behind the camera-less identity transforms nothing of these lands on screen; they only count.
    const Vertex fan[5] = {{0, 0, -5, 0, 0, 0}, {1, 0, -5, 0, 0, 0}, {1, 1, -5, 0, 0, 0}, {0, 1, -5, 0, 0, 0},
                           {-1, 1, -5, 0, 0, 0}};
    while (!stand_in.quit) {
        MSG msg;
        // One message is handled per pass and the loop then restarts, so the queue is empty before
        // a frame is drawn. A close that arrives before frame 4 is therefore seen by the loop
        // test, and frame 4 is never started.
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            continue;
        }
        const uint64_t frame = stand_in.frames;
        device->Clear(0, nullptr, D3DCLEAR_TARGET, colour_of(frame), 1.0f, 0);
        device->BeginScene();
        // Fans of 1, then 2 triangles. Frame 5 has 5 % 3 = 2 draws and 1 + 2 = 3 triangles. A fan
        // of n triangles reads n + 2 vertices, so at most 4 of the 5 are used.
        for (uint64_t i = 0; i < frame % 3; ++i) {
            device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, static_cast<UINT>(i + 1), fan, sizeof(Vertex));
        }
        if (frame == 2) {
            // Goes through the crt functions so that the seed comes from the replay's clock and
            // the call is traced; the tests check both.
            crt::srand(static_cast<unsigned>(crt::time(nullptr)));
        }
        if (frame == 3) {
            // Opened before Present, so its trace line precedes the state line of frame 3.
            MessageBoxA(nullptr, BOX_TEXT_CP932, "Cap", MB_OK);
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        ++stand_in.frames;
    }
    device->Release();
    d3d->Release();
    return 0;
}

// Fills only the fields the tests look at. The frame counter travels as the state, and the Enter
// key and left mouse button go into two of the key slots as 1 or 0; the other slots are expected
// to stay 0.
void stand_in_snapshot(TraceFrame& t)
{
    t.state = static_cast<int>(stand_in.frames);
    t.keys[7] = (GetKeyState(VK_RETURN) & 0x80) ? 1 : 0;
    t.keys[5] = (GetKeyState(VK_LBUTTON) & 0x80) ? 1 : 0;
    t.mouse_x = stand_in.mouse_x;
    t.mouse_y = stand_in.mouse_y;
}

class ReplayRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        options_.trace_path = (dir_ / "trace.jsonl").string();
        options_.out_dir = (dir_ / "out").string();
        hooks_.entry = stand_in_main;
        hooks_.snapshot = stand_in_snapshot;
    }
    // Options set by the test before the call apply to this run. A script that does not parse
    // marks the test as failed but does not stop it. A second call in one test writes to the same
    // trace path.
    int run(const std::string& script)
    {
        ScriptParseResult parsed = parse_script(script);
        EXPECT_TRUE(parsed.ok) << parsed.error;
        return run_replay(options_, parsed.events, hooks_);
    }

    std::vector<std::string> trace_lines() const
    {
        // A trace that is missing gives an empty list, so tests check the size before they index.
        std::ifstream in(options_.trace_path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // The state lines only, one per frame.
    std::vector<std::string> frame_lines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : trace_lines()) {
            // Seed and box lines carry a frame number too, but no state, which is what tells them
            // apart.
            if (has_json_field(line, "state")) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    qv::test::ScratchFolder scratch_{"replay-run"};
    // Must stay below scratch_: members are initialised in the order of declaration, and this one
    // reads the folder's path.
    const fs::path dir_ = scratch_.path();
    ReplayOptions options_;
    GameHooks hooks_;
};

TEST_F(ReplayRun, FramesLimitEndsTheRunBeforeThatFrame)
{
    options_.frames = 6;
    EXPECT_EQ(run(""), 0);
    EXPECT_EQ(stand_in.frames, 6u);
    auto lines = frame_lines();
    ASSERT_EQ(lines.size(), 6u);
    for (size_t f = 0; f < lines.size(); ++f) {
        EXPECT_EQ(json_field(lines[f], "frame"), std::to_string(f));
        // The snapshot is taken as the frame is presented, before the program counts the frame.
        EXPECT_EQ(json_field(lines[f], "state"), std::to_string(f));
        EXPECT_EQ(json_field(lines[f], "draws"), std::to_string(f % 3));
        // Fans of 1 and 2 triangles: frame % 3 == 1 draws 1, == 2 draws 1 + 2.
        EXPECT_EQ(json_field(lines[f], "triangles"), std::to_string(f % 3 == 2 ? 3 : f % 3));
    }
}

TEST_F(ReplayRun, CloseEventEndsTheRunWithExitCodeZero)
{
    options_.frames = 50;
    // Frames 0 to 3 are presented, which makes four lines. The second close is never reached, and
    // the limit of 50 is high enough that only the close can end the run.
    EXPECT_EQ(run("4 close\n9 close\n"), 0);
    EXPECT_EQ(frame_lines().size(), 4u);
}

TEST_F(ReplayRun, SeedAndBoxAreTracedAtTheirFrames)
{
    options_.epoch_seconds = 123456;
    options_.frames = 5;
    run("");
    auto lines = trace_lines();
    // frame 0, 1, seed, 2, box, 3, 4
    ASSERT_EQ(lines.size(), 7u);
    // The stand-in reads no clock: by frame 2 only two presents of 5 ms have passed, still in the epoch second.
    EXPECT_EQ(lines[2], "{\"frame\":2,\"srand\":123456}");
    EXPECT_EQ(lines[4], std::string("{\"frame\":3,\"box\":{\"caption\":\"Cap\",\"text\":\"") + BOX_TEXT_UTF8_JSON +
                            "\"}}");
    // The seed and the box come before the state line of their own frame, because that line is
    // written at Present.
    EXPECT_EQ(json_field(lines[3], "frame"), "2");
    EXPECT_EQ(json_field(lines[5], "frame"), "3");
}

TEST_F(ReplayRun, CalendarTimeFollowsTheVirtualClock)
{
    // 600 ms a frame: frame 2 seeds at clock 1200, one second past the epoch.
    options_.epoch_seconds = -50;
    // Two presents make 1200 ms, which counts as one whole second: -50 + 1 = -49, and as a 32-bit
    // unsigned number 4294967296 - 49 = 4294967247.
    options_.work_ms = 600;
    options_.frames = 3;
    run("");
    auto lines = trace_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "{\"frame\":2,\"srand\":4294967247}") << "srand takes time(NULL) = -49 as unsigned";
}

TEST_F(ReplayRun, EventsArriveBeforeTheirFrame)
{
    // No frame limit is set, so the close before frame 6 ends the run after frames 0 to 5. Frame 2
    // has two events, and both must arrive before it is drawn.
    EXPECT_EQ(run("1 down LBUTTON\n2 down RETURN\n2 up LBUTTON\n3 mouse 17 400\n4 up RETURN\n6 close\n"), 0);
    auto lines = frame_lines();
    ASSERT_EQ(lines.size(), 6u);
    // Expected values by frame: Enter is held in frames 2 and 3, the button in frame 1 only, since
    // an up event already counts in the frame it is given for.
    const char* enter[] = {"0", "0", "1", "1", "0", "0"};
    const char* button[] = {"0", "1", "0", "0", "0", "0"};
    for (size_t f = 0; f < lines.size(); ++f) {
        std::string keys = json_field(lines[f], "keys");
        EXPECT_EQ(keys, std::string("[0,0,0,0,0,") + button[f] + ",0," + enter[f] + "]") << f;
        EXPECT_EQ(json_field(lines[f], "mouse"), f < 3 ? "[0,0]" : "[17,400]") << f;
    }
}

TEST_F(ReplayRun, CapturesAreThePresentedPictures)
{
    options_.frames = 6;
    std::string error;
    // Frame 9 lies beyond the six frames of the run; asking for it must not make the run fail.
    ASSERT_TRUE(options_.capture.parse("1,3-4,9", error)) << error;
    options_.draw_log_path = (dir_ / "draw.jsonl").string();
    EXPECT_EQ(run(""), 0);
    for (uint64_t f = 0; f < 6; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(f));
        const fs::path path = fs::path(options_.out_dir) / name;
        const bool captured = f == 1 || f == 3 || f == 4;
        // Checks both ways: a picture for each chosen frame, and no file for the others.
        ASSERT_EQ(fs::exists(path), captured) << path;
        if (!captured) {
            continue;
        }
        RgbImage image;
        std::string error;
        ASSERT_TRUE(read_png_rgb(path.string(), image, error)) << error;
        ASSERT_EQ(image.width, 640);
        ASSERT_EQ(image.height, 480);
        const D3DCOLOR c = colour_of(f);
        size_t wrong = 0;
        // Three bytes a pixel in the order red, green, blue. The fans never land on screen, so the
        // whole picture must be the clear colour; a pixel counts once however many of its channels
        // differ.
        for (size_t i = 0; i < image.pixels.size(); i += 3) {
            wrong += image.pixels[i] != ((c >> 16) & 0xFF) || image.pixels[i + 1] != ((c >> 8) & 0xFF) ||
                     image.pixels[i + 2] != (c & 0xFF);
        }
        EXPECT_EQ(wrong, 0u) << "frame " << f;
    }
    // The draw log holds the calls of frames 1, 3 and 4 only: Clear, BeginScene, draws, EndScene, Present.
    std::ifstream in(options_.draw_log_path);
    std::map<std::string, int> per_frame;
    std::string clear_of_3;
    for (std::string line; std::getline(in, line);) {
        per_frame[json_field(line, "frame")]++;
        if (json_field(line, "method") == "\"Clear\"" && json_field(line, "frame") == "3") {
            clear_of_3 = line;
        }
    }
    // Four fixed calls plus frame % 3 draws: frames 1 and 4 have 4 + 1 = 5, frame 3 has 4 + 0 = 4.
    EXPECT_EQ(per_frame, (std::map<std::string, int>{{"1", 5}, {"3", 4}, {"4", 5}}));
    // The colour is logged as an unsigned decimal with its alpha: 0xFF8D57B1 is 4287453105.
    EXPECT_EQ(json_field(clear_of_3, "color"), std::to_string(colour_of(3)));
}

TEST_F(ReplayRun, TraceIsTheSameOnEveryRun)
{
    options_.frames = 8;
    const std::string script = "1 down RETURN\n3 mouse 5 6\n5 up RETURN\n";
    run(script);
    auto first = trace_lines();
    run(script);
    EXPECT_EQ(trace_lines(), first);
    // Eight state lines plus the seed and the box, so the comparison above cannot pass on two
    // empty traces.
    EXPECT_EQ(first.size(), 10u);
}

// The device switch behind uncaptured frames: with rasterisation off a draw leaves the picture as cleared but
// is still observed and succeeds; with it on the same draw covers the picture.
TEST(ReplayDrawRasterization, OffLeavesTheClearedPictureAndStillObservesTheDraw)
{
    qv::platform::HeadlessBackend backend;
    std::vector<uint32_t> presented;
    backend.set_capture([&](uint64_t, const uint32_t* pixels, int width, int height, int pitch_bytes) {
        // The copy outlives the callback, so the pixels can be counted after Present. It stops at
        // the last pixel of the last row and reads no padding behind it: with a pitch of 256
        // bytes, 64 * 31 + 64 = 2048 pixels.
        presented.assign(pixels, pixels + static_cast<size_t>(pitch_bytes / 4) * (height - 1) + width);
    });
    qv::platform::set_backend(&backend);
    struct Counter : qv::d3d8::DeviceObserver {
        int draws = 0;
        void on_draw_primitive_up(D3DPRIMITIVETYPE, UINT, const void*, UINT) override { ++draws; }
    } counter;
    qv::d3d8::set_device_observer(&counter);
    // Uninstalls both on every way out, so that a failed assertion leaves no dangling pointers behind.
    struct Uninstall {
        // Declared after the backend and the counter, and so destroyed before them: the global
        // pointers are cleared while their targets still exist.
        ~Uninstall()
        {
            qv::d3d8::set_draw_rasterization(true);
            qv::d3d8::set_device_observer(nullptr);
            qv::platform::set_backend(nullptr);
        }
    } uninstall;

    WNDCLASSA wc{};
    wc.lpfnWndProc = stand_in_proc;
    wc.lpszClassName = "REPLAYRASTER";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "REPLAYRASTER", "raster", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, 64, 32,
                                  nullptr, nullptr, nullptr, nullptr);
    IDirect3D8* d3d = Direct3DCreate8(120);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = 64;
    params.BackBufferHeight = 32;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.SwapEffect = D3DSWAPEFFECT_FLIP;
    params.Windowed = TRUE;
    IDirect3DDevice8* device = nullptr;
    ASSERT_TRUE(SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params,
                                            &device)));
    // With culling off the winding of the quad does not matter, and with lighting off its white
    // vertex colour is used as it is.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetVertexShader(0x142);
    struct Vertex {
        float x, y, z;
        DWORD diffuse;
        float u, v;
    };
    // Corners of the whole viewport under identity transforms, in white.
    const Vertex quad[4] = {{-1, -1, 0.5f, 0xFFFFFFFF, 0, 0}, {-1, 1, 0.5f, 0xFFFFFFFF, 0, 1},
                            {1, 1, 0.5f, 0xFFFFFFFF, 1, 1}, {1, -1, 0.5f, 0xFFFFFFFF, 1, 0}};
    // Differs from white in every channel, so a pixel covered by the quad cannot be mistaken for a
    // cleared one.
    const D3DCOLOR clear = 0xFF204060;
    // Draws one complete frame and returns the result of the draw call alone. Rasterisation is
    // switched back on at the end, so the setting does not leak into the next frame.
    auto frame = [&](bool rasterize) {
        qv::d3d8::set_draw_rasterization(rasterize);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
        device->BeginScene();
        HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex));
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        qv::d3d8::set_draw_rasterization(true);
        return hr;
    };
    auto cleared_pixels = [&] {
        size_t n = 0;
        for (uint32_t p : presented) {
            // The top byte is masked off because it carries no colour in an X8R8G8B8 picture.
            n += (p & 0xFFFFFF) == (clear & 0xFFFFFF);
        }
        return n;
    };
    EXPECT_EQ(frame(false), D3D_OK);
    EXPECT_EQ(counter.draws, 1);
    EXPECT_EQ(cleared_pixels(), presented.size()) << "nothing drawn";
    EXPECT_EQ(frame(true), D3D_OK);
    // The counter runs on over both frames: one draw each, whether or not it was rasterised.
    EXPECT_EQ(counter.draws, 2);
    EXPECT_EQ(cleared_pixels(), 0u) << "the quad covers the picture";

    device->Release();
    d3d->Release();
}

TEST(ReplayScriptFile, MalformedScriptIsReportedWithItsLineNumber)
{
    const qv::test::ScratchFolder scratch("replay-malformed");
    const fs::path path = scratch / "malformed.qvs";
    std::ofstream(path) << "# fine\n1 down RETURN\n2 down ENTER\n3 close\n";
    std::vector<ScriptEvent> events;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(load_script(path.string(), events));
    std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find(path.string() + ":3:"), std::string::npos) << message;
    EXPECT_NE(message.find("ENTER"), std::string::npos) << message;
    EXPECT_TRUE(events.empty());

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(load_script(scratch.file("no-such-script.qvs"), events));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot open"), std::string::npos);

    // A device without an end is read only so far, and refused.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(load_script("/dev/zero", events));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot open the script /dev/zero: larger than 64 MiB"),
              std::string::npos);
}

TEST(ReplayCommandLine, ReadsEveryOption)
{
    ReplayOptions o;
    std::string error;
    // "-5" after --epoch must be read as its value, not as an option, and "-" is a legal trace
    // path.
    ASSERT_EQ(parse_command_line({"--frames", "10", "--trace", "-", "--capture", "0,5,100-120", "--out", "pics",
                                  "--assets", "game", "--epoch", "-5", "--work-ms", "31", "--draw-log", "d.jsonl",
                                  "--draw", "0-99", "--threads", "8", "s.qvs"},
                                 o, error),
              CommandLine::Run)
        << error;
    EXPECT_EQ(o.frames, 10u);
    EXPECT_EQ(o.trace_path, "-");
    EXPECT_TRUE(o.capture.contains(110));
    EXPECT_FALSE(o.capture.contains(6));
    EXPECT_EQ(o.out_dir, "pics");
    EXPECT_EQ(o.assets_dir, "game");
    EXPECT_EQ(o.epoch_seconds, -5);
    EXPECT_EQ(o.work_ms, 31u);
    EXPECT_EQ(o.draw_log_path, "d.jsonl");
    // Ranges include both ends: 0-99 holds 99 but not 100.
    EXPECT_TRUE(o.draw.contains(99));
    EXPECT_FALSE(o.draw.contains(100));
    EXPECT_EQ(o.threads, 8);
    EXPECT_EQ(o.script_path, "s.qvs");

    ReplayOptions d;
    // A lone "-" is taken as the script, not as an option. The rest are the defaults; an empty
    // frames means no limit was given.
    ASSERT_EQ(parse_command_line({"-"}, d, error), CommandLine::Run);
    EXPECT_EQ(d.script_path, "-");
    EXPECT_FALSE(d.frames.has_value());
    EXPECT_EQ(d.epoch_seconds, 1000000000);
    EXPECT_EQ(d.work_ms, 5u);
    EXPECT_EQ(d.out_dir, ".");
    // 0 stands for "not given" here; as an argument, --threads 0 is refused.
    EXPECT_EQ(d.threads, 0);
    // Help wins even when a script is named as well.
    EXPECT_EQ(parse_command_line({"x", "--help"}, d, error), CommandLine::Help);
}

TEST(ReplayCommandLine, RejectsBadArguments)
{
    // No script, two scripts, an option that swallows the script as its value, signs, trailing
    // letters and fractions in numbers, a reversed range, values just outside their limits
    // (4294967296 is one more than 32 bits hold), an empty path, an unknown option, and an option
    // with no value after it.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"a.qvs", "b.qvs"},
        {"--frames", "a.qvs"},
        {"--frames", "-1", "a.qvs"},
        {"--frames", "1x", "a.qvs"},
        {"--work-ms", "4294967296", "a.qvs"},
        {"--epoch", "1.5", "a.qvs"},
        {"--capture", "5-1", "a.qvs"},
        {"--draw", "x", "a.qvs"},
        {"--threads", "0", "a.qvs"},
        {"--threads", "257", "a.qvs"},
        {"--trace", "", "a.qvs"},
        {"--fast", "a.qvs"},
        {"a.qvs", "--out"},
    };
    for (const auto& args : cases) {
        ReplayOptions o;
        std::string error;
        EXPECT_EQ(parse_command_line(args, o, error), CommandLine::Error) << (args.empty() ? "" : args[0]);
        // A refusal must also leave a message for the user.
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
