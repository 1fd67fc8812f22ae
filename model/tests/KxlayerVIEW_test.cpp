#include "foundation/KxframeREC.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxlayerLEVELS.h"
#include "model/Kxlayer.h"
#include "model/KxnamedTABLE.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace
{

TEST(KxnamedTABLE, HashIgnoresEverythingAfterTheTwentiethCharacter)
{
    const std::u16string a = u"ABCDEFGHIJKLMNOPQRSTuvw";
    const std::u16string b = u"ABCDEFGHIJKLMNOPQRSTxyz";
    EXPECT_EQ(KxnamedTABLE::Hash(a), KxnamedTABLE::Hash(b));
    EXPECT_EQ(KxnamedTABLE::Hash(u""), 0u);
    KxnamedTABLE t;
    KxnamedSLOT* sa = t.Insert(a.c_str());
    KxnamedSLOT* sb = t.Insert(b.c_str());
    ASSERT_TRUE(sa && sb);
    EXPECT_NE(sa, sb);
    EXPECT_TRUE(KxNamedSlotNameEqualP(*sb, b)); // told apart by the full comparison
}

TEST(KxnamedTABLE, ANameInUseGetsTheNextAutomaticNumber)
{
    KxdbMODEL m;
    Kxview* first = m.NewView(u"Top", nullptr, 1);
    Kxview* second = m.NewView(u"Top", nullptr, 1);
    EXPECT_EQ(first->GetName(), u"Top");
    EXPECT_EQ(second->GetName(), u"1");
    EXPECT_EQ(m.NewView(nullptr, nullptr, 1)->GetName(), u"2");
    EXPECT_EQ(m.FindView(u"Top"), first);
    EXPECT_EQ(std::u16string(second->GetMarkedName()), u">1");
    // A user view shares the table and goes in front.
    Kxview* u1 = m.NewUserView(u"Mine", nullptr, 3.0, 4.0);
    Kxview* u2 = m.NewUserView(u"Mine", nullptr, 3.0, 4.0);
    EXPECT_EQ(m.GetUserViews()[0].get(), u2);
    EXPECT_EQ(u2->GetName(), u"3");
    // The name of a view that goes is free again.
    m.ClearUserViews(u1);
    EXPECT_EQ(m.FindView(u"Mine"), nullptr);
    EXPECT_EQ(m.NewUserView(u"Mine", nullptr, 1, 1)->GetName(), u"Mine");
}

TEST(Kxview, ScalingMovesTheTranslationOncePerPass)
{
    KxdbMODEL m;
    KxlenUNIT mm;
    mm.prefix = KxlenUNIT::kMilli;
    mm.base = KxlenUNIT::kMeters;
    m.ChangeUnit(mm);
    const KxviewMATRIX t(10.0, 20.0, 30.0);
    Kxview* v = m.NewView(u"V", &t, 1);
    KxlenUNIT metres;
    metres.base = KxlenUNIT::kMeters;
    m.ChangeUnit(metres);
    EXPECT_NEAR(v->Matrix().m[12], 0.01, 1e-15);
    EXPECT_NEAR(v->Matrix().m[14], 0.03, 1e-15);
}

TEST(Kxview, AMemberThatGoesLeavesANullSlot)
{
    KxdbMODEL m;
    Kxview* v = m.NewView(u"V", nullptr, 2);
    auto* p = new KxdbTOPpt(1, 2, 3, &m);
    auto* q = new KxdbTOPpt(4, 5, 6, &m);
    v->AddEnt(p);
    v->AddEnt(p);
    v->AddEnt(q);
    ASSERT_EQ(v->Members().Count(), 2);
    m.DeleteEnt(p);
    EXPECT_EQ(v->Members().Count(), 2);
    EXPECT_EQ(v->Members()[0], nullptr);
    KxgeomBOX box(3);
    v->GetBox(box);
    EXPECT_EQ(box.min[0], 4.0);
}

struct LevelCase {
    std::vector<std::u16string> names;
    std::vector<int32_t> levels;
};

TEST(KxLayerLevels, LayersGetLevelsByTheirNames)
{
    const LevelCase cases[] = {
        {{u"5", u"Layer5", u"Part"}, {5, 6, 7}},
        {{u"12", u"A12"}, {12, 13}},
        {{u"A12", u"12"}, {13, 12}},
        {{u"0", u"10000", u"007"}, {8, 9, 7}},
    };
    for (const LevelCase& c : cases) {
        KxdbMODEL m;
        std::vector<Kxlayer*> layers;
        for (const auto& n : c.names)
            layers.push_back(m.GetLayer(n.c_str()));
        {
            auto t = KxLayerLevelsInit(layers);
            for (size_t i = 0; i < layers.size(); ++i)
                EXPECT_EQ(KxGetIgesLevel(layers[i]), c.levels[i])
                    << std::string(c.names[i].begin(), c.names[i].end());
        }
        for (Kxlayer* l : layers)
            EXPECT_EQ(KxGetIgesLevel(l), 0); // the table took its marks away
    }
}

TEST(KxLayerLevels, EntitiesOnSeveralLayersShareALevelSetPerCombination)
{
    KxdbMODEL m;
    Kxlayer* l3 = m.GetLayer(u"3");
    Kxlayer* l5 = m.GetLayer(u"5");
    auto t = KxLayerLevelsInit({l3, l5});
    EXPECT_EQ(t->HighestLevel(), 5);
    EXPECT_EQ(t->LevelForLayers({}), 0);
    EXPECT_EQ(t->LevelForLayers({l5}), 5);
    EXPECT_EQ(t->LevelForLayers({l3, l5}), 6);
    EXPECT_EQ(t->LevelForLayers({l5, l3}), 6);
    const KxlevelPROPERTY* p = t->Property(3);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->definitionLevels);
    EXPECT_EQ(p->level, 0);
    EXPECT_EQ(p->levels, (std::vector<int32_t>{3, 6}));
}

