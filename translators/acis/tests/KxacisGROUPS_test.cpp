// Groups, coordinate systems, cells and notes between the model and ACIS files: groups and the
// working coordinate system read into the model's groups and coordinate systems, a lump of cells
// read as a body per cell, occurrences and model groups written as kernel groups and read back.
#include "translators/acis/KxacisWRITE.h"
#include "translators/acis/KxacisREAD.h"
#include "app/KxfileTYPES.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "foundation/tests/KxtestSUPPORT.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbLCS.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "platform/KxwideTEXT.h"
#include "kernel/KxacisAPI.h"
#include "kernel/KxacisDOC.h"
#include "kernel/KxacisGROUP.h"
#include "kernel/KxacisLABEL.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

std::unique_ptr<KxdbMODEL> NewModel()
{
    return std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
}

// A disc face of radius 5 in z = 0 (its loop one circular edge), as records from first on:
// face, loop, coedge, edge, vertex, ellipse, point, plane. shell is the record the face names.
std::string DiscRecords(int first, int shell, int next = -1)
{
    const auto r = [&](int i) { return "$" + std::to_string(first + i); };
    const auto n = [&](int i) { return "-" + std::to_string(first + i) + " "; };
    return n(0) + "face $-1 -1 $-1 $" + std::to_string(next) + " " + r(1) + " $" + std::to_string(shell) +
           " $-1 " + r(7) + " forward single #\n" + n(1) + "loop $-1 -1 $-1 $-1 " + r(2) + " " + r(0) +
           " #\n" + n(2) + "coedge $-1 -1 $-1 " + r(2) + " " + r(2) + " $-1 " + r(3) + " forward " + r(1) +
           " $-1 #\n" + n(3) + "edge $-1 -1 $-1 " + r(4) + " -3.14159265358979 " + r(4) +
           " 3.14159265358979 " + r(2) + " " + r(5) + " forward @7 unknown #\n" + n(4) +
           "vertex $-1 -1 $-1 " + r(3) + " " + r(6) + " #\n" + n(5) +
           "ellipse-curve $-1 -1 $-1 0 0 0 0 0 1 5 0 0 1 I I #\n" + n(6) + "point $-1 -1 $-1 -5 0 0 #\n" +
           n(7) + "plane-surface $-1 -1 $-1 0 0 0 0 0 1 1 0 0 forward_v I I I I #\n";
}

std::string Header(double unit)
{
    return "700 0 1 0\n4 Test 8 ACIS 7.0 4 date\n" + std::to_string(unit) + " 1e-06 1e-10\n";
}

struct READ {
    std::unique_ptr<KxdbMODEL> model = NewModel();
    std::vector<KxrPTR<KxdbTOPent>> top;
    KxacisIMPORTinfo info;
    std::string log;
    bool ok = false;
};

READ Read(const std::string& text, bool millimetreModel = false)
{
    READ r;
    if (millimetreModel)
        r.model->SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
    KxcapturePANE pane;
    KxResetMsgStream();
    KxGetMsgStream().SetLineMode(true);
    KxGetMsgStream().SetPane(&pane);
    r.ok = KxAcisReadBytes(KxGlobalIoContext(), *r.model, text, r.top, r.info);
    KxResetMsgStream();
    for (const std::u16string& line : pane.lines)
        r.log += KxU16ToUtf8(line) + "\n";
    return r;
}

KxdbGROUP* GroupNamed(const KxdbMODEL& model, const std::u16string& name)
{
    for (const auto& g : model.GetGroups())
        if (g->FullName() == name)
            return dynamic_cast<KxdbGROUP*>(g.get());
    return nullptr;
}

std::set<int32_t> MemberTypes(const KxdbGROUP& g)
{
    std::set<int32_t> out;
    for (int32_t i = 0; i < g.Members().Count(); ++i)
        if (const KxdbENTITY* m = g.Members()[i])
            out.insert(m->TypeCode());
    return out;
}

} // namespace

