// A fill stands only when the body it leaves is sound; loops that cross are found in the
// parameter plane.
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "holes/KxholeFILL.h"
#include "holes/KxholeFIND.h"
#include "holes/tests/KxholeFIXTURE.h"
#include "model/KxdbMODEL.h"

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
        EXPECT_EQ(text.str().find("undone"), std::string::npos) << "a trial says nothing";
        EXPECT_EQ(KxFillHole(hole, chosen, tol), r.result);
        if (r.undone) {
            EXPECT_EQ(b.Signature(), before);
            EXPECT_NE(text.str().find("The hole fill is undone: it would leave an open shell"),
                      std::string::npos)
                << text.str();
            for (KxdbSHELL* s : KxListItems<KxdbSHELL>(b.body->Shells()))
                EXPECT_TRUE(s->ClosedP());
        } else {
            EXPECT_EQ(b.body->FaceCount(), faces - 1);
            EXPECT_EQ(text.str().find("undone"), std::string::npos);
        }
        set.holes.clear();
        set.descriptions.clear();
        set.faces.clear();
    }
}
