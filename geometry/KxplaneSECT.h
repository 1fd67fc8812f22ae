// Planes cutting boxes and triangles: the primitives of cross sections. A plane is (a, b, c, d)
// with the signed value s(X) = a x + b y + c z + d; |s| below 1e-7 counts as on the plane.
#pragma once

#include <cstdint>

class KxgeomBOX;
class KxviewMATRIX;

// A point of a section: parameters and position (single precision) and the model entity it lies
// on: a vertex tag (flags 2: value the vertex, entity an edge use there) or an edge tag (flags 4:
// the edge curve parameter in the first four bytes of the value, entity the edge).
struct KxsectionPT {
    float u = 0.0f, v = 0.0f;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    union {
        const void* vertex = nullptr;
        float param;
    } tagValue;
    const void* tagEntity = nullptr;
    int32_t tagFlags = 0;
    void ClearTag()
    {
        tagEntity = nullptr;
        tagFlags = 0;
    }
};

// A triangle corner of the plain cut: position and (u, v).
struct KxsectCORNER {
    double p[3];
    double uv[2];
};

void KxPlaneCopy(double* out, const double* plane);
// The coefficient row times the 4 x 4 matrix (null: a copy).
void KxPlaneXform(const double* plane, const KxviewMATRIX* m, double* out);
// Whether the plane separates two corners of the box or touches one; false for an empty box.
bool KxPlaneCutsBoxP(const double* plane, const KxgeomBOX& box);
// The segment in which the plane cuts the triangle (positions and (u, v) only); false unless it
// cuts it in exactly two points.
bool KxPlaneTriSegment(const double* plane, const KxsectCORNER* corners, KxsectionPT* out);

// One end of the cut of a triangle: corner i itself (j < 0), or the point at fraction t from
// corner i to corner j.
struct KxplaneCUT {
    int i = 0;
    int j = -1;
    double t = 0.0;
};
// The ends of the cut of the triangle with corners p[0..2] (corners taken in order, each with the
// side that starts there); false unless there are exactly two.
bool KxPlaneTriCuts(const double* plane, const double* const* p, KxplaneCUT* cuts);
