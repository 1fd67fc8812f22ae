// Curved XT geometry: the evaluation of curve and surface nodes, their model curves and surfaces,
// the sense rules, and hand-written solids (cylinder, cone frustum, hemisphere) and a B-surface
// sheet converted through the import layer with exact volumes and areas; a node that cannot be
// converted loses only its own face.
#include <gtest/gtest.h>

#include "app/KxfileTYPES.h"
#include "foundation/KxmsgHELD.h"
#include "foundation/KxthreadPOOL.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "import/KxdbIMPORT.h"
#include "import/KximportFACE.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"
#include "model/tests/KxtestBREP.h"
#include "translators/xt/KxxtCURVE.h"
#include "translators/xt/KxxtIMPORT.h"
#include "translators/xt/KxxtLN.h"
#include "translators/xt/KxxtSURFACE.h"
#include "translators/xt/tests/KxxtCONVERTfixture.h"
#include "translators/xt/tests/KxxtFIXTURE.h"
#include "translators/xt/tests/KxxtGEOMfixture.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <numbers>

namespace
{

constexpr double kPi = std::numbers::pi;

using CONVERTED = KxxtCONVERTED;

CONVERTED Convert(KxdbMODEL& model, const std::string& text)
{
    return KxXtConvertText(model, text, u"geom.x_t");
}

// Whether every face's surface normal, at the middle of its parameter range, points away from a
// point inside the solid there (inside(p, q): q for the face point p).
bool OutwardFacesP(const KxdbBODY& body, const std::function<void(const double*, double*)>& inside)
{
    for (KxdbSHELL* s : KxBodyShells(body))
        for (KxdbFACE* f : KxShellFaces(*s)) {
            const KxgeomBSPLsrf& srf = *f->GetSurface();
            double p[3], n[3];
            int kind = 0;
            srf.RobustNormal(0.5 * (srf.RangeStart(0) + srf.RangeEnd(0)),
                             0.5 * (srf.RangeStart(1) + srf.RangeEnd(1)), p, n, kind);
            double q[3], d = 0;
            inside(p, q);
            for (int i = 0; i < 3; ++i)
                d += (p[i] - q[i]) * n[i];
            if (!(d > 0))
                return false;
        }
    return true;
}

// The conversion's bodies merged into the model as the program merges them (preparation,
// orientation).
void Merge(KxdbMODEL& model, CONVERTED& c)
{
    std::vector<KxrPTR<KxdbTOPent>> shown;
    KxMergeImportedEnts(model, c.ents, shown, false, KxFT_XT, KxGetTolerances());
}

struct FIGURES {
    int faces = 0;
    double area = 0.0, volume = 0.0;
};

// The exact area of the body's faces and, for a closed body, its volume.
FIGURES Figures(KxdbBODY& body, double size)
{
    FIGURES f;
    Kxtolerances tol = KxGetTolerances();
    const KxtolCOMPACCscope accuracy(tol, 1e-9);
    KxthreadPOOL pool(false);
    KxintegMESH mesh(body, tol, false);
    for (KxdbSHELL* s : KxBodyShells(body)) {
        double area = 0.0, volume = 0.0;
        KxShellIntegrate(*s, nullptr, 0, size, &area, pool, mesh, tol);
        f.area += area;
        if (body.kind == KxdbBODY::kClosed) {
            KxShellIntegrate(*s, nullptr, 1, size, &volume, pool, mesh, tol);
            f.volume += volume / 3.0;
        }
        f.faces += static_cast<int>(KxShellFaces(*s).size());
    }
    return f;
}

using SURFACEwriter = std::function<void(KxxtTEXTwriter&, int, char)>;

// Swept and spun surfaces that are no analytic surface: B-curve and ellipse profiles and sections
// (the B-curves at node 27, their data at 28 .. 31), and offsets of swept and spun surfaces (the
// base at node 32).
constexpr int kCurveNode = 27, kBaseNode = 32;

// A line (or circle) through p along (about) d spun about the z axis.
SURFACEwriter Spun(bool circle, std::array<double, 3> p, std::array<double, 3> d, double radius)
{
    return [=](KxxtTEXTwriter& w, int index, char sense) {
        KxXtSpunRecords(w, index, sense, circle, p.data(), d.data(), radius);
    };
}

// A rational arc of the radius from a towards b over quarters quarter turns, the B-curve at
// kCurveNode.
void ArcRecords(KxxtTEXTwriter& w, double radius, std::array<double, 3> a, std::array<double, 3> b,
                int quarters)
{
    std::vector<double> v, k;
    std::vector<int> m;
    KxXtRationalArc(radius, a, b, quarters, v, m, k);
    KxXtBcurveRecords(w, kCurveNode, '+', 2, true, v, m, k);
}

// A spun quarter circle from the equator up to the pole (its normal runs inward), and a circle
// swept along +z (outward).
SURFACEwriter SpunQuarter(double radius)
{
    return [=](KxxtTEXTwriter& w, int index, char sense) {
        KxXtSpunHead(w, index, sense, kCurveNode);
        ArcRecords(w, radius, {1, 0, 0}, {0, 0, 1}, 1);
    };
}

SURFACEwriter SweptCircle(double radius)
{
    return [=](KxxtTEXTwriter& w, int index, char sense) {
        KxXtSweptHead(w, index, sense, kCurveNode, {0, 0, 1});
        ArcRecords(w, radius, {1, 0, 0}, {0, 1, 0}, 4);
    };
}

// The offset by d of the base surface, written at kBaseNode.
SURFACEwriter OffsetOf(double d, SURFACEwriter base)
{
    return [=](KxxtTEXTwriter& w, int index, char sense) {
        KxXtOffsetHead(w, index, sense, kBaseNode, d);
        base(w, kBaseNode, '+');
    };
}

// Gauss-Legendre with 5 points on each of 16 cells: the sum of term(weight, s) over the points, s
// the point's place counted in cells (a point of [0, 1] at s / 16).
double GaussSum16(const std::function<double(double, double)>& term)
{
    static constexpr double gx[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                                     0.9061798459386640};
    static constexpr double gw[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                     0.4786286704993665, 0.2369268850561891};
    double sum = 0;
    for (int c = 0; c < 16; ++c)
        for (int i = 0; i < 5; ++i)
            sum += term(gw[i], c + 0.5 + 0.5 * gx[i]);
    return sum;
}

struct REVOLVEDcase {
    const char* name;
    std::string text;
    // edges after the merge: a band's two circles are joined across a seam edge, and the
    // hemisphere's cap gets a seam meridian to its pole
    int faces, edges;
    double insideZ;
    double volume, area;
};

// The case's text converts to one closed body facing out, which after the merge has the faces,
// edges, volume and area of the case.
void ExpectRevolvedSolid(const REVOLVEDcase& c)
{
    KxdbMODEL model;
    CONVERTED out = Convert(model, c.text);
    ASSERT_EQ(out.ents.size(), 1u) << c.name << "\n" << out.messages;
    KxrPTR<KxdbTOPent> keep = out.ents[0];
    auto* body = dynamic_cast<KxdbBODY*>(keep.get());
    ASSERT_NE(body, nullptr) << c.name;
    EXPECT_EQ(body->kind, KxdbBODY::kClosed) << c.name;
    EXPECT_EQ(out.counts.facesDropped, 0) << c.name << "\n" << out.messages;
    EXPECT_EQ(out.counts.edgesDropped, 0) << c.name;
    // Straight from the conversion (before the merge could turn anything), every face faces out.
    // A convex solid has one inside point; the half torus (R 30, r 10) one inside its tube
    // half above the point's place round the axis.
    const auto inside = [&c](const double* p, double* q) {
        const double rho = std::hypot(p[0], p[1]);
        const bool tube = std::isnan(c.insideZ) && rho > 1e-9;
        q[0] = tube ? 30.0 * p[0] / rho : 0.0;
        q[1] = tube ? 30.0 * p[1] / rho : 0.0;
        q[2] = std::isnan(c.insideZ) ? 5.0 : c.insideZ;
    };
    EXPECT_TRUE(OutwardFacesP(*body, inside)) << c.name;
    Merge(model, out);
    const FIGURES f = Figures(*body, 100.0);
    EXPECT_EQ(f.faces, c.faces) << c.name;
    EXPECT_NEAR(f.volume, c.volume, 1e-6 * c.volume) << c.name;
    EXPECT_NEAR(f.area, c.area, 1e-6 * c.area) << c.name;
    // The circle edges are shared by the side face and a cap.
    const kxtest::EdgeSETS sets = kxtest::EdgesAndVertices(*body);
    EXPECT_EQ(sets.edges.size(), static_cast<size_t>(c.edges)) << c.name;
}

// The solids come in millimetres (the file's metres times 1000); each is one closed body whose
// exact volume and area are those of its shape, whatever senses its faces and surfaces carry as
// long as they agree on the outward side.
TEST(KxxtGEOM, SolidsOfRevolutionConvertWithTheirVolumesAndAreas)
{
    const double r = 0.02, h = 0.05, a = 0.3, R = 0.03;
    const double rmm = 20.0, hmm = 50.0, Rmm = 30.0;
    const double r1mm = rmm + hmm * std::tan(a), slant = hmm / std::cos(a);
    KxxtREVsenses bothReversed;
    bothReversed.sideFace = '-';
    bothReversed.sideSurface = '-';
    KxxtREVsenses unknownSense; // '?' reads as reversed: against the bottom plane's +z
    unknownSense.bottomFace = '?';
    KxxtREVsenses rings;
    rings.ringEdges = true;
    KxxtREVsenses surfaceReversed;
    surfaceReversed.bottomFace = '+';
    surfaceReversed.bottomSurface = '-';
    const double r1 = r + h * std::tan(a);
    KxxtREVsenses inward;
    inward.sideFace = '-';
    // The ellipse's perimeter by Ramanujan's second formula (far within 1e-6 at this ratio).
    const double ea = rmm, eb = 0.5 * rmm, eh = (ea - eb) * (ea - eb) / ((ea + eb) * (ea + eb));
    const double perimeter = kPi * (ea + eb) * (1 + 3 * eh / (10 + std::sqrt(4 - 3 * eh)));
    const double ellipseArea = perimeter * hmm + 2 * kPi * ea * eb;
    const double cylVolume = kPi * rmm * rmm * hmm, cylArea = 2 * kPi * rmm * hmm + 2 * kPi * rmm * rmm;
    // The upper half of a spheroid (major radius along the axis) from the pole to the equator: the
    // ellipse between its parameters 0 and pi / 2.
    const double sa = 0.03, sb = 0.02, samm = 30.0, sbmm = 20.0;
    const auto halfSpheroid = [=](KxxtTEXTwriter& w, int index, char sense) {
        KxXtSpunHead(w, index, sense, kCurveNode, 0.0, kPi / 2);
        w.GeomHead(32, kCurveNode);
        w.C('+');
        w.Vec(0, 0, 0);
        w.Vec(0, 1, 0);
        w.Vec(0, 0, 1);
        w.N(sa);
        w.N(sb);
    };
    const double se = std::sqrt(1 - sbmm * sbmm / (samm * samm));
    const double spheroidArea =
        kPi * sbmm * sbmm * (1 + samm / (sbmm * se) * std::asin(se)) + kPi * sbmm * sbmm;
    // A side bulging out by a quadratic Bezier profile from (r, 0) through (r2, h / 2) to (r, h).
    const double r2 = 0.03, r2mm = 30.0;
    const double k = r2mm - rmm;
    const double bulgedVolume = kPi * hmm * (rmm * rmm + 4 * rmm * k / 6 + 4 * k * k / 30);
    // 2 pi x |C'| over t, and the two caps.
    const double bulgedArea = GaussSum16([&](double w, double s) {
                                  const double t = s / 16;
                                  const double x = rmm + 2 * k * t * (1 - t), dx = 2 * k * (1 - 2 * t);
                                  return w * 2 * kPi * x * std::hypot(dx, hmm) / 32;
                              }) +
                              2 * kPi * rmm * rmm;
    // A hyperboloid of one sheet: the line through (r, 0, 0) along (0, sin f, cos f) spun, radius
    // sqrt(r^2 + z^2 tan^2 f) at height z; its top circle's vertex is off the line's meridian, so the
    // band is not joined across a seam edge: the preparation cuts it with one of its own.
    const double f = 0.4, tf = std::tan(f), hr1 = std::sqrt(r * r + h * h * tf * tf);
    const double hypVolume = kPi * (rmm * rmm * hmm + hmm * hmm * hmm * tf * tf / 3);
    const double hypTop = std::sqrt(rmm * rmm + hmm * hmm * tf * tf);
    const double hypArea = GaussSum16([&](double w, double s) {
                               const double z = hmm * s / 16;
                               const double rho = std::sqrt(rmm * rmm + z * z * tf * tf),
                                            drho = z * tf * tf / rho;
                               return w * 2 * kPi * rho * std::sqrt(1 + drho * drho) * hmm / 32;
                           }) +
                           kPi * (rmm * rmm + hypTop * hypTop);
    const double d = 0.005, capH = Rmm * (1 - std::sin(0.2));
    const REVOLVEDcase cases[] = {
        {"cylinder", KxXtCylinderText(r, h), 3, 3, hmm / 2, cylVolume, cylArea},
        {"cylinder, side face and surface reversed", KxXtCylinderText(r, h, bothReversed), 3, 3, hmm / 2,
         cylVolume, cylArea},
        {"cylinder, bottom face sense unknown", KxXtCylinderText(r, h, unknownSense), 3, 3, hmm / 2,
         cylVolume, cylArea},
        {"cylinder, bottom plane reversed", KxXtCylinderText(r, h, surfaceReversed), 3, 3, hmm / 2, cylVolume,
         cylArea},
        {"cylinder, circle edges without vertices", KxXtCylinderText(r, h, rings), 3, 3, hmm / 2, cylVolume,
         cylArea},
        {"cone frustum", KxXtConeText(r, a, h), 3, 3, hmm / 2,
         kPi * hmm * (rmm * rmm + rmm * r1mm + r1mm * r1mm) / 3,
         kPi * (rmm + r1mm) * slant + kPi * (rmm * rmm + r1mm * r1mm)},
        {"hemisphere", KxXtHemisphereText(R), 2, 2, Rmm / 3, 2 * kPi * Rmm * Rmm * Rmm / 3,
         3 * kPi * Rmm * Rmm},
        // Swept and spun surfaces: the face's sense makes it outward against the surface's own
        // normal, which runs inward for an upward line or a circle turning up from the equator.
        {"cylinder: upward line spun",
         KxXtRevolvedSolidText(0, r, h, r, Spun(false, {r, 0, 0}, {0, 0, 1}, 0), inward), 3, 3, hmm / 2,
         cylVolume, cylArea},
        {"cylinder: downward line spun",
         KxXtRevolvedSolidText(0, r, h, r, Spun(false, {r, 0, h}, {0, 0, -1}, 0)), 3, 3, hmm / 2, cylVolume,
         cylArea},
        {"cone frustum: slanted line spun",
         KxXtRevolvedSolidText(0, r, h, r1, Spun(false, {r, 0, 0}, {std::sin(a), 0, std::cos(a)}, 0), inward),
         3, 3, hmm / 2, kPi * hmm * (rmm * rmm + rmm * r1mm + r1mm * r1mm) / 3,
         kPi * (rmm + r1mm) * slant + kPi * (rmm * rmm + r1mm * r1mm)},
        {"hemisphere: circle spun, normal -y",
         KxXtRevolvedSolidText(0, R, 0, 0, Spun(true, {0, 0, 0}, {0, -1, 0}, R), inward), 2, 2, Rmm / 3,
         2 * kPi * Rmm * Rmm * Rmm / 3, 3 * kPi * Rmm * Rmm},
        {"hemisphere: circle spun, normal +y",
         KxXtRevolvedSolidText(0, R, 0, 0, Spun(true, {0, 0, 0}, {0, 1, 0}, R)), 2, 2, Rmm / 3,
         2 * kPi * Rmm * Rmm * Rmm / 3, 3 * kPi * Rmm * Rmm},
        {"cylinder: circle swept",
         KxXtRevolvedSolidText(
             0, r, h, r,
             [r](KxxtTEXTwriter& w, int index, char sense) { KxXtSweptCircleRecords(w, index, sense, r); }),
         3, 3, hmm / 2, cylVolume, cylArea},
        {"elliptic cylinder: ellipse swept, ellipse edges", KxXtEllipticCylinderText(r, 0.5 * r, h), 3, 3,
         hmm / 2, kPi * rmm * 0.5 * rmm * hmm, ellipseArea},
        {"half spheroid: ellipse spun between its parameters",
         KxXtRevolvedSolidText(0, sb, 0, 0, halfSpheroid), 2, 2, samm / 3, 2 * kPi * sbmm * sbmm * samm / 3,
         spheroidArea},
        {"bulged side: quadratic B-curve spun", KxXtBulgedSpunText(r, r2, h), 3, 3, hmm / 2, bulgedVolume,
         bulgedArea},
        {"spherical cap: edge inside the spun quarter circle",
         KxXtRevolvedSolidText(R * std::sin(0.2), R * std::cos(0.2), 0, 0, SpunQuarter(R), inward), 2, 2,
         Rmm * (1 + std::sin(0.2)) / 2, kPi * capH * capH * (3 * Rmm - capH) / 3,
         2 * kPi * Rmm * capH + kPi * std::pow(Rmm * std::cos(0.2), 2)},
        {"hyperboloid: skew line spun",
         KxXtRevolvedSolidText(0, r, h, hr1, Spun(false, {r, 0, 0}, {0, std::sin(f), std::cos(f)}, 0),
                               inward),
         3, 4, hmm / 2, hypVolume, hypArea},
        {"hemisphere: rational quarter circle spun",
         KxXtRevolvedSolidText(0, R, 0, 0, SpunQuarter(R), inward), 2, 2, Rmm / 3,
         2 * kPi * Rmm * Rmm * Rmm / 3, 3 * kPi * Rmm * Rmm},
        {"cylinder: rational circle swept", KxXtRevolvedSolidText(0, r, h, r, SweptCircle(r)), 3, 3, hmm / 2,
         cylVolume, cylArea},
        {"cylinder: offset of an upward line spun",
         KxXtRevolvedSolidText(0, r, h, r, OffsetOf(d, Spun(false, {r + d, 0, 0}, {0, 0, 1}, 0)), inward), 3,
         3, hmm / 2, cylVolume, cylArea},
        {"hemisphere: offset of a spun quarter circle",
         KxXtRevolvedSolidText(0, R, 0, 0, OffsetOf(d, SpunQuarter(R + d)), inward), 2, 2, Rmm / 3,
         2 * kPi * Rmm * Rmm * Rmm / 3, 3 * kPi * Rmm * Rmm},
        {"cylinder: offset of a swept circle", KxXtOffsetSweptCylinderText(r, h, d), 3, 3, hmm / 2, cylVolume,
         cylArea},
        {"cylinder: circles on SP-curves of the side, the top one trimmed", KxXtSpCurveCylinderText(r, h), 3,
         3, hmm / 2, cylVolume, cylArea},
        {"cylinder: circles on intersection curves of the side and the caps",
         KxXtIntersectionCylinderText(r, h), 3, 3, hmm / 2, cylVolume, cylArea},
        {"cylinder: offset inward of a swept circle",
         KxXtRevolvedSolidText(0, r, h, r, OffsetOf(-d, SweptCircle(r + d))), 3, 3, hmm / 2, cylVolume,
         cylArea},
        // Not convex: the inside point is taken in the tube (insideZ not a number).
        {"half torus", KxXtHalfTorusText(0.03, 0.01), 2, 3, std::nan(""), kPi * kPi * 30.0 * 10.0 * 10.0,
         2 * kPi * kPi * 30.0 * 10.0 + 4 * kPi * 30.0 * 10.0},
    };
    for (const REVOLVEDcase& c : cases)
        ExpectRevolvedSolid(c);
}

// Edges on intersection curves of a swept or spun side and the caps (charts of nine points): the
// solid closes with the exact volume and area, the curves traced between the surfaces.
TEST(KxxtGEOM, IntersectionEdgesOfSweptAndSpunSidesCloseTheirSolids)
{
    const double r = 0.02, h = 0.05, a = 0.3, rmm = 20.0, hmm = 50.0;
    const double r1 = r + h * std::tan(a), r1mm = rmm + hmm * std::tan(a), slant = hmm / std::cos(a);
    KxxtREVsenses inward;
    inward.sideFace = '-';
    // The perimeter of the ellipse of radii rmm and rmm / 2: |C'| over the turn.
    const double perimeter = GaussSum16([&](double w, double s) {
        const double t = 2 * kPi * s / 16;
        return w * std::hypot(rmm * std::sin(t), 0.5 * rmm * std::cos(t)) * 2 * kPi / 32;
    });
    const REVOLVEDcase cases[] = {
        {"elliptic cylinder: ellipse swept",
         KxXtIntersectionEdgesText(
             0, r, h, r,
             [r](KxxtTEXTwriter& w, int index, char sense) {
                 KxXtSweptCircleRecords(w, index, sense, r, 0.5 * r);
             },
             {}, 0.5 * r),
         3, 3, hmm / 2, kPi * rmm * 0.5 * rmm * hmm, perimeter * hmm + kPi * rmm * rmm},
        {"cone frustum: slanted line spun",
         KxXtIntersectionEdgesText(0, r, h, r1, Spun(false, {r, 0, 0}, {std::sin(a), 0, std::cos(a)}, 0),
                                   inward),
         3, 3, hmm / 2, kPi * hmm * (rmm * rmm + rmm * r1mm + r1mm * r1mm) / 3,
         kPi * (rmm + r1mm) * slant + kPi * (rmm * rmm + r1mm * r1mm)},
    };
    for (const REVOLVEDcase& c : cases)
        ExpectRevolvedSolid(c);
}

// A block with one edge rounded by a rolling-ball blend: the blend face gets its surface from the
// ball's sections (marked "xtbe"), faces out, and the solid closes with the exact volume and area
// of the rounded block. Its line spine has no end limits: the face's own edges bound it.
TEST(KxxtGEOM, BlockWithARoundedEdgeClosesWithItsVolume)
{
    const double a = 20.0, L = 50.0, r = 8.0; // millimetres; the file holds metres
    // The face and its surface may both run reversed: they still agree on the outward side. The
    // blend's edges along its supports may be lines or the intersections with its boundaries.
    for (const bool boundaries : {false, true})
        for (const char sense : {'+', '-'}) {
            SCOPED_TRACE(std::string(1, sense) + (boundaries ? " boundaries" : " lines"));
            KxdbMODEL model;
            CONVERTED out =
                Convert(model, KxXtRoundedBlockText(a / 1000, L / 1000, r / 1000, sense, sense, boundaries));
            ASSERT_EQ(out.ents.size(), 1u) << out.messages;
            KxrPTR<KxdbTOPent> keep = out.ents[0];
            auto* body = dynamic_cast<KxdbBODY*>(keep.get());
            ASSERT_NE(body, nullptr);
            EXPECT_EQ(out.counts.facesDropped, 0) << out.messages;
            EXPECT_EQ(out.counts.edgesDropped, 0) << out.messages;
            EXPECT_EQ(body->kind, KxdbBODY::kClosed);
            int blends = 0;
            for (KxdbSHELL* s : KxBodyShells(*body))
                for (KxdbFACE* f : KxShellFaces(*s))
                    blends += KxAttriFindRecord(f->GetSurface()->attributes, "xtbe") ? 1 : 0;
            EXPECT_EQ(blends, 1);
            EXPECT_TRUE(OutwardFacesP(*body, [&](const double*, double* q) {
                q[0] = a / 2;
                q[1] = L / 2;
                q[2] = a / 2;
            }));
            Merge(model, out);
            const FIGURES f = Figures(*body, 100.0);
            const double profile = a * a - r * r + kPi * r * r / 4;
            const double area = 2 * (a - r) * L + 2 * a * L + 2 * profile + kPi / 2 * r * L;
            EXPECT_EQ(f.faces, 7);
            EXPECT_NEAR(f.volume, profile * L, 1e-6 * profile * L);
            EXPECT_NEAR(f.area, area, 1e-6 * area);
        }
}

// The area of the sheet's face against the integral of |Su x Sv| over the unit square from the
// XT surface's own evaluation (Gauss-Legendre, 5 x 5 points on 8 x 8 cells).
double SheetAreaByEvaluation(const KxxtSURFACE& s)
{
    static constexpr double x[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                                    0.9061798459386640};
    static constexpr double w[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                    0.4786286704993665, 0.2369268850561891};
    constexpr int cells = 8;
    double sum = 0.0;
    for (int ci = 0; ci < cells; ++ci)
        for (int cj = 0; cj < cells; ++cj)
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < 5; ++j) {
                    const double uv[2] = {(ci + 0.5 + 0.5 * x[i]) / cells, (cj + 0.5 + 0.5 * x[j]) / cells};
                    double d[9], n[3];
                    EXPECT_TRUE(KxXtSurfaceEvalDerivs(s, uv, d));
                    n[0] = d[4] * d[8] - d[5] * d[7];
                    n[1] = d[5] * d[6] - d[3] * d[8];
                    n[2] = d[3] * d[7] - d[4] * d[6];
                    sum += w[i] * w[j] * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                }
    return sum / (4.0 * cells * cells);
}

