// What the tests of the STEP import share: a file or text imported and merged into a model as the
// program does it (with the product's body preparation and orientation), the bodies and
// assemblies it made, checks of faces and meshes, and a writer of box models in STEP text.
#pragma once

#include "app/KxfileTYPES.h"
#include "app/KxpendingNAMES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/KxsourceSYSTEM.h"
#include "foundation/KxthreadPOOL.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxbsplKNOTS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxsrfPROJECT.h"
#include "import/KxdbIMPORT.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbBREP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "platform/KxwideTEXT.h"
#include "translators/step/KxstepREAD.h"
#include "step_test_util.h"
#include "tessellation/KxtessEXPORT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kxstepimport
{

namespace fs = std::filesystem;

// From how many faces the merge orients a body's loops on the thread pool (the translator option
// ImportParallelFaces) while in scope.
class KxparallelFACESscope
{
  public:
    explicit KxparallelFACESscope(int32_t faces) : saved_(KxGetTransOptions().ImportParallelFaces)
    {
        KxGetTransOptions().ImportParallelFaces = faces;
    }
    ~KxparallelFACESscope() { KxGetTransOptions().ImportParallelFaces = saved_; }
    KxparallelFACESscope(const KxparallelFACESscope&) = delete;
    KxparallelFACESscope& operator=(const KxparallelFACESscope&) = delete;

  private:
    int32_t saved_;
};

struct KxstepIMPORTED {
    std::unique_ptr<KxdbMODEL> model = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
    std::vector<KxrPTR<KxdbTOPent>> top;
    std::vector<KxdbBODY*> bodies; // every distinct body, also inside assemblies
    std::vector<KxdbINSTANCE*> instances;
    int32_t removed = 0;
    bool ok = false;
    std::vector<KxioCHECK> checks; // what the read passed over or mended
};

inline void Collect(KxdbTOPent* e, KxstepIMPORTED& r, std::set<const KxdbENTITY*>& seen, int depth)
{
    if (!e || depth > 50 || !seen.insert(e).second)
        return;
    if (e->TypeCode() == 11)
        r.bodies.push_back(static_cast<KxdbBODY*>(e));
    if (e->TypeCode() == 12) {
        auto* inst = static_cast<KxdbINSTANCE*>(e);
        r.instances.push_back(inst);
        if (KxdbINSTgroup* g = inst->Group())
            for (const auto& m : g->Members())
                Collect(m.get(), r, seen, depth + 1);
    }
}

// The file read as the program reads it: the STEP import, then the product's merge of what it made
// into the model (body preparation, orientation and shells turned by volume on the pool).
inline KxstepIMPORTED ImportFile(const fs::path& file, const KxlenUNIT* modelUnit = nullptr)
{
    KxstepIMPORTED r;
    if (modelUnit)
        r.model->SetUnit(*modelUnit);
    KxreadRESULT read;
    KxpendingNAMES names;
    const KxioRESULT outcome =
        KxStepReadFile(KxGlobalIoContext(), *r.model, KxUtf8ToU16(file.string()), read, &names);
    r.ok = KxReadGaveModelP(outcome);
    r.checks = outcome.checks;
    std::vector<KxrPTR<KxdbTOPent>> shown;
    r.removed =
        KxMergeImportedEnts(*r.model, read.newEnts, shown, read.ownFile, KxFT_STEP, KxGetTolerances());
    KxSourceSystem() = KxsourceSYSTEM{};
    KxApplyPendingNames(names, r.model->NameTable());
    r.top = read.newEnts;
    std::set<const KxdbENTITY*> seen;
    for (const auto& e : r.top)
        Collect(e.get(), r, seen, 0);
    return r;
}

// A whole file text imported.
inline KxstepIMPORTED ImportFileText(const std::string& text, const KxlenUNIT* modelUnit = nullptr)
{
    const fs::path dir = fs::temp_directory_path() / ("step_conv_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "part.stp";
    std::ofstream(file, std::ios::binary) << text;
    KxstepIMPORTED r = ImportFile(file, modelUnit);
    fs::remove_all(dir);
    return r;
}

inline KxstepIMPORTED ImportText(const std::string& data, const KxlenUNIT* modelUnit = nullptr)
{
    return ImportFileText(KxStepFile(data), modelUnit);
}

inline int FaceTotal(const std::vector<KxdbBODY*>& bodies)
{
    int n = 0;
    for (const KxdbBODY* b : bodies)
        n += b->FaceCount();
    return n;
}

// Faces the preparation could not make ready (they are neither shown nor exported).
inline std::vector<std::string> BadFaces(const std::vector<KxdbBODY*>& bodies)
{
    std::vector<std::string> out;
    for (const KxdbBODY* b : bodies) {
        KxtopoWALK walk(*b);
        while (KxdbFACE* f = walk.NextFace())
            if (f->bad) {
                int32_t n = -1, node = -1;
                f->GetSourceTag(n, node);
                out.push_back("#" + std::to_string(n));
            }
    }
    return out;
}

// Faces whose vertices lie off their surfaces by more than tol relative to the body's size.
inline std::vector<std::string> FacesOffSurface(const std::vector<KxdbBODY*>& bodies, double tol)
{
    std::vector<std::string> out;
    for (KxdbBODY* b : bodies) {
        const double size = b->GetBox(false, nullptr).MaxSide();
        KxtopoWALK walk(*b);
        while (KxdbFACE* f = walk.NextFace()) {
            double worst = 0;
            KxtopoWALK uses(*f);
            while (KxdbEDGEuse* eu = uses.NextEu()) {
                if (eu->DegenerateP())
                    continue;
                double uv[2], q[3], dist = DBL_MAX;
                if (KxProjectPtToSrf(*f->GetSurface(), eu->StartVtx()->Point(), uv, q, dist,
                                     KxGetTolerances()) == 0)
                    worst = std::max(worst, dist);
                else
                    worst = DBL_MAX;
            }
            if (worst > tol * size) {
                int32_t n = -1, node = -1;
                f->GetSourceTag(n, node);
                out.push_back("#" + std::to_string(n));
            }
        }
    }
    return out;
}

// The sides of a body's facets not used exactly once in each direction.
inline size_t UnpairedSides(const KxtessBODY& t)
{
    using P = std::array<double, 3>;
    std::map<std::pair<P, P>, int> directed;
    for (size_t f = 0; f < t.FaceCount(); ++f) {
        const auto& r = t.Facets(f);
        for (size_t i = 0; i + 2 < r.size(); i += 3)
            for (size_t k = 0; k < 3; ++k) {
                const auto& a = r[i + k].point;
                const auto& b = r[i + (k + 1) % 3].point;
                ++directed[{P{a[0], a[1], a[2]}, P{b[0], b[1], b[2]}}];
            }
    }
    size_t bad = 0;
    for (const auto& [side, n] : directed) {
        const auto back = directed.find({side.second, side.first});
        bad += n != 1 || back == directed.end() || back->second != 1;
    }
    return bad;
}

// The area of a body's facets and the volume inside them.
inline double FacetArea(const KxtessBODY& t)
{
    double area = 0;
    for (size_t f = 0; f < t.FaceCount(); ++f) {
        const auto& r = t.Facets(f);
        for (size_t i = 0; i + 2 < r.size(); i += 3) {
            const double* a = r[i].point;
            const double* b = r[i + 1].point;
            const double* c = r[i + 2].point;
            const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            area += 0.5 * std::hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                     u[0] * v[1] - u[1] * v[0]);
        }
    }
    return area;
}
inline double FacetVolume(const KxtessBODY& t)
{
    double v = 0;
    for (size_t f = 0; f < t.FaceCount(); ++f) {
        const auto& r = t.Facets(f);
        for (size_t i = 0; i + 2 < r.size(); i += 3) {
            const auto& a = r[i].point;
            const auto& b = r[i + 1].point;
            const auto& c = r[i + 2].point;
            v += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                  a[2] * (b[0] * c[1] - b[1] * c[0])) /
                 6.0;
        }
    }
    return std::fabs(v);
}

