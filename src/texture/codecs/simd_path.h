// Which row loops the texture library runs: the plain ones, SSE2 or AVX2. Every vector path gives the plain
// loops' bytes; the choice only changes the speed. QV_SIMD=off|sse2|avx2 picks it, or a caller does.
#pragma once

namespace qv::texture {

// Narrowest first: a path may use the instructions of every path before it.
enum SimdPath : int {
    SIMD_OFF = 0,   // plain scalar loops
    SIMD_SSE2 = 1,  // the x86-64 baseline (and WebAssembly SIMD through its SSE2 intrinsics)
    SIMD_AVX2 = 2,  // asked of the processor at run time
};

// The widest path this build and processor offer.
SimdPath widest_simd_path();

// The path in force: the last set_simd_path, else QV_SIMD (read once; a bad value is reported in one line on
// stderr and ignored), else the widest; always held to what the processor offers.
SimdPath simd_path();

// Forces a path (tests, benchmarks); a processor without it runs the widest path it has below it.
void set_simd_path(SimdPath wanted);
// Undoes set_simd_path: QV_SIMD's choice again, or the widest.
void reset_simd_path();

// "off", "sse2", "avx2".
const char* simd_path_name(SimdPath path);
// Reads one of those names (any case); false for anything else.
bool parse_simd_path(const char* text, SimdPath* path);

}  // namespace qv::texture