TEST(KxxtGEOM, BsurfaceSheetBecomesOneFaceOnItsPatch)
{
    const std::string text = KxXtBsurfaceSheetText();
    KxxtMODEL xt;
    ASSERT_TRUE(KxXtReadText(xt, text).ok);
    const auto* bs = dynamic_cast<const KxxtBsurf*>(xt.NodeAt(6));
    ASSERT_NE(bs, nullptr);
    ASSERT_NE(bs->nurbs.node, nullptr);
    // A Bezier patch: one span each way, the file's v-fastest vertices in the net's u-fastest order.
    KxrPTR<KxgeomBSPLsrf> srf = KxXtNurbsSrfToBspl(*bs->nurbs.node);
    ASSERT_TRUE(srf);
    EXPECT_EQ(srf->Knots(0).n, 3);
    EXPECT_EQ(srf->Knots(1).n, 3);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double p[3];
            KxXtSheetPoint(i, j, p);
            for (int k = 0; k < 3; ++k)
                EXPECT_DOUBLE_EQ(srf->Ctlpt(i, j)[k], p[k]) << i << " " << j;
        }
    const double area = SheetAreaByEvaluation(*bs);

    KxdbMODEL model;
    model.SetUnit(KxlenUNIT(KxlenUNIT::kMeters));
    CONVERTED out = Convert(model, text);
    ASSERT_EQ(out.ents.size(), 1u) << out.messages;
    KxrPTR<KxdbTOPent> keep = out.ents[0];
    Merge(model, out);
    auto* body = dynamic_cast<KxdbBODY*>(keep.get());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->kind, KxdbBODY::kOpen);
    EXPECT_EQ(out.counts.facesDropped, 0) << out.messages;
    EXPECT_EQ(out.counts.edgesDropped, 0) << out.messages;
    const kxtest::EdgeSETS sets = kxtest::EdgesAndVertices(*body);
    EXPECT_EQ(sets.edges.size(), 4u);
    EXPECT_EQ(sets.vertices.size(), 4u);
    const FIGURES f = Figures(*body, 1.0);
    EXPECT_EQ(f.faces, 1);
    EXPECT_NEAR(f.area, area, 1e-6 * area);
    EXPECT_GT(area, 1.0); // the raised middle makes it larger than the square
}

