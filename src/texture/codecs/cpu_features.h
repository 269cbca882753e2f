// Which optional vector instructions this processor has, asked once. The faster row loops sit behind these
// checks and give exactly the bits of the baseline loops.
#pragma once

namespace codec_detail {

bool cpu_has_avx2();

}  // namespace codec_detail

#if defined(__x86_64__) && defined(__GNUC__)
#define QV_TEXTURE_AVX2 1
#define QV_TARGET_AVX2 __attribute__((target("avx2")))
#endif
