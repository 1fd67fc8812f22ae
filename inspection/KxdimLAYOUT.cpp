/*
 * Turns model points and the screen ray of a click into finished dimensions: linear, point,
 * radius, angle, ordinate and chamfer leg. A builder first fills a KxdimLAYOUT with sizes derived
 * from the text height; a placing step then finds the frame, offset or click angle from the ray,
 * and a layout step writes the witness lines, leaders, arcs and texts into the dimension. The
 * order matters, because placing compares distances with arrowLength and overshoot, and layout
 * measures valueText. The layout record is local to one build and carries the results between the
 * steps.
 */
#include "inspection/KxdimLAYOUT.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <numeric>

#include "app/KxtransOPTIONS.h"
#include "display/KxfontTABLE.h"
#include "foundation/KxgeomPRIM.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "resources/KxstringTABLE.h"

namespace
{

// String table ids of the messages that ReportPlacement writes when a click gives no usable
// placement.
constexpr int kPlacementFailed = 62639;
constexpr int kTooCloseToCurve = 62640;
constexpr int kAngleClickOffPlane = 62643;

double ModelSize()
{
    return KxGetModelHolder().modelSize;
}

// The model tolerance: the accuracy at the size being worked on, or at the model's size.
double Tol()
{
    const Kxtolerances& t = KxGetTolerances();
    const double tol = t.AbsTol();
    // The floor of 1 keeps the tolerance from vanishing in an empty or tiny model: at size 0.2 the
    // result is CompAcc itself, at size 500 it is 500 times that.
    return tol > 0 ? tol : t.CompAcc() * std::max(ModelSize(), 1.0);
}

void Set(double* out, double x, double y, double z)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void Copy(double* out, const double* v)
{
    std::copy_n(v, 3, out);
}

double Dot(const double* a, const double* b)
{
    return KxDotProduct(a, b, 3);
}

double Len(const double* a)
{
    return KxVecLength(a, 3);
}

// out = a + s b
void AddScaled(double* out, const double* a, double s, const double* b)
{
    KxVecAddScaled(out, a, s, b, 3);
}

void Sub(double* out, const double* a, const double* b)
{
    KxSubVectors(out, a, b, 3);
}

// Normalises v in place; false (v unchanged) when it is shorter than min.
bool Unit(double* v, double min = 1e-12)
{
    const double l = Len(v);
    // The test comes before the division, so a zero vector is never scaled. Callers use the false
    // result to choose a substitute direction or to give up.
    if (l < min)
        return false;
    KxScaleVector(v, 1.0 / l, v, 3);
    return true;
}

void Cross(double* out, const double* a, const double* b)
{
    // The product is built in a temporary, so out may be the same array as a or b.
    double c[3];
    KxCrossProduct(c, a, b);
    Copy(out, c);
}

// The foot of P on the line (O, d).
void Foot(const double* P, const double* O, const double* d, double* foot)
{
    KxProjectPtOnLine(P, d, O, nullptr, foot);
}

void ReportPlacement(int id)
{
    KxGetMsgStream().PutErrorTag().PutText(KxLoadString(id)).EndLine();
}

// Each byte becomes one UTF-16 unit without decoding, which is right for the ASCII digits, signs
// and brackets printed here. The cast to unsigned char keeps a byte above 127 from being
// sign-extended.
std::u16string Widen(const char* s)
{
    std::u16string w;
    for (; *s; ++s)
        w.push_back(char16_t(static_cast<unsigned char>(*s)));
    return w;
}

// value printed with the program's decimals, then suffix.
std::u16string Number(double value, const char* suffix = "")
{
    // A double printed with %f can have 309 digits before the point, hence the large buffer;
    // snprintf cuts off whatever still does not fit.
    char text[400];
    std::snprintf(text, sizeof text, "%.*f%s", int(KxDimDecimals()), value, suffix);
    return Widen(text);
}

// Fills in text, size and font and leaves the frame at its default. LayoutPoint, LayoutRadius and
// AddOrdinateLabel set only the origin afterwards, so they depend on the default axes; the linear
// and angle layouts set the whole frame.
KxtextBLOCK MakeText(const KxdimLAYOUT& layout, int32_t fontCode = KxtextBLOCK::kDefaultFont)
{
    KxtextBLOCK t;
    t.text.Assign(layout.valueText.c_str());
    t.size = layout.textSize;
    t.fontCode = fontCode;
    return t;
}

void SetTextFrame(KxtextBLOCK& t, const double* origin, const double* x, const double* y)
{
    Copy(t.frame.origin, origin);
    Copy(t.frame.xAxis, x);
    Copy(t.frame.yAxis, y);
    Cross(t.frame.zAxis, x, y);
}

KxframeREC Frame(const double* origin, const double* x, const double* y, const double* z)
{
    KxframeREC f;
    Copy(f.origin, origin);
    Copy(f.xAxis, x);
    Copy(f.yAxis, y);
    Copy(f.zAxis, z);
    return f;
}

// ---------------------------------------------------------------------------
// Linear

// The frame of a linear dimension from the offset vector w (features to the dimension line).
void SetLinearFrame(KxdimLAYOUT& L, const double* offsetVec, const double* D0, const KxscreenRAY& ray)
{
    double w[3];
    Copy(w, offsetVec);
    L.offset = Len(w);
    // A click on the measured line itself gives no direction for the offset. The dimension line
    // then goes three text heights away, perpendicular to D0 and to the view, on the side of the
    // screen's up.
    if (L.offset < Tol()) {
        L.offset = 3.0 * L.textHeight;
        Cross(w, ray.dir, D0);
        if (Dot(w, ray.up) < 0)
            KxScaleVector(w, -1.0, w, 3);
        // With D0 along the view direction the cross product vanishes, and the screen's up serves
        // as the offset direction.
        if (!Unit(w))
            Copy(w, ray.up);
    } else {
        Unit(w);
    }
    // m is the normal of the dimension's plane, turned against the ray so that it points at the
    // viewer; otherwise the text would appear mirrored.
    double m[3];
    Cross(m, D0, w);
    if (Dot(m, ray.dir) > 0)
        KxScaleVector(m, -1.0, m, 3);
    Unit(m);
    double right[3], proj[3];
    Cross(right, ray.dir, ray.up);
    // The screen's right, projected into the plane, decides which way the text reads. When the
    // plane is seen so that nothing of it remains, a direction derived from m takes its place.
    if (KxProjectPtOnPlaneOfVecs(right, D0, w, proj) != 0 || Len(proj) < Tol())
        KxPerpendicularVec(m, proj);
    // For features picked from right to left D0 points to the screen's left: dirKept becomes false
    // and dir is the reverse of D0, so the text still reads left to right. LinearSides undoes the
    // reversal where the geometry needs it.
    L.dirKept = Dot(proj, D0) > 0;
    KxScaleVector(L.dir, L.dirKept ? 1.0 : -1.0, D0, 3);
    Cross(L.textUp, m, L.dir);
    Unit(L.textUp);
    // textUp follows the reading direction and may point away from the dimension line; the flag
    // records on which side the line lies.
    L.upTowardLine = Dot(L.textUp, w) > 0;
}

// What both placements do after the frame.
void FinishLinearPlacement(KxdimLAYOUT& L, double length)
{
    // The text may stand between the witness lines only for a click in the middle 80 percent: with
    // length 100, textPos must lie between 10 and 90. LayoutLine still withdraws this when the
    // room is too small.
    L.textInside = 0.1 * length < L.textPos && L.textPos < 0.9 * length;
    // A witness line starts one overshoot off the feature, so a larger overshoot than offset would
    // start it beyond the dimension line. With offset 1 and overshoot 1.4 the overshoot becomes
    // 0.5 and the line runs from 0.5 to 1.5.
    if (L.offset < L.overshoot)
        L.overshoot = 0.5 * L.offset;
}

// The dimension line between the witness lines of the features A and F (F: A's partner on the
// measuring line).
void PlaceBetweenLines(KxdimLAYOUT& L, const double* A, const double* F, const double* D0, double length,
                       const KxscreenRAY& ray)
{
    double t = 0.0, s = 0.0;
    const bool parallel =
        KxLineLineClosestPts(A, D0, ray.point, ray.dir, true, nullptr, &t, &s, nullptr) != 0;
    const double u = std::max(ModelSize(), 10.0 * L.arrowLength);
    // Seen nearly end on (cosine above 0.8, under about 37 degrees), the measuring line turns a
    // small mouse move into a huge change of t. When t also lies more than u beyond an end, the
    // click is not taken literally.
    const bool edgeOn = std::fabs(Dot(D0, ray.dir)) > 0.8 && (t < -u || t > u + length);
    double w[3];
    if (parallel || edgeOn) {
        double M[3], foot[3];
        // The offset now comes from the midpoint of the two features to the nearest point of the
        // ray, which does not depend on t.
        KxLinComb2(M, 0.5, A, 0.5, F, 3);
        Foot(M, ray.point, ray.dir, foot);
        Sub(w, foot, M);
        // 0.49 lies just before the middle, so if the text does not fit inside, LayoutLine moves
        // it out past p1. For an end-on view the text goes to 20 or 80 percent, toward the end
        // that was clicked beyond.
        L.textPos = parallel ? 0.49 * length : t < 0 ? 0.2 * length : 0.8 * length;
    } else {
        // The two points are where ray and measuring line pass nearest each other, so their
        // difference is perpendicular to D0, as an offset has to be.
        double onRay[3], onLine[3];
        AddScaled(onRay, ray.point, s, ray.dir);
        AddScaled(onLine, A, t, D0);
        Sub(w, onRay, onLine);
        L.textPos = t;
    }
    SetLinearFrame(L, w, D0, ray);
    FinishLinearPlacement(L, length);
}

// The dimension in the plane through A that holds D0 and V.
void PlaceInPlane(KxdimLAYOUT& L, const double* A, const double* F, const double* D0, double length,
                  const double* V, const KxscreenRAY& ray)
{
    double n[3], X[3], tRay = 0.0;
    Cross(n, D0, V);
    // Unit fails when V is parallel to D0 and the two span no plane; the intersection is then not
    // tried. X holds a point only when hit is true.
    const bool hit = Unit(n) && KxLinePlaneIntersect(A, n, ray.point, ray.dir, true, &tRay, X) == 0;
    const double c = Dot(n, ray.dir);
    const double u = std::max(ModelSize(), 10.0 * L.arrowLength);
    L.textPos = 0.0;
    if (hit) {
        double AX[3];
        Sub(AX, X, A);
        L.textPos = Dot(AX, D0);
    }
    double w[3];
    // A value of 1 - |c| above 0.8 means that the ray is within about 12 degrees of the plane,
    // where the intersection can shoot far away. As in PlaceBetweenLines, this matters only when
    // textPos is also more than u beyond an end.
    if (!hit || (1.0 - std::fabs(c) > 0.8 && (L.textPos < -u || L.textPos > u + length))) {
        double M[3], t1 = 0.0;
        KxLinComb2(M, 0.5, A, 0.5, F, 3);
        // The offset is taken along V alone, at the place where the line through the midpoint
        // passes nearest the ray. If t1 is zero, w is zero too and SetLinearFrame uses its default
        // offset.
        KxLineLineClosestPts(M, V, ray.point, ray.dir, false, nullptr, &t1, nullptr, nullptr);
        KxScaleVector(w, t1, V, 3);
        L.textPos = !hit ? 0.49 * length : L.textPos < 0 ? 0.2 * length : 0.8 * length;
    } else {
        double foot[3];
        // The part of X along D0 is already in textPos, so only the perpendicular part from the
        // foot to X becomes the offset.
        Foot(X, A, D0, foot);
        Sub(w, X, foot);
    }
    SetLinearFrame(L, w, D0, ray);
    FinishLinearPlacement(L, length);
}

// N' (toward the dimension line) and D'' (from the first feature toward the second).
void LinearSides(const KxdimLAYOUT& L, double* Np, double* Dpp)
{
    // textUp and dir are chosen for reading. The flags turn them back into geometric directions,
    // so that the witness lines run to the dimension line and the length counts from the first
    // feature to the second.
    KxScaleVector(Np, L.upTowardLine ? 1.0 : -1.0, L.textUp, 3);
    KxScaleVector(Dpp, L.dirKept ? 1.0 : -1.0, L.dir, 3);
}

// Starts the witness line afresh in a frame with x along the dimension line and y toward it, so
// the points appended afterwards are mostly (0, y, 0). It has to come before the first AppendPt,
// because it clears the points.
void SetWitnessFrame(KxwitnessREC& w, const KxdimLAYOUT& L, const double* origin, const double* Np)
{
    double z[3];
    Cross(z, L.dir, Np);
    w.placement = KxviewMATRIX(Frame(origin, L.dir, Np, z), false);
    w.points.Clear();
    w.firstPoint = 0;
    w.kept = 0;
}

// A witness line at the feature point P from an overshoot off it to an overshoot past the line.
void PlainWitness(KxwitnessREC& w, const KxdimLAYOUT& L, const double* P, const double* Np)
{
    SetWitnessFrame(w, L, P, Np);
    // The first point is the feature itself, the other two are the ends of the drawn line. With
    // overshoot 1 and offset 10 they lie at 0, 1 and 11.
    w.AppendPt(0, 0, 0);
    w.AppendPt(0, L.overshoot, 0);
    w.AppendPt(0, L.offset + L.overshoot, 0);
}

// The witness line at A and the dimension line of length x from its end; N' and D'' returned.
void FirstWitnessAndLine(KxdbLINEARdimension& dim, KxdimLAYOUT& L, const double* A, double x, double* Np,
                         double* Dpp)
{
    LinearSides(L, Np, Dpp);
    PlainWitness(dim.witness[0], L, A, Np);
    AddScaled(L.p1, A, L.offset, Np);
    // p2 is set from the length x and not from the second feature, so the drawn line is as long as
    // the value passed in. The caller still has to fill witness[1], which is already counted.
    AddScaled(L.p2, L.p1, x, Dpp);
    dim.witnessCount = 2;
}

// Needs A and B on one measuring line parallel to the dimension line; one offset then serves both
// ends and the two witness lines are equally long.
void LinearDimFrom2Pts(KxdbLINEARdimension& dim, KxdimLAYOUT& L, const double* A, const double* B)
{
    double Np[3], Dpp[3];
    LinearSides(L, Np, Dpp);
    PlainWitness(dim.witness[0], L, A, Np);
    PlainWitness(dim.witness[1], L, B, Np);
    AddScaled(L.p1, A, L.offset, Np);
    AddScaled(L.p2, B, L.offset, Np);
    dim.witnessCount = 2;
}

// For a second feature B that may lie off the measuring line: the second witness line starts at
// Bp, the point at distance x from A along that line, and a further piece joins Bp to B.
void LinearDimWithJog(KxdbLINEARdimension& dim, KxdimLAYOUT& L, const double* A, const double* B, double x)
{
    double Np[3], Dpp[3];
    FirstWitnessAndLine(dim, L, A, x, Np, Dpp);
    double Bp[3], toLine[3], step[3], z[3];
    AddScaled(Bp, A, x, Dpp);
    Sub(toLine, L.p2, Bp);
    const double sign = Dot(toLine, Np) < 0 ? -1.0 : 1.0;
    KxwitnessREC& w = dim.witness[1];
    SetWitnessFrame(w, L, Bp, Np);
    // The second point repeats the first, so this witness line starts at Bp without the gap that
    // PlainWitness leaves at a feature.
    w.AppendPt(0, 0, 0);
    w.AppendPt(0, 0, 0);
    w.AppendPt(0, sign * (Len(toLine) + L.overshoot), 0);
    Sub(step, B, Bp);
    // A step shorter than a fifth of the overshoot would hardly show and is left out. The pair of
    // points holds the step's parts across the dimension line; kept is set only together with this
    // pair.
    if (Len(step) > 0.2 * L.overshoot) {
        Cross(z, L.dir, Np);
        w.AppendPt(0, 0, 0);
        w.AppendPt(0, Dot(step, Np), Dot(step, z));
        w.kept = 1;
    }
}

// Here the second witness line starts at B itself and runs along N'. B may lie on either side of
// the dimension line, so the sign turns the witness line toward p2.
void LinearDimWithOffset(KxdbLINEARdimension& dim, KxdimLAYOUT& L, const double* A, const double* B, double x)
{
    double Np[3], Dpp[3];
    FirstWitnessAndLine(dim, L, A, x, Np, Dpp);
    double toLine[3];
    Sub(toLine, L.p2, B);
    const double s = Dot(toLine, Np) < 0 ? -1.0 : 1.0;
    const double len = Len(toLine);
    KxwitnessREC& w = dim.witness[1];
    SetWitnessFrame(w, L, B, Np);
    w.AppendPt(0, 0, 0);
    // When B is nearer to the line than the gap is long, the gap is dropped, or the witness line
    // would start beyond the dimension line. With overshoot 1 and distance 0.4 the points lie at
    // 0, 0 and 1.4.
    if (L.overshoot > len)
        w.AppendPt(0, 0, 0);
    else
        w.AppendPt(0, L.overshoot * s, 0);
    w.AppendPt(0, (len + L.overshoot) * s, 0);
}

// x0 is the end at the witness line, x1 the end toward the text or the free tail. Old points are
// cleared first, so the leader ends up with exactly these two.
void SetLeaderLine(KxleaderREC& leader, const KxdimLAYOUT& L, double x0, double x1)
{
    leader.points.Clear();
    KxDimSetArrows(leader, L);
    leader.AppendPt(x0, 0, 0);
    leader.AppendPt(x1, 0, 0);
}

// The dimension line, its arrows and the value text.
void LayoutLine(KxdbLINEARdimension& dim, KxdimLAYOUT& L)
{
    const double a = std::sqrt(KxSqrDistance(L.p1, L.p2, 3));
    const double b = L.arrowLength;
    const double e = KxDimTextWidth(L);
    const double h = L.textHeight;
    // Inside, the text needs its own width and three arrow lengths on each side. With arrows of
    // 3.6 and a text 10 wide the line must be at least 31.6 long, whatever the click asked for.
    if (a < 6 * b + e)
        L.textInside = false;

    KxtextBLOCK text = MakeText(L);
    // Positions run along the line from p1: t is the middle, u the least distance of an outside
    // text from its end, v that place beyond p2, w the free length on each side of a centred text
    // and M the click. A short line gets a larger u, since its arrows stand outside as well.
    const double t = a / 2, u = a < 4 * b ? 3 * b : 2 * b, v = u + a, w = (a - e) / 2, M = L.textPos;
    // The text goes as far before p1 as the click, but not nearer than u: with u = 7.2 a click at
    // -3 gives 7.2, a click at -20 gives 20.
    const double g1 = M > -u ? u : -M;
    double origin[3];
    // The origin is the left end of the text in reading direction. With dir reversed p2 is the
    // left end of the line, and a text before p1 starts at its near side, so the text width e is
    // added in the opposite cases.
    if (L.textInside) {
        AddScaled(origin, L.dirKept ? L.p1 : L.p2, w, L.dir);
    } else if (M < t) {
        AddScaled(origin, L.p1, L.dirKept ? -(g1 + e) : g1, L.dir);
    } else {
        const double g = M < v ? u : M - a;
        AddScaled(origin, L.p2, L.dirKept ? g : -(g + e), L.dir);
    }
    // Half a text height down centres the text on the dimension line.
    AddScaled(origin, origin, -h / 2, L.textUp);
    SetTextFrame(text, origin, L.dir, L.textUp);
    dim.texts.Clear();
    dim.texts.Append(text);

    double x[3], z[3];
    // The leaders' x axis runs from p1 to p2 even when the text reads the other way, so the ends
    // are at 0 and a in both cases.
    KxScaleVector(x, L.dirKept ? 1.0 : -1.0, L.dir, 3);
    Cross(z, x, L.textUp);
    const KxviewMATRIX lineFrame(Frame(L.p1, x, L.textUp, z), false);
    for (KxleaderREC& l : dim.leaders) {
        l = KxleaderREC();
        l.placement = lineFrame;
    }
    // Too short for two arrows inside: each end gets a leader running outward. The one on the
    // text's side stops an arrow length before the text, the other has a tail of two arrow
    // lengths. With b = 3.6, a = 10 and M = -5 they end at -7.2 and 17.2.
    if (a < 4 * b) {
        dim.secondLeader = 1;
        SetLeaderLine(dim.leaders[0], L, 0, t > M ? -(g1 - b) : -2 * b);
        SetLeaderLine(dim.leaders[1], L, a, t <= M ? std::max(v, M) - b : a + 2 * b);
    } else if (L.textInside) {
        // One piece from each end toward the centred text, each stopping an arrow length short of
        // it.
        dim.secondLeader = 1;
        SetLeaderLine(dim.leaders[0], L, 0, w - b);
        SetLeaderLine(dim.leaders[1], L, a, a - w + b);
    } else {
        // The arrows fit but the text does not: one leader carries both arrows and runs on to the
        // text. It begins at the end away from the text, so that the last piece continues the line
        // outward.
        dim.secondLeader = 0;
        KxleaderREC& l = dim.leaders[0];
        KxDimSetArrows(l, L);
        l.flags[1] = 1;
        l.arrows[1] = l.arrows[0];
        if (t > M) {
            l.AppendPt(a, 0, 0);
            l.AppendPt(0, 0, 0);
            l.AppendPt(-(g1 - b), 0, 0);
        } else {
            l.AppendPt(0, 0, 0);
            l.AppendPt(a, 0, 0);
            l.AppendPt(std::max(v, M) - b, 0, 0);
        }
    }
}

KxrPTR<KxdbLINEARdimension> NewLinear(KxdbMODEL* model, KxdbLCS* lcs)
{
    KxrPTR<KxdbLINEARdimension> dim(new KxdbLINEARdimension(model));
    dim->SetLcs(lcs);
    return dim;
}

// ---------------------------------------------------------------------------
// Point, radius and angle

// The screen frame at X: z toward the viewer, x along the screen's right.
void ScreenFrame(KxdimLAYOUT& L, const double* z0, const KxscreenRAY& ray)
{
    // z0 has to point toward the viewer already. If the screen's right gives no valid frame with
    // z, the x and y axes are derived from z alone.
    double z[3], x[3], y[3];
    Copy(z, z0);
    Cross(x, ray.dir, ray.up);
    if (KxOrthoFrame(z, x, y) != 0) {
        KxFrameFromDir(z, x, y);
    }
    Copy(L.xAxis, x);
    Copy(L.yAxis, y);
}

KxframeREC LayoutFrame(const KxdimLAYOUT& L)
{
    double z[3];
    Cross(z, L.xAxis, L.yAxis);
    return Frame(L.origin, L.xAxis, L.yAxis, z);
}

// p mapped into the frame (identity when it is singular), z set to 0.
void ToFrame(const KxframeREC& frame, const double* p, double* out)
{
    const KxviewMATRIX inv(frame, true);
    Copy(out, p);
    inv.XformPt(out);
    out[2] = 0.0;
}

// The text goes to the point of the ray nearest P. The way from there to P is perpendicular to the
// ray, so P lies in the frame's plane z = 0 and the leader can be drawn flat.
void PlacePoint(KxdimLAYOUT& L, const double* P, const KxscreenRAY& ray)
{
    Copy(L.point, P);
    Foot(P, ray.point, ray.dir, L.origin);
    double z[3];
    KxScaleVector(z, -1.0, ray.dir, 3);
    ScreenFrame(L, z, ray);
}

void LayoutPoint(KxdbPOINTdimension& dim, const KxdimLAYOUT& L)
{
    const KxframeREC frame = LayoutFrame(L);
    dim.placement = KxviewMATRIX(frame, false);
    double P[3];
    ToFrame(frame, L.point, P);
    dim.leader = KxleaderREC();
    KxDimSetArrows(dim.leader, L);
    dim.leader.AppendPt(P[0], P[1], 0);
    dim.leader.AppendPt(0, 0, 0);
    KxtextBLOCK text = MakeText(L);
    const double w = KxDimTextWidth(L), h = L.textHeight;
    // The text stands on the side away from P. With h = 2 and P below, it starts 1 above the
    // leader's end; with P above or level, it starts at -3 and its top is 1 below the end.
    Set(text.frame.origin, -w / 2, P[1] < 0 ? h / 2 : -1.5 * h, 0);
    dim.texts.Clear();
    dim.texts.Append(text);
}

bool PlaceRadius(KxdimLAYOUT& L, const double* P, const double* axis, const double* C, const KxscreenRAY& ray,
                 bool report)
{
    double a[3], t = 0.0;
    Copy(a, axis);
    Unit(a);
    const bool hit = KxLinePlaneIntersect(P, a, ray.point, ray.dir, true, &t, L.origin) == 0;
    const double k = std::fabs(1.0 - std::fabs(Dot(a, ray.dir)));
    // The click must meet the circle's plane. When the plane is seen nearly edge on (the ray
    // within about 12 degrees of it) a hit farther from P than the model size or ten arrows is
    // refused too.
    if (!hit ||
        (k > 0.8 && std::sqrt(KxSqrDistance(P, L.origin, 3)) > std::max(ModelSize(), 10.0 * L.arrowLength))) {
        if (report)
            ReportPlacement(kPlacementFailed);
        return false;
    }
    // The axis may point either way along the circle's normal; turning it toward the viewer keeps
    // the text from being mirrored.
    if (Dot(a, ray.dir) > 0)
        KxScaleVector(a, -1.0, a, 3);
    ScreenFrame(L, a, ray);
    Copy(L.point, P);
    Copy(L.centre, C);
    return true;
}

// The parameter of the line (P, g) where it crosses the line through the origin along d: DBL_MAX
// when parallel, -1 when closer than minimum.
double CrossingParam(const double* P, const double* g, const double* d, double minimum)
{
    const double origin[2] = {0, 0};
    double t1 = 0.0, t2 = 0.0;
    if (KxLineLineIntersect2d(P, g, origin, d, false, nullptr, &t1, &t2, 0.0001) != 0)
        return DBL_MAX;
    // A crossing behind P has a negative parameter and so gives -1 as well.
    return t1 >= minimum ? t1 : -1.0;
}

// The frame's origin is the clicked position. The leader starts at P, follows the radial line to
// an elbow E and goes on from there to the origin, where the text stands.
bool LayoutRadius(KxdbRADIUSdimension& dim, const KxdimLAYOUT& L, double rho, bool report)
{
    const KxframeREC frame = LayoutFrame(L);
    dim.placement = KxviewMATRIX(frame, false);
    double P[3], C[3];
    ToFrame(frame, L.point, P);
    ToFrame(frame, L.centre, C);
    Copy(dim.centre, C);
    const double b = L.arrowLength, o = L.overshoot, h = L.textHeight;

    double g[3], PC[3];
    Sub(PC, P, C);
    // The leader goes inward when the click lies inside the circle or on the far side of the
    // centre from P, and outward otherwise. C is the centre seen from the click, so its length is
    // the click's distance from the centre.
    if (rho * rho > Dot(C, C) || Dot(PC, C) > 0)
        KxScaleVector(g, -1.0, PC, 3);
    else
        Copy(g, PC);
    Unit(g);
    const double xDir[2] = {1, 0}, yDir[2] = {0, 1};
    // An elbow on the y axis gives a vertical last piece, one on the x axis a horizontal one.
    const double ty = CrossingParam(P, g, yDir, 2 * b);
    const double tx = CrossingParam(P, g, xDir, 2 * b);
    // Placement fails only when both elbows are too near P for an arrow with a shaft. If only one
    // is, the other decides.
    if (ty == -1.0 && tx == -1.0) {
        if (report)
            ReportPlacement(kTooCloseToCurve);
        return false;
    }
    double l = ty < 0 ? tx : tx < 0 ? ty : std::min(tx, ty);
    // A radial line nearly parallel to an axis crosses it far away; m limits the first piece to
    // 1.2 times the distance from P to the click. With the click 10 away and arrows of 1.2 the
    // limit is 12.
    const double m = 1.2 * std::max(std::hypot(P[0], P[1]), 2 * b);
    if (l > m) {
        double minusC[3];
        KxScaleVector(minusC, -1.0, C, 3);
        const double alpha = KxAngleBetween(PC, minusC) * 180.0 / std::numbers::pi;
        // At a wide angle the piece may be rho long instead, which brings an inward leader exactly
        // to the centre. Once shortened, the elbow is no longer on an axis and the last piece may
        // run at a slant.
        l = rho > l || alpha < 30.0 ? m : rho;
    }
    double E[3];
    AddScaled(E, P, l, g);
    const double lenE = std::hypot(E[0], E[1]);
    dim.leaders[0] = KxleaderREC();
    KxDimSetArrows(dim.leaders[0], L);
    dim.leaders[0].AppendPt(P[0], P[1], 0);
    dim.leaders[0].AppendPt(E[0], E[1], 0);
    // An elbow within an arrow length of the click needs no last piece; the leader ends there, and
    // the text is placed from E below.
    if (lenE > b)
        dim.leaders[0].AppendPt(0, 0, 0);
    dim.secondLeader = 0;
    dim.leaders[1] = KxleaderREC();

    KxtextBLOCK text = MakeText(L);
    const double w = KxDimTextWidth(L);
    double origin[2], approach[2];
    // approach points from the leader's end back along its last piece, so the text can be set on
    // the opposite side.
    if (lenE > b) {
        origin[0] = origin[1] = 0.0;
        approach[0] = E[0];
        approach[1] = E[1];
    } else {
        origin[0] = E[0];
        origin[1] = E[1];
        approach[0] = P[0] - E[0];
        approach[1] = P[1] - E[1];
    }
    // A mostly horizontal last piece puts the text beside its end, another one above or below it.
    // With w = 10 and o = 1 a leader from the left has its text start at 1, one from the right at
    // -11.
    if (std::fabs(approach[0]) > std::fabs(approach[1])) {
        origin[0] += approach[0] < 0 ? o : -(w + o);
        origin[1] -= h / 2;
    } else {
        origin[1] += approach[1] < 0 ? h / 2 : -1.5 * h;
        origin[0] -= w / 2;
    }
    Set(text.frame.origin, origin[0], origin[1], 0);
    dim.texts.Clear();
    dim.texts.Append(text);
    return true;
}

void PlaceAngle(KxdimLAYOUT& L, const double* V, const double* d1In, const double* d2In, bool separateEnds,
                const double* Q1, const double* Q2, const KxscreenRAY& ray, bool report)
{
    double d1[3], d2[3], n[3];
    Copy(d1, d1In);
    Copy(d2, d2In);
    Unit(d1);
    Unit(d2);
    Cross(n, d1, d2);
    // The length of the cross product is the sine of the angle, so parallel or opposite sides
    // define no plane; the plane facing the screen is used instead.
    if (!Unit(n, std::max(Tol(), 1e-12))) {
        KxScaleVector(n, -1.0, ray.dir, 3);
    } else if (Dot(n, ray.dir) > 0) {
        KxScaleVector(n, -1.0, n, 3);
    }
    double K[3], t = 0.0;
    const bool hit = KxLinePlaneIntersect(V, n, ray.point, ray.dir, true, &t, K) == 0;
    if (!hit) {
        // The ray runs in the angle's plane: the point of the ray nearest the vertex, in the plane.
        double foot[3], VF[3];
        Foot(V, ray.point, ray.dir, foot);
        Sub(VF, foot, V);
        AddScaled(K, foot, -Dot(VF, n), n);
    }
    // Where end tangents meet, the vertex can be far from the curves, so the distance of the click
    // is judged from the first curve's end instead.
    const double* base = separateEnds ? Q1 : V;
    if (!hit || std::sqrt(KxSqrDistance(K, base, 3)) > 2.0 * std::max(ModelSize(), 10.0 * L.arrowLength)) {
        if (report)
            ReportPlacement(kAngleClickOffPlane);
    }
    double VK[3], Y[3];
    Sub(VK, K, V);
    // The two sides divide the full turn into two sectors, and the one holding the click is
    // dimensioned. With d1 at 0, d2 at 60 and the click at 200 degrees, phi is not below theta, so
    // the count starts at d2: theta becomes 300 and phi 140.
    Cross(Y, n, d1);
    double theta = KxAngleInFrame(d1, Y, d2);
    double phi = KxAngleInFrame(d1, Y, VK);
    bool startsAtD1 = true;
    if (phi >= theta) {
        startsAtD1 = false;
        Cross(Y, n, d2);
        theta = KxAngleInFrame(d2, Y, d1);
        phi = KxAngleInFrame(d2, Y, VK);
    }
    Copy(L.vertex, V);
    Copy(L.start, startsAtD1 ? d1 : d2);
    Copy(L.perp, Y);
    L.sweep = theta;
    L.clickAngle = phi;
    L.radius = Len(VK);
    if (separateEnds) {
        // The distances are swapped along with the sides, so that r1 belongs to the start side.
        // They let the witness lines begin at the curves' ends and not at the vertex.
        L.r1 = std::sqrt(KxSqrDistance(V, startsAtD1 ? Q1 : Q2, 3));
        L.r2 = std::sqrt(KxSqrDistance(V, startsAtD1 ? Q2 : Q1, 3));
    } else {
        L.r1 = L.r2 = 0.0;
    }
    // The text can only be made now, since the click decides which of the two angles is the value.
    KxDimAngleText(L, theta);
}

void ArcPoint(KxdimREC& arc, double R, double angle)
{
    arc.AppendPt(R * std::cos(angle), R * std::sin(angle), 0);
}

void LayoutAngle(KxdbANGULARdimension& dim, KxdimLAYOUT& L)
{
    constexpr double kTwoPi = 2 * std::numbers::pi;
    const double H = L.textHeight, b = L.arrowLength;
    double o = L.overshoot;
    double R = L.radius, phi = L.clickAngle;
    const double theta = L.sweep;
    // The same font has to be used for the text and for its measured width, or the text would not
    // be centred on the arc.
    const int32_t font = 3;
    KxtextBLOCK text = MakeText(L, font);

    // The text reads along the radius and so takes its height, not its width, from the arc. With H
    // = 2 and arrows of 2.4 the arc must be longer than 6.8.
    bool inside = theta * R > 2 * b + H;
    bool afterEnd = false;
    if (inside) {
        // A click close to a side is moved until the arc between them is at least e, which leaves
        // room for the arrow.
        const double e = H / 2 + b;
        if (phi * R < e)
            phi = e / R;
        else if ((theta - phi) * R < e)
            phi = theta - e / R;
    } else {
        // Outside the angle the text stands five arrow lengths beyond a side. If that passes the
        // full turn, two must do, and below twice the model size R is set so that the remaining
        // gap is one text height long.
        double f = R > 0 ? 5 * b / R : 0.0;
        if (theta + f > kTwoPi) {
            f = R > 0 ? 2 * b / R : 0.0;
            if (R < 2 * ModelSize() && kTwoPi - theta - f > 0)
                R = H / (kTwoPi - theta - f);
        }
        // The text goes beyond the nearer side. Before the start, the angle is written as a full
        // turn less f and not as a negative one.
        if (phi < theta / 2) {
            phi = kTwoPi - f;
        } else {
            afterEnd = true;
            phi = theta + f;
        }
    }
    double z[3];
    Cross(z, L.start, L.perp);
    dim.placement = KxviewMATRIX(Frame(L.vertex, L.start, L.perp, z), false);
    Set(dim.vertex, 0, 0, 0);
    dim.radius = R;
    if (R < o)
        o = R / 2;

    const double u[3] = {std::cos(theta), std::sin(theta), 0};
    for (KxwitnessREC& w : dim.witness)
        w = KxwitnessREC();
    dim.witness[0].AppendPt(L.r1, 0, 0);
    dim.witness[0].AppendPt(L.r1 + o, 0, 0);
    dim.witness[0].AppendPt(R + o, 0, 0);
    for (double r : {L.r2, L.r2 + o, R + o})
        dim.witness[1].AppendPt(r * u[0], r * u[1], 0);
    dim.witnessCount = 2;

    // A click on the vertex gives radius 0; 1 stands in for it so that lengths can still be
    // divided into angles.
    const double Rs = R > 0 ? R : 1.0;
    for (KxdimREC& a : dim.arcs)
        a = KxdimREC();
    if (inside) {
        dim.secondArc = 1;
        KxDimSetArcArrows(dim.arcs[0], L);
        ArcPoint(dim.arcs[0], R, 0);
        ArcPoint(dim.arcs[0], R, phi - b / Rs);
        KxDimSetArcArrows(dim.arcs[1], L);
        // flags[2] is 1 for an arc whose points follow rising angles and 0 for falling ones; this
        // arc runs back from the end side to the text.
        dim.arcs[1].flags[2] = 0;
        ArcPoint(dim.arcs[1], R, theta);
        // The text covers the arc from phi to phi + H / Rs, so this arc stops an arrow length
        // beyond the text's far edge.
        ArcPoint(dim.arcs[1], R, phi + (H + b) / Rs);
    } else {
        dim.secondArc = 0;
        KxdimREC& a = dim.arcs[0];
        KxDimSetArcArrows(a, L);
        a.flags[1] = 1;
        a.arrows[1] = a.arrows[0];
        a.flags[3] = 1;
        a.flags[2] = afterEnd ? 1 : 0;
        // As with an outside linear text, one arc carries both arrows and then runs on to the
        // text, so it begins at the side away from the text.
        if (afterEnd) {
            ArcPoint(a, R, 0);
            ArcPoint(a, R, theta);
            ArcPoint(a, R, phi - b / Rs);
        } else {
            ArcPoint(a, R, theta);
            ArcPoint(a, R, 0);
            ArcPoint(a, R, phi + b / Rs);
        }
    }

    // The text reads along the radius, outward when the screen's right points that way.
    const double w = KxDimTextWidth(L, font) / 2;
    double radial[3], right[3], proj[3];
    KxLinComb2(radial, std::cos(phi), L.start, std::sin(phi), L.perp, 3);
    Cross(right, L.rayDir, L.rayUp);
    double origin[3], x[3], y[3];
    if (KxProjectPtOnPlaneOfVecs(right, L.start, L.perp, proj) == 0 && Len(proj) > 1e-12 &&
        Dot(proj, radial) > 0) {
        Set(x, std::cos(phi), std::sin(phi), 0);
        Set(y, std::cos(phi + std::numbers::pi / 2), std::sin(phi + std::numbers::pi / 2), 0);
        KxScaleVector(origin, R - w, x, 3);
    } else {
        // Reading inward, the text is turned by half a turn and its baseline moves to phi + H /
        // Rs. It then covers the same stretch of arc as the outward text and is centred on R in
        // the same way.
        const double psi = phi + H / Rs + std::numbers::pi;
        Set(x, std::cos(psi), std::sin(psi), 0);
        Set(y, std::cos(psi + std::numbers::pi / 2), std::sin(psi + std::numbers::pi / 2), 0);
        KxScaleVector(origin, -(w + R), x, 3);
    }
    SetTextFrame(text, origin, x, y);
    dim.texts.Clear();
    dim.texts.Append(text);
}

// ---------------------------------------------------------------------------
// Ordinates

void PlaceOrdinate(KxdimLAYOUT& L, const double* P)
{
    // Splits P in the common frame: label[1] is its place along y, depth its distance from the
    // frame's plane and px its place across. ordFrame must have been set by KxDimOrdinateText.
    const KxframeREC& F = L.ordFrame;
    double FP[3];
    Sub(FP, P, F.origin);
    Set(L.label, 0, Dot(FP, F.yAxis), 0);
    L.depth = Dot(FP, F.zAxis);
    AddScaled(L.projected, P, -L.depth, F.zAxis);
    Foot(L.projected, F.origin, F.yAxis, L.foot);
    double d[3];
    Sub(d, L.projected, L.foot);
    L.px = Dot(d, F.xAxis);
}

void AddOrdinateLabel(KxdbORDINATEdimension& dim, bool first, const KxdimLAYOUT& L, double x0)
{
    const double w = KxDimTextWidth(L), h = L.textHeight, o = L.overshoot;
    const double g = L.label[1], px = L.px, d = L.depth;
    KxtextBLOCK text = MakeText(L);
    Set(text.frame.origin, x0 - w / 2, g - h / 2, 0);
    dim.texts.Append(text);

    // The dimension itself holds the first label's witness line; each later one is built
    // separately and appended to further once its points are complete.
    KxwitnessREC fresh;
    KxwitnessREC& wit = first ? dim.witness : fresh;
    if (first)
        wit = KxwitnessREC();
    wit.AppendPt(x0, g, 0);
    // The horizontal piece starts one overshoot beyond the text's edge and is left out when P is
    // too close for it. With x0 = 0, w = 10 and o = 1 it runs from 6 to 20 for px = 20, and is
    // missing for px = 5.5.
    if (x0 < px && px - (x0 + w / 2) > o) {
        wit.AppendPt(x0 + w / 2 + o, g, 0);
        wit.AppendPt(px, g, 0);
    } else if (x0 >= px && (x0 - w / 2) - px > o) {
        wit.AppendPt(x0 - w / 2 - o, g, 0);
        wit.AppendPt(px, g, 0);
    }
    // The last two points go from the frame's plane down to the depth of the measured point.
    wit.AppendPt(px, g, 0);
    wit.AppendPt(px, g, d);
    wit.kept = 1;
    if (!first)
        dim.further.Append(fresh);
}

} // namespace

