// Every projection pops what it pushed on the tolerance stacks, also when an
// exception passes through it.
#include "geometry/KxpcrvPROJECT.h"
#include "geometry/KxsrfPROJECT.h"

#include "geometry/tests/KxprojTestSrf.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxbasicARRAY.h"
#include "foundation/Kxtolerances.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// A surface whose evaluation throws after a given number of calls.
class ThrowingSrf : public KxgeomBSPLsrf
{
  public:
    // The surface answers the first calls evaluations and throws on the next one, so 0 makes the
    // very first evaluation fail.
    ThrowingSrf(const KxgeomBSPLsrf& base, int calls) : KxgeomBSPLsrf(base), left_(calls) {}
    int EvalDerivs(double u, double v, int order, double* out, const unsigned char* left,
                   bool skipPoint) const override
    {
        // Counting down before the test gives the exact number: with 2, the counter goes to 1 and
        // 0 while two calls succeed, then to -1 and throws. It stays negative, so later calls
        // throw too.
        if (--left_ < 0)
            throw std::runtime_error("evaluation failed");
        return KxgeomBSPLsrf::EvalDerivs(u, v, order, out, left, skipPoint);
    }

  private:
    // Mutable because EvalDerivs is const in the base and the override still has to count.
    mutable int left_;
};

// A snapshot of how many entries each tolerance stack holds. It records depths only, not the
// values on the stacks.
struct Depths {
    int size, range, acc;
    explicit Depths(const Kxtolerances& t)
        : size(t.SizeStack.Count()), range(t.ParamRangeStack.Count()), acc(t.CompAccStack.Count())
    {
    }
    bool operator==(const Depths&) const = default;
};

using Call = std::function<void(const KxgeomBSPLsrf&, Kxtolerances&)>;

struct ScopeCase {
    std::string name;
    Call call;
};

std::vector<ScopeCase> Cases()
{
    return {
        {"Global",
         [](const KxgeomBSPLsrf& s, Kxtolerances& tol) {
             const double P[3] = {1.5, 0.5, 1.2};
             double uv[2], pt[3], d = 0;
             KxProjectPtToSrf(s, P, uv, pt, d, tol);
         }},
        {"FromWithWrap",
         [](const KxgeomBSPLsrf& s, Kxtolerances& tol) {
             const double P[3] = {1.5, -0.5, 1.2};
             double uv[2] = {0.1, 0.5}, pt[3], d = DBL_MAX;
             KxsrfPROJopts o;
             o.wrap = 1;
             KxProjectPtToSrfFrom(s, P, uv, pt, d, tol, o);
         }},
        {"All",
         [](const KxgeomBSPLsrf& s, Kxtolerances& tol) {
             const double P[3] = {1.5, 0.5, 1.2};
             KxtupleARRAY all(3);
             KxProjectPtToSrfAll(s, P, tol, nullptr, all);
         }},
        {"Pcurve",
         [](const KxgeomBSPLsrf& s, Kxtolerances& tol) {
             // An arc of half angle h on the unit cylinder at z = 1, in homogeneous coordinates.
             // The middle control point lies at distance 1/w from the axis; multiplied by its
             // weight w = cos(h), this leaves (cos m, sin m, w, w).
             const double h = 0.4, m = 0.0, w = std::cos(h);
             KxrPTR<KxgeomBSPLcrv> arc(
                 kxtest::MakeCrv(2, {0, 0, 0, 1, 1, 1},
                                 {std::cos(m - h), std::sin(m - h), 1, 1, std::cos(m) * 1, std::sin(m) * 1, w,
                                  w, std::cos(m + h), std::sin(m + h), 1, 1},
                                 false));
             KxrefLIST<KxgeomBSPLcrv*> out;
             KxProjectCrvToSrf(*arc, s, 1e-4, out, tol, nullptr, 0);
         }},
    };
}

class ProjScope : public ::testing::TestWithParam<ScopeCase>
{
};

TEST_P(ProjScope, StacksBalancedOnEveryWayOut)
{
    KxrPTR<KxgeomBSPLsrf> cyl(kxprojtest::Cylinder(1, 0, 2));
    Kxtolerances tol;
    // Taken before the snapshot, so a projection that pops once too often removes this entry and
    // shows up as a lower depth.
    tol.PushSize(3.0); // an outer scope of the caller
    const Depths before(tol);
    int thrown = 0;
    // Failure points are tried one by one up to 8, then ever more sparsely (8, 10, 12, 14, 16,
    // 19), which covers long projections without thousands of runs.
    for (int calls = 0; calls < 4000; calls += 1 + calls / 8) {
        // A new surface for each pass, since the countdown is used up by the previous one.
        KxrPTR<ThrowingSrf> s(new ThrowingSrf(*cyl, calls));
        try {
            GetParam().call(*s, tol);
        } catch (const std::runtime_error&) {
            ++thrown;
        }
        // Reached after a normal return as well as after a throw. It has to stop the test, because
        // tol is shared by all passes and one imbalance would spoil the later comparisons.
        ASSERT_TRUE(Depths(tol) == before) << "after " << calls << " evaluations";
    }
    // Without this the test could pass on normal returns alone, with the exception path hardly
    // taken.
    EXPECT_GT(thrown, 5);
    // Equal depths do not prove equal contents, so the caller's own value is read back.
    EXPECT_EQ(tol.Size(), 3.0);
}

INSTANTIATE_TEST_SUITE_P(Entries, ProjScope, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
