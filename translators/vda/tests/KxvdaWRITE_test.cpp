// The VDA-FS writer: the header and line form, sets, groups and names, polynomial replacements of
// rational geometry, the unit scale, and what a read of the written file gives back.
#include <gtest/gtest.h>

#include "app/KxappINFO.h"
#include "app/KxpendingNAMES.h"
#include "app/KxprogMETER.h"
#include "app/KxtransOPTIONS.h"
#include "translators/vda/KxvdaREAD.h"
#include "translators/vda/KxvdaWRITE.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "foundation/tests/KxtestSUPPORT.h"
#include "geometry/KxanalyBOUNDED.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxprojTestSrf.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "model/Kxlayer.h"
#include "model/KxtopoWALK.h"
#include "measure/KxfaceINTEG.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

class VdaWrite : public KxmsgCAPTUREtest
{
  protected:
    void SetUp() override
    {
        KxmsgCAPTUREtest::SetUp();
        KxResetTolerances();
        KxResetProgMeter();
        KxResetTransOptions();
        KxResetHeaderNames();
        KxResetModelHolder(&model);
        // Millimetres, the unit of the file: lengths are written as they stand.
        model.SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
    }
    void TearDown() override
    {
        KxResetModelHolder(nullptr);
        KxResetHeaderNames();
        KxmsgCAPTUREtest::TearDown();
    }
    std::string Write(KxdbMODEL& m, KxvdaWRITTEN* counts = nullptr)
    {
        std::ostringstream out;
        EXPECT_TRUE(KxVdaWriteStream(KxGlobalIoContext(), m, out, "t.vda", 0, counts).OkP());
        return out.str();
    }
    // Reads text into a fresh model.
    KxvdaREADresult ReadBack(const std::string& text)
    {
        KxResetModelHolder(nullptr);
        back = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
        KxResetModelHolder(back.get());
        std::istringstream in(text);
        KxpendingNAMES names;
        KxvdaREADresult r;
        EXPECT_TRUE(KxVdaReadStream(KxGlobalIoContext(), *back, in, u"back.vda",
                                    static_cast<int64_t>(text.size()), names, r));
        return r;
    }
    KxdbTOPbsplCRV* AddCircle(double r, const char16_t* name = nullptr)
    {
        const double C[3] = {0, 0, 0}, S[3] = {r, 0, 0}, A[3] = {0, 0, 1};
        KxrPTR<KxgeomBSPLcrv> c = KxBsplCircArc(C, S, A, 2 * std::numbers::pi);
        if (c->Dim() == 2)
            c->To3D();
        return new KxdbTOPbsplCRV(c.get(), &model, name);
    }

    KxdbMODEL model{KxDefaultTypeNames()};
    std::unique_ptr<KxdbMODEL> back;
};

TEST_F(VdaWrite, HeaderAndLinesKeepTheirColumns)
{
    // A sender name too long for its line is cut at column 72, so that the header keeps the 21
    // lines it announces.
    KxSetUserName(std::u16string(100, u'x'));
    new KxdbTOPpt(1, 2, 3, &model);
    const std::vector<std::string> lines = SplitLines(Write(model));
    ASSERT_GT(lines.size(), 25u);
    EXPECT_EQ(lines[0].substr(0, 16), "VDA20=HEADER/21 ");
    EXPECT_EQ(lines[22].substr(0, 17), "WHOLE0 = BEGINSET");
    EXPECT_EQ(lines[5].substr(0, 72), "Sender: " + std::string(64, 'x'));
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].size(), 80u) << i;
        EXPECT_EQ(std::stoi(lines[i].substr(72)), static_cast<int>(i) + 1);
    }
    EXPECT_EQ(lines.back().substr(0, 9), "VDA20=END");
}