// ---------------------------------------------------------------------------
// Texts and arrows

void KxDimLayoutInit(KxdimLAYOUT& layout, double textSize)
{
    // Clears the text, so this has to run before valueText is set. A negative size means the
    // option's setting; the other sizes follow the measured height, so a height of 2.5 gives an
    // overshoot of 1 and arrows 3 long and 1.2 wide.
    layout.valueText.clear();
    layout.textSize = textSize < 0 ? double(KxGetTransOptions().TextSize) : textSize;
    KxtextBLOCK probe;
    probe.size = layout.textSize;
    layout.textHeight = KxTextHeight(probe);
    layout.overshoot = 0.4 * layout.textHeight;
    layout.arrowLength = 1.2 * layout.textHeight;
    layout.arrowWidth = 0.48 * layout.textHeight;
}

void KxDimPointText(KxdimLAYOUT& layout, const double* p, const KxdbLCS* lcs, double textSize)
{
    KxDimLayoutInit(layout, textSize);
    // The conversion works in place, so it is done on a copy and the caller's point keeps its
    // model coordinates.
    double q[3];
    Copy(q, p);
    if (lcs)
        KxdbLCS::ModelToLocalPt(lcs, q);
    char text[1300];
    const int d = KxDimDecimals();
    std::snprintf(text, sizeof text, "(%.*f, %.*f, %.*f)%s", d, q[0], d, q[1], d, q[2], lcs ? "L" : "");
    layout.valueText = Widen(text);
}

