// Rolling-ball blends of blended edges: the surface built from the ball's circular sections lies
// on the tube the ball sweeps, spans the arc between its contact points, and carries "xtbe".
#include <gtest/gtest.h>

#include "foundation/Kxattri.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxvecMATH.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "translators/xt/KxxtBLEND.h"
#include "translators/xt/KxxtENTITY.h"
#include "translators/xt/KxxtSURFACE.h"

#include <cfloat>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

namespace
{

constexpr double kPi = std::numbers::pi;

// Blend nodes of a ball of radius r between two supports; the caller sets the supports and spine.
struct BLEND {
    KxxtBLENDedge blend;
    KxxtLIMIT start, end;

    BLEND(KxxtSURFACE* a, KxxtSURFACE* b, KxxtCURVE* spine, double r)
    {
        blend.blendType = 'R';
        blend.surface[0].node = a;
        blend.surface[1].node = b;
        blend.spine.node = spine;
        blend.range = {r, r};
        blend.sense = 0;
    }
    void Limits(KxxtVEC a, KxxtVEC b)
    {
        start.type = end.type = 'L';
        start.hvec[0] = a;
        end.hvec[0] = b;
        start.hvecCount = end.hvecCount = 1;
        blend.start.node = &start;
        blend.end.node = &end;
    }
};

// The floor z = 0 and the wall x = 0.
struct CORNER {
    KxxtPLANE floor, wall;

    CORNER()
    {
        floor.normal = {0, 0, 1};
        floor.xAxis = {1, 0, 0};
        wall.normal = {1, 0, 0};
        wall.xAxis = {0, 1, 0};
        floor.sense = wall.sense = 0;
    }
};

// A ball of radius r rolling round a cylinder of radius R standing on the floor z = 0: its spine
// is the full circle of radius R + r at height r.
struct POST {
    const double r = 1.0, R = 3.0;
    KxxtPLANE floor;
    KxxtCYLINDER post;
    KxxtCIRCLE spine;
    BLEND b{&floor, &post, &spine, r};

    POST()
    {
        floor.normal = {0, 0, 1};
        floor.xAxis = {1, 0, 0};
        floor.sense = 0;
        post.axis = {0, 0, 1};
        post.xAxis = {1, 0, 0};
        post.radius = R;
        post.sense = 0;
        spine.centre = {0, 0, r};
        spine.normal = {0, 0, 1};
        spine.xAxis = {1, 0, 0};
        spine.radius = R + r;
        spine.sense = 0;
    }
};

// The largest deviation over a grid of the surface's points (v within the arc's own range [0, 1])
// of dist(point) from 0, and whether inside(point) held at every one.
double WorstOver(const KxgeomBSPLsrf& s, const std::function<double(const double*)>& dist,
                 const std::function<bool(const double*)>& inside, bool& allInside)
{
    double worst = 0.0;
    allInside = true;
    const double u0 = s.RangeStart(0), u1 = s.RangeEnd(0);
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            double p[9];
            EXPECT_EQ(s.EvalDerivs(u0 + (u1 - u0) * i / 20, j / 20.0, 0, p, nullptr, false), 0);
            worst = std::max(worst, std::fabs(dist(p)));
            allInside = allInside && inside(p);
        }
    return worst;
}

} // namespace