TEST_F(VdaWrite, SetsGroupsAndNames)
{
    auto* c1 = new KxdbTOPbsplCRV(
        KxBsplLineSeg(std::array<double, 3>{0, 0, 0}.data(), std::array<double, 3>{1, 0, 0}.data(), 1, 3)
            .get(),
        &model);
    auto* c2 = new KxdbTOPbsplCRV(
        KxBsplLineSeg(std::array<double, 3>{0, 0, 0}.data(), std::array<double, 3>{0, 1, 0}.data(), 1, 3)
            .get(),
        &model);
    auto* p = new KxdbTOPpt(1, 2, 3, &model);
    model.GetLayer(u"my layer")->AddMember(p);
    KxrPTR<KxdbGROUP> g(new KxdbGROUP(model.NameTable(), nullptr, 2));
    model.AddGroup(g.get());
    g->AddMember(c1);
    g->AddMember(c2);
    const std::string text = Write(model);
    // The point is on a layer whose name is no element name: its own set, not in WHOLE0.
    EXPECT_NE(text.find("LY1 = BEGINSET"), std::string::npos) << text;
    EXPECT_NE(text.find("GP1 = GROUP/2,CV1,CV2 "), std::string::npos) << text;
    EXPECT_LT(text.find("CV2"), text.find("LY1 = BEGINSET"));
    EXPECT_GT(text.find("PT1 = POINT/1.,2.,3. "), text.find("LY1 = BEGINSET"));
    // Writing again gives the same numbering.
    EXPECT_EQ(Write(model), text);
    const KxvdaREADresult r = ReadBack(text);
    EXPECT_EQ(r.counts[1].inFile, 1u);
    EXPECT_EQ(r.counts[4].inFile, 2u);
    ASSERT_EQ(back->GetGroups().size(), 1u);
    EXPECT_EQ(static_cast<const KxdbGROUP&>(*back->GetGroups().front()).Members().Count(), 2);
    // Every set becomes a layer.
    ASSERT_EQ(back->GetLayers().size(), 2u);
    std::vector<std::u16string> layers;
    for (const auto& l : back->GetLayers())
        layers.push_back(l->Name());
    std::sort(layers.begin(), layers.end());
    EXPECT_EQ(layers, (std::vector<std::u16string>{u"LY1", u"WHOLE0"}));
}

TEST_F(VdaWrite, RationalCurvesAndSurfacesAreWrittenPolynomial)
{
    AddCircle(10.0, u"RING");
    KxrPTR<KxgeomBSPLsrf> cyl(kxprojtest::Cylinder(5, 0, 10));
    new KxdbTOPbsplSRF(cyl.get(), &model);
    KxvdaWRITTEN counts;
    const std::string text = Write(model, &counts);
    EXPECT_EQ(counts.curves, 1);
    EXPECT_EQ(counts.surfaces, 1);
    const KxvdaREADresult r = ReadBack(text);
    ASSERT_EQ(r.newEnts.size(), 2u);
    for (const auto& e : r.newEnts) {
        if (e->TypeCode() == KxdbTypeCurve) {
            const KxgeomBSPLcrv* c = static_cast<KxdbTOPbsplCRV&>(*e).Crv();
            EXPECT_TRUE(c->NonrationalP());
            double worst = 0.0;
            for (int i = 0; i <= 500; ++i) {
                double q[3];
                c->EvalDerivs(c->RangeStart() + (c->RangeEnd() - c->RangeStart()) * i / 500, 0, q, false,
                              false);
                worst = std::max(worst, std::abs(std::hypot(q[0], q[1]) - 10.0));
            }
            // Within the writer's tolerance: the relative accuracy at the curve's size.
            EXPECT_LT(worst, 2 * KxGetTolerances().CompAcc() * 20);
        } else {
            ASSERT_EQ(e->TypeCode(), KxdbTypeSurface);
            const KxgeomBSPLsrf* s = static_cast<KxdbTOPbsplSRF&>(*e).Srf();
            EXPECT_TRUE(s->NonrationalP());
            double q[3];
            s->EvalDerivs(0.3 * s->RangeEnd(0), 0.5 * s->RangeEnd(1), 0, q, nullptr, false);
            EXPECT_NEAR(std::hypot(q[0], q[1]), 5.0, 1e-3);
        }
    }
}

