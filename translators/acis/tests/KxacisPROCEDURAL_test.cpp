// Procedural ACIS geometry without a stored approximation the reader can take as it is: helix
// edges approximated between their parameters (checked against the exact helix) and rolling-ball
// blends rebuilt with exact circular sections of the ball.
#include "translators/acis/KxacisBLEND.h"
#include "translators/acis/KxacisEXPORT.h"
#include "translators/acis/KxacisHELIX.h"
#include "translators/acis/KxacisIMPORT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/tests/KxtestSUPPORT.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "kernel/KxacisAPI.h"
#include "kernel/KxacisDOC.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace
{

using Vec = std::array<double, 3>;
constexpr double kPi = std::numbers::pi;

std::string Num(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}
std::string Nums(const Vec& v)
{
    return Num(v[0]) + " " + Num(v[1]) + " " + Num(v[2]);
}

// A free edge on a helix record from parameter t0 to t1 (forward), or from -t1 to -t0 of the
// curve (reversed), with its vertices where the helix has them.
std::string HelixEdgeFile(const KxacisHELIXdef& h, double t0, double t1, bool reversed)
{
    const double c0 = reversed ? -t0 : t0, c1 = reversed ? -t1 : t1;
    return std::string("700 0 1 0\n4 Test 8 ACIS 7.0 4 date\n1 1e-06 1e-10\n") + "edge $-1 -1 $-1 $1 " +
           Num(t0) + " $2 " + Num(t1) + " $-1 $3 " + (reversed ? "reversed" : "forward") +
           " @7 unknown #\n"
           "vertex $-1 -1 $-1 $-1 $4 #\n"
           "vertex $-1 -1 $-1 $-1 $5 #\n"
           "helix-curve $-1 -1 $-1 " +
           Nums(h.root) + " " + Nums(h.axis) + " " + Nums(h.start) + " " + Num(h.pitch) + " " + Num(h.taper) +
           " " + Num(h.scale) + " " + (h.rightHanded ? "right_handed" : "left_handed") +
           " I I #\n"
           "point $-1 -1 $-1 " +
           Nums(KxAcisHelixPoint(h, c0)) + " #\npoint $-1 -1 $-1 " + Nums(KxAcisHelixPoint(h, c1)) +
           " #\nEnd-of-ACIS-data\n";
}

// The largest distance of the curve's points from the exact helix: each point compared with the
// helix point of the same height whose turn is nearest.
double HelixStray(const KxgeomBSPLcrv& crv, const KxacisHELIXdef& h)
{
    const double al = std::hypot(h.axis[0], h.axis[1], h.axis[2]);
    const Vec A{h.axis[0] / al, h.axis[1] / al, h.axis[2] / al};
    double worst = 0;
    const int samples = 400;
    for (int i = 0; i <= samples; ++i) {
        double p[3];
        crv.EvalDerivs(crv.RangeStart() + i * (crv.RangeEnd() - crv.RangeStart()) / samples, 0, p, false,
                       false);
        const Vec d{p[0] - h.root[0], p[1] - h.root[1], p[2] - h.root[2]};
        const double height = d[0] * A[0] + d[1] * A[1] + d[2] * A[2];
        // Height gives the parameter: t = height * 2 pi c / pitch.
        const double t = height * 2 * kPi * h.scale / h.pitch;
        // The nearest helix point within a twentieth of a radian, coarse then fine.
        double best = HUGE_VAL, at = 0;
        for (double step = 0.001, from = -0.05, to = 0.05; step > 1e-8; step /= 50) {
            for (double dt = from; dt <= to; dt += step) {
                const Vec q = KxAcisHelixPoint(h, t + dt * h.scale);
                const double d = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
                if (d < best) {
                    best = d;
                    at = dt;
                }
            }
            from = at - step;
            to = at + step;
        }
        worst = std::max(worst, best);
    }
    return worst;
}

class AcisHelix : public KxmsgCAPTUREtest
{
};

TEST_F(AcisHelix, HelixEdgesFollowTheExactHelix)
{
    const struct {
        const char* name;
        KxacisHELIXdef h;
        double t0, t1;
        bool reversed;
        double stray; // largest distance allowed from the exact helix
    } cases[] = {
        // Two turns of pitch 10 about z, radius 5.
        {"right", {{0, 0, 0}, {0, 0, 1}, {5, 0, 0}, 10, 0, 1, true}, 0, 4 * kPi, false, 1e-4},
        {"left", {{0, 0, 0}, {0, 0, 1}, {5, 0, 0}, 10, 0, 1, false}, 0, 3 * kPi, false, 1e-4},
        // An axis off the origin and tilted, a part of a turn, a parameter scale.
        {"tilted", {{1, 2, 3}, {1, 1, 1}, {0, 4, -4}, 3, 0, 2, true}, 1, 9, false, 1e-4},
        {"reversed", {{0, 0, 0}, {0, 0, 1}, {5, 0, 0}, 10, 0, 1, true}, 0, 4 * kPi, true, 1e-4},
        // A falling helix (negative pitch).
        {"falling", {{0, 0, 0}, {0, 0, 1}, {5, 0, 0}, -4, 0, 1, true}, 0, 5 * kPi, false, 1e-4},
        // Tapered: the radius grows 1 a turn; checked and refined against the exact helix.
        {"tapered", {{0, 0, 0}, {0, 0, 1}, {5, 0, 0}, 10, 1, 1, true}, 0, 4 * kPi, false, 5e-4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
        std::vector<KxrPTR<KxdbTOPent>> out;
        KxacisIMPORTinfo info;
        ASSERT_TRUE(KxAcisImportBytes(*model, HelixEdgeFile(c.h, c.t0, c.t1, c.reversed), out, info));
        ASSERT_EQ(out.size(), 1u);
        auto* crv = dynamic_cast<KxdbTOPbsplCRV*>(out[0].get());
        ASSERT_NE(crv, nullptr);
        const KxgeomBSPLcrv& g = *crv->Crv();
        const double stray = HelixStray(g, c.h);
        std::printf("[ HELIX ] %s: %d control points, stray %.3g\n", c.name, g.N() + 1, stray);
        EXPECT_LT(stray, c.stray);
        // The curve runs from the edge's start vertex to its end vertex.
        double s[3], e[3];
        g.StartPt(s);
        g.EndPt(e);
        const Vec S = KxAcisHelixPoint(c.h, c.reversed ? -c.t0 : c.t0);
        const Vec E = KxAcisHelixPoint(c.h, c.reversed ? -c.t1 : c.t1);
        ExpectVec(s, {S[0], S[1], S[2]}, 1e-9);
        ExpectVec(e, {E[0], E[1], E[2]}, 1e-9);
    }
    EXPECT_TRUE(pane.lines.empty());
}

TEST_F(AcisHelix, TheApproximationClimbsOnePitchATurnInArcsOfAQuarterPi)
{
    const KxacisHELIXdef h{{0, 0, 0}, {0, 0, 1}, {5, 0, 0}, 10, 0, 1, true};
    std::string why;
    KxrPTR<KxgeomBSPLcrv> c = KxAcisHelixCrv(h, 0, 4 * kPi, false, why);
    ASSERT_TRUE(c) << why;
    EXPECT_EQ(c->Degree(), 3);
    EXPECT_FALSE(c->NonrationalP());
    // At the default accuracy two turns of pi/4 arcs: 16 segments of three control points each.
    EXPECT_EQ(c->N(), 3 * 16);
    EXPECT_DOUBLE_EQ(c->RangeStart(), 0);
    EXPECT_DOUBLE_EQ(c->RangeEnd(), 4 * kPi);
    // Every segment end lies on the helix at the rise of its angle.
    for (int k = 0; k <= 16; ++k) {
        double p[3];
        c->GetCtlpt(3 * k, p);
        EXPECT_NEAR(p[2], 10.0 * k / 8, 1e-9) << k;
        EXPECT_NEAR(std::hypot(p[0], p[1]), 5, 1e-9) << k;
    }
}

// A tapered helix is checked against the exact one and its straying segments split: at a tight
// accuracy the approximation gets more segments and comes closer.
TEST_F(AcisHelix, ATaperedHelixIsRefinedWhereItStrays)
{
    const KxacisHELIXdef h{{0, 0, 0}, {0, 0, 1}, {5, 0, 0}, 10, 2, 1, true};
    std::string why;
    KxrPTR<KxgeomBSPLcrv> coarse = KxAcisHelixCrv(h, 0, 4 * kPi, false, why);
    ASSERT_TRUE(coarse) << why;
    Kxtolerances& tol = KxGetTolerances();
    tol.PushCompAcc(1e-7);
    KxrPTR<KxgeomBSPLcrv> fine = KxAcisHelixCrv(h, 0, 4 * kPi, false, why);
    tol.PopCompAcc();
    ASSERT_TRUE(fine) << why;
    const double coarseStray = HelixStray(*coarse, h), fineStray = HelixStray(*fine, h);
    std::printf("[ HELIX ] tapered: %d control points, stray %.3g; tight: %d, stray %.3g\n", coarse->N() + 1,
                coarseStray, fine->N() + 1, fineStray);
    EXPECT_GT(fine->N(), coarse->N());
    EXPECT_LT(fineStray, 0.25 * coarseStray);
}

TEST_F(AcisHelix, AHelixWithZeroOrTinyPitchIsRefused)
{
    const struct {
        const char* name;
        double pitch, scale;
        Vec start;
    } cases[] = {
        {"zero pitch", 0, 1, {5, 0, 0}},
        {"tiny pitch", 1e-9, 1, {5, 0, 0}},
        {"no radius", 10, 1, {0, 0, 3}},
        {"no parameter scale", 10, 0, {5, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pane.lines.clear();
        KxacisHELIXdef h{{0, 0, 0}, {0, 0, 1}, c.start, c.pitch, 0, c.scale, true};
        auto model = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
        std::vector<KxrPTR<KxdbTOPent>> out;
        KxacisIMPORTinfo info;
        // The vertices where a sound helix would put them.
        KxacisHELIXdef shape = h;
        shape.pitch = 10;
        shape.scale = 1;
        shape.start = {5, 0, 0};
        std::string file = HelixEdgeFile(shape, 0, 2 * kPi, false);
        const std::string sound = Num(10) + " " + Num(0) + " " + Num(1) + " right_handed";
        const std::string bad = Num(c.pitch) + " " + Num(0) + " " + Num(c.scale) + " right_handed";
        file.replace(file.find(sound), sound.size(), bad);
        if (c.start[2] != 0) {
            const std::string from = Nums({5, 0, 0}) + " " + Num(10);
            file.replace(file.find(from), from.size(), Nums(c.start) + " " + Num(10));
        }
        ASSERT_TRUE(KxAcisImportBytes(*model, file, out, info));
        EXPECT_TRUE(out.empty());
        // Named where: the helix record, then the edge left out.
        ASSERT_GE(pane.lines.size(), 1u);
        EXPECT_NE(pane.lines[0].find(u"ACIS record 3"), std::u16string::npos);
    }
    // Too many turns for one edge: refused rather than a curve of millions of points.
    const KxacisHELIXdef h{{0, 0, 0}, {0, 0, 1}, {5, 0, 0}, 1e-3, 0, 1, true};
    std::string why;
    EXPECT_FALSE(KxAcisHelixCrv(h, 0, 1e6, false, why));
    EXPECT_FALSE(why.empty());
}

TEST_F(AcisHelix, AHelixRecordSurvivesRestoreAndSave)
{
    const KxacisHELIXdef h{{0, 0, 0}, {0, 0, 1}, {5, 0, 0}, 10, 0, 1, true};
    const std::string file = HelixEdgeFile(h, 0, 2 * kPi, false);
    KxacisDOC doc;
    ASSERT_TRUE(KxAcisRestore(doc, file));
    // The layer keeps the record whole (and says so); the reader reads it without a word.
    ASSERT_EQ(doc.notes.size(), 1u);
    EXPECT_EQ(doc.notes[0].record, 3);
    for (const std::string& bytes : {KxAcisSaveSat(doc), KxAcisSaveSab(doc)}) {
        auto model = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
        std::vector<KxrPTR<KxdbTOPent>> out;
        KxacisIMPORTinfo info;
        ASSERT_TRUE(KxAcisImportBytes(*model, bytes, out, info));
        ASSERT_EQ(out.size(), 1u);
        auto* crv = dynamic_cast<KxdbTOPbsplCRV*>(out[0].get());
        ASSERT_NE(crv, nullptr);
        EXPECT_LT(HelixStray(*crv->Crv(), h), 1e-4);
    }
    EXPECT_TRUE(pane.lines.empty());
}

// A wire body whose edge lies on a helix, placed by a transform (turned a quarter about z, moved
// and scaled): the helix is approximated where the transform puts it, as the vertices are.
TEST_F(AcisHelix, AHelixOfAPlacedBodyIsPlacedWithIt)
{
    const KxacisHELIXdef h{{0, 0, 0}, {0, 0, 1}, {5, 0, 0}, 10, 0, 1, true};
    auto model = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
    const double o[3] = {0, 0, 0}, p[3] = {1, 0, 0};
    new KxdbTOPbsplCRV(KxBsplLineSeg(o, p, 1, 3).get(), model.get());
    KxacisDOC doc;
    KxAcisStartExportDoc(doc, 1.0, 700);
    KxacisWRITTEN written;
    KxDbToAcis(doc, *model, nullptr, KxacisEXPORToptions{700, false}, written);
    ASSERT_EQ(doc.top.size(), 1u);
    auto* body = KxAcisAs<KxacisBODY>(doc.top[0]);
    ASSERT_NE(body, nullptr);
    std::vector<KxacisEDGE*> edges = KxAcisGetEdges(doc, body);
    ASSERT_EQ(edges.size(), 1u);
    KxacisEDGE* edge = edges[0];
    // The edge's curve becomes a helix record, its vertices the helix's ends.
    KxacisENTITY* helix = doc.Create("helix-curve");
    ASSERT_NE(helix, nullptr);
    helix->tail = {KxacisTOKEN::MakePtr(nullptr), KxacisTOKEN::MakeInt(-1), KxacisTOKEN::MakePtr(nullptr)};
    for (double v : {0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 5.0, 0.0, 0.0, 10.0, 0.0, 1.0})
        helix->tail.push_back(KxacisTOKEN::MakeReal(v));
    for (const char* w : {"right_handed", "I", "I"})
        helix->tail.push_back(KxacisTOKEN::MakeWord(w));
    edge->curve = helix;
    edge->startParam = 0;
    edge->endParam = 3 * kPi;
    KxAcisAs<KxacisPOINT>(KxAcisAs<KxacisVERTEX>(edge->start)->point)->p = KxAcisHelixPoint(h, 0);
    KxAcisAs<KxacisPOINT>(KxAcisAs<KxacisVERTEX>(edge->end)->point)->p = KxAcisHelixPoint(h, 3 * kPi);
    auto* t = doc.Create<KxacisTRANSFORM>("transform");
    ASSERT_NE(t, nullptr);
    // Rows are the images of the axes: x to y, y to -x.
    t->m = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    t->t = {10, 0, 0};
    t->scale = 2;
    t->rotate = true;
    body->transform = t;
    // The helix as the transform places it.
    KxacisHELIXdef placed = h;
    placed.root = {10, 0, 0};
    placed.start = {0, 10, 0};
    placed.pitch = 20;
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "SAB" : "SAT");
        auto back = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
        std::vector<KxrPTR<KxdbTOPent>> out;
        KxacisIMPORTinfo info;
        ASSERT_TRUE(KxAcisImportBytes(*back, binary ? KxAcisSaveSab(doc) : KxAcisSaveSat(doc), out, info));
        ASSERT_EQ(out.size(), 1u);
        auto* crv = dynamic_cast<KxdbTOPbsplCRV*>(out[0].get());
        ASSERT_NE(crv, nullptr);
        EXPECT_LT(HelixStray(*crv->Crv(), placed), 2e-4);
    }
    EXPECT_TRUE(pane.lines.empty());
}

// ---------------------------------------------------------------- rolling-ball blends

// A fillet of radius r between the planes x = 0 and y = 0 along z from 0 to 10: its sections are
// quarter circles about (r, r, z) from (0, r, z) to (r, 0, z), each stored as the usual cubic
// (handles 0.5523 r long, about 2.7e-4 r off the circle), two pieces along z with a double
// knot between.
KxrPTR<KxgeomBSPLsrf> FilletApprox(double r)
{
    const double k = 4.0 / 3.0 * std::tan(kPi / 8) * r;
    const double row[4][2] = {{0, r}, {0, r - k}, {r - k, 0}, {r, 0}};
    // Along v z = 10 v: the control points at the knots' averages, a double knot at 0.5.
    const double zs[6] = {0, 10.0 / 6, 10.0 / 3, 20.0 / 3, 50.0 / 6, 10};
    KxrPTR<KxgeomBSPLsrf> s(
        new KxgeomBSPLsrf(3, 5, 3, 3, true, {}, false, false, KxgeomBSPLsrf::KIND_GENERAL));
    const double uk[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    const double vk[10] = {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1};
    std::copy(uk, uk + 8, s->Knots(0).knots);
    std::copy(vk, vk + 10, s->Knots(1).knots);
    for (int j = 0; j <= 5; ++j)
        for (int i = 0; i <= 3; ++i) {
            double* q = s->Ctlpt(i, j);
            q[0] = row[i][0];
            q[1] = row[i][1];
            q[2] = zs[j];
        }
    s->ClearBreakpoints();
    s->ClearCaches();
    return s;
}

// The largest distance of the surface's points from the fillet's axis minus the radius.
double RadialStray(const KxgeomBSPLsrf& s, double r)
{
    double worst = 0;
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            const double u = s.RangeStart(0) + i * (s.RangeEnd(0) - s.RangeStart(0)) / 20;
            const double v = s.RangeStart(1) + j * (s.RangeEnd(1) - s.RangeStart(1)) / 20;
            double p[9];
            s.EvalDerivs(u, v, 0, p, nullptr, false);
            worst = std::max(worst, std::fabs(std::hypot(p[0] - r, p[1] - r) - r));
        }
    return worst;
}

TEST(AcisBlend, ARollingBallBlendGetsExactSectionsOfItsBall)
{
    const double r = 2;
    KxrPTR<KxgeomBSPLsrf> approx = FilletApprox(r);
    ASSERT_TRUE(approx->ValidP());
    EXPECT_GT(RadialStray(*approx, r), 1e-4);
    EXPECT_NEAR(KxRbBlendRadius(*approx), r, 1e-12);
    KxrPTR<KxgeomBSPLsrf> exact = KxRbBlendApprox(*approx, r);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->Knots(0).degree, 2);
    EXPECT_EQ(exact->Knots(1).degree, 3);
    EXPECT_FALSE(exact->NonrationalP());
    EXPECT_LT(RadialStray(*exact, r), 1e-9);
    // The quarter's middle weight is cos(pi / 4).
    double w = exact->Ctlpt(1, 0)[3];
    EXPECT_NEAR(w, std::cos(kPi / 4), 1e-12);
}

TEST(AcisBlend, SurfacesThatAreNoRollingBallApproximationAreRefused)
{
    const double r = 2;
    // Simple v knots.
    KxrPTR<KxgeomBSPLsrf> simple(new KxgeomBSPLsrf(*FilletApprox(r)));
    const double vk[10] = {0, 0, 0, 0, 0.4, 0.6, 1, 1, 1, 1};
    std::copy(vk, vk + 10, simple->Knots(1).knots);
    simple->ClearBreakpoints();
    EXPECT_FALSE(KxRbBlendApprox(*simple, r));
    // A section whose end tangents do not meet (one end lifted along z).
    KxrPTR<KxgeomBSPLsrf> skew(new KxgeomBSPLsrf(*FilletApprox(r)));
    skew->Ctlpt(3, 0)[2] += 0.5;
    skew->ClearCaches();
    EXPECT_FALSE(KxRbBlendApprox(*skew, r));
    // A ball too small for the chord.
    EXPECT_FALSE(KxRbBlendApprox(*FilletApprox(r), 0.5));
}

TEST(AcisBlend, ASectionCollapsedToAPointStaysAPoint)
{
    const double r = 2;
    KxrPTR<KxgeomBSPLsrf> s = FilletApprox(r);
    // The first row collapsed onto its middle.
    for (int i = 0; i <= 3; ++i) {
        double* q = s->Ctlpt(i, 0);
        q[0] = q[1] = r - r / std::sqrt(2.0);
        q[2] = 0;
    }
    s->ClearCaches();
    KxrPTR<KxgeomBSPLsrf> exact = KxRbBlendApprox(*s, r);
    ASSERT_TRUE(exact);
    EXPECT_DOUBLE_EQ(exact->Ctlpt(1, 0)[3], 1.0);
}

// Written as a sheet whose spline is named a rolling-ball blend, the file read back gives the
// rebuilt surface.
TEST(AcisBlend, TheReaderRebuildsABlendFaceOfTheFile)
{
    const double r = 2;
    auto model = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
    new KxdbTOPbsplSRF(FilletApprox(r).get(), model.get());
    KxacisDOC doc;
    KxAcisStartExportDoc(doc, 1.0, 700);
    KxacisWRITTEN written;
    KxDbToAcis(doc, *model, nullptr, KxacisEXPORToptions{700, true}, written);
    KxacisSPLINE* spline = nullptr;
    for (size_t i = 0; i < doc.TableSize(); ++i)
        if (auto* s = KxAcisAs<KxacisSPLINE>(doc.At(i)))
            spline = s;
    ASSERT_NE(spline, nullptr);
    for (const char* name : {"exactsur", "rbblnsur", "rb_blend_spl_sur"}) {
        SCOPED_TRACE(name);
        spline->sub->name = name;
        auto back = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
        std::vector<KxrPTR<KxdbTOPent>> out;
        KxacisIMPORTinfo info;
        ASSERT_TRUE(KxAcisImportBytes(*back, KxAcisSaveSat(doc), out, info));
        ASSERT_EQ(out.size(), 1u);
        auto* body = dynamic_cast<KxdbBODY*>(out[0].get());
        ASSERT_NE(body, nullptr);
        const KxgeomBSPLsrf* srf = KxShellFaces(*KxBodyShells(*body).at(0)).at(0)->GetSurface();
        ASSERT_NE(srf, nullptr);
        const bool blend = std::string(name) != "exactsur";
        EXPECT_EQ(srf->Knots(0).degree, blend ? 2 : 3);
        if (blend)
            EXPECT_LT(RadialStray(*srf, r), 1e-9);
        else
            EXPECT_GT(RadialStray(*srf, r), 1e-4);
    }
}

} // namespace