// A group of a body and a point, a group of the body's face and of that group, a named working
// coordinate system in inches read into a millimetre model.
TEST(AcisImportGroups, GroupsAndTheWorkingCoordinateSystemReachTheModel)
{
    KxAcisRegisterDrawingTypes();
    const std::string text =
        Header(25.4) + "-0 body $-1 -1 $-1 $1 $-1 $-1 #\n" + "-1 lump $-1 -1 $-1 $-1 $2 $0 #\n" +
        "-2 shell $-1 -1 $-1 $-1 $-1 $3 $-1 $1 #\n" + DiscRecords(3, 2) + "-11 point $-1 -1 $-1 1 2 3 #\n" +
        "-12 group $13 -1 2 $0 $11 #\n" +
        "-13 string_attrib-name_attrib-gen-attrib $-1 -1 $-1 $-1 $12 @7 Kx_Name @5 Parts #\n" +
        "-14 group $15 -1 3 $3 $12 $16 #\n" +
        "-15 string_attrib-name_attrib-gen-attrib $-1 -1 $-1 $-1 $14 @7 Kx_Name @5 Faces #\n" +
        "-16 wcs $17 -1 $18 #\n" +
        "-17 string_attrib-name_attrib-gen-attrib $-1 -1 $-1 $-1 $16 @7 Kx_Name @4 Work #\n" +
        "-18 transform $-1 -1 0 1 0 -1 0 0 0 0 1 1 2 3 1 rotate no_reflect no_shear #\n" +
        "-19 Kx_LABEL $-1 -1 0 1 0 0 0 1 0 0 0 1 0 0 0 1 no_rotate no_reflect no_shear 0 #\n" +
        "End-of-ACIS-data\n";
    READ r = Read(text, true);
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_DOUBLE_EQ(r.info.scale, 25.4);
    ASSERT_EQ(r.model->GroupCount(), 2);
    KxdbGROUP* parts = GroupNamed(*r.model, u"Parts");
    KxdbGROUP* faces = GroupNamed(*r.model, u"Faces");
    ASSERT_NE(parts, nullptr);
    ASSERT_NE(faces, nullptr);
    EXPECT_EQ(MemberTypes(*parts), (std::set<int32_t>{KxdbTypePoint, KxdbTypeBody}));
    // The group inside takes its members along.
    EXPECT_EQ(MemberTypes(*faces), (std::set<int32_t>{KxdbTypeFace, KxdbTypePoint, KxdbTypeBody}));
    EXPECT_EQ(faces->Members().Count(), 3);
    // The note (without texts) is read as a note.
    EXPECT_EQ(r.info.summary.rows[KxAcisRowTextLabel].total, 1u);
    EXPECT_EQ(r.info.summary.rows[KxAcisRowTextLabel].converted, 1u);

    ASSERT_EQ(r.model->GetLcsList().size(), 1u);
    const auto* lcs = dynamic_cast<const KxdbLCS*>(r.model->GetLcsList()[0].get());
    ASSERT_NE(lcs, nullptr);
    EXPECT_EQ(lcs->FullName(), u"Work");
    // At the file's scale, as the body beside it.
    EXPECT_NEAR(lcs->Frame().origin[0], 25.4, 1e-9);
    EXPECT_NEAR(lcs->Frame().origin[2], 76.2, 1e-9);
    EXPECT_NEAR(lcs->Frame().xAxis[1], 1, 1e-12);
    EXPECT_NEAR(lcs->Frame().yAxis[0], -1, 1e-12);
}

