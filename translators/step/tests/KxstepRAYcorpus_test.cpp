// Lines through a solid read from the corpus meet its exact face surfaces: the ray-body
// intersection on a model as the STEP import makes it.
#include "translators/step/tests/KxstepIMPORTfixture.h"

#include "measure/KxrayINTSEC.h"
#include "platform/tests/KxcorpusDIR.h"

#include <cmath>

using namespace kxstepimport;

TEST(StepCorpusRay, LinesThroughTheScrewMeetItsSurfaces)
{
    KX_REQUIRE_CORPUS("step");
    KxstepIMPORTED r = ImportFile(KxCorpusPath("step/occt_screw.step"));
    ASSERT_TRUE(r.ok);
    ASSERT_FALSE(r.bodies.empty());
    double srfSize = 0.0;
    const double size = r.model->GetSize(srfSize);
    ASSERT_GT(size, 0.0);
    Kxtolerances tol;
    KxtolSIZEscope scope(tol, size);
    // The model tolerance: the relative accuracy of the model's size.
    const double eps = tol.CompAcc() * size;
    size_t hits = 0;
    for (KxdbBODY* body : r.bodies) {
        const KxgeomBOX box = body->GetBox(false, nullptr);
        ASSERT_FALSE(box.EmptyP());
        double centre[3];
        box.Centre(centre);
        // Through the middle along the axes and two slanted directions, and off the middle.
        const double dirs[5][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0.3, 0.2}, {0.2, -0.4, 1}};
        for (const auto& d : dirs) {
            for (double shift : {0.0, 0.1}) {
                const double P[3] = {centre[0] + shift * (box.max[0] - box.min[0]),
                                     centre[1] + shift * (box.max[1] - box.min[1]), centre[2]};
                std::vector<double> uv;
                std::vector<KxdbFACE*> faces;
                KxRayBodyIntersect(*body, P, d, uv, faces, tol);
                ASSERT_EQ(uv.size(), 2 * faces.size());
                const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                for (size_t i = 0; i < faces.size(); ++i) {
                    double S[3];
                    faces[i]->GetSurface()->EvalDerivsUV(&uv[2 * i], 0, S, nullptr, false);
                    const double w[3] = {S[0] - P[0], S[1] - P[1], S[2] - P[2]};
                    const double c[3] = {w[1] * d[2] - w[2] * d[1], w[2] * d[0] - w[0] * d[2],
                                         w[0] * d[1] - w[1] * d[0]};
                    EXPECT_LT(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / len, eps) << "pair " << i;
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_GT(S[k], box.min[k] - eps) << "pair " << i;
                        EXPECT_LT(S[k], box.max[k] + eps) << "pair " << i;
                    }
                }
                hits += faces.size();
            }
        }
    }
    // A solid has an inside: every line through its box middle that meets it goes in and out.
    EXPECT_GE(hits, 2u);
}