// A B-surface whose knots decrease, or whose multiplicities overfill the vector, loses its face
// alone: the edges are still made; a decreasing list is named.
TEST(KxxtGEOM, AnInvalidBsurfaceLosesOnlyItsFace)
{
    struct CASE {
        const char* name;
        KxxtSHEETknots knots;
        bool named;
    };
    const CASE cases[] = {
        {"decreasing knots", KxxtSHEETknots::Decreasing, true},
        {"multiplicities past the vector", KxxtSHEETknots::TooMany, false},
    };
    for (const CASE& c : cases) {
        KxdbMODEL model;
        const CONVERTED out = Convert(model, KxXtBsurfaceSheetText(c.knots));
        EXPECT_TRUE(out.ents.empty()) << c.name;
        EXPECT_EQ(out.counts.facesDropped, 1) << c.name;
        EXPECT_EQ(out.counts.edgesDropped, 0) << c.name;
        EXPECT_NE(out.messages.find("the surface of the face could not be made (XT node 4)"),
                  std::string::npos)
            << c.name << "\n"
            << out.messages;
        EXPECT_EQ(out.messages.find("無効なノット・シーケンス (XT node 7)") != std::string::npos, c.named)
            << c.name << "\n"
            << out.messages;
    }
}

// A face runs against its surface when exactly one of the senses is reversed; "?" reads as
// reversed, and a sense not given as forward.
TEST(KxxtGEOM, FaceReversalFollowsTheSenseTable)
{
    struct CASE {
        int face, surface;
        bool reversed;
    };
    // 0 "+", 1 "-" or "?", -1 not given.
    const CASE cases[] = {{0, 0, false},  {1, 0, true},  {0, 1, true},  {1, 1, false},
                          {-1, 0, false}, {-1, 1, true}, {1, -1, true}, {-1, -1, false}};
    for (const CASE& c : cases)
        EXPECT_EQ(KxXtFaceReversedP(c.face, c.surface), c.reversed) << c.face << " " << c.surface;
}

