#include "geometry/KxanalySRF.h"
#include "model/tests/KxtestBREP.h"

#include "foundation/KxgeomBOX.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// One face per quad, each with its own four edges; the edge curves bulge
// `bulge` outside the quad in the plane z = 0. The surface is a rectangle of
// side srfSize from the origin.
struct Quads {
    KxdbMODEL model;
    KxdbBODY* body = nullptr;
    std::vector<KxrPTR<KxdbFACE>> faces;

    Quads(int n, double srfSize, double bulge)
    {
        KxnameTABLE* t = model.NameTable();
        body = new KxdbBODY(&model);
        KxrPTR<KxdbSHELL> shell(new KxdbSHELL(t, nullptr, KxdbSHELL::kOpen));
        body->AddShell(shell.get());
        const double P[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        for (int i = 0; i < n; ++i) {
            KxrPTR<KxdbVERTEX> v[4];
            for (int k = 0; k < 4; ++k)
                v[k].reset(new KxdbVERTEX(P[k], t));
            KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
            for (int k = 0; k < 4; ++k) {
                const double* a = P[k];
                const double* b = P[(k + 1) % 4];
                const double m[3] = {(a[0] + b[0]) / 2 + (k == 0 ? 0 : 0),
                                     (a[1] + b[1]) / 2 - (k == 0 ? bulge : 0), 0};
                const double pts[9] = {a[0], a[1], a[2], m[0], m[1], m[2], b[0], b[1], b[2]};
                KxrPTR<KxgeomBSPLcrv> c = KxBsplPolyline(pts, 3, 3, 0);
                KxrPTR<KxdbEDGE> e(new KxdbEDGE(v[k].get(), v[(k + 1) % 4].get(), c.get(), t));
                new KxdbEDGEuse(e.get(), loop.get(), nullptr, true, t);
            }
            faces.emplace_back(new KxdbFACE(kxtest::Plane(srfSize).get(), t, nullptr, loop.get()));
            shell->AddFace(faces.back().get(), false);
        }
    }
};

double Side(KxdbBODY& b)
{
    return b.GetBox(false, nullptr).MaxSide();
}

} // namespace

TEST(KxdbBODYbox, CachedBoxByFaceCount)
{
    struct Case {
        const char* name;
        int faces;
        double srfSize, bulge;
        double side;      // expected largest side
        double minY;      // expected minimum y
        double exactSide; // of the box for no path (edge boxes for the first 500 faces)
    } cases[] = {
        {"surface box when not much larger than the edges", 1, 2.0, 0.0, 2.0, 0.0, 2.0},
        {"edge box when the surface reaches far beyond", 1, 10.0, 0.0, 1.0, 0.0, 1.0},
        {"edge boxes from five faces on", 6, 10.0, 2.0, 3.0, -2.0, 3.0},
        {"vertex points from 500 faces on", 600, 10.0, 2.0, 1.0, 0.0, 3.0},
    };
    for (const Case& c : cases) {
        Quads q(c.faces, c.srfSize, c.bulge);
        EXPECT_DOUBLE_EQ(Side(*q.body), c.side) << c.name;
        EXPECT_DOUBLE_EQ(q.body->GetBox(false, nullptr).min[1], c.minY) << c.name;
        // The exact box for no path agrees.
        EXPECT_DOUBLE_EQ(q.body->GetBox(true, nullptr).MaxSide(), c.exactSide) << c.name;
    }
}

TEST(KxdbBODYbox, PathBoxLeavesOutBlankedAndBadFaces)
{
    Quads q(3, 1.0, 0.0);
    q.faces[0]->bad = 1;
    q.faces[1]->blank = 1;
    EXPECT_DOUBLE_EQ(q.body->GetBox(true, nullptr).MaxSide(), 1.0);
    q.faces[2]->tiny = 1;
    EXPECT_TRUE(q.body->GetBox(true, nullptr).EmptyP());
}

TEST(KxdbBODYbox, RecognitionOfOneFaceOnly)
{
    kxtest::Cube cube;
    KxResetRecogniseCounter();
    cube.body->RecogniseSurfaces(true, true, 3);
    EXPECT_EQ(cube.body->kind, KxdbBODY::kClosed);
    for (size_t i = 0; i < cube.faces.size(); ++i) {
        const KxgeomBSPLsrf* s = cube.faces[i]->GetSurface();
        EXPECT_EQ(s->analyDone, i == 3) << i;
        EXPECT_EQ(s->analy != nullptr, i == 3) << i;
    }
    // Without the restriction every surface is examined; without recognise none gets a form.
    kxtest::Cube plain;
    for (auto& f : plain.faces)
        f->GetSurface()->SetAnalySrf(nullptr, false);
    plain.body->RecogniseSurfaces(false, false);
    for (auto& f : plain.faces) {
        EXPECT_TRUE(f->GetSurface()->analyDone);
        EXPECT_FALSE(f->GetSurface()->analy);
    }
}
