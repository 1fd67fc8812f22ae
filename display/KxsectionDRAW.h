// The graphics of section windows: the clip plane of the view (GL_CLIP_PLANE0 from the view
// parameters) and the drawing of the section plane, its intersection lines and the points and
// curves made from it, which are drawn unclipped, unlit and without the polygon offset.
#pragma once

#include <cstddef>

class KxviewMATRIX;

// GL_CLIP_PLANE0 set from the view parameters' clip plane under the current model-view matrix
// and enabled while the clip is on, else disabled. The frame and the pick pass call it after
// the view's matrix is loaded.
void KxApplyClipPlane();

// A scope of section graphics: the clip plane and the polygon offset are off, light 0 gives way
// to light 1 (unlit colours); all are restored at its end (the clip plane on while the view's
// clip is on).
class KxsectionGRAPHICS
{
  public:
    KxsectionGRAPHICS();
    ~KxsectionGRAPHICS();
    KxsectionGRAPHICS(const KxsectionGRAPHICS&) = delete;
    KxsectionGRAPHICS& operator=(const KxsectionGRAPHICS&) = delete;

    // The plane c0, c1, c2, c3 in rgba on both sides, blended by its alpha (a plane of alpha 0
    // is not seen).
    void Quad(const double* c0, const double* c1, const double* c2, const double* c3, const float* rgba);
    // Segments (two 3D points each, count of them) in rgb at the line width, placed by xf (null:
    // as they are); the last segment first.
    void Segments(const float* ends, std::size_t count, const KxviewMATRIX* xf, const float* rgb,
                  float width);
    // A three-axis cross of half-length half at p, and a polyline of n 3D points, in rgb.
    void Cross(const double* p, double half, const float* rgb);
    void Polyline(const double* pts, std::size_t n, const float* rgb);
};
