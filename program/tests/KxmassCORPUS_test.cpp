// The volume and centroid measures of real solids against an independent peer's: each corpus
// STEP file is read as the batch translator reads it, every body placed through its assemblies,
// and the one pass of the volume and centroid measures run over all of them, on the thread pool
// and on one thread. The figures were taken outside the build with Open CASCADE 7.6 (Debian's
// occt-draw: "stepread FILE a *" then "vprops a_1 1e-7", which prints six significant digits).
#include <gtest/gtest.h>

#include "platform/tests/KxcorpusDIR.h"

#include "app/KxbatchRUN.h"
#include "foundation/KxthreadPOOL.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "measure/KxmassPROPS.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"
#include "platform/KxwideTEXT.h"
#include "program/KxfileREGISTRY.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct PeerVOLUME {
    const char* file;
    const char* source;
    double volume;
    double centroid[3];
};

constexpr const char* kOcct = "Open CASCADE 7.6 vprops, 1e-7";

const PeerVOLUME kRows[] = {
    {"step/occt_screw.step", kOcct, 3788.27, {-17.8981, -0.826298, -11.1583}},
    {"step/calculix_halter.stp", kOcct, 432180, {-25.012, 177.773, -27.6984}},
    {"step/gmsh_component8.step", kOcct, 18384.5, {7.33034e-06, 172.863, -2.36612e-06}},
    {"step/kicad_TO-220-3_Vertical.step", kOcct, 486.762, {2.54, 1.10968, 8.8603}},
    {"step/occt_linkrods.step", kOcct, 3.84701, {5.2587, 3.22085, 0.991126}},
    {"step/adapy_Ventilator.stp", kOcct, 30939.4, {1.09484e-05, -0.000103101, 3.28168}},
};

// Every body of the entities, placed along its instances.
struct Placed {
    std::vector<KxmassITEM> items;
    std::vector<std::unique_ptr<KxviewMATRIX>> xfs;

    void Add(KxdbTOPent& e, KxdrawPATH& path, int depth)
    {
        if (depth > 50)
            return;
        if (e.TypeCode() == KxdbTypeBody) {
            xfs.push_back(KxPathXform(KxdrawPATH::IfNotEmpty(&path)));
            items.push_back({&e, xfs.back().get()});
        } else if (e.TypeCode() == KxdbTypeInstance) {
            auto& inst = static_cast<KxdbINSTANCE&>(e);
            KxgroupVISIT visit(inst.Group());
            if (!visit.Group())
                return;
            path.Push(&inst);
            for (const auto& m : visit.Group()->Members())
                Add(*m, path, depth + 1);
            path.PopLast();
        }
    }
};

TEST(MassCorpus, VolumesAndCentroidsAgreeWithThePeer)
{
    KX_REQUIRE_CORPUS("step");
    KxInstallProgramHooks();
    for (const PeerVOLUME& row : kRows) {
        SCOPED_TRACE(std::string(row.file) + " (" + row.source + ")");
        KxdbMODEL model(KxDefaultTypeNames());
        std::vector<KxrPTR<KxdbTOPent>> ents;
        ASSERT_TRUE(KxReadGaveModelP(
            KxReadBatchInput(model, KxUtf8ToU16(KxCorpusPath(row.file).string()), {}, &ents)));
        Placed placed;
        for (const KxrPTR<KxdbTOPent>& e : ents) {
            KxdrawPATH path;
            placed.Add(*e, path, 0);
        }
        ASSERT_FALSE(placed.items.empty());
        // At the accuracy a user gets (computational accuracy 8e-5 x size³). The exact face
        // integrals are not tighter than about 1.5e-4 of the volume (linkrods, where the faces'
        // boundary strips leave the sum of the normals of its 37 faces a little off zero, so the
        // reference point moves the volume by that much): the comparison allows 5e-4.
        const Kxtolerances tol = KxGetTolerances();
        const KxmassSUMS s = KxMassIntegrate(placed.items, 4, tol);
        double c[3];
        ASSERT_TRUE(KxMassCentroid(s, c));
        EXPECT_NEAR(KxMassVolume(s), row.volume, 5e-4 * row.volume);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(c[k], row.centroid[k], 5e-4 * s.size) << k;
        EXPECT_FALSE(KxMassInsideOutP(s));
        // One thread gives the same sums.
        const KxmassSUMS serial = KxMassIntegrate(placed.items, 4, tol, nullptr, nullptr, false);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(serial.sums[k], s.sums[k], 1e-9 * std::max(1.0, std::fabs(s.sums[k]))) << k;
    }
}

} // namespace
