/*
 * Checks the analytic surface forms by themselves: their binary records, transforms, comparison,
 * evaluation by angles and the angle they sweep on a B-spline net. Record and ReadBack carry a
 * form through bytes and back, and a second write must give equal bytes. Srf and TurningNet build
 * small surfaces whose turning angle is known beforehand, which serve the sweep, normal and kind
 * tests. Comparisons read their tolerance from a size pushed first.
 */
#include "geometry/KxanalySWEEP.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxbinSTREAM.h"
#include "foundation/KxframeREC.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "foundation/KxviewMATRIX.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{

using Bytes = std::vector<std::byte>;

// A failed write is reported but the bytes are still returned, since GoogleTest's fatal assertions
// cannot be used in a function that returns a value.
Bytes Record(const KxanalySRF* f)
{
    Bytes b;
    KxbinWRITER w(b);
    EXPECT_TRUE(KxWriteAnalySrf(f, w));
    return b;
}

KxrPTR<KxanalySRF> ReadBack(const Bytes& b, size_t* left = nullptr)
{
    // left tells how many bytes were not consumed, which separates a form read to its end from one
    // that stopped early.
    KxbinREADER in(b);
    KxrPTR<KxanalySRF> f = KxReadAnalySrf(in);
    if (left)
        *left = in.Remaining();
    return f;
}

// A surface from its knots and net (3 or 4 values a point, u fastest).
KxgeomBSPLsrf* Srf(int du, int dv, const std::vector<double>& uk, const std::vector<double>& vk,
                   const std::vector<double>& net, bool rational)
{
    // nu and nv are the indices of the last poles, not counts: degree 1 with knots 0, 0, 1, 1
    // gives 4 - 1 - 2 = 1, so two poles.
    const int nu = int(uk.size()) - du - 2, nv = int(vk.size()) - dv - 2;
    auto* s = new KxgeomBSPLsrf(nu, nv, du, dv, !rational, {}, false, false, 0);
    std::memcpy(KxgeomBSPLsrf::KnotEDIT(*s, 0).Values().data(), uk.data(), sizeof(double) * uk.size());
    std::memcpy(KxgeomBSPLsrf::KnotEDIT(*s, 1).Values().data(), vk.data(), sizeof(double) * vk.size());
    // The copy is as long as net, so net must hold exactly (nu + 1) * (nv + 1) points of 3 values,
    // or 4 when rational. The caller owns the surface returned.
    std::memcpy(s->Net(), net.data(), sizeof(double) * net.size());
    return s;
}

// A net turning about the z axis through the given (x, y) points along u, two rows in v.
KxgeomBSPLsrf* TurningNet(const std::vector<std::pair<double, double>>& ring)
{
    // The whole ring is written for z = 0 and then for z = 1, because u runs fastest in the net.
    std::vector<double> net, uk;
    for (int j = 0; j < 2; ++j)
        for (auto [x, y] : ring)
            net.insert(net.end(), {x, y, double(j)});
    // Five points give the knots 0, 0, 1, 2, 3, 4, 4, so each step between neighbouring points is
    // one span.
    const int n = int(ring.size()) - 1;
    uk = {0, 0};
    for (int i = 1; i < n; ++i)
        uk.push_back(i);
    uk.insert(uk.end(), {double(n), double(n)});
    return Srf(1, 1, uk, {0, 0, 1, 1}, net, false);
}

const double kOrigin[3] = {0, 0, 0};
const double kZ[3] = {0, 0, 1};

} // namespace