// A lump whose attribute names two 2-D cells, both of the same disc face: a body per cell, each
// with a face, edge and vertex of its own; the lump's shell is not read beside them.
TEST(AcisImportCells, EachCellOfALumpIsABody)
{
    const std::string text =
        Header(1) + "-0 body $-1 -1 $-1 $1 $-1 $-1 #\n" + "-1 lump $11 -1 $-1 $-1 $2 $0 #\n" +
        "-2 shell $-1 -1 $-1 $-1 $-1 $3 $-1 $1 #\n" + DiscRecords(3, 2) +
        "-11 cell-ct-attrib $-1 -1 $-1 $-1 $1 $12 #\n" + "-12 cell2d-cell $-1 -1 $13 $1 $14 #\n" +
        "-13 cell2d-cell $-1 -1 $-1 $1 $15 #\n" + "-14 cface $-1 -1 $-1 $3 forward $12 #\n" +
        "-15 cface $-1 -1 $-1 $3 reversed $13 #\n" + "End-of-ACIS-data\n";
    READ r = Read(text);
    ASSERT_TRUE(r.ok) << r.log;
    ASSERT_EQ(r.top.size(), 2u) << r.log;
    std::vector<KxdbBODY*> bodies;
    for (const auto& e : r.top) {
        ASSERT_EQ(e->TypeCode(), KxdbTypeBody);
        bodies.push_back(static_cast<KxdbBODY*>(e.get()));
        EXPECT_EQ(bodies.back()->FaceCount(), 1);
    }
    // Numbered as cells, one number each; their faces from the cell's base on.
    int32_t number = 0, node = 0;
    bodies[0]->GetSourceTag(number, node);
    EXPECT_EQ(number, 0);
    bodies[1]->GetSourceTag(number, node);
    EXPECT_EQ(number, 1);
    const auto edgeOf = [](const KxdbBODY& b) {
        KxdbFACE* f = KxShellFaces(*KxBodyShells(b)[0])[0];
        int32_t n = 0, id = 0;
        f->GetSourceTag(n, id);
        EXPECT_EQ(n % 10000, 0);
        return KxLoopUses(*KxFaceLoops(*f)[0])[0]->GetEdge();
    };
    EXPECT_NE(edgeOf(*bodies[0]), edgeOf(*bodies[1]));
}

// Occurrences of one mesh and a model group of a point and an occurrence, and a coordinate
// system: kernel groups and a WCS in the document, and back as the model's groups and
// coordinate system after a save as SAT and as SAB.
TEST(AcisExportGroups, OccurrencesAndGroupsBecomeKernelGroups)
{
    KxAcisRegisterDrawingTypes();
    auto model = NewModel();
    auto* part = new KxdbINSTgroup(model->NameTable(), u"Part");
    {
        KxidxFACETS f;
        const double pts[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        for (int i = 0; i < 3; ++i)
            KxidxFACETS::SetPoint(f.Points(), 3, i, pts + 3 * i);
        for (int v : {0, 1, 2, -1})
            f.Indices().Append(v);
        auto* mesh = new KxdbPOLYGON(nullptr, u"mesh");
        mesh->SetIndexed(f);
        part->AddEnt(mesh);
    }
    auto* a = new KxdbINSTANCE(part, model.get(), u"A");
    auto* b = new KxdbINSTANCE(part, model.get(), u"B");
    b->SetXform(std::make_unique<KxviewMATRIX>(10.0, 0.0, 0.0));
    auto* pt = new KxdbTOPpt(1, 2, 3, model.get());
    KxrPTR<KxdbGROUP> g(new KxdbGROUP(model->NameTable(), u"Mine", 2));
    g->AddMember(pt);
    g->AddMember(a);
    model->AddGroup(g.get());
    KxframeREC frame{{1, 2, 3}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    KxrPTR<KxdbLCS> lcs(new KxdbLCS(frame, model->NameTable(), u"Work"));
    model->AddLcs(lcs.get());

    KxacisDOC doc;
    KxAcisStartExportDoc(KxGlobalIoContext(), doc, 1.0, 2800);
    KxacisWRITTEN written;
    KxDbToAcis(KxGlobalIoContext(), doc, *model, nullptr, KxacisEXPORToptions{2800, false}, written);
    EXPECT_EQ(written.groups, 3);
    EXPECT_EQ(written.coordinateSystems, 1);
    ASSERT_FALSE(doc.top.empty());
    EXPECT_EQ(doc.top.front()->Kind(), KxacisKIND::Wcs);
    std::vector<KxacisGROUP*> groups;
    for (KxacisENTITY* e : doc.top)
        if (auto* kg = KxAcisAs<KxacisGROUP>(e))
            groups.push_back(kg);
    ASSERT_EQ(groups.size(), 3u);
    // Each occurrence's group holds its body; the placed one carries its TRANSFORM.
    for (int i = 0; i < 2; ++i) {
        const std::vector<KxacisENTITY*> members = KxAcisGroupMembers(doc, groups[static_cast<size_t>(i)]);
        ASSERT_EQ(members.size(), 1u);
        const auto* body = KxAcisAs<KxacisBODY>(members[0]);
        ASSERT_NE(body, nullptr);
        const auto* t = KxAcisAs<KxacisTRANSFORM>(body->transform);
        if (i == 0) {
            EXPECT_EQ(t, nullptr);
        } else {
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->t, (KxacisVEC{10, 0, 0}));
        }
    }
    // The model group: the point's vertex and occurrence A's group.
    const std::vector<KxacisENTITY*> mine = KxAcisGroupMembers(doc, groups[2]);
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0]->Kind(), KxacisKIND::Vertex);
    EXPECT_EQ(mine[1], groups[0]);

    for (const std::string& bytes : {KxAcisSaveSat(doc), KxAcisSaveSab(doc)}) {
        READ r = Read(bytes);
        ASSERT_TRUE(r.ok) << r.log;
        ASSERT_EQ(r.model->GroupCount(), 3) << r.log;
        for (const char16_t* name : {u"A", u"B"}) {
            KxdbGROUP* og = GroupNamed(*r.model, name);
            ASSERT_NE(og, nullptr);
            EXPECT_EQ(MemberTypes(*og), (std::set<int32_t>{KxdbTypeBody}));
        }
        KxdbGROUP* back = GroupNamed(*r.model, u"Mine");
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(MemberTypes(*back), (std::set<int32_t>{KxdbTypePoint, KxdbTypeBody}));
        EXPECT_EQ(r.log, "");
        ASSERT_EQ(r.model->GetLcsList().size(), 1u);
        const auto* l = dynamic_cast<const KxdbLCS*>(r.model->GetLcsList()[0].get());
        EXPECT_EQ(l->FullName(), u"Work");
        EXPECT_NEAR(l->Frame().origin[1], 2, 1e-12);
        EXPECT_NEAR(l->Frame().xAxis[1], 1, 1e-12);
    }
}

