// Solid bodies with holes built through the topology API: a plate of planar faces whose top and
// bottom carry the holes' rims as inner loops, cylindrical and conical walls revolved about axes
// parallel to z (full turn, rational quadratic round the axis on [0, 4], a seam edge at angle 0),
// planar bottoms and shoulders. Plane faces get pcurves by mapping their edges' curves into the
// plane's frame; a wall's outward normal points toward its axis for a hole and away for a boss.
#pragma once

#include "foundation/KxvecMATH.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace kxholetest
{

using P3 = std::array<double, 3>;

struct Use {
    KxdbEDGE* edge;
    bool along;
};

inline KxrPTR<KxgeomBSPLcrv> Line2(double u0, double v0, double u1, double v1)
{
    const double a[3] = {u0, v0, 0}, b[3] = {u1, v1, 0};
    return KxBsplLineSeg(a, b, 1, 2);
}

struct HoleBody {
    KxdbMODEL model;
    KxdbBODY* body = nullptr;
    KxrPTR<KxdbSHELL> shell;
    std::map<P3, KxrPTR<KxdbVERTEX>> verts;
    std::map<std::pair<KxdbVERTEX*, KxdbVERTEX*>, KxrPTR<KxdbEDGE>> lines;
    std::vector<KxrPTR<KxdbEDGE>> circles;
    std::vector<KxdbFACE*> faces;
    int named = 0;

    HoleBody()
    {
        body = new KxdbBODY(&model);
        shell.reset(new KxdbSHELL(model.NameTable(), nullptr, KxdbSHELL::kClosed));
        body->AddShell(shell.get());
        body->kind = KxdbBODY::kClosed;
    }
    KxnameTABLE* T() { return model.NameTable(); }

    KxdbVERTEX* Pt(double x, double y, double z)
    {
        auto& v = verts[P3{x, y, z}];
        if (!v) {
            const double p[3] = {x, y, z};
            v.reset(new KxdbVERTEX(p, T()));
        }
        return v.get();
    }
    // The straight edge between two points, shared; along: whether a -> b runs with it.
    Use LineUse(const P3& a, const P3& b)
    {
        KxdbVERTEX* va = Pt(a[0], a[1], a[2]);
        KxdbVERTEX* vb = Pt(b[0], b[1], b[2]);
        auto it = lines.find({vb, va});
        if (it != lines.end())
            return {it->second.get(), false};
        auto& e = lines[{va, vb}];
        if (!e)
            e.reset(new KxdbEDGE(va, vb, KxBsplLineSeg(va->Point(), vb->Point(), 1, 3).get(), T()));
        return {e.get(), true};
    }
    // A full circle about the vertical axis through (cx, cy) at height z, counter-clockwise seen
    // from above, starting and ending at (cx + r, cy, z), over [0, 4].
    KxdbEDGE* Circle(double cx, double cy, double z, double r)
    {
        const double q = std::sqrt(0.5);
        static const double dx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, dy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
        static const double k[12] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
        auto c =
            KxMakeRef<KxgeomBSPLcrv>(8, 2, false, false, std::vector<double>{}, KxgeomBSPLcrv::FORM_GENERAL);
        std::copy_n(k, 12, c->Knots().knots);
        for (int i = 0; i < 9; ++i) {
            const double w = (i % 2) ? q : 1.0;
            double* p = c->Ctlpt(i);
            p[0] = (cx + r * dx[i]) * w;
            p[1] = (cy + r * dy[i]) * w;
            p[2] = z * w;
            p[3] = w;
        }
        KxdbVERTEX* v = Pt(cx + r, cy, z);
        circles.emplace_back(new KxdbEDGE(v, v, c.get(), T()));
        return circles.back().get();
    }

    // An arc about the vertical axis through (cx, cy) at height z from angle a0 to a1 (radians,
    // counter-clockwise), between the vertices at p0 and p1, in pieces of at most a quarter turn.
    KxdbEDGE* Arc(double cx, double cy, double z, double r, double a0, double a1, const P3& p0, const P3& p1)
    {
        const int n = int(std::ceil((a1 - a0) / (M_PI / 2) - 1e-9));
        const double d = (a1 - a0) / n, w = std::cos(d / 2);
        auto c = KxMakeRef<KxgeomBSPLcrv>(2 * n, 2, false, false, std::vector<double>{},
                                          KxgeomBSPLcrv::FORM_GENERAL);
        KxgeomBSPLcrv::KnotEDIT k(*c);
        k[0] = k[1] = k[2] = 0;
        for (int i = 1; i < n; ++i)
            k[2 * i + 1] = k[2 * i + 2] = i;
        k[2 * n + 1] = k[2 * n + 2] = k[2 * n + 3] = n;
        for (int i = 0; i <= 2 * n; ++i) {
            const double a = a0 + d * i / 2;
            const double rr = (i % 2) ? r / w : r, ww = (i % 2) ? w : 1.0;
            double* q = c->Ctlpt(i);
            q[0] = (cx + rr * std::cos(a)) * ww;
            q[1] = (cy + rr * std::sin(a)) * ww;
            q[2] = z * ww;
            q[3] = ww;
        }
        for (int j = 0; j < 3; ++j) {
            c->Ctlpt(0)[j] = p0[size_t(j)];
            c->Ctlpt(2 * n)[j] = p1[size_t(j)];
        }
        circles.emplace_back(new KxdbEDGE(Pt(p0[0], p0[1], p0[2]), Pt(p1[0], p1[1], p1[2]), c.get(), T()));
        return circles.back().get();
    }

    std::u16string NextName()
    {
        const std::string s = "HoleFace" + std::to_string(++named);
        return std::u16string(s.begin(), s.end());
    }

    // A plane face with outward normal n through point o; loops of uses (the first the outer one,
    // counter-clockwise seen from outside). Its surface covers the loops' control points.
    KxdbFACE* Plane(const P3& n, const P3& o, const std::vector<std::vector<Use>>& loopUses)
    {
        double U[3], V[3];
        KxPerpendicularVec(n.data(), U);
        V[0] = n[1] * U[2] - n[2] * U[1];
        V[1] = n[2] * U[0] - n[0] * U[2];
        V[2] = n[0] * U[1] - n[1] * U[0];
        auto uv = [&](const double* p, double* out) {
            const double d[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
            out[0] = d[0] * U[0] + d[1] * U[1] + d[2] * U[2];
            out[1] = d[0] * V[0] + d[1] * V[1] + d[2] * V[2];
        };
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        for (const auto& loop : loopUses)
            for (const Use& u : loop) {
                const KxgeomBSPLcrv* c = u.edge->Crv();
                for (int i = 0; i <= c->N(); ++i) {
                    const double* q = c->Ctlpt(i);
                    const double w = c->NonrationalP() ? 1.0 : q[3];
                    const double p[3] = {q[0] / w, q[1] / w, q[2] / w};
                    double t[2];
                    uv(p, t);
                    for (int k = 0; k < 2; ++k) {
                        lo[k] = std::min(lo[k], t[k]);
                        hi[k] = std::max(hi[k], t[k]);
                    }
                }
            }
        lo[0] -= 1;
        lo[1] -= 1;
        hi[0] += 1;
        hi[1] += 1;
        double O[3];
        for (int i = 0; i < 3; ++i)
            O[i] = o[size_t(i)] + lo[0] * U[i] + lo[1] * V[i];
        KxrPTR<KxgeomBSPLsrf> srf = KxgeomBSPLsrf::MakeRectangle(O, hi[0] - lo[0], U, hi[1] - lo[1], V);
        std::vector<KxrPTR<KxdbLOOP>> loops;
        for (const auto& lu : loopUses) {
            KxrPTR<KxdbLOOP> loop(new KxdbLOOP(T()));
            for (const Use& u : lu) {
                // The edge curve mapped into the plane's parameters.
                const KxgeomBSPLcrv* c = u.edge->Crv();
                const bool rat = !c->NonrationalP();
                auto pc = KxMakeRef<KxgeomBSPLcrv>(c->N(), c->Degree(), !rat, true, std::vector<double>{},
                                                   KxgeomBSPLcrv::FORM_GENERAL);
                std::copy_n(c->Knots().knots, c->N() + c->Degree() + 2, pc->Knots().knots);
                for (int i = 0; i <= c->N(); ++i) {
                    const double* q = c->Ctlpt(i);
                    const double w = rat ? q[3] : 1.0;
                    const double p[3] = {q[0] / w, q[1] / w, q[2] / w};
                    double t[2];
                    uv(p, t);
                    double* d = pc->Ctlpt(i);
                    d[0] = (t[0] - lo[0]) * w;
                    d[1] = (t[1] - lo[1]) * w;
                    if (rat)
                        d[2] = w;
                }
                if (!u.along)
                    pc->Reverse();
                KxdbEDGEuse* use = new KxdbEDGEuse(u.edge, loop.get(), u.edge->RepEu(), u.along, T());
                use->AddPcurve(pc.get());
            }
            loops.push_back(loop);
        }
        const std::u16string name = NextName();
        KxrPTR<KxdbFACE> f(new KxdbFACE(srf.get(), T(), name.c_str(), loops[0].get()));
        for (size_t i = 1; i < loops.size(); ++i)
            f->AddLoop(loops[i].get());
        shell->AddFace(f.get(), false);
        faces.push_back(f.get());
        return f.get();
    }

    // A band revolved about the vertical axis through (cx, cy) from radius r0 at z0 to r1 at z1:
    // bottom and top are circle edges (null where the radius is 0: an apex). towardAxis: the
    // face's outward normal points toward the axis (a hole's wall).
    KxdbFACE* Band(double cx, double cy, double r0, double z0, double r1, double z1, KxdbEDGE* bottom,
                   KxdbEDGE* top, bool towardAxis)
    {
        const double s = std::sqrt(0.5);
        static const double dx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, dy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
        std::vector<double> net;
        for (const auto& pr : {std::array<double, 2>{r0, z0}, std::array<double, 2>{r1, z1}})
            for (int i = 0; i < 9; ++i) {
                const double w = (i % 2) ? s : 1.0;
                net.insert(net.end(), {(cx + pr[0] * dx[i]) * w, (cy + pr[0] * dy[i]) * w, pr[1] * w, w});
            }
        KxrPTR<KxgeomBSPLsrf> srf(
            kxtest::MakeSrf(2, 1, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}, {0, 0, 1, 1}, net, false));
        srf->closedU = true;
        // The surface normal at u = 0 against the way outward from the axis.
        double p[3], n[3];
        int kind = 0;
        srf->UnitNormal(0.5, 0.5, p, n, kind, nullptr);
        const double radial = (p[0] - cx) * n[0] + (p[1] - cy) * n[1];
        const bool reversed = (radial < 0) != towardAxis;
        Use seam = LineUse({cx + r0, cy, z0}, {cx + r1, cy, z1});
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(T()));
        auto edgeUse = [&](KxdbEDGE* e, bool along, KxrPTR<KxgeomBSPLcrv> pc) {
            (new KxdbEDGEuse(e, loop.get(), e->RepEu(), along, T()))->AddPcurve(pc.get());
        };
        auto apex = [&](double z, KxrPTR<KxgeomBSPLcrv> pc) {
            new KxdbEDGEuse(Pt(cx, cy, z), loop.get(), pc.get(), T());
        };
        if (!reversed) {
            // Counter-clockwise in (u, v): bottom, seam up at u = 4, top back, seam down at u = 0.
            if (bottom)
                edgeUse(bottom, true, Line2(0, 0, 4, 0));
            else
                apex(z0, Line2(0, 0, 4, 0));
            edgeUse(seam.edge, seam.along, Line2(4, 0, 4, 1));
            if (top)
                edgeUse(top, false, Line2(4, 1, 0, 1));
            else
                apex(z1, Line2(4, 1, 0, 1));
            edgeUse(seam.edge, !seam.along, Line2(0, 1, 0, 0));
        } else {
            edgeUse(seam.edge, seam.along, Line2(0, 0, 0, 1));
            if (top)
                edgeUse(top, true, Line2(0, 1, 4, 1));
            else
                apex(z1, Line2(0, 1, 4, 1));
            edgeUse(seam.edge, !seam.along, Line2(4, 1, 4, 0));
            if (bottom)
                edgeUse(bottom, false, Line2(4, 0, 0, 0));
            else
                apex(z0, Line2(4, 0, 0, 0));
        }
        const std::u16string name = NextName();
        KxrPTR<KxdbFACE> f(new KxdbFACE(srf.get(), T(), name.c_str(), loop.get()));
        f->reversed = reversed ? 1 : 0;
        shell->AddFace(f.get(), false);
        faces.push_back(f.get());
        return f.get();
    }

    // The plate [-S, S] x [-S, S] x [0, H]: top and bottom with the given inner loops (circle
    // edges, a hole's rim), four sides.
    void Plate(double S, double H, const std::vector<KxdbEDGE*>& topRims,
               const std::vector<KxdbEDGE*>& bottomRims)
    {
        auto polygon = [&](const std::vector<P3>& c) {
            std::vector<Use> out;
            for (size_t i = 0; i < c.size(); ++i)
                out.push_back(LineUse(c[i], c[(i + 1) % c.size()]));
            return out;
        };
        std::vector<std::vector<Use>> top{polygon({{-S, -S, H}, {S, -S, H}, {S, S, H}, {-S, S, H}})};
        for (KxdbEDGE* e : topRims)
            top.push_back({{e, false}});
        Plane({0, 0, 1}, {0, 0, H}, top);
        std::vector<std::vector<Use>> bottom{polygon({{-S, -S, 0}, {-S, S, 0}, {S, S, 0}, {S, -S, 0}})};
        for (KxdbEDGE* e : bottomRims)
            bottom.push_back({{e, true}});
        Plane({0, 0, -1}, {0, 0, 0}, bottom);
        Plane({0, -1, 0}, {0, -S, 0}, {polygon({{-S, -S, 0}, {S, -S, 0}, {S, -S, H}, {-S, -S, H}})});
        Plane({0, 1, 0}, {0, S, 0}, {polygon({{S, S, 0}, {-S, S, 0}, {-S, S, H}, {S, S, H}})});
        Plane({-1, 0, 0}, {-S, 0, 0}, {polygon({{-S, S, 0}, {-S, -S, 0}, {-S, -S, H}, {-S, S, H}})});
        Plane({1, 0, 0}, {S, 0, 0}, {polygon({{S, -S, 0}, {S, S, 0}, {S, S, H}, {S, -S, H}})});
    }

    // Counts of the body: faces, loops of every face, uses of every loop.
    std::vector<int> Signature() const
    {
        std::vector<int> out;
        for (KxdbSHELL* s : KxListItems<KxdbSHELL>(body->Shells()))
            for (KxdbFACE* f : KxListItems<KxdbFACE>(s->Faces())) {
                out.push_back(-1);
                for (KxdbLOOP* l : KxListItems<KxdbLOOP>(f->Loops()))
                    out.push_back(l->EuCount());
            }
        return out;
    }
};

