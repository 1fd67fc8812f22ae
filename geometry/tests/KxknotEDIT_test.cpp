// Writing the knots of curves and surfaces: the edit scope, the checked setter
// and the operations built on them, and the caches each drops.
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/KxmeshINFO.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "foundation/KxgeomBOX.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using kxtest::MakeCrv;
using kxtest::MakeSrf;

namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Takes a copy, so the values can be compared after the curve or surface has been edited.
std::vector<double> KnotValues(const KxbsplKNOTS& k)
{
    return std::vector<double>(k.knots, k.knots + k.KnotCount());
}

// A plane quadratic curve with every cache built: the tight box, the breakpoint
// list and span hint, and the mesh information.
KxgeomBSPLcrv* CurveWithCaches()
{
    // Four points of degree 2 need 3 + 2 + 2 = 7 knots. The caller owns the curve.
    KxgeomBSPLcrv* c = MakeCrv(2, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0});
    static_cast<void>(c->GetCtlptBox(true));
    c->BuildSharedCaches();
    // Any value other than 0 will do: the checks expect the hint to return to 0 after an edit.
    c->SetStoredSpanHint(2);
    KxAttriAdd(c->attributes, KxgeomBSPLcrv::kMeshInfoAttr, KxattriObject,
               KxattriVALUE::Object(new KxmeshINFO));
    // An attribute that does not depend on the knots. It has to survive when the mesh information
    // is removed.
    KxAttriAdd(c->attributes, "other", KxattriInt, KxattriVALUE::Int(3));
    return c;
}

// The full list of what a knot change makes stale on a curve. A new cache that depends on the
// knots belongs here and in CurveWithCaches, or its dropping goes untested.
void ExpectKnotCachesDropped(const KxgeomBSPLcrv& c)
{
    EXPECT_FALSE(c.BoxCachedP());
    EXPECT_FALSE(c.BoxTightP());
    EXPECT_TRUE(c.Knots().breakpoints.empty());
    EXPECT_EQ(c.Knots().spanCache, 0);
    EXPECT_TRUE(KxAttriFind(c.attributes, KxgeomBSPLcrv::kMeshInfoAttr).AbsentP());
    EXPECT_EQ(KxAttriFind(c.attributes, "other").i, 3); // not a cache
}

TEST(KxknotEDIT, CurveScopeWritesValuesAndDropsTheCachesAtItsEnd)
{
    KxrPTR<KxgeomBSPLcrv> c(CurveWithCaches());
    double before[3];
    // Adding 10 to every knot only shifts the parameter, so the point at 0.25 must reappear at
    // 10.25.
    c->EvalDerivs(0.25, 0, before, false, false);
    {
        KxgeomBSPLcrv::KnotEDIT edit(*c);
        ASSERT_EQ(edit.Values().size(), 7u);
        for (double& k : edit.Values())
            k += 10.0;
        // Caches stay while the scope lives: they go when it ends.
        EXPECT_TRUE(c->BoxCachedP());
        EXPECT_FALSE(c->Knots().breakpoints.empty());
    }
    ExpectKnotCachesDropped(*c);
    EXPECT_EQ(KnotValues(c->Knots()), (std::vector<double>{10, 10, 10, 10.5, 11, 11, 11}));
    EXPECT_EQ(c->RangeStart(), 10.0);
    EXPECT_TRUE(c->ValidP());
    double after[3];
    c->EvalDerivs(10.25, 0, after, false, false);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(after[k], before[k], 1e-12);
    // Rebuilt on demand from the new knots.
    EXPECT_EQ(c->BreakpointCount(), 3);
    // The breakpoints are now 10, 10.5 and 11. A list left over from before the edit would still
    // say 0.5.
    EXPECT_EQ(c->Breakpoint(1), 10.5);
}

// The scope exposes the whole knot record, but only the knot values may change through it. Degree,
// count and pointer are put back when it ends, because the net and the storage block still have
// the old sizes.
TEST(KxknotEDIT, CurveScopeGivesBackTheSizes)
{
    KxrPTR<KxgeomBSPLcrv> c(CurveWithCaches());
    const double* values = c->Knots().knots;
    {
        KxgeomBSPLcrv::KnotEDIT edit(*c);
        edit.Record().n = 7;
        edit.Record().degree = 1;
        edit.Record().knots = nullptr;
    }
    EXPECT_EQ(c->N(), 3);
    EXPECT_EQ(c->Degree(), 2);
    EXPECT_EQ(c->Knots().knots, values);
    EXPECT_TRUE(c->ValidP());
}

