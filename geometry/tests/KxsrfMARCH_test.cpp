// The work record of a march gives its storage back and stays usable.
#include "geometry/KxsrfMARCH.h"
#include "geometry/KxgeomBSPLsrf.h"

#include <gtest/gtest.h>

namespace
{

TEST(KxsrfMARCH, FreeQuadArraysEmptiesTheRecordForReuse)
{
    const double O[3] = {0, 0, 0}, U[3] = {1, 0, 0}, V[3] = {0, 1, 0};
    KxrPTR<KxgeomBSPLsrf> srf = KxgeomBSPLsrf::MakeRectangle(O, 1.0, U, 1.0, V);
    KxsrfMARCHrec rec(srf.get(), nullptr, 4, nullptr);
    const double uv[2] = {0.25, 0.5}, dir[2] = {1, 0}, pt[3] = {1, 2, 3};
    rec.Append(uv, dir, pt, 0.75);
    rec.Append(uv, dir, pt, 1.0);
    // Two entries first, so that the release has to reset the record's count together with its
    // three tuple arrays.
    ASSERT_EQ(rec.Count(), 2);
    KxFreeQuadArrays(rec);
    EXPECT_EQ(rec.Count(), 0);
    EXPECT_EQ(rec.pts.TupleCount(), 0);
    EXPECT_EQ(rec.params.TupleCount(), 0);
    EXPECT_EQ(rec.dirs.TupleCount(), 0);
    // The new value 0.5 differs from the released 0.75 and 1.0, so reading it at index 0 proves
    // that appending starts again from the front.
    rec.Append(uv, dir, pt, 0.5);
    EXPECT_EQ(rec.Count(), 1);
    EXPECT_EQ(rec.params.TupleAt(0)[0], 0.5);
}

} // namespace
