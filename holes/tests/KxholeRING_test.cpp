// Filling an opening whose rim runs over four or more faces: the faces that face each other across
// the opening are merged onto one surface and new edges bridge the opening between them.
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "holes/KxholeFILL.h"
#include "holes/KxholeOPS.h"
#include "holes/tests/KxholeFIXTURE.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbMODEL.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace kxholetest;

namespace
{

constexpr double kL = 20, kW = 10, kG = 3, kBottom = 6;

// The block [0, 20] x [-10, 10] x [0, 10] with a groove y in [-3, 3] down to z = 6 cut along x
// from end to end; the top beside the groove lies at z = h1 (y < -3) and z = h2 (y > 3). The
// groove's rim runs over the front, one top face, the back and the other top face. Faces: the
// groove's two walls and its floor first, then both tops, front, back, bottom and the two sides.
void BuildGroove(HoleBody& b, double h1, double h2)
{
    auto poly = [&](const std::vector<P3>& c) {
        std::vector<Use> out;
        for (size_t i = 0; i < c.size(); ++i)
            out.push_back(b.LineUse(c[i], c[(i + 1) % c.size()]));
        return out;
    };
    const double L = kL, W = kW, g = kG, z = kBottom;
    b.Plane({0, 1, 0}, {0, -g, 0}, {poly({{L, -g, z}, {0, -g, z}, {0, -g, h1}, {L, -g, h1}})});
    b.Plane({0, -1, 0}, {0, g, 0}, {poly({{0, g, z}, {L, g, z}, {L, g, h2}, {0, g, h2}})});
    b.Plane({0, 0, 1}, {0, 0, z}, {poly({{0, -g, z}, {L, -g, z}, {L, g, z}, {0, g, z}})});
    b.Plane({0, 0, 1}, {0, 0, h1}, {poly({{0, -W, h1}, {L, -W, h1}, {L, -g, h1}, {0, -g, h1}})});
    b.Plane({0, 0, 1}, {0, 0, h2}, {poly({{0, g, h2}, {L, g, h2}, {L, W, h2}, {0, W, h2}})});
    b.Plane({-1, 0, 0}, {0, 0, 0},
            {poly({{0, W, 0},
                   {0, -W, 0},
                   {0, -W, h1},
                   {0, -g, h1},
                   {0, -g, z},
                   {0, g, z},
                   {0, g, h2},
                   {0, W, h2}})});
    b.Plane({1, 0, 0}, {L, 0, 0},
            {poly({{L, -W, 0},
                   {L, W, 0},
                   {L, W, h2},
                   {L, g, h2},
                   {L, g, z},
                   {L, -g, z},
                   {L, -g, h1},
                   {L, -W, h1}})});
    b.Plane({0, 0, -1}, {0, 0, 0}, {poly({{0, -W, 0}, {0, W, 0}, {L, W, 0}, {L, -W, 0}})});
    b.Plane({0, -1, 0}, {0, -W, 0}, {poly({{0, -W, 0}, {L, -W, 0}, {L, -W, h1}, {0, -W, h1}})});
    b.Plane({0, 1, 0}, {0, W, 0}, {poly({{L, W, 0}, {0, W, 0}, {0, W, h2}, {L, W, h2}})});
}

// The same groove cut along a block whose top steps down from z = 10 to z = 8 at x = 10: the rim
// runs over eight faces, the front and the back at its ends and three pairs across the groove
// (the upper tops, the two parts of the step, the lower tops).
void BuildSteppedGroove(HoleBody& b)
{
    auto poly = [&](const std::vector<P3>& c) {
        std::vector<Use> out;
        for (size_t i = 0; i < c.size(); ++i)
            out.push_back(b.LineUse(c[i], c[(i + 1) % c.size()]));
        return out;
    };
    const double L = kL, M = kL / 2, W = kW, g = kG, z = kBottom, Ht = 10, Hb = 8;
    b.Plane({0, 1, 0}, {0, -g, 0},
            {poly({{L, -g, z}, {0, -g, z}, {0, -g, Ht}, {M, -g, Ht}, {M, -g, Hb}, {L, -g, Hb}})});
    b.Plane({0, -1, 0}, {0, g, 0},
            {poly({{0, g, z}, {L, g, z}, {L, g, Hb}, {M, g, Hb}, {M, g, Ht}, {0, g, Ht}})});
    b.Plane({0, 0, 1}, {0, 0, z}, {poly({{0, -g, z}, {L, -g, z}, {L, g, z}, {0, g, z}})});
    b.Plane({0, 0, 1}, {0, 0, Ht}, {poly({{0, -W, Ht}, {M, -W, Ht}, {M, -g, Ht}, {0, -g, Ht}})});
    b.Plane({0, 0, 1}, {0, 0, Hb}, {poly({{M, -W, Hb}, {L, -W, Hb}, {L, -g, Hb}, {M, -g, Hb}})});
    b.Plane({0, 0, 1}, {0, 0, Ht}, {poly({{0, g, Ht}, {M, g, Ht}, {M, W, Ht}, {0, W, Ht}})});
    b.Plane({0, 0, 1}, {0, 0, Hb}, {poly({{M, g, Hb}, {L, g, Hb}, {L, W, Hb}, {M, W, Hb}})});
    b.Plane({1, 0, 0}, {M, 0, 0}, {poly({{M, -W, Hb}, {M, -g, Hb}, {M, -g, Ht}, {M, -W, Ht}})});
    b.Plane({1, 0, 0}, {M, 0, 0}, {poly({{M, g, Hb}, {M, W, Hb}, {M, W, Ht}, {M, g, Ht}})});
    b.Plane({-1, 0, 0}, {0, 0, 0},
            {poly({{0, W, 0},
                   {0, -W, 0},
                   {0, -W, Ht},
                   {0, -g, Ht},
                   {0, -g, z},
                   {0, g, z},
                   {0, g, Ht},
                   {0, W, Ht}})});
    b.Plane({1, 0, 0}, {L, 0, 0},
            {poly({{L, -W, 0},
                   {L, W, 0},
                   {L, W, Hb},
                   {L, g, Hb},
                   {L, g, z},
                   {L, -g, z},
                   {L, -g, Hb},
                   {L, -W, Hb}})});
    b.Plane({0, 0, -1}, {0, 0, 0}, {poly({{0, -W, 0}, {0, W, 0}, {L, W, 0}, {L, -W, 0}})});
    b.Plane({0, -1, 0}, {0, -W, 0},
            {poly({{0, -W, 0}, {L, -W, 0}, {L, -W, Hb}, {M, -W, Hb}, {M, -W, Ht}, {0, -W, Ht}})});
    b.Plane({0, 1, 0}, {0, W, 0},
            {poly({{L, W, 0}, {0, W, 0}, {0, W, Ht}, {M, W, Ht}, {M, W, Hb}, {L, W, Hb}})});
}

double Volume(HoleBody& b)
{
    std::vector<double> v;
    EXPECT_TRUE(KxShellVolumes(*b.body, v));
    return v.empty() ? 0.0 : v[0] / 3;
}

// The faces of the body's shells in list order.
std::vector<KxdbFACE*> FaceOrder(HoleBody& b)
{
    std::vector<KxdbFACE*> out;
    for (KxdbSHELL* s : KxListItems<KxdbSHELL>(b.body->Shells()))
        for (KxdbFACE* f : KxListItems<KxdbFACE>(s->Faces()))
            out.push_back(f);
    return out;
}

// Each face of the shell with its surface and the use count of each of its loops.
std::map<const KxdbFACE*, std::pair<const KxgeomBSPLsrf*, std::vector<int>>> FaceStates(HoleBody& b)
{
    std::map<const KxdbFACE*, std::pair<const KxgeomBSPLsrf*, std::vector<int>>> out;
    for (KxdbSHELL* s : KxListItems<KxdbSHELL>(b.body->Shells()))
        for (KxdbFACE* f : KxListItems<KxdbFACE>(s->Faces())) {
            auto& state = out[f];
            state.first = f->GetSurface();
            for (KxdbLOOP* l : KxListItems<KxdbLOOP>(f->Loops()))
                state.second.push_back(l->EuCount());
        }
    return out;
}

int OpenEdges(HoleBody& b)
{
    int32_t open = -1;
    b.body->CountEdges(open);
    return open;
}

} // namespace

