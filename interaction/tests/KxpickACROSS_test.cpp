// A point pick on a face whose ray leaves the face (or passes beside it) goes on across the face's
// edges into the neighbouring face; a ray that meets the face keeps its point there. Two unit
// squares folded along x = 1: A in z = 0, B in x = 1.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display/KxentDRAW.h"
#include "display/KxmouseVIEW.h"
#include "foundation/KxmsgSTREAM.h"
#include "interaction/Kxoper.h"
#include "interaction/KxpickGEOM.h"
#include "interaction/KxpickMETHODS.h"
#include "interaction/KxpickPOINT.h"
#include "model/KxdbTYPES.h"
#include "model/KxdispSTATE.h"
#include "model/tests/KxtestBREP.h"

namespace
{

class FacePointOPER : public Kxoper
{
  public:
    FacePointOPER() : Kxoper(61204, 1)
    {
        auto* m = new KxpickpntMETHOD(3, u"");
        m->selTypes = {KxdbTypeFace, 0};
        AddMethod(m);
    }
    bool Execute() override { return false; }
};

class PickAcross : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        KxoperMANAGER::Reset();
        KxResetViewState();
        KxResetMsgStream();
        KxResetModelHolder(&fold.model);
    }
    void TearDown() override
    {
        KxoperMANAGER::Reset();
        KxResetModelHolder(nullptr);
        KxResetMsgStream();
        KxResetViewState();
    }
    kxtest::Fold fold;
};

struct AcrossCASE {
    const char* name;
    double rayPoint[3], rayDir[3];
    bool onB;           // the point lies on the neighbouring face
    double point[3];    // where
    bool picked = true; // false: no point at all (no face could take the ray)
};

TEST_F(PickAcross, APointPickOnAFaceContinuesIntoTheNeighbourItsRayMeets)
{
    const AcrossCASE cases[] = {
        {"the ray meets the picked face", {0.5, 0.5, 2.0}, {0, 0, -1}, false, {0.5, 0.5, 0.0}},
        // Through the fold edge: both faces hold the hit; the picked one keeps it.
        {"the ray meets the fold edge", {2.0, 0.5, 1.0}, {-1, 0, -1}, false, {1.0, 0.5, 0.0}},
        {"the ray meets the face behind the neighbour", {2.0, 0.5, 1.5}, {-1, 0, -1}, false, {0.5, 0.5, 0.0}},
        // Beside the picked face: its plane is met beyond the fold edge, the neighbour is met.
        {"the ray misses the face and meets the neighbour",
         {-2.0, 0.5, 2.0},
         {1, 0, -0.5},
         true,
         {1.0, 0.5, 0.5}},
        {"the ray misses the face high on the neighbour",
         {-1.0, 0.3, 2.8},
         {1, 0, -1},
         true,
         {1.0, 0.3, 0.8}},
        // Beside the picked face beyond a free edge: the walk stops on that edge.
        {"the ray misses the face beyond a free edge", {-1.0, 0.5, 2.0}, {0, 0, -1}, false, {0.0, 0.5, 0.0}},
        // The picked face's surface is met farther than a search on it may step (twice its
        // parameter range): no face is projected onto and there is no point.
        {"the ray meets the face's surface far beyond it",
         {-2.0, 0.5, 1.0},
         {1, 0, -0.2},
         false,
         {0, 0, 0},
         false},
        // Parallel to both faces: neither surface holds a point of the ray.
        {"the ray runs beside both faces", {-1.0, 0.5, 0.5}, {0, 1, 0}, false, {0, 0, 0}, false},
    };
    for (const AcrossCASE& c : cases) {
        SCOPED_TRACE(c.name);
        KxoperMANAGER::Reset();
        KxoperMANAGER& mgr = KxoperMANAGER::theManager();
        auto op = std::make_unique<FacePointOPER>();
        FacePointOPER* running = op.get();
        mgr.Start(std::move(op));
        std::vector<KxpickHIT> hits(1);
        hits[0].entity = fold.a.get();
        hits[0].path.reset(new KxdrawPATH);
        const double n =
            std::sqrt(c.rayDir[0] * c.rayDir[0] + c.rayDir[1] * c.rayDir[1] + c.rayDir[2] * c.rayDir[2]);
        const double dir[3] = {c.rayDir[0] / n, c.rayDir[1] / n, c.rayDir[2] / n};
        const bool picked = mgr.PickPointHits(std::move(hits), c.rayPoint, dir);
        ASSERT_EQ(picked, c.picked);
        if (!picked) {
            EXPECT_TRUE(running->Items(0).empty());
            continue;
        }
        ASSERT_EQ(running->Items(0).size(), 1u);
        auto& item = static_cast<KxpickFACEpt&>(*running->Items(0)[0]);
        EXPECT_EQ(item.Entity(), fold.a.get()) << "the item keeps the picked face";
        EXPECT_EQ(item.pointFace.get(), c.onB ? fold.b.get() : fold.a.get());
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(item.point[k], c.point[k], 1e-6);
        // The surface point at the item's parameters is the point: the pick's geometry (normals,
        // tangent planes) reads the face the point lies on.
        KxpickGEOM g;
        ASSERT_TRUE(KxPickGeometry(item, g));
        ASSERT_TRUE(KxPickNormalAt(g));
        EXPECT_NEAR(std::fabs(g.dir[c.onB ? 0 : 2]), 1.0, 1e-9);
    }
}

} // namespace
