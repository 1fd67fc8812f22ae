// B-rep solids whose faces lie on the analytic surfaces (plane, cylinder, cone, sphere, torus):
// each face gets the bounded form of its surface, the body comes out closed and its STL is
// watertight with every vertex on the analytic surfaces.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/KxpendingNAMES.h"
#include "app/tests/KxrunPROGRAM.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxvecMATH.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesENT.h"
#include "translators/iges/KxigesWRITE.h"
#include "translators/iges/KxigesWRITEln.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxgeomBOX.h"
#include "translators/iges/KxigesIMPORT.h"
#include "translators/iges/tests/KxigesTEST.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "import/KxprepBODY.h"
#include "foundation/Kxtolerances.h"

using igestest::Builder;
using igestest::DE;

namespace
{

// Distance of a point from one analytic surface.
using KxdistFN = std::function<double(const double*)>;

struct SolidFile {
    Builder file;
    // Adds a dependent entity; its DE number comes back.
    int Add(int type, const std::string& params, int form = 0)
    {
        DE d(type, params, form);
        d.status = "00010000";
        file.entities.push_back(d);
        return static_cast<int>(2 * file.entities.size() - 1);
    }
    std::string Text(const std::vector<int>& faces)
    {
        std::string shell = std::to_string(faces.size());
        for (int f : faces)
            shell += "," + std::to_string(f) + ",1";
        const int s = Add(514, shell, 1);
        file.entities.push_back(DE(186, std::to_string(s) + ",1,0"));
        return file.Text();
    }
};

std::string N(int de)
{
    return std::to_string(de);
}

// A solid of revolution about z between two circles (radius r0 at z = 0, r1 at z = h) joined by
// one seam line: two planar caps and the side on the given surface entity (made by side()).
std::string CapsAndSide(double r0, double r1, double h, const std::function<int(SolidFile&)>& side)
{
    SolidFile s;
    char buf[256];
    const int p0 = s.Add(116, "0.,0.,0.");
    std::snprintf(buf, sizeof buf, "0.,0.,%g", h);
    const int p1 = s.Add(116, buf);
    const int up = s.Add(123, "0.,0.,1.");
    const int down = s.Add(123, "0.,0.,-1.");
    const int bottom = s.Add(190, N(p0) + "," + N(down));
    const int top = s.Add(190, N(p1) + "," + N(up));
    const int sideSrf = side(s);
    std::snprintf(buf, sizeof buf, "2,%g,0.,0.,%g,0.,%g", r0, r1, h);
    const int vl = s.Add(502, buf, 1);
    std::snprintf(buf, sizeof buf, "0.,0.,0.,%g,0.,%g,0.", r0, r0);
    const int c0 = s.Add(100, buf);
    std::snprintf(buf, sizeof buf, "%g,0.,0.,%g,0.,%g,0.", h, r1, r1);
    const int c1 = s.Add(100, buf);
    std::snprintf(buf, sizeof buf, "%g,0.,0.,%g,0.,%g", r0, r1, h);
    const int seam = s.Add(110, buf);
    const std::string v = N(vl);
    const int el = s.Add(504,
                         "3," + N(c0) + "," + v + ",1," + v + ",1," + N(c1) + "," + v + ",2," + v + ",2," +
                             N(seam) + "," + v + ",1," + v + ",2",
                         1);
    const std::string e = N(el);
    const int l0 = s.Add(508, "1,0," + e + ",1,0,0", 1);
    const int l1 = s.Add(508, "1,0," + e + ",2,1,0", 1);
    const int ls = s.Add(508, "4,0," + e + ",1,1,0,0," + e + ",3,1,0,0," + e + ",2,0,0,0," + e + ",3,0,0", 1);
    const int f0 = s.Add(510, N(bottom) + ",1,1," + N(l0), 1);
    const int fs = s.Add(510, N(sideSrf) + ",1,1," + N(ls), 1);
    const int f1 = s.Add(510, N(top) + ",1,1," + N(l1), 1);
    return s.Text({f0, fs, f1});
}

std::string Cylinder()
{
    return CapsAndSide(1.0, 1.0, 2.0, [](SolidFile& s) {
        const int p = s.Add(116, "0.,0.,-3.");
        const int z = s.Add(123, "0.,0.,1.");
        const int x = s.Add(123, "1.,0.,0.");
        return s.Add(192, N(p) + "," + N(z) + ",1.," + N(x), 1);
    });
}

// Without a reference direction the surface's own seam starts elsewhere than the seam edge.
std::string CylinderNoRefDir()
{
    return CapsAndSide(1.0, 1.0, 2.0, [](SolidFile& s) {
        const int p = s.Add(116, "0.,0.,-3.");
        const int z = s.Add(123, "0.,0.,1.");
        return s.Add(192, N(p) + "," + N(z) + ",1.");
    });
}

// The side as a surface of revolution (120): the line from (r0, 0, 0) to (r1, 0, h) turned a
// full turn about the z axis.
std::function<int(SolidFile&)> RevolvedSide(double r0, double r1, double h)
{
    return [=](SolidFile& s) {
        const int axis = s.Add(110, "0.,0.,0.,0.,0.,1.");
        char buf[128];
        std::snprintf(buf, sizeof buf, "%g,0.,0.,%g,0.,%g", r0, r1, h);
        const int g = s.Add(110, buf);
        return s.Add(120, N(axis) + "," + N(g) + ",0.,6.2831853071795862");
    };
}

// The side as a tabulated cylinder (122): the bottom circle swept up by h.
// start: the angle (degrees) where the directrix starts, which need not be the seam edge's.
std::function<int(SolidFile&)> TabulatedSide(double r, double h, double start = 0.0)
{
    return [=](SolidFile& s) {
        const double a = start * std::acos(-1.0) / 180.0, x = r * std::cos(a), y = r * std::sin(a);
        char buf[160];
        std::snprintf(buf, sizeof buf, "0.,0.,0.,%.17g,%.17g,%.17g,%.17g", x, y, x, y);
        const int directrix = s.Add(100, buf);
        std::snprintf(buf, sizeof buf, "%.17g,%.17g,%g", x, y, h);
        return s.Add(122, N(directrix) + "," + buf);
    };
}

// The side as an offset surface (140) of a cylinder of radius 0.75 by 0.25.
std::string OffsetCylinder()
{
    return CapsAndSide(1.0, 1.0, 2.0, [](SolidFile& s) {
        const int p = s.Add(116, "0.,0.,-3.");
        const int z = s.Add(123, "0.,0.,1.");
        const int base = s.Add(192, N(p) + "," + N(z) + ",0.75");
        return s.Add(140, "1.,0.,0.,0.25," + N(base));
    });
}

std::string Cone()
{
    return CapsAndSide(0.5, 1.0, 0.5, [](SolidFile& s) {
        const int p = s.Add(116, "0.,0.,0.");
        const int z = s.Add(123, "0.,0.,1.");
        return s.Add(194, N(p) + "," + N(z) + ",0.5,45.");
    });
}

// A sphere of radius 1 cut in two caps by the circle of latitude at height z.
std::string SphereCaps(double z)
{
    SolidFile s;
    const int c = s.Add(116, "0.,0.,0.");
    const int srf = s.Add(196, N(c) + ",1.");
    const double r = std::sqrt(1.0 - z * z);
    char buf[160];
    std::snprintf(buf, sizeof buf, "1,%.17g,0.,%.17g", r, z);
    const int vl = s.Add(502, buf, 1);
    std::snprintf(buf, sizeof buf, "%.17g,0.,0.,%.17g,0.,%.17g,0.", z, r, r);
    const int circle = s.Add(100, buf);
    const std::string v = N(vl);
    const int el = s.Add(504, "1," + N(circle) + "," + v + ",1," + v + ",1", 1);
    const int top = s.Add(508, "1,0," + N(el) + ",1,1,0", 1);
    const int bottom = s.Add(508, "1,0," + N(el) + ",1,0,0", 1);
    const int ft = s.Add(510, N(srf) + ",1,1," + N(top), 1);
    const int fb = s.Add(510, N(srf) + ",1,1," + N(bottom), 1);
    return s.Text({ft, fb});
}

// Two hemispheres on one sphere, parted by the equator.
std::string Hemispheres()
{
    return SphereCaps(0.0);
}

constexpr const char* kW = "0.70710678118654757";

// One face on a whole ring torus (R 2, r 0.5), bounded by a parallel and a meridian, each a seam;
// the surface made by surface().
std::string TorusFace(const std::function<int(SolidFile&)>& surface)
{
    SolidFile s;
    const int srf = surface(s);
    const int vl = s.Add(502, "1,2.5,0.,0.", 1);
    const int par = s.Add(100, "0.,0.,0.,2.5,0.,2.5,0.");
    const std::string w = kW;
    const int mer = s.Add(126, "8,2,1,1,0,0,0.,0.,0.,.25,.25,.5,.5,.75,.75,1.,1.,1.,1.," + w + ",1.," + w +
                                   ",1.," + w + ",1.," + w +
                                   ",1.,2.5,0.,0.,2.5,0.,.5,2.,0.,.5,1.5,0.,.5,1.5,0.,0.,"
                                   "1.5,0.,-.5,2.,0.,-.5,2.5,0.,-.5,2.5,0.,0.,0.,1.,0.,-1.,0.");
    const std::string v = N(vl);
    const int el =
        s.Add(504, "2," + N(par) + "," + v + ",1," + v + ",1," + N(mer) + "," + v + ",1," + v + ",1", 1);
    const std::string e = N(el);
    const int l = s.Add(508, "4,0," + e + ",1,1,0,0," + e + ",2,1,0,0," + e + ",1,0,0,0," + e + ",2,0,0", 1);
    return s.Text({s.Add(510, N(srf) + ",1,1," + N(l), 1)});
}

std::string Torus()
{
    return TorusFace([](SolidFile& s) {
        const int c = s.Add(116, "0.,0.,0.");
        const int z = s.Add(123, "0.,0.,1.");
        return s.Add(198, N(c) + "," + N(z) + ",2.,0.5");
    });
}

// The same torus as a surface of revolution: the tube circle, in the xz plane through its
// matrix (running so that the surface's normal points outwards), turned about the z axis.
std::string RevolvedTorus()
{
    return TorusFace([](SolidFile& s) {
        const int axis = s.Add(110, "0.,0.,0.,0.,0.,1.");
        const int xz = s.Add(124, "1.,0.,0.,0.,0.,0.,1.,0.,0.,-1.,0.,0.");
        DE circle(100, "0.,2.,0.,2.5,0.,2.5,0.");
        circle.status = "00010000";
        circle.xform = xz;
        s.file.entities.push_back(circle);
        const int g = static_cast<int>(2 * s.file.entities.size() - 1);
        return s.Add(120, N(axis) + "," + N(g) + ",0.,6.2831853071795862");
    });
}

// The apple of a spindle torus (R 0.5, r 1): one face bounded by its meridian from the top of the
// axis round the outside to the bottom, used both ways as a seam.
std::string SpindleApple()
{
    SolidFile s;
    const int c = s.Add(116, "0.,0.,0.");
    const int z = s.Add(123, "0.,0.,1.");
    const int srf = s.Add(198, N(c) + "," + N(z) + ",0.5,1.");
    const double h = std::sqrt(0.75);
    char buf[128];
    std::snprintf(buf, sizeof buf, "2,0.,0.,%.17g,0.,0.,%.17g", h, -h);
    const int vl = s.Add(502, buf, 1);
    // The arc from 120 degrees down through 0 to -120 degrees about (0.5, 0, 0) in the xz plane,
    // three rational quadratic spans of 80 degrees.
    const double deg = std::acos(-1.0) / 180.0, w = std::cos(40 * deg);
    std::snprintf(buf, sizeof buf, "%.17g", w);
    const std::string mid = buf;
    std::string pts, weights;
    for (int k = 0; k <= 6; ++k) {
        const double a = (120.0 - 40.0 * k) * deg, r = k % 2 ? 1.0 / w : 1.0;
        std::snprintf(buf, sizeof buf, "%.17g,0.,%.17g,", 0.5 + r * std::cos(a), r * std::sin(a));
        pts += buf;
        weights += (k % 2 ? mid : std::string("1.")) + ",";
    }
    const int arc =
        s.Add(126, "6,2,1,0,0,0,0.,0.,0.,1.,1.,2.,2.,3.,3.,3.," + weights + pts + "0.,3.,0.,-1.,0.");
    const std::string v = N(vl);
    const int el = s.Add(504, "1," + N(arc) + "," + v + ",1," + v + ",2", 1);
    const std::string e = N(el);
    const int l = s.Add(508, "2,0," + e + ",1,1,0,0," + e + ",1,0,0", 1);
    return s.Text({s.Add(510, N(srf) + ",1,1," + N(l), 1)});
}

double Plane(const double* p, double h)
{
    return std::abs(p[2] - h);
}

double Radial(const double* p)
{
    return std::hypot(p[0], p[1]);
}

struct AnalyticCASE {
    const char* name;
    std::function<std::string()> make;
    int faces;
    std::vector<KxdistFN> surfaces;
    // The tessellation shares every edge's points between the faces of this solid.
    bool watertight = false;
    // The exact area of the solid's surface (0: not checked).
    double area = 0.0;
    // Faces after preparation (0: as read): a face across the seam may part there.
    int prepared = 0;
};

double Sphere(const double* p)
{
    return std::abs(std::hypot(Radial(p), p[2]) - 1.0);
}

const std::vector<AnalyticCASE>& Cases()
{
    static const std::vector<AnalyticCASE> cases = {
        {"cylinder",
         Cylinder,
         3,
         {[](const double* p) { return Plane(p, 0); }, [](const double* p) { return Plane(p, 2); },
          [](const double* p) { return std::abs(Radial(p) - 1.0); }},
         true},
        {"cylinder_norefdir",
         CylinderNoRefDir,
         3,
         {[](const double* p) { return Plane(p, 0); }, [](const double* p) { return Plane(p, 2); },
          [](const double* p) { return std::abs(Radial(p) - 1.0); }},
         true},
        {"revolved_cylinder",
         [] { return CapsAndSide(1.0, 1.0, 2.0, RevolvedSide(1.0, 1.0, 2.0)); },
         3,
         {[](const double* p) { return Plane(p, 0); }, [](const double* p) { return Plane(p, 2); },
          [](const double* p) { return std::abs(Radial(p) - 1.0); }},
         true},
        {"revolved_cone",
         [] { return CapsAndSide(0.5, 1.0, 0.5, RevolvedSide(0.5, 1.0, 0.5)); },
         3,
         {[](const double* p) { return Plane(p, 0); }, [](const double* p) { return Plane(p, 0.5); },
          [](const double* p) { return std::abs(Radial(p) - (0.5 + p[2])) / std::sqrt(2.0); }},
         true},
        {"tabulated_cylinder",
         [] { return CapsAndSide(1.0, 1.0, 2.0, TabulatedSide(1.0, 2.0)); },
         3,
         {[](const double* p) { return Plane(p, 0); }, [](const double* p) { return Plane(p, 2); },
          [](const double* p) { return std::abs(Radial(p) - 1.0); }},
         true},
        {"tabulated_cylinder_turned",
         [] { return CapsAndSide(1.0, 1.0, 2.0, TabulatedSide(1.0, 2.0, 90.0)); },
         3,
         {[](const double* p) { return Plane(p, 0); }, [](const double* p) { return Plane(p, 2); },
          [](const double* p) { return std::abs(Radial(p) - 1.0); }},
         true},
        {"offset_cylinder",
         OffsetCylinder,
         3,
         {[](const double* p) { return Plane(p, 0); }, [](const double* p) { return Plane(p, 2); },
          [](const double* p) { return std::abs(Radial(p) - 1.0); }},
         true},
        {"cone",
         Cone,
         3,
         {[](const double* p) { return Plane(p, 0); }, [](const double* p) { return Plane(p, 0.5); },
          [](const double* p) { return std::abs(Radial(p) - (0.5 + p[2])) / std::sqrt(2.0); }},
         true},
        {"hemispheres", Hemispheres, 2, {Sphere}, true, 4 * KxPI},
        // The circle crosses the surface's seam: each cap must keep its own side. The seam is not
        // turned onto the circle's vertex (a circle round the axis bounds a cap the preparation
        // closes as it is), so each cap stays one face, as the other readers make it.
        {"sphere_caps_high", [] { return SphereCaps(0.5); }, 2, {Sphere}, true, 4 * KxPI},
        {"sphere_caps_low", [] { return SphereCaps(-0.3); }, 2, {Sphere}, true, 4 * KxPI},
        {"sphere_caps_near_pole", [] { return SphereCaps(0.85); }, 2, {Sphere}, true, 4 * KxPI},
        {"torus",
         Torus,
         1,
         {[](const double* p) { return std::abs(std::hypot(Radial(p) - 2.0, p[2]) - 0.5); }},
         true},
        {"revolved_torus",
         RevolvedTorus,
         1,
         {[](const double* p) { return std::abs(std::hypot(Radial(p) - 2.0, p[2]) - 0.5); }},
         true},
        {"spindle_torus",
         SpindleApple,
         1,
         {[](const double* p) { return std::abs(std::hypot(Radial(p) - 0.5, p[2]) - 1.0); }},
         true},
    };
    return cases;
}

// The facets of an STL file (text or binary), three corners each.
std::vector<std::array<float, 9>> ReadStl(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return igestest::StlFacets(
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

class IgesAnalyticBrep : public ::testing::TestWithParam<AnalyticCASE>
{
};

TEST_P(IgesAnalyticBrep, FacesMadeAndBodyClosed)
{
    const AnalyticCASE& tc = GetParam();
    KxigesMODEL ctx{KxGlobalIoContext()};
    std::string log = igestest::Read(tc.make(), ctx);
    KxdbMODEL model;
    KxpendingNAMES names;
    std::ostringstream out;
    KxResetMsgStream();
    KxGetMsgStream() = KxmsgSTREAM(&out);
    std::vector<KxrPTR<KxdbTOPent>> ents;
    KxIgesImport(ctx.io, model, ctx, names, ents);
    KxResetMsgStream();
    log += out.str();
    ASSERT_EQ(ents.size(), 1u) << log;
    ASSERT_EQ(ents[0]->TypeCode(), KxdbTypeBody) << log;
    auto& body = static_cast<KxdbBODY&>(*ents[0]);
    EXPECT_EQ(body.FaceCount(), tc.faces) << log;
    int32_t freeEdges = -1;
    body.CountEdges(freeEdges);
    EXPECT_EQ(freeEdges, 0) << log;
    EXPECT_EQ(log.find("left out"), std::string::npos) << log;
    // Prepared as every imported body is, it stays closed.
    std::ostringstream notes;
    KxmsgSTREAM report(&notes);
    KxprepIMPORT import;
    import.report = &report;
    EXPECT_EQ(KxPrepareImportedBody(body, KxSourceIges, KxGetTolerances(), import), 0);
    EXPECT_EQ(notes.str(), "");
    EXPECT_EQ(body.FaceCount(), tc.prepared ? tc.prepared : tc.faces);
    EXPECT_EQ(body.OrientFaces(&model), KxdbBODY::kClosed);
    EXPECT_FALSE(body.HasFreeEdgesP());
}

TEST_P(IgesAnalyticBrep, StlIsWatertightOnTheSurfaces)
{
    KX_REQUIRE_PROGRAM();
    const AnalyticCASE& tc = GetParam();
    std::string tmpl = (std::filesystem::temp_directory_path() / "qr_iges_analytic_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path dir = tmpl;
    {
        std::ofstream f(dir / "part.igs", std::ios::binary);
        f << tc.make();
    }
    KxrunOPTIONS o;
    o.workDir = dir;
    const KxrunRESULT r =
        KxRunProgram({"-console", "-i", (dir / "part.igs").string(), "-o", (dir / "part.stl").string()}, o);
    const auto facets = ReadStl(dir / "part.stl");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_GT(facets.size(), 8u) << r.out;
    // Corners closer than kWeld are one point: the facets of two faces may meet at points
    // computed apart (surface and edge curve) that differ in the last bits.
    constexpr double kWeld = 1e-6;
    std::map<std::tuple<int64_t, int64_t, int64_t>, std::vector<int>> cells;
    std::vector<std::array<float, 3>> points;
    const auto id = [&](const float* p) {
        const auto cell = [](float x) { return static_cast<int64_t>(std::floor(x / (2 * kWeld))); };
        const int64_t c[3] = {cell(p[0]), cell(p[1]), cell(p[2])};
        for (int64_t i = -1; i <= 1; ++i)
            for (int64_t j = -1; j <= 1; ++j)
                for (int64_t k = -1; k <= 1; ++k) {
                    const auto it = cells.find({c[0] + i, c[1] + j, c[2] + k});
                    if (it != cells.end())
                        for (int n : it->second) {
                            const auto& q = points[n];
                            if (std::abs(q[0] - p[0]) <= kWeld && std::abs(q[1] - p[1]) <= kWeld &&
                                std::abs(q[2] - p[2]) <= kWeld)
                                return n;
                        }
                }
        points.push_back({p[0], p[1], p[2]});
        cells[{c[0], c[1], c[2]}].push_back(static_cast<int>(points.size() - 1));
        return static_cast<int>(points.size() - 1);
    };
    std::map<std::pair<int, int>, int> edgeCount;
    double worst = 0.0, area = 0.0;
    for (const auto& f : facets) {
        const double a[3] = {f[3] - f[0], f[4] - f[1], f[5] - f[2]};
        const double b[3] = {f[6] - f[0], f[7] - f[1], f[8] - f[2]};
        area +=
            0.5 * std::sqrt(std::pow(a[1] * b[2] - a[2] * b[1], 2) + std::pow(a[2] * b[0] - a[0] * b[2], 2) +
                            std::pow(a[0] * b[1] - a[1] * b[0], 2));
        int v[3];
        for (int k = 0; k < 3; ++k) {
            v[k] = id(&f[3 * k]);
            const double p[3] = {f[3 * k], f[3 * k + 1], f[3 * k + 2]};
            double best = 1e300;
            for (const auto& d : tc.surfaces)
                best = std::min(best, d(p));
            worst = std::max(worst, best);
        }
        for (int k = 0; k < 3; ++k)
            ++edgeCount[std::minmax(v[k], v[(k + 1) % 3])];
    }
    int open = 0;
    for (const auto& [edge, n] : edgeCount)
        open += n != 2;
    if (tc.watertight) {
        EXPECT_EQ(open, 0) << tc.name << ": " << facets.size() << " facets";
    }
    EXPECT_LT(worst, 1e-4) << tc.name;
    // Facets inscribed in the surface fall short of its area by the chordal sag only.
    if (tc.area > 0.0) {
        EXPECT_LE(area, tc.area * (1 + 1e-6)) << tc.name;
        EXPECT_GT(area, tc.area * 0.98) << tc.name;
    }
}

// A surface of revolution of a circle in a plane through the axis is made by the torus builder:
// the face's surface is a torus, not a general revolution.
TEST(IgesAnalyticSurfaces, RevolvedCircleIsATorus)
{
    KxigesMODEL ctx{KxGlobalIoContext()};
    const std::string log = igestest::Read(RevolvedTorus(), ctx);
    KxdbMODEL model;
    KxpendingNAMES names;
    std::vector<KxrPTR<KxdbTOPent>> ents;
    KxIgesImport(ctx.io, model, ctx, names, ents);
    ASSERT_EQ(ents.size(), 1u) << log;
    ASSERT_EQ(ents[0]->TypeCode(), KxdbTypeBody);
    KxdbFACE* face = static_cast<KxdbBODY&>(*ents[0]).SingleFace();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->GetSurface()->GetKind(), KxgeomBSPLsrf::KIND_TORUS);
}

// Written again with the solids as 186 ("-write_iges_solids"), a solid's faces keep their
// analytic surfaces: the side a 192 or 194, the sphere's faces 196s, the torus face a 198; each
// is listed in the shell with its analytic surface's outward normal (flag TRUE); the file read
// again gives the same closed body in the same box.
struct WRITTENcase {
    const char* name;
    std::function<std::string()> make;
    int type;  // the analytic surface written
    int count; // how many
    // Faces read back (0: as many as written): a cap across the written sphere's seam parts there.
    int back = 0;
};

void PrintTo(const WRITTENcase& c, std::ostream* os)
{
    *os << c.name;
}

class IgesAnalyticWritten : public ::testing::TestWithParam<WRITTENcase>
{
};

// Reads the text and prepares its body as every import does; the body or null.
KxdbBODY* PreparedBody(igestest::Converted& conv)
{
    if (conv.ents.size() != 1 || conv.ents[0]->TypeCode() != KxdbTypeBody)
        return nullptr;
    auto& body = static_cast<KxdbBODY&>(*conv.ents[0]);
    KxprepIMPORT import;
    if (KxPrepareImportedBody(body, KxSourceIges, KxGetTolerances(), import) != 0)
        return nullptr;
    body.OrientFaces(&conv.model);
    return &body;
}

TEST_P(IgesAnalyticWritten, FacesKeepTheirSurfaceAndTheBodyComesBack)
{
    const WRITTENcase& tc = GetParam();
    igestest::Converted first(tc.make());
    KxdbBODY* body = PreparedBody(first);
    ASSERT_NE(body, nullptr) << first.log;
    ASSERT_EQ(body->kind, KxdbBODY::kClosed);
    KxResetTransOptions();
    KxGetTransOptions().IgesSolidsOut = 1;
    std::ostringstream log, out;
    KxResetMsgStream();
    KxGetMsgStream() = KxmsgSTREAM(&log);
    KxigesMODEL wctx{KxGlobalIoContext()};
    KxIgesBuildModel(wctx, first.model, u"solid.igs");
    const int status = KxIgesWriteModel(wctx, out);
    KxResetMsgStream();
    KxResetTransOptions();
    ASSERT_EQ(status, 0) << log.str();

    int analytic = 0, splines = 0;
    for (int i = 1; i < wctx.TableSize(); ++i) {
        const KxigesAent* e = wctx.At(i);
        analytic += e->type == tc.type;
        splines += e->type == 128;
        if (e->type == 514) {
            const auto& shell = static_cast<const KxigesSHELL&>(*e);
            for (size_t k = 0; k < shell.faces.size(); ++k) {
                const auto* surface = static_cast<const KxigesFACE*>(shell.faces[k])->surface;
                if (surface->type >= 192 && surface->type <= 198) {
                    EXPECT_TRUE(shell.orientations[k]) << surface->type;
                }
            }
        }
    }
    EXPECT_EQ(analytic, tc.count);
    EXPECT_EQ(splines, 0);

    igestest::Converted second(out.str());
    KxdbBODY* back = PreparedBody(second);
    ASSERT_NE(back, nullptr) << second.log;
    EXPECT_EQ(back->kind, KxdbBODY::kClosed);
    EXPECT_EQ(back->FaceCount(), tc.back ? tc.back : body->FaceCount());
    const KxgeomBOX a = body->GetBox(true, nullptr), b = back->GetBox(true, nullptr);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(b.min[k], a.min[k], 1e-6) << k;
        EXPECT_NEAR(b.max[k], a.max[k], 1e-6) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Solids, IgesAnalyticWritten,
    ::testing::Values(WRITTENcase{"cylinder", Cylinder, 192, 1}, WRITTENcase{"cone", Cone, 194, 1},
                      WRITTENcase{"hemispheres", Hemispheres, 196, 2},
                      WRITTENcase{"sphere_caps_low", [] { return SphereCaps(-0.3); }, 196, 2},
                      WRITTENcase{"torus", Torus, 198, 1}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Solids, IgesAnalyticBrep, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