TEST(KxdbLCS, PointsMapToTheFrameAndBack)
{
    const KxframeREC f = {{1, 2, 3}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    KxdbLCS lcs(f, nullptr);
    double p[3] = {4, 5, 6};
    KxdbLCS::LocalToModelPt(&lcs, p);
    KxdbLCS::ModelToLocalPt(&lcs, p);
    EXPECT_NEAR(p[0], 4, 1e-12);
    EXPECT_NEAR(p[1], 5, 1e-12);
    EXPECT_NEAR(p[2], 6, 1e-12);
    // Dependent axes: model to local is the identity.
    const KxframeREC flat = {{1, 2, 3}, {1, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    KxdbLCS degenerate(flat, nullptr);
    double q[3] = {4, 5, 6};
    KxdbLCS::ModelToLocalPt(&degenerate, q);
    EXPECT_EQ(q[0], 4);
    EXPECT_EQ(q[2], 6);
    KxdbLCS::ModelToLocalPt(nullptr, q);
    EXPECT_EQ(q[1], 5);
}

TEST(KxdbLCS, BoxScaleAndActiveSystem)
{
    KxResetModelHolder(nullptr);
    const KxframeREC f = {{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    auto* lcs = new KxdbLCS(f, nullptr);
    KxrPTR<KxdbLCS> keep(lcs);
    const KxgeomBOX box = lcs->GetBox(false, nullptr);
    EXPECT_NEAR(box.min[0], 1 - 1e-5, 1e-12);
    EXPECT_NEAR(box.max[2], 3 + 1e-5, 1e-12);
    lcs->Scale(2.0);
    EXPECT_NEAR(std::hypot(lcs->Frame().xAxis[0], lcs->Frame().xAxis[1], lcs->Frame().xAxis[2]), 1.0, 1e-12);
    EXPECT_EQ(lcs->Frame().origin[1], 4.0);
    KxSetActiveLcs(lcs);
    EXPECT_EQ(KxActiveLcs(), lcs);
    keep.reset();
    EXPECT_EQ(KxActiveLcs(), nullptr); // deleting the active system leaves none
}

TEST(KxdbGROUP, MembersOnceAndNullSlotsAfterRemoval)
{
    KxdbMODEL m;
    KxrPTR<KxdbGROUP> g(new KxdbGROUP(m.NameTable(), u"Sel", 0));
    m.AddGroup(g.get());
    auto* p = new KxdbTOPpt(1, 1, 1, &m);
    auto* q = new KxdbTOPpt(2, 2, 2, &m);
    g->AddMember(p);
    g->AddMember(p);
    g->AddMember(q);
    ASSERT_EQ(g->Members().Count(), 2);
    m.DeleteEnt(p);
    EXPECT_EQ(g->Members().Count(), 2);
    EXPECT_EQ(g->Members()[0], nullptr);
    KxgroupMEMBERiter it(*g);
    EXPECT_EQ(it.Next(), q);
    EXPECT_EQ(it.Next(), nullptr);
    // Blanked members are left out of the box that skips them.
    q->SetBlankFlag(true);
    EXPECT_EQ(g->GetBox(true, nullptr).min[0], DBL_MAX);
    EXPECT_EQ(KxComparePtrs(p, q), p < q ? -1 : 1);
}

} // namespace
