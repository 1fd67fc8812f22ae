// The STL files of the corpus made indexed and welded: the facets kept are those whose three
// corners differ, and the open and over-used edges are those an independent count over the
// files' coordinates gives once equal corners are one point and those facets are left out (the
// spider's 56 facets with a repeated corner are what makes its edges look over-used when they
// are counted too); the welded copy refuses exactly the files with over-used edges.
#include "translators/stl/KxstlLN.h"
#include "translators/stl/KxstlREAD.h"
#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "platform/tests/KxcorpusDIR.h"
#include "tessellation/KxidxMESH.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{

struct WeldCase {
    const char* file;
    int32_t facets;
    int32_t open;
    bool overUsed;
};

TEST(KxstlWELD, CorpusMeshesWeldAsTheirCoordinatesSay)
{
    const WeldCase cases[] = {
        {"assimp_Spider_ascii.stl", 1368 - 56, 72, false},
        {"assimp_Spider_binary.stl", 1368 - 56, 72, false},
        {"assimp_sphereWithHole.stl", 285, 9, false},
        {"assimp_triangle_with_two_solids.stl", 2, 6, false},
        {"occt_shape.stl", 494, 0, false},
    };
    KX_REQUIRE_CORPUS("stl");
    std::ostringstream quiet;
    KxmsgSTREAM stream(&quiet);
    const KxmsgREDIRECT to(&stream);
    for (const WeldCase& c : cases) {
        SCOPED_TRACE(c.file);
        KxdbMODEL model(KxDefaultTypeNames());
        bool empty = true;
        KxdbPOLYGON* mesh =
            KxStlReadMesh(KxGlobalIoContext(), model,
                          KxUtf8ToU16(KxCorpusPath(std::string("stl/") + c.file).string()), empty);
        ASSERT_NE(mesh, nullptr);
        ASSERT_FALSE(mesh->IndexedP());
        KxidxFACETS idx;
        KxIdxFromRecords(idx, mesh->FacetRecs());
        EXPECT_EQ(idx.Count(), c.facets);
        EXPECT_EQ(idx.OpenEdgeCount(), c.open);
        EXPECT_EQ(KxIdxManifoldEdgesP(idx), !c.overUsed);
        std::unique_ptr<KxidxFACETS> w = KxIdxWeldedCopy(idx, 1e-12);
        EXPECT_EQ(w == nullptr, c.overUsed);
        if (w) {
            EXPECT_EQ(w->Count(), c.facets);
            EXPECT_EQ(w->OpenEdgeCount(), c.open);
        }
    }
}

} // namespace
