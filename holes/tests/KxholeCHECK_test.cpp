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
