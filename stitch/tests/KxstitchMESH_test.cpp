// What a stitch does to the mesh written afterwards: sides of triangles that more than two
// triangles use (counted as a reader of the STL sees them, corners welded at single precision)
// never grow, whatever the damage of the faces it is given: gaps, overlaps, three faces along
// one side, a face given twice.
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "stitch/Kxstitcher.h"
#include "stitch/KxstitchMODEL.h"
#include "tessellation/KxmeshCHECK.h"
#include "tessellation/KxtessEXPORT.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{

struct RECT {
    double o[3], u[3], v[3], su, sv;
};

// The sides of the triangles of every body of the model, in one count.
KxmeshCLOSURE ModelSides(KxdbMODEL& model)
{
    KxmeshSIDES sides;
    KxdbMODELiter it(model);
    while (KxdbTOPent* e = it.Next()) {
        if (e->TypeCode() != KxdbTypeBody)
            continue;
        const std::unique_ptr<KxtessBODY> tess =
            KxTessBodyForExport(*static_cast<KxdbBODY*>(e), 0.01, KxGetTolerances(), {}, false);
        for (size_t f = 0; f < tess->FaceCount(); ++f) {
            const std::vector<KxtessFACETpt>& r = tess->Facets(f);
            for (size_t i = 0; i + 2 < r.size(); i += 3)
                sides.Add(r[i].point, r[i + 1].point, r[i + 2].point);
        }
    }
    return sides.Tally();
}

void AddRects(KxdbMODEL& model, const std::vector<RECT>& rects)
{
    for (const RECT& r : rects) {
        KxrPTR<KxgeomBSPLsrf> srf = KxgeomBSPLsrf::MakeRectangle(r.o, r.su, r.u, r.sv, r.v);
        KxrPTR<KxdbFACE> face = KxdbFACE::NewFromSrf(srf.get(), KxGetTolerances(), model.NameTable());
        new KxdbBODY(face.get(), &model);
    }
}

// Faces of a cube of side 1 (outward normals), the top lifted by gap.
std::vector<RECT> Cube(double gap)
{
    return {
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, 1, 1}, {{0, 0, 1 + gap}, {1, 0, 0}, {0, 1, 0}, 1, 1},
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1, 1}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, 1, 1},
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 1},
    };
}

std::vector<RECT> Plus(std::vector<RECT> a, const std::vector<RECT>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct CASE {
    const char* what;
    std::vector<RECT> rects;
};

class StitchMesh : public ::testing::Test
{
  protected:
    void SetUp() override { KxGetMsgStream() = KxmsgSTREAM(&text); }
    void TearDown() override { KxResetMsgStream(); }
    std::ostringstream text;
};

} // namespace

TEST_F(StitchMesh, OverUsedSidesNeverGrow)
{
    // A fin standing on the line where two flat faces meet, each apart from the others by a
    // gap the stitch closes.
    const RECT flatA{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1};
    const RECT flatB{{0, -0.0004, 0}, {0, -1, 0}, {1, 0, 0}, 1, 1};
    const RECT fin{{0, 0, 0.0003}, {0, 0, 1}, {1, 0, 0}, 1, 1};
    const RECT down{{0, 0, -0.0002}, {1, 0, 0}, {0, 0, -1}, 1, 1};
    const CASE cases[] = {
        {"a closed cube", Cube(0.0)},
        {"a cube with its top 0.0005 off", Cube(0.0005)},
        {"three faces along one side, apart", {flatA, flatB, fin}},
        {"four faces along one side, apart", {flatA, flatB, fin, down}},
        {"a face given twice beside its neighbour", {flatA, flatA, flatB}},
        {"a face given twice, the copy a little off, beside its neighbour",
         {flatA, {{0.0002, 0.0001, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1}, flatB}},
        {"two faces that overlap", {flatA, {{0, -0.9, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1}}},
        {"a cube with a fin on one edge", Plus(Cube(0.0), {{{0, 0, 0}, {-1, -1, 0}, {0, 0, 1}, 1, 1}})},
        {"a cube with one face given twice", Plus(Cube(0.0003), {Cube(0.0)[2]})},
        {"a long face above two short ones, apart",
         {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 1},
          {{0, -1.0003, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1},
          {{1, -1.0003, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1},
          {{1, 0, 0.0002}, {0, 1, 0}, {0, 0, 1}, 1, 1}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        text.str("");
        KxdbMODEL model;
        AddRects(model, c.rects);
        const KxmeshCLOSURE before = ModelSides(model);
        KxStitchModel(model, KxGetTolerances());
        const KxmeshCLOSURE after = ModelSides(model);
        EXPECT_LE(after.over, before.over) << "open sides " << before.open << " -> " << after.open;
        // The run says what it sewed and what stays one-sided.
        EXPECT_NE(text.str().find("個のエッジを編み合わせました。"), std::string::npos) << text.str();
    }
}

// The run says how many edges it sewed and how many stay one-sided.
TEST_F(StitchMesh, TheRunSaysHowManyEdgesItSewedAndHowManyStayOneSided)
{
    struct ROW {
        const char* what;
        std::vector<RECT> rects;
        const char* said;
    };
    const RECT flatA{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1};
    const RECT flatB{{0, -0.0004, 0}, {0, -1, 0}, {1, 0, 0}, 1, 1};
    const RECT fin{{0, 0, 0.0003}, {0, 0, 1}, {1, 0, 0}, 1, 1};
    const ROW rows[] = {
        {"six separate faces of a cube", Cube(0.0),
         "12個のエッジを編み合わせました。0個の片側エッジが残ります。"},
        // Two of the three are sewn: the third is never joined to the same side.
        {"three faces along one side", {flatA, flatB, fin}, "\n1個のエッジを編み合わせました。"},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.what);
        text.str("");
        KxdbMODEL model;
        AddRects(model, r.rects);
        KxStitchModel(model, KxGetTolerances());
        EXPECT_NE(text.str().find(r.said), std::string::npos) << text.str();
    }
}
