// Models written as ACIS part files with their description (".saa") and read back through the
// ACIS list reader, and ACIS assembly files written and read back.
#include "translators/acis/KxacisWRITE.h"
#include "translators/acis/KxacisREAD.h"
#include "translators/acis/KxacisLIST.h"
#include "translators/acis/KxasmACIS.h"
#include "translators/acis/KxasmEXPORT.h"
#include "app/KxfileTYPES.h"
#include "app/KxpendingNAMES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxnameTABLE.h"
#include "foundation/KxviewMATRIX.h"
#include "foundation/tests/KxtestSUPPORT.h"
#include "model/Kxcolor.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "model/Kxlayer.h"
#include "kernel/KxacisLABEL.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// A fresh folder for each test, and the message lines it wrote.
class KxasmDIRtest : public KxmsgCAPTUREtest
{
  protected:
    void SetUp() override
    {
        KxmsgCAPTUREtest::SetUp();
        dir = fs::temp_directory_path() / ("qr_asm_write_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        KxmsgCAPTUREtest::TearDown();
    }
    bool AnyLineHas(std::u16string_view text) const
    {
        for (const std::u16string& l : pane.lines)
            if (l.find(text) != std::u16string::npos)
                return true;
        return false;
    }
    static KxdbINSTANCE* Inst(const KxrPTR<KxdbTOPent>& e) { return dynamic_cast<KxdbINSTANCE*>(e.get()); }
    static KxdbINSTANCE* Child(const KxdbINSTANCE* parent, size_t i)
    {
        return parent && parent->Group() && i < parent->Group()->Members().size()
                   ? dynamic_cast<KxdbINSTANCE*>(parent->Group()->Members()[i].get())
                   : nullptr;
    }

    fs::path dir;
};

// ---- writing ---------------------------------------------------------------------------------

TEST(KxasmPARTnames, CleanedNames)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"  Wheel ", u"Wheel"}, {u"a/b:c", u"abc"},    {u"Top Surfaces", u"Top Surfaces"},
        {u"..", u"NoName92"},    {u"<>", u"NoName122"}, {u"", u"NoName0"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(KxAcisCleanPartName(in), want);
}

class KxasmWRITEtest : public KxasmDIRtest
{
  protected:
    void SetUp() override
    {
        KxasmDIRtest::SetUp();
        KxAcisRegisterDrawingTypes();
        saved = KxGetTransOptions();
    }
    void TearDown() override
    {
        KxGetTransOptions() = saved;
        KxasmDIRtest::TearDown();
    }
    // Reads a description back with the ACIS reader.
    std::vector<KxrPTR<KxdbTOPent>> ReadBack(KxdbMODEL& model, const std::string& saa)
    {
        const KxpartREADER reader = [](const KxioCONTEXT&, KxdbMODEL& m, const std::u16string& path,
                                       std::u16string_view, KxreadRESULT& result, KxpendingNAMES&) {
            return KxAcisReadFile(KxGlobalIoContext(), m, path, result);
        };
        KxreadRESULT result;
        KxpendingNAMES names;
        EXPECT_TRUE(KxReadGaveModelP(KxAcisListReader().readAssembly(
            KxGlobalIoContext(), model, (dir / saa).u16string(), reader, result, names)));
        KxApplyPendingNames(names, model.NameTable());
        return std::move(result.newEnts);
    }
    KxtransOPTIONS saved;
};

