/*
 * Builds temporary markers in model coordinates and draws them with OpenGL. The KxAdd functions
 * work out line segments from the current view size, pack them into a KxcosmeticLEAD and append it
 * to the list held by KxGetDispItems(); KxdrawCosmetics later walks that list and calls each
 * marker's Draw. Line, arrow and arc geometry is fixed when the marker is made, so a later zoom
 * does not rescale it. Arcs also need their OpenGL context when they are built and destroyed.
 */
#include "display/KxcosmeticGRAPHIC.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "display/KxdispITEMS.h"
#include "display/KxentDRAW.h"
#include "display/KxviewPARAMS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "model/Kxcolor.h"
#include "model/KxdbENTITY.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"

namespace
{

double ViewSize()
{
    return KxGetViewParams().viewSize;
}

void Copy3(double* out, const double* p)
{
    std::copy(p, p + 3, out);
}

// The direction towards the viewer in model coordinates, from the model-view matrix of the
// view's context; false when there is no view to ask.
bool ViewNormal(double* n)
{
    if (!KxGetViewEnv().view)
        return false;
    GLdouble m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    // OpenGL stores the matrix by columns, so elements 2, 6 and 10 form its third row: the eye z
    // axis expressed in model coordinates.
    const double v[3] = {m[2], m[6], m[10]};
    return KxNormalize(n, v, 3) == 0;
}

// The plane of arrow heads for an arrow along d: the view's, else any plane through d.
void HeadPlaneNormal(const double* d, double* n)
{
    if (ViewNormal(n))
        return;
    // Reached without a usable view. The z axis is the last resort, so n is set on every path.
    if (KxPerpendicularVec(d, n) != 0) {
        n[0] = 0.0;
        n[1] = 0.0;
        n[2] = 1.0;
    }
}

// Six doubles make a segment, so pts must hold whole segments; a remainder would not count towards
// the size but would still be copied, past the end of points.
KxcosmeticLEAD* LeadFromPoints(const std::vector<double>& pts)
{
    auto* lead = new KxcosmeticLEAD(static_cast<int32_t>(pts.size() / 6));
    std::copy(pts.begin(), pts.end(), lead->points.begin());
    return lead;
}

void AddPt(std::vector<double>& out, const double* p)
{
    out.insert(out.end(), p, p + 3);
}

void AddSegment(std::vector<double>& out, const double* a, const double* b)
{
    AddPt(out, a);
    AddPt(out, b);
}

// The closed head triangle with its tip at t, its base at t + o*d, spread by +-w*e.
void AddHead(std::vector<double>& out, const double* t, const double* d, const double* e, double o, double w)
{
    // The sign of o picks the side: positive puts the base further along d than the tip, negative
    // puts it behind.
    double b1[3], b2[3];
    for (int k = 0; k < 3; ++k) {
        b1[k] = t[k] + o * d[k] + w * e[k];
        b2[k] = t[k] + o * d[k] - w * e[k];
    }
    AddSegment(out, t, b1);
    AddSegment(out, b1, b2);
    AddSegment(out, b2, t);
}

// A single arrow has its head at p. No fallback is passed on, so coincident ends get a direction
// perpendicular to n.
int32_t AddArrow(const double* p, const double* q, bool single)
{
    double d[3];
    KxSubVectors(d, q, p, 3);
    double n[3];
    HeadPlaneNormal(d, n);
    std::vector<double> pts;
    const int32_t segments = KxArrowGeometry(p, q, n, pts, nullptr, single);
    KxAppendCosmetic(LeadFromPoints(pts));
    return segments;
}

} // namespace

// ---------------------------------------------------------------------------

KxcosmeticPOINT::KxcosmeticPOINT(const double* p) : KxcosmeticGRAPHIC(kCosmeticPoint)
{
    Copy3(point, p);
}

void KxcosmeticPOINT::Draw(Kxcolor*)
{
    glBegin(GL_POINTS);
    glVertex3dv(point);
    glEnd();
}

