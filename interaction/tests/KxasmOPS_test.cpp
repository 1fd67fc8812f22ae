// The assembly commands on small assemblies of points: flatten, copy and extract of a picked
// occurrence.
#include "interaction/KxasmOPS.h"

#include "display/KxviewSTACK.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// A group of the members placed by a new instance (top level until it joins a group).
KxdbINSTANCE* Place(KxdbMODEL& model, std::initializer_list<KxdbTOPent*> members,
                    std::unique_ptr<KxviewMATRIX> m = nullptr)
{
    auto g = KxMakeRef<KxdbINSTgroup>(model.NameTable(), nullptr);
    for (KxdbTOPent* e : members) {
        g->AddEnt(e);
        model.ReleaseEnt(e);
    }
    auto* inst = new KxdbINSTANCE(g.get(), &model, nullptr);
    inst->SetXform(std::move(m));
    return inst;
}

KxdbINSTANCE* PlaceGroup(KxdbMODEL& model, KxdbINSTgroup* g, std::unique_ptr<KxviewMATRIX> m)
{
    auto* inst = new KxdbINSTANCE(g, &model, nullptr);
    inst->SetXform(std::move(m));
    return inst;
}

void IntoGroup(KxdbMODEL& model, KxdbINSTANCE& parent, KxdbTOPent* e)
{
    parent.Group()->AddEnt(e);
    model.ReleaseEnt(e);
}

std::unique_ptr<KxviewMATRIX> Shift(double x, double y, double z)
{
    return std::make_unique<KxviewMATRIX>(x, y, z);
}

std::unique_ptr<KxviewMATRIX> TurnZ90()
{
    return std::make_unique<KxviewMATRIX>(std::numbers::pi / 2, 2);
}

class AssemblyCommands : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxoperMANAGER::Reset();
        KxResetModelHolder(&model);
        KxGetMsgStream() = KxmsgSTREAM(&text);
    }
    void TearDown() override
    {
        KxoperMANAGER::Reset();
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
    }
    // The pick of inst along path (null or empty at top level).
    template <class OP> void Pick(OP& op, KxdbINSTANCE* inst, const KxdrawPATH* path)
    {
        op.argTable.resize(1);
        op.argTable[0].emplace_back(new KxentARGitem(inst));
        op.pickMarks.push_back(
            {KxrPTR<KxdbENTITY>(inst), path ? KxMakeRef<KxdrawPATH>(path) : KxrPTR<KxdrawPATH>()});
    }
    std::vector<const KxdbTOPpt*> Points(const std::vector<KxrPTR<KxdbTOPent>>& list) const
    {
        std::vector<const KxdbTOPpt*> out;
        for (const auto& e : list)
            if (e && e->TypeCode() == KxdbTypePoint)
                out.push_back(static_cast<const KxdbTOPpt*>(e.get()));
        return out;
    }
    KxdbMODEL model;
    std::ostringstream text;
};

void ExpectPt(const KxdbTOPpt* p, double x, double y, double z)
{
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->Pt()[0], x, 1e-12);
    EXPECT_NEAR(p->Pt()[1], y, 1e-12);
    EXPECT_NEAR(p->Pt()[2], z, 1e-12);
}

} // namespace

// A sub-assembly picked inside an assembly turned by 90 degrees: its parts land where the
// occurrence showed them, and the assembly is left as it was.
TEST_F(AssemblyCommands, FlatteningASubAssemblyOfATurnedAssembly)
{
    auto* p = new KxdbTOPpt(1, 0, 0, &model);
    auto* sub = Place(model, {p}, Shift(10, 0, 0));
    auto* top = Place(model, {}, TurnZ90());
    IntoGroup(model, *top, sub);
    KxdrawPATH above;
    above.Push(top);

    KxinstantiateOP op;
    Pick(op, sub, &above);
    ASSERT_TRUE(op.Execute());
    const auto pts = Points(op.created);
    ASSERT_EQ(pts.size(), 1u);
    ExpectPt(pts[0], 0, 11, 0); // (1 + 10, 0) turned to (0, 11)
    EXPECT_TRUE(pts[0]->InModelP());
    ExpectPt(p, 1, 0, 0);
    ASSERT_TRUE(sub->Xform());
    EXPECT_EQ(sub->Xform()->m[12], 10);
    EXPECT_EQ(sub->Group()->Members().size(), 1u);
    EXPECT_NE(text.str().find("1個の要素は例示されました。"), std::string::npos);
}

// A part placed three times: flattening copies it three times, extracting once at its own
// coordinates.
TEST_F(AssemblyCommands, APartPlacedThreeTimes)
{
    auto* p = new KxdbTOPpt(1, 2, 3, &model);
    auto* a = Place(model, {p}, Shift(10, 0, 0));
    auto* b = PlaceGroup(model, a->Group(), Shift(20, 0, 0));
    auto* c = PlaceGroup(model, a->Group(), Shift(30, 0, 0));
    auto* top = Place(model, {});
    for (KxdbINSTANCE* i : {a, b, c})
        IntoGroup(model, *top, i);

    struct CASE {
        const char* name;
        bool extract;
        std::vector<double> xs;
    };
    for (const CASE& t : {CASE{"flatten", false, {11, 21, 31}}, CASE{"extract", true, {1}}}) {
        SCOPED_TRACE(t.name);
        std::vector<KxrPTR<KxdbTOPent>> created;
        if (t.extract) {
            KxextractPARTSop op;
            Pick(op, top, nullptr);
            ASSERT_TRUE(op.Execute());
            created = op.created;
        } else {
            KxinstantiateOP op;
            Pick(op, top, nullptr);
            ASSERT_TRUE(op.Execute());
            created = op.created;
        }
        std::vector<double> xs;
        for (const KxdbTOPpt* q : Points(created)) {
            xs.push_back(q->Pt()[0]);
            EXPECT_EQ(q->Pt()[1], 2);
        }
        std::sort(xs.begin(), xs.end());
        EXPECT_EQ(xs, t.xs);
    }
    EXPECT_NE(text.str().find("1個の要素がローカル座標にコピーされました。"), std::string::npos);
}

