// Hole filling on real solids: every hole the finder lists in each body is filled in turn, and
// after each fill the body must be as sound as before it: no more one-sided or over-used edges,
// no edge that its two faces run the same way, no more faces whose loops cross; a fill that
// fails leaves the body as it was. The counts of holes found and filled are today's.
#include <gtest/gtest.h>

#include "platform/tests/KxcorpusDIR.h"

#include "app/KxbatchRUN.h"
#include "foundation/Kxtolerances.h"
#include "holes/KxholeFILL.h"
#include "holes/KxholeFIND.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "platform/KxwideTEXT.h"
#include "program/KxfileREGISTRY.h"

#include <map>
#include <memory>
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

TEST(HoleFillCorpus, EveryFillLeavesTheBodyAsSoundAsBefore)
{
    KX_REQUIRE_CORPUS("step");
    KxInstallProgramHooks();
    for (const FillROW& row : kRows) {
        SCOPED_TRACE(row.file);
        KxdbMODEL model(KxDefaultTypeNames());
        ASSERT_TRUE(KxReadGaveModelP(KxReadBatchInput(model, KxUtf8ToU16(KxCorpusPath(row.file).string()))));
        std::vector<KxdbBODY*> bodies;
        KxdbMODELiter it(model);
        while (KxdbTOPent* e = it.Next())
            if (e->TypeCode() == KxdbTypeBody)
                bodies.push_back(static_cast<KxdbBODY*>(e));
        int found = 0, filled = 0;
        for (KxdbBODY* body : bodies) {
            Kxtolerances& tol = KxGetTolerances();
            std::vector<std::unique_ptr<Kxahole>> holes;
            KxBodyFindHoles(*body, holes, true, tol, false);
            KxholeOPTIONS all;
            all.mode = KxholeOPTIONS::kAll;
            all.zAxisOnly = false;
            KxFilterHoles(holes, all, false, tol);
            found += int(holes.size());
            for (size_t k = 0; k < holes.size(); ++k) {
                if (!holes[k]->selected)
                    continue;
                SCOPED_TRACE("hole " + std::to_string(k + 1));
                const BodySTATE before = StateOf(*body);
                const int result = holes[k]->Fill(tol);
                const BodySTATE after = StateOf(*body);
                if (result != -1) {
                    EXPECT_EQ(after.signature, before.signature) << "a failed fill leaves the body";
                    continue;
                }
                ++filled;
                EXPECT_LT(after.faces, before.faces);
                EXPECT_LE(after.oneSided, before.oneSided);
                EXPECT_LE(after.overUsed, before.overUsed);
                EXPECT_LE(after.unoriented, before.unoriented);
                EXPECT_LE(after.crossing, before.crossing);
            }
            KxClearHoleTags(*body);
        }
        EXPECT_EQ(found, row.holes);
        EXPECT_EQ(filled, row.filled);
    }
}

} // namespace