// Two definitions whose names clean to the same part name, and an assembly placed twice at the
// top level: unique part files, and the second tree keeps its child placements.
TEST_F(KxasmWRITEtest, CollidingNamesAndARepeatedAssemblyRoundTrip)
{
    KxdbMODEL model;
    model.SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
    KxrPTR<KxdbINSTgroup> a(new KxdbINSTgroup(model.NameTable(), u"Part:A"));
    KxrPTR<KxdbINSTgroup> b(new KxdbINSTgroup(model.NameTable(), u"Part/A"));
    KxrPTR<KxdbTOPent> pa(new KxdbTOPpt(1, 2, 3, &model, u"pa"));
    KxrPTR<KxdbTOPent> pb(new KxdbTOPpt(4, 5, 6, &model, u"pb"));
    a->AddEnt(pa.get());
    model.ReleaseEnt(pa.get());
    b->AddEnt(pb.get());
    model.ReleaseEnt(pb.get());
    KxrPTR<KxdbINSTgroup> asmDef(new KxdbINSTgroup(model.NameTable(), u"Pair"));
    KxrPTR<KxdbINSTANCE> ia(new KxdbINSTANCE(a.get(), &model, u"IA"));
    ia->SetXform(std::make_unique<KxviewMATRIX>(7.0, 0.0, 0.0));
    KxrPTR<KxdbINSTANCE> ib(new KxdbINSTANCE(b.get(), &model, u"IB"));
    asmDef->AddEnt(ia.get());
    model.ReleaseEnt(ia.get());
    asmDef->AddEnt(ib.get());
    model.ReleaseEnt(ib.get());
    KxrPTR<KxdbINSTANCE> t1(new KxdbINSTANCE(asmDef.get(), &model, u"T1"));
    KxrPTR<KxdbINSTANCE> t2(new KxdbINSTANCE(asmDef.get(), &model, u"T2"));
    t2->SetXform(std::make_unique<KxviewMATRIX>(0.0, 50.0, 0.0));
    KxrPTR<KxdbTOPent> loose(new KxdbTOPpt(9, 9, 9, &model, u"loose"));

    ASSERT_TRUE(KxAcisWriteFiles(KxGlobalIoContext(), model, (dir / "car.sat").u16string(), false).OkP());
    EXPECT_TRUE(fs::exists(dir / "car.sat"));
    EXPECT_TRUE(fs::exists(dir / "car_PartA.sat"));
    EXPECT_TRUE(fs::exists(dir / "car_PartA_2.sat"));
    ASSERT_TRUE(fs::exists(dir / "car.saa"));
    std::ifstream in(dir / "car.saa");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t positions = 0;
    for (size_t at = text.find("Position = {7.,0.,0.}"); at != std::string::npos;
         at = text.find("Position = {7.,0.,0.}", at + 1))
        ++positions;
    EXPECT_EQ(positions, 2u) << text;

    KxdbMODEL back;
    const auto tops = ReadBack(back, "car.saa");
    ASSERT_EQ(tops.size(), 2u);
    EXPECT_EQ(tops[0]->FullName(), u"T1");
    EXPECT_EQ(tops[1]->FullName(), u"T2");
    KxdbINSTANCE* r1 = Inst(tops[0]);
    KxdbINSTANCE* r2 = Inst(tops[1]);
    ASSERT_TRUE(r1 && r2 && r2->Xform());
    EXPECT_EQ(r2->Xform()->m[13], 50.0);
    for (KxdbINSTANCE* r : {r1, r2}) {
        KxdbINSTANCE* ra = Child(r, 0);
        KxdbINSTANCE* rb = Child(r, 1);
        ASSERT_TRUE(ra && rb);
        EXPECT_EQ(ra->FullName(), u"IA");
        EXPECT_EQ(rb->FullName(), u"IB");
        ASSERT_NE(ra->Xform(), nullptr);
        EXPECT_EQ(ra->Xform()->m[12], 7.0);
        ASSERT_TRUE(ra->Group() && rb->Group());
        EXPECT_NE(ra->Group(), rb->Group());
        ASSERT_EQ(ra->Group()->Members().size(), 1u);
        ASSERT_EQ(rb->Group()->Members().size(), 1u);
        const auto* p = dynamic_cast<const KxdbTOPpt*>(ra->Group()->Members()[0].get());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Pt()[0], 1.0);
    }
}

// A part file that cannot be written makes the export fail: the one in the way is left as it was,
// nothing is written after it (no description lists parts that are not there), and the files
// written before it are named as new.
TEST_F(KxasmWRITEtest, AFailedPartFileFailsTheExport)
{
    KxdbMODEL model;
    KxrPTR<KxdbINSTgroup> g(new KxdbINSTgroup(model.NameTable(), u"Wheel"));
    KxrPTR<KxdbTOPent> p(new KxdbTOPpt(1, 2, 3, &model));
    g->AddEnt(p.get());
    model.ReleaseEnt(p.get());
    KxrPTR<KxdbINSTANCE> inst(new KxdbINSTANCE(g.get(), &model, u"W1"));
    fs::create_directories(dir / "car_Wheel.sat" / "in the way");
    EXPECT_FALSE(KxAcisWriteFiles(KxGlobalIoContext(), model, (dir / "car.sat").u16string(), false).OkP());
    EXPECT_TRUE(fs::is_directory(dir / "car_Wheel.sat"));
    EXPECT_TRUE(fs::exists(dir / "car.sat"));
    EXPECT_FALSE(fs::exists(dir / "car.saa"));
    EXPECT_TRUE(AnyLineHas(u"書き出しが途中で失敗しました。新しく書かれたファイル（組はそろっていません）: " +
                           (dir / "car.sat").u16string()));
    EXPECT_TRUE(KxAcisWriteFiles(KxGlobalIoContext(), model, (dir / "car2.sat").u16string(), false).OkP());
    EXPECT_FALSE(
        KxAcisWriteFiles(KxGlobalIoContext(), model, (dir / "no such folder" / "car.sat").u16string(), false)
            .OkP());
}