void KxDimRadiusText(KxdimLAYOUT& layout, double radius, bool arc, double textSize)
{
    KxDimLayoutInit(layout, textSize);
    layout.valueText = (arc ? u"R " : u"Rc ") + Number(radius);
}

void KxDimAngleText(KxdimLAYOUT& layout, double radians)
{
    // The factor is 180 / pi, so pi / 2 prints as 90. The other text functions call
    // KxDimLayoutInit themselves; here the sizes must already be set.
    layout.valueText = Number(radians * 57.29577951308232, "~");
}

void KxDimLengthText(KxdimLAYOUT& layout, double length, double textSize)
{
    KxDimLayoutInit(layout, textSize);
    layout.valueText = Number(length);
}

void KxDimOrdinateText(KxdimLAYOUT& layout, double value, double textSize, bool local,
                       const KxframeREC& frame)
{
    KxDimLayoutInit(layout, textSize);
    layout.valueText = Number(value, local ? "L" : "");
    // The frame travels with the layout, because PlaceOrdinate reads it from there.
    layout.ordFrame = frame;
}

// Sets one arrow, in slot 0, and leaves the points alone. Callers that want an arrow at both ends
// copy slot 0 to slot 1 and set flags[1].
void KxDimSetArrows(KxleaderREC& leader, const KxdimLAYOUT& layout)
{
    leader.flags[0] = 1;
    leader.flags[1] = leader.flags[2] = 0;
    leader.arrows[0].form = 2;
    leader.arrows[0].height = layout.arrowLength;
    leader.arrows[0].width = layout.arrowWidth;
}

