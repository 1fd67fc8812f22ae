// Hole filling on real solids: every hole the finder lists in each body is filled in turn, and
// after each fill the body must be as sound as before it: no more one-sided or over-used edges,
// no edge that its two faces run the same way, no more faces whose loops cross; a fill that
// fails leaves the body as it was. The counts of holes found and filled are today's. Each hole
// is also filled alone in a fresh read, and all of them together: a fill the check refuses is
// undone with its message.
#include <gtest/gtest.h>

#include "platform/tests/KxcorpusDIR.h"

#include "app/KxbatchRUN.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "holes/KxholeFILL.h"
#include "holes/KxholeFIND.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "platform/KxwideTEXT.h"
#include "program/KxfileREGISTRY.h"

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

struct BodySTATE {
    int faces = 0, oneSided = 0, overUsed = 0, unoriented = 0, crossing = 0;
    std::vector<int> signature; // per face: -1, then the use count of each loop
};

BodySTATE StateOf(KxdbBODY& body)
{
    BodySTATE s;
    std::map<const KxdbEDGE*, int> uses;
    KxtopoWALK walk(body);
    while (KxdbFACE* f = walk.NextFace()) {
        ++s.faces;
        s.crossing += KxFaceLoopsCrossP(*f);
        s.signature.push_back(-1);
        for (KxdbLOOP* l : KxFaceLoops(*f))
            s.signature.push_back(l->EuCount());
        KxtopoWALK fw(*f);
        while (KxdbEDGEuse* g = fw.NextEu()) {
            if (g->DegenerateP() || !g->GetEdge())
                continue;
            ++uses[g->GetEdge()];
            const KxdbEDGEuse* h = g->GetPartner();
            if (h && h != g && h->GetFace() && !g->GetEdge()->SeamP() && g->FaceSense() == h->FaceSense())
                ++s.unoriented;
        }
    }
    for (const auto& [e, n] : uses) {
        s.oneSided += n == 1;
        s.overUsed += n > 2;
    }
    return s;
}

struct FillROW {
    const char* file;
    int holes;  // found in all bodies (every kind, any direction)
    int filled; // filled one after the other in the finder's order
};

const FillROW kRows[] = {
    {"sat/cadex_transmissionhousing1.sat", 19, 15},
    {"step/cadex_nist_ctc_02_asme1_ap242-1.stp", 84, 84},
    {"sat/cubitcalculix_knuckle.sat", 3, 3},
    {"step/occt_linkrods.step", 2, 2},
    {"step/kicad_AMASS_XT60-M_1x02_P7.2mm_Vertical.step", 6, 4},
    {"step/kicad_TO-220-3_Vertical.step", 1, 1},
    {"step/adapy_Ventilator.stp", 2, 1},
};

std::vector<KxdbBODY*> ReadBodies(KxdbMODEL& model, const char* file)
{
    std::vector<KxdbBODY*> bodies;
    if (!KxReadGaveModelP(KxReadBatchInput(model, KxUtf8ToU16(KxCorpusPath(file).string()))))
        return bodies;
    KxdbMODELiter it(model);
    while (KxdbTOPent* e = it.Next())
        if (e->TypeCode() == KxdbTypeBody)
            bodies.push_back(static_cast<KxdbBODY*>(e));
    return bodies;
}

// The body's holes in the finder's order: every kind, any direction.
std::vector<std::unique_ptr<Kxahole>> AllHoles(KxdbBODY& body, Kxtolerances& tol)
{
    std::vector<std::unique_ptr<Kxahole>> holes;
    KxBodyFindHoles(body, holes, true, tol, false);
    KxholeOPTIONS all;
    all.mode = KxholeOPTIONS::kAll;
    all.zAxisOnly = false;
    KxFilterHoles(holes, all, false, tol);
    return holes;
}

// Fills the hole: -1 when it stands, and then the body is as sound as before and has fewer
// faces; otherwise the body is as it was.
int FillAndCompare(KxdbBODY& body, Kxahole& hole, Kxtolerances& tol)
{
    const BodySTATE before = StateOf(body);
    const int result = hole.Fill(tol);
    const BodySTATE after = StateOf(body);
    if (result != -1) {
        EXPECT_EQ(after.signature, before.signature) << "a failed fill leaves the body";
        return result;
    }
    EXPECT_LT(after.faces, before.faces);
    EXPECT_LE(after.oneSided, before.oneSided);
    EXPECT_LE(after.overUsed, before.overUsed);
    EXPECT_LE(after.unoriented, before.unoriented);
    EXPECT_LE(after.crossing, before.crossing);
    return result;
}