TEST_F(KxasmWRITEtest, LayeredFilesWriteOneFilePerLayer)
{
    KxdbMODEL model;
    KxrPTR<KxdbTOPent> p1(new KxdbTOPpt(1, 0, 0, &model));
    KxrPTR<KxdbTOPent> p2(new KxdbTOPpt(2, 0, 0, &model));
    KxrPTR<KxdbTOPent> p3(new KxdbTOPpt(3, 0, 0, &model));
    model.GetLayer(u"Top Surfaces")->AddMember(p1.get());
    p1->AddLayer(model.GetLayer(u"Top Surfaces"));
    model.GetLayer(u"Ribs")->AddMember(p2.get());
    p2->AddLayer(model.GetLayer(u"Ribs"));
    ASSERT_TRUE(
        KxAcisWriteFilesBatch(KxGlobalIoContext(), model, (dir / "car.sab").u16string(), false).OkP());
    EXPECT_FALSE(fs::exists(dir / "car.sab"));
    EXPECT_TRUE(fs::exists(dir / "car_Top Surfaces.sab"));
    EXPECT_TRUE(fs::exists(dir / "car_Ribs.sab"));
    EXPECT_TRUE(fs::exists(dir / "car_no_set.sab"));
    KxdbMODEL back;
    const auto tops = ReadBack(back, "car.saa");
    ASSERT_EQ(tops.size(), 1u);
    ASSERT_NE(Inst(tops[0])->Group(), nullptr);
    EXPECT_EQ(Inst(tops[0])->Group()->Members().size(), 3u);

    // An empty model has no unit: it counts in inches, as the part files' headers take it.
    KxdbMODEL empty;
    ASSERT_TRUE(
        KxAcisWriteFilesBatch(KxGlobalIoContext(), empty, (dir / "none.sat").u16string(), false).OkP());
    std::ifstream in(dir / "none.saa");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "# Model units in millimeters \n25.4\n# Assembly root \n");
}

} // namespace

// ---- ACIS assembly files ---------------------------------------------------------------------

namespace
{

// A bolt placed twice in a pair, the pair placed twice at the top level (the second moved and
// coloured), and the second bolt of the pair red along the first top-level occurrence only.
struct PAIRmodel {
    KxdbMODEL model;
    KxrPTR<KxdbINSTANCE> t1, t2;
    // A model whose unit is undetermined when asked (a mesh read from a file without units).
    explicit PAIRmodel(bool millimetres = true)
    {
        if (millimetres)
            model.SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
        KxrPTR<KxdbINSTgroup> bolt(new KxdbINSTgroup(model.NameTable(), u"Bolt"));
        KxrPTR<KxdbTOPent> p(new KxdbTOPpt(1, 2, 3, &model, u"tip"));
        bolt->AddEnt(p.get());
        model.ReleaseEnt(p.get());
        KxrPTR<KxdbINSTgroup> pair(new KxdbINSTgroup(model.NameTable(), u"Pair"));
        for (int i = 0; i < 2; ++i) {
            KxrPTR<KxdbINSTANCE> b(new KxdbINSTANCE(bolt.get(), &model, i ? u"B2" : u"B1"));
            b->SetXform(std::make_unique<KxviewMATRIX>(10.0 * i, 0.0, 0.0));
            pair->AddEnt(b.get());
            model.ReleaseEnt(b.get());
        }
        t1.reset(new KxdbINSTANCE(pair.get(), &model, u"T1"));
        t2.reset(new KxdbINSTANCE(pair.get(), &model, u"T2"));
        t2->SetXform(std::make_unique<KxviewMATRIX>(0.0, 0.0, 25.0));
        t2->SetColor(KxGetColorTable().FindOrAdd(0, 0, 1, 0.0001, 1));
        KxdrawPATH path;
        path.Push(t1.get());
        B(t1.get(), 1)->SetPathColor(&path, KxGetColorTable().FindOrAdd(1, 0, 0, 0.0001, 1));
    }
    static KxdbINSTANCE* B(KxdbINSTANCE* top, size_t i)
    {
        return dynamic_cast<KxdbINSTANCE*>(top->Group()->Members()[i].get());
    }
};

} // namespace

