#include "foundation/Kxtolerances.h"
#include "holes/KxholeFILL.h"
#include "holes/KxholeFIND.h"
#include "holes/tests/KxholeFIXTURE.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbMODEL.h"
#include "model/KxholeTABLE.h"
#include "model/KxqrnFILE.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace kxholetest;

namespace
{

KxholeOPTIONS AllHoles()
{
    KxholeOPTIONS o;
    o.mode = KxholeOPTIONS::kAll;
    o.zAxisOnly = false;
    return o;
}

std::vector<std::string> Texts(const KxholeSET& set)
{
    std::vector<std::string> out;
    for (const auto& d : set.descriptions)
        out.push_back(d->FormatSteps(3));
    return out;
}

} // namespace

// The bodies are closed solids of the volume they should have (outward faces all round).
TEST(KxholeFIND, TheTestBodiesAreClosedSolids)
{
    const double pi = M_PI, plate = 4000;
    const struct {
        Kind kind;
        double volume; // 0: not checked
    } cases[] = {
        {Kind::Through, plate - pi * 6.25 * 10},
        {Kind::TwoHoles, plate - pi * 6.25 * 10 - pi * 4 * 10},
        {Kind::BlindFlat, plate - pi * 6.25 * 8},
        {Kind::DrillPoint, plate - pi * 6.25 * 6 - pi * 6.25 * 2 / 3},
        {Kind::Counterbore, plate - pi * 25 * 4 - pi * 6.25 * 6},
        {Kind::Boss, plate + pi * 6.25 * 5},
        {Kind::SlotCut, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        HoleBody b;
        Build(b, c.kind);
        int32_t open = -1;
        b.body->CountEdges(open);
        EXPECT_EQ(open, 0);
        std::vector<double> v;
        ASSERT_TRUE(KxShellVolumes(*b.body, v));
        ASSERT_EQ(v.size(), 1u);
        EXPECT_GT(v[0], 0.0);
        if (c.volume > 0)
            EXPECT_NEAR(v[0] / 3, c.volume, 0.005 * c.volume);
    }
}

TEST(KxholeFIND, ModeAllListsTheHolesOfEachBody)
{
    const struct {
        const char* what;
        Kind kind;
        std::vector<int> kinds; // hole kinds listed, in order
        std::vector<std::string> texts;
    } cases[] = {
        {"blind flat", Kind::BlindFlat, {Kxahole::kSimple}, {"[(0.000,0.000,10.000),2.500,8.000,0.000]  "}},
        {"drill point",
         Kind::DrillPoint,
         {Kxahole::kSimple},
         {"[(0.000,0.000,10.000),2.500,6.000,0.000]  [(0.000,0.000,4.000),2.500,0.000,1.250]  "}},
        {"counterbore",
         Kind::Counterbore,
         {Kxahole::kStep},
         {"[(0.000,0.000,10.000),5.000,4.000,0.000]  [(0.000,0.000,6.000),2.500,6.000,0.000]  "}},
        {"boss", Kind::Boss, {}, {}},
        // Its end loop runs out along the slot and back: it does not go round the axis.
        {"slot cut along the whole hole", Kind::SlotCut, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HoleBody b;
        Build(b, c.kind);
        Kxtolerances tol;
        KxholeSET set;
        set.Build(*b.body, AllHoles(), tol);
        std::vector<int> kinds;
        for (const auto& h : set.holes)
            kinds.push_back(h->kind);
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(Texts(set), c.texts);
        for (size_t i = 0; i < set.descriptions.size(); ++i)
            EXPECT_EQ(set.descriptions[i]->id, int(i) + 1);
    }
}

TEST(KxholeFIND, ThroughHolesHaveTwoOpenEndsAndSpanThePlate)
{
    for (Kind kind : {Kind::Through, Kind::TwoHoles}) {
        HoleBody b;
        Build(b, kind);
        Kxtolerances tol;
        KxholeSET set;
        set.Build(*b.body, AllHoles(), tol);
        ASSERT_EQ(set.holes.size(), kind == Kind::Through ? 1u : 2u);
        for (size_t i = 0; i < set.holes.size(); ++i) {
            auto* h = dynamic_cast<KxsimpleHOLE*>(set.holes[i].get());
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(h->OpenEndCount(), 2);
            ASSERT_EQ(set.descriptions[i]->steps.size(), 1u);
            const KxholeSTEPinfo& s = set.descriptions[i]->steps[0];
            EXPECT_NEAR(s.depth, 10.0, 1e-6);
            EXPECT_TRUE(std::fabs(s.point[2]) < 1e-6 || std::fabs(s.point[2] - 10) < 1e-6);
            EXPECT_EQ(s.flags, 0);
        }
    }
}

TEST(KxholeFIND, FillableModeKeepsBothHolesThatShareAFace)
{
    HoleBody b;
    Build(b, Kind::TwoHoles);
    const std::vector<int> before = b.Signature();
    Kxtolerances tol;
    KxholeOPTIONS o = AllHoles();
    o.mode = KxholeOPTIONS::kFillable;
    KxholeSET set;
    set.Build(*b.body, o, tol);
    // The trial of the first hole leaves the second selected, and the body as it was.
    EXPECT_EQ(set.holes.size(), 2u);
    EXPECT_EQ(b.Signature(), before);
}

TEST(KxholeFIND, TheZAxisSwitchDropsHolesAcrossIt)
{
    HoleBody b;
    Build(b, Kind::BlindFlat);
    Kxtolerances tol;
    KxholeOPTIONS o = AllHoles();
    o.zAxisOnly = true;
    KxholeSET set;
    set.Build(*b.body, o, tol);
    EXPECT_EQ(set.holes.size(), 1u);
}

TEST(KxholeFIND, FillingABlindHoleLeavesOneLoopFewer)
{
    HoleBody b;
    Build(b, Kind::BlindFlat);
    KxdbFACE* top = b.faces[2]; // wall, bottom, then the plate's top
    ASSERT_EQ(top->Loops().Length(), 2);
    const int faces = b.body->FaceCount();
    Kxtolerances tol;
    KxholeSET set;
    set.Build(*b.body, AllHoles(), tol);
    ASSERT_EQ(set.holes.size(), 1u);
    EXPECT_TRUE(set.holes[0]->FillAlt(tol));
    EXPECT_EQ(top->Loops().Length(), 2);
    EXPECT_EQ(set.holes[0]->Fill(tol), -1);
    EXPECT_EQ(top->Loops().Length(), 1);
    EXPECT_EQ(b.body->FaceCount(), faces - 2);
    set.holes.clear();
    set.descriptions.clear();
    set.faces.clear();
}

TEST(KxholeFIND, ARimOnThreeFacesFailsAndLeavesTheBody)
{
    // A wall whose top rim is three arcs, each used by a face of its own.
    HoleBody b;
    const double r = 2.5, H = 10, q = 0.5;
    KxdbEDGE* lo = b.Circle(0, 0, 0, r);
    std::vector<KxdbEDGE*> arcs;
    for (int k = 0; k < 3; ++k) {
        const double a0 = 2 * M_PI * k / 3, a1 = 2 * M_PI * (k + 1) / 3, am = (a0 + a1) / 2;
        auto c =
            KxMakeRef<KxgeomBSPLcrv>(2, 2, false, false, std::vector<double>{}, KxgeomBSPLcrv::FORM_GENERAL);
        const double kn[6] = {0, 0, 0, 1, 1, 1};
        std::copy_n(kn, 6, c->Knots().knots);
        const double pts[3][3] = {{r * std::cos(a0), r * std::sin(a0), H},
                                  {2 * r * std::cos(am), 2 * r * std::sin(am), H},
                                  {r * std::cos(a1), r * std::sin(a1), H}};
        for (int i = 0; i < 3; ++i) {
            const double w = i == 1 ? q : 1.0;
            for (int j = 0; j < 3; ++j)
                c->Ctlpt(i)[j] = pts[i][j] * w;
            c->Ctlpt(i)[3] = w;
        }
        KxdbVERTEX* v0 = b.Pt(k == 0 ? r : pts[0][0], k == 0 ? 0 : pts[0][1], H);
        KxdbVERTEX* v1 = b.Pt(k == 2 ? r : pts[2][0], k == 2 ? 0 : pts[2][1], H);
        b.circles.emplace_back(new KxdbEDGE(v0, v1, c.get(), b.T()));
        arcs.push_back(b.circles.back().get());
    }
    // The wall: its loop runs up the seam, along the three arcs, down the seam, back along the
    // bottom circle.
    {
        KxdbFACE* wall = b.Band(0, 0, r, 0, r, H, lo, arcs[0], true);
        // Replace the single top use by the three arcs.
        KxdbLOOP* loop = wall->FirstLoop();
        std::vector<KxdbEDGEuse*> uses = KxListItems<KxdbEDGEuse>(loop->Ring());
        KxdbEDGEuse* topUse = uses[1];
        KxdbEDGEuse* last = topUse;
        for (int k = 1; k < 3; ++k) {
            auto* u = new KxdbEDGEuse(arcs[size_t(k)], last->GetNode(), nullptr, true, b.T());
            u->AddPcurve(Line2(4.0 * k / 3, 1, 4.0 * (k + 1) / 3, 1).get());
            last = u;
        }
    }
    for (int k = 0; k < 3; ++k)
        b.Plane({0, 0, 1}, {0, 0, H}, {{{arcs[size_t(k)], false}}});
    b.Plane({0, 0, -1}, {0, 0, 0}, {{{lo, true}}});
    const std::vector<int> before = b.Signature();
    Kxtolerances tol;
    KxgeneralHOLE hole;
    hole.faces.push_back(b.faces[0]);
    const int failed = hole.Fill(tol);
    EXPECT_GE(failed, 0);
    ASSERT_LT(size_t(failed), hole.ends.size());
    EXPECT_EQ(hole.ends[size_t(failed)]->ring.size(), 3u);
    EXPECT_EQ(b.Signature(), before);
}

TEST(KxholeFIND, TablesSurviveTheNativeFile)
{
    HoleBody b;
    Build(b, Kind::TwoHoles);
    Kxtolerances tol;
    {
        KxholeSET set;
        set.Build(*b.body, AllHoles(), tol);
        ASSERT_EQ(set.holes.size(), 2u);
        set.descriptions[0]->id = 7;
        set.descriptions[1]->id = 3;
        set.descriptions[1]->flip = 1;
        b.body->holeTables.push_back(KxHoleTableFromSet(u"first", set));
        b.body->holeTables.push_back(KxHoleTableFromSet(u"", set));
    }
    KxModelHolder h = KxGetModelHolder();
    h.model = &b.model;
    std::ostringstream os(std::ios::binary);
    ASSERT_TRUE(KxQrnWriteFile(h, os, u"t.qrn", 3));
    KxdbMODEL m;
    KxModelHolder r = KxGetModelHolder();
    r.model = &m;
    std::istringstream is(os.str(), std::ios::binary);
    ASSERT_TRUE(KxQrnReadFile(r, is, u"t.qrn"));
    KxdbBODY* body = nullptr;
    for (int32_t i = 0; i < m.TableCount() && !body; ++i)
        body = dynamic_cast<KxdbBODY*>(m.EntAt(i));
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->holeTables.size(), 2u);
    const KxholeTABLE& t = *body->holeTables[0];
    EXPECT_TRUE(t.NameIsP(u"first"));
    EXPECT_TRUE(body->holeTables[1]->NameIsP(u""));
    EXPECT_EQ(t.owner, body);
    ASSERT_EQ(t.records.size(), 2u);
    EXPECT_EQ(t.records[0].id, 7);
    EXPECT_EQ(t.records[1].id, 3);
    EXPECT_EQ(t.records[1].flip, 1);
    // Opened again, the table lists the same holes with the stored ids and flips.
    KxholeSET again;
    again.BuildFromTable(t, m, tol);
    ASSERT_EQ(again.holes.size(), 2u);
    EXPECT_EQ(again.descriptions[0]->id, 7);
    EXPECT_EQ(again.descriptions[1]->id, 3);
    EXPECT_EQ(again.descriptions[1]->flip, 1);
    const std::unique_ptr<KxholeDESC> plain = again.holes[1]->MakeInfo(false, tol);
    EXPECT_EQ(again.descriptions[1]->axis[2], -plain->axis[2]);
}

TEST(KxholeFIND, StepTextsCarryTheirFlagsAndDecimals)
{
    KxholeSTEPinfo s;
    s.point[2] = 10;
    s.radius = 3;
    s.depth = 8;
    EXPECT_EQ(s.Format(0), "[(0,0,10),3,8,0]");
    EXPECT_EQ(s.Format(-5), "[(0,0,10),3,8,0]");
    s.radius = 2.5;
    s.flags = KxholeSTEPinfo::kPointUncertain | KxholeSTEPinfo::kNoTaper;
    EXPECT_EQ(s.Format(3), "[(0.000,0.000,10.000)*,2.500,8.000,*]");
    s.flags = KxholeSTEPinfo::kRadiusUncertain | KxholeSTEPinfo::kDepthUncertain;
    s.taper = 0.5;
    EXPECT_EQ(s.Format(1), "[(0.0,0.0,10.0),2.5*,8.0*,0.5]");
    // A file's decimals far out of range are clamped before they reach the format.
    EXPECT_EQ(s.Format(1000).size(), s.Format(16).size());
    KxholeDESC d;
    d.axis[2] = -1;
    EXPECT_EQ(d.FormatAxis(2), "(0.00,0.00,-1.00)");
}

// The top of the plate is two faces meeting along x = 0, the hole's top rim three arcs: filling
// runs both faces across the opening to meet along the chord between the rim's ends on x = 0.
TEST(KxholeFIND, FillingAHoleAcrossTwoFacesJoinsThemAlongTheChord)
{
    HoleBody b;
    const double S = 10, H = 10, r = 2.5, pi = M_PI;
    const P3 e{r, 0, H}, n{0, r, H}, s{0, -r, H};
    KxdbEDGE* lo = b.Circle(0, 0, 0, r);
    KxdbEDGE* a1 = b.Arc(0, 0, H, r, 0, pi / 2, e, n);
    KxdbEDGE* mid = b.Arc(0, 0, H, r, pi / 2, 3 * pi / 2, n, s);
    KxdbEDGE* a2 = b.Arc(0, 0, H, r, 3 * pi / 2, 2 * pi, s, e);
    KxdbFACE* wall = b.Band(0, 0, r, 0, r, H, lo, a1, true);
    {
        std::vector<KxdbEDGEuse*> uses = KxListItems<KxdbEDGEuse>(wall->FirstLoop()->Ring());
        uses[1]->FreePcurves();
        uses[1]->AddPcurve(Line2(0, 1, 1, 1).get());
        auto* u1 = new KxdbEDGEuse(mid, uses[1]->GetNode(), nullptr, true, b.T());
        u1->AddPcurve(Line2(1, 1, 3, 1).get());
        auto* u2 = new KxdbEDGEuse(a2, u1->GetNode(), nullptr, true, b.T());
        u2->AddPcurve(Line2(3, 1, 4, 1).get());
    }
    auto chain = [&](const std::vector<P3>& c) {
        std::vector<Use> out;
        for (size_t i = 0; i + 1 < c.size(); ++i)
            out.push_back(b.LineUse(c[i], c[i + 1]));
        return out;
    };
    std::vector<Use> right = chain({{0, -S, H}, {S, -S, H}, {S, S, H}, {0, S, H}, n});
    right.push_back({a1, false});
    right.push_back({a2, false});
    for (const Use& u : chain({s, {0, -S, H}}))
        right.push_back(u);
    b.Plane({0, 0, 1}, {0, 0, H}, {right});
    std::vector<Use> left = chain({{0, S, H}, {-S, S, H}, {-S, -S, H}, {0, -S, H}, s});
    left.push_back({mid, false});
    for (const Use& u : chain({n, {0, S, H}}))
        left.push_back(u);
    b.Plane({0, 0, 1}, {0, 0, H}, {left});
    auto poly = [&](const std::vector<P3>& c) {
        std::vector<Use> out = chain(c);
        out.push_back(b.LineUse(c.back(), c.front()));
        return out;
    };
    b.Plane({0, 0, -1}, {0, 0, 0}, {poly({{-S, -S, 0}, {-S, S, 0}, {S, S, 0}, {S, -S, 0}}), {{lo, true}}});
    b.Plane({0, -1, 0}, {0, -S, 0}, {poly({{-S, -S, 0}, {S, -S, 0}, {S, -S, H}, {0, -S, H}, {-S, -S, H}})});
    b.Plane({0, 1, 0}, {0, S, 0}, {poly({{S, S, 0}, {-S, S, 0}, {-S, S, H}, {0, S, H}, {S, S, H}})});
    b.Plane({-1, 0, 0}, {-S, 0, 0}, {poly({{-S, S, 0}, {-S, -S, 0}, {-S, -S, H}, {-S, S, H}})});
    b.Plane({1, 0, 0}, {S, 0, 0}, {poly({{S, -S, 0}, {S, S, 0}, {S, S, H}, {S, -S, H}})});
    int32_t open = -1;
    b.body->CountEdges(open);
    ASSERT_EQ(open, 0);

    Kxtolerances tol;
    KxholeSET set;
    set.Build(*b.body, AllHoles(), tol);
    ASSERT_EQ(set.holes.size(), 1u);
    EXPECT_TRUE(set.holes[0]->FillAlt(tol));
    EXPECT_EQ(set.holes[0]->Fill(tol), -1);
    set.holes.clear();
    set.descriptions.clear();
    set.faces.clear();
    b.body->CountEdges(open);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(b.body->FaceCount(), 7); // the two halves of the top, the bottom and four sides
    std::vector<double> v;
    ASSERT_TRUE(KxShellVolumes(*b.body, v));
    EXPECT_NEAR(v[0] / 3, 4000, 1.0);
}