void KxDimSetArcArrows(KxdimREC& arc, const KxdimLAYOUT& layout)
{
    arc.flags[0] = 1;
    // The defaults are one arrow and rising angles; LayoutAngle changes the flags for other arcs
    // after this call.
    arc.flags[1] = 0;
    arc.flags[2] = 1;
    arc.flags[3] = 0;
    arc.arrows[0].form = 2;
    arc.arrows[0].height = layout.arrowLength;
    arc.arrows[0].width = layout.arrowWidth;
}

double KxDimTextWidth(const KxdimLAYOUT& layout, int32_t fontCode)
{
    KxtextBLOCK t = MakeText(layout, fontCode);
    return KxTextWidth(t);
}

// ---------------------------------------------------------------------------
// Builders

KxrPTR<KxdbLINEARdimension> KxBuild2ptDim(KxdbMODEL* model, const double* A, const double* B,
                                          const KxscreenRAY& ray, KxdbLCS* lcs, double textSize)
{
    double D0[3], length = 0.0;
    Sub(D0, B, A);
    length = Len(D0);
    // Coincident points have no direction of their own; the screen's right serves, and the text
    // still shows the true small length.
    if (length < Tol()) {
        Cross(D0, ray.dir, ray.up);
        Unit(D0);
    } else {
        KxScaleVector(D0, 1.0 / length, D0, 3);
    }
    KxdimLAYOUT L;
    KxDimLengthText(L, length, textSize);
    PlaceBetweenLines(L, A, B, D0, length, ray);
    KxrPTR<KxdbLINEARdimension> dim = NewLinear(model, lcs);
    LinearDimFrom2Pts(*dim, L, A, B);
    LayoutLine(*dim, L);
    return dim;
}