// A through hole at (cx, cy): its wall, with its rims for the plate's top and bottom.
inline void ThroughHole(HoleBody& b, double cx, double cy, double r, double H, std::vector<KxdbEDGE*>& top,
                        std::vector<KxdbEDGE*>& bottom)
{
    KxdbEDGE* lo = b.Circle(cx, cy, 0, r);
    KxdbEDGE* hi = b.Circle(cx, cy, H, r);
    b.Band(cx, cy, r, 0, r, H, lo, hi, true);
    top.push_back(hi);
    bottom.push_back(lo);
}

// The bodies of the tests: plate [-10, 10]^2 x [0, 10].
enum class Kind { Through, BlindFlat, DrillPoint, Counterbore, Boss, TwoHoles, SlotCut };

// The parameter round a full circle of Circle (quarters of [0, 4]) at an angle.
inline double CircleParamOfAngle(double angle)
{
    const double q = std::sqrt(0.5);
    const int quarter = int(angle / (M_PI / 2));
    const double within = angle - quarter * (M_PI / 2);
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
        const double t = (lo + hi) / 2, a = (1 - t) * (1 - t), b = 2 * q * t * (1 - t), c = t * t;
        const double x = (a + b) / (a + b + c), y = (b + c) / (a + b + c);
        (std::atan2(y, x) < within ? lo : hi) = t;
    }
    return quarter + (lo + hi) / 2;
}

