// Faces on analytic and bounded surfaces of imported STEP files: cylinder sides, curve-bounded
// sheets, solids turned about an axis and Pro/ENGINEER boundaries.
#include "translators/step/tests/KxstepIMPORTfixture.h"
#include "geometry/KxbsplKNOTS.h"
#include "platform/tests/KxcorpusDIR.h"
#include "measure/KxfaceINTEG.h"

#include <cfloat>
#include <numbers>

using namespace kxstepimport;

namespace
{

// A round rod about z (radius 1, height 2): two discs and the side. Without a seam edge the side is
// bounded by its two circles; with one, the circles start on a line at the given angle (degrees)
// from the cylinder's reference direction and the side's loop runs along it twice.
std::string RodText(bool seamEdge, double angle = 180.0)
{
    const double a = seamEdge ? angle * std::acos(-1.0) / 180.0 : 0.0;
    char xy[64];
    std::snprintf(xy, sizeof xy, "%.17g,%.17g", std::cos(a), std::sin(a));
    std::string d;
    d += "#1=CARTESIAN_POINT('',(" + std::string(xy) + ",0.));\n#2=CARTESIAN_POINT('',(" + xy + ",2.));\n";
    d += "#3=VERTEX_POINT('',#1);\n#4=VERTEX_POINT('',#2);\n";
    d += "#5=CARTESIAN_POINT('',(0.,0.,0.));\n#6=CARTESIAN_POINT('',(0.,0.,2.));\n";
    d += "#7=DIRECTION('',(0.,0.,1.));\n#8=DIRECTION('',(1.,0.,0.));\n";
    d += "#9=AXIS2_PLACEMENT_3D('',#5,#7,#8);\n#10=AXIS2_PLACEMENT_3D('',#6,#7,#8);\n";
    d += "#11=CIRCLE('',#9,1.);\n#12=CIRCLE('',#10,1.);\n";
    d += "#13=EDGE_CURVE('',#3,#3,#11,.T.);\n#14=EDGE_CURVE('',#4,#4,#12,.T.);\n";
    d += "#15=DIRECTION('',(0.,0.,-1.));\n#16=AXIS2_PLACEMENT_3D('',#5,#15,#8);\n#17=PLANE('',#16);\n";
    d += "#18=ORIENTED_EDGE('',*,*,#13,.F.);\n#19=EDGE_LOOP('',(#18));\n#20=FACE_OUTER_BOUND('',#19,.T.);\n";
    d += "#21=ADVANCED_FACE('',(#20),#17,.T.);\n";
    d += "#22=ORIENTED_EDGE('',*,*,#14,.T.);\n#23=EDGE_LOOP('',(#22));\n#24=FACE_OUTER_BOUND('',#23,.T.);\n";
    d += "#25=PLANE('',#10);\n#26=ADVANCED_FACE('',(#24),#25,.T.);\n";
    d += "#27=CYLINDRICAL_SURFACE('',#9,1.);\n#28=ORIENTED_EDGE('',*,*,#13,.T.);\n#31=ORIENTED_EDGE('',*,*,#"
         "14,.F.);\n";
    if (seamEdge) {
        d += "#40=VECTOR('',#7,2.);\n#41=LINE('',#1,#40);\n#42=EDGE_CURVE('',#3,#4,#41,.T.);\n";
        d += "#43=ORIENTED_EDGE('',*,*,#42,.T.);\n#44=ORIENTED_EDGE('',*,*,#42,.F.);\n";
        d += "#29=EDGE_LOOP('',(#28,#43,#31,#44));\n#30=FACE_BOUND('',#29,.T.);\n";
        d += "#34=ADVANCED_FACE('',(#30),#27,.T.);\n";
    } else {
        d += "#29=EDGE_LOOP('',(#28));\n#30=FACE_BOUND('',#29,.T.);\n";
        d += "#32=EDGE_LOOP('',(#31));\n#33=FACE_BOUND('',#32,.T.);\n#34=ADVANCED_FACE('',(#30,#33),#27,.T.);"
             "\n";
    }
    d += "#35=CLOSED_SHELL('',(#21,#26,#34));\n#36=MANIFOLD_SOLID_BREP('rod',#35);\n";
    return d;
}

TEST(StepTopology, CylinderSidesAreBoundedWholeInTheirParameters)
{
    const struct {
        bool seamEdge;
        double angle;
    } cases[] = {{false, 0.0}, {true, 180.0}, {true, 30.0}};
    for (const auto& [seamEdge, angle] : cases) {
        SCOPED_TRACE(seamEdge ? "seam edge away from the surface's seam" : "band between two circles");
        SCOPED_TRACE(angle);
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(RodText(seamEdge, angle));
        ASSERT_EQ(r.bodies.size(), 1u) << capture.text;
        const KxdbBODY& b = *r.bodies[0];
        EXPECT_EQ(b.kind, KxdbBODY::kClosed);
        EXPECT_EQ(b.FaceCount(), 3);
        EXPECT_EQ(BadFaces(r.bodies), std::vector<std::string>{}) << capture.text;
        KxtopoWALK walk(b);
        while (KxdbFACE* f = walk.NextFace()) {
            int32_t n = -1, node = -1;
            f->GetSourceTag(n, node);
            if (n == 34) {
                EXPECT_EQ(f->Loops().Length(), 1);
                EXPECT_EQ(f->EdgeUseCount(), 4);
            }
        }
    }
}

} // namespace

