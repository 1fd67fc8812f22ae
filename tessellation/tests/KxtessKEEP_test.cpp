#include "tessellation/KxtessKEEP.h"

#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "tessellation/KxtessEXPORT.h"
#include "tessellation/tests/KxtestPOLYBODY.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace kxtest;

// The cube's triangles, corner by corner.
std::vector<double> Corners(const KxtessBODY& t)
{
    std::vector<double> out;
    for (size_t i = 0; i < t.FaceCount(); ++i)
        for (const KxtessFACETpt& p : t.Facets(i))
            out.insert(out.end(),
                       {p.point[0], p.point[1], p.point[2], p.normal[0], p.normal[1], p.normal[2]});
    return out;
}

// A kept mesh is handed to the next tessellation of the same kind without meshing again, once.
TEST(KxTakeBodyTess, SameTessellationIsTakenOnceWithoutMeshing)
{
    PolyBody b(CubeCorners(2.0));
    AddCubeFaces(b);
    Kxtolerances tol;
    std::unique_ptr<KxtessBODY> first = KxTessBodyForExport(*b.body, 2.0, tol);
    const std::vector<double> made = Corners(*first);
    const KxtessBODY* kept = first.get();
    KxKeepBodyTess(*b.body, std::move(first), 2.0, tol, {});
    const int64_t before = KxBodyMeshCount();
    const std::unique_ptr<KxtessBODY> again = KxTessBodyForExport(*b.body, 2.0, tol);
    EXPECT_EQ(again.get(), kept);
    EXPECT_EQ(KxBodyMeshCount(), before);
    EXPECT_EQ(Corners(*again), made);
    // Taken: the next one is meshed anew, to the same triangles.
    const std::unique_ptr<KxtessBODY> third = KxTessBodyForExport(*b.body, 2.0, tol);
    EXPECT_EQ(KxBodyMeshCount(), before + 1);
    EXPECT_EQ(Corners(*third), made);
}

struct MissCASE {
    const char* name;
    // What happens between keeping and asking; the size and tolerances asked with.
    std::function<void(PolyBody&, double&, Kxtolerances&)> change;
};

class KeptMeshMissed : public ::testing::TestWithParam<MissCASE>
{
};

// A changed body, another size or other tolerances get a mesh of their own.
TEST_P(KeptMeshMissed, MeshedAgain)
{
    PolyBody b(CubeCorners(2.0));
    AddCubeFaces(b);
    Kxtolerances tol;
    KxKeepBodyTess(*b.body, KxTessBodyForExport(*b.body, 2.0, tol), 2.0, tol, {});
    double size = 2.0;
    Kxtolerances asked = tol;
    GetParam().change(b, size, asked);
    EXPECT_EQ(KxTakeBodyTess(*b.body, size, asked, {}), nullptr);
}

const MissCASE kMisses[] = {
    {"FaceTurned", [](PolyBody& b, double&, Kxtolerances&) { b.faces[2]->SwapUV(); }},
    {"CachesCleared", [](PolyBody& b, double&, Kxtolerances&) { b.body->ClearCaches(); }},
    {"VertexMoved",
     [](PolyBody& b, double&, Kxtolerances&) {
         double p[3] = {2.0, 2.0, 2.0 + 1e-9};
         b.v[7]->SetPoint(p);
     }},
    {"OtherSize", [](PolyBody&, double& size, Kxtolerances&) { size = 3.0; }},
    {"OtherTolerances", [](PolyBody&, double&, Kxtolerances& t) { t.MsSamePointTolerance *= 2.0; }},
};

INSTANTIATE_TEST_SUITE_P(Keep, KeptMeshMissed, ::testing::ValuesIn(kMisses),
                         [](const auto& info) { return std::string(info.param.name); });

// Refined meshes are not kept, nor asked for with an accuracy.
TEST(KxKeepBodyTess, RefinedMeshIsNotKept)
{
    PolyBody b(CubeCorners(2.0));
    AddCubeFaces(b);
    Kxtolerances tol;
    const KxtessACCURACY fine{0.01, 0.0};
    KxKeepBodyTess(*b.body, KxTessBodyForExport(*b.body, 2.0, tol, fine), 2.0, tol, fine);
    EXPECT_EQ(KxTakeBodyTess(*b.body, 2.0, tol, fine), nullptr);
    KxKeepBodyTess(*b.body, KxTessBodyForExport(*b.body, 2.0, tol), 2.0, tol, {});
    EXPECT_EQ(KxTakeBodyTess(*b.body, 2.0, tol, fine), nullptr);
}

} // namespace
