#include "program/KxsamplePART.h"

#include "app/KxfileTYPES.h"
#include "foundation/KxframeREC.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "import/KxdbIMPORT.h"
#include "import/KximportFACE.h"
#include "model/Kxcolor.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "translators/step/KxstepWRITE.h"

#include <array>
#include <ctime>
#include <numbers>
#include <utility>
#include <vector>

double KxsamplePLATE::Volume()
{
    constexpr double pi = std::numbers::pi;
    // Each rounded corner takes the square of the radius less its quarter disc from the plate.
    const double outline = kLength * kWidth - 4.0 * kCorner * kCorner * (1.0 - pi / 4.0);
    const double holes = 4.0 * pi * kHole * kHole;
    const double boss = pi * kBoss * kBoss * (kBossTop - kThick);
    const double bore = pi * kBore * kBore * kBossTop;
    return (outline - holes) * kThick + boss - bore;
}

namespace
{

using P = KxsamplePLATE;
using P3 = std::array<double, 3>;

constexpr double kUp[3] = {0, 0, 1};

// The part's faces as the readers build theirs: edges with their model-space curves, faces on
// their analytic surfaces made by the import's face builder.
struct PlateBUILD {
    KxdbMODEL& model;
    KxnameTABLE* table;
    Kxtolerances& tol;
    std::vector<KxrPTR<KxdbFACE>> faces;
    bool failed = false;

    explicit PlateBUILD(KxdbMODEL& m) : model(m), table(m.NameTable()), tol(KxGetTolerances()) {}

    KxrPTR<KxdbVERTEX> Vertex(const P3& p) { return KxrPTR<KxdbVERTEX>(new KxdbVERTEX(p.data(), table)); }

    KxrPTR<KxdbEDGE> Edge(const KxrPTR<KxdbVERTEX>& a, const KxrPTR<KxdbVERTEX>& b,
                          const KxrPTR<KxgeomBSPLcrv>& crv)
    {
        if (!crv) {
            failed = true;
            return {};
        }
        return KxrPTR<KxdbEDGE>(new KxdbEDGE(a.get(), b.get(), crv.get(), table));
    }

    KxrPTR<KxdbEDGE> Line(const KxrPTR<KxdbVERTEX>& a, const KxrPTR<KxdbVERTEX>& b)
    {
        return Edge(a, b, KxBsplLineSeg(a->Point(), b->Point(), 1, 3));
    }

    // The arc about the vertical axis through centre, counter-clockwise seen from above.
    KxrPTR<KxdbEDGE> Arc(const P3& centre, const KxrPTR<KxdbVERTEX>& a, const KxrPTR<KxdbVERTEX>& b)
    {
        return Edge(a, b, KxBsplArc3Pt(centre.data(), a->Point(), b->Point(), false, tol, kUp));
    }

    // The full circle about the vertical axis through (x, y, z), counter-clockwise seen from above,
    // its vertex on the side of +x.
    KxrPTR<KxdbEDGE> Circle(double x, double y, double z, double r)
    {
        const P3 c{x, y, z}, s{x + r, y, z};
        KxrPTR<KxdbVERTEX> v = Vertex(s);
        return Edge(v, v, KxBsplArc3Pt(c.data(), s.data(), s.data(), true, tol, kUp));
    }

    // A loop of uses of the edges, each along its edge or against it.
    KxrPTR<KxdbLOOP> Loop(const std::vector<std::pair<KxdbEDGE*, bool>>& uses)
    {
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(table));
        for (const auto& [edge, along] : uses)
            if (edge)
                new KxdbEDGEuse(edge, loop.get(), edge->RepEu(), along, table);
        return loop;
    }

    KxdbFACE* Face(const KximportANALYTIC& form, std::vector<KxrPTR<KxdbLOOP>> loops, bool reversed = false)
    {
        KxrPTR<KxdbFACE> face =
            KxImportAnalyticFace(form, std::move(loops), KxgeomBOX(3), table, tol, reversed);
        if (!face) {
            failed = true;
            return nullptr;
        }
        faces.push_back(face);
        return face.get();
    }
};

// The analytic form of a frame at origin with the given z and x axes.
KximportANALYTIC Form(KximportANALYTIC::Kind kind, const P3& origin, const P3& z, const P3& x,
                      double radius = 0)
{
    KximportANALYTIC form;
    form.kind = kind;
    form.radius = radius;
    KxFrameFromAxes(form.frame, origin.data(), z.data(), x.data());
    return form;
}