using VEC3 = std::array<double, 3>;

void SetCircle(KxxtCIRCLE& c, const KxxtVEC& centre, const KxxtVEC& normal, const KxxtVEC& xAxis,
               double radius)
{
    c.centre = centre;
    c.normal = normal;
    c.xAxis = xAxis;
    c.radius = radius;
}

void ExpectVec(const double* got, const VEC3& want, const std::string& what)
{
    int i = 0;
    for (double w : want) {
        EXPECT_NEAR(got[i], w, 1e-12) << what << " [" << i << "]";
        ++i;
    }
}

// The sense negates a curve's derivative and never moves its point.
TEST(KxxtGEOM, CurveEvaluationByKindAndSense)
{
    KxxtCIRCLE circle;
    SetCircle(circle, {1, 2, 3}, {0, 0, 1}, {1, 0, 0}, 2);
    KxxtELLIPSE ellipse;
    ellipse.centre = {0, 0, 0};
    ellipse.normal = {0, 0, 1};
    ellipse.xAxis = {0, 1, 0};
    ellipse.majorRadius = 3;
    ellipse.minorRadius = 1;
    KxxtLINE line;
    line.pvec = {1, 1, 1};
    line.direction = {0, 1, 0};
    KxxtTRIMcrv trimmed;
    trimmed.basisCurve.node = &circle;
    struct CASE {
        const char* name;
        KxxtCURVE* curve;
        int sense;
        int basisSense;
        double t;
        VEC3 point, derivative;
    };
    const CASE cases[] = {
        {"circle +", &circle, 0, 0, 0.0, {3, 2, 3}, {0, 2, 0}},
        {"circle -", &circle, 1, 0, 0.0, {3, 2, 3}, {0, -2, 0}},
        {"circle + quarter", &circle, 0, 0, kPi / 2, {1, 4, 3}, {-2, 0, 0}},
        {"ellipse + (x along y)", &ellipse, 0, 0, 0.0, {0, 3, 0}, {-1, 0, 0}},
        {"line -", &line, 1, 0, 2.0, {1, 3, 1}, {0, -1, 0}},
        {"trimmed - of circle -", &trimmed, 1, 1, 0.0, {3, 2, 3}, {0, 2, 0}},
    };
    for (const CASE& c : cases) {
        c.curve->sense = c.sense;
        circle.sense = c.curve == &trimmed ? c.basisSense : circle.sense;
        double out[6];
        ASSERT_TRUE(KxXtCurveEvalPtTan(*c.curve, c.t, out)) << c.name;
        ExpectVec(out, c.point, std::string(c.name) + " point");
        ExpectVec(out + 3, c.derivative, std::string(c.name) + " derivative");
    }
}