// A curve-bounded surface becomes an open one-face body; its boundary segments may be 3D curves or
// curves in the parameters of a B-spline basis only.
TEST(StepTopology, CurveBoundedSurfacesBecomeOneFaceSheets)
{
    enum Basis { kBsplPatch, kPlaneBasis, kMissingBasis };
    const struct {
        const char* name;
        Basis basis;
        bool pcurves; // the boundary segments have no 3D curve
        bool implicitOuter;
        int bodies, loops, edges;
        double lo, hi; // the vertices' box in x and y
    } cases[] = {
        {"3D boundary on a B-spline patch", kBsplPatch, false, false, 1, 1, 4, 2, 8},
        {"parameter-space boundary on a B-spline patch", kBsplPatch, true, false, 1, 1, 4, 2, 8},
        {"a hole in the natural boundary", kBsplPatch, false, true, 1, 2, 8, 0, 10},
        {"3D boundary on an unbounded plane", kPlaneBasis, false, false, 1, 1, 4, 2, 8},
        {"missing basis", kMissingBasis, false, false, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KxstepBOXwriter w;
        int basis = 999999;
        if (c.basis == kBsplPatch) {
            std::string net;
            for (int i = 0; i < 2; ++i)
                net += std::string(i ? "," : "") + "(" + KxstepBOXwriter::Ref(w.Point({10.0 * i, 0, 0})) +
                       "," + KxstepBOXwriter::Ref(w.Point({10.0 * i, 10, 0})) + ")";
            basis = w.Add("B_SPLINE_SURFACE_WITH_KNOTS('',1,1,(" + net +
                          "),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.)");
        } else if (c.basis == kPlaneBasis) {
            const int frame = w.Add("AXIS2_PLACEMENT_3D(''," + KxstepBOXwriter::Ref(w.Point({0, 0, 0})) +
                                    "," + KxstepBOXwriter::Ref(w.Direction({0, 0, 1})) + "," +
                                    KxstepBOXwriter::Ref(w.Direction({1, 0, 0})) + ")");
            basis = w.Add("PLANE(''," + KxstepBOXwriter::Ref(frame) + ")");
        }
        const double square[5][2] = {{2, 2}, {8, 2}, {8, 8}, {2, 8}, {2, 2}};
        std::vector<int> segments;
        for (int i = 0; i < 4; ++i) {
            int parent = 0;
            if (c.pcurves) {
                auto uv = [&w](const double* p) {
                    return KxstepBOXwriter::Ref(w.Add("CARTESIAN_POINT('',(" +
                                                      KxstepBOXwriter::Num(p[0] / 10) + "," +
                                                      KxstepBOXwriter::Num(p[1] / 10) + "))"));
                };
                const int line = w.Add("POLYLINE('',(" + uv(square[i]) + "," + uv(square[i + 1]) + "))");
                const int rep =
                    w.Add("DEFINITIONAL_REPRESENTATION('',(" + KxstepBOXwriter::Ref(line) + "),$)");
                parent =
                    w.Add("PCURVE(''," + KxstepBOXwriter::Ref(basis) + "," + KxstepBOXwriter::Ref(rep) + ")");
            } else {
                parent = w.Add("POLYLINE('',(" +
                               KxstepBOXwriter::Ref(w.Point({square[i][0], square[i][1], 0})) + "," +
                               KxstepBOXwriter::Ref(w.Point({square[i + 1][0], square[i + 1][1], 0})) + "))");
            }
            segments.push_back(
                w.Add("COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.," + KxstepBOXwriter::Ref(parent) + ")"));
        }
        const int boundary = w.Add("BOUNDARY_CURVE(''," + KxstepBOXwriter::List(segments) + ",.F.)");
        const int cbs =
            w.Add("CURVE_BOUNDED_SURFACE('sheet'," + KxstepBOXwriter::Ref(basis) + ",(" +
                  KxstepBOXwriter::Ref(boundary) + ")," + (c.implicitOuter ? ".T." : ".F.") + ")");
        w.Representation({w.Add("GEOMETRIC_SET(''," + KxstepBOXwriter::List({cbs}) + ")")},
                         "GEOMETRICALLY_BOUNDED_SURFACE_SHAPE_REPRESENTATION");
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(w.data);
        ASSERT_EQ(int(r.bodies.size()), c.bodies) << capture.text;
        if (c.bodies == 0) {
            EXPECT_TRUE(capture.Has("#" + std::to_string(cbs))) << capture.text;
            continue;
        }
        const KxdbBODY& body = *r.bodies[0];
        EXPECT_EQ(body.kind, KxdbBODY::kOpen);
        EXPECT_EQ(body.FaceCount(), 1);
        EXPECT_EQ(KxU16ToUtf8(body.FullName()), "sheet");
        int loops = 0;
        KxtopoWALK walk(body);
        while (walk.NextLoop())
            ++loops;
        EXPECT_EQ(loops, c.loops);
        EXPECT_EQ(CountEdges(body).edges, c.edges);
        KxgeomBOX box;
        KxtopoWALK vertices(body);
        while (KxdbVERTEX* v = vertices.NextVtx())
            box.AddPt(v->Point());
        double lo[3], hi[3];
        box.Corner(0, lo);
        box.Corner(7, hi);
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(lo[k], c.lo, 1e-6) << k;
            EXPECT_NEAR(hi[k], c.hi, 1e-6) << k;
        }
        EXPECT_TRUE(FacesOffSurface(r.bodies, 1e-6).empty());
    }
}