KxcosmeticPOINT2::KxcosmeticPOINT2(const double* p) : KxcosmeticGRAPHIC(kCosmeticCross)
{
    Copy3(point, p);
}

void KxcosmeticPOINT2::Draw(Kxcolor*)
{
    // Each arm reaches 2.5% of the view size, read at every draw, so the cross follows a zoom,
    // unlike the line markers.
    const double h = 0.025 * ViewSize();
    glBegin(GL_LINES);
    for (int k = 0; k < 3; ++k) {
        double a[3], b[3];
        Copy3(a, point);
        Copy3(b, point);
        a[k] -= h;
        b[k] += h;
        glVertex3dv(a);
        glVertex3dv(b);
    }
    glEnd();
}

// A negative n counts as 0 segments.
KxcosmeticLEAD::KxcosmeticLEAD(int32_t n)
    : KxcosmeticGRAPHIC(kCosmeticLead), points(static_cast<size_t>(std::max(n, 0)) * 6, 0.0)
{
}

void KxcosmeticLEAD::Draw(Kxcolor*)
{
    glBegin(GL_LINES);
    // The unsigned index is tested before it is decremented, so the loop ends at 0 without
    // wrapping and an empty set draws nothing.
    for (size_t i = points.size() / 3; i-- > 0;)
        glVertex3dv(&points[i * 3]);
    glEnd();
}

KxcosmeticBBOX::KxcosmeticBBOX(const KxgeomBOX& box, const KxviewMATRIX* frame)
    : KxcosmeticGRAPHIC(kCosmeticBox)
{
    // Bits 0, 1 and 2 of a choose max over min for x, y and z. Counting in binary would cross the
    // square diagonally, so the table swaps the last two positions: a = 6 (min x, max y, max z)
    // has a % 4 = 2, position 3, and lands in corner 2 * 3 + 1 = 7.
    static constexpr int kSquarePos[4] = {0, 1, 3, 2};
    for (int a = 0; a < 8; ++a) {
        double* c = corners[2 * kSquarePos[a % 4] + a / 4];
        for (int k = 0; k < 3; ++k)
            c[k] = ((a >> k) & 1) ? box.max[k] : box.min[k];
        if (frame)
            frame->XformPt(c);
    }
}

void KxcosmeticBBOX::Draw(Kxcolor*)
{
    for (int level = 0; level < 2; ++level) {
        glBegin(GL_LINE_LOOP);
        for (int m = 0; m < 4; ++m)
            glVertex3dv(corners[2 * m + level]);
        glEnd();
    }
    glBegin(GL_LINES);
    for (int m = 0; m < 4; ++m) {
        glVertex3dv(corners[2 * m]);
        glVertex3dv(corners[2 * m + 1]);
    }
    glEnd();
}

int32_t KxArcSampleCount(double r, double a0, double a1, double viewSize)
{
    // The count grows with arc length relative to the view: a half turn with r at half the view
    // size gives pi x 0.5 x 114.59 = 180 samples. A tiny or negative sweep gets 5.
    const double n = (a1 - a0) * (r / viewSize) * 114.59155902616465;
    return std::max<int32_t>(5, static_cast<int32_t>(std::floor(n + 0.5)));
}

KxcosmeticARC::KxcosmeticARC(const double* c, const double* u, const double* v, double r, double a0,
                             double a1)
    : KxcosmeticGRAPHIC(kCosmeticArc)
{
    pointCount = KxArcSampleCount(r, a0, a1, ViewSize());
    std::vector<double> pts(static_cast<size_t>(pointCount) * 3);
    for (int32_t i = 0; i < pointCount; ++i) {
        // Dividing by the number of gaps, not points, puts the last sample on a1; the minimum of 5
        // samples keeps the divisor above zero.
        const double t = a0 + i * (a1 - a0) / (pointCount - 1);
        const double cu = std::cos(t) * r, sv = std::sin(t) * r;
        for (int k = 0; k < 3; ++k)
            pts[size_t(i) * 3 + k] = c[k] + cu * u[k] + sv * v[k];
    }
    list = glGenLists(1);
    if (list == 0)
        return;
    // The vertices are read while the list compiles, so pts may go out of scope afterwards. The
    // light switches are recorded in the list and stay in force after each call.
    glNewList(list, GL_COMPILE);
    glDisable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_DOUBLE, 0, pts.data());
    glDrawArrays(GL_LINE_STRIP, 0, pointCount);
    glDisableClientState(GL_VERTEX_ARRAY);
    glEndList();
}

