// The work a chord asks for: facet counts that grow with the chord as the surface's curvature says,
// and a chord finer than the model can use raised with a warning that names both chords.
#include "tessellation/KxtessBUDGET.h"

#include "foundation/KxmsgSTREAM.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "geometry/tests/KxprojTestSrf.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// A rational sheet: a biquadratic patch over 2 x 2 whose middle control point stands 1.5 above
// the others with weight 6, so the sheet rises to a sharp round hump. Its parameters run very
// unevenly over it: the surface point at a triangle's middle in (u, v) lies well beside the
// triangle's middle in space.
KxgeomBSPLsrf* RationalHump()
{
    std::vector<double> net;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const bool middle = i == 1 && j == 1;
            const double w = middle ? 6.0 : (i == 1 || j == 1 ? 2.0 : 1.0);
            const double z = middle ? 1.5 : 0.0;
            net.insert(net.end(), {double(i) * w, double(j) * w, z * w, w});
        }
    return kxtest::MakeSrf(2, 2, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, net, false);
}

struct SHAPE {
    const char* name;
    std::function<KxgeomBSPLsrf*()> make;
    double size;     // the largest side of its box
    double exponent; // the facets a chord needs grow as (1 / chord) to this power
};

// Shapes that bend both ways need facets as 1 / chord; a cylinder, bent one way, as its square
// root.
const SHAPE kShapes[] = {
    {"sphere r 10", [] { return kxprojtest::Sphere(10.0); }, 20.0, 1.0},
    {"torus 10 / 3", [] { return kxprojtest::Torus(10.0, 3.0); }, 26.0, 1.0},
    {"rational hump", RationalHump, 2.0, 1.0},
    {"cylinder r 10 h 20", [] { return kxprojtest::Cylinder(10.0, 0.0, 20.0); }, 20.0, 0.5},
};

// Facet counts of the export tessellation of each shape at two chords, the second sixteen times
// finer: the count grows about as the shape's curvature says (a sphere's area over the area a
// facet may cover, which the chord sets), never by much more; the estimate that bounds the work
// grows with it (less at a coarse chord, where the surface's own sample grid holds it).
TEST(TessEffort, FacetCountsGrowAsTheCurvatureSays)
{
    for (const SHAPE& s : kShapes) {
        SCOPED_TRACE(s.name);
        KxrPTR<KxgeomBSPLsrf> srf(s.make());
        KxtessEFFORT effort;
        effort.AddSurface(*srf, s.size);
        double n[2], e[2];
        for (int k = 0; k < 2; ++k) {
            const double chord = (k == 0 ? 1e-3 : 6.25e-5) * s.size;
            n[k] = double(KxTessSurfaceForExport(*srf, s.size, {chord, 0.0}).size() / 3);
            e[k] = effort.Facets(chord);
        }
        const double step = std::pow(16.0, s.exponent);
        EXPECT_GT(n[1] / n[0], step / 2.5) << n[0] << " then " << n[1];
        EXPECT_LT(n[1] / n[0], step * 2.5) << n[0] << " then " << n[1];
        EXPECT_GT(e[1], e[0]);
        EXPECT_LT(e[1] / e[0], step * 2.5) << e[0] << " then " << e[1];
    }
}

// The sides along a free surface's bounding lines hold the chord too: the cylinder's bounding
// circles are cut to it, and the middle of every side of every facet lies within the chord of the
// cylinder (its distance from the axis within the chord of the radius).
TEST(TessEffort, BoundingSidesOfAFreeSurfaceHoldTheChord)
{
    KxrPTR<KxgeomBSPLsrf> srf(kxprojtest::Cylinder(10.0, 0.0, 20.0));
    for (const double chord : {0.02, 0.00125}) {
        SCOPED_TRACE(chord);
        const std::vector<KxsrfFACETpt> t = KxTessSurfaceForExport(*srf, 20.0, {chord, 0.0});
        double worst = 0.0;
        for (size_t i = 0; i + 2 < t.size(); i += 3)
            for (int k = 0; k < 3; ++k) {
                const double* a = t[i + size_t(k)].point;
                const double* b = t[i + size_t(k + 1) % 3].point;
                const double x = 0.5 * (a[0] + b[0]), y = 0.5 * (a[1] + b[1]);
                worst = std::max(worst, std::abs(std::hypot(x, y) - 10.0));
            }
        EXPECT_LE(worst, chord);
    }
}