KxrPTR<KxdbLINEARdimension> KxBuildDirDistDim(KxdbMODEL* model, double value, const double* A,
                                              const double* B, const double* D, const KxscreenRAY& ray,
                                              KxdbLCS* lcs, double textSize)
{
    double D0[3], AB[3], F[3];
    Copy(D0, D);
    Unit(D0);
    Sub(AB, B, A);
    double p = Dot(AB, D0);
    // F has to be found before D0 is turned, because p and D0 belong together. With A at the
    // origin, B = (-4, 3, 0) and D = (1, 0, 0), p is -4 and F is (-4, 0, 0); then D0 becomes (-1,
    // 0, 0) and p 4. B stays 3 off the line, which the jog bridges.
    AddScaled(F, A, p, D0);
    if (p < 0) {
        KxScaleVector(D0, -1.0, D0, 3);
        p = -p;
    }
    KxdimLAYOUT L;
    KxDimLengthText(L, value, textSize);
    PlaceBetweenLines(L, A, F, D0, p, ray);
    KxrPTR<KxdbLINEARdimension> dim = NewLinear(model, lcs);
    // value gives both the text and the drawn length; p only helps to place the line.
    LinearDimWithJog(*dim, L, A, B, value);
    LayoutLine(*dim, L);
    return dim;
}