TEST(KxknotEDIT, CurveOperationsDropTheKnotCaches)
{
    KxrPTR<KxgeomBSPLcrv> c(CurveWithCaches());
    // Maps [0, 1] linearly onto [2, 4], so the middle knot 0.5 becomes 2 + 0.5 * 2 = 3.
    c->Reparam(2.0, 4.0);
    ExpectKnotCachesDropped(*c);
    EXPECT_EQ(KnotValues(c->Knots()), (std::vector<double>{2, 2, 2, 3, 4, 4, 4}));

    KxrPTR<KxgeomBSPLcrv> d(CurveWithCaches());
    // A call that changes no knot must not cost the caches either, so dropping them depends on the
    // result and not on the call.
    EXPECT_EQ(d->SnapKnots(), 0); // nothing to snap: the caches stay
    EXPECT_TRUE(d->BoxCachedP());
    EXPECT_FALSE(d->Knots().breakpoints.empty());

    KxrPTR<KxgeomBSPLcrv> e(CurveWithCaches());
    e->SetKnots(std::vector<double>{0, 0, 0, 0.25, 1, 1, 1});
    ExpectKnotCachesDropped(*e);
    EXPECT_EQ(KnotValues(e->Knots()), (std::vector<double>{0, 0, 0, 0.25, 1, 1, 1}));
}

TEST(KxknotEDIT, CurveSetterRefusesBadKnots)
{
    // The curve needs exactly 7 knots. Each case breaks one rule: order, finite values, a
    // parameter range of some length, or the count.
    const struct {
        const char* name;
        std::vector<double> knots;
        const char* says;
    } cases[] = {
        {"unsorted", {0, 0, 0, 0.75, 0.5, 1, 1}, "knots refused: knots decrease"},
        {"NaN", {0, 0, 0, kNaN, 1, 1, 1}, "knots refused: knot value not finite"},
        {"infinite", {0, 0, 0, 0.5, 1, 1, kInf}, "knots refused: knot value not finite"},
        {"no range", {1, 1, 1, 1, 1, 1, 1}, "knots refused: empty parameter range"},
        {"too few", {0, 0, 0, 1, 1, 1}, "given 6 knots, needs 7"},
        {"too many", {0, 0, 0, 0.5, 0.5, 1, 1, 1}, "given 8 knots, needs 7"},
    };
    for (const auto& tc : cases) {
        // Built with its caches on purpose: a refusal must happen before anything is written or
        // dropped, so old knots and caches are both checked afterwards.
        KxrPTR<KxgeomBSPLcrv> c(CurveWithCaches());
        const std::vector<double> before = KnotValues(c->Knots());
        try {
            c->SetKnots(tc.knots);
            ADD_FAILURE() << tc.name << " accepted";
        } catch (const std::invalid_argument& e) {
            // Looks for a part of the message only, so that text around it may change without
            // breaking the test.
            EXPECT_NE(std::string(e.what()).find(tc.says), std::string::npos) << tc.name << ": " << e.what();
        }
        // Refused: nothing changed, the caches included.
        EXPECT_EQ(KnotValues(c->Knots()), before) << tc.name;
        EXPECT_TRUE(c->BoxCachedP()) << tc.name;
        EXPECT_FALSE(c->Knots().breakpoints.empty()) << tc.name;
        EXPECT_FALSE(KxAttriFind(c->attributes, KxgeomBSPLcrv::kMeshInfoAttr).AbsentP()) << tc.name;
    }
}

TEST(KxknotEDIT, WorkCurveWithoutStorageRefusesTheSetter)
{
    // These knots would be good ones for a line, so the refusal comes from the curve, which has no
    // place to put them.
    KxgeomBSPLcrv work(true, false);
    EXPECT_THROW(work.SetKnots(std::vector<double>{0, 0, 1, 1}), std::invalid_argument);
}