// The facets of a body as a set of triangles, each from its smallest corner.
inline std::set<std::array<std::array<double, 3>, 3>> TriangleSet(const KxtessBODY& t)
{
    std::set<std::array<std::array<double, 3>, 3>> out;
    for (size_t f = 0; f < t.FaceCount(); ++f) {
        const auto& r = t.Facets(f);
        for (size_t i = 0; i + 2 < r.size(); i += 3) {
            std::array<std::array<double, 3>, 3> q;
            for (size_t k = 0; k < 3; ++k)
                std::copy_n(r[i + k].point, 3, q[k].begin());
            std::rotate(q.begin(), std::min_element(q.begin(), q.end()), q.end());
            out.insert(q);
        }
    }
    return out;
}

// Writes STEP instances of axis-aligned boxes: vertices, edges and their lines are shared by
// position, so boxes that touch share topology.
class KxstepBOXwriter
{
  public:
    int Add(const std::string& text)
    {
        data += "#" + std::to_string(++last) + "=" + text + ";\n";
        return last;
    }
    static std::string Ref(int n) { return "#" + std::to_string(n); }
    static std::string Num(double x)
    {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.6f", x);
        return buf;
    }
    int Point(const std::array<double, 3>& p)
    {
        return Add("CARTESIAN_POINT('',(" + Num(p[0]) + "," + Num(p[1]) + "," + Num(p[2]) + "))");
    }
    int Direction(const std::array<double, 3>& d)
    {
        return Add("DIRECTION('',(" + Num(d[0]) + "," + Num(d[1]) + "," + Num(d[2]) + "))");
    }
    int Vertex(const std::array<double, 3>& p)
    {
        auto [it, added] = vertices.emplace(p, 0);
        if (added)
            it->second = Add("VERTEX_POINT(''," + Ref(Point(p)) + ")");
        return it->second;
    }
    // The oriented edge from a to b (an EDGE_CURVE from the lower to the higher point, shared).
    int Edge(const std::array<double, 3>& a, const std::array<double, 3>& b)
    {
        const bool along = a < b;
        const auto& lo = along ? a : b;
        const auto& hi = along ? b : a;
        auto [it, added] = edges.emplace(std::make_pair(lo, hi), 0);
        if (added) {
            const std::array<double, 3> d = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
            const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const int vec = Add("VECTOR(''," + Ref(Direction({d[0] / len, d[1] / len, d[2] / len})) + "," +
                                Num(len) + ")");
            const int line = Add("LINE(''," + Ref(Point(lo)) + "," + Ref(vec) + ")");
            it->second =
                Add("EDGE_CURVE(''," + Ref(Vertex(lo)) + "," + Ref(Vertex(hi)) + "," + Ref(line) + ",.T.)");
        }
        return Add("ORIENTED_EDGE('',*,*," + Ref(it->second) + (along ? ",.T.)" : ",.F.)"));
    }
    // The faces of the box [lo, hi] (outward normals), optionally with the bound of the first face
    // given reversed and its surface turned over. A spline face is a bilinear B-spline patch on the
    // face's corners whose u and v are exchanged where its surface is turned.
    std::vector<int> BoxFaces(const std::array<double, 3>& lo, const std::array<double, 3>& hi,
                              bool inward = false, int reversedBound = -1, int turnedSurface = -1,
                              int extrudedFace = -1, int splineFace = -1)
    {
        const auto corner = [&](int i) {
            return std::array<double, 3>{i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]};
        };
        static constexpr int kQuads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        static constexpr double kNormals[6][3] = {{0, 0, -1}, {0, 0, 1},  {0, -1, 0},
                                                  {0, 1, 0},  {-1, 0, 0}, {1, 0, 0}};
        std::vector<int> faces;
        for (int f = 0; f < 6; ++f) {
            std::string loop;
            const bool back = inward != (f == reversedBound);
            for (int k = 0; k < 4; ++k) {
                const int a = kQuads[f][back ? 3 - k : k];
                const int b = kQuads[f][back ? (6 - k) % 4 : (k + 1) % 4];
                loop += (k ? "," : "") + Ref(Edge(corner(a), corner(b)));
            }
            const int el = Add("EDGE_LOOP('',(" + loop + "))");
            const int bound =
                Add("FACE_OUTER_BOUND(''," + Ref(el) + (f == reversedBound ? ",.F.)" : ",.T.)"));
            const double* n = kNormals[f];
            const double s = inward != (f == turnedSurface) ? -1.0 : 1.0;
            const std::array<double, 3> normal = {s * n[0], s * n[1], s * n[2]};
            const std::array<double, 3> ref =
                n[0] != 0 ? std::array<double, 3>{0, 1, 0} : std::array<double, 3>{1, 0, 0};
            const int place = Add("AXIS2_PLACEMENT_3D(''," + Ref(Point(corner(kQuads[f][0]))) + "," +
                                  Ref(Direction(normal)) + "," + Ref(Direction(ref)) + ")");
            int plane = Add("PLANE(''," + Ref(place) + ")");
            if (f == extrudedFace) {
                // The same plane as a line swept along the face's second side.
                const auto c0 = corner(kQuads[f][0]), c1 = corner(kQuads[f][1]), c3 = corner(kQuads[f][3]);
                const auto unit = [](std::array<double, 3> v) {
                    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                    return std::array<double, 3>{v[0] / l, v[1] / l, v[2] / l};
                };
                const int along =
                    Add("VECTOR(''," + Ref(Direction(unit({c1[0] - c0[0], c1[1] - c0[1], c1[2] - c0[2]}))) +
                        ",1.)");
                const int line = Add("LINE(''," + Ref(Point(c0)) + "," + Ref(along) + ")");
                const int sweep =
                    Add("VECTOR(''," + Ref(Direction(unit({c3[0] - c0[0], c3[1] - c0[1], c3[2] - c0[2]}))) +
                        ",7.)");
                plane = Add("SURFACE_OF_LINEAR_EXTRUSION(''," + Ref(line) + "," + Ref(sweep) + ")");
            }
            if (f == splineFace) {
                const bool turned = inward != (f == turnedSurface);
                const auto c = [&](int k) { return Ref(Point(corner(kQuads[f][k]))); };
                const std::string a = c(0), b = c(turned ? 3 : 1), d = c(turned ? 1 : 3), e = c(2);
                plane = Add("B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((" + a + "," + d + "),(" + b + "," + e +
                            ")),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.)");
            }
            faces.push_back(Add("ADVANCED_FACE('',(" + Ref(bound) + ")," + Ref(plane) +
                                (f == turnedSurface ? ",.F.)" : ",.T.)")));
        }
        return faces;
    }
    static std::string List(const std::vector<int>& refs)
    {
        std::string s = "(";
        for (size_t i = 0; i < refs.size(); ++i)
            s += (i ? "," : "") + Ref(refs[i]);
        return s + ")";
    }
    int Shell(const char* kind, const std::vector<int>& faces)
    {
        return Add(std::string(kind) + "(''," + List(faces) + ")");
    }
    int Solid(const std::string& name, int shell)
    {
        return Add("MANIFOLD_SOLID_BREP('" + name + "'," + Ref(shell) + ")");
    }
    // A context in millimetres (or in a unit of that many millimetres) and a representation of the
    // items.
    int Representation(const std::vector<int>& items, const char* type = "ADVANCED_BREP_SHAPE_REPRESENTATION",
                       double unitInMm = 1.0)
    {
        if (!context) {
            int mm = Add("(LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.))");
            if (unitInMm != 1.0) {
                const int measure =
                    Add("LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(" + Num(unitInMm) + ")," + Ref(mm) + ")");
                mm = Add("(CONVERSION_BASED_UNIT('UNIT'," + Ref(measure) + ") LENGTH_UNIT() NAMED_UNIT(*))");
            }
            const int rad = Add("(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.))");
            context = Add("(GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNIT_ASSIGNED_CONTEXT((" + Ref(mm) +
                          "," + Ref(rad) + ")) REPRESENTATION_CONTEXT('',''))");
        }
        return Add(std::string(type) + "(''," + List(items) + "," + Ref(context) + ")");
    }

    // A product whose shape is the representation: PRODUCT, its formation, definition and
    // definition shape, and the SHAPE_DEFINITION_REPRESENTATION that ties the shape to rep.
    void Product(const std::string& id, int rep)
    {
        const int p = Add("PRODUCT('" + id + "','" + id + "','',())");
        const int f = Add("PRODUCT_DEFINITION_FORMATION(''," + std::string("''") + "," + Ref(p) + ")");
        const int d = Add("PRODUCT_DEFINITION('',''," + Ref(f) + ",$)");
        const int s = Add("PRODUCT_DEFINITION_SHAPE(''," + std::string("''") + "," + Ref(d) + ")");
        Add("SHAPE_DEFINITION_REPRESENTATION(" + Ref(s) + "," + Ref(rep) + ")");
    }

    std::string data;
    int last = 0;
    int context = 0;

  private:
    std::map<std::array<double, 3>, int> vertices;
    std::map<std::pair<std::array<double, 3>, std::array<double, 3>>, int> edges;
};