// Between the floor z = 0 and the wall x = 0, a ball of radius 2 whose centre runs along y at
// x = z = 2 sweeps a quarter cylinder: every point of the arcs is 2 from the spine, between the
// contact lines. Computed on its own (nested) the arc is the exact quarter; for a face without
// loops it is continued by straight pieces of 5 degrees at both sides.
TEST(KxxtBLEND, BallBetweenTwoPlanesSweepsAQuarterCylinder)
{
    const double r = 2.0;
    CORNER corner;
    KxxtPLANE &floor = corner.floor, &wall = corner.wall;
    KxxtLINE spine;
    spine.pvec = {r, 0, r};
    spine.direction = {0, 1, 0};
    spine.sense = 0;
    BLEND b(&floor, &wall, &spine, r);
    b.Limits({r, 0, r}, {r, 10, r});

    KxxtBLENDspine samples;
    ASSERT_TRUE(KxXtBlendSampleSpine(b.blend, nullptr, KxgeomBOX(3), samples));
    KxxtBLENDsections sec;
    ASSERT_TRUE(KxXtBlendSections(b.blend, samples, sec));
    for (double sweep : sec.sweeps)
        EXPECT_NEAR(sweep, kPi / 2, 1e-9);

    const auto tube = [r](const double* p) { return std::hypot(p[0] - r, p[2] - r) - r; };
    const auto quarter = [r](const double* p) { return p[0] <= r + 1e-9 && p[2] <= r + 1e-9; };
    for (const bool nested : {true, false}) {
        SCOPED_TRACE(nested ? "nested" : "face");
        const KxrPTR<KxgeomBSPLsrf> s = KxXtBlendSrf(b.blend, nullptr, KxgeomBOX(3), nested);
        ASSERT_TRUE(s);
        EXPECT_TRUE(KxAttriFindRecord(s->attributes, "xtbe"));
        bool inside = false;
        EXPECT_LT(WorstOver(*s, tube, quarter, inside), 1e-9);
        EXPECT_TRUE(inside);
        double p[9];
        const double v0 = s->RangeStart(1), v1 = s->RangeEnd(1);
        EXPECT_EQ(nested, v0 == 0.0 && v1 == 1.0);
        // The arc's ends are the contact lines; the straight pieces run on from them in the
        // supports' planes, which the ball touches.
        ASSERT_EQ(s->EvalDerivs(s->RangeStart(0), 0.0, 0, p, nullptr, false), 0);
        EXPECT_NEAR(std::min(std::fabs(p[0] - r) + std::fabs(p[2]), std::fabs(p[0]) + std::fabs(p[2] - r)),
                    0.0, 1e-9);
        for (const double v : {v0, v1}) {
            ASSERT_EQ(s->EvalDerivs(s->RangeEnd(0), v, 0, p, nullptr, false), 0);
            EXPECT_NEAR(std::min(std::fabs(p[2]), std::fabs(p[0])), 0.0, 1e-9);
        }
    }

    // A floor given as a line swept along y (a support projected through its model surface over
    // the spine's box) gives the same quarter.
    KxxtLINE section;
    section.direction = {1, 0, 0};
    section.sense = 0;
    KxxtSWEPT swept;
    swept.section.node = &section;
    swept.sweep = {0, 1, 0};
    swept.sense = 0;
    BLEND onSwept(&swept, &wall, &spine, r);
    onSwept.Limits({r, 0, r}, {r, 10, r});
    const KxrPTR<KxgeomBSPLsrf> s = KxXtBlendSrf(onSwept.blend, nullptr, KxgeomBOX(3), true);
    ASSERT_TRUE(s);
    bool inside = false;
    EXPECT_LT(WorstOver(*s, tube, quarter, inside), 1e-9);
    EXPECT_TRUE(inside);

    // The contact curves lie on their supports, at the ball's foot.
    for (int side = 0; side < 2; ++side) {
        const KxrPTR<KxgeomBSPLcrv> c = KxXtBlendBoundaryCrv(b.blend, side, KxgeomBOX(3));
        ASSERT_TRUE(c);
        for (int i = 0; i <= 10; ++i) {
            double p[3];
            const double t = c->Knots().RangeStart() + c->Knots().RangeLength() * i / 10;
            ASSERT_EQ(c->EvalDerivs(t, 0, p, false, false), 0);
            if (side == 0) {
                EXPECT_NEAR(p[2], 0.0, 1e-9);
                EXPECT_NEAR(p[0], r, 1e-9);
            } else {
                EXPECT_NEAR(p[0], 0.0, 1e-9);
                EXPECT_NEAR(p[2], r, 1e-9);
            }
        }
    }
}

