// The motion commands run through the operation manager: translate in the active coordinate
// system, an occurrence inside a rotated assembly moved as seen, the picks they refuse, the scale
// factor's limit and the one undo they keep.
#include "interaction/KxmotionOPS.h"
#include "platform/KxwideTEXT.h"

#include "foundation/KxmsgSTREAM.h"
#include "interaction/KxdeleteENT.h"
#include "interaction/KxtoolSTATE.h"
#include "interaction/KxvalueENTRY.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdrawPATH.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace
{

constexpr double kPi = 3.14159265358979323846;

KxrPTR<KxdrawPATH> PathOf(std::initializer_list<KxdbENTITY*> instances)
{
    KxrPTR<KxdrawPATH> p = KxMakeRef<KxdrawPATH>();
    for (KxdbENTITY* e : instances)
        p->Push(e);
    return p;
}

void ExpectAt(const double* p, double x, double y, double z)
{
    EXPECT_NEAR(p[0], x, 1e-9);
    EXPECT_NEAR(p[1], y, 1e-9);
    EXPECT_NEAR(p[2], z, 1e-9);
}

// A model with the point P at (1, 2, 3) and an assembly: the top instance "Assembly" (turned 90
// degrees about z, then moved by (100, 0, 0)) places the group "Top", which places the group
// "Pair" (a point Q at the origin) as the occurrence "Left" at x = -5.
class Motion : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxoperMANAGER::Reset();
        KxResetModelHolder(&model);
        KxGetMsgStream() = KxmsgSTREAM(&text);
        p = new KxdbTOPpt(1, 2, 3, &model, u"P"); // the model's table holds it
        q = new KxdbTOPpt(0, 0, 0, &model, u"Q");
        auto* pair = new KxdbINSTgroup(model.NameTable(), u"Pair"); // the instances count it
        pair->AddEnt(q);
        model.ReleaseEnt(q);
        left = new KxdbINSTANCE(pair, &model, u"Left");
        left->SetXform(std::make_unique<KxviewMATRIX>(-5.0, 0.0, 0.0));
        auto* top = new KxdbINSTgroup(model.NameTable(), u"Top");
        top->AddEnt(left);
        model.ReleaseEnt(left);
        assembly = new KxdbINSTANCE(top, &model, u"Assembly");
        const KxviewMATRIX turn(kPi / 2, 2);
        KxviewMATRIX move(100.0, 0.0, 0.0);
        assembly->SetXform(std::unique_ptr<KxviewMATRIX>(move.Product(turn)));
    }
    void TearDown() override
    {
        KxoperMANAGER::Reset();
        KxSetActiveLcs(nullptr);
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
    }

    // Q as the occurrence Left inside Assembly shows it.
    std::array<double, 3> QSeen() const
    {
        const KxrPTR<KxdrawPATH> path = PathOf({assembly, left});
        std::array<double, 3> at = {q->Pt()[0], q->Pt()[1], q->Pt()[2]};
        if (std::unique_ptr<KxviewMATRIX> xf = KxPathXform(path.get()))
            xf->XformPt(at.data());
        return at;
    }

    // Starts the command, picks the entities (each along its path, none: top level) and ends the
    // picking as the Done command does.
    Kxoper* StartWithPicks(std::unique_ptr<Kxoper> op,
                           std::initializer_list<std::pair<KxdbTOPent*, KxdrawPATH*>> picks)
    {
        KxoperMANAGER& mgr = KxoperMANAGER::theManager();
        mgr.Start(std::move(op));
        Kxoper* running = mgr.Current();
        for (const auto& [e, path] : picks) {
            running->pickMarks.push_back({KxrPTR<KxdbENTITY>(e), KxrPTR<KxdrawPATH>(path)});
            running->AddArgItem(new KxentARGitem(e));
        }
        mgr.FinishMethod();
        return running;
    }

    static KxvalueENTRY Xyz(double x, double y, double z)
    {
        KxvalueENTRY e;
        e.xyz[0] = x;
        e.xyz[1] = y;
        e.xyz[2] = z;
        return e;
    }
    static KxvalueENTRY Text(const char16_t* t)
    {
        KxvalueENTRY e;
        e.text = t;
        return e;
    }

    bool UndoOffered() const
    {
        const std::optional<KxtoolSTATE> s =
            KxToolbarState(33090, KxoperMANAGER::theManager(), KxoperMANAGER::Flags(), 0);
        return s && s->enabled;
    }

    KxdbMODEL model;
    KxdbTOPpt* p = nullptr;
    KxdbTOPpt* q = nullptr;
    KxdbINSTANCE* left = nullptr;
    KxdbINSTANCE* assembly = nullptr;
    std::ostringstream text;
};

} // namespace