// Hidden in one occurrence ("blnkPth"): hidden in that occurrence's copy only; an occurrence
// hidden as a whole hides its parts' copies.
TEST_F(AssemblyCommands, ABlankedOccurrenceStaysBlanked)
{
    auto* p = new KxdbTOPpt(1, 0, 0, &model);
    auto* q = new KxdbTOPpt(2, 0, 0, &model);
    auto* a = Place(model, {p, q}, Shift(10, 0, 0));
    auto* b = PlaceGroup(model, a->Group(), Shift(20, 0, 0));
    auto* hiddenSub = Place(model, {new KxdbTOPpt(3, 0, 0, &model)});
    auto* top = Place(model, {});
    for (KxdbINSTANCE* i : {a, b, hiddenSub})
        IntoGroup(model, *top, i);
    KxdrawPATH inA;
    inA.Push(top);
    inA.Push(a);
    KxEnsurePathList(p, KxAttrBlankPath)->Append(std::make_unique<KxdrawPATH>(&inA));
    KxdrawPATH inTop;
    inTop.Push(top);
    KxEnsurePathList(hiddenSub, KxAttrBlankPath)->Append(std::make_unique<KxdrawPATH>(&inTop));

    KxinstantiateOP op;
    Pick(op, top, nullptr);
    ASSERT_TRUE(op.Execute());
    std::vector<std::pair<double, bool>> got;
    for (const KxdbTOPpt* x : Points(op.created))
        got.emplace_back(x->Pt()[0], x->BlankFlag());
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<double, bool>> want = {
        {3, true}, {11, true}, {12, false}, {21, false}, {22, false}};
    EXPECT_EQ(got, want);
}

// Copying: the copy stands where the occurrence showed it; its top level carries no placement,
// its sub-assemblies the composed ones; a second copy of a shared group is made once.
TEST_F(AssemblyCommands, CopyingAnOccurrenceAsANewAssembly)
{
    auto* p = new KxdbTOPpt(1, 0, 0, &model);
    auto* loose = new KxdbTOPpt(5, 0, 0, &model);
    auto* sub = Place(model, {p}, Shift(10, 0, 0));
    auto* sub2 = PlaceGroup(model, sub->Group(), Shift(20, 0, 0));
    auto* top = Place(model, {loose}, TurnZ90());
    IntoGroup(model, *top, sub);
    IntoGroup(model, *top, sub2);

    KxcopyASSEMBLYop op;
    Pick(op, top, nullptr);
    ASSERT_TRUE(op.Execute());
    ASSERT_EQ(op.created.size(), 1u);
    auto* copy = static_cast<KxdbINSTANCE*>(op.created[0].get());
    EXPECT_TRUE(copy->InModelP());
    EXPECT_TRUE(copy->TopLevelP());
    EXPECT_FALSE(copy->Xform());
    const auto& members = copy->Group()->Members();
    ASSERT_EQ(members.size(), 3u);
    ExpectPt(static_cast<KxdbTOPpt*>(members[0].get()), 0, 5, 0);
    auto* s1 = static_cast<KxdbINSTANCE*>(members[1].get());
    auto* s2 = static_cast<KxdbINSTANCE*>(members[2].get());
    EXPECT_EQ(s1->Group(), s2->Group());
    double at[3] = {1, 0, 0};
    s1->Xform()->XformPt(at);
    EXPECT_NEAR(at[0], 0, 1e-12);
    EXPECT_NEAR(at[1], 11, 1e-12);
    // The source is unchanged.
    ExpectPt(loose, 5, 0, 0);
    EXPECT_EQ(sub->Xform()->m[12], 10);
    EXPECT_NE(text.str().find("アセンブリを既存のアセンプリと同じ位置に複写しました。"), std::string::npos);
}

TEST_F(AssemblyCommands, APickThatIsNotAnAssemblyDoesNothing)
{
    auto* p = new KxdbTOPpt(1, 0, 0, &model);
    KxinstantiateOP op;
    op.argTable.resize(1);
    op.argTable[0].emplace_back(new KxentARGitem(p));
    EXPECT_FALSE(op.Execute());
    EXPECT_TRUE(op.created.empty());
    KxextractPARTSop none;
    EXPECT_FALSE(none.Execute());
}

// Extracted parts outside the view box (no draw items: the cube from -1 to 1) fit the view again
// and keep the old view on the view stack; parts inside it leave the view alone.
TEST_F(AssemblyCommands, ExtractedPartsOutsideTheViewRefitIt)
{
    struct CASE {
        const char* name;
        double x;
        int32_t stored;
    };
    for (const CASE& c : {CASE{"inside", 0.5, 0}, CASE{"outside", 100, 1}}) {
        SCOPED_TRACE(c.name);
        KxViewStackOp(3);
        auto* top = Place(model, {new KxdbTOPpt(c.x, 0, 0, &model)}, Shift(-1000, 0, 0));
        KxextractPARTSop op;
        Pick(op, top, nullptr);
        ASSERT_TRUE(op.Execute());
        ASSERT_EQ(Points(op.created).size(), 1u);
        EXPECT_EQ(Points(op.created)[0]->Pt()[0], c.x);
        EXPECT_EQ(KxViewStackCount(), c.stored);
    }
    KxViewStackOp(3);
}