KxrPTR<KxdbLINEARdimension> KxBuildCrvSrfDistDim(KxdbMODEL* model, double value, const double* A,
                                                 const double* V, const double* B, const double* W,
                                                 const KxscreenRAY& ray, KxdbLCS* lcs, double textSize)
{
    double AB[3], F[3], D0[3];
    Sub(AB, B, A);
    // W need not be a unit vector, so q counts in lengths of W: with W = (0, 0, 2) and B 6 higher
    // than A, q is 12 / 4 = 3 and the length 3 * 2 = 6. The floor avoids a division by zero.
    const double ww = std::max(Dot(W, W), 1e-300);
    const double q = Dot(AB, W) / ww;
    AddScaled(F, A, q, W);
    KxScaleVector(D0, q > 0 ? 1.0 : -1.0, W, 3);
    Unit(D0);
    const double length = std::fabs(q) * std::sqrt(ww);
    KxdimLAYOUT L;
    KxDimLengthText(L, value, textSize);
    PlaceInPlane(L, A, F, D0, length, V, ray);
    KxrPTR<KxdbLINEARdimension> dim = NewLinear(model, lcs);
    LinearDimWithJog(*dim, L, A, B, value);
    LayoutLine(*dim, L);
    return dim;
}

KxrPTR<KxdbLINEARdimension> KxBuildCrvTangDistDim(KxdbMODEL* model, double value, const double* A,
                                                  const double* T, const double* B, const KxscreenRAY& ray,
                                                  KxdbLCS* lcs, double textSize)
{
    double F[3], D0[3];
    // The measuring line runs from A to its foot on the tangent through B, so it is perpendicular
    // to T.
    Foot(A, B, T, F);
    Sub(D0, F, A);
    const double length = Len(D0);
    // With A on the tangent that direction is lost. One perpendicular to T is taken from the
    // screen's up, or from the view direction when T runs along up.
    if (length < Tol() || !Unit(D0)) {
        Cross(D0, ray.up, T);
        if (!Unit(D0)) {
            Cross(D0, ray.dir, T);
            Unit(D0);
        }
    }
    KxdimLAYOUT L;
    KxDimLengthText(L, value, textSize);
    PlaceInPlane(L, A, F, D0, length, T, ray);
    KxrPTR<KxdbLINEARdimension> dim = NewLinear(model, lcs);
    LinearDimWithOffset(*dim, L, A, B, value);
    LayoutLine(*dim, L);
    return dim;
}