// A circle over a parameter range: sense "-" runs clockwise from t1 down to t2, its knots on
// [t2, t1]; the whole circle starts at centre + r x; an unset parameter gives nothing.
TEST(KxxtGEOM, CircleRangesAndWholeCircles)
{
    KxxtCIRCLE c;
    SetCircle(c, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1);
    c.sense = 1;
    KxrPTR<KxgeomBSPLcrv> arc = KxXtCurveToDbRange(c, 1.0, 0.0);
    ASSERT_TRUE(arc);
    EXPECT_NEAR(arc->RangeStart(), 0.0, 1e-12);
    EXPECT_NEAR(arc->RangeEnd(), 1.0, 1e-12);
    double p[9];
    ASSERT_EQ(arc->EvalDerivs(arc->RangeStart(), 0, p, false, false), 0);
    ExpectVec(p, {std::cos(1.0), std::sin(1.0), 0}, "arc start");
    ASSERT_EQ(arc->EvalDerivs(arc->RangeEnd(), 0, p, false, false), 0);
    ExpectVec(p, {1, 0, 0}, "arc end");
    ASSERT_EQ(arc->EvalDerivs(0.5 * (arc->RangeStart() + arc->RangeEnd()), 1, p, false, false), 0);
    EXPECT_LT(p[0] * p[4] - p[1] * p[3], 0.0) << "clockwise about +z";
    EXPECT_FALSE(KxXtCurveToDbRange(c, kXtUnsetReal, 0.0));

    c.sense = 0;
    KxrPTR<KxgeomBSPLcrv> whole = KxXtCurveToDbPts(c, nullptr, nullptr, true);
    ASSERT_TRUE(whole);
    double s[3], e[3];
    whole->StartPt(s);
    whole->EndPt(e);
    ExpectVec(s, {1, 0, 0}, "whole circle start");
    ExpectVec(e, {1, 0, 0}, "whole circle end");
    // One vertex at both ends: the full circle from it.
    const double at[3] = {0, 1, 0};
    KxrPTR<KxgeomBSPLcrv> full = KxXtEdgeCurveToDb(c, at, at, true);
    ASSERT_TRUE(full);
    full->StartPt(s);
    full->EndPt(e);
    ExpectVec(s, {0, 1, 0}, "full circle start");
    ExpectVec(e, {0, 1, 0}, "full circle end");
}

// Surfaces evaluate by their own parametrisations whatever their sense; an offset moves along the
// base's normal, against it for sense "-".
TEST(KxxtGEOM, SurfaceEvaluationByKind)
{
    KxxtCYLINDER cyl;
    cyl.pvec = {1, 0, 0};
    cyl.axis = {0, 0, 1};
    cyl.xAxis = {1, 0, 0};
    cyl.radius = 2;
    KxxtPLANE plane;
    plane.pvec = {0, 0, 1};
    plane.normal = {0, 0, 1};
    plane.xAxis = {1, 0, 0};
    KxxtOFFSET offset;
    offset.surface.node = &plane;
    offset.offset = 0.5;
    KxxtSPHERE sphere;
    sphere.centre = {0, 0, 0};
    sphere.axis = {0, 0, 1};
    sphere.xAxis = {1, 0, 0};
    sphere.radius = 3;
    KxxtLINE profile;
    profile.pvec = {2, 0, 0};
    profile.direction = {0, 0, 1};
    profile.sense = 0;
    KxxtSPUN spun;
    spun.profile.node = &profile;
    spun.base = {0, 0, 0};
    spun.axis = {0, 0, 1};
    KxxtCIRCLE section;
    SetCircle(section, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1);
    section.sense = 1; // undone by the swept surface
    KxxtSWEPT swept;
    swept.section.node = &section;
    swept.sweep = {0, 0, 1};
    struct CASE {
        const char* name;
        KxxtSURFACE* srf;
        int sense;
        double u, v;
        VEC3 point, su, sv;
    };
    const CASE cases[] = {
        {"cylinder +", &cyl, 0, 0, 0, {3, 0, 0}, {0, 2, 0}, {0, 0, 1}},
        {"cylinder -", &cyl, 1, 0, 0, {3, 0, 0}, {0, 2, 0}, {0, 0, 1}},
        {"sphere pole", &sphere, 0, 0, kPi / 2, {0, 0, 3}, {0, 0, 0}, {-3, 0, 0}},
        {"offset plane +", &offset, 0, 1, 2, {1, 2, 1.5}, {1, 0, 0}, {0, 1, 0}},
        {"offset plane -", &offset, 1, 1, 2, {1, 2, 0.5}, {1, 0, 0}, {0, 1, 0}},
        {"spun line, quarter turn", &spun, 0, 1, kPi / 2, {0, 2, 1}, {0, 0, 1}, {-2, 0, 0}},
        {"swept circle of sense -", &swept, 0, 0, 2, {1, 0, 2}, {0, 1, 0}, {0, 0, 1}},
    };
    for (const CASE& c : cases) {
        c.srf->sense = c.sense;
        const double uv[2] = {c.u, c.v};
        double out[9];
        ASSERT_TRUE(KxXtSurfaceEvalDerivs(*c.srf, uv, out)) << c.name;
        ExpectVec(out, c.point, std::string(c.name) + " point");
        ExpectVec(out + 3, c.su, std::string(c.name) + " Su");
        ExpectVec(out + 6, c.sv, std::string(c.name) + " Sv");
    }
}

