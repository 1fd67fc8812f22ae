// Entities and walks that outlive what they were made in: every case here read freed memory once
// (the sanitized build of these tests reports it), and must now leave the survivor detached.
#include "foundation/Kxattri.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/tests/KxtestENTITY.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

// One way for an entity to outlive its model. make() builds it inside the model and returns the
// test's reference to it.
struct Survivor {
    const char* what;
    std::function<KxrPTR<KxdbENTITY>(KxdbMODEL&)> make;
};

KxtestPOINT* NamedLoose(KxdbMODEL& m, int32_t code, const char16_t* name)
{
    auto* e = new KxtestPOINT(nullptr, 0, 0, 0, code);
    e->SetName(m.NameTable(), name);
    return e;
}

const Survivor kSurvivors[] = {
    {"member of an instance group",
     [](KxdbMODEL& m) -> KxrPTR<KxdbENTITY> {
         auto* g = new KxdbINSTgroup(m.NameTable(), u"G");
         KxtestPOINT* part = NamedLoose(m, KxdbTypeBody, u"Part");
         g->AddEnt(part);
         new KxdbINSTANCE(g, &m, u"A");
         return KxrPTR<KxdbENTITY>(part);
     }},
    {"instance group",
     [](KxdbMODEL& m) -> KxrPTR<KxdbENTITY> {
         auto* g = new KxdbINSTgroup(m.NameTable(), u"G");
         g->AddEnt(NamedLoose(m, KxdbTypeBody, u"Part"));
         new KxdbINSTANCE(g, &m, u"A");
         return KxrPTR<KxdbENTITY>(g);
     }},
    {"group of the group list",
     [](KxdbMODEL& m) -> KxrPTR<KxdbENTITY> {
         KxtestPOINT* g = NamedLoose(m, KxdbTypeGroup, nullptr);
         m.AddGroup(g);
         return KxrPTR<KxdbENTITY>(g);
     }},
    {"drawing sheet",
     [](KxdbMODEL& m) -> KxrPTR<KxdbENTITY> {
         KxtestPOINT* d = NamedLoose(m, KxdbTypeDrawing, nullptr);
         m.AddDrawing(d);
         return KxrPTR<KxdbENTITY>(d);
     }},
    {"coordinate system",
     [](KxdbMODEL& m) -> KxrPTR<KxdbENTITY> {
         KxtestPOINT* l = NamedLoose(m, KxdbTypeLcs, u"Lcs1");
         m.AddLcs(l);
         return KxrPTR<KxdbENTITY>(l);
     }},
    {"named entity taken out with ReleaseEnt",
     [](KxdbMODEL& m) -> KxrPTR<KxdbENTITY> {
         auto* e = new KxtestPOINT(&m);
         e->SetName(m.NameTable(), u"Out");
         KxrPTR<KxdbENTITY> keep(e);
         m.ReleaseEnt(e);
         return keep;
     }},
    {"unnamed entity taken out with ReleaseEnt",
     [](KxdbMODEL& m) -> KxrPTR<KxdbENTITY> {
         auto* e = new KxtestPOINT(&m);
         KxrPTR<KxdbENTITY> keep(e);
         m.ReleaseEnt(e);
         return keep;
     }},
};

TEST(KxdbLIFETIME, EntityOutlivingItsModelIsDetachedFromItAndItsNames)
{
    for (const Survivor& s : kSurvivors) {
        KxrPTR<KxdbENTITY> keep;
        {
            KxdbMODEL model;
            keep = s.make(model);
        }
        ASSERT_TRUE(keep) << s.what;
        EXPECT_EQ(keep->NameRef(), nullptr) << s.what;
        EXPECT_EQ(keep->FullName(), u"********") << s.what;
        if (auto* top = dynamic_cast<KxdbTOPent*>(keep.get())) {
            EXPECT_EQ(top->Model(), nullptr) << s.what;
            EXPECT_FALSE(top->InModelP()) << s.what;
        }
        keep.reset(); // its destructor must not reach into the freed model or name table
    }
}

// A model with one assembly of two bodies; the assembly is the only holder of its group.
struct OneAssembly {
    KxdbMODEL model;
    KxtestPOINT* first;
    KxtestPOINT* second;
    KxdbINSTANCE* assembly;

    OneAssembly()
    {
        auto* g = new KxdbINSTgroup(model.NameTable(), nullptr);
        first = new KxtestPOINT(nullptr, 0, 0, 0, KxdbTypeBody);
        second = new KxtestPOINT(nullptr, 1, 0, 0, KxdbTypeBody);
        g->AddEnt(first);
        g->AddEnt(second);
        assembly = new KxdbINSTANCE(g, &model, u"A");
    }
};

