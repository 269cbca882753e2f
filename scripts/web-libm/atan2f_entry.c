/* The public names over glibc's internal ones, as its libm exports them (the errno wrapper's value is the
   internal function's). */
#include <math.h>

float __sinf(float x);
float __cosf(float x);
float __ieee754_atan2f(float y, float x);

float sinf(float x) { return __sinf(x); }
float cosf(float x) { return __cosf(x); }
float atan2f(float y, float x) { return __ieee754_atan2f(y, x); }

/* NaN for an invalid argument (an infinity); a NaN argument passes through. */
float __math_invalidf(float x)
{
    const float y = (x - x) / (x - x);
    return isnan(x) ? x - x : y;
}