KxrPTR<KxdbPOINTdimension> KxBuildPointDim(KxdbMODEL* model, const double* P, const KxscreenRAY& ray,
                                           KxdbLCS* lcs, double textSize)
{
    KxdimLAYOUT L;
    KxDimPointText(L, P, lcs, textSize);
    PlacePoint(L, P, ray);
    KxrPTR<KxdbPOINTdimension> dim(new KxdbPOINTdimension(model));
    dim->SetLcs(lcs);
    LayoutPoint(*dim, L);
    return dim;
}

KxrPTR<KxdbRADIUSdimension> KxBuildRadiusDim(KxdbMODEL* model, double radius, bool arc, const double* C,
                                             const double* axis, const double* P, bool inPlane,
                                             const KxscreenRAY& ray, KxdbLCS* lcs, double textSize,
                                             bool report)
{
    (void)inPlane; // every caller lays the dimension in the circle's plane
    KxdimLAYOUT L;
    KxDimRadiusText(L, radius, arc, textSize);
    if (!PlaceRadius(L, P, axis, C, ray, report))
        return {};
    // A trial in a dimension without a model shows whether the layout works before one is made in
    // the model. Without a model the trial itself is the result.
    KxrPTR<KxdbRADIUSdimension> probe(new KxdbRADIUSdimension(nullptr));
    if (!LayoutRadius(*probe, L, radius, report))
        return {};
    if (!model) {
        probe->SetLcs(lcs);
        return probe;
    }
    KxrPTR<KxdbRADIUSdimension> dim(new KxdbRADIUSdimension(model));
    dim->SetLcs(lcs);
    // The same layout has just succeeded with the same input, so its result is not tested and
    // nothing is reported again.
    LayoutRadius(*dim, L, radius, false);
    return dim;
}

KxrPTR<KxdbANGULARdimension> KxBuildAngleDim(KxdbMODEL* model, const double* V, const double* d1,
                                             const double* d2, bool separateEnds, const double* Q1,
                                             const double* Q2, const KxscreenRAY& ray, KxdbLCS* lcs,
                                             double textSize, bool report)
{
    KxdimLAYOUT L;
    KxDimLayoutInit(L, textSize);
    // LayoutAngle gets no ray, so the view directions it needs for the reading direction are kept
    // in the layout.
    Copy(L.rayDir, ray.dir);
    Copy(L.rayUp, ray.up);
    PlaceAngle(L, V, d1, d2, separateEnds, Q1, Q2, ray, report);
    KxrPTR<KxdbANGULARdimension> dim(new KxdbANGULARdimension(model));
    dim->SetLcs(lcs);
    LayoutAngle(*dim, L);
    return dim;
}