// A model whose unit is undetermined counts in inches, as every other writer takes it.
TEST_F(VdaWrite, InchModelIsWrittenInMillimetres)
{
    for (const bool determined : {true, false}) {
        SCOPED_TRACE(determined ? "inches" : "undetermined");
        KxdbMODEL m;
        if (determined)
            m.SetUnit(KxlenUNIT(KxlenUNIT::kInches));
        new KxdbTOPpt(1, 2, 0, &m);
        auto* line = new KxdbTOPbsplCRV(
            KxBsplLineSeg(std::array<double, 3>{0, 0, 0}.data(), std::array<double, 3>{1, 0, 0}.data(), 1, 3)
                .get(),
            &m);
        (void)line;
        const std::string text = Write(m);
        EXPECT_NE(text.find("PT1 = POINT/25.4,50.8,0. "), std::string::npos) << text;
        // Coordinates scale, parameters do not.
        EXPECT_NE(text.find("CV1 = CURVE/1,0.,1.,2,0.,25.4,0.,0.,0.,0. "), std::string::npos) << text;
    }
}

} // namespace

namespace
{

TEST_F(VdaWrite, FaceWithoutParameterCurvesIsLeftOutWithItsCons)
{
    // A face read with model-space boundaries and not yet prepared: its uses have no
    // parameter-space curves, so neither SURF nor CONS nor FACE is written, but its edges'
    // curves are, and the face is named in a warning.
    const std::string face =
        "X = HEADER / 0\n"
        "SF1 = SURF / 1, 1, 0., 1., 0., 1.,\n 2, 2, 0, 10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0\n"
        "L1 = CURVE / 1, 0., 1., 2, 2, 6, 2, 0, 0, 0\n"
        "L2 = CURVE / 1, 0., 1., 2, 8, 0, 2, 6, 0, 0\n"
        "L3 = CURVE / 1, 0., 1., 2, 8, -6, 8, 0, 0, 0\n"
        "L4 = CURVE / 1, 0., 1., 2, 2, 0, 8, -6, 0, 0\n"
        "K1 = CONS / SF1, L1, 0., 1., 1, 0., 1., 2, .2, .6, .2, 0\n"
        "K2 = CONS / SF1, L2, 0., 1., 1, 0., 1., 2, .8, 0, .2, .6\n"
        "K3 = CONS / SF1, L3, 0., 1., 1, 0., 1., 2, .8, -.6, .8, 0\n"
        "K4 = CONS / SF1, L4, 0., 1., 1, 0., 1., 2, .2, 0, .8, -.6\n"
        "FC1 = FACE / SF1, 1, 4, K1, 0., 1., K2, 0., 1.,\n K3, 0., 1., K4, 0., 1.\n"
        "X = END\n";
    KxGetTransOptions().TrimPrimary = 1;
    const KxvdaREADresult r = ReadBack(face);
    ASSERT_EQ(r.newEnts.size(), 1u);
    KxResetTransOptions();
    KxvdaWRITTEN counts;
    const std::string text = Write(*back, &counts);
    bool pcurves = true;
    for (const auto& e : r.newEnts)
        for (KxdbSHELL* sh : KxBodyShells(static_cast<const KxdbBODY&>(*e)))
            for (KxdbFACE* f : KxShellFaces(*sh))
                for (KxdbLOOP* l : KxFaceLoops(*f))
                    for (KxdbEDGEuse* eu : KxLoopUses(*l))
                        pcurves = pcurves && eu->HasPcurvesP();
    if (pcurves)
        GTEST_SKIP() << "the loop builder gave the uses parameter-space curves";
    EXPECT_EQ(counts.facesLeftOut, 1);
    EXPECT_EQ(counts.surfaces + counts.cons + counts.faces, 0) << text;
    EXPECT_EQ(counts.curves, 4);
    EXPECT_EQ(text.find("SF-1"), std::string::npos);
    bool warned = false;
    for (const auto& l : pane.lines)
        warned = warned || l.find(u"left out") != std::u16string::npos;
    EXPECT_TRUE(warned);
}

// VDA-FS has no entity for facets: a mesh is left out, named in a warning and in the write's
// check list.
TEST_F(VdaWrite, MeshIsLeftOutWithAWarning)
{
    const KxdbPOLYGON* mesh = new KxdbPOLYGON(&model, u"mesh");
    KxvdaWRITTEN counts;
    std::ostringstream out;
    const KxioRESULT r = KxVdaWriteStream(KxGlobalIoContext(), model, out, "t.vda", 0, &counts);
    const std::string text = out.str();
    EXPECT_EQ(counts.points + counts.curves + counts.surfaces + counts.faces, 0) << text;
    bool warned = false;
    for (const auto& l : pane.lines)
        warned = warned ||
                 (l.find(u"polygon mesh") != std::u16string::npos && l.find(u"mesh") != std::u16string::npos);
    EXPECT_TRUE(warned);
    EXPECT_EQ(r.status, KxioSTATUS::WholeWithWarnings);
    ASSERT_EQ(r.checks.size(), 1u);
    EXPECT_EQ(r.checks[0].where, mesh->Label());
    EXPECT_NE(r.checks[0].what.find(u"polygon mesh"), std::u16string::npos);
}

// A face that is a layer's member on its own is written in that layer's set (its edges' CURVE
// records, SURF, CONS and FACE); a body whose only face is on a layer is not written again in
// WHOLE0.
TEST_F(VdaWrite, FacesOnLayersAreWrittenInTheirSets)
{
    Kxtolerances& tol = KxGetTolerances();
    const auto sphereBody = [&](double x) {
        const double c[3] = {x, 0, 0}, d[3] = {0, 0, 1}, r[3] = {1, 0, 0};
        KxrPTR<KxgeomBSPLsrf> srf = KxSphereBsplSrf(c, d, r, 2.0, tol);
        KxrPTR<KxdbFACE> face = KxdbFACE::NewFromSrf(srf.get(), tol, model.NameTable());
        EXPECT_TRUE(face);
        new KxdbBODY(face.get(), &model);
        return face.get();
    };
    KxdbFACE* alone = sphereBody(0.0);
    new KxdbTOPpt(1, 2, 3, &model);
    model.GetLayer(u"SKIN")->AddMember(alone);
    KxvdaWRITTEN counts;
    const std::string text = Write(model, &counts);
    EXPECT_EQ(counts.faces, 1) << text;
    const size_t whole = text.find("WHOLE0 = BEGINSET"), wholeEnd = text.find("WHOLE0 = ENDSET");
    const size_t skin = text.find("SKIN = BEGINSET"), skinEnd = text.find("SKIN = ENDSET");
    ASSERT_NE(whole, std::string::npos) << text;
    ASSERT_NE(skin, std::string::npos) << text;
    ASSERT_NE(skinEnd, std::string::npos) << text;
    const size_t fc = text.find(" = FACE/");
    ASSERT_NE(fc, std::string::npos) << text;
    EXPECT_GT(fc, skin);
    EXPECT_LT(fc, skinEnd);
    EXPECT_LT(text.find("PT1 = POINT/"), wholeEnd);
    // Read back: the face comes back once.
    const KxvdaREADresult r = ReadBack(text);
    size_t bodies = 0;
    for (const auto& e : r.newEnts)
        bodies += e->TypeCode() == KxdbTypeBody;
    EXPECT_EQ(bodies, 1u);
}

// Two placements of one part whose body lies on a layer: each placement is written once, in the
// layer's set, and the definition is not written again unplaced.
TEST_F(VdaWrite, PlacedPartsOnALayerAreWrittenOnceInItsSet)
{
    Kxtolerances& tol = KxGetTolerances();
    const double c[3] = {0, 0, 0}, d[3] = {0, 0, 1}, r[3] = {1, 0, 0};
    KxrPTR<KxgeomBSPLsrf> srf = KxSphereBsplSrf(c, d, r, 2.0, tol);
    KxrPTR<KxdbFACE> face = KxdbFACE::NewFromSrf(srf.get(), tol, model.NameTable());
    ASSERT_TRUE(face);
    auto* part = new KxdbBODY(face.get(), &model);
    model.GetLayer(u"PARTS")->AddMember(part);
    KxrPTR<KxdbINSTgroup> group(new KxdbINSTgroup(model.NameTable(), u"P"));
    group->AddEnt(part);
    model.ReleaseEnt(part);
    const double places[2][3] = {{10, 0, 0}, {0, 10, 0}};
    for (const auto& at : places)
        (new KxdbINSTANCE(group.get(), &model, nullptr))->TransformLocal(KxviewMATRIX(at[0], at[1], at[2]));
    new KxdbTOPpt(1, 2, 3, &model);

    KxvdaWRITTEN counts;
    const std::string text = Write(model, &counts);
    EXPECT_EQ(counts.faces, 2) << text;
    const size_t set = text.find("PARTS = BEGINSET"), setEnd = text.find("PARTS = ENDSET");
    ASSERT_NE(set, std::string::npos) << text;
    ASSERT_NE(setEnd, std::string::npos) << text;
    // The set holds the written faces and no others.
    size_t inSet = 0, all = 0;
    for (size_t at = text.find(" = FACE/"); at != std::string::npos; at = text.find(" = FACE/", at + 1)) {
        ++all;
        inSet += at > set && at < setEnd;
    }
    EXPECT_EQ(all, 2u) << text;
    EXPECT_EQ(inSet, 2u) << text;
    EXPECT_LT(text.find("PT1 = POINT/"), text.find("WHOLE0 = ENDSET"));

    // Read back: two bodies where the placements put them, both on the layer.
    const KxvdaREADresult back1 = ReadBack(text);
    std::vector<std::array<double, 2>> centres;
    for (const auto& e : back1.newEnts) {
        if (e->TypeCode() != KxdbTypeBody)
            continue;
        KxgeomBOX box;
        KxMergeEntBox(e.get(), true, box);
        double m[3];
        box.Centre(m);
        centres.push_back({std::round(m[0]), std::round(m[1])});
    }
    std::sort(centres.begin(), centres.end());
    EXPECT_EQ(centres, (std::vector<std::array<double, 2>>{{0, 10}, {10, 0}}));
    const Kxlayer* layer = nullptr;
    for (const auto& l : back->GetLayers())
        if (l->Name() == u"PARTS")
            layer = l.get();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Members().size(), 2u);
}