TEST(KxanalySRF, RecordLengthsAndRoundTrips)
{
    // Each case creates a form and gives its length in bytes. The torus, with two radii, takes 8
    // bytes more than the sphere with one: 76 against 68.
    struct Case {
        std::function<KxanalySRF*()> make;
        size_t length;
    } cases[] = {
        {[] {
             auto* p = new Kxplane();
             p->cornerFlag = true;
             p->refDir[0] = 0;
             p->refDir[1] = 1;
             return p;
         },
         57},
        {[] {
             auto* s = new Kxsphere();
             s->radius = 2;
             s->circDir = 1;
             return s;
         },
         68},
        {[] {
             auto* t = new Kxtorus();
             t->majorRadius = 5;
             t->minorRadius = 1;
             return t;
         },
         76},
        {[] {
             auto* c = new KxcirCYLINDER();
             c->radius = 3;
             return c;
         },
         68},
        {[] {
             auto* e = new KxellCYLINDER();
             e->majorRadius = 3;
             e->minorRadius = 1;
             return e;
         },
         100},
        {[] {
             auto* k = new KxcirCONE();
             k->radius = 3;
             k->halfAngle = 0.4;
             k->axisKept = false;
             return k;
         },
         76},
        {[] {
             auto* l = new KxellCONE();
             l->majorHalfAngle = 0.4;
             return l;
         },
         116},
        {[] {
             auto* r = new KxrevolveSRF();
             r->circDir = 0;
             return r;
         },
         60},
        {[] {
             auto* x = new KxextrudeSRF();
             x->circDir = 1;
             return x;
         },
         36},
    };
    for (const Case& k : cases) {
        // The pointer takes over the raw form, so each case is released at the end of its turn.
        KxrPTR<KxanalySRF> f(k.make());
        f->flag = 0;
        const Bytes b = Record(f.get());
        EXPECT_EQ(b.size(), k.length) << f->kind;
        // Starting at 99 makes the check below fail if the count is not written.
        size_t left = 99;
        KxrPTR<KxanalySRF> back(ReadBack(b, &left));
        ASSERT_TRUE(back) << f->kind;
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(back->kind, f->kind);
        EXPECT_EQ(back->flag, 0);
        // Comparing the second record byte by byte covers what is stored without naming each
        // field, but cannot show a field the record leaves out.
        EXPECT_EQ(Record(back.get()), b);
    }
}

TEST(KxanalySRF, WhatTheRecordDoesNotHoldComesBackAsDefaults)
{
    Kxplane p;
    // The turned reference direction is lost and comes back as (1, 0), while the origin and
    // cornerFlag survive. Code that needs refDir after reading has to set it again.
    p.refDir[0] = 0;
    p.refDir[1] = 1;
    p.origin[2] = 4;
    p.cornerFlag = true;
    KxrPTR<KxanalySRF> back(ReadBack(Record(&p)));
    auto* q = dynamic_cast<Kxplane*>(back.get());
    ASSERT_TRUE(q);
    EXPECT_EQ(q->refDir[0], 1.0);
    EXPECT_EQ(q->refDir[1], 0.0);
    EXPECT_EQ(q->origin[2], 4.0);
    EXPECT_TRUE(q->cornerFlag);

    KxcirCONE cone;
    KxrPTR<KxanalySRF> c(ReadBack(Record(&cone)));
    EXPECT_FALSE(dynamic_cast<KxcirCONE*>(c.get())->reversed);
    EXPECT_TRUE(dynamic_cast<KxcirCONE*>(c.get())->axisKept);
    Kxsphere sphere;
    // A new sphere is reversed but one read back is not, so reading does not simply return the
    // constructor's values.
    EXPECT_TRUE(sphere.reversed);
    KxrPTR<KxanalySRF> s(ReadBack(Record(&sphere)));
    EXPECT_FALSE(dynamic_cast<Kxsphere*>(s.get())->reversed);

    KxextrudeSRF ex;
    // The length stays 36 with a curve attached, as it was without one. Clone drops the curve as
    // well, so a copied form needs its curve supplied again.
    ex.curve.reset(new KxgeomBSPLcrv(1, 1, true, false, {}, 0));
    const Bytes b = Record(&ex);
    EXPECT_EQ(b.size(), 36u);
    KxrPTR<KxanalySRF> e(ReadBack(b));
    EXPECT_FALSE(dynamic_cast<KxextrudeSRF*>(e.get())->curve);
    KxrPTR<KxanalySRF> clone(ex.Clone());
    EXPECT_FALSE(dynamic_cast<KxextrudeSRF*>(clone.get())->curve);
}

