// The ACIS writer's curves of spline faces: the coedges' PCURVEs from the uses' pcurves (which the
// reader takes back with "-use_psc") and the kinds of the edges' INTCURVEs (surface, intersection
// or, with "-write_acis_exactintcur", exact curves naming their faces' surfaces), each written in
// every version, restored and read again.
#include "translators/acis/KxacisEXPORT.h"
#include "translators/acis/KxacisIMPORT.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/tests/KxtestSUPPORT.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "kernel/KxacisAPI.h"
#include "kernel/KxacisDOC.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Two spline faces meeting at an angle along one edge: a bicubic roof A over the unit square
// (x = u, y = v) and a wall B hanging from A's side u = 1 (x = 1, z = A's height there + s).
// Every edge is a general curve; every use carries its straight pcurve over the edge's
// parameters.
struct ROOFwall {
    KxdbMODEL model{KxDefaultTypeNames()};
    KxdbBODY* body = nullptr;

    static double Height(int i, int j) { return 0.3 * std::sin(1.3 * i + 2.1 * j) + 0.1 * i * j; }

    ROOFwall()
    {
        KxnameTABLE* t = model.NameTable();
        KxrPTR<KxgeomBSPLsrf> a(
            new KxgeomBSPLsrf(3, 3, 3, 3, true, {}, false, false, KxgeomBSPLsrf::KIND_GENERAL));
        KxrPTR<KxgeomBSPLsrf> b(
            new KxgeomBSPLsrf(1, 3, 1, 3, true, {}, false, false, KxgeomBSPLsrf::KIND_GENERAL));
        const double cubic[8] = {0, 0, 0, 0, 1, 1, 1, 1}, linear[4] = {0, 0, 1, 1};
        std::copy(cubic, cubic + 8, a->Knots(0).knots);
        std::copy(cubic, cubic + 8, a->Knots(1).knots);
        std::copy(linear, linear + 4, b->Knots(0).knots);
        std::copy(cubic, cubic + 8, b->Knots(1).knots);
        for (int j = 0; j <= 3; ++j) {
            for (int i = 0; i <= 3; ++i) {
                double* q = a->Ctlpt(i, j);
                q[0] = i / 3.0;
                q[1] = j / 3.0;
                q[2] = Height(i, j);
            }
            for (int s = 0; s <= 1; ++s) {
                double* q = b->Ctlpt(s, j);
                q[0] = 1;
                q[1] = j / 3.0;
                q[2] = Height(3, j) + s;
            }
        }
        for (KxgeomBSPLsrf* s : {a.get(), b.get()}) {
            s->ClearBreakpoints();
            s->ClearCaches();
        }
        const auto at = [&](const KxgeomBSPLsrf& s, double u, double v) {
            double p[9];
            s.EvalDerivs(u, v, 0, p, nullptr, false);
            return KxrPTR<KxdbVERTEX>(new KxdbVERTEX(p, t));
        };
        // Corners: A (0,0) (1,0) (1,1) (0,1); B's far side (1,0) (1,1) in (s, v).
        KxrPTR<KxdbVERTEX> a00 = at(*a, 0, 0), a10 = at(*a, 1, 0), a11 = at(*a, 1, 1), a01 = at(*a, 0, 1);
        KxrPTR<KxdbVERTEX> b10 = at(*b, 1, 0), b11 = at(*b, 1, 1);
        // An edge along the iso-line of s at x in direction dir, from vs to ve.
        const auto edge = [&](const KxgeomBSPLsrf& s, double x, int dir, KxdbVERTEX* vs, KxdbVERTEX* ve) {
            KxrPTR<KxgeomBSPLcrv> c = s.IsoCrv(x, dir);
            return KxrPTR<KxdbEDGE>(new KxdbEDGE(vs, ve, c.get(), t));
        };
        KxrPTR<KxdbEDGE> bottom = edge(*a, 0, 0, a00.get(), a10.get());  // v = 0, u 0..1
        KxrPTR<KxdbEDGE> shared = edge(*a, 1, 1, a10.get(), a11.get());  // u = 1, v 0..1
        KxrPTR<KxdbEDGE> top = edge(*a, 1, 0, a01.get(), a11.get());     // v = 1, u 0..1
        KxrPTR<KxdbEDGE> left = edge(*a, 0, 1, a00.get(), a01.get());    // u = 0, v 0..1
        KxrPTR<KxdbEDGE> bBottom = edge(*b, 0, 0, a10.get(), b10.get()); // v = 0, s 0..1
        KxrPTR<KxdbEDGE> bFar = edge(*b, 1, 1, b10.get(), b11.get());    // s = 1, v 0..1
        KxrPTR<KxdbEDGE> bTop = edge(*b, 1, 0, a11.get(), b11.get());    // v = 1, s 0..1
        // A use along or against its edge with the pcurve from uv0 to uv1 (the use's way).
        const auto use = [&](KxdbEDGE* e, KxdbLOOP* loop, bool along, const double* uv0, const double* uv1) {
            auto* eu = new KxdbEDGEuse(e, loop, e->RepEu(), along, t);
            KxrPTR<KxgeomBSPLcrv> pc = KxBsplLineSeg(uv0, uv1, 1, 2);
            eu->AddPcurve(pc.get());
        };
        const double p00[2] = {0, 0}, p10[2] = {1, 0}, p11[2] = {1, 1}, p01[2] = {0, 1};
        KxrPTR<KxdbLOOP> la(new KxdbLOOP(t));
        use(bottom.get(), la.get(), true, p00, p10);
        use(shared.get(), la.get(), true, p10, p11);
        use(top.get(), la.get(), false, p11, p01);
        use(left.get(), la.get(), false, p01, p00);
        KxrPTR<KxdbLOOP> lb(new KxdbLOOP(t));
        use(bBottom.get(), lb.get(), true, p00, p10);
        use(bFar.get(), lb.get(), true, p10, p11);
        use(bTop.get(), lb.get(), false, p11, p01);
        use(shared.get(), lb.get(), false, p01, p00);
        body = new KxdbBODY(&model);
        body->kind = KxdbBODY::kOpen;
        KxrPTR<KxdbSHELL> shell(new KxdbSHELL(t, nullptr, KxdbSHELL::kOpen));
        body->AddShell(shell.get());
        KxrPTR<KxdbFACE> fa(new KxdbFACE(a.get(), t, nullptr, la.get()));
        KxrPTR<KxdbFACE> fb(new KxdbFACE(b.get(), t, nullptr, lb.get()));
        shell->AddFace(fa.get(), false);
        shell->AddFace(fb.get(), false);
    }
};