// A placed body on no layer with one of its faces on a layer: the other face is written where
// the placement stands, the face on the layer, placed, in that layer's set; nothing twice.
TEST_F(VdaWrite, FacesOfAPlacedBodyOnALayerGoToItsSet)
{
    Kxtolerances& tol = KxGetTolerances();
    auto* part = new KxdbBODY(&model);
    KxrPTR<KxdbSHELL> shell(new KxdbSHELL(model.NameTable(), nullptr, KxdbSHELL::kOpen));
    part->AddShell(shell.get());
    std::vector<KxrPTR<KxdbFACE>> faces;
    for (const double x : {0.0, 5.0}) {
        const double c[3] = {x, 0, 0}, d[3] = {0, 0, 1}, r[3] = {1, 0, 0};
        KxrPTR<KxgeomBSPLsrf> srf = KxSphereBsplSrf(c, d, r, 2.0, tol);
        faces.push_back(KxdbFACE::NewFromSrf(srf.get(), tol, model.NameTable()));
        ASSERT_TRUE(faces.back());
        shell->AddFace(faces.back().get(), false);
    }
    model.GetLayer(u"SKIN")->AddMember(faces.back().get());
    KxrPTR<KxdbINSTgroup> group(new KxdbINSTgroup(model.NameTable(), u"P"));
    group->AddEnt(part);
    model.ReleaseEnt(part);
    for (const double y : {10.0, 20.0})
        (new KxdbINSTANCE(group.get(), &model, nullptr))->TransformLocal(KxviewMATRIX(0, y, 0));

    KxvdaWRITTEN counts;
    const std::string text = Write(model, &counts);
    EXPECT_EQ(counts.faces, 4) << text;
    const size_t whole = text.find("WHOLE0 = BEGINSET"), skin = text.find("SKIN = BEGINSET");
    const size_t skinEnd = text.find("SKIN = ENDSET");
    ASSERT_NE(skin, std::string::npos) << text;
    ASSERT_NE(skinEnd, std::string::npos) << text;
    size_t inSkin = 0, inWhole = 0;
    for (size_t at = text.find(" = FACE/"); at != std::string::npos; at = text.find(" = FACE/", at + 1)) {
        inSkin += at > skin && at < skinEnd;
        inWhole += at > whole && at < skin;
    }
    EXPECT_EQ(inSkin, 2u) << text;
    EXPECT_EQ(inWhole, 2u) << text;
    const KxvdaREADresult r = ReadBack(text);
    size_t bodies = 0;
    for (const auto& e : r.newEnts)
        bodies += e->TypeCode() == KxdbTypeBody;
    EXPECT_EQ(bodies, 4u);
}