// A ball of radius 1 rolling round a cylinder of radius 3 standing on the floor: the spine is the
// full circle of radius 4 at height 1, the sections make a closed ring of the torus the ball
// sweeps, from the floor up to the cylinder.
TEST(KxxtBLEND, BallRoundACylinderOnTheFloorSweepsATorusRing)
{
    POST fx;
    const double r = fx.r, R = fx.R;
    BLEND& b = fx.b;

    KxxtBLENDspine samples;
    ASSERT_TRUE(KxXtBlendSampleSpine(b.blend, nullptr, KxgeomBOX(3), samples));
    EXPECT_TRUE(samples.closed);
    const KxrPTR<KxgeomBSPLsrf> s = KxXtBlendSrf(b.blend, nullptr, KxgeomBOX(3), true);
    ASSERT_TRUE(s);
    const auto tube = [&](const double* p) {
        return std::hypot(std::hypot(p[0], p[1]) - (R + r), p[2] - r) - r;
    };
    const auto corner = [&](const double* p) {
        return std::hypot(p[0], p[1]) <= R + r + 1e-6 && p[2] <= r + 1e-6;
    };
    bool inside = false;
    // The cubic along the ring only approximates the circle the ball's centre runs on.
    EXPECT_LT(WorstOver(*s, tube, corner, inside), 2e-3);
    EXPECT_TRUE(inside);
}

