#include "measure/KxrayINTSEC.h"

#include "geometry/KxbsplREVOLVE.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/Kxtolerances.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// A full cylinder of radius 1 about the z axis, z from 0 to 1.
KxrPTR<KxgeomBSPLsrf> Cylinder()
{
    const double O[3] = {0, 0, 0}, D[3] = {0, 0, 1}, P0[3] = {1, 0, 0}, P1[3] = {1, 0, 1};
    return KxRevolveLineFull(O, D, P0, P1);
}

struct RAY {
    const char* name;
    double P[3], v[3];
    size_t hits;
};

const RAY kRays[] = {
    {"across through the axis", {-5, 0, 0.5}, {1, 0, 0}, 2},
    {"slanted across", {-5, -1, 0.2}, {10, 2, 0.5}, 2},
    {"along the axis", {0, 0, -3}, {0, 0, 1}, 0},
    {"missing the box", {-5, 3, 0.5}, {1, 0, 0}, 0},
};

// Every pair lies on the line.
void ExpectOnLine(const KxgeomBSPLsrf& srf, const std::vector<double>& uv, const RAY& r)
{
    for (size_t i = 0; i + 1 < uv.size(); i += 2) {
        double s[3];
        srf.EvalDerivsUV(&uv[i], 0, s, nullptr, false);
        const double d[3] = {s[0] - r.P[0], s[1] - r.P[1], s[2] - r.P[2]};
        const double c[3] = {d[1] * r.v[2] - d[2] * r.v[1], d[2] * r.v[0] - d[0] * r.v[2],
                             d[0] * r.v[1] - d[1] * r.v[0]};
        const double len = std::sqrt(r.v[0] * r.v[0] + r.v[1] * r.v[1] + r.v[2] * r.v[2]);
        EXPECT_LT(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / len, 1e-6) << r.name;
    }
}

} // namespace

TEST(RayIntersect, FreeCylinder)
{
    KxrPTR<KxgeomBSPLsrf> cyl = Cylinder();
    for (const RAY& r : kRays) {
        Kxtolerances tol;
        std::vector<double> uv;
        KxRaySrfIntersect(*cyl, r.P, r.v, uv, tol);
        EXPECT_EQ(uv.size(), 2 * r.hits) << r.name;
        ExpectOnLine(*cyl, uv, r);
        EXPECT_EQ(tol.SizeStack.Count(), 0);
        EXPECT_EQ(tol.ParamRangeStack.Count(), 0);
    }
}

TEST(RayIntersect, CylinderFaceOfABody)
{
    KxdbMODEL model;
    for (const RAY& r : kRays) {
        Kxtolerances tol;
        KxrPTR<KxgeomBSPLsrf> cyl = Cylinder();
        KxrPTR<KxdbFACE> face(KxdbFACE::NewFromSrf(cyl.get(), tol, model.NameTable()));
        KxrPTR<KxdbBODY> body(new KxdbBODY(face.get(), nullptr));
        std::vector<double> uv;
        std::vector<KxdbFACE*> faces;
        KxRayBodyIntersect(*body, r.P, r.v, uv, faces, tol);
        EXPECT_EQ(uv.size(), 2 * r.hits) << r.name;
        EXPECT_EQ(faces.size(), r.hits) << r.name;
        for (KxdbFACE* f : faces)
            EXPECT_EQ(f, face.get());
        ExpectOnLine(*cyl, uv, r);
        std::vector<double> single;
        KxRayFaceIntersect(*face, r.P, r.v, single, tol);
        EXPECT_EQ(single.size(), 2 * r.hits) << r.name;
    }
}
