#include "foundation/KxviewMATRIX.h"

#include "foundation/KxbinSTREAM.h"
#include "foundation/KxlinALG.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"

#include <gtest/gtest.h>

#include <memory>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

constexpr double kEps = 1e-12;

void ExpectVec(const double* got, std::initializer_list<double> want, double eps = kEps)
{
    int i = 0;
    for (double w : want) {
        EXPECT_NEAR(got[i], w, eps) << "component " << i;
        ++i;
    }
}

// a * b, kind 1 when both factors are 1 and 0 otherwise (as the model's product does).
KxviewMATRIX Product(const KxviewMATRIX& a, const KxviewMATRIX& b)
{
    KxviewMATRIX r;
    KxMatrixMultiply(4, 4, 4, a.m, b.m, r.m);
    r.kind = (a.kind == 1 && b.kind == 1) ? 1 : 0;
    return r;
}

TEST(KxviewMATRIX, ConstructorsAndKinds)
{
    KxviewMATRIX id;
    EXPECT_EQ(id.RefCount(), 0);
    EXPECT_EQ(id.kind, 1);
    EXPECT_TRUE(id.LinearIdentityP());
    EXPECT_TRUE(id.NoTranslationP());

    KxviewMATRIX t(1, 2, 3);
    EXPECT_EQ(t.kind, 1);
    ExpectVec(t.m + 12, {1, 2, 3, 1});
    EXPECT_FALSE(t.NoTranslationP());

    struct ScaleCase {
        double sx, sy, sz;
        int kind;
    } scales[] = {
        {2, 2, 2 + 5e-8, 1},
        {1, 2, 1, 2},
        {3, 3, 3, 1},
        {2, 2, 2 + 2e-7, 2},
        {-1, 1, 1, 2},
        // Scales below 1 agree only relative to their size.
        {1e-9, 2e-9, 1e-9, 2},
        {1e-6, 1e-6, 1.5e-6, 2},
        {1e-9, 1e-9, 1e-9, 1},
        {1e-6, 1e-6, 1e-6 + 5e-14, 1},
        {1e6, 1e6, 1e6, 1},
        {0, 0, 0, 2},
    };
    for (const auto& s : scales) {
        KxviewMATRIX m(KxSCALE, s.sx, s.sy, s.sz);
        EXPECT_EQ(m.kind, s.kind) << s.sx << " " << s.sy << " " << s.sz;
        EXPECT_EQ(m.m[0], s.sx);
        EXPECT_EQ(m.m[5], s.sy);
        EXPECT_EQ(m.m[10], s.sz);
    }
}

TEST(KxviewMATRIX, RotationAboutLine)
{
    const double P[3] = {1, 0, 0}, axis[3] = {0, 0, 1};
    KxviewMATRIX r(P, axis, KxPI / 2);
    EXPECT_EQ(r.kind, 1);
    double a[3] = {2, 0, 0};
    r.XformPt(a);
    ExpectVec(a, {1, 1, 0});
    double b[3] = {1, 0, 5};
    r.XformPt(b);
    ExpectVec(b, {1, 0, 5});
}