TEST(KxanalySRF, NoFormAndUnknownKindsConsumeOnlyTheKind)
{
    const Bytes none = Record(nullptr);
    ASSERT_EQ(none.size(), 4u);
    size_t left = 9;
    EXPECT_EQ(ReadBack(none, &left), nullptr);
    EXPECT_EQ(left, 0u);
    Bytes odd = Record(nullptr);
    // An unknown kind tells nothing about its length, so the reader stops after the 4 bytes of the
    // kind: 12 - 4 = 8 bytes are left for the caller.
    odd[0] = std::byte{7};
    odd.resize(12);
    EXPECT_EQ(ReadBack(odd, &left), nullptr);
    EXPECT_EQ(left, 8u);
    // A record cut short fails the reader.
    Kxtorus t;
    // One byte is missing from the torus. A null result alone can also mean that no form was
    // stored, so FailedP is what marks the short record.
    Bytes cut = Record(&t);
    cut.resize(cut.size() - 1);
    KxbinREADER in(cut);
    EXPECT_EQ(KxReadAnalySrf(in), nullptr);
    EXPECT_TRUE(in.FailedP());
}

TEST(KxanalySRF, TransformsKeepOrScaleLengths)
{
    Kxsphere s;
    s.radius = 2;
    Kxtorus t;
    t.majorRadius = 5;
    t.minorRadius = 1;
    KxcirCONE k;
    k.radius = 1;
    k.halfAngle = 0.5;
    const double axis[3] = {0.6, 0.8, 0};
    // The radii are compared exactly after the rotation: they must be left alone, since
    // multiplying by a computed factor close to 1 could change the last bits.
    KxviewMATRIX rot(kOrigin, axis, 1.1);
    s.Transform(rot);
    t.Transform(rot);
    k.Transform(rot);
    EXPECT_EQ(s.radius, 2.0);
    EXPECT_EQ(t.majorRadius, 5.0);
    EXPECT_EQ(k.radius, 1.0);
    // An even scale by 2 doubles radii, while the cone's half angle, having no length, stays 0.5.
    KxviewMATRIX twice(KxSCALE, 2, 2, 2);
    s.Transform(twice);
    t.Transform(twice);
    k.Transform(twice);
    EXPECT_DOUBLE_EQ(s.radius, 4.0);
    EXPECT_DOUBLE_EQ(t.minorRadius, 2.0);
    EXPECT_DOUBLE_EQ(k.radius, 2.0);
    EXPECT_EQ(k.halfAngle, 0.5);
    KxcirCYLINDER c;
    c.radius = 1;
    // The factors across the z axis are 2 and 1. The radius becomes their geometric mean, sqrt(2 *
    // 1) = 1.414, because a circular form cannot hold the ellipse that results.
    KxviewMATRIX stretch(KxSCALE, 2, 1, 1);
    c.Transform(stretch);
    EXPECT_DOUBLE_EQ(c.radius, std::sqrt(2.0));
    Kxplane p;
    KxviewMATRIX move(0.0, 0.0, 3.0);
    p.Transform(move);
    EXPECT_EQ(p.origin[2], 3.0);
    EXPECT_EQ(p.normal[2], 1.0);
}

TEST(KxanalySRF, LimitApexDistance)
{
    KxcirCONE k;
    k.halfAngle = KxPI / 4;
    // At 45 degrees the apex is as far from the base point as the radius is large, 0.05, which is
    // under the limit of 0.1. The base moves back by 0.05 and the radius grows to 0.1, so the apex
    // stays at z = 0.05 and the cone itself is unchanged.
    k.radius = 0.05;
    k.LimitApexDist();
    EXPECT_NEAR(k.basePt[2], -0.05, 1e-15);
    EXPECT_NEAR(k.radius, 0.1, 1e-15);
    double apex[3];
    k.Apex(apex);
    EXPECT_NEAR(apex[2], 0.05, 1e-15);
    KxcirCONE wide;
    wide.halfAngle = KxPI / 4;
    // Here the distance is already 0.2, so nothing moves; exact comparison shows that the values
    // are not computed anew.
    wide.radius = 0.2;
    wide.LimitApexDist();
    EXPECT_EQ(wide.radius, 0.2);
    EXPECT_EQ(wide.basePt[2], 0.0);
}