namespace
{

// ---- solids turned about the z axis

// One side of the section of a solid of revolution, in the half plane of the radius (x) and the
// height (z), walked counterclockwise so that the solid's outside lies on its right; it ends at
// `to`. Arcs and elliptic arcs run counterclockwise about their centre, parabolas and hyperbolas
// along their own parameter.
struct KxsectionSIDE {
    enum Kind { kLine, kArc, kParabola, kHyperbola, kEllipse };
    Kind kind = kLine;
    std::array<double, 2> to{};
    std::array<double, 2> centre{}; // the apex of a parabola
    double a = 0, b = 0; // arc radius; ellipse and hyperbola semi-axes along x and z; focal distance
    // The face's surface: empty for the analytic surface of the side ("REV": the side turned about
    // the axis as a SURFACE_OF_REVOLUTION); other text is the surface instance, #P standing for a
    // placement at the centre's height with axis z.
    std::string surface;
};

constexpr double kNoRadius = 1e-12;

// The point of a side at t in [0, 1] from `from`.
std::array<double, 2> SidePoint(const KxsectionSIDE& s, const std::array<double, 2>& from, double t)
{
    const auto& c = s.centre;
    const auto angle = [&](const std::array<double, 2>& p, double ra, double rb) {
        return std::atan2((p[1] - c[1]) / rb, (p[0] - c[0]) / ra);
    };
    switch (s.kind) {
    case KxsectionSIDE::kLine:
        return {from[0] + t * (s.to[0] - from[0]), from[1] + t * (s.to[1] - from[1])};
    case KxsectionSIDE::kArc:
    case KxsectionSIDE::kEllipse: {
        const double ra = s.a, rb = s.kind == KxsectionSIDE::kArc ? s.a : s.b;
        const double a0 = angle(from, ra, rb);
        double a1 = angle(s.to, ra, rb);
        if (a1 <= a0)
            a1 += 2 * M_PI;
        const double q = a0 + t * (a1 - a0);
        return {c[0] + ra * std::cos(q), c[1] + rb * std::sin(q)};
    }
    case KxsectionSIDE::kParabola: {
        const double p0 = (from[0] - c[0]) / (2 * s.a), p1 = (s.to[0] - c[0]) / (2 * s.a);
        const double p = p0 + t * (p1 - p0);
        return {c[0] + 2 * s.a * p, c[1] + s.a * p * p};
    }
    case KxsectionSIDE::kHyperbola: {
        const double p0 = std::asinh((from[1] - c[1]) / s.b), p1 = std::asinh((s.to[1] - c[1]) / s.b);
        const double p = p0 + t * (p1 - p0);
        return {c[0] + s.a * std::cosh(p), c[1] + s.b * std::sinh(p)};
    }
    }
    return from;
}

// The volume the section sweeps: pi times the integral of r^2 dz round it.
double SectionVolume(const std::array<double, 2>& start, const std::vector<KxsectionSIDE>& sides)
{
    double v = 0;
    std::array<double, 2> from = start;
    for (const auto& s : sides) {
        std::array<double, 2> p = from;
        for (int i = 1; i <= 4000; ++i) {
            const auto q = SidePoint(s, from, i / 4000.0);
            v += M_PI * 0.5 * (p[0] * p[0] + q[0] * q[0]) * (q[1] - p[1]);
            p = q;
        }
        from = s.to;
    }
    return v;
}

// The solid that the section sweeps, as one MANIFOLD_SOLID_BREP: a face for every side off the axis,
// bounded by the circles its ends sweep and by the side itself at angle 0 as the seam.
struct KxrevolvedSOLID {
    std::string data;
    int faces = 0;
};

KxrevolvedSOLID RevolvedSolid(const std::array<double, 2>& start, const std::vector<KxsectionSIDE>& sides)
{
    using R = KxstepBOXwriter;
    using P3 = std::array<double, 3>;
    KxstepBOXwriter w;
    const auto at = [](const std::array<double, 2>& p) { return P3{p[0], 0, p[1]}; };
    const int zAxis = w.Direction({0, 0, 1}), xAxis = w.Direction({1, 0, 0});
    const auto place = [&](double z, int axis, int ref) {
        return w.Add("AXIS2_PLACEMENT_3D(''," + R::Ref(w.Point({0, 0, z})) + "," + R::Ref(axis) + "," +
                     R::Ref(ref) + ")");
    };
    // In the plane of x and z, the frame whose second axis is z (first x) or x (first z).
    const auto sectionFrame = [&](const std::array<double, 2>& c, bool firstX) {
        return w.Add("AXIS2_PLACEMENT_3D(''," + R::Ref(w.Point(at(c))) + "," +
                     R::Ref(w.Direction({0, firstX ? -1.0 : 1.0, 0})) + "," + R::Ref(firstX ? xAxis : zAxis) +
                     ")");
    };
    std::map<std::array<double, 2>, int> circles;
    const auto circle = [&](const std::array<double, 2>& p) {
        if (p[0] < kNoRadius)
            return 0;
        auto [it, added] = circles.emplace(p, 0);
        if (added) {
            const int c = w.Add("CIRCLE(''," + R::Ref(place(p[1], zAxis, xAxis)) + "," + R::Num(p[0]) + ")");
            const int v = w.Vertex(at(p));
            it->second = w.Add("EDGE_CURVE(''," + R::Ref(v) + "," + R::Ref(v) + "," + R::Ref(c) + ",.T.)");
        }
        return it->second;
    };
    const auto oriented = [&](int edge, bool along) {
        return w.Add("ORIENTED_EDGE('',*,*," + R::Ref(edge) + (along ? ",.T.)" : ",.F.)"));
    };
    std::vector<int> faces;
    std::array<double, 2> from = start;
    for (const auto& s : sides) {
        const auto to = s.to;
        const double dr = to[0] - from[0], dz = to[1] - from[1];
        const bool line = s.kind == KxsectionSIDE::kLine;
        if (line && from[0] < kNoRadius && to[0] < kNoRadius) { // along the axis
            from = to;
            continue;
        }
        if (line && std::fabs(dz) < kNoRadius) { // a disc or ring square to the axis
            std::vector<int> bounds;
            for (const auto& [p, along] : {std::pair{from, true}, std::pair{to, false}})
                if (const int c = circle(p))
                    bounds.push_back(
                        w.Add("FACE_BOUND(''," +
                              R::Ref(w.Add("EDGE_LOOP('',(" + R::Ref(oriented(c, along)) + "))")) + ",.T.)"));
            const int normal = w.Direction({0, 0, dr < 0 ? 1.0 : -1.0});
            const int plane = w.Add("PLANE(''," + R::Ref(place(from[1], normal, xAxis)) + ")");
            faces.push_back(w.Add("ADVANCED_FACE(''," + R::List(bounds) + "," + R::Ref(plane) + ",.T.)"));
            from = to;
            continue;
        }
        int curve = 0;
        std::string surface;
        bool sense = true;
        switch (s.kind) {
        case KxsectionSIDE::kLine: {
            const double len = std::hypot(dr, dz);
            const int vec =
                w.Add("VECTOR(''," + R::Ref(w.Direction({dr / len, 0, dz / len})) + "," + R::Num(len) + ")");
            curve = w.Add("LINE(''," + R::Ref(w.Point(at(from))) + "," + R::Ref(vec) + ")");
            sense = dz > 0;
            if (std::fabs(dr) < kNoRadius) {
                surface =
                    "CYLINDRICAL_SURFACE(''," + R::Ref(place(0, zAxis, xAxis)) + "," + R::Num(from[0]) + ")";
            } else {
                // The radius at the side's start, growing along the axis direction.
                const int axis = dr / dz > 0 ? zAxis : w.Direction({0, 0, -1});
                surface = "CONICAL_SURFACE(''," + R::Ref(place(from[1], axis, xAxis)) + "," +
                          R::Num(from[0]) + "," + R::Num(std::atan(std::fabs(dr / dz))) + ")";
            }
            break;
        }
        case KxsectionSIDE::kArc:
            curve = w.Add("CIRCLE(''," + R::Ref(sectionFrame(s.centre, true)) + "," + R::Num(s.a) + ")");
            surface = s.centre[0] < kNoRadius
                          ? "SPHERICAL_SURFACE(''," + R::Ref(place(s.centre[1], zAxis, xAxis)) + "," +
                                R::Num(s.a) + ")"
                          : "TOROIDAL_SURFACE(''," + R::Ref(place(s.centre[1], zAxis, xAxis)) + "," +
                                R::Num(s.centre[0]) + "," + R::Num(s.a) + ")";
            break;
        case KxsectionSIDE::kEllipse:
            curve = w.Add("ELLIPSE(''," + R::Ref(sectionFrame(s.centre, true)) + "," + R::Num(s.a) + "," +
                          R::Num(s.b) + ")");
            break;
        case KxsectionSIDE::kHyperbola:
            curve = w.Add("HYPERBOLA(''," + R::Ref(sectionFrame(s.centre, true)) + "," + R::Num(s.a) + "," +
                          R::Num(s.b) + ")");
            break;
        case KxsectionSIDE::kParabola:
            curve = w.Add("PARABOLA(''," + R::Ref(sectionFrame(s.centre, false)) + "," + R::Num(s.a) + ")");
            break;
        }
        if (s.surface == "REV" || surface.empty()) {
            const int axis =
                w.Add("AXIS1_PLACEMENT(''," + R::Ref(w.Point({0, 0, 0})) + "," + R::Ref(zAxis) + ")");
            surface = "SURFACE_OF_REVOLUTION(''," + R::Ref(curve) + "," + R::Ref(axis) + ")";
            sense = true;
        } else if (!s.surface.empty()) {
            surface = s.surface;
            const size_t p = surface.find("#P");
            if (p != std::string::npos)
                surface.replace(p, 2, R::Ref(place(s.centre[1], zAxis, xAxis)));
        }
        const int srf = w.Add(surface);
        const int seam = w.Add("EDGE_CURVE(''," + R::Ref(w.Vertex(at(from))) + "," +
                               R::Ref(w.Vertex(at(to))) + "," + R::Ref(curve) + ",.T.)");
        std::vector<int> uses;
        if (const int c = circle(from))
            uses.push_back(oriented(c, true));
        uses.push_back(oriented(seam, true));
        if (const int c = circle(to))
            uses.push_back(oriented(c, false));
        uses.push_back(oriented(seam, false));
        const int loop = w.Add("EDGE_LOOP(''," + R::List(uses) + ")");
        const int bound = w.Add("FACE_OUTER_BOUND(''," + R::Ref(loop) + ",.T.)");
        faces.push_back(
            w.Add("ADVANCED_FACE('',(" + R::Ref(bound) + ")," + R::Ref(srf) + (sense ? ",.T.)" : ",.F.)")));
        from = to;
    }
    w.Representation({w.Solid("turned", w.Shell("CLOSED_SHELL", faces))});
    return {w.data, int(faces.size())};
}

TEST(StepRevolvedSolids, AnalyticFacesFitTheirBoundaries)
{
    using S = KxsectionSIDE;
    const double h = std::sqrt(3.0);
    // A circle about (10, -100) through the axis at the origin: near there it leaves the axis
    // almost square to it, like the domed end of a turned part.
    const double bigR = std::sqrt(10100.0);
    const auto onBig = [&](double r) { return -100.0 + std::sqrt(bigR * bigR - (r - 10.0) * (r - 10.0)); };
    const struct {
        const char* name;
        std::array<double, 2> start;
        std::vector<S> sides;
        std::multiset<int32_t> kinds; // the face surfaces' kinds besides the planes
        const char* origin = "orig";  // the file's originating system
    } cases[] = {
        {"revolved line to its apex: cone",
         {0, 0},
         {{S::kLine, {2, 0}}, {S::kLine, {0, 3}, {}, 0, 0, "REV"}, {S::kLine, {0, 0}}},
         {KxgeomBSPLsrf::KIND_CONE}},
        {"cone frustum",
         {0, 0},
         {{S::kLine, {2, 0}}, {S::kLine, {1, 2}}, {S::kLine, {0, 2}}, {S::kLine, {0, 0}}},
         {KxgeomBSPLsrf::KIND_CONE}},
        {"cone to its apex",
         {0, 0},
         {{S::kLine, {2, 0}}, {S::kLine, {0, 3}}, {S::kLine, {0, 0}}},
         {KxgeomBSPLsrf::KIND_CONE}},
        {"cone widening upwards",
         {0, 0},
         {{S::kLine, {1, 0}}, {S::kLine, {3, 2}}, {S::kLine, {0, 2}}, {S::kLine, {0, 0}}},
         {KxgeomBSPLsrf::KIND_CONE}},
        {"hemisphere",
         {0, 0},
         {{S::kLine, {2, 0}}, {S::kArc, {0, 2}, {0, 0}, 2}, {S::kLine, {0, 0}}},
         {KxgeomBSPLsrf::KIND_SPHERE}},
        {"ball", {0, -2}, {{S::kArc, {0, 2}, {0, 0}, 2}, {S::kLine, {0, -2}}}, {KxgeomBSPLsrf::KIND_SPHERE}},
        {"ring torus in two halves",
         {4, 0},
         {{S::kArc, {2, 0}, {3, 0}, 1}, {S::kArc, {4, 0}, {3, 0}, 1}},
         {KxgeomBSPLsrf::KIND_TORUS, KxgeomBSPLsrf::KIND_TORUS}},
        {"quarter-tube fillet",
         {0, 0},
         {{S::kLine, {3, 0}},
          {S::kArc, {4, 1}, {3, 1}, 1},
          {S::kLine, {4, 3}},
          {S::kLine, {0, 3}},
          {S::kLine, {0, 0}}},
         {KxgeomBSPLsrf::KIND_TORUS, KxgeomBSPLsrf::KIND_CYLINDER}},
        {"spindle torus, outer part",
         {0, -h},
         {{S::kArc, {0, h}, {1, 0}, 2}, {S::kLine, {0, -h}}},
         {KxgeomBSPLsrf::KIND_TORUS}},
        {"degenerate torus, outer part",
         {0, -h},
         {{S::kArc, {0, h}, {1, 0}, 2, 0, "DEGENERATE_TOROIDAL_SURFACE('',#P,1.,2.,.T.)"},
          {S::kLine, {0, -h}}},
         {KxgeomBSPLsrf::KIND_TORUS}},
        {"degenerate torus, inner part",
         {0, -h},
         {{S::kArc, {0, h}, {-1, 0}, 2, 0, "DEGENERATE_TOROIDAL_SURFACE('',#P,1.,2.,.F.)"},
          {S::kLine, {0, -h}}},
         {KxgeomBSPLsrf::KIND_TORUS}},
        {"EUCLID's spindle torus is its inner part",
         {0, -h},
         {{S::kArc, {0, h}, {-1, 0}, 2, 0, "TOROIDAL_SURFACE('',#P,1.,2.)"}, {S::kLine, {0, -h}}},
         {KxgeomBSPLsrf::KIND_TORUS},
         "EUCLID"},
        {"revolved circle: ring torus",
         {4, 0},
         {{S::kArc, {2, 0}, {3, 0}, 1, 0, "REV"}, {S::kArc, {4, 0}, {3, 0}, 1, 0, "REV"}},
         {KxgeomBSPLsrf::KIND_REVOLUTION, KxgeomBSPLsrf::KIND_REVOLUTION}},
        {"revolved line: cone",
         {0, 0},
         {{S::kLine, {2, 0}}, {S::kLine, {1, 2}, {}, 0, 0, "REV"}, {S::kLine, {0, 2}}, {S::kLine, {0, 0}}},
         {KxgeomBSPLsrf::KIND_CONE}},
        {"revolved parabola",
         {0, 0},
         {{S::kParabola, {2, 1}, {0, 0}, 1}, {S::kLine, {0, 1}}, {S::kLine, {0, 0}}},
         {KxgeomBSPLsrf::KIND_REVOLUTION}},
        {"revolved hyperbola",
         {0, -std::sinh(1.0)},
         {{S::kLine, {std::cosh(1.0), -std::sinh(1.0)}},
          {S::kHyperbola, {std::cosh(1.0), std::sinh(1.0)}, {0, 0}, 1, 1},
          {S::kLine, {0, std::sinh(1.0)}},
          {S::kLine, {0, -std::sinh(1.0)}}},
         {KxgeomBSPLsrf::KIND_REVOLUTION}},
        {"revolved ellipse clear of the axis",
         {5, 0},
         {{S::kEllipse, {3, 0}, {4, 0}, 1, 2}, {S::kEllipse, {5, 0}, {4, 0}, 1, 2}},
         {KxgeomBSPLsrf::KIND_REVOLUTION, KxgeomBSPLsrf::KIND_REVOLUTION}},
        {"revolved quarter ellipse to the axis: elliptic cap",
         {0, 0},
         {{S::kLine, {1, 0}}, {S::kEllipse, {0, 2}, {0, 0}, 1, 2}, {S::kLine, {0, 0}}},
         {KxgeomBSPLsrf::KIND_REVOLUTION}},
        {"revolved half ellipse: spheroid",
         {0, -2},
         {{S::kEllipse, {0, 2}, {0, 0}, 1, 2}, {S::kLine, {0, -2}}},
         {KxgeomBSPLsrf::KIND_REVOLUTION}},
        {"revolved half ellipse: oblate spheroid",
         {0, -1},
         {{S::kEllipse, {0, 1}, {0, 0}, 3, 1}, {S::kLine, {0, -1}}},
         {KxgeomBSPLsrf::KIND_REVOLUTION}},
        {"revolved half circle: ball",
         {0, -2},
         {{S::kArc, {0, 2}, {0, 0}, 2, 0, "REV"}, {S::kLine, {0, -2}}},
         {KxgeomBSPLsrf::KIND_SPHERE}},
        {"revolved arc of a circle through the axis: shallow domed ring",
         {1, -2},
         {{S::kLine, {3, -2}},
          {S::kLine, {3, onBig(3)}},
          {S::kArc, {1, onBig(1)}, {10, -100}, bigR, 0, "REV"},
          {S::kLine, {1, -2}}},
         {KxgeomBSPLsrf::KIND_CYLINDER, KxgeomBSPLsrf::KIND_CYLINDER, KxgeomBSPLsrf::KIND_REVOLUTION}},
        {"revolved quarter circle: hemisphere",
         {0, 0},
         {{S::kLine, {2, 0}}, {S::kArc, {0, 2}, {0, 0}, 2, 0, "REV"}, {S::kLine, {0, 0}}},
         {KxgeomBSPLsrf::KIND_SPHERE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KxrevolvedSOLID solid = RevolvedSolid(c.start, c.sides);
        KxstepCAPTURE capture;
        const KxstepIMPORTED r =
            ImportFileText(Replaced(KxStepFile(solid.data), "'orig'", std::string("'") + c.origin + "'"));
        ASSERT_EQ(r.bodies.size(), 1u) << capture.text;
        KxdbBODY& b = *r.bodies[0];
        EXPECT_EQ(b.kind, KxdbBODY::kClosed);
        EXPECT_EQ(b.FaceCount(), solid.faces) << capture.text;
        EXPECT_EQ(BadFaces(r.bodies), std::vector<std::string>{}) << capture.text;
        EXPECT_EQ(FacesOffSurface(r.bodies, 1e-6), std::vector<std::string>{});
        std::multiset<int32_t> kinds;
        KxtopoWALK walk(b);
        while (KxdbFACE* f = walk.NextFace())
            if (f->GetSurface()->kind != KxgeomBSPLsrf::KIND_PLANAR)
                kinds.insert(f->GetSurface()->kind);
        EXPECT_EQ(kinds, c.kinds);
        double size = 0.0;
        r.model->GetSize(size);
        const auto t = KxTessBodyForExport(b, size, KxGetTolerances(), {0.001, 0.0});
        EXPECT_EQ(t->FailedCount(), 0u);
        EXPECT_EQ(UnpairedSides(*t), 0u);
        const double v = SectionVolume(c.start, c.sides);
        EXPECT_NEAR(FacetVolume(*t), v, 0.01 * v);
    }
}

} // namespace

namespace
{

// ---- Pro/ENGINEER boundaries

// A sheet bounded by the square (2, 2)..(8, 8) on the patch [0, 10]^2 of the plane z = 0 (a bilinear
// B-spline whose parameters run 0..1 along x and y), its four segments POLYLINEs in space or, with
// `pcurves`, parameter-space PCURVEs only; `clockwise` walks the square the other way round and
// `broken` makes the second segment a PCURVE on another surface (no curve here); `gap` ends the
// last segment half a unit short of the start.
std::string ProeSheet(bool pcurves, bool clockwise, bool broken, bool gap)
{
    using R = KxstepBOXwriter;
    KxstepBOXwriter w;
    std::string net;
    for (int i = 0; i < 2; ++i)
        net += std::string(i ? "," : "") + "(" + R::Ref(w.Point({10.0 * i, 0, 0})) + "," +
               R::Ref(w.Point({10.0 * i, 10, 0})) + ")";
    const int basis = w.Add("B_SPLINE_SURFACE_WITH_KNOTS('',1,1,(" + net +
                            "),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.)");
    const int other = w.Add(
        "PLANE(''," + R::Ref(w.Add("AXIS2_PLACEMENT_3D(''," + R::Ref(w.Point({0, 0, 5})) + ",$,$)")) + ")");
    double square[5][2] = {{2, 2}, {8, 2}, {8, 8}, {2, 8}, {2, 2}};
    if (clockwise)
        std::reverse(std::begin(square), std::end(square));
    if (gap)
        square[4][1] += 0.5;
    std::vector<int> segments;
    for (int i = 0; i < 4; ++i) {
        int parent = 0;
        if (pcurves || (broken && i == 1)) {
            auto uv = [&w](const double* p) {
                return R::Ref(
                    w.Add("CARTESIAN_POINT('',(" + R::Num(p[0] / 10) + "," + R::Num(p[1] / 10) + "))"));
            };
            const int line = w.Add("POLYLINE('',(" + uv(square[i]) + "," + uv(square[i + 1]) + "))");
            const int rep = w.Add("DEFINITIONAL_REPRESENTATION('',(" + R::Ref(line) + "),$)");
            parent = w.Add("PCURVE(''," + R::Ref(broken && i == 1 ? other : basis) + "," + R::Ref(rep) + ")");
        } else {
            parent = w.Add("POLYLINE('',(" + R::Ref(w.Point({square[i][0], square[i][1], 0})) + "," +
                           R::Ref(w.Point({square[i + 1][0], square[i + 1][1], 0})) + "))");
        }
        segments.push_back(w.Add("COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.," + R::Ref(parent) + ")"));
    }
    const int boundary = w.Add("OUTER_BOUNDARY_CURVE(''," + R::List(segments) + ",.F.)");
    const int cbs =
        w.Add("CURVE_BOUNDED_SURFACE('sheet'," + R::Ref(basis) + ",(" + R::Ref(boundary) + "),.F.)");
    w.Representation({w.Add("GEOMETRIC_SET(''," + R::List({cbs}) + ")")},
                     "GEOMETRICALLY_BOUNDED_SURFACE_SHAPE_REPRESENTATION");
    return w.data;
}

TEST(StepProEngineer, BoundarySegmentsBecomeEdgesAndTheOuterSenseTurnsTheFace)
{
    const struct {
        const char* name;
        bool proe, pcurves, clockwise, broken, gap;
        int edges, vertices;
        bool swapped; // the surface's u and v exchanged
        double sense; // the sign of the loop's area seen from +z at the end
    } cases[] = {
        {"another system: the curves joined into a loop", false, false, false, false, false, 4, 4, false, 1},
        {"3D segments: an edge each, no parameter-space sense", true, false, false, false, false, 4, 4, false,
         1},
        {"counterclockwise on the basis: u and v exchanged, loop reversed", true, true, false, false, false,
         4, 4, true, -1},
        {"clockwise on the basis: loop reversed", true, true, true, false, false, 4, 4, false, 1},
        {"a segment without curve breaks the chain", true, false, false, true, false, 3, 4, false, 1},
        {"a last segment ending away from the start leaves the chain open", true, false, false, false, true,
         4, 5, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = KxStepFile(ProeSheet(c.pcurves, c.clockwise, c.broken, c.gap));
        if (c.proe)
            text = Replaced(text, "'pre'", "'PRO/ENGINEER BY PARAMETRIC TECHNOLOGY CORPORATION'");
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportFileText(text);
        ASSERT_EQ(r.bodies.size(), 1u) << capture.text;
        KxdbBODY& body = *r.bodies[0];
        ASSERT_EQ(body.FaceCount(), 1);
        EXPECT_EQ(CountEdges(body).edges, c.edges) << capture.text;
        KxtopoWALK fw(body);
        KxdbFACE* face = fw.NextFace();
        ASSERT_TRUE(face);
        std::set<const KxdbVERTEX*> vertices;
        KxtopoWALK vw(*face);
        while (KxdbEDGEuse* eu = vw.NextEu()) {
            vertices.insert(eu->StartVtx());
            vertices.insert(eu->EndVtx());
        }
        EXPECT_EQ(int(vertices.size()), c.vertices);
        const double* p10 = face->GetSurface()->Ctlpt(1, 0);
        EXPECT_EQ(p10[1] > 5.0, c.swapped) << p10[0] << " " << p10[1];
        // The loop's sense from its vertices (an open chain is not walked).
        if (c.broken || c.gap)
            continue;
        std::vector<std::array<double, 2>> pts;
        KxtopoWALK uw(*face);
        while (KxdbEDGEuse* eu = uw.NextEu())
            pts.push_back({eu->StartVtx()->Point()[0], eu->StartVtx()->Point()[1]});
        double area = 0;
        for (size_t i = 0; i < pts.size(); ++i) {
            const auto& a = pts[i];
            const auto& b = pts[(i + 1) % pts.size()];
            area += a[0] * b[1] - a[1] * b[0];
        }
        EXPECT_EQ(area > 0 ? 1.0 : -1.0, c.sense) << area;
    }
}

} // namespace

namespace
{

// A one-face sheet's file from the face's entities, the last of them its SHELL_BASED_SURFACE_MODEL.
std::string OneFaceSheet(std::string d, int last)
{
    KxstepBOXwriter w;
    w.data = std::move(d);
    w.last = last;
    w.Representation({last}, "MANIFOLD_SURFACE_SHAPE_REPRESENTATION");
    return w.data;
}

// A face of a linear extrusion whose swept curve (a B-spline from (0, 0, 10) down to (10, 0, 0))
// slants against the extrusion direction z: the face runs from v = 0 to 1 at the curve's start
// and from v = 0 to 8 at its end, so its edges rise 8 above the curve where the curve is lowest,
// far more than the box's top stands above the curve's start.
std::string SlantedExtrusionFace()
{
    std::string d;
    d += "#1=CARTESIAN_POINT('',(0.,0.,10.));\n#2=CARTESIAN_POINT('',(10.,0.,0.));\n";
    d += "#3=CARTESIAN_POINT('',(10.,0.,8.));\n#4=CARTESIAN_POINT('',(0.,0.,11.));\n";
    d += "#5=VERTEX_POINT('',#1);\n#6=VERTEX_POINT('',#2);\n#7=VERTEX_POINT('',#3);\n#8=VERTEX_POINT('',#4);"
         "\n";
    d += "#10=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#2),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);\n";
    d += "#11=DIRECTION('',(0.,0.,1.));\n#12=VECTOR('',#11,1.);\n";
    d += "#13=SURFACE_OF_LINEAR_EXTRUSION('',#10,#12);\n";
    d += "#20=EDGE_CURVE('',#5,#6,#10,.T.);\n";
    d += "#21=DIRECTION('',(0.,0.,1.));\n#22=VECTOR('',#21,8.);\n#23=LINE('',#2,#22);\n";
    d += "#24=EDGE_CURVE('',#6,#7,#23,.T.);\n";
    d += "#25=DIRECTION('',(-0.9578262852211514,0.,0.2873478855663454));\n#26=VECTOR('',#25,10."
         "44030650891055);\n";
    d += "#27=LINE('',#3,#26);\n#28=EDGE_CURVE('',#7,#8,#27,.T.);\n";
    d += "#29=DIRECTION('',(0.,0.,-1.));\n#30=VECTOR('',#29,1.);\n#31=LINE('',#4,#30);\n";
    d += "#32=EDGE_CURVE('',#8,#5,#31,.T.);\n";
    d += "#40=ORIENTED_EDGE('',*,*,#20,.T.);\n#41=ORIENTED_EDGE('',*,*,#24,.T.);\n";
    d += "#42=ORIENTED_EDGE('',*,*,#28,.T.);\n#43=ORIENTED_EDGE('',*,*,#32,.T.);\n";
    d += "#44=EDGE_LOOP('',(#40,#41,#42,#43));\n#45=FACE_OUTER_BOUND('',#44,.T.);\n";
    d += "#46=ADVANCED_FACE('',(#45),#13,.T.);\n#47=OPEN_SHELL('',(#46));\n";
    d += "#48=SHELL_BASED_SURFACE_MODEL('',(#47));\n";
    return OneFaceSheet(d, 48);
}

// A crystal's lead as a CAD system wrote it: a wire of radius 0.15 from the plane z = 0 to z = 1,
// slanted: the extrusion of a circle about the origin in the plane z = 0 along a direction 36
// degrees off z, bounded by the two circles and a line edge used both ways.
std::string SlantedLeadFace()
{
    std::string d;
    d += "#1=CARTESIAN_POINT('',(0.15,0.,0.));\n#2=CARTESIAN_POINT('',(0.87,0.,1.));\n";
    d += "#3=VERTEX_POINT('',#1);\n#4=VERTEX_POINT('',#2);\n";
    d += "#5=DIRECTION('',(0.584304725845,0.,0.811534341451));\n#6=VECTOR('',#5,1.);\n";
    d += "#7=LINE('',#1,#6);\n#8=EDGE_CURVE('',#3,#4,#7,.T.);\n";
    d += "#9=DIRECTION('',(0.,0.,1.));\n#10=DIRECTION('',(1.,0.,0.));\n";
    d += "#11=CARTESIAN_POINT('',(0.72,0.,1.));\n#12=AXIS2_PLACEMENT_3D('',#11,#9,#10);\n";
    d += "#13=CIRCLE('',#12,0.15);\n#14=EDGE_CURVE('',#4,#4,#13,.T.);\n";
    d += "#15=CARTESIAN_POINT('',(0.,0.,0.));\n#16=AXIS2_PLACEMENT_3D('',#15,#9,#10);\n";
    d += "#17=CIRCLE('',#16,0.15);\n#18=EDGE_CURVE('',#3,#3,#17,.T.);\n";
    d += "#19=SURFACE_OF_LINEAR_EXTRUSION('',#17,#6);\n";
    d += "#20=ORIENTED_EDGE('',*,*,#8,.T.);\n#21=ORIENTED_EDGE('',*,*,#14,.F.);\n";
    d += "#22=ORIENTED_EDGE('',*,*,#8,.F.);\n#23=ORIENTED_EDGE('',*,*,#18,.T.);\n";
    d += "#24=EDGE_LOOP('',(#20,#21,#22,#23));\n#25=FACE_BOUND('',#24,.T.);\n";
    d += "#26=ADVANCED_FACE('',(#25),#19,.T.);\n#27=OPEN_SHELL('',(#26));\n";
    d += "#28=SHELL_BASED_SURFACE_MODEL('',(#27));\n";
    return OneFaceSheet(d, 28);
}

// The side of a circle of radius r swept along the unit d from z = 0 to z = 1: the integral over
// the circle of r |(-sin t, cos t, 0) x d| dt, times 1 / d_z.
double SlantedLeadArea()
{
    const double rad = 0.15, dx = 0.584304725845, dz = 0.811534341451;
    constexpr int kSteps = 20000;
    double area = 0.0;
    for (int i = 0; i < kSteps; ++i) {
        const double c = std::cos(2.0 * std::numbers::pi * (i + 0.5) / kSteps);
        area += rad * std::sqrt(dz * dz + dx * dx * c * c) * 2.0 * std::numbers::pi / kSteps;
    }
    return area / dz;
}

struct ExtrusionCASE {
    const char* name;
    std::string (*text)();
    double area;
    double size; // of the model, for the face integral
};

} // namespace

// The extrusion reaches every edge of its face, wherever the swept curve stands along the
// direction: the slanted trapezoid keeps its whole area (45) and its corners lie on its surface.
// A swept curve in the plane z = 0 (which the reader holds as a plane curve) is swept in space:
// the crystal's lead converts and has the area of the slanted wire's side. Both mesh.
TEST(StepExtrusions, FaceConvertsWithItsAreaWhereverTheSweptCurveStands)
{
    const ExtrusionCASE cases[] = {{"slanted trapezoid", SlantedExtrusionFace, 45.0, 12.0},
                                   {"lead in z = 0", SlantedLeadFace, SlantedLeadArea(), 2.0}};
    for (const ExtrusionCASE& c : cases) {
        SCOPED_TRACE(c.name);
        KxstepCAPTURE capture;
        const KxstepIMPORTED r = ImportText(c.text());
        ASSERT_EQ(r.bodies.size(), 1u) << capture.text;
        KxdbBODY& body = *r.bodies[0];
        ASSERT_EQ(body.FaceCount(), 1);
        EXPECT_EQ(BadFaces(r.bodies), std::vector<std::string>{}) << capture.text;
        EXPECT_EQ(FacesOffSurface(r.bodies, 1e-6), std::vector<std::string>{}) << capture.text;
        KxtopoWALK walk(body);
        KxdbFACE* face = walk.NextFace();
        ASSERT_TRUE(face);
        Kxtolerances tol;
        const KxintegMESH mesh(body, tol);
        double area = 0.0;
        KxFaceIntegral(*face, c.size, nullptr, 0, &area, mesh, tol);
        EXPECT_NEAR(area, c.area, 1e-5 * c.area) << capture.text;
        double size = 0.0;
        r.model->GetSize(size);
        const auto t = KxTessBodyForExport(body, size, KxGetTolerances(), {});
        EXPECT_EQ(t->FailedCount(), 0u);
    }
}

namespace
{

// A plane at z = 0 (normal +z) holding the square [-10, 10]² with the square hole [-5, 5]². Each
// edge is a LINE through its start vertex whose end misses the end vertex by the loop's miss (the
// line turned about the start vertex), as a modeller that writes its vertices rounded leaves them.
// The plane's placement starts at origin; turned: the placement's normal is -z and the face's
// sense false.
struct MissedLinesCASE {
    const char* name;
    double outerMiss;
    double innerMiss;
    std::array<double, 2> origin;
    bool turned;
};

std::string MissedLinesPlate(const MissedLinesCASE& c)
{
    KxstepBOXwriter w;
    const auto num = [](double x) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", x);
        return std::string(buf);
    };
    const auto loop = [&](double h, bool clockwise, double miss) {
        std::array<std::array<double, 2>, 4> p = {{{-h, -h}, {h, -h}, {h, h}, {-h, h}}};
        if (clockwise)
            std::reverse(p.begin(), p.end());
        std::array<int, 4> vertices{};
        for (int k = 0; k < 4; ++k)
            vertices[size_t(k)] = w.Vertex({p[size_t(k)][0], p[size_t(k)][1], 0.0});
        std::string edges;
        for (size_t k = 0; k < 4; ++k) {
            const auto& a = p[k];
            const auto& b = p[(k + 1) % 4];
            const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
            const double t = std::asin(miss / len);
            const double dx = (b[0] - a[0]) / len, dy = (b[1] - a[1]) / len;
            const int dir = w.Add("DIRECTION('',(" + num(dx * std::cos(t) - dy * std::sin(t)) + "," +
                                  num(dx * std::sin(t) + dy * std::cos(t)) + ",0.))");
            const int vec = w.Add("VECTOR(''," + w.Ref(dir) + ",1.)");
            const int start = w.Add("CARTESIAN_POINT('',(" + num(a[0]) + "," + num(a[1]) + ",0.))");
            const int line = w.Add("LINE(''," + w.Ref(start) + "," + w.Ref(vec) + ")");
            const int edge = w.Add("EDGE_CURVE(''," + w.Ref(vertices[k]) + "," +
                                   w.Ref(vertices[(k + 1) % 4]) + "," + w.Ref(line) + ",.T.)");
            edges += (k ? "," : "") + w.Ref(w.Add("ORIENTED_EDGE('',*,*," + w.Ref(edge) + ",.T.)"));
        }
        return w.Add("EDGE_LOOP('',(" + edges + "))");
    };
    const int outer = w.Add("FACE_OUTER_BOUND(''," + w.Ref(loop(10.0, false, c.outerMiss)) + ",.T.)");
    const int inner = w.Add("FACE_BOUND(''," + w.Ref(loop(5.0, true, c.innerMiss)) + ",.T.)");
    const int o = w.Add("CARTESIAN_POINT('',(" + num(c.origin[0]) + "," + num(c.origin[1]) + ",0.))");
    const int z = w.Add(c.turned ? "DIRECTION('',(0.,0.,-1.))" : "DIRECTION('',(0.,0.,1.))");
    const int x = w.Add("DIRECTION('',(1.,0.,0.))");
    const int plane = w.Add(
        "PLANE(''," +
        w.Ref(w.Add("AXIS2_PLACEMENT_3D(''," + w.Ref(o) + "," + w.Ref(z) + "," + w.Ref(x) + ")")) + ")");
    const int face = w.Add("ADVANCED_FACE('',(" + w.Ref(outer) + "," + w.Ref(inner) + ")," + w.Ref(plane) +
                           (c.turned ? ",.F.)" : ",.T.)"));
    const int shell = w.Add("OPEN_SHELL('',(" + w.Ref(face) + "))");
    const int model = w.Add("SHELL_BASED_SURFACE_MODEL('',(" + w.Ref(shell) + "))");
    w.Representation({model}, "MANIFOLD_SURFACE_SHAPE_REPRESENTATION");
    return w.data;
}

void PrintTo(const MissedLinesCASE& c, std::ostream* os)
{
    *os << c.name;
}

class StepMissedLines : public ::testing::TestWithParam<MissedLinesCASE>
{
};

} // namespace

// Lines whose ends miss their vertices (here by 0.014 on a side of 10) bound the face through the
// vertices, as the neighbouring faces that share the vertices do: the face's area is that of the
// vertex polygons, 400 - 100, wherever the plane's placement starts and whichever way it faces.
// Closing through the lines' own ends instead (the contour between the feet of the vertices, its
// gaps left open or bridged, or the polygon of the lines' crossings) is 0.14 to 0.84 off.
TEST_P(StepMissedLines, FaceRunsThroughTheVertices)
{
    const MissedLinesCASE& c = GetParam();
    KxstepCAPTURE capture;
    const KxstepIMPORTED r = ImportText(MissedLinesPlate(c));
    ASSERT_EQ(r.bodies.size(), 1u) << capture.text;
    KxdbBODY& body = *r.bodies[0];
    ASSERT_EQ(body.FaceCount(), 1);
    EXPECT_EQ(BadFaces(r.bodies), std::vector<std::string>{}) << capture.text;
    KxtopoWALK walk(body);
    KxdbFACE* face = walk.NextFace();
    ASSERT_TRUE(face);
    Kxtolerances tol;
    const KxintegMESH mesh(body, tol);
    double area = 0.0;
    KxFaceIntegral(*face, 20.0, nullptr, 0, &area, mesh, tol);
    EXPECT_NEAR(area, 300.0, 1e-6) << capture.text;
    // The volume integral of a plane through the origin is zero whatever its boundary; moved up
    // by 2 it is 2 x the area (three times the cone volume).
    const KxviewMATRIX up(0.0, 0.0, 2.0);
    double volume = 0.0;
    KxFaceIntegral(*face, 20.0, &up, 1, &volume, mesh, tol);
    EXPECT_NEAR(volume, 600.0, 1e-5) << capture.text;
}

INSTANTIATE_TEST_SUITE_P(
    Plates, StepMissedLines,
    ::testing::Values(MissedLinesCASE{"HoleMissed", 0.0, 0.014, {0.0, 0.0}, false},
                      MissedLinesCASE{"OuterMissed", 0.014, 0.0, {0.0, 0.0}, false},
                      MissedLinesCASE{"BothMissed", 0.014, 0.014, {0.0, 0.0}, false},
                      MissedLinesCASE{"BothMissedFarOrigin", 0.014, 0.014, {37.0, -23.0}, false},
                      MissedLinesCASE{"BothMissedTurned", 0.014, 0.014, {0.0, 7.45}, true},
                      MissedLinesCASE{"BothMissedTurnedFarOrigin", 0.014, 0.014, {-20.0, 30.0}, true}),
    [](const ::testing::TestParamInfo<MissedLinesCASE>& info) { return std::string(info.param.name); });

namespace
{

// A cone of radius 5 on a disc, its point a vertex: the cone face is bounded by the disc's circle
// and a VERTEX_LOOP at its apex, as drill points are written, or by the circle alone (the only
// part of a cone a single circle round it bounds is the part out to the apex). The cone's
// placement sits on the disc (radius 5) or at the apex (radius 0); the bounds come in either order.
TEST(StepCones, FaceClosedByAVertexAtItsApexReachesIt)
{
    const struct {
        const char* what;
        double degrees; // semi-angle
        bool atApex;    // placement at the apex with radius 0
        bool vertexFirst;
        bool vertexBound = true; // false: the rim circle is the face's only bound
    } cases[] = {
        {"drill point of 118 degrees", 59.0, false, false},
        {"drill point, the vertex bound first", 59.0, false, true},
        {"slender point", 20.0, false, false},
        {"flat point", 80.0, false, false},
        {"placed at its apex", 59.0, true, false},
        {"slender, placed at its apex", 20.0, true, true},
        {"drill point bounded by its rim alone", 59.0, false, false, false},
        {"slender point bounded by its rim alone", 20.0, false, false, false},
        {"flat point bounded by its rim alone", 80.0, false, false, false},
        {"placed at its apex, bounded by its rim alone", 59.0, true, false, false},
    };
    const double r = 5.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double a = c.degrees * std::numbers::pi / 180.0;
        const double h = r / std::tan(a);
        KxstepBOXwriter w;
        using R = KxstepBOXwriter;
        const int up = w.Direction({0, 0, 1}), x = w.Direction({1, 0, 0});
        const int disc = w.Add("AXIS2_PLACEMENT_3D(''," + R::Ref(w.Point({0, 0, h})) + "," + R::Ref(up) +
                               "," + R::Ref(x) + ")");
        const int rim = w.Vertex({r, 0, h});
        const int circle = w.Add("CIRCLE(''," + R::Ref(disc) + "," + R::Num(r) + ")");
        const int edge =
            w.Add("EDGE_CURVE(''," + R::Ref(rim) + "," + R::Ref(rim) + "," + R::Ref(circle) + ",.T.)");
        const auto bound = [&](bool sense) {
            const int oe = w.Add("ORIENTED_EDGE('',*,*," + R::Ref(edge) + (sense ? ",.T.)" : ",.F.)"));
            return w.Add("FACE_BOUND(''," + R::Ref(w.Add("EDGE_LOOP('',(" + R::Ref(oe) + "))")) + ",.T.)");
        };
        const int top = w.Add("ADVANCED_FACE('',(" + R::Ref(bound(true)) + ")," +
                              R::Ref(w.Add("PLANE(''," + R::Ref(disc) + ")")) + ",.T.)");
        const int place = c.atApex ? w.Add("AXIS2_PLACEMENT_3D(''," + R::Ref(w.Point({0, 0, 0})) + "," +
                                           R::Ref(up) + "," + R::Ref(x) + ")")
                                   : disc;
        char angle[40];
        std::snprintf(angle, sizeof angle, "%.17g", a);
        const int cone = w.Add("CONICAL_SURFACE(''," + R::Ref(place) + "," + (c.atApex ? "0." : R::Num(r)) +
                               "," + angle + ")");
        const int apex =
            c.vertexBound
                ? w.Add("FACE_BOUND(''," +
                        R::Ref(w.Add("VERTEX_LOOP(''," + R::Ref(w.Vertex({0, 0, 0})) + ")")) + ",.T.)")
                : 0;
        const int rimBound = bound(false);
        const std::string bounds = !c.vertexBound  ? R::Ref(rimBound)
                                   : c.vertexFirst ? R::Ref(apex) + "," + R::Ref(rimBound)
                                                   : R::Ref(rimBound) + "," + R::Ref(apex);
        const int side = w.Add("ADVANCED_FACE('',(" + bounds + ")," + R::Ref(cone) + ",.T.)");
        w.Representation({w.Solid("point", w.Shell("CLOSED_SHELL", {top, side}))});
        KxstepCAPTURE capture;
        const KxstepIMPORTED imp = ImportText(w.data);
        EXPECT_FALSE(capture.Has("[警告]")) << capture.text;
        ExpectOneClosedSolid(imp, 2, std::numbers::pi * r * r * h / 3.0, 1e-3, capture.text);
    }
}

} // namespace

namespace
{

// A square box (side 10, height 3) whose four sides are one band: a rational B-spline surface
// closed in u round the square, its u knots written past the range as a system that stores
// periodic surfaces writes them (multiplicities 1, 3, ..., 3, 1 on -1 .. 5 for the range 0 .. 4,
// U_CLOSED), straight in v (weights 1, 0.737, 1). The band is bounded by the two squares, each one
// closed edge starting at the given corner (0 on the surface's seam) and running counter-clockwise
// seen from above, or clockwise; two planes close the box. The surface runs round counter-clockwise
// seen from above (its normal outward), or clockwise with the face against it.
std::string SquareBandBox(int corner, bool counterClockwise, bool clockwiseSurface)
{
    using W = KxstepBOXwriter;
    W w;
    const double square[4][2] = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
    const double heights[2] = {0.0, 3.0};
    // The surface's poles along u: the corners with two points between each pair.
    std::vector<std::array<double, 2>> ring;
    for (int k = 0; k <= 12; ++k) {
        const double* a = square[(k / 3) % 4];
        const double* b = square[(k / 3 + 1) % 4];
        const double f = (k % 3) / 3.0;
        ring.push_back({a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1])});
    }
    if (clockwiseSurface)
        std::reverse(ring.begin(), ring.end());
    std::string net, weights;
    for (size_t k = 0; k < ring.size(); ++k) {
        net += std::string(k ? "," : "") + "(";
        for (int j = 0; j < 3; ++j)
            net += std::string(j ? "," : "") + W::Ref(w.Point({ring[k][0], ring[k][1], 1.5 * j}));
        net += ")";
        weights += std::string(k ? "," : "") + "(1.,0.737,1.)";
    }
    const int band = w.Add("(BOUNDED_SURFACE() B_SPLINE_SURFACE(3,2,(" + net +
                           "),.UNSPECIFIED.,.T.,.F.,.F.) B_SPLINE_SURFACE_WITH_KNOTS((1,3,3,3,3,3,1),(3,3),"
                           "(-1.,0.,1.,2.,3.,4.,5.),(0.,1.),.UNSPECIFIED.) GEOMETRIC_REPRESENTATION_ITEM() "
                           "RATIONAL_B_SPLINE_SURFACE((" +
                           weights + ")) REPRESENTATION_ITEM('') SURFACE())");
    int edges[2] = {0, 0};
    for (int h = 0; h < 2; ++h) {
        std::string points;
        for (int k = 0; k <= 4; ++k) {
            const int c = counterClockwise ? (corner + k) % 4 : (corner + 4 - k) % 4;
            points += std::string(k ? "," : "") + W::Ref(w.Point({square[c][0], square[c][1], heights[h]}));
        }
        const int curve = w.Add("B_SPLINE_CURVE_WITH_KNOTS('',1,(" + points +
                                "),.POLYLINE_FORM.,.T.,.F.,(2,1,1,1,2),(0.,1.,2.,3.,4.),.UNSPECIFIED.)");
        const int v = w.Vertex({square[corner][0], square[corner][1], heights[h]});
        edges[h] = w.Add("EDGE_CURVE(''," + W::Ref(v) + "," + W::Ref(v) + "," + W::Ref(curve) + ",.T.)");
    }
    const auto loop = [&](int edge, bool along, const char* bound) {
        const int use = w.Add("ORIENTED_EDGE('',*,*," + W::Ref(edge) + (along ? ",.T.)" : ",.F.)"));
        const int l = w.Add("EDGE_LOOP('',(" + W::Ref(use) + "))");
        return w.Add(std::string(bound) + "(''," + W::Ref(l) + ",.T.)");
    };
    // Seen from outside the band runs counter-clockwise round its bottom edge and the other way
    // round its top; each cap the other way round its own edge.
    const int side =
        w.Add("ADVANCED_FACE('',(" + W::Ref(loop(edges[0], counterClockwise, "FACE_BOUND")) + "," +
              W::Ref(loop(edges[1], !counterClockwise, "FACE_BOUND")) + ")," + W::Ref(band) + ",.T.)");
    int caps[2] = {0, 0};
    for (int h = 0; h < 2; ++h) {
        const int frame =
            w.Add("AXIS2_PLACEMENT_3D(''," + W::Ref(w.Point({0, 0, heights[h]})) + "," +
                  W::Ref(w.Direction({0, 0, h ? 1.0 : -1.0})) + "," + W::Ref(w.Direction({1, 0, 0})) + ")");
        const int plane = w.Add("PLANE(''," + W::Ref(frame) + ")");
        const bool along = (h == 1) == counterClockwise;
        caps[h] = w.Add("ADVANCED_FACE('',(" + W::Ref(loop(edges[h], along, "FACE_OUTER_BOUND")) + ")," +
                        W::Ref(plane) + ",.T.)");
    }
    w.Representation({w.Solid("band box", w.Shell("CLOSED_SHELL", {side, caps[0], caps[1]}))});
    return w.data;
}

} // namespace