KxcosmeticARC::~KxcosmeticARC()
{
    // The context that compiled the list, or one sharing its lists, must be current here.
    if (list != 0)
        glDeleteLists(list, 1);
}

void KxcosmeticARC::Draw(Kxcolor*)
{
    if (list != 0)
        glCallList(list);
}

// ---------------------------------------------------------------------------

int32_t KxArrowGeometry(const double* p, const double* q, const double* n, std::vector<double>& out,
                        const double* fallback, bool single)
{
    out.clear();
    double d[3], diff[3], b = 0.0;
    KxSubVectors(diff, q, p, 3);
    KxNormalizeLen(d, diff, &b, 3);
    // Coincident ends have no direction of their own: take the fallback, else a perpendicular of
    // n, else the x axis.
    if (b < KxGetTolerances().ComputationalAccuracy) {
        if (fallback)
            Copy3(d, fallback);
        else if (KxPerpendicularVec(n, d) != 0)
            d[0] = 1.0, d[1] = 0.0, d[2] = 0.0;
    }
    // e is a unit vector only when n is one and is perpendicular to d; the heads narrow as the
    // arrow turns towards the viewer.
    double e[3];
    KxCrossProduct(e, n, d);
    const double size = ViewSize();
    const double o = 0.05 * size, w = 0.02 * size;
    // With view size 100, o is 5 and w is 2, so a double arrow shorter than 20 gets outside heads.
    // Each end then has a 10-long tail pointing away and a head whose base lies 5 outside: 2 x (1
    // + 3) = 8 segments, none between p and q.
    if (!single && b < 4.0 * o) {
        double ext[3];
        KxVecAddScaled(ext, q, 0.1 * size, d, 3);
        AddSegment(out, q, ext);
        AddHead(out, q, d, e, o, w);
        KxVecAddScaled(ext, p, -0.1 * size, d, 3);
        AddSegment(out, p, ext);
        AddHead(out, p, d, e, -o, w);
        return 8;
    }
    AddSegment(out, p, q);
    // Here the base must lie back towards p, hence -o; the head at p has its base towards q.
    if (!single)
        AddHead(out, q, d, e, -o, w);
    AddHead(out, p, d, e, o, w);
    return single ? 4 : 7;
}

void KxAppendCosmetic(KxcosmeticGRAPHIC* graphic)
{
    KxGetDispItems().cosmetics->AppendRef(graphic);
}

void KxAddCosmeticLine(const double* p, const double* q)
{
    // The line stops one gap short of both points. With view size 100 the gap is 2 and anything
    // under 5 is dropped, so at least 1 remains and the ends cannot cross.
    const double g = 0.02 * ViewSize();
    double diff[3], d[3], len = 0.0;
    KxSubVectors(diff, q, p, 3);
    KxNormalizeLen(d, diff, &len, 3);
    if (len < 2.5 * g)
        return;
    auto* lead = new KxcosmeticLEAD(1);
    KxVecAddScaled(lead->Point(0), p, g, d, 3);
    KxVecAddScaled(lead->Point(1), q, -g, d, 3);
    KxAppendCosmetic(lead);
}

int32_t KxAddCosmeticArrow(const double* tip, const double* tail)
{
    double diff[3], d[3], len = 0.0;
    KxSubVectors(diff, tip, tail, 3);
    if (KxNormalizeLen(d, diff, &len, 3) != 0 || len < KxGetTolerances().ComputationalAccuracy)
        return 0;
    double end[3];
    // Measured back from the tip, so a long arrow loses its tail end: with view size 100 and
    // length 70, only the last 40 are drawn.
    KxVecAddScaled(end, tip, -std::min(len, 0.4 * ViewSize()), d, 3);
    AddArrow(tip, end, true);
    return 1;
}

