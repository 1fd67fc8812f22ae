/*
 * Draws the temporary graphics that illustrate a measurement. The distance functions work out
 * witness lines and a double arrow, then hand them to AppendLead as one cosmetic item; angles are
 * shown with arrow marks. Replacing and removing act on the end of the shared cosmetics list, so
 * they rely on the graphics concerned still being the last ones appended.
 */
#include "interaction/KxmeasSHOW.h"

#include "display/KxcosmeticGRAPHIC.h"
#include "display/KxdispITEMS.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/KxvecMATH.h"
#include "display/KxviewCMDS.h"
#include "measure/KxmeasGEOM.h"
#include "model/KxdispSTATE.h"

#include <cmath>
#include <vector>

namespace
{

constexpr double kMinSize = 1e-10;

void Copy3(double* out, const double* p)
{
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
}

// Segments (two points each) and a double arrow from a to b, into one segment set.
void AppendLead(std::vector<double> segments, const double* a, const double* b, const double* viewDir,
                const double* fallback)
{
    std::vector<double> arrow;
    KxArrowGeometry(a, b, viewDir, arrow, fallback, false);
    segments.insert(segments.end(), arrow.begin(), arrow.end());
    // A segment is two xyz points, six doubles, so two witness lines alone count 12 / 6 = 2. The
    // count must be read before the vector is moved away below.
    auto* lead = new KxcosmeticLEAD(static_cast<int32_t>(segments.size() / 6));
    lead->points = std::move(segments);
    KxAppendCosmetic(lead);
    KxGetDispState().flags |= kDispRedraw;
}

void AddSeg(std::vector<double>& out, const double* a, const double* b)
{
    out.insert(out.end(), a, a + 3);
    out.insert(out.end(), b, b + 3);
}

} // namespace

void KxShowPlaneDistance(const double* P, const double* Q, const double* N)
{
    const KxviewGEOM view = KxGetViewGeom();
    double w[3], c[3], s[3];
    KxSubVectors(w, Q, P, 3);
    KxCrossProduct(c, w, N);
    double len = 0;
    // The cross product vanishes when Q lies straight along N from P. The view ray then serves as
    // s, or the x axis if there is no ray.
    if (KxNormalizeLen(s, c, &len, 3) != 0 || len < kMinSize) {
        if (!KxViewRayDir(view, s))
            s[0] = 1.0, s[1] = 0.0, s[2] = 0.0;
    }
    double e[3];
    // e lies in the plane, along the sideways offset. With N = (0,0,1) and Q - P = (3,0,5), s is
    // (0,-1,0) and e is (1,0,0).
    KxCrossProduct(e, N, s);
    double S[12];
    KxWitnessLinePts(P, Q, e, view.viewSize, S);
    std::vector<double> seg;
    AddSeg(seg, S, S + 3);
    AddSeg(seg, S + 6, S + 9);
    double f[3];
    KxCrossProduct(f, s, e);
    // The arrow joins the second points of the two witness lines.
    AppendLead(std::move(seg), S + 3, S + 9, s, f);
}

void KxShowLineDistance(const double* P, const double* Q, const double* D)
{
    const KxviewGEOM view = KxGetViewGeom();
    double w[3], c[3], s[3], f[3] = {0, 0, 0};
    KxSubVectors(w, Q, P, 3);
    KxCrossProduct(c, D, w);
    double len = 0;
    // Q on the line through P leaves no offset to orient the arrow. The view ray replaces it
    // unless it runs along D, in which case a frame built from D is used.
    if (KxNormalizeLen(s, c, &len, 3) != 0 || len < kMinSize) {
        bool made = false;
        if (KxViewRayDir(view, s)) {
            double g[3], fl = 0;
            KxCrossProduct(g, s, D);
            made = KxNormalizeLen(f, g, &fl, 3) == 0 && fl >= kMinSize;
        }
        if (!made) {
            double z[3];
            Copy3(z, D);
            KxFrameFromDir(z, s, f);
        }
    } else {
        // Points across the line towards Q: D = (1,0,0) and w = (2,4,0) give s = (0,0,1) and f =
        // (0,1,0).
        KxCrossProduct(f, s, D);
    }
    double S[12];
    KxWitnessLinePts(P, Q, D, view.viewSize, S);
    std::vector<double> seg;
    AddSeg(seg, S, S + 3);
    AddSeg(seg, S + 6, S + 9);
    AppendLead(std::move(seg), S + 3, S + 9, s, f);
}