// The rational hump at a chord of a hundredth of its size gets a few times the facets its bends
// need, not the thousands that splitting at the middle in (u, v) makes when the shift of that
// point along the surface is taken for a distance from it.
TEST(TessEffort, RationalSheetIsNotCutForItsUnevenParameters)
{
    KxrPTR<KxgeomBSPLsrf> srf(RationalHump());
    KxtessEFFORT effort;
    effort.AddSurface(*srf, 2.0);
    const double n = double(KxTessSurfaceForExport(*srf, 2.0, {0.02, 0.0}).size() / 3);
    EXPECT_LT(n, 4.0 * effort.Facets(0.02)) << n;
}

// The same for a closed body: the sphere's one face meshed with its seam and poles.
TEST(TessEffort, SphereBodyFacetsGrowAsOneOverTheChord)
{
    kxtest::SphereBody b(10.0);
    Kxtolerances tol;
    double last = 0.0;
    for (const double chord : {0.02, 0.005, 0.00125}) {
        const auto t = KxTessBodyForExport(*b.body, 20.0, tol, {chord, 0.0});
        ASSERT_EQ(t->FailedCount(), 0u);
        const double n = double(t->TriangleCount());
        if (last > 0.0) {
            EXPECT_GT(n / last, 2.0) << n << " after " << last;
            EXPECT_LT(n / last, 8.0) << n << " after " << last;
        }
        last = n;
    }
}

// A model with one free surface of the shape.
struct OneSurfaceModel {
    explicit OneSurfaceModel(KxgeomBSPLsrf* s) : model(KxDefaultTypeNames())
    {
        KxrPTR<KxgeomBSPLsrf> srf(s);
        new KxdbTOPbsplSRF(srf.get(), &model); // the model holds it
    }
    KxdbMODEL model;
};

// Chords the model can use are kept without a word; one below what its size and double precision
// resolve, or below what the facet budget allows, is raised to the finest usable one with one
// warning naming the chord asked and the chord used.
TEST(TessEffort, ChordTheModelCannotUseIsRaisedWithItsMessage)
{
    const struct {
        const char* what;
        double chord;
        double budget;
        bool raised;
    } cases[] = {
        {"a chord the budget holds", 0.02, kKxTessFacetBudget, false},
        {"a chord a hundred times coarser", 2.0, kKxTessFacetBudget, false},
        {"a chord finer than the budget holds", 1e-6, kKxTessFacetBudget, true},
        {"a chord below double precision", 1e-300, kKxTessFacetBudget, true},
        {"a fine chord under a smaller budget", 1e-5, 30000.0, true},
        {"a fine chord under a budget too small for any", 1e-5, 100.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OneSurfaceModel m(kxprojtest::Sphere(10.0));
        std::ostringstream text;
        KxmsgSTREAM ms(&text);
        const KxtessACCURACY used = KxUsableAccuracy(m.model, {c.chord, 0.1}, ms, c.budget);
        EXPECT_EQ(used.angle, 0.1);
        if (!c.raised) {
            EXPECT_EQ(used.chord, c.chord);
            EXPECT_EQ(text.str(), "");
            continue;
        }
        EXPECT_GT(used.chord, c.chord);
        EXPECT_GE(used.chord, kKxTessRelativeFloor * 20.0);
        KxtessEFFORT effort;
        effort.AddModel(m.model);
        // The budget raises no chord past a ten-thousandth of the model's size.
        EXPECT_LE(used.chord, kKxTessBudgetCeiling * 20.0 * (1.0 + 1e-12));
        if (used.chord < kKxTessBudgetCeiling * 20.0) {
            EXPECT_LE(effort.Facets(used.chord), c.budget);
            // The finest usable: a little finer would ask for more than the budget.
            EXPECT_GT(effort.Facets(0.95 * used.chord), c.budget);
        }
        const std::string line = text.str();
        EXPECT_EQ(line.rfind("[警告]:テセレーション精度が細かすぎるため上げます。 指定 = ", 0), 0u) << line;
        EXPECT_NE(line.find(" 使用 = "), std::string::npos) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    }
}

// Without a chord nothing is estimated and nothing said.
TEST(TessEffort, AccuracyWithoutAChordIsLeftAsItIs)
{
    OneSurfaceModel m(kxprojtest::Sphere(10.0));
    std::ostringstream text;
    KxmsgSTREAM ms(&text);
    const KxtessACCURACY used = KxUsableAccuracy(m.model, {0.0, 0.2}, ms);
    EXPECT_EQ(used.chord, 0.0);
    EXPECT_EQ(used.angle, 0.2);
    EXPECT_EQ(text.str(), "");
}

} // namespace
