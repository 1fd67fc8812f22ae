/*
 * Checks the facet mesh and its two containers: one holds points with an index list, the other
 * holds separate facet records. A mesh uses one of them at a time, and SetRecords or SetIndexed
 * decides which. The tests fill the containers with tiny shapes, then walk, clean, measure,
 * transform and draw them, with a recorder turning the drawing calls into text. The rest writes
 * meshes to bytes and reads them back, singly and as whole model files, and feeds the readers cut
 * or false data that they must refuse.
 */
#include "model/KxdbPOLYGON.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "model/Kxcolor.h"
#include "foundation/KxbinSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "foundation/Kxattri.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispDRAWER.h"
#include "model/KxqrnFILE.h"
#include "model/KxqrnRECORD.h"

namespace
{

using Bytes = std::vector<std::byte>;

// Records every drawing call as text.
class GlRecorder : public KxdispDRAWER
{
  public:
    // The drawer is one global pointer. The recorder installs itself here and takes itself out in
    // the destructor, so that pointer does not outlive it.
    GlRecorder() { KxSetDispDrawer(this); }
    ~GlRecorder() override { KxSetDispDrawer(nullptr); }
    void Begin(Prim p) override { log += p == Triangles ? "T(" : p == Quads ? "Q(" : "L("; }
    void End() override { log += ")"; }
    void Normal(const double* n) override
    {
        normals.push_back({n[0], n[1], n[2]});
        log += "n";
    }
    void Vertex(const double*) override { log += "v"; }
    void LoadName(uint32_t name) override { log += "#" + std::to_string(name); }
    void LineLoop(const double*, int n) override { log += "loop" + std::to_string(n); }
    std::string log;
    std::vector<std::array<double, 3>> normals;
};

// The triangle lies at z = 0 and the quad at z = 1, so the z of a point tells which facet it came
// from.
const double kTri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
const double kQuad[12] = {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};

// An indexed square of two triangles (0 1 2) (0 2 3), or one triangle.
KxidxFACETS Square(bool twoTriangles)
{
    KxidxFACETS f;
    // The four points are stored in both variants; with one triangle, point 3 is simply not used
    // by a facet.
    const double pts[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    for (int i = 0; i < 4; ++i)
        KxidxFACETS::SetPoint(f.Points(), 3, i, pts + 3 * i);
    for (int v : {0, 1, 2, -1})
        f.Indices().Append(v);
    if (twoTriangles)
        for (int v : {0, 2, 3, -1})
            f.Indices().Append(v);
    return f;
}

KxrecFACETS TriAndQuad()
{
    KxrecFACETS r;
    // The triangle carries a normal of its own and the quad has none, so one mesh covers both the
    // stored and the absent case.
    const double up[3] = {0, 0, 1};
    r.Store().AddFacet(kTri, 3, up);
    r.Store().AddFacet(kQuad, 4, nullptr);
    return r;
}

TEST(KxdbPOLYGON, NewMeshIsIndexedAndEmpty)
{
    KxdbMODEL model(KxDefaultTypeNames());
    auto* m = new KxdbPOLYGON(&model, u"mesh");
    EXPECT_EQ(m->TypeCode(), KxdbTypePolygon);
    EXPECT_TRUE(m->IndexedP());
    // A cached count of -1 means not counted yet. Count() works it out and stores it, which is why
    // the same query gives 0 two lines further on.
    EXPECT_EQ(m->IdxFacets().CachedCount(), -1);
    EXPECT_EQ(m->Count(), 0);
    EXPECT_EQ(m->IdxFacets().CachedCount(), 0);
    EXPECT_EQ(m->FacetRecs().MergeMode(), 1);
    EXPECT_EQ(m->FullName(), u"mesh");
    EXPECT_TRUE(m->GetBox(false, nullptr).EmptyP());
}

TEST(KxdbPOLYGON, ElementCountIsCapped)
{
    KxdbPOLYGON m;
    KxrecFACETS r;
    for (int i = 0; i < 20000; ++i)
        r.Store().AddFacet(kTri, 3, nullptr);
    m.SetRecords(r);
    EXPECT_EQ(m.Count(), 20000);
    // The element count stops at 16384, while Count and FacetAt still cover the 20000 facets.
    EXPECT_EQ(m.ElementCount(), 16384);
    KxfacetREC f;
    EXPECT_TRUE(m.FacetAt(19999, f));
    EXPECT_FALSE(m.FacetAt(20000, f));
}

TEST(KxdbPOLYGON, RecordWalksSkipNormals)
{
    KxdbPOLYGON m;
    KxrecFACETS r = TriAndQuad();
    m.SetRecords(r);
    EXPECT_EQ(r.Count(), 0); // handed over
    // A record has room for four corners and a normal, with KxFacetAbsent marking what is not
    // there. The walk has to pass over normals and the triangle's missing fourth corner, so 3 + 4
    // = 7 points come out.
    KxfacetPTiter pts = m.BeginPoints();
    int n = 0;
    while (const double* p = pts.Next()) {
        EXPECT_NE(p[0], KxFacetAbsent);
        EXPECT_TRUE(p[2] == 0.0 || p[2] == 1.0);
        ++n;
    }
    EXPECT_EQ(n, 7);
    EXPECT_EQ(m.FacetRecs().Store().CornerCount(), 7);
    double at[3] = {};
    // Points are numbered through the facets: the triangle has 0 to 2, so 3 begins the quad and 7
    // is past the end.
    ASSERT_TRUE(m.PointAt(3, at));
    EXPECT_EQ(at[2], 1.0); // the quad's first corner
    EXPECT_FALSE(m.PointAt(7, at));
    KxfacetITER it = m.Begin();
    ASSERT_NE(it.Next(), nullptr);
    EXPECT_EQ(it.Index(), 0);
    const KxfacetREC* q = it.Next();
    ASSERT_NE(q, nullptr);
    EXPECT_FALSE(q->TriangleP());
    EXPECT_EQ(it.Next(), nullptr);
    EXPECT_EQ(it.Index(), -1);
    EXPECT_TRUE(m.OpenEdgesP());
}

TEST(KxdbPOLYGON, SwitchingContainers)
{
    KxdbPOLYGON m;
    KxrecFACETS r = TriAndQuad();
    m.SetRecords(r);
    KxidxFACETS sq = Square(true);
    m.SetIndexed(sq);
    EXPECT_TRUE(m.IndexedP());
    EXPECT_EQ(m.FacetRecs().Count(), 0);
    EXPECT_EQ(m.Count(), 2);

    KxdbPOLYGON k;
    k.IdxFacets().Indices().Append(5);
    k.IdxFacets().Indices().Append(-1);
    KxrecFACETS r2 = TriAndQuad();
    k.SetRecords(r2);
    EXPECT_EQ(k.IdxFacets().Indices().Count(), 2); // two entries are kept
}

TEST(KxfacetREC, NormalsAndCleaning)
{
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {2, 0, 0}, d[3] = {0, 1, 0};
    EXPECT_FALSE(KxfacetREC(a, b, c).HasNormalP()); // collinear
    KxfacetREC t(a, b, d);
    ASSERT_TRUE(t.HasNormalP());
    EXPECT_DOUBLE_EQ(t.normal[2], 1.0); // unit((c - b) x (a - b))

    const KxptCLASStol tol{0, 1e-9};
    // A quad whose corner 1 lies on the segment from corner 0 to corner 2 becomes a triangle.
    const double q1[3] = {1, 1, 0}, q2[3] = {2, 2, 0}, q3[3] = {0, 2, 0};
    KxfacetREC quad(a, q1, q2, q3);
    bool reversed = false;
    EXPECT_TRUE(quad.Clean(tol, reversed));
    EXPECT_TRUE(quad.TriangleP());
    // Coincident corners of a triangle: gone.
    KxfacetREC bad(a, a, b);
    EXPECT_FALSE(bad.Clean(tol, reversed));
    // A normal against the corners' turn: reversed.
    KxfacetREC flip(a, b, d);
    // The corners turn towards +z and the normal is set to -z. Clean keeps to the normal and
    // reverses the corners, so d, the last one, comes first and its y of 1 shows up in corner 0.
    flip.normal[2] = -1.0;
    EXPECT_TRUE(flip.Clean(tol, reversed));
    EXPECT_TRUE(reversed);
    EXPECT_EQ(flip.corner[0][1], 1.0);

    // Codes for a point against the segment from x = 0 to x = 1: 0 off the line, 1 at the start, 2
    // at the end, 4 before the start, 5 beyond the end, 6 in between. With the flag false, the
    // point before the start gets 6 like an inner point.
    struct Row {
        double p[3];
        bool onSeg;
        int code;
    } rows[] = {
        {{0, 0, 0}, true, 1}, {{1, 0, 0}, true, 2},   {{0.5, 0.5, 0}, true, 0}, {{-1, 0, 0}, true, 4},
        {{2, 0, 0}, true, 5}, {{0.5, 0, 0}, true, 6}, {{-1, 0, 0}, false, 6},
    };
    for (const Row& r : rows)
        EXPECT_EQ(KxPtSegClass(a, r.p, b, tol, r.onSeg, nullptr), r.code);
    // Both ends are the same point here and d lies elsewhere. Such a segment has no direction, and
    // it gets a code of its own, 3.
    EXPECT_EQ(KxPtSegClass(a, d, a, tol, true, nullptr), 3);
}

TEST(KxfacetREC, DistancesAndWeights)
{
    const double a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, c[3] = {0, 2, 0};
    KxfacetREC t(a, b, c);
    double near[3];
    // The three points reach the inside, an edge and a corner of the triangle. The nearest points
    // are (0.5, 0.5, 0), (1, 0, 0) and the origin, at distances 3, 1 and the root of 2.
    const double above[3] = {0.5, 0.5, 3};
    EXPECT_NEAR(KxFacetPtDist(t, above, near), 3.0, 1e-12);
    EXPECT_NEAR(near[2], 0.0, 1e-12);
    const double beside[3] = {1, -1, 0};
    EXPECT_NEAR(KxFacetPtDist(t, beside, near), 1.0, 1e-12);
    const double corner[3] = {-1, -1, 0};
    EXPECT_NEAR(KxFacetPtDist(t, corner, near), std::sqrt(2.0), 1e-12);

    const double down[3] = {0, 0, -1}, through[3] = {0.5, 0.5, 5};
    double hit[3];
    EXPECT_EQ(KxFacetLineDist(t, through, down, hit), 0.0);
    EXPECT_NEAR(hit[0], 0.5, 1e-12);
    // This line runs down at x = 3, y = 0 and passes the triangle. The nearest point is corner b
    // at (2, 0, 0), so the distance is 1.
    const double miss[3] = {3, 0, 5};
    EXPECT_NEAR(KxFacetLineDist(t, miss, down, hit), 1.0, 1e-12);

    double w[3];
    const double p[3] = {0.5, 0.5, 0};
    // The weights belong to a, b and c in turn and add up to 1: 0.25 * 2 gives each coordinate of
    // 0.5, and the remaining 0.5 falls to a at the origin.
    KxFacetBarycentric(t, p, w);
    EXPECT_NEAR(w[0], 0.5, 1e-12);
    EXPECT_NEAR(w[1], 0.25, 1e-12);
    EXPECT_NEAR(w[2], 0.25, 1e-12);
}

TEST(KxfacetSTORE, AddAndCount)
{
    KxfacetSTORE s(0); // block size 0 counts as 1
    double five[15] = {};
    // A facet has three or four corners; five are refused and the store stays empty.
    EXPECT_FALSE(s.AddFacet(five, 5, nullptr));
    EXPECT_EQ(s.Count(), 0);
    EXPECT_TRUE(s.AddFacet(kTri, 3, nullptr));
    EXPECT_TRUE(s.AddFacet(kQuad, 4, nullptr));
    EXPECT_EQ(s.Count(), 2);
    EXPECT_EQ(s.CornerCount(), 7);
    EXPECT_FALSE(s.At(0).HasNormalP());
    EXPECT_TRUE(s.At(0).TriangleP());
    KxfacetSTORE t;
    t.MoveFrom(s);
    EXPECT_EQ(t.Count(), 2);
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.Capacity(), 0);
}

TEST(KxidxFACETS, ReverseAndCount)
{
    KxidxFACETS f;
    const double p[3] = {0, 0, 0};
    for (int i = 0; i < 4; ++i)
        KxidxFACETS::SetPoint(f.Points(), 3, i, p);
    for (int v : {0, 1, 2, 3, -1, 0, 1, 2, -1})
        f.Indices().Append(v);
    EXPECT_EQ(f.Count(), 2);
    // Each run of indices is turned round within its own facet and the -1 entries stay where they
    // are, so facets keep their order and size: 0 1 2 3 becomes 3 2 1 0.
    f.Reverse();
    const int expect[] = {3, 2, 1, 0, -1, 2, 1, 0, -1};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(f.Indices()[i], expect[i]);
    KxfacetREC r;
    EXPECT_TRUE(f.FacetAt(1, r));
    EXPECT_TRUE(r.TriangleP());
    EXPECT_FALSE(f.FacetAt(2, r));
}

TEST(KxidxFACETS, OpenAndSharedEdges)
{
    KxidxFACETS one = Square(false);
    // A lone triangle has three open edges. The square has five edges, of which the diagonal 0 2
    // belongs to both triangles, so four are open.
    EXPECT_EQ(one.OpenEdgeCount(), 3);
    KxidxFACETS two = Square(true);
    EXPECT_EQ(two.OpenEdgeCount(), 4);
    KxidxOPENwalk w;
    const double* e = nullptr;
    int32_t uses = 0, shared = 0, edges = 0;
    // The walk returns shared edges as well as open ones, each edge once, and uses tells them
    // apart: 1 for an open edge, 2 for the diagonal.
    while (two.NextOpenEdge(w, &e, uses)) {
        ++edges;
        if (uses == 2)
            ++shared;
    }
    EXPECT_EQ(edges, 5);
    EXPECT_EQ(shared, 1);

    GlRecorder gl;
    one.DrawSharedEdges();
    // With no edge to draw, not even an empty Begin and End pair is issued.
    EXPECT_EQ(gl.log, "");
    one.DrawOpenEdges();
    EXPECT_EQ(gl.log, "L(vvvvvv)");
    gl.log.clear();
    two.DrawSharedEdges();
    EXPECT_EQ(gl.log, "L(vv)");

    KxdbPOLYGON closedCheck;
    closedCheck.SetIndexed(two);
    EXPECT_TRUE(closedCheck.OpenEdgesP());
}

TEST(KxidxFACETS, LineThroughSharedVertexHitsOnce)
{
    // A hexagon fan of six triangles around the origin.
    KxidxFACETS f;
    // Point 0 is the hub that the six triangles share, and the line goes straight through it. The
    // last triangle closes the ring, as (5 + 1) % 6 + 1 gives point 1.
    const double centre[3] = {0, 0, 0};
    KxidxFACETS::SetPoint(f.Points(), 3, 0, centre);
    for (int i = 0; i < 6; ++i) {
        const double a = i * M_PI / 3;
        const double p[3] = {std::cos(a), std::sin(a), 0};
        KxidxFACETS::SetPoint(f.Points(), 3, i + 1, p);
    }
    for (int i = 0; i < 6; ++i)
        for (int v : {0, i + 1, (i + 1) % 6 + 1, -1})
            f.Indices().Append(v);
    KxbasicARRAY<double> hits;
    const double pt[3] = {0, 0, 5}, dir[3] = {0, 0, -1};
    f.LineHits(pt, dir, hits);
    // Three numbers are one hit point in x, y and z, so the six triangles that meet there report
    // it once.
    EXPECT_EQ(hits.Count(), 3);
    EXPECT_NEAR(f.MinEdgeLen(), 1.0, 1e-12);
}

TEST(KxFacetContainers, TransformMovesBoxAndNormals)
{
    const double origin[3] = {0, 0, 0}, zAxis[3] = {0, 0, 1}, xAxis[3] = {1, 0, 0};
    KxviewMATRIX quarter(origin, xAxis, M_PI / 2); // z goes to -y
    KxrecFACETS r = TriAndQuad();
    // The box is asked for before the transform, so a box computed earlier must not survive it.
    // The quad at z = 1 moves to y = -1, which the new box has to show.
    r.Box();
    r.Transform(quarter);
    const KxgeomBOX& box = r.Box();
    EXPECT_NEAR(box.min[1], -1.0, 1e-12);
    EXPECT_NEAR(r.Store().At(0).normal[1], -1.0, 1e-12);
    EXPECT_FALSE(r.Store().At(1).HasNormalP()); // an absent normal stays absent

    KxidxFACETS f = Square(true);
    f.Box();
    KxviewMATRIX move(5.0, 0.0, 0.0);
    f.Transform(move);
    EXPECT_DOUBLE_EQ(f.Box().min[0], 5.0);
    EXPECT_DOUBLE_EQ(f.Box().max[0], 6.0);
    (void)zAxis;

    KxrecFACETS rev = TriAndQuad();
    rev.Reverse();
    EXPECT_EQ(rev.Store().At(0).normal[2], -1.0);
    EXPECT_EQ(rev.Store().At(0).corner[0][1], 1.0);
}

TEST(KxFacetContainers, DrawingNeverUsesTheAbsentMarker)
{
    GlRecorder gl;
    KxrecFACETS r = TriAndQuad();
    r.Draw();
    // Each facet has its normal first and then its corners. The quad's record has none, so the
    // normal is worked out from the corners and the absent marker does not reach the drawer.
    EXPECT_EQ(gl.log, "T(nvvv)Q(nvvvv)");
    ASSERT_EQ(gl.normals.size(), 2u);
    EXPECT_EQ(gl.normals[1][0], 0.0);
    EXPECT_DOUBLE_EQ(gl.normals[1][2], 1.0); // computed from the corners
    gl.log.clear();
    r.DrawForPick(true);
    // For picking, each facet's index is loaded as a name ahead of its Begin, and no normals are
    // sent.
    EXPECT_EQ(gl.log, "#0T(vvv)#1Q(vvvv)");
    gl.log.clear();
    r.DrawEdges();
    EXPECT_EQ(gl.log, "loop3loop4");
    gl.log.clear();
    KxidxFACETS f = Square(true);
    f.Draw();
    // Both triangles go into a single Begin and End pair.
    EXPECT_EQ(gl.log, "T(nvvvnvvv)");
    KxSetDispDrawer(nullptr);
    r.Draw(); // no drawing interface: nothing happens
}

// ---- native records

struct Native {
    // The writer is built on buf, and members are initialised in the order of declaration, so buf
    // must stay first.
    Bytes buf;
    KxbinWRITER w{buf};
};

// A fresh mesh read from bytes against the model, positions identity.
struct ReadBack {
    // The context rc is built on this reader, so the reader has to be declared before it.
    KxbinREADER in;
    KxqrnREADctx rc;
    KxrPTR<KxdbPOLYGON> mesh{new KxdbPOLYGON()};
    bool read = false;
    ReadBack(std::span<const std::byte> bytes, KxdbMODEL& model) : in(bytes), rc(in, &model, KxQrnVersion)
    {
        rc.SetIdentityPositions();
        // The result is kept and not asserted, because the truncation test expects reads to fail.
        read = mesh->ReadQrn(rc);
    }
};

TEST(KxdbPOLYGON, RecordMeshNativeRoundTrip)
{
    KxdbMODEL model(KxDefaultTypeNames());
    auto* m = new KxdbPOLYGON(&model, u"rec");
    KxrecFACETS r = TriAndQuad();
    r.SetMerge(0, 0.25);
    m->SetRecords(r);
    KxrPTR<Kxcolor> added(KxGetColorTable().FindOrAdd(0.11, 0.22, 0.33, 0.0001, 1.0));
    m->AddColor(KxGetColorTable().Palette(4));
    m->AddColor(added.get());
    m->AddColor(added.get());
    Native n;
    {
        KxqrnWRITEctx wc{n.w, &model};
        // The surrounding braces end the level scope before the bytes are read back.
        KxcnvtLEVELscope level(16, wc.links);
        ASSERT_TRUE(m->WriteQrn(wc));
    }
    ReadBack rb(n.buf, model);
    ASSERT_TRUE(rb.read);
    KxdbPOLYGON* back = rb.mesh.get();
    // Nothing may be left over: the reader has to consume just what the writer produced.
    EXPECT_EQ(rb.in.Remaining(), 0u);
    EXPECT_FALSE(back->IndexedP());
    ASSERT_EQ(back->Count(), 2);
    EXPECT_EQ(back->FacetRecs().MergeMode(), 0);
    EXPECT_EQ(back->FacetRecs().MergeTol(), 0.25);
    for (int i = 0; i < 2; ++i) {
        KxfacetREC a, b;
        m->FacetAt(i, a);
        back->FacetAt(i, b);
        // Comparing the bytes also covers the absent markers in the triangle's fourth corner and
        // in the quad's normal.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    }
    EXPECT_EQ(back->GetBox(false, nullptr).max[2], m->GetBox(false, nullptr).max[2]);
    ASSERT_EQ(back->Colors().Count(), 3);
    EXPECT_EQ(back->Colors()[0], KxGetColorTable().Palette(4));
    EXPECT_FLOAT_EQ(back->Colors()[1]->rgba[2], 0.33f);
    EXPECT_EQ(back->Colors()[1], back->Colors()[2]); // the back reference
    // The colour that held the slot keeps a slot of its own.
    EXPECT_GE(KxGetColorTable().IndexOf(added.get()), KxcolorTABLE::PaletteSize);
}

TEST(KxdbPOLYGON, IndexedMeshNativeRoundTrip)
{
    KxdbMODEL model(KxDefaultTypeNames());
    auto* m = new KxdbPOLYGON(&model, u"idx");
    KxidxFACETS sq = Square(true);
    m->SetIndexed(sq);
    Native n;
    KxqrnWRITEctx wc{n.w, &model};
    ASSERT_TRUE(m->WriteQrn(wc));
    ReadBack rb(n.buf, model);
    ASSERT_TRUE(rb.read);
    KxdbPOLYGON* back = rb.mesh.get();
    EXPECT_TRUE(back->IndexedP());
    // The count is not taken over from the bytes; it is unknown after reading and worked out on
    // the next request.
    EXPECT_EQ(back->IdxFacets().CachedCount(), -1);
    EXPECT_EQ(back->Count(), 2);
    ASSERT_EQ(back->IdxFacets().Indices().Count(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(back->IdxFacets().Indices()[i], m->IdxFacets().Indices()[i]);
    ASSERT_EQ(back->IdxFacets().Points().Count(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(back->IdxFacets().Points()[i], m->IdxFacets().Points()[i]);

    // Damage: every truncation and a point index beyond the points fail cleanly.
    for (size_t cut = 0; cut < n.buf.size(); cut += 3) {
        Bytes part(n.buf.begin(), n.buf.begin() + long(cut));
        ReadBack p(part, model);
        EXPECT_FALSE(p.read && p.in.OkP()) << cut;
    }
    KxidxFACETS badIdx = Square(true);
    // The square has points 0 to 3. Write passes the index 99 through, and Read must refuse it.
    badIdx.Indices()[1] = 99;
    Native bad;
    ASSERT_TRUE(badIdx.Write(bad.w));
    KxbinREADER bin(std::span<const std::byte>(bad.buf));
    KxidxFACETS into;
    EXPECT_FALSE(into.Read(bin));
}

TEST(KxrecFACETS, HostileRecordCountFails)
{
    Native n;
    n.w.WriteI32(1);
    n.w.WriteF64(1e-6);
    // Both the record count and the block size claim two thousand million, and no record follows
    // the 20 bytes of header. Read must fail on such a count and leave the container empty.
    n.w.WriteI32(2000000000);
    n.w.WriteI32(2000000000);
    KxbinREADER in(std::span<const std::byte>(n.buf));
    KxrecFACETS r;
    EXPECT_FALSE(r.Read(in));
    EXPECT_EQ(r.Count(), 0);
}

TEST(KxdbPOLYGON, CopyKeepsVariantNotColours)
{
    KxdbMODEL model(KxDefaultTypeNames());
    auto* m = new KxdbPOLYGON(&model, u"src");
    KxrecFACETS r = TriAndQuad();
    m->SetRecords(r);
    m->AddColor(KxGetColorTable().Palette(3));
    auto* c = static_cast<KxdbPOLYGON*>(m->Copy(&model));
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->IndexedP());
    EXPECT_EQ(c->Count(), 2);
    EXPECT_EQ(c->Colors().Count(), 0);
    KxidxFACETS sq = Square(true);
    m->SetIndexed(sq);
    auto* d = static_cast<KxdbPOLYGON*>(m->Copy(&model));
    EXPECT_TRUE(d->IndexedP());
    EXPECT_EQ(d->Count(), 2);
}

} // namespace

namespace
{

// A record mesh of n facets, triangles and quads in turn, every value distinct, normals on every
// third facet; the store's blocks hold bs records each.
KxrecFACETS ManyRecords(int32_t n, int32_t bs)
{
    KxrecFACETS r;
    // The block size is set while the store is still empty, so it holds for the records added
    // below.
    r.Store().SetBlockSize(bs);
    r.SetMerge(0, 0.125);
    for (int32_t i = 0; i < n; ++i) {
        double c[12];
        for (int k = 0; k < 12; ++k)
            c[k] = i * 0.001 + k * 1.5 + (k % 3) * 1e-9 * i;
        const double nrm[3] = {0.0, std::sin(i * 0.01), std::cos(i * 0.01)};
        r.Store().AddFacet(c, i % 2 ? 4 : 3, i % 3 == 0 ? nrm : nullptr);
    }
    return r;
}

// The record block as its layout says, every value written on its own.
Bytes RecordBlockByValues(const KxrecFACETS& r, int32_t fileBlockSize)
{
    // The layout is a header of 20 bytes, made of merge mode, tolerance, record count and block
    // size, followed by 15 doubles for each record: four corners and the normal, 120 bytes. Unused
    // corners and normals are written too.
    Native n;
    n.w.WriteI32(r.MergeMode());
    n.w.WriteF64(r.MergeTol());
    n.w.WriteI32(r.Count());
    n.w.WriteI32(fileBlockSize);
    for (int32_t i = 0; i < r.Count(); ++i) {
        const KxfacetREC f = r.Store().At(i);
        for (const auto& c : f.corner)
            for (double v : c)
                n.w.WriteF64(v);
        for (double v : f.normal)
            n.w.WriteF64(v);
    }
    return n.buf;
}

std::string WholeFile(KxdbMODEL& model)
{
    // The holder is copied and the copy is pointed at the model, so the global holder stays as it
    // was.
    KxModelHolder h = KxGetModelHolder();
    h.model = &model;
    std::ostringstream os(std::ios::binary);
    EXPECT_TRUE(KxQrnWriteFile(h, os, u"mesh.qrn", 2));
    return os.str();
}

KxdbPOLYGON* ReadWholeFile(KxdbMODEL& model, const std::string& bytes)
{
    KxModelHolder h = KxGetModelHolder();
    h.model = &model;
    std::istringstream is(bytes, std::ios::binary);
    if (!KxQrnReadFile(h, is, u"mesh.qrn"))
        return nullptr;
    // Table slots can be null; dynamic_cast then gives null as well, so empty slots are passed
    // over without a test of their own.
    for (KxdbTOPent* e : model.Table().Items())
        if (auto* p = dynamic_cast<KxdbPOLYGON*>(e))
            return p;
    return nullptr;
}

} // namespace

TEST(KxdbPOLYGON, LargeMeshesRoundTripThroughTheNativeFile)
{
    // Record counts below, at and across block ends, blocks from one record to the mapped
    // size; the indexed mesh as large.
    struct Case {
        // With blocks of 10, 10 records fill one block exactly and 25 leave the third half full.
        // 40000 records in blocks of 16384 make two full blocks and 7232 more.
        int32_t facets;
        int32_t blockSize;
        bool indexed;
    } const cases[] = {{0, 10, false}, {1, 10, false},        {10, 10, false},        {25, 10, false},
                       {7, 1, false},  {40000, 16384, false}, {100000, 65536, false}, {60000, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.facets) + (c.indexed ? " indexed" : " records"));
        KxdbMODEL model(KxDefaultTypeNames());
        auto* m = new KxdbPOLYGON(&model, u"big");
        if (c.indexed) {
            KxidxFACETS f;
            // Facet i uses points i, i + 1 and i + 2, so n facets in this strip need n + 2 points.
            for (int32_t i = 0; i < c.facets + 2; ++i) {
                const double p[3] = {i * 0.5, std::sin(i * 0.1), i * 1e-7};
                KxidxFACETS::SetPoint(f.Points(), 3, i, p);
            }
            for (int32_t i = 0; i < c.facets; ++i)
                for (int32_t v : {i, i + 1, i + 2, -1})
                    f.Indices().Append(v);
            m->SetIndexed(f);
        } else {
            KxrecFACETS r = ManyRecords(c.facets, c.blockSize);
            // The block the file holds is the layout's, value by value.
            Native bulk;
            // The comparison has to come before SetRecords, which takes the records out of r.
            ASSERT_TRUE(r.Write(bulk.w));
            // The file's block size is no larger than the record count but at least 1: no records
            // give 1, 25 records in blocks of 10 give 10, and 7 in blocks of 1 give 1.
            EXPECT_EQ(bulk.buf, RecordBlockByValues(r, std::min({c.blockSize, std::max(c.facets, 1)})));
            m->SetRecords(r);
        }
        const std::string gen1 = WholeFile(model);
        KxdbMODEL back(KxDefaultTypeNames());
        KxdbPOLYGON* b = ReadWholeFile(back, gen1);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->IndexedP(), c.indexed);
        ASSERT_EQ(b->Count(), c.facets);
        if (c.indexed) {
            ASSERT_EQ(b->IdxFacets().Indices().Count(), m->IdxFacets().Indices().Count());
            EXPECT_EQ(std::memcmp(b->IdxFacets().Indices().Data(), m->IdxFacets().Indices().Data(),
                                  size_t(m->IdxFacets().Indices().Count()) * 4),
                      0);
            ASSERT_EQ(b->IdxFacets().Points().Count(), m->IdxFacets().Points().Count());
            EXPECT_EQ(std::memcmp(b->IdxFacets().Points().Data(), m->IdxFacets().Points().Data(),
                                  size_t(m->IdxFacets().Points().Count()) * 8),
                      0);
        } else {
            // Differing records are added up, so a bad read is reported as one number and not as
            // thousands of failures.
            int32_t differ = 0;
            for (int32_t i = 0; i < c.facets; ++i) {
                const KxfacetREC x = b->FacetRecs().Store().At(i), y = m->FacetRecs().Store().At(i);
                differ += std::memcmp(&x, &y, sizeof(KxfacetREC)) != 0;
            }
            EXPECT_EQ(differ, 0);
            EXPECT_EQ(b->FacetRecs().MergeTol(), 0.125);
        }
        // Saved again, the same bytes.
        EXPECT_TRUE(WholeFile(back) == gen1);
    }
}

TEST(KxrecFACETS, ACutRecordBlockFailsAndKeepsNoPartRecords)
{
    const KxrecFACETS r = ManyRecords(30, 8);
    Native n;
    ASSERT_TRUE(r.Write(n.w));
    // The first cut leaves the header alone, the second the header and one whole block of 8
    // records, 20 + 960 = 980 bytes, and the third lacks the very last byte.
    for (size_t cut : {size_t(20), size_t(20 + 120 * 8), n.buf.size() - 1}) {
        KxbinREADER in(std::span<const std::byte>(n.buf.data(), cut));
        KxrecFACETS into;
        EXPECT_FALSE(into.Read(in)) << cut;
        EXPECT_TRUE(in.FailedP()) << cut;
        // No more records may be kept than the bytes can hold: none for 20 bytes and at most eight
        // for 980.
        EXPECT_LE(int64_t(into.Count()) * 120, int64_t(cut)) << cut;
    }
}
