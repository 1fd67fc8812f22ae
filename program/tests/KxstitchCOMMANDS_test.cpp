// The stitch commands with the stitcher the program installs, on the faces of a unit cube made
// as one-face bodies: the dialog's stitch that closes everything, the result dialog's Cancel and
// Apply, and the whole-model stitch.
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "interaction/KxstitchOPS.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxrecFACETS.h"
#include "model/KxdbTYPES.h"
#include "program/KxstitchINSTALL.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace
{

struct RECT {
    double o[3], u[3], v[3];
};

// The cube's faces (outward normals u x v), the first `count` of them.
std::vector<KxdbBODY*> CubeFaces(KxdbMODEL& model, size_t count)
{
    const RECT rects[] = {
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    std::vector<KxdbBODY*> out;
    for (size_t i = 0; i < count; ++i) {
        const RECT& r = rects[i];
        KxrPTR<KxgeomBSPLsrf> srf = KxgeomBSPLsrf::MakeRectangle(r.o, 1.0, r.u, 1.0, r.v);
        KxrPTR<KxdbFACE> face = KxdbFACE::NewFromSrf(srf.get(), KxGetTolerances(), model.NameTable());
        out.push_back(new KxdbBODY(face.get(), &model));
    }
    return out;
}

struct SHAPE {
    size_t bodies = 0;
    int32_t freeEdges = 0;
    int32_t faces = 0;
};

SHAPE ShapeOf(KxdbMODEL& model)
{
    SHAPE s;
    KxdbMODELiter it(model);
    while (KxdbTOPent* e = it.Next()) {
        if (e->TypeCode() != KxdbTypeBody)
            continue;
        auto* b = static_cast<KxdbBODY*>(e);
        ++s.bodies;
        int32_t f = 0;
        b->CountEdges(f);
        s.freeEdges += f;
        s.faces += b->FaceCount();
    }
    return s;
}

class StitchWithTheProgramsStitcher : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxoperMANAGER::Reset();
        KxResetModelHolder(&model);
        KxGetMsgStream() = KxmsgSTREAM(&text);
        KxInstallStitchServices();
        KxstitchWINDOWS& w = KxGetStitchServices().windows;
        w.openP = [this] { return open; };
        w.create = [this](KxstitchBASE& op) {
            flow = std::make_unique<KxstitchFLOW>(op);
            open = true;
        };
        w.close = [this](bool disableOnly) { open = open && disableOnly; };
    }
    void TearDown() override
    {
        KxoperMANAGER::Reset();
        KxGetStitchServices() = KxstitchSERVICES{};
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
    }
    template <class E> void PickAndOpen(const std::vector<E*>& ents)
    {
        KxoperMANAGER& mgr = KxoperMANAGER::theManager();
        if constexpr (std::is_same_v<E, KxdbPOLYGON>)
            mgr.Start(std::make_unique<KxpickpolySTITCH>());
        else
            mgr.Start(std::make_unique<KxpickSTITCH>());
        for (E* b : ents) {
            mgr.Current()->pickMarks.push_back({KxrPTR<KxdbENTITY>(b), {}});
            mgr.Current()->AddArgItem(new KxentARGitem(b));
        }
        mgr.FinishMethod();
    }
    std::u16string Text(double v) const
    {
        const std::string s = std::to_string(v);
        return std::u16string(s.begin(), s.end());
    }

    KxdbMODEL model;
    std::ostringstream text;
    std::unique_ptr<KxstitchFLOW> flow;
    bool open = false;
};

} // namespace

TEST_F(StitchWithTheProgramsStitcher, AStitchThatClosesTheCubeMakesOneSolid)
{
    PickAndOpen(CubeFaces(model, 6));
    ASSERT_TRUE(flow);
    EXPECT_EQ(flow->oneSided, 24);
    EXPECT_EQ(flow->Stitch(Text(flow->vertexTol), Text(flow->edgeTol)), KxstitchFLOW::Outcome::Done);
    const SHAPE s = ShapeOf(model);
    EXPECT_EQ(s.bodies, 1u);
    EXPECT_EQ(s.faces, 6);
    EXPECT_EQ(s.freeEdges, 0);
    EXPECT_NE(text.str().find("1個のソリッド・ボディが作成されました。"), std::string::npos);
    EXPECT_FALSE(KxoperMANAGER::theManager().Current());
}