// A face of a body in a model group: the kernel group holds the body's FACE, which reads back as
// that group's face.
TEST(AcisExportGroups, AFaceInAGroupStaysAFace)
{
    const std::string text =
        Header(1) + "-0 body $-1 -1 $-1 $1 $-1 $-1 #\n" + "-1 lump $-1 -1 $-1 $-1 $2 $0 #\n" +
        "-2 shell $-1 -1 $-1 $-1 $-1 $3 $-1 $1 #\n" + DiscRecords(3, 2) + "End-of-ACIS-data\n";
    READ source = Read(text);
    ASSERT_TRUE(source.ok) << source.log;
    ASSERT_EQ(source.top.size(), 1u);
    auto* body = static_cast<KxdbBODY*>(source.top[0].get());
    KxdbFACE* face = KxShellFaces(*KxBodyShells(*body)[0])[0];
    KxrPTR<KxdbGROUP> g(new KxdbGROUP(source.model->NameTable(), u"Rim", 1));
    g->AddMember(face);
    source.model->AddGroup(g.get());

    KxacisDOC doc;
    KxAcisStartExportDoc(KxGlobalIoContext(), doc, 1.0, 700);
    KxacisWRITTEN written;
    KxDbToAcis(KxGlobalIoContext(), doc, *source.model, nullptr, KxacisEXPORToptions{700, false}, written);
    KxacisGROUP* kg = nullptr;
    for (KxacisENTITY* e : doc.top)
        if (auto* x = KxAcisAs<KxacisGROUP>(e))
            kg = x;
    ASSERT_NE(kg, nullptr);
    const std::vector<KxacisENTITY*> members = KxAcisGroupMembers(doc, kg);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0]->Kind(), KxacisKIND::Face);

    READ back = Read(KxAcisSaveSat(doc));
    ASSERT_TRUE(back.ok) << back.log;
    KxdbGROUP* rim = GroupNamed(*back.model, u"Rim");
    ASSERT_NE(rim, nullptr) << back.log;
    EXPECT_EQ(MemberTypes(*rim), (std::set<int32_t>{KxdbTypeFace}));
}