// The band of such a box is a ring between two closed edges on a surface closed in one direction:
// its loop runs round the bottom, up the seam, round the top and down the seam again, wherever the
// edges start, whichever way they run and whichever way round the surface runs (its loops then
// run clockwise in its parameters). The box closes with its true area and volume, and
// meshes closed.
TEST(StepClosedBsplineBands, RingBetweenTwoClosedEdgesMeshesClosed)
{
    const struct {
        int corner;
        bool counterClockwise, clockwiseSurface;
    } cases[] = {{0, true, false}, {0, false, false}, {2, true, false}, {1, false, false},
                 {0, true, true},  {0, false, true},  {2, true, true},  {1, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("edges from corner " + std::to_string(c.corner) +
                     (c.counterClockwise ? ", counter-clockwise" : ", clockwise") +
                     (c.clockwiseSurface ? ", surface clockwise" : ""));
        KxstepCAPTURE capture;
        const KxstepIMPORTED imported =
            ImportText(SquareBandBox(c.corner, c.counterClockwise, c.clockwiseSurface));
        ASSERT_EQ(imported.bodies.size(), 1u) << capture.text;
        KxdbBODY& body = *imported.bodies[0];
        EXPECT_EQ(body.kind, KxdbBODY::kClosed);
        EXPECT_EQ(body.FaceCount(), 3);
        EXPECT_EQ(BadFaces(imported.bodies), std::vector<std::string>{}) << capture.text;
        const KxbodyFIGURES got = BodyFigures(body, *imported.model);
        EXPECT_NEAR(got.area, 2 * 100.0 + 40.0 * 3.0, 1e-6 * 320.0);
        EXPECT_NEAR(got.volume, 300.0, 1e-6 * 300.0);
        double size = 0.0;
        imported.model->GetSize(size);
        const auto t = KxTessBodyForExport(body, size, KxGetTolerances(), {});
        EXPECT_EQ(t->FailedCount(), 0u);
        EXPECT_EQ(UnpairedSides(*t), 0u);
        double meshArea = 0.0;
        for (size_t f = 0; f < t->FaceCount(); ++f) {
            const auto& r = t->Facets(f);
            for (size_t i = 0; i + 2 < r.size(); i += 3) {
                const double* a = r[i].point;
                const double* b = r[i + 1].point;
                const double* d = r[i + 2].point;
                const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                const double v[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
                meshArea += 0.5 * std::sqrt(std::pow(u[1] * v[2] - u[2] * v[1], 2) +
                                            std::pow(u[2] * v[0] - u[0] * v[2], 2) +
                                            std::pow(u[0] * v[1] - u[1] * v[0], 2));
            }
        }
        // The box's faces are flat: the mesh has the true area.
        EXPECT_NEAR(meshArea, 320.0, 1e-6 * 320.0);
    }
}