TEST(KxholeRING, AGrooveAcrossFourFacesClosesIntoTheWholeBlock)
{
    HoleBody b;
    BuildGroove(b, 10, 10);
    ASSERT_EQ(OpenEdges(b), 0);
    EXPECT_NEAR(Volume(b), 4000 - 20 * 6 * 4, 1e-6);
    KxdbFACE* front = b.faces[5];
    KxdbFACE* back = b.faces[6];
    Kxtolerances tol;
    KxgeneralHOLE hole;
    hole.faces.assign(b.faces.begin(), b.faces.begin() + 3);
    ASSERT_EQ(hole.Fill(tol), -1);
    ASSERT_EQ(hole.ends.size(), 1u);
    EXPECT_EQ(OpenEdges(b), 0);
    // One top face is left, running across the groove; front and back lose the notch.
    EXPECT_EQ(b.body->FaceCount(), 6);
    EXPECT_EQ(front->FirstLoop()->EuCount(), 6);
    EXPECT_EQ(back->FirstLoop()->EuCount(), 6);
    int tops = 0;
    for (KxdbSHELL* s : KxListItems<KxdbSHELL>(b.body->Shells()))
        for (KxdbFACE* f : KxListItems<KxdbFACE>(s->Faces())) {
            EXPECT_TRUE(f->AllPcurvesP());
            if (f == b.faces[3] || f == b.faces[4]) {
                ++tops;
                EXPECT_EQ(f->Loops().Length(), 1);
                EXPECT_EQ(f->FirstLoop()->EuCount(), 8);
            }
        }
    EXPECT_EQ(tops, 1);
    EXPECT_NEAR(Volume(b), 4000, 1e-6);
}

