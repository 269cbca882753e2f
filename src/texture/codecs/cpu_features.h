// Which optional vector instructions this processor has, asked once; simd_path.h decides which loops run, and
// every one of them gives the bits of the plain loops.
#pragma once

namespace codec_detail {

bool cpu_has_avx2();

}  // namespace codec_detail

#if defined(__x86_64__) && defined(__GNUC__)
#define QV_TEXTURE_AVX2 1
#define QV_TARGET_AVX2 __attribute__((target("avx2")))
#endif