// How strongly swept and spun surfaces bend, against the closed forms of the surfaces they are:
// a circle of radius 2 swept along its normal is a cylinder (1/2 round it, 0 along it), a line
// swept is a plane; a circle of radius 1 about (5, 0, 0) in the xz plane spun about z is the
// torus of radii 5 and 1 (1 along the tube, 1 / (5 + cos) round the axis, the sum of both parts
// between), the torus node giving the same at the same point; a circle of radius 3 about the
// origin spun is a sphere (1/3 along the meridians and round the equator, 1/3 at the pole); an
// offset of the swept cylinder by 0.5 bends as a cylinder of radius 2.5.
TEST(KxxtGEOM, SweptAndSpunSurfacesBendAsTheSurfacesTheyAre)
{
    KxxtCIRCLE ring, tube, great;
    SetCircle(ring, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 2);
    SetCircle(tube, {5, 0, 0}, {0, 1, 0}, {1, 0, 0}, 1);
    SetCircle(great, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, 3);
    ring.sense = tube.sense = great.sense = 0;
    KxxtLINE line;
    line.pvec = {0, 0, 0};
    line.direction = {1, 0, 0};
    line.sense = 0;
    KxxtSWEPT cylinder, plane;
    cylinder.section.node = &ring;
    cylinder.sweep = {0, 0, 1};
    plane.section.node = &line;
    plane.sweep = {0, 0, 1};
    KxxtSPUN torus, sphere;
    for (KxxtSPUN* sp : {&torus, &sphere}) {
        sp->base = {0, 0, 0};
        sp->axis = {0, 0, 1};
        sp->xAxis = {1, 0, 0};
    }
    torus.profile.node = &tube;
    sphere.profile.node = &great;
    KxxtOFFSET offset;
    offset.surface.node = &cylinder;
    offset.offset = 0.5;
    const double r2 = std::sqrt(0.5), a = 0.7, v = 1.1;
    // Round the axis at spin angle v, and the turned profile's tangent at profile angle th.
    const VEC3 round = {-std::sin(v), std::cos(v), 0};
    const auto along = [&](double th) {
        return VEC3{-std::sin(th) * std::cos(v), -std::sin(th) * std::sin(v), -std::cos(th)};
    };
    const auto mix = [&](const VEC3& p, const VEC3& q) {
        return VEC3{r2 * (p[0] + q[0]), r2 * (p[1] + q[1]), r2 * (p[2] + q[2])};
    };
    const VEC3 ringRound = {-std::sin(a), std::cos(a), 0}, up = {0, 0, 1};
    const double h = 5 + std::cos(a);
    struct CASE {
        const char* name;
        const KxxtSURFACE* srf;
        double u, v;
        VEC3 dir;
        double k;
    };
    const CASE cases[] = {
        {"swept circle round", &cylinder, a, 3, ringRound, 0.5},
        {"swept circle along the sweep", &cylinder, a, 3, up, 0.0},
        {"swept circle between", &cylinder, a, 3, mix(ringRound, up), 0.5 * r2},
        {"swept line", &plane, 0.3, 2, {r2, 0, r2}, 0.0},
        {"spun circle along the tube", &torus, a, v, along(a), 1.0},
        {"spun circle round the axis", &torus, a, v, round, 1.0 / h},
        {"spun circle between", &torus, a, v, mix(round, along(a)), r2 / h + r2},
        {"spun great circle along a meridian", &sphere, a, v, along(a), 1.0 / 3},
        {"spun great circle round the equator", &sphere, 0, v, round, 1.0 / 3},
        {"spun great circle at the pole", &sphere, kPi / 2, v, along(kPi / 2), 1.0 / 3},
        {"offset of the swept circle", &offset, a, 3, ringRound, 1.0 / 2.5},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const double uv[2] = {c.u, c.v};
        EXPECT_NEAR(KxXtSurfaceNormalCurvature(*c.srf, uv, c.dir.data()), c.k, 1e-9);
    }
    // The torus node at the same points: spin angle first, the tube angle turned the other way.
    KxxtTORUS t;
    t.centre = {0, 0, 0};
    t.axis = {0, 0, 1};
    t.xAxis = {1, 0, 0};
    t.majorRadius = 5;
    t.minorRadius = 1;
    for (const VEC3& d : {along(a), round, mix(round, along(a))}) {
        const double spun[2] = {a, v}, node[2] = {v, -a};
        EXPECT_NEAR(KxXtSurfaceNormalCurvature(torus, spun, d.data()),
                    KxXtSurfaceNormalCurvature(t, node, d.data()), 1e-9);
    }
}

// The analytic forms the builder gets: tori by their radii, offsets of analytic surfaces as the
// same kind; an x axis that is not square to the axis is made so.
TEST(KxxtGEOM, AnalyticFormsOfTheAnalyticNodes)
{
    struct CASE {
        const char* name;
        double major, minor;
        bool ok;
        KximportANALYTIC::Kind kind;
        double radius;
        bool inner;
    };
    const CASE cases[] = {
        {"ring torus", 5, 1, true, KximportANALYTIC::kTorus, 5, false},
        {"tiny major radius: sphere of the tube", 5e-7, 1, true, KximportANALYTIC::kSphere, 1, false},
        {"apple", 1, 2, true, KximportANALYTIC::kSpindleTorus, 1, false},
        {"lemon", -1, 2, true, KximportANALYTIC::kSpindleTorus, 1, true},
        {"negative major radius beyond the tube", -3, 2, false, KximportANALYTIC::kTorus, 0, false},
    };
    for (const CASE& c : cases) {
        KxxtTORUS t;
        t.centre = {0, 0, 0};
        t.axis = {0, 0, 1};
        t.xAxis = {1, 0, 0.2}; // not square to the axis
        t.majorRadius = c.major;
        t.minorRadius = c.minor;
        KximportANALYTIC form;
        ASSERT_EQ(KxXtAnalyticForm(t, form), c.ok) << c.name;
        if (!c.ok)
            continue;
        EXPECT_EQ(form.kind, c.kind) << c.name;
        EXPECT_NEAR(form.radius, c.radius, 1e-12) << c.name;
        EXPECT_EQ(form.innerSpindle, c.inner) << c.name;
        ExpectVec(form.frame.xAxis, {1, 0, 0}, c.name);
        ExpectVec(form.frame.yAxis, {0, 1, 0}, c.name);
    }
    KxxtCYLINDER cyl;
    cyl.pvec = {0, 0, 0};
    cyl.axis = {0, 0, 1};
    cyl.xAxis = {1, 0, 0};
    cyl.radius = 2;
    KxxtOFFSET outward, inward, through;
    outward.surface.node = inward.surface.node = through.surface.node = &cyl;
    outward.offset = 0.5;
    inward.offset = 0.5;
    inward.sense = 1;
    through.offset = -3;
    KximportANALYTIC form;
    ASSERT_TRUE(KxXtAnalyticForm(outward, form));
    EXPECT_EQ(form.kind, KximportANALYTIC::kCylinder);
    EXPECT_DOUBLE_EQ(form.radius, 2.5);
    ASSERT_TRUE(KxXtAnalyticForm(inward, form));
    EXPECT_DOUBLE_EQ(form.radius, 1.5);
    EXPECT_FALSE(KxXtAnalyticForm(through, form));
}