// A wavy tube: a closed surface of circles about z (u) whose radius changes along z (v), one face
// bounded by its bottom and top circles and by one seam edge along the profile at u = 0, used
// both ways (the pcurves u = 1 and u = 0).
struct TUBE {
    KxdbMODEL model{KxDefaultTypeNames()};

    TUBE()
    {
        KxnameTABLE* t = model.NameTable();
        KxrPTR<KxgeomBSPLsrf> s(
            new KxgeomBSPLsrf(8, 3, 2, 3, false, {}, true, false, KxgeomBSPLsrf::KIND_GENERAL));
        const double uk[12] = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
        const double vk[8] = {0, 0, 0, 0, 1, 1, 1, 1};
        std::copy(uk, uk + 12, s->Knots(0).knots);
        std::copy(vk, vk + 8, s->Knots(1).knots);
        const double c[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
        const double radius[4] = {2, 3, 2.5, 3.5};
        for (int j = 0; j <= 3; ++j)
            for (int i = 0; i <= 8; ++i) {
                const double w = i % 2 ? std::sqrt(0.5) : 1.0;
                double* q = s->Ctlpt(i, j);
                q[0] = c[i][0] * radius[j] * w;
                q[1] = c[i][1] * radius[j] * w;
                q[2] = 4.0 * j / 3 * w;
                q[3] = w;
            }
        s->ClearBreakpoints();
        s->ClearCaches();
        const auto at = [&](double u, double v) {
            double p[9];
            s->EvalDerivs(u, v, 0, p, nullptr, false);
            return KxrPTR<KxdbVERTEX>(new KxdbVERTEX(p, t));
        };
        KxrPTR<KxdbVERTEX> v0 = at(0, 0), v1 = at(0, 1);
        KxrPTR<KxdbEDGE> bottom(new KxdbEDGE(v0.get(), v0.get(), s->IsoCrv(0, 0).get(), t));
        KxrPTR<KxdbEDGE> top(new KxdbEDGE(v1.get(), v1.get(), s->IsoCrv(1, 0).get(), t));
        KxrPTR<KxdbEDGE> seam(new KxdbEDGE(v0.get(), v1.get(), s->IsoCrv(0, 1).get(), t));
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(t));
        const auto use = [&](KxdbEDGE* e, bool along, const double* uv0, const double* uv1) {
            auto* eu = new KxdbEDGEuse(e, loop.get(), e->RepEu(), along, t);
            eu->AddPcurve(KxBsplLineSeg(uv0, uv1, 1, 2).get());
        };
        const double p00[2] = {0, 0}, p10[2] = {1, 0}, p11[2] = {1, 1}, p01[2] = {0, 1};
        use(bottom.get(), true, p00, p10);
        use(seam.get(), true, p10, p11);
        use(top.get(), false, p11, p01);
        use(seam.get(), false, p01, p00);
        auto* body = new KxdbBODY(&model);
        body->kind = KxdbBODY::kOpen;
        KxrPTR<KxdbSHELL> shell(new KxdbSHELL(t, nullptr, KxdbSHELL::kOpen));
        body->AddShell(shell.get());
        KxrPTR<KxdbFACE> f(new KxdbFACE(s.get(), t, nullptr, loop.get()));
        shell->AddFace(f.get(), false);
    }
};

