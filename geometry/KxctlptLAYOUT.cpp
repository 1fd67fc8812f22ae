/*
 * Moves control points between strides of two to four values and screens raw control values before
 * use. In each rational layout the weight is the last value of a point, which is how both
 * functions find it. Neither function allocates or keeps state.
 */
#include "geometry/KxctlptLAYOUT.h"

#include <cmath>

void KxConvertCtlpts(const double* source, bool source2D, bool sourceNonrational, double* target,
                     bool target2D, bool targetNonrational, int count) noexcept
{
    if (count <= 0)
        return;
    const int ss = 4 - int(sourceNonrational) - int(source2D);
    const int ts = 4 - int(targetNonrational) - int(target2D);
    // Read before the loop because an in-place shrink overwrites it: from stride 3 to 2, point 1
    // lands on values 2 and 3, and value 2 is the first weight.
    const double w0 = sourceNonrational ? 1.0 : source[ss - 1];
    auto convert = [&](int i) {
        const double* p = source + static_cast<long>(i) * ss;
        const double x = p[0], y = p[1];
        const double z = source2D ? 0.0 : p[2];
        const double w = sourceNonrational ? 1.0 : p[ss - 1];
        double* q = target + static_cast<long>(i) * ts;
        if (target2D && targetNonrational) {
            q[0] = x / w0;
            q[1] = y / w0;
        } else if (target2D) {
            q[0] = x;
            q[1] = y;
            q[2] = w;
        } else if (targetNonrational) {
            q[0] = x / w;
            q[1] = y / w;
            q[2] = z / w;
        } else {
            q[0] = x;
            q[1] = y;
            q[2] = z;
            q[3] = w;
        }
    };
    // Points that grow are converted from the last one down, so nothing is
    // overwritten before it is read.
    if (ts > ss)
        for (int i = count - 1; i >= 0; --i)
            convert(i);
    else
        for (int i = 0; i < count; ++i)
            convert(i);
}

const char* KxCtlptsDefect(const double* values, size_t points, int stride, bool rational) noexcept
{
    const size_t count = points * size_t(stride);
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return "control-point value not finite";
    if (!rational || points == 0)
        return nullptr;
    // The first weight sets the sign, so weights that are all negative pass and only a mix is
    // refused. With stride 4 the loop visits values 3, 7, 11 and so on.
    const bool positive = values[stride - 1] > 0.0;
    for (size_t i = size_t(stride) - 1; i < count; i += size_t(stride)) {
        if (values[i] == 0.0)
            return "zero weight";
        if ((values[i] > 0.0) != positive)
            return "weights change sign";
    }
    return nullptr;
}