int32_t KxAddCosmeticArrowMark(const double* point, const double* d, bool single)
{
    // d is used as given and must be a unit vector for this length to hold. The single arrow
    // starts at the point and has its head at the far end; the double one is centred on the point.
    const double L = 0.4 * ViewSize();
    double a[3], b[3];
    if (single) {
        KxVecAddScaled(a, point, L, d, 3);
        return AddArrow(a, point, true);
    }
    KxVecAddScaled(a, point, -0.5 * L, d, 3);
    KxVecAddScaled(b, point, 0.5 * L, d, 3);
    return AddArrow(a, b, false);
}

int32_t KxAddCosmeticArrowBetween(const double* p, const double* q, bool single)
{
    double diff[3], d[3];
    KxSubVectors(diff, q, p, 3);
    if (KxNormalize(d, diff, 3) != 0)
        return 0;
    // Swapped because AddArrow puts the single head at its first argument, which makes the arrow
    // point at q.
    return AddArrow(q, p, single);
}

void KxdrawCosmetics()
{
    glDisable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    Kxcolor* color = KxGetColorTable().At(14);
    if (color)
        glColor4fv(color->rgba);
    for (KxcosmeticGRAPHIC* g : KxGetDispItems().cosmetics->Items())
        if (g)
            g->Draw(color);
}

// ---------------------------------------------------------------------------
// Entity highlights

KxcosmeticENT::KxcosmeticENT(KxdbENTITY* e, const KxdrawPATH* p, int32_t visible)
    : KxcosmeticGRAPHIC(kCosmeticEnt), entity(e), path(new KxdrawPATH(p)), visibleOnly(visible)
{
}

KxcosmeticENT::~KxcosmeticENT() = default;

void KxcosmeticENT::Draw(Kxcolor*)
{
    if (!entity)
        return;
    const double width = KxGetViewParams().lineWidth;
    glLineWidth(static_cast<float>(2.0 * width));
    if (visibleOnly) {
        // The highlight lies at the same depth as the model already drawn; GL_LESS would reject
        // it, GL_LEQUAL lets it through.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    }
    const bool placed = path->Count() > 0;
    if (placed) {
        glPushMatrix();
        // Each matrix multiplies on the right, so the instance transforms nest in path order and
        // the last one acts on the entity first. An instance without a transform adds nothing.
        for (KxdbENTITY* e : path->Items())
            if (e && e->TypeCode() == KxdbTypeInstance)
                if (const KxviewMATRIX* m = static_cast<KxdbINSTANCE*>(e)->Xform())
                    glMultMatrixd(m->m);
    }
    if (Kxcolor* c = KxPaletteColor(4))
        glColor4fv(c->rgba);
    KxDrawEntHighlight(*entity, visibleOnly != 0);
    if (placed)
        glPopMatrix();
    if (visibleOnly) {
        // Puts back the disabled depth test that the other markers in the list are drawn with.
        glDisable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
    }
    glLineWidth(static_cast<float>(width));
}

void KxRemoveCosmeticEnt(const KxdbENTITY* entity, const KxdrawPATH* path)
{
    KxcosmeticARRAY& list = *KxGetDispItems().cosmetics;
    // Going from the end keeps the indexes still to be visited valid after a removal. The kind
    // test is what makes the cast below valid.
    for (int32_t i = list.Count() - 1; i >= 0; --i) {
        KxcosmeticGRAPHIC* g = list[i];
        if (!g || g->Kind() != kCosmeticEnt)
            continue;
        const auto* h = static_cast<const KxcosmeticENT*>(g);
        if (!entity || (h->Entity() == entity && KxPathsEqualP(&h->Path(), path)))
            list.RemoveAt(i);
    }
}