// The subtype names of the doc's INTCURVEs with how many of them there are, and the number of
// spline surfaces each kind names.
std::map<std::string, int> IntcurveKinds(const KxacisDOC& doc, std::map<std::string, int>* surfaces = nullptr)
{
    std::map<std::string, int> kinds;
    for (size_t i = 0; i < doc.TableSize(); ++i)
        if (const auto* ic = KxAcisAs<KxacisINTCURVE>(doc.At(i)); ic && ic->sub) {
            ++kinds[ic->sub->name];
            if (surfaces)
                for (const KxacisTOKEN& t : ic->sub->rest)
                    (*surfaces)[ic->sub->name] +=
                        t.kind == KxacisTOK::Sub && t.sub && t.sub->name == "exactsur";
        }
    return kinds;
}

class AcisExportSplineCurves : public KxmsgCAPTUREtest
{
};

TEST_F(AcisExportSplineCurves, SplineCoedgesCarryTheirUsesPcurves)
{
    ROOFwall roof;
    KxacisDOC doc;
    KxAcisStartExportDoc(doc, 1.0, 2400);
    KxacisWRITTEN written;
    KxDbToAcis(doc, roof.model, nullptr, KxacisEXPORToptions{2400, false}, written);
    ASSERT_EQ(written.faces, 2);
    int coedges = 0;
    for (KxacisENTITY* top : doc.top)
        for (KxacisFACE* f : KxAcisGetFaces(doc, top)) {
            const auto* spline = KxAcisAs<KxacisSPLINE>(f->surface);
            ASSERT_NE(spline, nullptr);
            for (KxacisLOOP* l : KxAcisLoops(doc, f))
                for (KxacisCOEDGE* ce : KxAcisRing(doc, l)) {
                    ++coedges;
                    const auto* pc = KxAcisAs<KxacisPCURVE>(ce->pcurve);
                    ASSERT_NE(pc, nullptr);
                    EXPECT_EQ(pc->form, 0);
                    ASSERT_NE(pc->Bspline(), nullptr);
                    EXPECT_EQ(pc->sub->name, "exppc");
                    EXPECT_EQ(pc->Bspline()->dim, 2);
                    // The pcurve names its face's surface (the same subtype, written once).
                    bool names = false;
                    for (const KxacisTOKEN& t : pc->sub->rest)
                        names = names || (t.kind == KxacisTOK::Sub && t.sub == spline->sub);
                    EXPECT_TRUE(names);
                    // On the coedge's parameters: the edge's, negated on a reversed coedge.
                    const auto* e = KxAcisAs<KxacisEDGE>(ce->edge);
                    const std::vector<double>& k = pc->Bspline()->knotsU;
                    EXPECT_NEAR(k.front(), ce->reversed ? -e->endParam : e->startParam, 1e-12);
                    EXPECT_NEAR(k.back(), ce->reversed ? -e->startParam : e->endParam, 1e-12);
                }
        }
    EXPECT_EQ(coedges, 8);

    // Read back with "-use_psc", every use of the two faces takes the file's pcurve.
    KxtransOPTIONS& trans = KxGetTransOptions();
    const KxtransOPTIONS before = trans;
    trans.TrimPrimary = 2;
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "SAB" : "SAT");
        auto back = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
        std::vector<KxrPTR<KxdbTOPent>> out;
        KxacisIMPORTinfo info;
        ASSERT_TRUE(KxAcisImportBytes(*back, binary ? KxAcisSaveSab(doc) : KxAcisSaveSat(doc), out, info));
        ASSERT_EQ(out.size(), 1u);
        auto* body = dynamic_cast<KxdbBODY*>(out[0].get());
        ASSERT_NE(body, nullptr);
        int uses = 0, withPcurves = 0;
        KxtopoWALK walk(*body);
        while (KxdbEDGEuse* eu = walk.NextEu()) {
            ++uses;
            withPcurves += eu->HasPcurvesP();
            if (!eu->HasPcurvesP())
                continue;
            // Each use's pcurve runs from the use's start to its end at the edge's parameters.
            const KxgeomBSPLsrf* srf = eu->GetSurface();
            const KxgeomBSPLcrv* crv = eu->GetEdge()->Crv();
            for (int k = 0; k <= 4; ++k) {
                const double t = crv->RangeStart() + k * (crv->RangeEnd() - crv->RangeStart()) / 4;
                double uv[3], q[9], c[3];
                eu->PcrvPoint(eu->Sense() == 1 ? crv->RangeStart() + crv->RangeEnd() - t : t, uv);
                srf->EvalDerivs(uv[0], uv[1], 0, q, nullptr, false);
                crv->EvalDerivs(t, 0, c, false, false);
                EXPECT_LT(std::hypot(q[0] - c[0], q[1] - c[1], q[2] - c[2]), 1e-3) << k;
            }
        }
        EXPECT_EQ(uses, 8);
        EXPECT_EQ(withPcurves, 8);
    }
    trans = before;
    EXPECT_TRUE(pane.lines.empty());
}

