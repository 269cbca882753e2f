// Asks the processor once whether it has AVX2.
#include "cpu_features.h"

namespace codec_detail {

bool cpu_has_avx2()
{
#if defined(QV_TEXTURE_AVX2)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

}  // namespace codec_detail
