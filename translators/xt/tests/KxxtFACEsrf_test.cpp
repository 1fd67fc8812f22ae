// The surface a face of a transmit file gets over its loops: a part of a cone or cylinder whose
// loops lie across the angle where the node's own parameter starts comes back as one piece, its
// seam placed off the face; a plane under a face whose loops run along one line is still made.
#include "foundation/Kxtolerances.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfPROJECT.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "translators/xt/KxxtENTITY.h"
#include "translators/xt/KxxtSURFACE.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <memory>
#include <numbers>
#include <ostream>
#include <vector>

namespace
{

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
using P3 = std::array<double, 3>;

enum class Form { kCone, kCylinder, kPlaneSliver, kPlaneRectangle };

struct SrfCASE {
    const char* name;
    Form form;
    double from, to; // the face's angles round the axis (degrees from the node's x axis)
};

void PrintTo(const SrfCASE& c, std::ostream* os)
{
    *os << c.name;
}

// The face's loop, made in a model of its own.
struct FaceLOOP {
    KxdbMODEL model;
    std::vector<KxrPTR<KxdbLOOP>> loops;
    std::vector<KxrPTR<KxdbVERTEX>> vertices;
    std::vector<KxrPTR<KxgeomBSPLcrv>> curves;

    FaceLOOP() { loops.emplace_back(new KxdbLOOP(model.NameTable())); }
    KxdbVERTEX* Vertex(const P3& p)
    {
        vertices.emplace_back(new KxdbVERTEX(p.data(), model.NameTable()));
        return vertices.back().get();
    }
    // An edge from a to b along c, used along it by the loop.
    void Use(KxdbVERTEX* a, KxdbVERTEX* b, const KxrPTR<KxgeomBSPLcrv>& c)
    {
        curves.push_back(c);
        KxrPTR<KxdbEDGE> e(new KxdbEDGE(a, b, c.get(), model.NameTable()));
        new KxdbEDGEuse(e.get(), loops.front().get(), e->RepEu(), true, model.NameTable());
    }
    void Line(KxdbVERTEX* a, KxdbVERTEX* b) { Use(a, b, KxBsplLineSeg(a->Point(), b->Point(), 1, 3)); }
};

// Radius 1 at z = 0; the cone widens upwards with a half angle of 30 degrees.
double RadiusAt(Form form, double z)
{
    return form == Form::kCone ? 1.0 + z * std::tan(30 * kDeg) : 1.0;
}

P3 At(Form form, double angle, double z)
{
    const double r = RadiusAt(form, z);
    return {r * std::cos(angle), r * std::sin(angle), z};
}

// A quadrilateral on the round surface between the two angles and z = 0 and 1 (arcs below and
// above, lines between), or the plane's loop: two lines there and back along one line (a sliver),
// or a rectangle.
void MakeLoop(const SrfCASE& c, FaceLOOP& f)
{
    if (c.form == Form::kPlaneSliver || c.form == Form::kPlaneRectangle) {
        std::vector<KxdbVERTEX*> v{f.Vertex({0, 0, 0}), f.Vertex({2, 0, 0})};
        if (c.form == Form::kPlaneRectangle) {
            v.push_back(f.Vertex({2, 1, 0}));
            v.push_back(f.Vertex({0, 1, 0}));
        }
        for (size_t k = 0; k < v.size(); ++k)
            f.Line(v[k], v[(k + 1) % v.size()]);
        return;
    }
    const double a0 = c.from * kDeg, a1 = c.to * kDeg;
    KxdbVERTEX* p[4] = {f.Vertex(At(c.form, a0, 0)), f.Vertex(At(c.form, a1, 0)), f.Vertex(At(c.form, a1, 1)),
                        f.Vertex(At(c.form, a0, 1))};
    const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
    const double c0[3] = {0, 0, 0}, c1[3] = {0, 0, 1};
    f.Use(p[0], p[1], KxBsplCircArc(c0, p[0]->Point(), up, a1 - a0));
    f.Line(p[1], p[2]);
    f.Use(p[2], p[3], KxBsplCircArc(c1, p[2]->Point(), down, a1 - a0));
    f.Line(p[3], p[0]);
}

// A round node of radius 1 about the z axis, its x axis along x.
template <class ROUND> std::unique_ptr<ROUND> RoundNode()
{
    auto n = std::make_unique<ROUND>();
    n->pvec = {0, 0, 0};
    n->axis = {0, 0, 1};
    n->xAxis = {1, 0, 0};
    n->radius = 1.0;
    return n;
}

// The surface node of the case's form: axis z, x axis along x.
std::unique_ptr<KxxtSURFACE> SurfaceNode(Form form)
{
    if (form == Form::kCone) {
        auto n = RoundNode<KxxtCONE>();
        n->sinHalfAngle = std::sin(30 * kDeg);
        n->cosHalfAngle = std::cos(30 * kDeg);
        return n;
    }
    if (form == Form::kCylinder)
        return RoundNode<KxxtCYLINDER>();
    auto n = std::make_unique<KxxtPLANE>();
    n->pvec = {0, 0, 0};
    n->normal = {0, 0, 1};
    n->xAxis = {1, 0, 0};
    return n;
}

class KxxtFACEsrf : public ::testing::TestWithParam<SrfCASE>
{
};

TEST_P(KxxtFACEsrf, FaceLiesOnItsSurfaceInOnePiece)
{
    const SrfCASE& c = GetParam();
    Kxtolerances& tol = KxGetTolerances();
    FaceLOOP f;
    MakeLoop(c, f);
    const std::unique_ptr<KxxtSURFACE> node = SurfaceNode(c.form);
    KxgeomBOX box(3);
    for (const auto& v : f.vertices)
        box.AddPt(v->Point());
    const KxrPTR<KxgeomBSPLsrf> srf = KxXtFaceSrf(*node, f.loops, box, false, f.model.NameTable());
    ASSERT_TRUE(srf);
    // The direction that runs a full turn (none on a plane).
    int turn = -1;
    for (int k = 0; k < 2; ++k)
        if (std::fabs(srf->RangeEnd(k) - srf->RangeStart(k) - 2 * kPi) < 1e-9)
            turn = k;
    // A cone is made over its full turn; a cylinder only over the angles its loops use.
    EXPECT_EQ(turn >= 0, c.form == Form::kCone);
    double lo = DBL_MAX, hi = -DBL_MAX;
    for (const auto& crv : f.curves)
        for (int i = 0; i <= 16; ++i) {
            double p[3], uv[2], q[3], dist = DBL_MAX;
            const double t = crv->RangeStart() + (crv->RangeEnd() - crv->RangeStart()) * i / 16;
            ASSERT_EQ(crv->EvalDerivs(t, 0, p, false, false), 0);
            ASSERT_EQ(KxProjectPtToSrf(*srf, p, uv, q, dist, tol), 0);
            EXPECT_LT(dist, 1e-6);
            if (turn >= 0) {
                lo = std::min(lo, uv[turn]);
                hi = std::max(hi, uv[turn]);
            }
        }
    if (turn < 0)
        return;
    // One piece: the points keep off the seam and span about the face's own angle (the
    // parameter of a rational arc runs close to its angle), not the turn.
    EXPECT_GT(lo - srf->RangeStart(turn), 10 * kDeg);
    EXPECT_GT(srf->RangeEnd(turn) - hi, 10 * kDeg);
    EXPECT_NEAR(hi - lo, (c.to - c.from) * kDeg, 0.1 * (c.to - c.from) * kDeg);
}

const SrfCASE kCases[] = {
    {"cone across the node's seam", Form::kCone, -60, 60},
    {"cone just across the node's seam", Form::kCone, -5, 170},
    {"cone clear of the node's seam", Form::kCone, 30, 150},
    {"cylinder across the node's seam", Form::kCylinder, -60, 60},
    {"cylinder clear of the node's seam", Form::kCylinder, 100, 250},
    {"plane under a sliver along one line", Form::kPlaneSliver, 0, 0},
    {"plane under a rectangle", Form::kPlaneRectangle, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, KxxtFACEsrf, ::testing::ValuesIn(kCases));

} // namespace