// B-curve data nodes: the multiplicities must fill the knot vector exactly; a decreasing list is
// named and gives nothing.
TEST(KxxtGEOM, BcurveKnotListsAreChecked)
{
    KxxtBvertices verts;
    verts.values = {0, 0, 0, 1, 0, 0, 2, 1, 0, 3, 1, 0};
    KxxtKNOTmult mult;
    KxxtKNOTset knots;
    KxxtNURBScrv n;
    n.degree = 3;
    n.nVertices = 4;
    n.vertexDim = 3;
    n.vertices.node = &verts;
    n.knotMult.node = &mult;
    n.knots.node = &knots;
    struct CASE {
        const char* name;
        std::vector<int32_t> mults;
        std::vector<double> values;
        bool made;
        bool named;
    };
    const CASE cases[] = {
        {"Bezier", {4, 4}, {0, 1}, true, false},
        {"one knot too many", {4, 5}, {0, 1}, false, false},
        {"a list that runs out", {4}, {0}, false, false},
        {"decreasing", {4, 4}, {1, 0}, false, true},
        {"no positive multiplicity", {0, 0}, {0, 1}, false, false},
    };
    for (const CASE& c : cases) {
        mult.values = c.mults;
        knots.values = c.values;
        n.nKnots = static_cast<int>(c.mults.size());
        KxmsgHELD held;
        KxmsgREDIRECT to(&held.Stream());
        KxrPTR<KxgeomBSPLcrv> crv = KxXtNurbsCrvToBspl(n, false);
        EXPECT_EQ(static_cast<bool>(crv), c.made) << c.name;
        EXPECT_EQ(held.Text().find("無効なノット・シーケンス") != std::string::npos, c.named) << c.name;
    }
    // A count beyond the lists that are there is refused, not read past.
    mult.values = {4, 4};
    knots.values = {0, 1};
    n.nKnots = 3;
    EXPECT_FALSE(KxXtNurbsCrvToBspl(n, false));
    n.nKnots = 2;
    n.nVertices = 5; // more vertices than the array holds
    EXPECT_FALSE(KxXtNurbsCrvToBspl(n, false));
}

// The text fuzz target's cylinder and B-surface sheet seeds are the fixtures; with
// QUORLIN_WRITE_XT_SEEDS set the test writes them afresh.
// A B-curve node with its data nodes, held together.
struct BCURVE {
    KxxtBvertices verts;
    KxxtKNOTmult mult;
    KxxtKNOTset knots;
    KxxtNURBScrv nurbs;
    KxxtBcrv node;
    BCURVE(int degree, bool rational, std::vector<double> values, std::vector<int32_t> mults,
           std::vector<double> knotValues)
    {
        verts.values = std::move(values);
        mult.values = std::move(mults);
        knots.values = std::move(knotValues);
        nurbs.degree = degree;
        nurbs.rational = rational;
        nurbs.vertexDim = rational ? 4 : 3;
        nurbs.nVertices = static_cast<int>(verts.values.size()) / nurbs.vertexDim;
        nurbs.nKnots = static_cast<int>(knots.values.size());
        nurbs.vertices.node = &verts;
        nurbs.knotMult.node = &mult;
        nurbs.knots.node = &knots;
        node.nurbs.node = &nurbs;
        node.sense = 0;
    }
};

// The full circle of radius r about the origin in the xy plane as a rational B-curve (knots 0..4).
BCURVE RationalCircle(double r)
{
    std::vector<double> v, k;
    std::vector<int> m;
    KxXtRationalArc(r, {1, 0, 0}, {0, 1, 0}, 4, v, m, k);
    return BCURVE(2, true, v, std::vector<int32_t>(m.begin(), m.end()), k);
}

TEST(KxxtGEOM, CurvatureByKind)
{
    KxxtCIRCLE circle;
    SetCircle(circle, {1, 2, 3}, {0, 0, 1}, {1, 0, 0}, 2);
    KxxtELLIPSE ellipse;
    ellipse.centre = {0, 0, 0};
    ellipse.normal = {0, 0, 1};
    ellipse.xAxis = {0, 1, 0};
    ellipse.majorRadius = 3;
    ellipse.minorRadius = 1;
    KxxtLINE line;
    line.pvec = {1, 1, 1};
    line.direction = {0, 1, 0};
    KxxtTRIMcrv trimmed;
    trimmed.basisCurve.node = &ellipse;
    BCURVE round = RationalCircle(2.0);
    BCURVE reversed = RationalCircle(2.0);
    reversed.node.sense = 1;
    // x = t, y = t^2 (a parabola as a quadratic Bezier curve over [0, 1]): curvature 2 at its vertex.
    BCURVE parabola(2, false, {0, 0, 0, 0.5, 0, 0, 1, 1, 0}, {3, 3}, {0, 1});
    BCURVE straight(1, false, {0, 0, 0, 1, 2, 3}, {2, 2}, {0, 1});
    BCURVE broken(1, false, {0, 0, 0, 1, 2, 3}, {2, 2}, {1, 0});
    struct CASE {
        const char* name;
        const KxxtCURVE* curve;
        double t, curvature;
    };
    const CASE cases[] = {
        {"line", &line, 0.3, 0.0},
        {"circle", &circle, 0.3, 0.5},
        {"ellipse at its major vertex: a / b^2", &ellipse, 0.0, 3.0},
        {"ellipse at its minor vertex: b / a^2", &ellipse, kPi / 2, 1.0 / 9.0},
        {"ellipse half way: a b / ((a^2 + b^2) / 2)^(3/2)", &ellipse, kPi / 4, 3.0 / std::pow(5.0, 1.5)},
        {"trimmed ellipse", &trimmed, 0.0, 3.0},
        {"rational circle", &round.node, 0.3, 0.5},
        {"rational circle at a knot", &round.node, 2.0, 0.5},
        {"rational circle, sense -", &reversed.node, 3.1, 0.5},
        {"parabola at its vertex", &parabola.node, 0.0, 2.0},
        {"parabola at t = 1: 2 / 5^(3/2)", &parabola.node, 1.0, 2.0 / std::pow(5.0, 1.5)},
        {"straight B-curve", &straight.node, 0.5, 0.0},
        {"B-curve that cannot be made", &broken.node, 0.5, 1.0},
    };
    for (const CASE& c : cases) {
        KxmsgHELD held;
        KxmsgREDIRECT to(&held.Stream());
        EXPECT_NEAR(KxXtCurveCurvature(*c.curve, c.t), c.curvature, 1e-9) << c.name;
    }
}