TEST_F(Motion, TranslateInASystemWhoseXIsTheModelsYMovesAlongYAndIsUndone)
{
    const KxframeREC frame = {{7, 7, 7}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    KxrPTR<KxdbLCS> lcs(new KxdbLCS(frame, model.NameTable(), u"Turned"));
    KxSetActiveLcs(lcs.get());
    Kxoper* op = StartWithPicks(std::make_unique<KxtranslateENT>(), {{p, nullptr}});
    KxEnterXyzDone(Xyz(10, 0, 0), op);
    ExpectAt(p->Pt(), 1, 12, 3);
    EXPECT_NE(text.str().find("要素は(10.000000 0.000000 0.000000)"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Turned"), std::string::npos) << text.str();
    ASSERT_TRUE(UndoOffered());
    // Undo takes the stored model vector: the system current then plays no part.
    KxSetActiveLcs(nullptr);
    KxoperMANAGER::theManager().UndoLast(0, 0, 0);
    ExpectAt(p->Pt(), 1, 2, 3);
    EXPECT_NE(text.str().find("直前の操作が元に戻されます！"), std::string::npos);
    EXPECT_FALSE(UndoOffered());
}

// The occurrence picked inside the turned assembly moves by the model vector as it is seen, and
// turns about a model axis as seen; the assembly's own placement stays.
TEST_F(Motion, AnOccurrenceInsideATurnedAssemblyMovesAsSeen)
{
    const std::array<double, 3> start = QSeen();
    ExpectAt(start.data(), 100, -5, 0);
    const KxrPTR<KxdrawPATH> path = PathOf({assembly});
    Kxoper* op = StartWithPicks(std::make_unique<KxtranslateENT>(), {{left, path.get()}});
    KxEnterXyzDone(Xyz(10, 0, 0), op);
    ExpectAt(QSeen().data(), 110, -5, 0);

    op = StartWithPicks(std::make_unique<KxrotateENT>(), {{left, path.get()}});
    KxvalueENTRY axis = Xyz(110, 0, 0);
    axis.dir[0] = 0;
    axis.dir[2] = 2; // made a unit vector by the entry
    KxEnterPointDirectionDone(axis, op);
    KxEnterRealDone(Text(u"90"), op);
    // (110, -5, 0) turned by 90 degrees about the z line through (110, 0, 0).
    ExpectAt(QSeen().data(), 115, 0, 0);
    EXPECT_NE(text.str().find("回転角度は90.000000度です"), std::string::npos) << text.str();
    KxoperMANAGER::theManager().UndoLast(0, 0, 0);
    ExpectAt(QSeen().data(), 110, -5, 0);
    ExpectAt(assembly->Xform()->m + 12, 100, 0, 0);
}

TEST_F(Motion, RotatingACubeBy90DegreesAndUndoingPutsItBack)
{
    kxtest::PolyBody cube(kxtest::CubeCorners(2));
    kxtest::AddCubeFaces(cube);
    KxResetModelHolder(&cube.model);
    Kxoper* op = StartWithPicks(std::make_unique<KxrotateENT>(), {{cube.body, nullptr}});
    KxvalueENTRY axis; // through the origin along x
    KxEnterPointDirectionDone(axis, op);
    KxEnterRealDone(Text(u"90"), op);
    KxgeomBOX turned = cube.body->GetBox(true, nullptr);
    ExpectAt(turned.min, 0, -2, 0);
    ExpectAt(turned.max, 2, 0, 2);
    KxoperMANAGER::theManager().UndoLast(0, 0, 0);
    KxgeomBOX back = cube.body->GetBox(true, nullptr);
    ExpectAt(back.min, 0, 0, 0);
    ExpectAt(back.max, 2, 2, 2);
    KxoperMANAGER::Reset();
    KxResetModelHolder(&model);
}

TEST_F(Motion, AScaleFactorOfAtMost1e5IsNotTakenAndScaling2IsUndoneBy05)
{
    Kxoper* op = StartWithPicks(std::make_unique<KxscaleENT>(), {{p, nullptr}});
    KxEnterXyzDone(Xyz(1, 0, 0), op);
    for (const char16_t* refused : {u"0.00001", u"1e-6", u"-2", u"abc"}) {
        KxEnterPositiveRealDone(Text(refused), op);
        ASSERT_EQ(KxoperMANAGER::theManager().Current(), op) << KxU16ToUtf8(refused);
        EXPECT_TRUE(op->Items(2).empty());
    }
    ExpectAt(p->Pt(), 1, 2, 3);
    KxEnterPositiveRealDone(Text(u"2"), op);
    ExpectAt(p->Pt(), 1, 4, 6);
    EXPECT_NE(text.str().find("スケール係数= 2.000000で縮尺"), std::string::npos) << text.str();
    KxoperMANAGER::theManager().UndoLast(0, 0, 0);
    ExpectAt(p->Pt(), 1, 2, 3);
}

// Every change that may free the moved entities drops the kept undo: a deletion and any new
// operation.
TEST_F(Motion, TheKeptUndoGoesWithADeletionOrTheNextOperation)
{
    KxoperMANAGER& mgr = KxoperMANAGER::theManager();
    Kxoper* op = StartWithPicks(std::make_unique<KxtranslateENT>(), {{p, nullptr}});
    KxEnterXyzDone(Xyz(1, 1, 1), op);
    ASSERT_TRUE(UndoOffered());
    KxDeleteEnt(nullptr, p, model);
    EXPECT_FALSE(UndoOffered());
    mgr.UndoLast(0, 0, 0); // nothing kept: nothing happens
    EXPECT_EQ(text.str().find("直前の操作が元に戻されます！"), std::string::npos);

    op = StartWithPicks(std::make_unique<KxtranslateENT>(), {{left, PathOf({assembly}).get()}});
    KxEnterXyzDone(Xyz(1, 1, 1), op);
    ASSERT_TRUE(UndoOffered());
    KxStartRotateCommand();
    EXPECT_FALSE(UndoOffered());
}

namespace
{

struct FilterCASE {
    const char* name;
    int candidate;                  // 0 P, 1 Left, 2 Assembly, 3 Q
    bool inAssembly;                // picked along the path [Assembly]
    std::vector<int> alreadyPicked; // items of the method before
    bool accepted;
    const char* line; // what a refusal writes
};

const FilterCASE kFilterCases[] = {
    {"top-level point", 0, false, {}, true, nullptr},
    {"occurrence inside the assembly", 1, true, {}, true, nullptr},
    {"top-level assembly", 2, false, {}, false, "非アセンブリ・インスタンスだけを選択できます"},
    {"part inside the assembly", 3, true, {}, false, "非アセンブリ・インスタンスだけを選択できます"},
    {"the same point twice", 0, false, {0}, false, "[Point]は既に選択済みです。"},
    {"the occurrence twice", 1, true, {1}, false, "は既に選択済みです。"},
    {"another point after the occurrence", 0, false, {1}, true, nullptr},
};

} // namespace

TEST_F(Motion, ThePickFilterTakesTopLevelEntitiesAndOccurrencesEachOnce)
{
    KxdbTOPent* ents[] = {p, left, assembly, q};
    for (const FilterCASE& c : kFilterCases) {
        SCOPED_TRACE(c.name);
        text.str("");
        KxtranslateENT op;
        for (int i : c.alreadyPicked)
            op.AddArgItem(new KxentARGitem(ents[i]));
        KxentARGitem candidate(ents[c.candidate]);
        const KxrPTR<KxdrawPATH> path = PathOf({assembly});
        EXPECT_EQ(KxMotionPickFilterP(candidate, c.inAssembly ? path.get() : nullptr, op), c.accepted);
        if (c.line) {
            EXPECT_NE(text.str().find(c.line), std::string::npos) << text.str();
        }
    }
}

// An occurrence inside a picked occurrence moves with it already.
TEST_F(Motion, AnOccurrenceInsideAPickedOneIsRefused)
{
    auto* single = new KxdbINSTgroup(model.NameTable(), u"Single"); // the instance counts it
    auto* inner = new KxdbINSTANCE(single, &model, u"Inner");
    left->Group()->AddEnt(inner);
    model.ReleaseEnt(inner);
    KxtranslateENT op;
    op.AddArgItem(new KxentARGitem(left));
    KxentARGitem candidate(inner);
    const KxrPTR<KxdrawPATH> path = PathOf({assembly, left});
    EXPECT_FALSE(KxMotionPickFilterP(candidate, path.get(), op));
    EXPECT_NE(text.str().find("は既に選択済みです。"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("非アセンブリ"), std::string::npos) << text.str();
}
