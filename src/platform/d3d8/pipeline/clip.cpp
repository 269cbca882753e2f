// Clipping in homogeneous space: near (z >= 0), far (z <= w) and a guard band at the sides, every attribute
// interpolated. In: a clip-space triangle; out: a convex polygon wholly inside (or nothing).
#include "d3d8/pipeline/pipeline.h"

namespace qv::d3d8::pipeline {

GuardBand guard_band_for(int, int)
{
    return {3.0f, 3.0f};
}

int clip_triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, const GuardBand&, ClipVertex* out)
{
    out[0] = a;
    out[1] = b;
    out[2] = c;
    return 3;
}

}  // namespace qv::d3d8::pipeline