// A through hole split along its whole height by a slot that runs out to the side x = S: its
// wall turns from 30 to 330 degrees, the slot's sides are the planes y = +-r/2.
inline void SlotCut(HoleBody& b, double S, double H, double r)
{
    const double a0 = M_PI / 6, a1 = 2 * M_PI - M_PI / 6;
    const double xa = r * std::cos(a0), ya = r * std::sin(a0);
    const P3 lo0{xa, ya, 0}, lo1{xa, -ya, 0}, hi0{xa, ya, H}, hi1{xa, -ya, H};
    KxdbEDGE* top = b.Arc(0, 0, H, r, a0, a1, hi0, hi1);
    KxdbEDGE* bottom = b.Arc(0, 0, 0, r, a0, a1, lo0, lo1);
    // The wall on the whole cylinder, reversed (its outward normal toward the axis).
    const double s = std::sqrt(0.5);
    static const double dx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, dy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    std::vector<double> net;
    for (double z : {0.0, H})
        for (int i = 0; i < 9; ++i) {
            const double w = (i % 2) ? s : 1.0;
            net.insert(net.end(), {r * dx[i] * w, r * dy[i] * w, z * w, w});
        }
    KxrPTR<KxgeomBSPLsrf> srf(
        kxtest::MakeSrf(2, 1, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}, {0, 0, 1, 1}, net, false));
    srf->closedU = true;
    const double u0 = CircleParamOfAngle(a0), u1 = CircleParamOfAngle(a1);
    const Use up = b.LineUse(lo0, hi0), down = b.LineUse(hi1, lo1);
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(b.T()));
    auto add = [&](KxdbEDGE* e, bool along, KxrPTR<KxgeomBSPLcrv> pc) {
        (new KxdbEDGEuse(e, loop.get(), e->RepEu(), along, b.T()))->AddPcurve(pc.get());
    };
    add(up.edge, up.along, Line2(u0, 0, u0, 1));
    add(top, true, Line2(u0, 1, u1, 1));
    add(down.edge, down.along, Line2(u1, 1, u1, 0));
    add(bottom, false, Line2(u1, 0, u0, 0));
    const std::u16string name = b.NextName();
    KxrPTR<KxdbFACE> wall(new KxdbFACE(srf.get(), b.T(), name.c_str(), loop.get()));
    wall->reversed = 1;
    b.shell->AddFace(wall.get(), false);
    b.faces.push_back(wall.get());
    auto polygon = [&](const std::vector<P3>& c) {
        std::vector<Use> out;
        for (size_t i = 0; i + 1 < c.size(); ++i)
            out.push_back(b.LineUse(c[i], c[i + 1]));
        return out;
    };
    // Top: round the plate, into the slot, round the hole against the arc, out of the slot.
    std::vector<Use> t =
        polygon({{S, ya, H}, {S, S, H}, {-S, S, H}, {-S, -S, H}, {S, -S, H}, {S, -ya, H}, hi1});
    t.push_back({top, false});
    for (Use u : polygon({hi0, {S, ya, H}}))
        t.push_back(u);
    b.Plane({0, 0, 1}, {0, 0, H}, {t});
    std::vector<Use> d =
        polygon({{S, -ya, 0}, {S, -S, 0}, {-S, -S, 0}, {-S, S, 0}, {S, S, 0}, {S, ya, 0}, lo0});
    d.push_back({bottom, true});
    for (Use u : polygon({lo1, {S, -ya, 0}}))
        d.push_back(u);
    b.Plane({0, 0, -1}, {0, 0, 0}, {d});
    b.Plane({0, 1, 0}, {0, -ya, 0}, {polygon({lo1, hi1, {S, -ya, H}, {S, -ya, 0}, lo1})});
    b.Plane({0, -1, 0}, {0, ya, 0}, {polygon({{S, ya, 0}, {S, ya, H}, hi0, lo0, {S, ya, 0}})});
    b.Plane({0, -1, 0}, {0, -S, 0},
            {polygon({{-S, -S, 0}, {S, -S, 0}, {S, -S, H}, {-S, -S, H}, {-S, -S, 0}})});
    b.Plane({0, 1, 0}, {0, S, 0}, {polygon({{S, S, 0}, {-S, S, 0}, {-S, S, H}, {S, S, H}, {S, S, 0}})});
    b.Plane({-1, 0, 0}, {-S, 0, 0},
            {polygon({{-S, S, 0}, {-S, -S, 0}, {-S, -S, H}, {-S, S, H}, {-S, S, 0}})});
    b.Plane({1, 0, 0}, {S, 0, 0}, {polygon({{S, -S, 0}, {S, -ya, 0}, {S, -ya, H}, {S, -S, H}, {S, -S, 0}})});
    b.Plane({1, 0, 0}, {S, 0, 0}, {polygon({{S, ya, 0}, {S, S, 0}, {S, S, H}, {S, ya, H}, {S, ya, 0}})});
}

