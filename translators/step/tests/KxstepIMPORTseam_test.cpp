// Where the seam of a face on a surface of revolution goes when no edge of the face decides it: a
// hole whose rim starts at a vertex in the side of a sphere-like revolution must not have the
// seam put through that vertex, where the seam edge would run along the rim and cross it.
#include "translators/step/tests/KxstepIMPORTfixture.h"
#include "geometry/KxcrvPROJECT.h"
#include "platform/tests/KxcorpusDIR.h"

#include <cfloat>

using namespace kxstepimport;

namespace
{

// The seam edges of the face (both uses in one loop) that pass within tol of a vertex of another
// of its loops away from their ends.
int SeamsThroughHoleVertices(KxdbFACE& face, double tol)
{
    int found = 0;
    const std::vector<KxdbLOOP*> loops = KxFaceLoops(face);
    for (const KxdbLOOP* loop : loops)
        for (const KxdbEDGEuse* eu : KxLoopUses(*loop)) {
            const KxdbEDGE* edge = eu->GetEdge();
            const KxdbEDGEuse* p = eu->GetPartner();
            if (eu->DegenerateP() || !edge || !edge->Crv() || !p || p == eu || p->GetLoop() != loop ||
                edge->RepEu() != eu)
                continue;
            double s[3], e[3];
            edge->Crv()->StartPt(s);
            edge->Crv()->EndPt(e);
            for (const KxdbLOOP* other : loops) {
                if (other == loop)
                    continue;
                for (const KxdbEDGEuse* o : KxLoopUses(*other)) {
                    if (o->DegenerateP() || !o->StartVtx())
                        continue;
                    double t = 0.0, foot[3], dist = DBL_MAX;
                    if (KxProjectPtToCrv(*edge->Crv(), o->StartVtx()->Point(), t, foot, dist,
                                         KxGetTolerances()) == 0 &&
                        dist <= tol && KxSqrDistance(foot, s, 3) > tol * tol &&
                        KxSqrDistance(foot, e, 3) > tol * tol)
                        ++found;
                }
            }
        }
    return found;
}

TEST(StepImportSeam, HoleRimTouchingTheSeamMeridianIsNotCrossed)
{
    // A ball of a half circle turned about its axis with three holes in its side, bounded by
    // their circles and a point at each pole: one circle starts on the meridian where the
    // surface's parameters would otherwise be turned to.
    const char* file = "step/occtdata_bug32596_abc_0_13.step";
    KX_REQUIRE_CORPUS(file);
    const KxstepIMPORTED r = ImportFile(KxCorpusPath(file));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.bodies.size(), 1u);
    EXPECT_EQ(FaceTotal(r.bodies), 99);
    const double tol = 1e-6 * r.bodies.front()->GetBox(false, nullptr).MaxSide();
    int crossings = 0, holedRevolutions = 0;
    KxtopoWALK walk(*r.bodies.front());
    while (KxdbFACE* f = walk.NextFace()) {
        crossings += SeamsThroughHoleVertices(*f, tol);
        if (KxFaceLoops(*f).size() >= 4)
            ++holedRevolutions;
    }
    EXPECT_GT(holedRevolutions, 0);
    EXPECT_EQ(crossings, 0);
    EXPECT_TRUE(BadFaces(r.bodies).empty());
}

} // namespace