TEST(KxviewMATRIX, PrincipalRotations)
{
    const double v[3] = {1, 2, 3};
    struct Case {
        int axis;
        double want[3];
    } cases[] = {
        {0, {1, -3, 2}}, // about x by pi/2: y -> z, z -> -y
        {1, {3, 2, -1}}, // about y: z -> x, x -> -z
        {2, {-2, 1, 3}}, // about z: x -> y, y -> -x
        {3, {1, 2, 3}},  // any other index: identity
        {-1, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        KxviewMATRIX r(KxPI / 2, c.axis);
        EXPECT_EQ(r.kind, 1);
        double p[3] = {v[0], v[1], v[2]};
        r.XformPt(p);
        ExpectVec(p, {c.want[0], c.want[1], c.want[2]});
        // Agrees with the general rotation through the origin.
        if (c.axis >= 0 && c.axis < 3) {
            const double O[3] = {0, 0, 0};
            double ax[3] = {0, 0, 0};
            ax[c.axis] = 1;
            KxviewMATRIX g(O, ax, KxPI / 2);
            for (int i = 0; i < 16; ++i)
                EXPECT_NEAR(g.m[i], r.m[i], kEps);
        }
    }
}

TEST(KxviewMATRIX, FrameConstructorsAndFrameToFrame)
{
    KxframeREC f{{1, 2, 3}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    KxviewMATRIX fwd(f, false);
    EXPECT_EQ(fwd.kind, 1);
    double p[3] = {1, 0, 0}; // frame coordinates
    fwd.XformPt(p);
    ExpectVec(p, {1, 3, 3});
    KxviewMATRIX inv(f, true);
    inv.XformPt(p);
    ExpectVec(p, {1, 0, 0});

    KxframeREC g;
    fwd.GetFrame(g);
    EXPECT_TRUE(KxFramesEqualP(f, g, 0));

    // A singular frame inverts to the identity.
    KxframeREC flat{{1, 2, 3}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1}};
    KxviewMATRIX bad(flat, true);
    EXPECT_TRUE(bad.LinearIdentityP());
    EXPECT_TRUE(bad.NoTranslationP());

    // From the model frame, the result is the placement of B.
    KxframeREC model{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    KxviewMATRIX* ff = KxFrameToFrameMatrix(model, f);
    ASSERT_NE(ff, nullptr);
    EXPECT_EQ(ff->RefCount(), 0);
    EXPECT_TRUE(ff->SameP(fwd));
    EXPECT_EQ(ff->kind, 1);
    KxAddRef(ff);
    KxRelease(ff);
}

// Between two frames that are both off the model frame, the matrix takes the points given in the
// first frame to the same coordinates in the second.
TEST(KxviewMATRIX, FrameToFrameMapsFrameOntoFrame)
{
    const double s = std::sqrt(0.5);
    const struct {
        const char* what;
        KxframeREC a, b;
    } cases[] = {
        {"turned and moved source",
         {{1, 2, 3}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"both turned",
         {{5, 0, 0}, {s, s, 0}, {-s, s, 0}, {0, 0, 1}},
         {{0, 4, -2}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
        {"a turn about an axis off the origin",
         {{3, 3, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
         {{3, 3, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<KxviewMATRIX> m(KxFrameToFrameMatrix(c.a, c.b));
        ASSERT_NE(m, nullptr);
        const double local[3] = {0.5, -2, 7};
        double p[3], q[3];
        for (int k = 0; k < 3; ++k) {
            p[k] =
                c.a.origin[k] + local[0] * c.a.xAxis[k] + local[1] * c.a.yAxis[k] + local[2] * c.a.zAxis[k];
            q[k] =
                c.b.origin[k] + local[0] * c.b.xAxis[k] + local[1] * c.b.yAxis[k] + local[2] * c.b.zAxis[k];
        }
        m->XformPt(p);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p[k], q[k], 1e-12);
    }
}

TEST(KxviewMATRIX, CopyAndAssignment)
{
    KxviewMATRIX a(KxSCALE, 1, 2, 1);
    KxAddRef(&a);
    KxviewMATRIX b(a);
    EXPECT_EQ(b.RefCount(), 0);
    EXPECT_EQ(b.kind, 2);
    KxviewMATRIX c(5, 6, 7);
    KxAddRef(&c);
    KxAddRef(&c);
    c = a;
    EXPECT_EQ(c.RefCount(), 2);
    EXPECT_EQ(c.kind, 2);
    EXPECT_TRUE(c.SameP(a));
}

TEST(KxviewMATRIX, XformPts)
{
    KxviewMATRIX id;
    // Homogeneous points, dehomogenise: packed plain output.
    double h[8] = {2, 4, 6, 2, 3, 3, 3, 3};
    id.XformPts(h, 2, 3, false, true);
    ExpectVec(h, {1, 2, 3, 1, 1, 1});

    // Homogeneous in, homogeneous out: translation scaled by the weight.
    KxviewMATRIX t(1, 0, 0);
    double w[4] = {2, 4, 6, 2};
    t.XformPts(w, 1, 3, false, false);
    ExpectVec(w, {4, 4, 6, 2});

    // Plain 3D points.
    double p[6] = {0, 0, 0, 1, 1, 1};
    t.XformPts(p, 2, 3, true, true);
    ExpectVec(p, {1, 0, 0, 2, 1, 1});

    // Plain 2D points: the z column does not take part.
    const double O[3] = {0, 0, 0}, z[3] = {0, 0, 1};
    KxviewMATRIX r(O, z, KxPI / 2);
    double q[4] = {1, 0, 0, 2};
    r.XformPts(q, 2, 2, true, true);
    ExpectVec(q, {0, 1, -2, 0});

    // A perspective corner divides plain points.
    KxviewMATRIX persp;
    persp.m[15] = 2;
    double s[3] = {2, 4, 6};
    persp.XformPts(s, 1, 3, true, true);
    ExpectVec(s, {1, 2, 3});

    // Plain input with the weight requested keeps a plain layout (no room for it).
    double pl[6] = {0, 0, 0, 1, 1, 1};
    t.XformPts(pl, 2, 3, true, false);
    ExpectVec(pl, {1, 0, 0, 2, 1, 1});
}

TEST(KxviewMATRIX, XformVecsUnitVecAndNormal)
{
    KxviewMATRIX t(5, 5, 5);
    double v[6] = {1, 0, 0, 0, 2, 0};
    t.XformVecs(v, 2, 3);
    ExpectVec(v, {1, 0, 0, 0, 2, 0});

    KxviewMATRIX s(KxSCALE, 1, 2, 1);
    double u[3] = {0, 3, 0};
    EXPECT_EQ(s.XformUnitVec(u, 3), 0);
    ExpectVec(u, {0, 1, 0});

    double n1[3] = {0, 1, 0};
    EXPECT_EQ(s.XformNormal(n1), 0);
    ExpectVec(n1, {0, 1, 0});
    const double r2 = std::sqrt(0.5);
    double n2[3] = {r2, r2, 0};
    EXPECT_EQ(s.XformNormal(n2), 0);
    const double L = std::sqrt(1.25);
    ExpectVec(n2, {1 / L, 0.5 / L, 0});

    // Zero image: 4, the unnormalised image stays.
    KxviewMATRIX flat(KxSCALE, 1, 1, 0);
    double zv[3] = {0, 0, 2};
    EXPECT_EQ(flat.XformUnitVec(zv, 3), 4);
    ExpectVec(zv, {0, 0, 0});
    // A singular matrix transforms normals by the identity.
    double zn[3] = {0, 0, 1};
    EXPECT_EQ(flat.XformNormal(zn), 0);
    ExpectVec(zn, {0, 0, 1});
    double zero[3] = {0, 0, 0};
    EXPECT_EQ(s.XformNormal(zero), 4);
}

// Normals and decompositions of transforms of any size: a scaled transform is not
// taken for a singular one, and a singular one is not taken for a transform.
TEST(KxviewMATRIX, NormalsAndDecompositionAtAnySize)
{
    const double r2 = std::sqrt(0.5);
    const double L = std::sqrt(1.25);
    for (int e = -12; e <= 12; ++e) {
        const double k = std::pow(10.0, e);
        SCOPED_TRACE(::testing::Message() << "size " << k);
        // The scale (1, 2, 1) times k maps the normal (1, 1, 0)/sqrt(2) to the unit
        // vector of (1, 0.5, 0) whatever k.
        KxviewMATRIX s(KxSCALE, k, 2 * k, k);
        s.m[12] = 3 * k;
        double n[3] = {r2, r2, 0};
        EXPECT_EQ(s.XformNormal(n), 0);
        ExpectVec(n, {1 / L, 0.5 / L, 0});
        // A transform whose third column is the sum of the other two, rounded, is
        // singular at any size: normals go through the identity, and with a
        // perspective row it cannot be decomposed.
        KxviewMATRIX flat;
        const double col0[3] = {0.6 * k, 0.8 * k, 0.3 * k}, col1[3] = {-0.8 * k, 0.6 * k, 0.7 * k};
        for (int j = 0; j < 3; ++j) {
            flat.m[j] = col0[j];
            flat.m[4 + j] = col1[j];
            flat.m[8 + j] = col0[j] + col1[j];
        }
        flat.m[12] = 5 * k;
        double z[3] = {r2, 0, r2};
        EXPECT_EQ(flat.XformNormal(z), 0);
        ExpectVec(z, {r2, 0, r2});
        double parts[16];
        flat.m[3] = 0.25 * k;
        EXPECT_EQ(flat.Decompose(parts, 1e-5, 1e-5, 0.1), -1);
        // A uniform scale k with a perspective row decomposes.
        KxviewMATRIX p(KxSCALE, k, k, k);
        p.m[3] = 0.25 * k;
        const int f = p.Decompose(parts, 1e-5, 1e-5, 0.1);
        ASSERT_GE(f, 0);
        EXPECT_TRUE(f & KxviewMATRIX::DEC_PERSPECTIVE);
        EXPECT_NEAR(parts[0] / k, 1, 1e-12);
    }
}

TEST(KxviewMATRIX, TransposeAndPredicates)
{
    KxviewMATRIX m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = i;
    m.Transpose();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.At(r, c), 4 * r + c);

    KxviewMATRIX a, b;
    b.m[7] = 9.9e-7;
    EXPECT_TRUE(a.SameP(b));
    b.m[7] = 1e-6;
    EXPECT_FALSE(a.SameP(b));

    KxviewMATRIX xy;
    EXPECT_TRUE(xy.KeepsXYPlaneP());
    KxviewMATRIX rz(0.3, 2), tz(0.0, 0.0, 1.0), rx(0.3, 0), sz(KxSCALE, 1, 1, 2), txy(4, 5, 0);
    EXPECT_TRUE(rz.KeepsXYPlaneP());
    EXPECT_TRUE(txy.KeepsXYPlaneP());
    EXPECT_FALSE(tz.KeepsXYPlaneP());
    EXPECT_FALSE(rx.KeepsXYPlaneP());
    EXPECT_FALSE(sz.KeepsXYPlaneP());
    KxviewMATRIX pr;
    pr.m[3] = 1;
    EXPECT_FALSE(pr.KeepsXYPlaneP());
    EXPECT_FALSE(rz.LinearIdentityP());
}

TEST(KxviewMATRIX, DecomposeTranslation)
{
    KxviewMATRIX t(1, 2, 3);
    double parts[16];
    EXPECT_EQ(t.Decompose(parts, 1e-5, 1e-5, 0.1), 1);
    const double want[16] = {1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(parts[i], want[i], kEps) << i;
}

TEST(KxviewMATRIX, DecomposeMirror)
{
    KxviewMATRIX m(KxSCALE, -1, 1, 1);
    double parts[16];
    EXPECT_EQ(m.Decompose(parts, 1e-5, 1e-5, 0.1), 32 | 4 | 2);
    ExpectVec(parts, {-1, -1, -1, 0, 0, 0, KxPI, 0, 0});
}

TEST(KxviewMATRIX, DecomposeShearScaleRotation)
{
    // Shear x += 0.5 y.
    KxviewMATRIX sh;
    sh.At(0, 1) = 0.5;
    double parts[16];
    EXPECT_EQ(sh.Decompose(parts, 1e-5, 1e-5, 0.1), 8);
    ExpectVec(parts, {1, 1, 1, 0.5, 0, 0, 0, 0, 0});

    // Uniform scale 3 times a rotation about z by 0.5.
    KxviewMATRIX sr = Product(KxviewMATRIX(0.5, 2), KxviewMATRIX(KxSCALE, 3, 3, 3));
    EXPECT_EQ(sr.Decompose(parts, 1e-5, 1e-5, 0.1), 4 | 2);
    ExpectVec(parts, {3, 3, 3, 0, 0, 0, 0, 0, 0.5});

    // Rotation about y by 0.3 comes back as rot y.
    KxviewMATRIX ry(0.3, 1);
    EXPECT_EQ(ry.Decompose(parts, 1e-5, 1e-5, 0.1), 2);
    ExpectVec(parts + 6, {0, 0.3, 0});
    // Rotation about x.
    KxviewMATRIX rx(0.7, 0);
    EXPECT_EQ(rx.Decompose(parts, 1e-5, 1e-5, 0.1), 2);
    EXPECT_NEAR(parts[6], 0.7, kEps);

    // Gimbal case: x axis mapped onto -z.
    KxviewMATRIX g(KxPI / 2, 1);
    EXPECT_GE(g.Decompose(parts, 1e-5, 1e-5, 0.1), 0);
    EXPECT_EQ(parts[8], 0.0);
}

TEST(KxviewMATRIX, DecomposePerspectiveAndFailures)
{
    double parts[16];
    KxviewMATRIX c;
    c.m[15] = 2; // corner other than 1: the matrix is divided by it
    EXPECT_EQ(c.Decompose(parts, 1e-5, 1e-5, 0.1), 16 | 4);
    ExpectVec(parts, {0.5, 0.5, 0.5});

    KxviewMATRIX p;
    p.m[3] = 0.5;
    const int f = p.Decompose(parts, 1e-5, 1e-5, 0.1);
    EXPECT_TRUE(f & 16);
    EXPECT_NEAR(parts[12], 0.5, kEps);
    EXPECT_NEAR(parts[15], 1, kEps);

    KxviewMATRIX zeroCorner;
    zeroCorner.m[15] = 0;
    EXPECT_EQ(zeroCorner.Decompose(parts, 1e-5, 1e-5, 0.1), -1);

    KxviewMATRIX flat(KxSCALE, 1, 0, 1);
    EXPECT_EQ(flat.Decompose(parts, 1e-5, 1e-5, 0.1), -1);

    // Singular linear part with a projective row.
    KxviewMATRIX sp(KxSCALE, 0, 0, 0);
    sp.m[3] = 1;
    EXPECT_EQ(sp.Decompose(parts, 1e-5, 1e-5, 0.1), -1);
}

TEST(KxviewMATRIX, RigidOrUniformResolvesUnknownKind)
{
    struct Case {
        const char* name;
        KxviewMATRIX m;
        bool rigid;
    };
    KxviewMATRIX shear;
    shear.At(0, 1) = 0.2;
    KxviewMATRIX persp;
    persp.m[7] = 0.1;
    KxviewMATRIX corner0;
    corner0.m[15] = 0;
    KxviewMATRIX nan;
    nan.m[0] = NAN;
    std::vector<Case> cases = {
        {"rotation x uniform scale", Product(KxviewMATRIX(0.4, 0), KxviewMATRIX(KxSCALE, 3, 3, 3)), true},
        {"rotation x shear", Product(KxviewMATRIX(0.4, 0), shear), false},
        {"mirror", KxviewMATRIX(KxSCALE, 1, -1, 1), false},
        {"non-uniform", KxviewMATRIX(KxSCALE, 1, 2, 1), false},
        {"translation x rotation", Product(KxviewMATRIX(1, 2, 3), KxviewMATRIX(2.0, 1)), true},
        {"perspective", persp, false},
        {"zero corner", corner0, false},
        {"nan", nan, false},
        {"big rotation", KxviewMATRIX(3.0, 2), true},
        // Scales far below 1 are compared relative to their size.
        {"small non-uniform", Product(KxviewMATRIX(0.4, 0), KxviewMATRIX(KxSCALE, 1e-6, 2e-6, 1e-6)), false},
        {"tiny non-uniform", KxviewMATRIX(KxSCALE, 1e-9, 3e-9, 2e-9), false},
        {"small uniform", Product(KxviewMATRIX(0.4, 0), KxviewMATRIX(KxSCALE, 1e-6, 1e-6, 1e-6)), true},
        {"large uniform", Product(KxviewMATRIX(0.4, 0), KxviewMATRIX(KxSCALE, 1e6, 1e6, 1e6)), true},
    };
    for (auto& c : cases) {
        c.m.kind = 0;
        EXPECT_EQ(c.m.RigidOrUniformP(), c.rigid) << c.name;
        EXPECT_EQ(c.m.kind, c.rigid ? 1 : 2) << c.name;
    }
    // A known kind is answered without recomputation.
    KxviewMATRIX k(KxSCALE, 1, 2, 1);
    k.kind = 1;
    EXPECT_TRUE(k.RigidOrUniformP());
}

TEST(KxviewMATRIX, BinaryBlockRoundTripAndKindRecomputed)
{
    KxviewMATRIX sh;
    sh.At(0, 2) = 0.25;
    sh.m[12] = -7.5;
    std::vector<std::byte> bytes;
    KxbinWRITER w(bytes);
    ASSERT_TRUE(sh.WriteBinary(w));
    ASSERT_EQ(bytes.size(), 128u);
    double first;
    std::memcpy(&first, bytes.data(), 8);
    EXPECT_EQ(first, 1.0); // m[0] first, little-endian
    double t;
    std::memcpy(&t, bytes.data() + 96, 8);
    EXPECT_EQ(t, -7.5);

    // Read into a matrix that claims kind 1: the kind is worked out from the block.
    KxviewMATRIX into;
    KxAddRef(&into);
    ASSERT_EQ(into.kind, 1);
    KxbinREADER r(bytes);
    ASSERT_TRUE(into.ReadBinary(r));
    EXPECT_TRUE(into.SameP(sh));
    EXPECT_EQ(into.kind, 2);
    EXPECT_EQ(into.RefCount(), 1);

    // A rigid block read into a kind-2 matrix becomes kind 1.
    std::vector<std::byte> rb;
    KxbinWRITER w2(rb);
    KxviewMATRIX(0.5, 1).WriteBinary(w2);
    KxviewMATRIX general(KxSCALE, 1, 2, 3);
    KxbinREADER r2(rb);
    ASSERT_TRUE(general.ReadBinary(r2));
    EXPECT_EQ(general.kind, 1);

    // A short block fails and changes nothing.
    KxviewMATRIX keep(1, 2, 3);
    KxbinREADER shortR(bytes.data(), 127);
    EXPECT_FALSE(keep.ReadBinary(shortR));
    EXPECT_TRUE(keep.SameP(KxviewMATRIX(1, 2, 3)));
    EXPECT_EQ(keep.kind, 1);
}

// The parts rebuild the matrix: the columns are Rz(rot z) Ry(rot y) Rx(rot x)
// times the upper triangle of scales and shears, plus the translation.
void ExpectRebuilds(const KxviewMATRIX& m, const double* parts)
{
    const KxviewMATRIX rot =
        Product(KxviewMATRIX(parts[8], 2), Product(KxviewMATRIX(parts[7], 1), KxviewMATRIX(parts[6], 0)));
    const double sx = parts[0], sy = parts[1], sz = parts[2];
    KxviewMATRIX u;
    u.At(0, 0) = sx;
    u.At(0, 1) = sy * parts[3];
    u.At(1, 1) = sy;
    u.At(0, 2) = sz * parts[4];
    u.At(1, 2) = sz * parts[5];
    u.At(2, 2) = sz;
    KxviewMATRIX back = Product(rot, u);
    for (int j = 0; j < 3; ++j)
        back.m[12 + j] = parts[9 + j];
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(back.m[i], m.m[i], 1e-12) << "element " << i;
}

TEST(KxviewMATRIX, DecomposeMirrorsAndShearsRebuild)
{
    auto shear = [](int r, int c, double v) {
        KxviewMATRIX s;
        s.At(r, c) = v;
        return s;
    };
    const KxviewMATRIX turn = Product(KxviewMATRIX(0.4, 2), KxviewMATRIX(-0.3, 0));
    const struct Case {
        const char* name;
        KxviewMATRIX m;
        int flags;
    } cases[] = {
        {"mirror x", KxviewMATRIX(KxSCALE, -1, 1, 1), 32 | 4 | 2},
        {"mirror y", KxviewMATRIX(KxSCALE, 1, -1, 1), 32 | 4 | 2},
        {"mirror z", KxviewMATRIX(KxSCALE, 1, 1, -1), 32 | 4 | 2},
        {"point mirror", KxviewMATRIX(KxSCALE, -1, -1, -1), 32 | 4},
        {"turned mirror", Product(turn, KxviewMATRIX(KxSCALE, 1, -2, 1)), 32 | 4 | 2},
        {"shear xy", shear(0, 1, 0.5), 8},
        {"shear xz", shear(0, 2, -0.25), 8},
        {"shear yz", shear(1, 2, 2.0), 8},
        {"shear y by x", shear(1, 0, 0.5), 8 | 4 | 2},
        {"turned shear", Product(Product(KxviewMATRIX(1.0, 2.0, 3.0), turn), shear(0, 1, 0.75)), 8 | 2 | 1},
        {"mirrored shear", Product(KxviewMATRIX(KxSCALE, 1, 1, -3), shear(1, 2, 0.5)), 32 | 8 | 4 | 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        double parts[16];
        EXPECT_EQ(k.m.Decompose(parts, 1e-5, 1e-5, 0.1), k.flags);
        ExpectRebuilds(k.m, parts);
        ExpectVec(parts + 12, {0, 0, 0, 1});
        // Only shapes without shear, reflection and unequal scales are rigid.
        KxviewMATRIX unknown = k.m;
        unknown.kind = 0;
        EXPECT_FALSE(unknown.RigidOrUniformP());
    }
    // The x axis turned onto -z or +z (rot y = +-pi/2): rot z is 0 and rot x
    // carries the rest of the turn.
    for (double ry : {KxPI / 2, -KxPI / 2}) {
        SCOPED_TRACE(ry);
        const KxviewMATRIX g = Product(KxviewMATRIX(ry, 1), KxviewMATRIX(0.3, 0));
        double parts[16];
        EXPECT_EQ(g.Decompose(parts, 1e-5, 1e-5, 0.1), 2);
        EXPECT_EQ(parts[8], 0.0);
        EXPECT_NEAR(parts[6], 0.3, 1e-9);
        ExpectRebuilds(g, parts);
    }
}

} // namespace