TEST(HoleFillCorpus, EveryFillLeavesTheBodyAsSoundAsBefore)
{
    KX_REQUIRE_CORPUS("step");
    KxInstallProgramHooks();
    for (const FillROW& row : kRows) {
        SCOPED_TRACE(row.file);
        KxdbMODEL model(KxDefaultTypeNames());
        const std::vector<KxdbBODY*> bodies = ReadBodies(model, row.file);
        ASSERT_FALSE(bodies.empty());
        int found = 0, filled = 0;
        for (KxdbBODY* body : bodies) {
            Kxtolerances& tol = KxGetTolerances();
            std::vector<std::unique_ptr<Kxahole>> holes = AllHoles(*body, tol);
            found += int(holes.size());
            for (size_t k = 0; k < holes.size(); ++k) {
                if (!holes[k]->selected)
                    continue;
                SCOPED_TRACE("hole " + std::to_string(k + 1));
                filled += FillAndCompare(*body, *holes[k], tol) == -1;
            }
            KxClearHoleTags(*body);
        }
        EXPECT_EQ(found, row.holes);
        EXPECT_EQ(filled, row.filled);
    }
}

// One body's holes filled each alone (a fresh read for each) and all together in the finder's
// order. refused: the holes (counted from 1 in the finder's order) whose fill alone the check
// undoes with its message; every other one stands. An independent checker (Open CASCADE's
// checkshape) finds the body written after each fill that stands valid.
struct AloneROW {
    const char* file;
    int holes;
    std::vector<int> refused;
    int filledTogether;
};

const AloneROW kAloneRows[] = {
    // A hole whose far end meets two plane faces, a cylinder and a flat spline face: the bridge
    // to the spline face would run along the edge the plane face already has there, leaving a
    // face between two edges on one line.
    {"step/occtdata_bug27453_165-174_piattello.stp", 27, {27}, 26},
    {"step/occt_linkrods.step", 2, {}, 2},
};

class HoleFillAlone : public ::testing::Test
{
  protected:
    void SetUp() override { KxGetMsgStream() = KxmsgSTREAM(&text); }
    void TearDown() override { KxResetMsgStream(); }
    std::ostringstream text;
};

TEST_F(HoleFillAlone, EachHoleFilledAloneAndAllTogetherStandsOrIsUndoneWithTheMessage)
{
    KX_REQUIRE_CORPUS("step");
    KxInstallProgramHooks();
    const std::string undone = "穴のフィルを取り消しました: ";
    for (const AloneROW& row : kAloneRows) {
        SCOPED_TRACE(row.file);
        Kxtolerances& tol = KxGetTolerances();
        for (int k = 1; k <= row.holes; ++k) {
            SCOPED_TRACE("hole " + std::to_string(k) + " alone");
            KxdbMODEL model(KxDefaultTypeNames());
            const std::vector<KxdbBODY*> bodies = ReadBodies(model, row.file);
            ASSERT_EQ(bodies.size(), 1u);
            std::vector<std::unique_ptr<Kxahole>> holes = AllHoles(*bodies[0], tol);
            ASSERT_EQ(int(holes.size()), row.holes);
            text.str("");
            const int result = FillAndCompare(*bodies[0], *holes[size_t(k - 1)], tol);
            const bool refused = std::find(row.refused.begin(), row.refused.end(), k) != row.refused.end();
            EXPECT_EQ(result != -1, refused);
            EXPECT_EQ(text.str().find(undone) != std::string::npos, refused) << text.str();
            KxClearHoleTags(*bodies[0]);
        }
        SCOPED_TRACE("all together");
        KxdbMODEL model(KxDefaultTypeNames());
        const std::vector<KxdbBODY*> bodies = ReadBodies(model, row.file);
        ASSERT_EQ(bodies.size(), 1u);
        std::vector<std::unique_ptr<Kxahole>> holes = AllHoles(*bodies[0], tol);
        int filled = 0;
        for (size_t k = 0; k < holes.size(); ++k)
            if (holes[k]->selected) {
                SCOPED_TRACE("hole " + std::to_string(k + 1));
                filled += FillAndCompare(*bodies[0], *holes[k], tol) == -1;
            }
        EXPECT_EQ(filled, row.filledTogether);
        KxClearHoleTags(*bodies[0]);
    }
}

} // namespace