// The edges of a body and the uses on each.
struct KxedgeCOUNT {
    int edges = 0, vertices = 0, pairedOpposite = 0;
};
inline KxedgeCOUNT CountEdges(const KxdbBODY& b)
{
    KxedgeCOUNT c;
    KxtopoWALK walk(b);
    while (KxdbEDGE* e = walk.NextEdge()) {
        ++c.edges;
        const std::vector<KxdbEDGEuse*> uses = e->Uses();
        c.pairedOpposite += uses.size() == 2 && uses[0]->Sense() != uses[1]->Sense();
    }
    c.vertices = b.CountVertices();
    return c;
}

inline bool SharedVertexP(const KxdbBODY& a, const KxdbBODY& b)
{
    std::set<const KxdbVERTEX*> va;
    KxtopoWALK wa(a);
    while (KxdbVERTEX* v = wa.NextVtx())
        va.insert(v);
    KxtopoWALK wb(b);
    while (KxdbVERTEX* v = wb.NextVtx())
        if (va.count(v))
            return true;
    return false;
}

// A box's text with one change made to it.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The bits of a double, so that two runs compare exactly (NaN included).
// The area and volume of a body integrated over its exact faces.
struct KxbodyFIGURES {
    double area = 0.0, volume = 0.0;
};
inline KxbodyFIGURES BodyFigures(KxdbBODY& b, const KxdbMODEL& model)
{
    double size = 0.0;
    model.GetSize(size);
    Kxtolerances tol = KxGetTolerances();
    const KxintegMESH mesh(b, tol);
    KxthreadPOOL pool(true);
    KxbodyFIGURES f;
    KxpLiter<KxdbSHELL*, KxrefLIST<KxdbSHELL*>> shells(b.Shells());
    while (const KxdbSHELL* s = shells.NextItem()) {
        double area = 0.0, volume = 0.0;
        KxShellIntegrate(*s, nullptr, 0, size, &area, pool, mesh, tol);
        KxShellIntegrate(*s, nullptr, 1, size, &volume, pool, mesh, tol);
        f.area += area;
        f.volume += volume / 3.0;
    }
    return f;
}
inline double SolidVolume(KxdbBODY& b, const KxdbMODEL& model)
{
    return BodyFigures(b, model).volume;
}