void KxShowLinePlaneDistance(const double* P, const double* D, const double* Q, const double* N)
{
    const KxviewGEOM view = KxGetViewGeom();
    // Offsets scale with the view: with a size of 100 and a unit D, A lies 2 and E 22 beyond P.
    const double c = 0.02 * view.viewSize;
    double A[3], E[3], F[3], G[3];
    KxVecAddScaled(A, P, c, D, 3);
    KxVecAddScaled(E, P, 0.2 * view.viewSize + c, D, 3);
    // F: E dropped onto the plane along its normal.
    double t = 0;
    KxProjectPtOnLine(Q, N, E, &t, nullptr);
    KxVecAddScaled(F, E, t, N, 3);
    double across[3];
    KxCrossProduct(across, D, N);
    double t1 = 0;
    // If no closest point is found, Q itself ends the segment from F.
    if (KxLineLineClosestPts(F, across, Q, D, false, G, &t1, nullptr, nullptr) != 0)
        Copy3(G, Q);
    std::vector<double> seg;
    AddSeg(seg, A, E);
    AddSeg(seg, F, G);
    double GQ[3];
    KxSubVectors(GQ, G, Q, 3);
    double Dn[3];
    KxNormalize(Dn, D, 3);
    // Drawn only when G is further than c from Q along D, and it stops c short of Q. With c = 2
    // and G at 10, it runs from 10 to 2.
    if (std::fabs(KxDotProduct(GQ, Dn, 3)) > c) {
        double B[3];
        KxVecAddScaled(B, Q, KxDotProduct(GQ, Dn, 3) > 0 ? c : -c, Dn, 3);
        AddSeg(seg, G, B);
    }
    AppendLead(std::move(seg), E, F, across, N);
}

void KxReplaceShownPoint(bool flag, const double* X)
{
    KxcosmeticARRAY& list = *KxGetDispItems().cosmetics;
    const int32_t n = list.Count();
    if (flag ? n < 2 : n < 1)
        return;
    // With the flag, the point to replace sits just below the last item. Swapping first means that
    // removing the end drops the point and keeps the other item, with the new point appended after
    // it.
    if (flag)
        std::swap(list[n - 1], list[n - 2]);
    list.RemoveAt(n - 1);
    KxAppendCosmetic(new KxcosmeticPOINT(X));
    KxGetDispState().flags |= kDispRedraw;
}

void KxShowAngleArrows(int kind, const double* V, const double* D, bool flag, const double* Q)
{
    const double* q1 = Q ? Q : V;
    const double* q2 = Q ? Q + 3 : V;
    if (kind == 1) {
        KxAppendCosmetic(new KxcosmeticPOINT(V));
        // For kind 1 the flag puts both arrows at V, even when Q gives two base points. Other
        // kinds ignore the flag.
        if (flag)
            q1 = q2 = V;
    }
    KxAddCosmeticArrowMark(q1, D, true);
    KxAddCosmeticArrowMark(q2, D + 3, true);
    KxGetDispState().flags |= kDispRedraw;
}

void KxRemoveLastShown()
{
    KxcosmeticARRAY& list = *KxGetDispItems().cosmetics;
    if (list.Count() > 0)
        list.RemoveAt(list.Count() - 1);
    KxGetDispState().flags |= kDispRedraw;
}