TEST(KxholeRING, TheTrialFillSucceedsAndLeavesTheBody)
{
    HoleBody b;
    BuildGroove(b, 10, 10);
    const auto before = FaceStates(b);
    Kxtolerances tol;
    KxgeneralHOLE hole;
    hole.faces.assign(b.faces.begin(), b.faces.begin() + 3);
    ASSERT_TRUE(hole.BuildEnds(hole.faces, hole.ends));
    EXPECT_TRUE(KxTryFillHole(hole, hole.FillEnds(), tol));
    EXPECT_EQ(FaceStates(b), before);
    EXPECT_EQ(OpenEdges(b), 0);
    EXPECT_NEAR(Volume(b), 3520, 1e-6);
}

// The trial of a general hole builds its ends and rolls the fill back: the merged top face goes
// back to its own place in the shell's face list, so the hole search sees the same order.
TEST(KxholeRING, TheTrialOfAGeneralHoleLeavesTheFacesInTheirOrder)
{
    HoleBody b;
    BuildSteppedGroove(b);
    const std::vector<KxdbFACE*> order = FaceOrder(b);
    const auto before = FaceStates(b);
    Kxtolerances tol;
    KxgeneralHOLE hole;
    hole.faces.assign(b.faces.begin(), b.faces.begin() + 3);
    EXPECT_TRUE(hole.FillAlt(tol));
    EXPECT_EQ(hole.ends.size(), 1u);
    EXPECT_EQ(FaceOrder(b), order);
    EXPECT_EQ(FaceStates(b), before);
    EXPECT_EQ(OpenEdges(b), 0);
    // The trial changes nothing, so the fill itself still works.
    EXPECT_EQ(hole.Fill(tol), -1);
    EXPECT_NEAR(Volume(b), 3600, 1e-6);
}

TEST(KxholeRING, TheTrialOfAGeneralHoleThatCannotBeFilledSaysSo)
{
    HoleBody b;
    BuildGroove(b, 10, 9);
    const std::vector<int> before = b.Signature();
    const std::vector<KxdbFACE*> order = FaceOrder(b);
    Kxtolerances tol;
    KxgeneralHOLE hole;
    hole.faces.assign(b.faces.begin(), b.faces.begin() + 3);
    EXPECT_FALSE(hole.FillAlt(tol));
    EXPECT_EQ(b.Signature(), before);
    EXPECT_EQ(FaceOrder(b), order);
    EXPECT_EQ(OpenEdges(b), 0);
}