KximportANALYTIC Cylinder(double x, double y, double radius)
{
    return Form(KximportANALYTIC::kCylinder, {x, y, 0}, {0, 0, 1}, {1, 0, 0}, radius);
}

KximportANALYTIC Plane(double z, double up)
{
    return Form(KximportANALYTIC::kPlane, {0, 0, z}, {0, 0, up}, {1, 0, 0});
}

void SetColor(KxdbFACE* face, const KxrPTR<Kxcolor>& color)
{
    if (face)
        face->SetColor(color.get());
}

} // namespace

KxdbBODY* KxBuildSamplePlate(KxdbMODEL& model)
{
    constexpr double L = P::kLength, W = P::kWidth, T = P::kThick, R = P::kCorner;
    model.SetUnit(KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters));
    PlateBUILD b(model);

    // The outline, counter-clockwise seen from above: a side, then a rounded corner, four times.
    // Side k (even) runs from corner point k to k + 1; the corner arc after it about centre k + 1.
    const P3 outline[8] = {{R, 0, 0},     {L - R, 0, 0}, {L, R, 0},     {L, W - R, 0},
                           {L - R, W, 0}, {R, W, 0},     {0, W - R, 0}, {0, R, 0}};
    const P3 centres[4] = {{L - R, R, 0}, {L - R, W - R, 0}, {R, W - R, 0}, {R, R, 0}};
    const P3 outward[4] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    std::vector<KxrPTR<KxdbVERTEX>> low, high;
    for (const P3& p : outline) {
        low.push_back(b.Vertex(p));
        high.push_back(b.Vertex({p[0], p[1], T}));
    }
    std::vector<KxrPTR<KxdbEDGE>> lowEdges, highEdges, verticals;
    for (size_t k = 0; k < 8; ++k) {
        const size_t n = (k + 1) % 8;
        verticals.push_back(b.Line(low[k], high[k]));
        if (k % 2 == 0) {
            lowEdges.push_back(b.Line(low[k], low[n]));
            highEdges.push_back(b.Line(high[k], high[n]));
        } else {
            const P3& c = centres[k / 2];
            lowEdges.push_back(b.Arc(c, low[k], low[n]));
            highEdges.push_back(b.Arc({c[0], c[1], T}, high[k], high[n]));
        }
    }
    if (b.failed)
        return nullptr;

    // The walls round the outline, each seen from outside: along the bottom edge, up, back along
    // the top edge, down.
    for (size_t k = 0; k < 8; ++k) {
        const size_t n = (k + 1) % 8;
        std::vector<KxrPTR<KxdbLOOP>> loops{b.Loop({{lowEdges[k].get(), true},
                                                    {verticals[n].get(), true},
                                                    {highEdges[k].get(), false},
                                                    {verticals[k].get(), false}})};
        if (k % 2 == 0) {
            const P3& p = outline[k];
            const P3& q = outline[n];
            const P3 along{q[0] - p[0], q[1] - p[1], 0};
            b.Face(Form(KximportANALYTIC::kPlane, p, outward[k / 2], along), std::move(loops));
        } else {
            const P3& c = centres[k / 2];
            b.Face(Cylinder(c[0], c[1], R), std::move(loops));
        }
    }

    // The holes, the boss and the bore: circles counter-clockwise seen from above.
    constexpr double in = P::kHoleInset;
    const std::array<std::array<double, 2>, 4> holeAt = {
        {{in, in}, {L - in, in}, {L - in, W - in}, {in, W - in}}};
    constexpr double cx = L / 2, cy = W / 2;
    std::vector<KxrPTR<KxdbEDGE>> holeLow, holeHigh;
    for (const auto& h : holeAt) {
        holeLow.push_back(b.Circle(h[0], h[1], 0, P::kHole));
        holeHigh.push_back(b.Circle(h[0], h[1], T, P::kHole));
    }
    KxrPTR<KxdbEDGE> bossLow = b.Circle(cx, cy, T, P::kBoss);
    KxrPTR<KxdbEDGE> bossHigh = b.Circle(cx, cy, P::kBossTop, P::kBoss);
    KxrPTR<KxdbEDGE> boreLow = b.Circle(cx, cy, 0, P::kBore);
    KxrPTR<KxdbEDGE> boreHigh = b.Circle(cx, cy, P::kBossTop, P::kBore);
    if (b.failed)
        return nullptr;

    // Bottom (facing down): the outline against its edges, the holes and the bore along theirs
    // (an inner loop runs clockwise seen from outside).
    {
        std::vector<std::pair<KxdbEDGE*, bool>> outer;
        for (size_t k = 8; k-- > 0;)
            outer.emplace_back(lowEdges[k].get(), false);
        std::vector<KxrPTR<KxdbLOOP>> loops{b.Loop(outer)};
        for (const auto& e : holeLow)
            loops.push_back(b.Loop({{e.get(), true}}));
        loops.push_back(b.Loop({{boreLow.get(), true}}));
        b.Face(Plane(0, -1), std::move(loops));
    }
    // Top of the plate (facing up): the outline along its edges, the holes and the boss's foot
    // against theirs.
    {
        std::vector<std::pair<KxdbEDGE*, bool>> outer;
        for (const auto& e : highEdges)
            outer.emplace_back(e.get(), true);
        std::vector<KxrPTR<KxdbLOOP>> loops{b.Loop(outer)};
        for (const auto& e : holeHigh)
            loops.push_back(b.Loop({{e.get(), false}}));
        loops.push_back(b.Loop({{bossLow.get(), false}}));
        b.Face(Plane(T, 1), std::move(loops));
    }

    const KxrPTR<Kxcolor> orange(new Kxcolor(0.95f, 0.55f, 0.1f, 1.f));
    const KxrPTR<Kxcolor> blue(new Kxcolor(0.2f, 0.45f, 0.8f, 1.f));
    const KxrPTR<Kxcolor> grey(new Kxcolor(0.72f, 0.74f, 0.77f, 1.f));

    // The walls of the holes face their axes: the faces run against their cylinders.
    for (size_t i = 0; i < holeAt.size(); ++i) {
        std::vector<KxrPTR<KxdbLOOP>> loops{b.Loop({{holeLow[i].get(), false}}),
                                            b.Loop({{holeHigh[i].get(), true}})};
        SetColor(b.Face(Cylinder(holeAt[i][0], holeAt[i][1], P::kHole), std::move(loops), true), blue);
    }
    {
        std::vector<KxrPTR<KxdbLOOP>> loops{b.Loop({{bossLow.get(), true}}),
                                            b.Loop({{bossHigh.get(), false}})};
        SetColor(b.Face(Cylinder(cx, cy, P::kBoss), std::move(loops)), orange);
    }
    {
        std::vector<KxrPTR<KxdbLOOP>> loops{b.Loop({{bossHigh.get(), true}}),
                                            b.Loop({{boreHigh.get(), false}})};
        SetColor(b.Face(Plane(P::kBossTop, 1), std::move(loops)), orange);
    }
    {
        std::vector<KxrPTR<KxdbLOOP>> loops{b.Loop({{boreLow.get(), false}}),
                                            b.Loop({{boreHigh.get(), true}})};
        SetColor(b.Face(Cylinder(cx, cy, P::kBore), std::move(loops), true), blue);
    }
    if (b.failed)
        return nullptr;

    KxrPTR<KxdbSHELL> shell(new KxdbSHELL(model.NameTable(), nullptr, KxdbSHELL::kClosed));
    for (const auto& f : b.faces)
        shell->AddFace(f.get(), false);
    auto* body = new KxdbBODY(&model, u"quorlin_sample_plate");
    body->kind = KxdbBODY::kClosed;
    body->AddShell(shell.get());
    body->SetColor(grey.get());

    // Prepared, oriented and checked as an imported solid is.
    std::vector<KxrPTR<KxdbTOPent>> made{KxrPTR<KxdbTOPent>(body)}, shown;
    KxMergeImportedEnts(model, made, shown, false, KxFT_STEP, KxGetTolerances());
    if (shown.size() != 1 || shown.front().get() != body)
        return nullptr;
    return body;
}

bool KxWriteSamplePlate(const std::u16string& path)
{
    KxdbMODEL model(KxDefaultTypeNames());
    if (!KxBuildSamplePlate(model))
        return false;
    // The writer's own defaults (AP214, exact surfaces), whatever the run's switches say.
    KxstepWRITEoptions options;
    options.env.clock = [] {
        std::tm t{};
        t.tm_year = 2025 - 1900;
        t.tm_mon = 0;
        t.tm_mday = 1;
        return t;
    };
    options.env.utcOffsetHours = [] { return 0; };
    options.env.author = u"";
    options.env.org = u"";
    options.env.system = u"Quorlin";
    return KxStepWriteFile(KxGlobalIoContext(), model, nullptr, path, true, options).OkP();
}