// What cannot be made gives nothing: no spine, a support missing, a ball of no radius.
TEST(KxxtBLEND, IncompleteBlendsGiveNoSurface)
{
    KxxtPLANE floor, wall;
    floor.normal = {0, 0, 1};
    floor.xAxis = {1, 0, 0};
    wall.normal = {1, 0, 0};
    wall.xAxis = {0, 1, 0};
    KxxtLINE spine;
    spine.pvec = {1, 0, 1};
    spine.direction = {0, 1, 0};
    struct CASE {
        const char* name;
        std::function<void(BLEND&)> spoil;
    };
    const CASE cases[] = {
        {"no spine", [](BLEND& b) { b.blend.spine.node = nullptr; }},
        {"no second support", [](BLEND& b) { b.blend.surface[1].node = nullptr; }},
        {"zero radius",
         [](BLEND& b) {
             b.blend.range = {0, 0};
         }},
        {"radius not finite",
         [](BLEND& b) {
             b.blend.range = {NAN, 1};
         }},
        {"line spine without limits and no box",
         [](BLEND& b) { b.blend.start.node = b.blend.end.node = nullptr; }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        BLEND b(&floor, &wall, &spine, 1.0);
        b.Limits({1, 0, 1}, {1, 5, 1});
        c.spoil(b);
        EXPECT_FALSE(KxXtBlendSrf(b.blend, nullptr, KxgeomBOX(3)));
    }
    // A spine that is an intersection with the blend itself ends (the nesting is bounded).
    {
        BLEND b(&floor, &wall, &spine, 1.0);
        KxxtINTSECT loop;
        loop.surface[0].node = &b.blend;
        loop.surface[1].node = &floor;
        b.blend.spine.node = &loop;
        b.Limits({1, 0, 1}, {1, 5, 1});
        KxgeomBOX box(3);
        const double lo[3] = {0, 0, 0}, hi[3] = {2, 5, 2};
        box.AddPt(lo);
        box.AddPt(hi);
        EXPECT_FALSE(KxXtBlendSrf(b.blend, nullptr, box));
    }
    // The blend converts as a face's surface once spine and supports are there.
    BLEND b(&floor, &wall, &spine, 1.0);
    EXPECT_TRUE(KxXtSurfaceConvertibleP(b.blend));
    b.blend.surface[0].node = nullptr;
    EXPECT_FALSE(KxXtSurfaceConvertibleP(b.blend));
}

// Along a blend's boundary the curve is where the ball touches the support the boundary stands
// for: round a post on the floor, the floor's contact is the circle of radius R + r (a closed ring
// from one vertex) and the post's the circle of radius R at the ball's height (here a quarter).
TEST(KxxtBLEND, BoundaryCurvesFollowTheBallsContacts)
{
    POST fx;
    const double r = fx.r, R = fx.R;
    BLEND& b = fx.b;
    struct CASE {
        const char* name;
        int boundary;
        std::array<double, 3> a, e;
        double radius, z;
        bool closed;
    };
    const CASE cases[] = {
        {"floor: ring", 1, {R + r, 0, 0}, {R + r, 0, 0}, R + r, 0.0, true},
        {"post: quarter", 0, {R, 0, r}, {0, R, r}, R, r, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KxxtBLENDbound bound;
        bound.boundary = c.boundary;
        bound.blend.node = &b.blend;
        ASSERT_TRUE(KxXtBlendBoundUsableP(bound));
        const KxrPTR<KxgeomBSPLcrv> crv = KxXtBlendBoundCrv(bound, c.a.data(), c.e.data(), {});
        ASSERT_TRUE(crv);
        double p[3], q[3];
        crv->StartPt(p);
        crv->EndPt(q);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(p[i], c.a[static_cast<size_t>(i)], 1e-12);
            EXPECT_NEAR(q[i], c.e[static_cast<size_t>(i)], 1e-12);
        }
        double worst = 0.0;
        for (int i = 0; i <= 200; ++i) {
            const double t = crv->Knots().RangeStart() + crv->Knots().RangeLength() * i / 200;
            ASSERT_EQ(crv->EvalDerivs(t, 0, p, false, false), 0);
            worst = std::max({worst, std::fabs(std::hypot(p[0], p[1]) - c.radius), std::fabs(p[2] - c.z)});
        }
        EXPECT_LT(worst, 1e-5 * c.radius);
    }
    // Without its blend, or with an index other than 0 and 1, a boundary is not used.
    KxxtBLENDbound loose;
    EXPECT_FALSE(KxXtBlendBoundUsableP(loose));
    loose.blend.node = &b.blend;
    loose.boundary = 2;
    EXPECT_FALSE(KxXtBlendBoundUsableP(loose));
}

// Points project onto the tube the ball sweeps: the foot lies a radius from the spine on the line
// from the spine to the point, the distance is the point's from the tube, and a start parameter
// near the answer gives the same foot.
TEST(KxxtBLEND, PointsProjectOntoTheTubeOfTheBall)
{
    POST post;
    post.b.Limits({post.R + post.r, 0, post.r}, {post.R + post.r, 0, post.r});
    struct CASE {
        const char* name;
        double angle, out, up; // about z; from the spine outwards and upwards
    };
    const CASE cases[] = {
        {"outside the tube", 0.3, 2.5, -0.4},
        {"inside the tube", 2.0, 0.4, 0.1},
        {"far round the post", -2.5, 1.7, 0.9},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const double ring = post.R + post.r;
        const double spinePt[3] = {ring * std::cos(c.angle), ring * std::sin(c.angle), post.r};
        const double P[3] = {(ring + c.out) * std::cos(c.angle), (ring + c.out) * std::sin(c.angle),
                             post.r + c.up};
        const double reach = std::hypot(c.out, c.up);
        for (const double start : {DBL_MAX, 0.0}) {
            double uv[2] = {start, DBL_MAX}, foot[3], n[3], dist = DBL_MAX;
            ASSERT_TRUE(KxXtSurfaceProjectPt(post.b.blend, P, uv, foot, n, dist));
            EXPECT_NEAR(std::sqrt(KxSqrDistance(foot, spinePt, 3)), post.r, 1e-7);
            EXPECT_NEAR(std::fabs(dist), std::fabs(reach - post.r), 1e-7);
            // P, the foot and the spine point on one line.
            double a[3], b[3], x[3];
            for (int i = 0; i < 3; ++i) {
                a[i] = foot[i] - spinePt[i];
                b[i] = P[i] - spinePt[i];
            }
            KxCrossProduct(x, a, b);
            EXPECT_LT(KxVecLength(x, 3), 1e-7);
            EXPECT_NEAR(std::fabs(KxDotProduct(n, a, 3)), post.r, 1e-7);
        }
    }
}

// A ball of no radius leaves its spine as the blend: points project onto the spine (a circle of
// radius 4 at height 1 round the post, or a line along y), the normal running from the foot to
// the point, the distance the point's from the spine; an expected distance more than 0.005 off
// fails, one closer passes.
TEST(KxxtBLEND, ABallOfNoRadiusProjectsOntoItsSpine)
{
    POST post;
    post.b.blend.range = {0.0, 0.0};
    KxxtLINE line;
    line.pvec = {2, 0, 2};
    line.direction = {0, 3, 0};
    line.sense = 0;
    CORNER corner;
    BLEND edge(&corner.floor, &corner.wall, &line, 0.0);
    EXPECT_TRUE(KxXtBlendZeroRadiusP(post.b.blend));
    EXPECT_TRUE(KxXtBlendZeroRadiusP(edge.blend));
    struct CASE {
        const char* name;
        bool circle;
        double P[3], spinePt[3];
        double start, hint; // the largest double: none
        bool found;
    };
    const double s = std::sqrt(8.0); // (2, 2) is 4 from the post's axis
    const CASE cases[] = {
        {"off the ring", true, {5, 0, 2}, {4, 0, 1}, DBL_MAX, DBL_MAX, true},
        {"off the ring from a start", true, {3.5, 3.5, 0.5}, {s, s, 1}, 0.7, DBL_MAX, true},
        {"on the ring", true, {0, -4, 1}, {0, -4, 1}, DBL_MAX, DBL_MAX, true},
        {"expected distance kept", true, {5, 0, 2}, {4, 0, 1}, DBL_MAX, std::sqrt(2.0) + 0.004, true},
        {"expected distance missed", true, {5, 0, 2}, {4, 0, 1}, DBL_MAX, std::sqrt(2.0) + 0.01, false},
        {"off the line", false, {3, 7, 3}, {2, 7, 2}, DBL_MAX, DBL_MAX, true},
        {"on the line", false, {2, -1, 2}, {2, -1, 2}, DBL_MAX, DBL_MAX, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const KxxtBLENDedge& b = c.circle ? post.b.blend : edge.blend;
        double uv[2] = {c.start, DBL_MAX}, foot[3], n[3], dist = c.hint;
        ASSERT_EQ(KxXtSurfaceProjectPt(b, c.P, uv, foot, n, dist), c.found);
        if (!c.found)
            continue;
        const double d = std::sqrt(KxSqrDistance(c.P, c.spinePt, 3));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(foot[i], c.spinePt[i], 1e-7);
        EXPECT_NEAR(dist, d, 1e-7);
        EXPECT_NEAR(KxVecLength(n, 3), 1.0, 1e-12);
        for (int i = 0; i < 3 && d > 0; ++i)
            EXPECT_NEAR(n[i], (c.P[i] - c.spinePt[i]) / d, 1e-7);
        // The spine parameter gives the foot back; on the spine the normal is square to it.
        double t = 0.0, f[3], dir[3], dd = DBL_MAX;
        ASSERT_TRUE(KxXtBlendProjectToSpine(b, c.P, t, f, dir, dd, uv[0]));
        EXPECT_NEAR(t, uv[0], 1e-9);
        if (d == 0.0) {
            const double tan[3] = {c.circle ? -c.spinePt[1] : 0.0, c.circle ? c.spinePt[0] : 1.0, 0.0};
            EXPECT_NEAR(KxDotProduct(n, tan, 3), 0.0, 1e-9);
        }
    }
    // The ring's centre lies 4 from every spine point: expected at 0.5, it finds no foot.
    double uv[2] = {DBL_MAX, DBL_MAX}, foot[3], n[3], dist = 0.5;
    const double P[3] = {0, 0, 1};
    EXPECT_FALSE(KxXtSurfaceProjectPt(post.b.blend, P, uv, foot, n, dist));
}
