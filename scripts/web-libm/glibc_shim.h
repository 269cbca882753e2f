/* Stands in for the few glibc internals that its float sine, cosine and atan2 sources include, so that
   scripts/build-web-libs can compile those files unchanged with Emscripten. Values only: the floating-point
   exception and errno side effects are left out, the results are the same. */
#ifndef QV_GLIBC_SHIM_H
#define QV_GLIBC_SHIM_H
#include <stdint.h>
#include <string.h>
#define attribute_hidden
#define HIGH_ORDER_BIT_IS_SET_FOR_SNAN 0
#define __glibc_likely(c) __builtin_expect((c), 1)
#define __glibc_unlikely(c) __builtin_expect((c), 0)
#define libm_alias_float(from, to)
#define libm_alias_finite(from, to)
#define math_force_eval(x) do { volatile __typeof__(x) qv_forced = (x); (void)qv_forced; } while (0)
#define math_opt_barrier(x) ({ __typeof__(x) qv_barrier = (x); __asm__("" : "+r"(qv_barrier)); qv_barrier; })
#define math_check_force_underflow(x) ((void)0)
#define GET_FLOAT_WORD(i, d) do { float qv_f = (d); uint32_t qv_u; memcpy(&qv_u, &qv_f, 4); (i) = (int32_t)qv_u; } while (0)
#define SET_FLOAT_WORD(d, i) do { uint32_t qv_u = (uint32_t)(i); float qv_f; memcpy(&qv_f, &qv_u, 4); (d) = qv_f; } while (0)
float __math_invalidf(float x);
float __atanf(float x);
float __ieee754_atan2f(float y, float x);
#endif