// The import made one closed solid of that many faces and that volume (to the relative tolerance).
inline void ExpectOneClosedSolid(const KxstepIMPORTED& r, int faces, double volume, double rel,
                                 const std::string& log)
{
    ASSERT_EQ(r.bodies.size(), 1u) << log;
    KxdbBODY& b = *r.bodies[0];
    EXPECT_EQ(b.FaceCount(), faces);
    EXPECT_EQ(b.kind, KxdbBODY::kClosed);
    EXPECT_TRUE(b.AllShellsClosedP());
    EXPECT_FALSE(b.HasFreeEdgesP());
    EXPECT_NEAR(SolidVolume(b, *r.model), volume, rel * volume);
}

inline std::string Bits(double x)
{
    uint64_t u = 0;
    std::memcpy(&u, &x, sizeof u);
    return std::to_string(u) + ' ';
}

inline std::string KnotsPrint(const KxbsplKNOTS& k)
{
    std::string out = std::to_string(k.n) + '/' + std::to_string(k.degree) + ':';
    for (int i = 0; k.knots && i < k.KnotCount(); ++i)
        out += Bits(k.knots[i]);
    return out;
}

inline std::string CurvePrint(const KxgeomBSPLcrv* c)
{
    if (!c)
        return "-";
    std::string out = KnotsPrint(c->Knots()) + std::to_string(c->Stride()) + ':';
    for (int i = 0; i <= c->Knots().n; ++i)
        for (int k = 0; k < c->Stride(); ++k)
            out += Bits(c->Ctlpt(i)[k]);
    return out;
}

inline std::string SurfacePrint(const KxgeomBSPLsrf* s)
{
    if (!s)
        return "-";
    std::string out = KnotsPrint(s->Knots(0)) + KnotsPrint(s->Knots(1)) + std::to_string(s->Stride()) + ':';
    const size_t values = size_t(s->Knots(0).n + 1) * size_t(s->Knots(1).n + 1) * size_t(s->Stride());
    for (size_t i = 0; i < values; ++i)
        out += Bits(s->Net()[i]);
    return out;
}

inline std::string Name(const KxdbENTITY* e)
{
    return e ? KxU16ToUtf8(e->Label()) : std::string("-");
}

} // namespace kxstepimport