TEST_F(VdaWrite, ReplacementBeyondItsToleranceWarns)
{
    // The smallest control-point limit refuses the refinement: the first interpolation stands,
    // beyond the tolerance, and the writer says so.
    KxGetTransOptions().MaxCtlPtsOut = 100;
    KxGetTolerances().PushCompAcc(1e-9);
    AddCircle(10.0);
    KxvdaWRITTEN counts;
    Write(model, &counts);
    KxGetTolerances().PopCompAcc();
    EXPECT_EQ(counts.curves, 1);
    bool warned = false;
    for (const auto& l : pane.lines)
        warned = warned || l.find(u"beyond its tolerance within the control-point limit (-max_num_ctlpts)") !=
                               std::u16string::npos;
    EXPECT_TRUE(warned);
}

// A square tube about z, closed in u (0 to 4, one flat side of 2 x 3 a span), and its faces.
const char* const kTubeSurf = "SF1 = SURF/4,1,0.,1.,2.,3.,4.,0.,1.,2,2,1.,0.,0.,0.,-1.,2.,\n"
                              "0.,0.,0.,0.,3.,0.,2,2,1.,-2.,0.,0.,1.,0.,0.,0.,0.,0.,3.,0.,\n"
                              "2,2,-1.,0.,0.,0.,1.,-2.,0.,0.,0.,0.,3.,0.,2,2,-1.,2.,0.,0.,\n"
                              "-1.,0.,0.,0.,0.,0.,3.,0.\n";
