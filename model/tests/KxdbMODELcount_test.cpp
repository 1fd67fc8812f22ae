/*
 * Checks CountFaces against models small enough to count by hand. Each row of a table builds its
 * entities into a fresh model, which is then counted three ways: with free surfaces, without them,
 * and with meshes counted by facet. Members of a group are counted once per placement, so nested
 * and repeated assemblies multiply. A last test covers a group that contains a placement of
 * itself.
 */
#include "model/KxdbMODEL.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "model/tests/KxtestENTITY.h"
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{

// A body of a given number of faces (only its face count is asked for).
class KxtestBODY : public KxtestPOINT
{
  public:
    KxtestBODY(KxdbMODEL* model, int32_t faces) : KxtestPOINT(model, 0, 0, 0, KxdbTypeBody), faces(faces) {}
    int32_t FaceCount() const override { return faces; }
    int32_t faces;
};

// A mesh of two triangles.
KxdbPOLYGON* TwoTriangles(KxdbMODEL* model)
{
    auto* m = new KxdbPOLYGON(model, u"mesh");
    KxidxFACETS f;
    const double pts[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    for (int i = 0; i < 4; ++i)
        KxidxFACETS::SetPoint(f.Points(), 3, i, pts + 3 * i);
    // Each -1 ends a facet, so this is 0 1 2 and 0 2 3, two triangles on one diagonal.
    for (int v : {0, 1, 2, -1, 0, 2, 3, -1})
        f.Indices().Append(v);
    m->SetIndexed(f);
    return m;
}

// An assembly placing the given members (unregistered) once.
KxdbINSTANCE* Assembly(KxdbMODEL* model, const std::vector<KxdbTOPent*>& members)
{
    auto* g = new KxdbINSTgroup(model->NameTable(), nullptr);
    for (KxdbTOPent* e : members)
        g->AddEnt(e);
    return new KxdbINSTANCE(g, model, u"A");
}

// The three numbers are the expected results of CountFaces(true), CountFaces(false) and
// CountFaces(true, true), in that order.
struct CountCase {
    const char* what;
    std::function<void(KxdbMODEL&)> build;
    int64_t withSurfaces, withoutSurfaces, withFacets;
};

} // namespace

TEST(KxdbMODEL, CountFacesCountsTheDrawablePieces)
{
    const CountCase cases[] = {
        {"empty model", [](KxdbMODEL&) {}, 0, 0, 0},
        {"bodies count their faces",
         [](KxdbMODEL& m) {
             new KxtestBODY(&m, 6);
             new KxtestBODY(&m, 3);
         },
         9, 9, 9},
        {"a free surface counts when asked",
         [](KxdbMODEL& m) { new KxtestPOINT(&m, 0, 0, 0, KxdbTypeSurface); }, 1, 0, 1},
        {"points and curves count nothing",
         [](KxdbMODEL& m) {
             new KxtestPOINT(&m);
             new KxtestPOINT(&m, 0, 0, 0, KxdbTypeCurve);
         },
         0, 0, 0},
        {"a mesh counts one, or its facets", [](KxdbMODEL& m) { TwoTriangles(&m); }, 1, 1, 2},
        {"an assembly counts its members",
         [](KxdbMODEL& m) {
             // The body gives 4, the surface 1 or 0, and the mesh 1 or its 2 facets: 4 + 1 + 1 =
             // 6, 4 + 0 + 1 = 5, 4 + 1 + 2 = 7.
             Assembly(&m, {new KxtestBODY(nullptr, 4), new KxtestPOINT(nullptr, 0, 0, 0, KxdbTypeSurface),
                           TwoTriangles(nullptr)});
         },
         6, 5, 7},
        {"a sub-assembly placed twice counts twice",
         [](KxdbMODEL& m) {
             auto* sub = new KxdbINSTgroup(m.NameTable(), nullptr);
             sub->AddEnt(new KxtestBODY(nullptr, 5));
             // Both placements of sub count in full, so the sum is 5 + 5 + 1 = 11.
             Assembly(&m, {new KxdbINSTANCE(sub, nullptr, nullptr), new KxdbINSTANCE(sub, nullptr, nullptr),
                           new KxtestBODY(nullptr, 1)});
         },
         11, 11, 11},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.what);
        KxdbMODEL model(KxDefaultTypeNames());
        c.build(model);
        EXPECT_EQ(model.CountFaces(true), c.withSurfaces);
        EXPECT_EQ(model.CountFaces(false), c.withoutSurfaces);
        EXPECT_EQ(model.CountFaces(true, true), c.withFacets);
    }
}

TEST(KxdbMODEL, CountFacesStopsAtAnAssemblyThatPlacesItself)
{
    KxdbMODEL model(KxDefaultTypeNames());
    auto* g = new KxdbINSTgroup(model.NameTable(), nullptr);
    g->AddEnt(new KxtestBODY(nullptr, 2));
    auto* top = new KxdbINSTANCE(g, &model, u"A");
    g->AddEnt(new KxdbINSTANCE(g, nullptr, nullptr));
    EXPECT_EQ(model.CountFaces(true), 4); // the top occurrence, and the self-placement once more
    // The group holds an instance that holds the group, a cycle of references that would keep both
    // alive. The self-placement was added last, so it is the back member.
    g->RemoveEnt(g->Members().back().get());
    (void)top;
}
