// Which vector quad shader draws: the processor is asked once whether it has AVX2, and the allowed level caps
// the choice. The only place that looks at the processor: each shader assumes what it was built for.
#include "d3d8/pipeline/fragment_detail.h"

namespace qv::d3d8::pipeline {

namespace {

int vector_limit = 2;

}  // namespace

void set_simd_level(int level)
{
    vector_limit = level;
}

#if defined(__SSE2__) && defined(QV_AVX2_SHADER)
int simd_level()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return vector_limit >= 2 && avx2 ? 2 : (vector_limit >= 1 ? 1 : 0);
}

QuadShader detail::vector_quad_shader()
{
    return simd_level() >= 2 ? QuadShader{shade_quads_avx2} : QuadShader{shade_quads_sse2};
}
#elif defined(__SSE2__)
// No AVX2 shader in this build (the browser's SSE2 is WebAssembly SIMD underneath, with no wider vectors).
int simd_level()
{
    return vector_limit >= 1 ? 1 : 0;
}

QuadShader detail::vector_quad_shader()
{
    return QuadShader{shade_quads_sse2};
}
#else
int simd_level()
{
    return 0;
}

QuadShader detail::vector_quad_shader()
{
    return {shade_quads_scalar};
}
#endif

}  // namespace qv::d3d8::pipeline