void KxSortOrdinateTuples(std::vector<double>& tuples)
{
    // Each tuple is a point followed by its ordinate value; an incomplete tuple at the end is
    // dropped.
    const size_t n = tuples.size() / 4;
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    // Sorting indices keeps the four numbers of a tuple together, and the stable sort keeps equal
    // values in their given order: the values 5, 2, 5 give the order 1, 0, 2.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return tuples[4 * a + 3] < tuples[4 * b + 3]; });
    std::vector<double> sorted;
    sorted.reserve(4 * n);
    for (size_t i : order)
        sorted.insert(sorted.end(), tuples.begin() + 4 * i, tuples.begin() + 4 * i + 4);
    tuples = std::move(sorted);
}

bool KxOrdinateFrame(const double* M, uint8_t axis, const double* rayPoint, const double* rayDir,
                     const KxdbLCS* lcs, KxframeREC& frame)
{
    double a[3] = {0, 0, 0};
    // A letter other than X or Y, in either case, means Z.
    const int index = axis == 'X' || axis == 'x' ? 0 : axis == 'Y' || axis == 'y' ? 1 : 2;
    a[index] = 1.0;
    KxdbLCS::LocalToModelVec(lcs, a);
    if (!Unit(a))
        return false;
    double F[3], FM[3], n[3];
    // The plane has to hold M, the nearest point of the click's ray and the axis. It is undefined
    // when the ray passes through M or when F lies from M along the axis; both return false with
    // frame unchanged.
    Foot(M, rayPoint, rayDir, F);
    Sub(FM, F, M);
    if (Len(FM) < Tol())
        return false;
    Cross(n, FM, a);
    if (!Unit(n))
        return false;
    if (Dot(n, rayDir) > 0)
        KxScaleVector(n, -1.0, n, 3);
    Copy(frame.origin, F);
    // n is perpendicular to a, so the y axis comes out as -a. With a = (0, 1, 0) and n = (0, 0,
    // 1), x is (-1, 0, 0) and y is (0, -1, 0), and x, y and n form a right-handed frame.
    Cross(frame.xAxis, n, a);
    Cross(frame.yAxis, n, frame.xAxis);
    Copy(frame.zAxis, n);
    return true;
}

KxrPTR<KxdbORDINATEdimension> KxBuildOrdinateDim(KxdbMODEL* model, const std::vector<double>& tuples,
                                                 uint8_t axis, const KxscreenRAY& ray, KxdbLCS* lcs,
                                                 double textSize, const std::vector<double>& offsets)
{
    const size_t n = tuples.size() / 4;
    if (n == 0)
        return {};
    KxframeREC frame;
    // The middle tuple fixes one plane for all labels, index 2 of 5 for example; points off that
    // plane are reached through their depth.
    if (!KxOrdinateFrame(&tuples[4 * (n / 2)], axis, ray.point, ray.dir, lcs, frame))
        return {};
    KxrPTR<KxdbORDINATEdimension> dim(new KxdbORDINATEdimension(model));
    dim->SetLcs(lcs);
    dim->parts = 1;
    dim->further.SetGrowStep(std::max(int32_t(n) - 1, 1));
    dim->placement = KxviewMATRIX(frame, false);
    for (size_t j = 0; j < n; ++j) {
        KxdimLAYOUT L;
        KxDimOrdinateText(L, tuples[4 * j + 3], textSize, lcs != nullptr, frame);
        PlaceOrdinate(L, &tuples[4 * j]);
        // A label without an offset of its own stays at 0, on the line through the clicked
        // position.
        AddOrdinateLabel(*dim, j == 0, L, j < offsets.size() ? offsets[j] : 0.0);
    }
    return dim;
}

// ---------------------------------------------------------------------------
// Chamfer legs

namespace
{

// The frame of a leg dimension: it lies in the section plane (normal B turned toward the viewer)
// and reads left to right along the leg; the text stands on the side of N = m x D.
void SetChamferFrame(KxdimLAYOUT& L, const double* p, const double* B, const KxscreenRAY& ray)
{
    double m[3], right[3];
    KxScaleVector(m, Dot(B, ray.dir) < 0 ? 1.0 : -1.0, B, 3);
    Cross(right, ray.dir, ray.up);
    L.dirKept = Dot(p, right) > 0;
    KxScaleVector(L.dir, L.dirKept ? 1.0 : -1.0, p, 3);
    Cross(L.textUp, m, L.dir);
    Unit(L.textUp);
    // The dimension line lies on the leg itself, so there is no other side to choose. offset is
    // only the length of the ticks here.
    L.upTowardLine = true;
    if (L.offset < L.overshoot)
        L.overshoot = 0.5 * L.offset;
}

// The dimension line on the leg from the corner K to the leg end E, a short tick across the leg
// at each end.
void ChamferLegLayout(KxdbLINEARdimension& dim, KxdimLAYOUT& L, const double* E, const double* K)
{
    // p1 must be the corner, since textPos and the direction p both count from K and LayoutLine
    // measures from p1.
    Copy(L.p1, K);
    Copy(L.p2, E);
    const double* ends[2] = {E, K};
    for (int k = 0; k < 2; ++k) {
        KxwitnessREC& w = dim.witness[k];
        SetWitnessFrame(w, L, ends[k], L.textUp);
        // The tick is centred on the leg's end: with an offset of 2 it runs from -1 to 1.
        w.AppendPt(0, 0, 0);
        w.AppendPt(0, -L.offset / 2, 0);
        w.AppendPt(0, L.offset / 2, 0);
    }
    dim.witnessCount = 2;
    LayoutLine(dim, L);
}

} // namespace

KxrPTR<KxdbLINEARdimension> KxBuildChamferLegDim(KxdbMODEL* model, const double* E, const double* K,
                                                 const double* B, const KxscreenRAY& ray, KxdbLCS* lcs,
                                                 double textSize)
{
    double p[3], n[3];
    Sub(p, E, K);
    const double length = Len(p);
    Copy(n, B);
    if (length < Tol() || !Unit(p) || !Unit(n))
        return {};
    KxdimLAYOUT L;
    KxDimLengthText(L, length, textSize);
    double t = 0.0;
    const bool parallel =
        KxLineLineClosestPts(K, p, ray.point, ray.dir, true, nullptr, &t, nullptr, nullptr) != 0;
    const double e = std::max(ModelSize(), 10.0 * L.arrowLength);
    double g = 0.0;
    // The clicked place counts when the leg is not seen nearly end on (cosine up to 0.9), or when
    // it is no farther than e beyond the ends. Otherwise the text goes to E if the ray's point is
    // within one leg length of it, and else to the corner.
    if (!parallel && (std::fabs(Dot(p, ray.dir)) <= 0.9 || (-e <= t && t <= e + length)))
        g = t;
    else
        g = std::sqrt(KxSqrDistance(E, ray.point, 3)) < length ? length : 0.0;
    L.textPos = g;
    L.textInside = 0.1 * length < g && g < 0.9 * length;
    // Half the leg's length limits the ticks on a small chamfer. It has to be set before
    // SetChamferFrame, which compares the overshoot with it.
    L.offset = std::min(L.textHeight, length / 2);
    SetChamferFrame(L, p, n, ray);
    KxrPTR<KxdbLINEARdimension> dim = NewLinear(model, lcs);
    ChamferLegLayout(*dim, L, E, K);
    return dim;
}