// All round the tube, bounded by the rims and a seam edge at u = 0.
const char* const kTubeWhole = "CV1 = CURVE/4,0.,1.,2.,3.,4.,2,1.,0.,-1.,2.,0.,0.,2,1.,-2.,\n"
                               "1.,0.,0.,0.,2,-1.,0.,1.,-2.,0.,0.,2,-1.,2.,-1.,0.,0.,0.\n"
                               "CN1 = CONS/SF1,CV1,0.,4.,4,0.,1.,2.,3.,4.,2,0.,1.,0.,0.,2,\n"
                               "1.,1.,0.,0.,2,2.,1.,0.,0.,2,3.,1.,0.,0.\n"
                               "CV2 = CURVE/1,0.,1.,2,1.,0.,-1.,0.,0.,3.\n"
                               "CN2 = CONS/SF1,CV2,0.,1.,1,0.,1.,2,4.,0.,0.,1.\n"
                               "CV3 = CURVE/4,0.,1.,2.,3.,4.,2,1.,-2.,-1.,0.,3.,0.,2,-1.,\n"
                               "0.,-1.,2.,3.,0.,2,-1.,2.,1.,0.,3.,0.,2,1.,0.,1.,-2.,3.,0.\n"
                               "CN3 = CONS/SF1,CV3,0.,4.,4,0.,1.,2.,3.,4.,2,4.,-1.,1.,0.,2,\n"
                               "3.,-1.,1.,0.,2,2.,-1.,1.,0.,2,1.,-1.,1.,0.\n"
                               "CV4 = CURVE/1,0.,1.,2,1.,0.,-1.,0.,3.,-3.\n"
                               "CN4 = CONS/SF1,CV4,0.,1.,1,0.,1.,2,0.,0.,1.,-1.\n"
                               "FC1 = FACE/SF1,1,4,CN1,0.,4.,CN2,0.,1.,CN3,0.,4.,CN4,0.,1.\n";
