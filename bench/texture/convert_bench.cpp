// Conversion and resampling speed for a 1024 x 1024 A8R8G8B8 picture, in Mpixel/s of output, each beside the
// rate a plain memcpy of the same bytes (read + written) would allow: the memory-bandwidth floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "texture/blit.h"
#include "texture/codecs/dxt_encode.h"
#include "texture/texture.h"

namespace {

// Measures blit_pixels and the DXT block compressor on one generated picture, and sets each rate
// beside what memcpy could reach. Each case allocates its destination and works out how many bytes
// one iteration reads and writes; most hand both to run_blit, which times the blit and passes the
// count on to report. The source picture and the memcpy bandwidth are built on first use and then
// shared by the cases. A case whose format, size or filter changes needs its byte count changed
// too, or its floor no longer matches the work.
constexpr UINT SIDE = 1024;
constexpr double MEGA = 1e6;

struct Memory {
    D3DFORMAT format;
    UINT width, height, pitch;
    std::vector<uint8_t> bytes;
    Memory(D3DFORMAT f, UINT w, UINT h, UINT pitch_bytes, size_t size) : format(f), width(w), height(h), pitch(pitch_bytes), bytes(size) {}
    // The box points into bytes, so it is valid only while this Memory lives and its vector is not
    // resized.
    PixelBox box()
    {
        PixelBox b;
        b.pixels = bytes.data();
        b.format = format;
        b.row_pitch = pitch;
        b.width = width;
        b.height = height;
        b.box = PixelRegion{0, 0, width, height, 0, 1};
        return b;
    }
};

// Rows are packed with no padding, so the pitch is exactly width times bytes per pixel.
Memory plain(D3DFORMAT f, UINT w, UINT h, UINT bpp) { return Memory(f, w, h, w * bpp, static_cast<size_t>(w) * h * bpp); }

Memory dxt(D3DFORMAT f, UINT w, UINT h)
{
    // Here a row is a row of 4 x 4 blocks, with partial blocks rounded up: a width of 5 takes 2
    // blocks. For DXT1 at 1024 x 1024, 256 blocks of 8 bytes give a pitch of 2048, and 256 such
    // rows make 524288 bytes.
    const UINT pitch = (w + 3) / 4 * static_cast<UINT>(dxt_block_bytes(f));
    return Memory(f, w, h, pitch, static_cast<size_t>(pitch) * ((h + 3) / 4));
}

// A photo-like picture: smooth gradients with some texture, opaque with an alpha ramp.
const Memory& source_picture()
{
    // Built on the first call only; the fixed seed gives the same pixels in every run, so results
    // can be compared.
    static Memory picture = [] {
        Memory m = plain(D3DFMT_A8R8G8B8, SIDE, SIDE, 4);
        uint32_t seed = 12345;
        for (UINT y = 0; y < SIDE; ++y)
            for (UINT x = 0; x < SIDE; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // Takes the top four bits, 0 to 15, because the low bits of such a generator
                // repeat after short cycles.
                const uint32_t noise = (seed >> 28);
                // The mask lets bright values wrap instead of clamping: at x = 1023 the gradient
                // is 254, and noise of 15 gives 269, stored as 13.
                const uint32_t r = ((x * 255) / SIDE + noise) & 0xFF, g = ((y * 255) / SIDE + noise) & 0xFF;
                // Alpha runs from 255 down to 192, since x ^ y is at most 1023 and the shift
                // leaves at most 63.
                const uint32_t b = (((x + y) * 127) / SIDE + noise * 2) & 0xFF, a = 0xFF - ((x ^ y) >> 4 & 0x3F);
                const uint32_t v = a << 24 | r << 16 | g << 8 | b;
                std::memcpy(&m.bytes[(static_cast<size_t>(y) * SIDE + x) * 4], &v, 4);
            }
        return m;
    }();
    return picture;
}

// Bytes per second of memcpy over a buffer the size of the picture (source and copy both counted).
double memcpy_bandwidth()
{
    // Measured once per process, by the first call to report, which comes after that case's timed
    // loop and so does not disturb it.
    static const double bandwidth = [] {
        const size_t size = static_cast<size_t>(SIDE) * SIDE * 4;
        std::vector<uint8_t> a(size, 1), b(size, 2);
        double best = 0;
        for (int run = 0; run < 30; ++run) {
            const auto start = std::chrono::steady_clock::now();
            std::memcpy(b.data(), a.data(), size);
            benchmark::DoNotOptimize(b.data());
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Keeps the fastest of the 30 runs, as interruptions can only make a run slower.
            best = std::max(best, 2.0 * size / seconds);
        }
        return best;
    }();
    return bandwidth;
}

// Reports the output rate and the floor: the pixel rate memcpy's bandwidth allows for the bytes read and written.
void report(benchmark::State& state, double output_pixels, double bytes_moved)
{
    // output_pixels is the count for one iteration; this counter flag multiplies it by the
    // iterations and divides by the elapsed time.
    state.counters["Mpx/s"] = benchmark::Counter(output_pixels / MEGA, benchmark::Counter::kIsIterationInvariantRate);
    // For example, 16e9 bytes per second with 8 bytes moved per output pixel gives 2000 Mpx/s.
    state.counters["floor_Mpx/s"] = memcpy_bandwidth() / bytes_moved * output_pixels / MEGA;
}

void BM_Memcpy(benchmark::State& state)
{
    const Memory& src = source_picture();
    Memory dst = plain(D3DFMT_A8R8G8B8, SIDE, SIDE, 4);
    for (auto _ : state) {
        std::memcpy(dst.bytes.data(), src.bytes.data(), src.bytes.size());
        benchmark::DoNotOptimize(dst.bytes.data());
    }
    state.counters["GB/s"] =
        benchmark::Counter(2.0 * src.bytes.size() / 1e9, benchmark::Counter::kIsIterationInvariantRate);
    report(state, double(SIDE) * SIDE, 8.0 * SIDE * SIDE);
}

// bytes_moved covers one blit, source bytes read plus destination bytes written; it affects only
// the reported floor.
void run_blit(benchmark::State& state, Memory& dst, DWORD filter, double bytes_moved)
{
    // A private copy is needed because box() is not const and the shared picture is.
    Memory src = source_picture();
    for (auto _ : state) {
        const HRESULT hr = blit_pixels(dst.box(), src.box(), filter);
        if (hr != S_OK) state.SkipWithError("blit_pixels failed");
        benchmark::DoNotOptimize(dst.bytes.data());
    }
    report(state, double(dst.width) * dst.height, bytes_moved);
}

void BM_RawCopy(benchmark::State& state)
{
    Memory dst = plain(D3DFMT_A8R8G8B8, SIDE, SIDE, 4);
    run_blit(state, dst, FILTER_LINEAR, 8.0 * SIDE * SIDE);
}

void BM_ConvertToR5G6B5(benchmark::State& state)
{
    Memory dst = plain(D3DFMT_R5G6B5, SIDE, SIDE, 2);
    // 4 bytes read and 2 written per pixel.
    run_blit(state, dst, FILTER_LINEAR, 6.0 * SIDE * SIDE);
}

void BM_LinearHalf(benchmark::State& state)
{
    Memory dst = plain(D3DFMT_A8R8G8B8, SIDE / 2, SIDE / 2, 4);
    // The whole source is read and a quarter as many pixels are written: 5242880 bytes for 262144
    // output pixels, or 20 bytes each.
    run_blit(state, dst, FILTER_LINEAR, 4.0 * SIDE * SIDE + 4.0 * (SIDE / 2) * (SIDE / 2));
}

// The library's default filter (triangle with dither), for comparison with the game's linear one.
void BM_TriangleHalf(benchmark::State& state)
{
    Memory dst = plain(D3DFMT_A8R8G8B8, SIDE / 2, SIDE / 2, 4);
    run_blit(state, dst, FILTER_TRIANGLE | FILTER_DITHER, 4.0 * SIDE * SIDE + 4.0 * (SIDE / 2) * (SIDE / 2));
}

void BM_BoxIntegerHalf(benchmark::State& state)
{
    Memory dst = plain(D3DFMT_A8R8G8B8, SIDE / 2, SIDE / 2, 4);
    run_blit(state, dst, FILTER_BOX, 4.0 * SIDE * SIDE + 4.0 * (SIDE / 2) * (SIDE / 2));
}

// The game's way: every level of the chain resampled from the full picture with the linear filter.
void BM_LinearMipChain(benchmark::State& state)
{
    Memory src = source_picture();
    std::vector<Memory> levels;
    // Gives 11 levels, 1024 down to 1; halving 1 yields 0, which ends the loop.
    for (UINT side = SIDE; side >= 1; side /= 2) levels.push_back(plain(D3DFMT_A8R8G8B8, side, side, 4));
    double pixels = 0, bytes = 0;
    for (const Memory& level : levels) {
        pixels += double(level.width) * level.height;
        // A level reads the source rows its taps need (every row while they are dense) and writes itself.
        const double rows_read = std::min<double>(SIDE, 2.0 * level.height);
        // Level 512 counts all 1024 source rows, level 256 only 512 of them, and level 1 just 2.
        bytes += 4.0 * SIDE * rows_read + 4.0 * level.width * level.height;
    }
    for (auto _ : state) {
        for (Memory& level : levels)
            if (blit_pixels(level.box(), src.box(), FILTER_LINEAR) != S_OK) state.SkipWithError("blit_pixels failed");
        benchmark::DoNotOptimize(levels.back().bytes.data());
    }
    // One iteration outputs the whole chain, 1398101 pixels, not just the top level.
    report(state, pixels, bytes);
}

void BM_Dxt1Compress(benchmark::State& state)
{
    Memory dst = dxt(D3DFMT_DXT1, SIDE, SIDE);
    // A DXT1 block stores 16 pixels in 8 bytes, hence half a byte written per pixel.
    run_blit(state, dst, FILTER_POINT, 4.0 * SIDE * SIDE + 0.5 * SIDE * SIDE);
}

void BM_Dxt5Compress(benchmark::State& state)
{
    Memory dst = dxt(D3DFMT_DXT5, SIDE, SIDE);
    // A DXT5 block takes 16 bytes for 16 pixels, hence one byte written per pixel.
    run_blit(state, dst, FILTER_POINT, 4.0 * SIDE * SIDE + 1.0 * SIDE * SIDE);
}

void BM_Dxt1CompressBlocks(benchmark::State& state)
{
    // The block compressor alone, as the asset writer calls it (no float rows).
    const Memory& src = source_picture();
    std::vector<uint8_t> out(static_cast<size_t>(SIDE) * SIDE / 2);
    uint8_t rgba[64];
    for (auto _ : state) {
        uint8_t* block = out.data();
        for (UINT by = 0; by < SIDE; by += 4)
            for (UINT bx = 0; bx < SIDE; bx += 4, block += 8) {
                for (UINT y = 0; y < 4; ++y)
                    for (UINT x = 0; x < 4; ++x) {
                        const uint8_t* p = &src.bytes[((by + y) * SIDE + bx + x) * 4];
                        uint8_t* q = rgba + 4 * (4 * y + x);
                        // The picture holds B, G, R, A in memory; the compressor is handed R, G,
                        // B, A, so red and blue change places.
                        q[0] = p[2];
                        q[1] = p[1];
                        q[2] = p[0];
                        q[3] = p[3];
                    }
                compress_dxt_block(rgba, D3DFMT_DXT1, block);
            }
        benchmark::DoNotOptimize(out.data());
    }
    report(state, double(SIDE) * SIDE, 4.5 * SIDE * SIDE);
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertToR5G6B5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearHalf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearMipChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxIntegerHalf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriangleHalf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dxt1Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dxt5Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dxt1CompressBlocks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
