// A fill stands only when the body it leaves is sound; loops that cross are found in the
// parameter plane and along the edges' own curves, and a shell is sound only when its faces can
// be turned one way.
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "holes/KxholeFILL.h"
#include "holes/KxholeFIND.h"
#include "holes/tests/KxholeFIXTURE.h"
#include "model/KxdbMODEL.h"
#include "model/KxtopoWALK.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>

using namespace kxholetest;

namespace
{

std::vector<Use> Polygon(HoleBody& b, const std::vector<P3>& c)
{
    std::vector<Use> out;
    for (size_t i = 0; i < c.size(); ++i)
        out.push_back(b.LineUse(c[i], c[(i + 1) % c.size()]));
    return out;
}

struct CrossCASE {
    const char* what;
    std::vector<std::vector<P3>> loops;
    bool cross;
};

class HoleFillCheck : public ::testing::Test
{
  protected:
    void SetUp() override { KxGetMsgStream() = KxmsgSTREAM(&text); }
    void TearDown() override { KxResetMsgStream(); }
    std::ostringstream text;
};

} // namespace

TEST(KxholeCHECK, LoopsThatCrossAreFoundInTheParameterPlane)
{
    const CrossCASE cases[] = {
        {"a square", {{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}}, false},
        {"a bow tie", {{{0, 0, 0}, {4, 4, 0}, {4, 0, 0}, {0, 4, 0}}}, true},
        {"a square with a hole inside",
         {{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, {{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}}},
         false},
        {"a square with a hole across its side",
         {{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, {{3, 1, 0}, {3, 2, 0}, {5, 2, 0}, {5, 1, 0}}},
         true},
        {"a square touched at a corner by its own side",
         {{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {2, 4, 0}, {2, 2, 0}, {0, 2, 0}}},
         false},
        {"a square whose side is cut in two",
         {{{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}},
         false},
        // A loop that runs out and back along one line crosses itself, though no two of its
        // pieces cross at an angle.
        {"two edges along each other between the same two points", {{{0, 0, 0}, {4, 0, 0}}}, true},
        {"a square with a spike out and back along one line",
         {{{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {6, 2, 0}, {4, 2, 0}, {4, 4, 0}, {0, 4, 0}}},
         true},
        {"a square with a hole along a stretch of its side",
         {{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, {{1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}}},
         true},
    };
    for (const CrossCASE& c : cases) {
        SCOPED_TRACE(c.what);
        HoleBody b;
        std::vector<std::vector<Use>> loops;
        for (const auto& l : c.loops)
            loops.push_back(Polygon(b, l));
        KxdbFACE* f = b.Plane({0, 0, 1}, {0, 0, 0}, loops);
        EXPECT_EQ(KxFaceLoopsCrossP(*f), c.cross);
    }
}

// A through hole filled at one end only would leave the other end's rim without its wall: the
// shell would be open. The fill is undone and says why; with both ends it stands.
TEST_F(HoleFillCheck, AFillThatWouldOpenTheShellIsUndoneWithAMessage)
{
    struct ROW {
        const char* what;
        bool top, bottom;
        int result;
        bool undone;
    };
    const ROW rows[] = {
        {"both ends", true, true, -1, false},
        {"the top end only", true, false, 0, true},
        {"the bottom end only", false, true, 0, true},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.what);
        text.str("");
        HoleBody b;
        Build(b, Kind::Through);
        const std::vector<int> before = b.Signature();
        const int faces = b.body->FaceCount();
        Kxtolerances tol;
        KxholeSET set;
        KxholeOPTIONS all;
        all.mode = KxholeOPTIONS::kAll;
        all.zAxisOnly = false;
        set.Build(*b.body, all, tol);
        ASSERT_EQ(set.holes.size(), 1u);
        Kxahole& hole = *set.holes[0];
        std::vector<KxaholeEND*> ends = hole.FillEnds();
        ASSERT_EQ(ends.size(), 2u);
        // The end whose ring lies higher is the top.
        auto height = [](const KxaholeEND* e) { return e->ring.front()->StartVtx()->Point()[2]; };
        if (height(ends[0]) < height(ends[1]))
            std::swap(ends[0], ends[1]);
        std::vector<KxaholeEND*> chosen;
        if (r.top)
            chosen.push_back(ends[0]);
        if (r.bottom)
            chosen.push_back(ends[1]);
        EXPECT_EQ(KxTryFillHole(hole, chosen, tol), r.result == -1);
        EXPECT_EQ(b.Signature(), before);
        EXPECT_EQ(text.str().find("取り消し"), std::string::npos) << "a trial says nothing";
        EXPECT_EQ(KxFillHole(hole, chosen, tol), r.result);
        if (r.undone) {
            EXPECT_EQ(b.Signature(), before);
            EXPECT_NE(text.str().find("穴のフィルを取り消しました: 開いたシェルが残ります"),
                      std::string::npos)
                << text.str();
            for (KxdbSHELL* s : KxListItems<KxdbSHELL>(b.body->Shells()))
                EXPECT_TRUE(s->ClosedP());
        } else {
            EXPECT_EQ(b.body->FaceCount(), faces - 1);
            EXPECT_EQ(text.str().find("取り消し"), std::string::npos);
        }
        set.holes.clear();
        set.descriptions.clear();
        set.faces.clear();
    }
}

// A loop whose pcurves run round a square while one edge's own curve bows out across the
// opposite side: a reader that has only the curves sees a loop that crosses itself.
TEST(KxholeCHECK, LoopsThatCrossInSpaceAreFoundAlongTheEdgesCurves)
{
    struct ROW {
        const char* what;
        double bow; // how far the right side's curve reaches to the left at its middle
        bool cross;
    };
    const ROW rows[] = {
        {"the square as built", 0.0, false},
        {"the right side bowing in, short of the left side", 2.0, false},
        {"the right side bowing out across the left side", 5.0, true},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.what);
        HoleBody b;
        const std::vector<P3> c{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
        std::vector<Use> loop = Polygon(b, c);
        KxdbFACE* f = b.Plane({0, 0, 1}, {0, 0, 0}, {loop});
        if (r.bow > 0) {
            // A parabola from (4, 0) to (4, 4) whose middle lies at x = 4 - bow.
            auto crv = KxMakeRef<KxgeomBSPLcrv>(2, 2, true, false, std::vector<double>{},
                                                KxgeomBSPLcrv::FORM_GENERAL);
            const double k[6] = {0, 0, 0, 1, 1, 1};
            std::copy_n(k, 6, crv->Knots().knots);
            const double pts[3][3] = {{4, 0, 0}, {4 - 2 * r.bow, 2, 0}, {4, 4, 0}};
            for (int i = 0; i < 3; ++i)
                std::copy_n(pts[i], 3, crv->Ctlpt(i));
            KxdbEDGE* side = loop[1].edge;
            if (!loop[1].along)
                crv->Reverse();
            side->SetCrv(crv.get());
        }
        Kxtolerances tol;
        EXPECT_FALSE(KxFaceLoopsCrossP(*f)) << "the pcurves still run round the square";
        EXPECT_EQ(KxFaceLoopsCrossInSpaceP(*f, tol), r.cross);
    }
}

// The faces of a shell can be turned one way unless an edge joins more than two of them or a
// cycle of faces asks for contradicting turns.
TEST(KxholeCHECK, ShellsWhoseFacesCannotBeTurnedOneWayAreFound)
{
    enum class DAMAGE { None, TurnFace, TurnUse, ThirdUse };
    struct ROW {
        const char* what;
        DAMAGE damage;
        bool unorientable;
    };
    const ROW rows[] = {
        {"the plate with its hole as built", DAMAGE::None, false},
        {"one face turned over as a whole", DAMAGE::TurnFace, false},
        {"one use of a side edge turned (a twist)", DAMAGE::TurnUse, true},
        {"a side edge given to a third face", DAMAGE::ThirdUse, true},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.what);
        HoleBody b;
        Build(b, Kind::Through);
        KxdbSHELL* shell = KxListItems<KxdbSHELL>(b.body->Shells()).front();
        // The top's first use: a straight edge it shares with a side.
        KxdbFACE* top = nullptr;
        for (KxdbFACE* f : KxListItems<KxdbFACE>(shell->Faces()))
            if (f->FirstLoop() && f->FirstLoop()->EuCount() == 4 &&
                KxLoopUses(*f->FirstLoop())[0]->GetEdge() &&
                KxLoopUses(*f->FirstLoop())[0]->StartVtx()->Point()[2] == 10 &&
                KxLoopUses(*f->FirstLoop())[0]->EndVtx()->Point()[2] == 10)
                top = f;
        ASSERT_NE(top, nullptr);
        KxdbEDGEuse* use = KxLoopUses(*top->FirstLoop())[0];
        switch (r.damage) {
        case DAMAGE::None:
            break;
        case DAMAGE::TurnFace:
            for (KxdbLOOP* l : KxFaceLoops(*top))
                for (KxdbEDGEuse* eu : KxLoopUses(*l))
                    eu->SetSense(eu->Sense() == 0 ? 1 : 0);
            break;
        case DAMAGE::TurnUse:
            use->SetSense(use->Sense() == 0 ? 1 : 0);
            break;
        case DAMAGE::ThirdUse: {
            const P3 a{use->StartVtx()->Point()[0], use->StartVtx()->Point()[1], 10};
            const P3 e{use->EndVtx()->Point()[0], use->EndVtx()->Point()[1], 10};
            b.Plane({0, 0, 1}, {0, 0, 10},
                    {{b.LineUse(e, a), b.LineUse(a, {0, 0, 10}), b.LineUse({0, 0, 10}, e)}});
            break;
        }
        }
        EXPECT_EQ(KxShellUnorientableP(*shell), r.unorientable);
    }
}

namespace
{

using XY = std::array<double, 2>;

// A prism through the plate [-10, 10]^2 x [0, 10] under the polygon (its top rim clockwise seen
// from above): one wall a side.
void PrismWalls(HoleBody& b, const std::vector<XY>& rim, std::vector<KxdbFACE*>* walls)
{
    for (size_t i = 0; i < rim.size(); ++i) {
        const XY p = rim[i], q = rim[(i + 1) % rim.size()];
        const double dx = q[0] - p[0], dy = q[1] - p[1], len = std::hypot(dx, dy);
        KxdbFACE* f =
            b.Plane({dy / len, -dx / len, 0}, {p[0], p[1], 0},
                    {Polygon(b, {{q[0], q[1], 10}, {p[0], p[1], 10}, {p[0], p[1], 0}, {q[0], q[1], 0}})});
        if (walls)
            walls->push_back(f);
    }
}

std::vector<P3> AtHeight(const std::vector<XY>& pts, double z)
{
    std::vector<P3> out;
    for (const XY& p : pts)
        out.push_back({p[0], p[1], z});
    return out;
}

// The plate's top made of two faces that meet along x = 0, a slot through it across that line
// whose west side zigzags (h, a, b, c, m: the rim on the west face) and whose east side runs
// through d; with a square, a small square hole through the west face just beside the slot.
// Filled, the slot's top closes along the straight edge from h to m between the two faces.
void SlotAcrossTwoFaces(HoleBody& b, bool square, std::vector<KxdbFACE*>& walls)
{
    const XY h{0, -2}, a{1, -1}, bb{-1, 0}, c{1, 1}, m{0, 2}, d{3, 0};
    const std::vector<XY> slot{h, a, bb, c, m, d};
    const std::vector<XY> sq{{-0.3, -1.2}, {-0.3, -0.8}, {0.3, -0.8}, {0.3, -1.2}};
    PrismWalls(b, slot, &walls);
    if (square)
        PrismWalls(b, sq, nullptr);
    std::vector<std::vector<Use>> west{Polygon(b, {{-10, -10, 10},
                                                   {0, -10, 10},
                                                   {h[0], h[1], 10},
                                                   {a[0], a[1], 10},
                                                   {bb[0], bb[1], 10},
                                                   {c[0], c[1], 10},
                                                   {m[0], m[1], 10},
                                                   {0, 10, 10},
                                                   {-10, 10, 10}})};
    if (square)
        west.push_back(Polygon(b, AtHeight(sq, 10)));
    b.Plane({0, 0, 1}, {0, 0, 10}, west);
    b.Plane({0, 0, 1}, {0, 0, 10},
            {Polygon(b, {{0, -10, 10},
                         {10, -10, 10},
                         {10, 10, 10},
                         {0, 10, 10},
                         {m[0], m[1], 10},
                         {d[0], d[1], 10},
                         {h[0], h[1], 10}})});
    std::vector<std::vector<Use>> bottom{
        Polygon(b, {{-10, -10, 0}, {-10, 10, 0}, {10, 10, 0}, {10, -10, 0}})};
    bottom.push_back(Polygon(b, AtHeight({d, m, c, bb, a, h}, 0)));
    if (square)
        bottom.push_back(Polygon(b, AtHeight({sq[3], sq[2], sq[1], sq[0]}, 0)));
    b.Plane({0, 0, -1}, {0, 0, 0}, bottom);
    b.Plane({0, -1, 0}, {0, -10, 0},
            {Polygon(b, {{-10, -10, 0}, {10, -10, 0}, {10, -10, 10}, {0, -10, 10}, {-10, -10, 10}})});
    b.Plane({0, 1, 0}, {0, 10, 0},
            {Polygon(b, {{10, 10, 0}, {-10, 10, 0}, {-10, 10, 10}, {0, 10, 10}, {10, 10, 10}})});
    b.Plane({-1, 0, 0}, {-10, 0, 0},
            {Polygon(b, {{-10, 10, 0}, {-10, -10, 0}, {-10, -10, 10}, {-10, 10, 10}})});
    b.Plane({1, 0, 0}, {10, 0, 0}, {Polygon(b, {{10, -10, 0}, {10, 10, 0}, {10, 10, 10}, {10, -10, 10}})});
}

// The body's faces in order, each with the use count of its first loop and those of its other
// loops in ascending order (a restored face may hold its inner loops in another order).
std::vector<std::vector<int>> LoopCounts(const HoleBody& b)
{
    std::vector<std::vector<int>> out;
    for (KxdbSHELL* s : KxListItems<KxdbSHELL>(b.body->Shells()))
        for (KxdbFACE* f : KxListItems<KxdbFACE>(s->Faces())) {
            std::vector<int> counts;
            for (KxdbLOOP* l : KxListItems<KxdbLOOP>(f->Loops()))
                counts.push_back(l->EuCount());
            if (counts.size() > 1)
                std::sort(counts.begin() + 1, counts.end());
            out.push_back(counts);
        }
    return out;
}

} // namespace

// A slot across the line where two faces of the top meet: its top closes with one new edge
// between the two. Beside a small hole of one of the faces that edge would run across the hole's
// rim: the loop would cross itself, and the fill is undone and says so.
TEST_F(HoleFillCheck, AFillWhoseNewEdgeCrossesALoopIsUndoneWithAMessage)
{
    struct ROW {
        const char* what;
        bool square;
        bool undone;
    };
    const ROW rows[] = {
        {"the slot alone", false, false},
        {"the slot beside a small square hole", true, true},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.what);
        text.str("");
        HoleBody b;
        KxgeneralHOLE hole;
        SlotAcrossTwoFaces(b, r.square, hole.faces);
        for (KxdbSHELL* s : KxListItems<KxdbSHELL>(b.body->Shells()))
            ASSERT_TRUE(s->ClosedP());
        const std::vector<std::vector<int>> before = LoopCounts(b);
        const int faces = b.body->FaceCount();
        Kxtolerances tol;
        const int result = hole.Fill(tol);
        if (r.undone) {
            EXPECT_GE(result, 0);
            EXPECT_EQ(LoopCounts(b), before);
            EXPECT_NE(
                text.str().find("穴のフィルを取り消しました: 自身または他のループと交差するループが残ります"),
                std::string::npos)
                << text.str();
        } else {
            EXPECT_EQ(result, -1) << text.str();
            EXPECT_EQ(b.body->FaceCount(), faces - 6);
            for (KxdbSHELL* s : KxListItems<KxdbSHELL>(b.body->Shells()))
                EXPECT_TRUE(s->ClosedP());
        }
    }
}

// The slot across two faces of the top again, with one face of the body turned over as a whole
// (its flag turned: every edge it shares runs the same way in it and in its neighbour). Beside the
// slot, the new edge the fill would add runs the same way in both faces it joins: the fill is
// undone and says so. Away from the slot the turned face is a fault the body had before, which
// the fill leaves as it was: the fill stands.
TEST_F(HoleFillCheck, AFillBesideAFaceTurnedAgainstItsNeighboursIsUndoneWithAMessage)
{
    enum class TURNED { None, EastTop, WestSide };
    struct ROW {
        const char* what;
        TURNED turned;
        bool undone;
    };
    const ROW rows[] = {
        {"no face turned", TURNED::None, false},
        {"the top's east face, beside the slot, turned", TURNED::EastTop, true},
        {"the west side of the plate, away from the slot, turned", TURNED::WestSide, false},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.what);
        text.str("");
        HoleBody b;
        KxgeneralHOLE hole;
        SlotAcrossTwoFaces(b, false, hole.faces);
        // The faces in the order made: six walls, the top's west and east faces, the bottom, the
        // south, north, west and east sides.
        ASSERT_EQ(b.faces.size(), 13u);
        KxdbFACE* turned = r.turned == TURNED::EastTop    ? b.faces[7]
                           : r.turned == TURNED::WestSide ? b.faces[11]
                                                          : nullptr;
        if (turned)
            turned->reversed = turned->reversed ? 0 : 1;
        KxdbSHELL* shell = KxListItems<KxdbSHELL>(b.body->Shells()).front();
        ASSERT_FALSE(KxShellUnorientableP(*shell)) << "a face turned as a whole can be turned back";
        const std::vector<std::vector<int>> before = LoopCounts(b);
        const int faces = b.body->FaceCount();
        Kxtolerances tol;
        const int result = hole.Fill(tol);
        if (r.undone) {
            EXPECT_GE(result, 0);
            EXPECT_EQ(LoopCounts(b), before);
            EXPECT_NE(text.str().find(
                          "穴のフィルを取り消しました: 3回以上使われるか向きの合わないエッジが残ります"),
                      std::string::npos)
                << text.str();
        } else {
            EXPECT_EQ(result, -1) << text.str();
            EXPECT_EQ(b.body->FaceCount(), faces - 6);
            EXPECT_EQ(text.str().find("取り消し"), std::string::npos) << text.str();
        }
        EXPECT_FALSE(KxShellUnorientableP(*shell));
    }
}

// A plate of 60 by 60 with 27 through holes, some of them a little apart from their neighbours or
// from the plate's side: each hole filled alone leaves the other 26 as they were, a closed shell
// whose faces turn one way and whose loops do not cross, and nothing undone.
TEST_F(HoleFillCheck, EachHoleOfAPlateOfManyFilledAloneLeavesASoundBody)
{
    constexpr int kHoles = 27;
    const auto build = [](HoleBody& b) {
        std::vector<KxdbEDGE*> top, bottom;
        for (int k = 0; k < kHoles; ++k) {
            const int row = k / 9, col = k % 9;
            const double x = -26 + 6.5 * col;
            // Row 0 of equal holes 1.5 apart, row 1 of radii 2 and 3 in turn (1 apart), row 2 half
            // a unit from the plate's side.
            const double r = row == 1 ? (col % 2 ? 3.0 : 2.0) : 2.5;
            const double y = row == 0 ? -20.0 : row == 1 ? 0.0 : 27.0;
            ThroughHole(b, x, y, r, 10, top, bottom);
        }
        b.Plate(30, 10, top, bottom);
    };
    for (int k = 0; k < kHoles; ++k) {
        SCOPED_TRACE("hole " + std::to_string(k + 1));
        text.str("");
        HoleBody b;
        build(b);
        const int faces = b.body->FaceCount();
        ASSERT_EQ(faces, kHoles + 6);
        Kxtolerances tol;
        KxholeSET set;
        KxholeOPTIONS all;
        all.mode = KxholeOPTIONS::kAll;
        all.zAxisOnly = false;
        set.Build(*b.body, all, tol);
        ASSERT_EQ(set.holes.size(), size_t(kHoles));
        Kxahole& hole = *set.holes[size_t(k)];
        const auto loopCount = [&b] {
            int n = 0;
            for (KxdbSHELL* s : KxListItems<KxdbSHELL>(b.body->Shells()))
                for (KxdbFACE* f : KxListItems<KxdbFACE>(s->Faces()))
                    n += int(KxFaceLoops(*f).size());
            return n;
        };
        int wallLoops = 0;
        for (KxdbFACE* f : hole.Faces())
            wallLoops += int(KxFaceLoops(*f).size());
        const int loopsBefore = loopCount();
        EXPECT_EQ(KxFillHole(hole, hole.FillEnds(), tol), -1) << text.str();
        EXPECT_EQ(text.str().find("取り消し"), std::string::npos) << text.str();
        EXPECT_EQ(b.body->FaceCount(), faces - 1);
        for (KxdbSHELL* s : KxListItems<KxdbSHELL>(b.body->Shells())) {
            EXPECT_TRUE(s->ClosedP());
            EXPECT_FALSE(KxShellUnorientableP(*s));
            for (KxdbFACE* f : KxListItems<KxdbFACE>(s->Faces())) {
                EXPECT_FALSE(KxFaceLoopsCrossP(*f));
                EXPECT_FALSE(KxFaceLoopsCrossInSpaceP(*f, tol));
            }
        }
        // The wall goes, and the top and the bottom lose its rims and keep the others.
        EXPECT_EQ(loopCount(), loopsBefore - wallLoops - 2);
        set.holes.clear();
        set.descriptions.clear();
        set.faces.clear();
    }
}