// A model whose unit is undetermined counts in inches, as the part files' headers say: its list
// holds 25.4 millimetres a unit and reads back in inches at its size.
TEST_F(KxasmWRITEtest, AssemblyFilesRoundTripTheirTreeAndColours)
{
    struct FILEcase {
        const char* name;
        bool millimetres;
    };
    for (const FILEcase& c : {FILEcase{"pair.asat", true}, FILEcase{"pair.ASAB", true},
                              FILEcase{"nounit.asat", false}, FILEcase{"nounit.asab", false}}) {
        SCOPED_TRACE(c.name);
        PAIRmodel source(c.millimetres);
        const fs::path file = dir / c.name;
        ASSERT_TRUE(KxAcisWriteAssembly(KxGlobalIoContext(), source.model, file.u16string()).OkP());
        KxdbMODEL back;
        KxreadRESULT result;
        KxpendingNAMES names;
        ASSERT_TRUE(KxAcisReadAssemblyFile(KxGlobalIoContext(), back, file.u16string(), result, names).OkP());
        EXPECT_EQ(back.Unit().base, c.millimetres ? KxlenUNIT::kMeters : KxlenUNIT::kInches);
        EXPECT_EQ(back.Unit().prefix, c.millimetres ? KxlenUNIT::kMilli : KxlenUNIT::kNoPrefix);
        KxApplyPendingNames(names, back.NameTable());
        ASSERT_EQ(result.newEnts.size(), 2u);
        auto* t1 = Inst(result.newEnts[0]);
        auto* t2 = Inst(result.newEnts[1]);
        ASSERT_TRUE(t1 && t2);
        EXPECT_EQ(t1->FullName(), u"T1");
        EXPECT_EQ(t2->FullName(), u"T2");
        EXPECT_EQ(t1->Group(), t2->Group()); // one model, placed twice
        EXPECT_EQ(t1->Xform(), nullptr);
        ASSERT_NE(t2->Xform(), nullptr);
        EXPECT_EQ(t2->Xform()->m[14], 25.0);
        ASSERT_NE(t2->OwnColor(), nullptr);
        EXPECT_FLOAT_EQ(t2->OwnColor()->rgba[2], 1.f);
        EXPECT_EQ(t1->OwnColor(), nullptr);
        ASSERT_EQ(t1->Group()->Members().size(), 2u);
        KxdbINSTANCE* b1 = PAIRmodel::B(t1, 0);
        KxdbINSTANCE* b2 = PAIRmodel::B(t1, 1);
        ASSERT_TRUE(b1 && b2);
        EXPECT_EQ(b1->FullName(), u"B1");
        EXPECT_EQ(b2->FullName(), u"B2");
        EXPECT_EQ(b1->Group(), b2->Group());
        ASSERT_NE(b2->Xform(), nullptr);
        EXPECT_EQ(b2->Xform()->m[12], 10.0);
        ASSERT_EQ(b1->Group()->Members().size(), 1u);
        const auto* tip = dynamic_cast<const KxdbTOPpt*>(b1->Group()->Members()[0].get());
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->Pt()[2], 3.0);
        KxdrawPATH p1, p2;
        p1.Push(t1);
        p2.Push(t2);
        ASSERT_NE(b2->GetPathColor(&p1), nullptr);
        EXPECT_FLOAT_EQ(b2->GetPathColor(&p1)->rgba[0], 1.f);
        EXPECT_EQ(b2->GetPathColor(&p2), nullptr);
        EXPECT_EQ(b1->GetPathColor(&p1), nullptr);
    }
}

TEST_F(KxasmWRITEtest, AssemblyFileReferencesThatLoopAreLeftOut)
{
    // Model 0 places model 1, which places model 0 again.
    std::ofstream(dir / "loop.asat") << "Kx_ASSEMBLY_MODEL_LIST 1\nunit 1\nmodels 2\n"
                                        "1:A 1 0: refs 1\n1 2:ab 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n"
                                        "1:B 1 0: refs 1\n0 2:ba 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n"
                                        "tops 1\n0 1:T 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 0 colours 0\nend\n";
    KxdbMODEL back;
    KxreadRESULT result;
    KxpendingNAMES names;
    ASSERT_TRUE(
        KxAcisReadAssemblyFile(KxGlobalIoContext(), back, (dir / "loop.asat").u16string(), result, names)
            .OkP());
    EXPECT_TRUE(AnyLineHas(u"places a model in itself"));
    EXPECT_TRUE(result.newEnts.empty()); // nothing but empty assemblies: pruned

    std::ofstream(dir / "bad.asat") << "Kx_ASSEMBLY_MODEL_LIST 1\nunit 1\nmodels 1\n1:A 1 99999999: refs 0\n";
    EXPECT_FALSE(
        KxAcisReadAssemblyFile(KxGlobalIoContext(), back, (dir / "bad.asat").u16string(), result, names)
            .OkP());
    EXPECT_TRUE(AnyLineHas(u"longer than the file"));
}