// A biquadratic-by-linear surface with its caches built.
KxgeomBSPLsrf* SurfaceWithCaches()
{
    // Two rows of four points: 3 + 2 + 2 = 7 knots in u and 1 + 1 + 2 = 4 in v.
    std::vector<double> net;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i)
            net.insert(net.end(), {double(i), double(j), std::sin(i + j)});
    KxgeomBSPLsrf* s = MakeSrf(2, 1, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 1, 1}, net);
    static_cast<void>(s->GetCtlptBox());
    s->BuildSharedCaches();
    s->meshInfo.reset(new KxmeshINFO);
    return s;
}

TEST(KxknotEDIT, SurfaceScopeDropsTheKnotCachesAtItsEnd)
{
    // Editing one direction drops the breakpoint lists of both, while the knots of the other
    // direction stay as they are. Running both directions shows that neither is a special case.
    for (int dir = 0; dir < 2; ++dir) {
        KxrPTR<KxgeomBSPLsrf> s(SurfaceWithCaches());
        const std::vector<double> other = KnotValues(s->Knots(1 - dir));
        {
            KxgeomBSPLsrf::KnotEDIT edit(*s, dir);
            for (double& k : edit.Values())
                k *= 4.0;
            // As with curves, the dropping happens when the scope ends, not when it opens.
            EXPECT_TRUE(s->meshInfo);
        }
        EXPECT_FALSE(s->meshInfo) << dir;
        EXPECT_TRUE(s->Knots(0).breakpoints.empty()) << dir;
        EXPECT_TRUE(s->Knots(1).breakpoints.empty()) << dir;
        EXPECT_TRUE(s->BoxCachedP()) << dir; // the box follows the net alone
        // Both directions start with the range [0, 1], so the factor 4 gives an end of 4 in either
        // pass.
        EXPECT_EQ(s->RangeEnd(dir), 4.0);
        EXPECT_EQ(KnotValues(s->Knots(1 - dir)), other);
        EXPECT_TRUE(s->ValidP());
    }
}

TEST(KxknotEDIT, SurfaceSetterAndReparam)
{
    KxrPTR<KxgeomBSPLsrf> s(SurfaceWithCaches());
    s->SetKnots(1, std::vector<double>{2, 2, 5, 5});
    EXPECT_FALSE(s->meshInfo);
    EXPECT_EQ(KnotValues(s->Knots(1)), (std::vector<double>{2, 2, 5, 5}));
    // SetKnots has just emptied the lists. They are filled again so that the check after Reparam
    // tests Reparam itself.
    s->BuildSharedCaches();
    s->Reparam(0, -1.0, 1.0);
    EXPECT_TRUE(s->Knots(0).breakpoints.empty());
    // From [0, 1] to [-1, 1], the middle knot 0.5 lands on 0. The count of 3 below is then worked
    // out afresh from -1, 0 and 1.
    EXPECT_EQ(KnotValues(s->Knots(0)), (std::vector<double>{-1, -1, -1, 0, 1, 1, 1}));
    EXPECT_EQ(s->BreakpointCount(0), 3);
}

TEST(KxknotEDIT, SurfaceSetterRefusesBadKnots)
{
    // The messages name the direction, so each case also checks that u and v are not confused. The
    // last one hands u a vector that has the right length for v.
    const struct {
        int dir;
        std::vector<double> knots;
        const char* says;
    } cases[] = {
        {0, {0, 0, 0, 0.75, 0.5, 1, 1}, "surface u knots refused: knots decrease"},
        {1, {0, kNaN, 1, 1}, "surface v knots refused: knot value not finite"},
        {1, {0, 1, 0, 1}, "surface v knots refused: knots decrease"},
        {0, {0, 0, 1, 1}, "given 4 u knots, needs 7"},
    };
    for (const auto& tc : cases) {
        KxrPTR<KxgeomBSPLsrf> s(SurfaceWithCaches());
        const std::vector<double> before = KnotValues(s->Knots(tc.dir));
        try {
            s->SetKnots(tc.dir, tc.knots);
            ADD_FAILURE() << tc.says << ": accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(tc.says), std::string::npos) << e.what();
        }
        EXPECT_EQ(KnotValues(s->Knots(tc.dir)), before);
        // A refused vector must leave the mesh information in place, since it still fits the
        // unchanged knots.
        EXPECT_TRUE(s->meshInfo);
    }
}

} // namespace