TEST(KxanalySRF, SweepAnglesOfRows)
{
    const double r = 1.0;
    // Four steps of 45 degrees make half a turn from +x through +y to -x. The gap is the other
    // half, with its middle at -y, so down lies in it and up does not.
    KxrPTR<KxgeomBSPLsrf> half(TurningNet({{r, 0}, {r, r}, {0, r}, {-r, r}, {-r, 0}}));
    double s[3];
    EXPECT_NEAR(KxSweepAngleOfRow(0, kOrigin, kZ, *half, s), KxPI, 1e-15);
    EXPECT_EQ(s[0], 1.0);
    double gap[3];
    KxSweepGapMidDir(0, kOrigin, kZ, *half, gap);
    EXPECT_NEAR(gap[0], 0.0, 1e-15);
    EXPECT_NEAR(gap[1], -1.0, 1e-15);
    const double down[3] = {0, -1, 0}, up[3] = {0, 1, 0};
    EXPECT_TRUE(KxDirInSweepGapP(0, kOrigin, kZ, *half, down));
    EXPECT_FALSE(KxDirInSweepGapP(0, kOrigin, kZ, *half, up));

    KxrPTR<KxgeomBSPLsrf> full(
        TurningNet({{r, 0}, {r, r}, {0, r}, {-r, r}, {-r, 0}, {-r, -r}, {0, -r}, {r, -r}, {r, 0}}));
    // Eight steps of 45 degrees must give exactly KxTWO_PI, so that callers can test for a full
    // turn by equality.
    EXPECT_EQ(KxSweepAngleOfRow(0, kOrigin, kZ, *full, s), KxTWO_PI);
    KxrevolveSRF rev;
    rev.circDir = 0;
    EXPECT_EQ(rev.SweepAngle(*full), KxTWO_PI);
    EXPECT_FALSE(rev.TooWideP(*full));
    // Just short of a full turn counts as one; a clockwise full turn stays negative.
    const double a = KxTWO_PI - 0.00005;
    KxrPTR<KxgeomBSPLsrf> almost(TurningNet({{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {std::cos(a), std::sin(a)}}));
    EXPECT_EQ(KxSweepAngleOfRow(0, kOrigin, kZ, *almost, s), KxTWO_PI);
    // The clockwise turn is compared within a tolerance; the exact value is expected just for the
    // forward direction.
    KxrPTR<KxgeomBSPLsrf> back(TurningNet({{1, 0}, {0, -1}, {-1, 0}, {0, 1}, {1, 0}}));
    EXPECT_NEAR(KxSweepAngleOfRow(0, kOrigin, kZ, *back, s), -KxTWO_PI, 1e-15);
    // Every first point on the axis: a full turn.
    KxrPTR<KxgeomBSPLsrf> onAxis(TurningNet({{0, 0}, {1, 0}}));
    EXPECT_EQ(KxSweepAngleOfRow(0, kOrigin, kZ, *onAxis, s), KxTWO_PI);
}

TEST(KxanalySRF, RowNormalsAndCurveDirections)
{
    // Turning from +x to +y about z is counterclockwise, so the normal points along +z.
    KxrPTR<KxgeomBSPLsrf> quarter(TurningNet({{1, 0}, {0, 1}}));
    double n[3];
    KxrevolveSRF::GetRevCirCtlptCrvNormal(*quarter, 0, 1, kOrigin, kZ, n);
    EXPECT_EQ(n[2], 1.0);
    KxgeomBSPLcrv flat(2, 1, true, false, {}, 0);
    // The points all have z = 5, so the curve has no extent along z, and that still counts as
    // being in the axis direction. Only the vector (-1, 0, 0), against which the curve runs
    // backwards, gives false.
    const double pts[9] = {0, 0, 5, 1, 0, 5, 1, 1, 5};
    std::memcpy(flat.Ctlpts(), pts, sizeof pts);
    EXPECT_TRUE(KxrevolveSRF::CrvInAxisDirP(flat, kZ));
    const double down[3] = {1, 0, 0};
    EXPECT_TRUE(KxrevolveSRF::CrvInAxisDirP(flat, down));
    const double left[3] = {-1, 0, 0};
    EXPECT_FALSE(KxrevolveSRF::CrvInAxisDirP(flat, left));
}

TEST(KxanalySRF, AccessorsAndKindFits)
{
    Kxplane p;
    const double* o = kOrigin;
    const double* d = kZ;
    // A plane has no axis to offer: the call returns false and o keeps the value it had, so the
    // result must be tested before the pointers are used.
    EXPECT_FALSE(p.OriginAndDirPtrs(o, d));
    EXPECT_EQ(o, kOrigin);
    Kxsphere s;
    ASSERT_TRUE(s.OriginAndDirPtrs(o, d));
    // The pointers lead into the sphere itself and are good only as long as it lives.
    EXPECT_EQ(o, s.centre);
    EXPECT_EQ(p.CircularDir(), -1);
    s.circDir = 0;
    s.SwapCircularDir();
    EXPECT_EQ(s.CircularDir(), 1);
    // Exchanging directions leaves the plane's -1 alone, whereas the sphere's 0 becomes 1.
    p.SwapCircularDir();
    EXPECT_EQ(p.CircularDir(), -1);

    KxrPTR<KxgeomBSPLsrf> srf(TurningNet({{1, 0}, {0, 1}}));
    EXPECT_TRUE(p.FitsSrfKindP(*srf));
    // A sphere form is rejected on a surface marked as a cone but accepted on one marked as a
    // revolution; for a plane form the revolution is rejected.
    srf->kind = KxgeomBSPLsrf::KIND_CONE;
    EXPECT_FALSE(s.FitsSrfKindP(*srf));
    srf->kind = KxgeomBSPLsrf::KIND_REVOLUTION;
    EXPECT_TRUE(s.FitsSrfKindP(*srf));
    EXPECT_FALSE(p.FitsSrfKindP(*srf));

    KxframeREC frame{{1, 2, 3}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    Kxplane fp(frame);
    EXPECT_EQ(fp.flag, 1);
    EXPECT_TRUE(fp.cornerFlag);
    // The frame's second vector, (0, 1, 0), becomes the reference direction.
    EXPECT_EQ(fp.refDir[1], 1.0);
}

TEST(KxanalySRF, SameSurfaceTests)
{
    Kxtolerances tol;
    // The size must be pushed first, because the tolerance read on the next line belongs to it.
    tol.PushSize(1.0);
    const double t = tol.AbsTol();

    Kxtorus a, b;
    a.majorRadius = b.majorRadius = 4;
    a.minorRadius = b.minorRadius = 1;
    b.axis[0] = 1;
    b.axis[2] = 0;
    EXPECT_TRUE(a.SameSrfP(b, tol, 0));
    Kxsphere s1, s2;
    s1.radius = s2.radius = 2;
    // Turning a sphere's axis around does not change its shape, so the forms agree even with
    // option 0.
    s2.axis[2] = -1;
    EXPECT_TRUE(s1.SameSrfP(s2, tol, 0));
    EXPECT_FALSE(s1.SameSrfP(a, tol, 0));

    Kxplane p1, p2;
    // Opposite normals agree only with option 1. The origin is then moved by twice the tolerance
    // along the normal, which no option excuses.
    p2.normal[2] = -1;
    EXPECT_FALSE(p1.SameSrfP(p2, tol, 0));
    EXPECT_TRUE(p1.SameSrfP(p2, tol, 1));
    p2.origin[2] = 2 * t;
    EXPECT_FALSE(p1.SameSrfP(p2, tol, 1));

    KxcirCYLINDER c1, c2;
    // Radius 0 against t makes the difference exactly t without rounding, which shows that the
    // limit itself still counts as equal.
    c1.radius = 0;
    c2.radius = t;
    EXPECT_TRUE(c1.SameSrfP(c2, tol, 0));
    c2.radius = 2 * t;
    EXPECT_FALSE(c1.SameSrfP(c2, tol, 0));

    KxcirCONE k1, k2;
    k1.radius = k2.radius = 1;
    k1.halfAngle = k2.halfAngle = 0.5;
    EXPECT_TRUE(k1.SameSrfP(k2, tol, 0));
    // The apex lies radius / tan(0.5) from the base point, so it moves from about 1.83 to 2.75
    // although the axis and angle are the same.
    k2.radius = 1.5; // same axis, different apex
    EXPECT_FALSE(k1.SameSrfP(k2, tol, 0));

    KxrevolveSRF rev;
    // This form, with no profile set, is not the same even as itself, so false from it does not
    // prove that two surfaces differ.
    EXPECT_FALSE(rev.SameSrfP(rev, tol, 0));
}

TEST(KxanalySRF, EvaluationByAngles)
{
    const double X[3] = {1, 0, 0};
    Kxsphere s;
    s.radius = 2;
    // The first angle turns about the axis from X and the second leaves the equator: a quarter
    // turn at height 0 gives (0, 2, 0), with the normal along +y.
    const double ang[2] = {KxPI / 2, 0};
    double p[3], n[3];
    s.EvalAngles(ang, X, p, n);
    EXPECT_NEAR(p[1], 2.0, 1e-15);
    EXPECT_NEAR(n[1], 1.0, 1e-15);
    Kxtorus t;
    t.majorRadius = 5;
    t.minorRadius = 1;
    // A quarter turn round the tube leads to its top, 5 from the axis and 1 above the centre. The
    // normal is not wanted here, so null is passed.
    const double top[2] = {0, KxPI / 2};
    t.EvalAngles(top, X, p, nullptr);
    EXPECT_NEAR(p[0], 5.0, 1e-15);
    EXPECT_NEAR(p[2], 1.0, 1e-15);
    KxcirCYLINDER c;
    // The cylinder has no evaluation by angles and leaves p alone; the 7 would be overwritten
    // otherwise.
    p[0] = 7;
    c.EvalAngles(ang, X, p, n);
    EXPECT_EQ(p[0], 7.0);
}

TEST(KxanalySRF, SnapRulingRowOfARationalConePatch)
{
    // This is cos(45 degrees), the middle weight that makes a quadratic quarter arc an exact
    // circle. The net below holds coordinates already multiplied by it.
    const double w = std::sqrt(2.0) / 2;
    // u: quarter circle of radius 2 at z = 0 (row 0) and radius 1 at z = 1 (row 1).
    std::vector<double> net = {2, 0, 0, 1, 2 * w, 2 * w, 0, w, 0, 2, 0, 1,
                               1, 0, 1, 1, w,     w,     w, w, 0, 1, 1, 1};
    KxrPTR<KxgeomBSPLsrf> srf(Srf(2, 1, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1}, net, true));
    KxcirCONE k;
    k.circDir = 0;
    k.reversed = false; // row 1 is snapped
    // The radius falls from 2 at z = 0 to 1 at z = 1, so the rulings meet at (0, 0, 2). Row 1 is
    // expected to move there, and its middle pole is checked after division by its weight.
    k.basePt[2] = 2;
    ASSERT_TRUE(k.SnapRulingRow(*srf));
    double p[3];
    srf->GetCtlpt(1, 1, p);
    EXPECT_NEAR(p[2], 2.0, 1e-15);
    EXPECT_NEAR(p[0], 0.0, 1e-15);
    // The pole below it in row 0 keeps weight 1, so the two ends of this ruling no longer have
    // equal weights and the snap is refused.
    srf->Ctlpt(0, 1)[3] = 0.5; // weights now disagree
    EXPECT_FALSE(k.SnapRulingRow(*srf));
    KxrPTR<KxbsplOFFSET> off(new KxbsplOFFSET(*srf, 1.0));
    EXPECT_FALSE(k.SnapRulingRow(*off));
}

TEST(KxanalySRF, AxesOfEllipticFormsAndConesCountWithTheirSense)
{
    // Elliptic cylinders and both cones compare their axes signed whatever the
    // options say; the major directions of the elliptic forms are not compared.
    Kxtolerances tol;
    tol.PushSize(1.0);
    // mx of 1 or 0 gives the major direction (1, 0) or (0, 1), both of unit length and across the
    // axis, while az of 1 or -1 sets the sense of the axis.
    auto ellCyl = [](double az, double mx) {
        auto* e = new KxellCYLINDER();
        e->majorRadius = 3;
        e->minorRadius = 2;
        e->axis[2] = az;
        e->majorDir[0] = mx;
        e->majorDir[1] = 1 - std::fabs(mx);
        return e;
    };
    auto ellCone = [](double az, double mx) {
        auto* l = new KxellCONE();
        l->majorRadius = 3;
        l->minorRadius = 2;
        l->majorHalfAngle = 0.4;
        l->minorHalfAngle = 0.3;
        l->axis[2] = az;
        l->majorDir[0] = mx;
        l->majorDir[1] = 1 - std::fabs(mx);
        return l;
    };
    // The second argument is ignored so that all three makers share one signature; for the
    // circular cone, turned is therefore equal to a.
    auto cirCone = [](double az, double) {
        auto* k = new KxcirCONE();
        k->radius = 1;
        k->halfAngle = 0.5;
        k->axis[2] = az;
        return k;
    };
    struct Case {
        const char* name;
        std::function<KxanalySRF*(double, double)> make;
    } cases[] = {{"elliptic cylinder", ellCyl}, {"elliptic cone", ellCone}, {"circular cone", cirCone}};
    for (const Case& c : cases) {
        KxrPTR<KxanalySRF> a(c.make(1.0, 1.0));
        KxrPTR<KxanalySRF> turned(c.make(1.0, 0.0)); // other major direction
        KxrPTR<KxanalySRF> flipped(c.make(-1.0, 1.0));
        // With radii 3 and 2 a major direction turned by 90 degrees is another ellipse, so a true
        // result says nothing about how the ellipses are turned.
        EXPECT_TRUE(a->SameSrfP(*turned, tol, 0)) << c.name;
        EXPECT_FALSE(a->SameSrfP(*flipped, tol, 0)) << c.name;
        EXPECT_FALSE(a->SameSrfP(*flipped, tol, 1)) << c.name;
    }
    // A circular cylinder reads bit 0 of the options: opposite axes then agree.
    KxcirCYLINDER up, down;
    up.radius = down.radius = 2;
    down.axis[2] = -1;
    EXPECT_FALSE(up.SameSrfP(down, tol, 0));
    EXPECT_TRUE(up.SameSrfP(down, tol, 1));
}

TEST(KxanalySRF, AnUnknownDirectionIndexSurvivesExchangeAndRecord)
{
    // -1 exchanged gives 2; the record keeps it, so writing again gives the same bytes.
    Kxsphere s;
    s.radius = 1;
    // The exchange is 1 - d: -1 becomes 2, and a second exchange gives 1 - 2 = -1 again. Code that
    // tests for an unknown direction has to expect 2 as well as -1.
    s.SwapCircularDir();
    EXPECT_EQ(s.CircularDir(), 2);
    const Bytes b = Record(&s);
    KxrPTR<KxanalySRF> back(ReadBack(b));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->CircularDir(), 2);
    EXPECT_EQ(Record(back.get()), b);
    back->SwapCircularDir();
    EXPECT_EQ(back->CircularDir(), -1);
}