inline void Build(HoleBody& b, Kind kind)
{
    const double S = 10, H = 10, r = 2.5;
    std::vector<KxdbEDGE*> top, bottom;
    switch (kind) {
    case Kind::Through:
        ThroughHole(b, 0, 0, r, H, top, bottom);
        break;
    case Kind::TwoHoles:
        ThroughHole(b, -5, 0, r, H, top, bottom);
        ThroughHole(b, 5, 0, 2, H, top, bottom);
        break;
    case Kind::BlindFlat: {
        KxdbEDGE* lo = b.Circle(0, 0, 2, r);
        KxdbEDGE* hi = b.Circle(0, 0, H, r);
        b.Band(0, 0, r, 2, r, H, lo, hi, true);
        b.Plane({0, 0, 1}, {0, 0, 2}, {{{lo, true}}});
        top.push_back(hi);
        break;
    }
    case Kind::DrillPoint: {
        KxdbEDGE* mid = b.Circle(0, 0, 4, r);
        KxdbEDGE* hi = b.Circle(0, 0, H, r);
        b.Band(0, 0, r, 4, r, H, mid, hi, true);
        b.Band(0, 0, 0, 2, r, 4, nullptr, mid, true);
        top.push_back(hi);
        break;
    }
    case Kind::Counterbore: {
        const double R = 5;
        KxdbEDGE* lo = b.Circle(0, 0, 0, r);
        KxdbEDGE* step = b.Circle(0, 0, 6, r);
        KxdbEDGE* rim = b.Circle(0, 0, 6, R);
        KxdbEDGE* hi = b.Circle(0, 0, H, R);
        b.Band(0, 0, r, 0, r, 6, lo, step, true);
        b.Band(0, 0, R, 6, R, H, rim, hi, true);
        b.Plane({0, 0, 1}, {0, 0, 6}, {{{rim, true}}, {{step, false}}});
        top.push_back(hi);
        bottom.push_back(lo);
        break;
    }
    case Kind::SlotCut:
        SlotCut(b, S, H, r);
        return;
    case Kind::Boss: {
        KxdbEDGE* foot = b.Circle(0, 0, H, r);
        KxdbEDGE* head = b.Circle(0, 0, H + 5, r);
        b.Band(0, 0, r, H, r, H + 5, foot, head, false);
        b.Plane({0, 0, 1}, {0, 0, H + 5}, {{{head, true}}});
        // The plate's top keeps the boss's foot as an inner loop.
        top.push_back(foot);
        break;
    }
    }
    b.Plate(S, H, top, bottom);
}

} // namespace kxholetest