TEST_F(AcisExportSplineCurves, EdgeCurvesAreCurvesOfTheirFaces)
{
    const struct {
        bool exact;
        std::map<std::string, int> kinds;    // INTCURVE subtypes and their counts
        std::map<std::string, int> surfaces; // spline surfaces the curves of each kind name
    } cases[] = {
        // Four curved free edges lie on one face each (the wall's two straight sides are
        // STRAIGHTs); the shared edge is where the faces cross.
        {false, {{"intcur", 1}, {"surfintcur", 4}}, {{"intcur", 2}, {"surfintcur", 4}}},
        // "-write_acis_exactintcur": every curved edge an exact curve on its faces' surfaces.
        {true, {{"exactcur", 5}}, {{"exactcur", 6}}},
    };
    ROOFwall roof;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exact ? "exact" : "fitted");
        for (int version : {700, 2000, 2400, 2600, 2800}) {
            SCOPED_TRACE(version);
            KxacisDOC doc;
            KxAcisStartExportDoc(doc, 1.0, version);
            KxacisWRITTEN written;
            KxacisEXPORToptions options{version, false};
            options.exactIntcur = c.exact;
            KxDbToAcis(doc, roof.model, nullptr, options, written);
            std::map<std::string, int> surfaces;
            EXPECT_EQ(IntcurveKinds(doc, &surfaces), c.kinds);
            EXPECT_EQ(surfaces, c.surfaces);
            for (const bool binary : {false, true}) {
                SCOPED_TRACE(binary ? "SAB" : "SAT");
                const std::string bytes = binary ? KxAcisSaveSab(doc) : KxAcisSaveSat(doc);
                KxacisDOC again;
                ASSERT_TRUE(KxAcisRestore(again, bytes));
                EXPECT_TRUE(again.notes.empty()) << (again.notes.empty() ? "" : again.notes[0].text);
                EXPECT_EQ(IntcurveKinds(again), c.kinds);
                EXPECT_EQ(binary ? KxAcisSaveSab(again) : KxAcisSaveSat(again), bytes);
                // The reader converts every edge from the curve's B-spline as before.
                auto back = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
                std::vector<KxrPTR<KxdbTOPent>> out;
                KxacisIMPORTinfo info;
                ASSERT_TRUE(KxAcisImportBytes(*back, bytes, out, info));
                ASSERT_EQ(out.size(), 1u);
                auto* body = dynamic_cast<KxdbBODY*>(out[0].get());
                ASSERT_NE(body, nullptr);
                EXPECT_EQ(body->FaceCount(), 2);
            }
        }
    }
    EXPECT_TRUE(pane.lines.empty());
}