// The tops beside the groove at two heights: the faces across the opening are not on one surface.
TEST(KxholeRING, ARingWhosePairIsNotOnOneSurfaceFailsAndLeavesTheBody)
{
    HoleBody b;
    BuildGroove(b, 10, 9);
    ASSERT_EQ(OpenEdges(b), 0);
    const std::vector<int> before = b.Signature();
    const double volume = Volume(b);
    Kxtolerances tol;
    KxgeneralHOLE hole;
    hole.faces.assign(b.faces.begin(), b.faces.begin() + 3);
    EXPECT_EQ(hole.Fill(tol), 0);
    EXPECT_EQ(b.Signature(), before);
    EXPECT_EQ(OpenEdges(b), 0);
    EXPECT_NEAR(Volume(b), volume, 1e-6);
}

TEST(KxholeRING, TheRegionFillCommandClosesTheGroove)
{
    std::ostringstream text;
    KxGetMsgStream() = KxmsgSTREAM(&text);
    HoleBody b;
    BuildGroove(b, 10, 10);
    KxResetModelHolder(&b.model);
    KxfillGENERAL op;
    op.argTable.resize(1);
    for (int k = 0; k < 3; ++k)
        op.argTable[0].emplace_back(new KxentARGitem(b.faces[size_t(k)]));
    EXPECT_TRUE(op.Execute());
    EXPECT_EQ(text.str().find("フィル出来ません"), std::string::npos);
    EXPECT_EQ(b.body->FaceCount(), 6);
    EXPECT_EQ(OpenEdges(b), 0);
    EXPECT_NEAR(Volume(b), 4000, 1e-6);
    KxResetModelHolder(nullptr);
    KxResetMsgStream();
}

TEST(KxholeRING, AGrooveAcrossEightFacesMergesThreePairs)
{
    HoleBody b;
    BuildSteppedGroove(b);
    ASSERT_EQ(OpenEdges(b), 0);
    EXPECT_NEAR(Volume(b), 3600 - 6 * (10 * 4 + 10 * 2), 1e-6);
    Kxtolerances tol;
    KxgeneralHOLE hole;
    hole.faces.assign(b.faces.begin(), b.faces.begin() + 3);
    ASSERT_EQ(hole.Fill(tol), -1);
    EXPECT_EQ(OpenEdges(b), 0);
    // Front, back, bottom, both sides, one upper top, one step and one lower top.
    EXPECT_EQ(b.body->FaceCount(), 8);
    for (KxdbSHELL* s : KxListItems<KxdbSHELL>(b.body->Shells()))
        for (KxdbFACE* f : KxListItems<KxdbFACE>(s->Faces())) {
            EXPECT_TRUE(f->AllPcurvesP());
        }
    EXPECT_NEAR(Volume(b), 3600, 1e-6);
}

// The two tops beside the groove become one face on the plane's spanning surface: a patch over
// both tops' edges, a fifth larger each way than their joint extent, facing up as before.
TEST(KxholeRING, TheMergedTopTakesTheSurfaceThatSpansBothTops)
{
    HoleBody b;
    BuildGroove(b, 10, 10);
    Kxtolerances tol;
    KxgeneralHOLE hole;
    hole.faces.assign(b.faces.begin(), b.faces.begin() + 3);
    ASSERT_EQ(hole.Fill(tol), -1);
    KxdbFACE* kept = b.faces[3]->GetShell() ? b.faces[3] : b.faces[4];
    ASSERT_NE(kept->GetShell(), nullptr);
    const KxgeomBOX box = kept->GetSurface()->GetCtlptBox();
    const double lo[3] = {-2, -12, 10}, hi[3] = {22, 12, 10};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(box.min[k], lo[k], 1e-9) << k;
        EXPECT_NEAR(box.max[k], hi[k], 1e-9) << k;
    }
    double p[3], n[3];
    int kind = 0;
    const KxgeomBSPLsrf& s = *kept->GetSurface();
    ASSERT_EQ(s.UnitNormal((s.RangeStart(0) + s.RangeEnd(0)) / 2, (s.RangeStart(1) + s.RangeEnd(1)) / 2, p, n,
                           kind, nullptr),
              0);
    EXPECT_NEAR((kept->reversed ? -1 : 1) * n[2], 1.0, 1e-9);
}