// An open box: the stitch leaves its rim; Cancel leaves the model as it was, Apply joins the
// faces into one body with the rim open.
TEST_F(StitchWithTheProgramsStitcher, CancelOfTheResultKeepsTheModelAndApplyTakesIt)
{
    PickAndOpen(CubeFaces(model, 5));
    ASSERT_TRUE(flow);
    const SHAPE before = ShapeOf(model);
    EXPECT_EQ(before.bodies, 5u);
    EXPECT_EQ(before.freeEdges, 20);
    const std::u16string v = Text(flow->vertexTol), e = Text(flow->edgeTol);
    ASSERT_EQ(flow->Stitch(v, e), KxstitchFLOW::Outcome::ShowResult);
    EXPECT_EQ(flow->leftCount, 4);
    flow->CancelResult();
    const SHAPE kept = ShapeOf(model);
    EXPECT_EQ(kept.bodies, before.bodies);
    EXPECT_EQ(kept.freeEdges, before.freeEdges);

    ASSERT_EQ(flow->Stitch(v, e), KxstitchFLOW::Outcome::ShowResult);
    flow->Apply();
    const SHAPE after = ShapeOf(model);
    EXPECT_EQ(after.bodies, 1u);
    EXPECT_EQ(after.faces, 5);
    EXPECT_EQ(after.freeEdges, 4);
    EXPECT_FALSE(KxoperMANAGER::theManager().Current());
}

TEST_F(StitchWithTheProgramsStitcher, TheWholeModelStitch)
{
    CubeFaces(model, 6);
    KxStartStitchCommand(2);
    const SHAPE s = ShapeOf(model);
    EXPECT_EQ(s.bodies, 1u);
    EXPECT_EQ(s.freeEdges, 0);
    EXPECT_NE(text.str().find("編み合わせが完了しました。"), std::string::npos);
}

// Two square meshes side by side: the weld leaves their outline open; Apply gives the first mesh
// both squares' facets and takes the second out of the model.
TEST_F(StitchWithTheProgramsStitcher, WeldingTwoMeshesKeepsTheFirst)
{
    std::vector<KxdbPOLYGON*> meshes;
    for (const double x : {0.0, 1.0}) {
        auto* m = new KxdbPOLYGON(&model, nullptr); // the model's table holds it
        const double corners[12] = {x, 0, 0, x + 1, 0, 0, x + 1, 1, 0, x, 1, 0};
        const double up[3] = {0, 0, 1};
        KxrecFACETS facets;
        facets.Store().AddFacet(corners, 4, up);
        m->SetRecords(facets);
        meshes.push_back(m);
    }
    PickAndOpen(meshes);
    ASSERT_TRUE(flow);
    EXPECT_EQ(flow->edgeTol, 1.0);
    EXPECT_FALSE(flow->EdgeEnabledP());
    ASSERT_EQ(flow->Stitch(Text(flow->vertexTol), u""), KxstitchFLOW::Outcome::ShowResult);
    EXPECT_EQ(flow->leftCount, 6);
    flow->Apply();
    EXPECT_TRUE(meshes[0]->InModelP());
    int32_t polygons = 0;
    KxdbMODELiter it(model);
    while (KxdbTOPent* e = it.Next())
        polygons += e->TypeCode() == KxdbTypePolygon ? 1 : 0;
    EXPECT_EQ(polygons, 1);
    EXPECT_EQ(text.str().find("ソリッド・ボディが作成されました"), std::string::npos);
    EXPECT_FALSE(KxoperMANAGER::theManager().Current());
}