// Two sides of the tube, from u = 1 to u = 3.
const char* const kTubeStrip = "CV1 = CURVE/2,0.,1.,2.,2,1.,-2.,1.,0.,0.,0.,2,-1.,0.,1.,\n"
                               "-2.,0.,0.\n"
                               "CN1 = CONS/SF1,CV1,0.,2.,2,0.,1.,2.,2,1.,1.,0.,0.,2,2.,1.,\n"
                               "0.,0.\n"
                               "CV2 = CURVE/1,0.,1.,2,-1.,0.,-1.,0.,0.,3.\n"
                               "CN2 = CONS/SF1,CV2,0.,1.,1,0.,1.,2,3.,0.,0.,1.\n"
                               "CV3 = CURVE/2,0.,1.,2.,2,-1.,0.,-1.,2.,3.,0.,2,-1.,2.,1.,\n"
                               "0.,3.,0.\n"
                               "CN3 = CONS/SF1,CV3,0.,2.,2,0.,1.,2.,2,3.,-1.,1.,0.,2,2.,\n"
                               "-1.,1.,0.\n"
                               "CV4 = CURVE/1,0.,1.,2,1.,0.,1.,0.,3.,-3.\n"
                               "CN4 = CONS/SF1,CV4,0.,1.,1,0.,1.,2,1.,0.,1.,-1.\n"
                               "FC1 = FACE/SF1,1,4,CN1,0.,2.,CN2,0.,1.,CN3,0.,2.,CN4,0.,1.\n";

struct SEAMcase {
    const char* name;
    const char* face; // the face's records on kTubeSurf
    double seam;      // where the surface's seam is moved to
    double area;      // the face's area
};

// A face on a closed surface whose own seam lies inside the face: its boundaries cross the
// surface's seam, their pcurves jumping by a turn from one use to the next. The face is written
// with the surface's seam moved where no boundary runs and comes back whole, its area kept.
TEST_F(VdaWrite, FaceAcrossTheSeamOfAClosedSurfaceIsWrittenWhole)
{
    const SEAMcase cases[] = {
        {"whole turn, surface seam half way round", kTubeWhole, 2.0, 24.0},
        {"whole turn, surface seam inside a side", kTubeWhole, 0.5, 24.0},
        {"whole turn, surface seam a side short", kTubeWhole, 3.0, 24.0},
        {"two sides, surface seam between them", kTubeStrip, 2.0, 12.0},
        {"two sides, surface seam inside one", kTubeStrip, 1.5, 12.0},
    };
    for (const SEAMcase& c : cases) {
        SCOPED_TRACE(c.name);
        const KxvdaREADresult r =
            ReadBack(std::string("X = HEADER / 0\n") + kTubeSurf + c.face + "X = END\n");
        ASSERT_EQ(r.newEnts.size(), 1u);
        auto& body = static_cast<KxdbBODY&>(*r.newEnts.front());
        KxdbFACE* face = KxBodyFaces(body).front();
        // The surface's seam moves to c.seam; the boundaries stay where they are on the tube, so
        // pcurves before the new seam move a turn on.
        KxrPTR<KxgeomBSPLsrf> moved = face->GetSurface()->MoveSeam(1, c.seam);
        ASSERT_TRUE(moved);
        face->SetSurface(moved.get());
        for (KxdbLOOP* l : KxFaceLoops(*face))
            for (KxdbEDGEuse* eu : KxLoopUses(*l))
                for (int32_t k = 0; k < eu->PcurveCount(); ++k) {
                    KxgeomBSPLcrv* pc = eu->Pcurves().NodeAt(k)->item;
                    double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
                    pc->EvalDerivs(pc->RangeStart(), 0, a, false, false);
                    pc->EvalDerivs(pc->RangeEnd(), 0, b, true, false);
                    if (0.5 * (a[0] + b[0]) >= c.seam)
                        continue;
                    for (int i = 0; i <= pc->Knots().n; ++i)
                        pc->Ctlpts()[static_cast<size_t>(i) * static_cast<size_t>(pc->Stride())] += 4.0;
                    pc->ClearCaches(true);
                }
        KxvdaWRITTEN counts;
        const std::string text = Write(*back, &counts);
        EXPECT_EQ(counts.facesLeftOut, 0);
        const KxvdaREADresult again = ReadBack(text);
        ASSERT_EQ(again.newEnts.size(), 1u) << text;
        auto& written = static_cast<KxdbBODY&>(*again.newEnts.front());
        ASSERT_EQ(written.FaceCount(), 1) << text;
        Kxtolerances tol;
        const KxintegMESH mesh(written, tol);
        double area = 0.0;
        KxFaceIntegral(*KxBodyFaces(written).front(), 4.0, nullptr, 0, &area, mesh, tol);
        EXPECT_NEAR(area, c.area, 1e-6 * c.area) << text;
    }
}

} // namespace