TEST(KxdbLIFETIME, FilteredWalkKeepsTheAssemblyItIsInside)
{
    OneAssembly s;
    KxdbMODELiter it(s.model, [](const KxdbTOPent*) { return true; });
    EXPECT_EQ(it.Next(), s.first);
    s.model.DeleteEnt(s.assembly); // the walk stands inside it
    EXPECT_EQ(s.model.EntAt(1), nullptr);
    EXPECT_EQ(it.Next(), s.second);
    EXPECT_EQ(it.Path().Count(), 1);
    EXPECT_EQ(it.Next(), s.assembly);
    EXPECT_EQ(it.Current()->TypeCode(), KxdbTypeInstance);
    EXPECT_EQ(it.Next(), nullptr);
}

TEST(KxdbLIFETIME, WalkKeepsTheEntityItReturnedUntilItMovesOn)
{
    KxdbMODEL model;
    auto* a = new KxtestPOINT(&model, 1, 2, 3);
    auto* b = new KxtestPOINT(&model, 4, 5, 6);
    KxdbMODELiter it(model);
    ASSERT_EQ(it.Next(), a);
    model.DeleteEnt(a);
    EXPECT_EQ(it.Current()->TypeCode(), KxdbTypePoint);
    EXPECT_EQ(static_cast<KxtestPOINT*>(it.Current())->p[2], 3.0);
    EXPECT_EQ(it.Next(), b);
    EXPECT_EQ(it.Next(), nullptr);
}

TEST(KxdbLIFETIME, WalkOutlivingItsModelEnds)
{
    auto model = std::make_unique<OneAssembly>();
    KxdbMODELiter it(model->model, [](const KxdbTOPent*) { return true; });
    EXPECT_EQ(it.Next(), model->first);
    model.reset(); // the walk still holds the assembly and the body it returned
    EXPECT_EQ(it.Next(), nullptr);
    EXPECT_EQ(it.Current(), nullptr);
    EXPECT_EQ(it.Path().Count(), 0);
}

// A source whose link holds the only reference to a target that holds the source: removing the
// link frees the source, and with it the attribute list the level recorded.
struct LinkCycle {
    KxcnvtMAPstack stack;
    KxdbINSTgroup* target = new KxdbINSTgroup(nullptr, nullptr);
    KxtestPOINT* source = new KxtestPOINT(nullptr);

    LinkCycle()
    {
        target->AddEnt(source);
        KxCnvtMapPushLevel(stack, 4);
        KxCnvtMapAdd(stack, source->Attributes(), target);
    }
};

TEST(KxdbLIFETIME, UndoingALinkThatFreesItsOwnerTouchesNothingAfterwards)
{
    const std::function<void(KxcnvtMAPstack&)> undo[] = {
        [](KxcnvtMAPstack& st) { KxCnvtMapPopLevel(st); },
        [](KxcnvtMAPstack& st) { KxCnvtMapTruncate(st, st.Current(), 0); },
    };
    for (const auto& u : undo) {
        LinkCycle c;
        KxattriLIST keep; // a later entry of the same level, which must still be undone
        KxCnvtMapAddInt(c.stack, keep, 9);
        KxcnvtLEVEL* level = c.stack.Current();
        u(c.stack);
        EXPECT_TRUE(keep.EmptyP());
        EXPECT_EQ(level->Length(), 0);
        KxCnvtMapPopLevel(c.stack);
        EXPECT_EQ(c.stack.LevelCount(), 0);
    }
}

TEST(KxdbLIFETIME, ListsDestroyedInAnyOrderAreForgottenByEveryLevel)
{
    KxcnvtMAPstack st;
    KxattriLIST kept;
    KxCnvtMapPushLevel(st, 2);
    {
        std::vector<KxattriLIST> gone(3);
        for (auto& l : gone)
            KxCnvtMapAddInt(st, l, 1);
        KxCnvtMapPushLevel(st, 2);
        KxCnvtMapAddInt(st, gone[1], 2);
        KxCnvtMapAddInt(st, kept, 3);
    }
    EXPECT_EQ(st.Current()->At(0), nullptr);
    EXPECT_EQ(st.Current()->At(1), &kept);
    KxCnvtMapPopLevel(st);
    KxCnvtMapPopLevel(st);
    EXPECT_TRUE(kept.EmptyP());
}

} // namespace