TEST_F(AcisExportSplineCurves, TheSeamOfASplineIsItsIsoParameterCurve)
{
    TUBE tube;
    for (const bool exact : {false, true}) {
        SCOPED_TRACE(exact ? "exact" : "fitted");
        KxacisDOC doc;
        KxAcisStartExportDoc(doc, 1.0, 2800);
        KxacisWRITTEN written;
        KxacisEXPORToptions options{2800, false};
        options.exactIntcur = exact;
        KxDbToAcis(doc, tube.model, nullptr, options, written);
        ASSERT_EQ(written.faces, 1);
        std::map<std::string, int> surfaces;
        // The circles are ELLIPSEs; the seam is the curve at u = 0 of the face's surface (named on
        // both sides when exact).
        EXPECT_EQ(IntcurveKinds(doc, &surfaces),
                  (std::map<std::string, int>{{exact ? "exactcur" : "parcur", 1}}));
        EXPECT_EQ(surfaces, (std::map<std::string, int>{{exact ? "exactcur" : "parcur", exact ? 2 : 1}}));
        int pcurves = 0;
        for (KxacisCOEDGE* ce : KxAcisGetCoedges(doc, doc.top.at(0)))
            pcurves += KxAcisAs<KxacisPCURVE>(ce->pcurve) != nullptr;
        EXPECT_EQ(pcurves, 4);
        auto back = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
        std::vector<KxrPTR<KxdbTOPent>> out;
        KxacisIMPORTinfo info;
        ASSERT_TRUE(KxAcisImportBytes(*back, KxAcisSaveSat(doc), out, info));
        ASSERT_EQ(out.size(), 1u);
        ASSERT_NE(dynamic_cast<KxdbBODY*>(out[0].get()), nullptr);
    }
    EXPECT_TRUE(pane.lines.empty());
}

} // namespace