// A B-spline node is converted on its first use and kept: later uses take the same model curve or
// surface, whatever sense the node is evaluated with; a node that cannot be converted keeps nothing
// and is reported on every use.
TEST(KxxtGEOM, BsplineNodesAreConvertedOnce)
{
    BCURVE round = RationalCircle(2.0);
    double out[6];
    ASSERT_TRUE(KxXtCurveEvalPtTan(round.node, 1.0, out));
    ASSERT_TRUE(round.node.cached && round.node.cached->crv);
    const KxgeomBSPLcrv* kept = round.node.cached->crv.get();
    ExpectVec(out, {0, 2, 0}, "quarter point");
    // The rational quarter's end derivative 2 w (P2 - P1) with w = sqrt(1/2), P2 - P1 = (-2, 0, 0).
    ExpectVec(out + 3, {-2 * std::sqrt(2.0), 0, 0}, "quarter tangent");
    round.node.sense = 1;
    ASSERT_TRUE(KxXtCurveEvalPtTan(round.node, 1.0, out));
    ExpectVec(out, {0, 2, 0}, "quarter point, sense -");
    ExpectVec(out + 3, {2 * std::sqrt(2.0), 0, 0}, "quarter tangent, sense -");
    KxrPTR<KxgeomBSPLcrv> whole = KxXtCurveToDbPts(round.node, nullptr, nullptr, false);
    ASSERT_TRUE(whole);
    EXPECT_EQ(round.node.cached->crv.get(), kept);
    EXPECT_NE(whole.get(), kept); // the caller's own copy, run the node's way
    double start[6];
    whole->EvalDerivs(whole->RangeStart(), 1, start, false, false);
    EXPECT_LT(start[4], 0.0);

    BCURVE broken(1, false, {0, 0, 0, 1, 2, 3}, {2, 2}, {1, 0});
    KxmsgHELD held;
    KxmsgREDIRECT to(&held.Stream());
    EXPECT_FALSE(KxXtCurveEvalPtTan(broken.node, 0.5, out));
    EXPECT_FALSE(KxXtCurveEvalPtTan(broken.node, 0.5, out));
    EXPECT_FALSE(broken.node.cached);
    const std::string text = held.Text();
    const std::string warning = "無効なノット・シーケンス";
    const size_t first = text.find(warning);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find(warning, first + 1), std::string::npos);
}

// A B-surface is evaluated on its surface continued as its surface data node records: a bilinear
// patch over [0, 1]^2 continued by 0.5 at the end of u gives its linear continuation there; without
// the continuation u is held at the patch's end.
TEST(KxxtGEOM, SurfaceDataExtendsTheEvaluatedSurface)
{
    struct DATA {
        const char* name;
        std::array<double, 2> u, v, eu, ev;
        std::array<char, 4> ends;
        int code;
        std::array<int, 2> sides;
        std::array<double, 2> starts, ends2;
    };
    const double unset = kXtUnsetReal;
    const DATA data[] = {
        {"u end", {0, 1}, {0, 1}, {0, 1.5}, {0, 1}, {'?', '?', '?', '?'}, 0, {1, -1}, {0, 0}, {0.5, 0}},
        {"u both ends and v start",
         {0, 1},
         {0, 1},
         {-0.25, 1.5},
         {-2, 1},
         {'?', '?', '?', '?'},
         2,
         {2, 0},
         {0.25, 2},
         {0.5, 0}},
        {"within 1e-6: none",
         {0, 1},
         {0, 1},
         {-5e-7, 1 + 5e-7},
         {0, 1},
         {'?', '?', '?', '?'},
         -1,
         {-1, -1},
         {0, 0},
         {0, 0}},
        {"an end marked P: not there",
         {0, 1},
         {0, 1},
         {-0.25, 1.5},
         {0, 1},
         {'P', '?', '?', '?'},
         0,
         {1, -1},
         {0, 0},
         {0.5, 0}},
        {"an extended end unset: none",
         {0, 1},
         {0, 1},
         {0, unset},
         {0, 1},
         {'?', '?', '?', '?'},
         -1,
         {-1, -1},
         {0, 0},
         {0, 0}},
        {"an original interval empty: none",
         {DBL_MAX, -DBL_MAX},
         {0, 1},
         {0, 1.5},
         {0, 1},
         {'?', '?', '?', '?'},
         -1,
         {-1, -1},
         {0, 0},
         {0, 0}},
    };
    for (const DATA& d : data) {
        KxxtSURFACEdata node;
        node.intervals = {d.u, d.v, d.eu, d.ev};
        node.originalEnds = d.ends;
        int sides[2];
        double starts[2], ends[2];
        EXPECT_EQ(KxXtSurfaceDataExtension(node, sides, starts, ends), d.code) << d.name;
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(sides[k], d.sides[k]) << d.name;
            EXPECT_NEAR(starts[k], d.starts[k], 1e-12) << d.name;
            EXPECT_NEAR(ends[k], d.ends2[k], 1e-12) << d.name;
        }
    }
    // Corners (0,0,0) (2,0,0) (0,3,0) (2,3,1), listed v fastest.
    KxxtBvertices verts;
    verts.values = {0, 0, 0, 0, 3, 0, 2, 0, 0, 2, 3, 1};
    KxxtKNOTmult mult;
    mult.values = {2, 2};
    KxxtKNOTset knots;
    knots.values = {0, 1};
    KxxtNURBSsrf nurbs;
    nurbs.uDegree = nurbs.vDegree = 1;
    nurbs.nUVertices = nurbs.nVVertices = 2;
    nurbs.nUKnots = nurbs.nVKnots = 2;
    nurbs.vertexDim = 3;
    nurbs.vertices.node = &verts;
    nurbs.uKnotMult.node = nurbs.vKnotMult.node = &mult;
    nurbs.uKnots.node = nurbs.vKnots.node = &knots;
    KxxtSURFACEdata extension;
    extension.intervals = {std::array<double, 2>{0, 1}, {0, 1}, {0, 1.5}, {0, 1}};
    extension.originalEnds = {'?', '?', '?', '?'};
    for (const bool extended : {false, true}) {
        KxxtBsurf b;
        b.nurbs.node = &nurbs;
        b.data.node = extended ? &extension : nullptr;
        const double uv[2] = {1.25, 0.5};
        double out[9];
        ASSERT_TRUE(KxXtSurfaceEvalDerivs(b, uv, out));
        // S(u, v) = (2u, 3v, uv) continued linearly in u.
        const double u = extended ? 1.25 : 1.0;
        ExpectVec(out, {2 * u, 1.5, u * 0.5}, extended ? "continued" : "held at the end");
        ASSERT_TRUE(b.cached && b.cached->srf);
        // The face's surface is the patch itself.
        EXPECT_DOUBLE_EQ(b.cached->srf->RangeEnd(0), 1.0);
    }
}

TEST(KxxtGEOM, GeometrySeedsAreTheFixtures)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(QUORLIN_SOURCE_DIR) / "translators/xt/fuzz/seeds/xt_text_reader";
    const std::pair<const char*, std::string> seeds[] = {
        {"cylinder.x_t", KxXtCylinderText(0.02, 0.05)},
        {"bsurface_sheet.x_t", KxXtBsurfaceSheetText()},
        {"spun_bcurve.x_t", KxXtBulgedSpunText(0.02, 0.03, 0.05)},
        {"offset_swept.x_t", KxXtOffsetSweptCylinderText(0.02, 0.05, 0.005)},
        {"sp_curve_cylinder.x_t", KxXtSpCurveCylinderText(0.02, 0.05)},
        {"intersection_cylinder.x_t", KxXtIntersectionCylinderText(0.02, 0.05)}};
    for (const auto& [name, text] : seeds) {
        if (std::getenv("QUORLIN_WRITE_XT_SEEDS") != nullptr) {
            std::ofstream(dir / name, std::ios::binary) << text;
            continue;
        }
        std::ifstream in(dir / name, std::ios::binary);
        const std::string seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(seed, text) << name;
    }
}

} // namespace
