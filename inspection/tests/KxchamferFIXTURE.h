// Closed prisms for the chamfer and fillet tests: a profile in the plane z = 0, counter-clockwise
// seen from above, of straight sides and arcs of at most a quarter turn, extruded to z = h. Each
// side becomes a face (a plane rectangle for a straight side, a rational quadratic band for an
// arc), the bottom and the top become planes; the faces share their edges as partner uses with
// pcurves in the faces' parameters.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "geometry/tests/KxbsplTestUtil.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"

namespace kxchamfertest
{

// One side of the profile from its start point to the next side's start; an arc turns
// counter-clockwise about its centre.
struct Side {
    double x = 0.0, y = 0.0;
    bool arc = false;
    double cx = 0.0, cy = 0.0;
    // A straight side whose face's parameter lines run at 45 degrees to its edges.
    bool skewed = false;
    // The middle weight of an arc in place of the circle's: an elliptic blend, tangent to the same
    // lines at the same ends (0: the circle).
    double weight = 0.0;
};

class Prism
{
  public:
    Prism(KxdbMODEL& model, const std::vector<Side>& profile, double h)
        : model_(model), sides_(profile), h_(h)
    {
        body = new KxdbBODY(&model); // the model's table holds it
        shell_.reset(new KxdbSHELL(T(), nullptr, KxdbSHELL::kClosed));
        body->AddShell(shell_.get());
        body->kind = KxdbBODY::kClosed;
        const size_t n = sides_.size();
        for (size_t i = 0; i < n; ++i) {
            const double p[3] = {sides_[i].x, sides_[i].y, 0}, q[3] = {sides_[i].x, sides_[i].y, h};
            lo_.emplace_back(new KxdbVERTEX(p, T()));
            hi_.emplace_back(new KxdbVERTEX(q, T()));
        }
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            bottom_.emplace_back(new KxdbEDGE(lo_[i].get(), lo_[j].get(), SideCurve(i, 0).get(), T()));
            top_.emplace_back(new KxdbEDGE(hi_[i].get(), hi_[j].get(), SideCurve(i, h).get(), T()));
            vertical_.emplace_back(new KxdbEDGE(lo_[i].get(), hi_[i].get(),
                                                KxBsplLineSeg(lo_[i]->Point(), hi_[i]->Point(), 1, 3).get(),
                                                T()));
        }
        for (size_t i = 0; i < n; ++i)
            sideFaces.push_back(SideFace(i));
        bottomFace = CapFace(false);
        topFace = CapFace(true);
    }

    KxdbBODY* body = nullptr;
    std::vector<KxdbFACE*> sideFaces; // one a side, in profile order
    KxdbFACE* bottomFace = nullptr;
    KxdbFACE* topFace = nullptr;

  private:
    KxnameTABLE* T() { return model_.NameTable(); }

    std::array<double, 2> At(size_t i) const
    {
        const Side& s = sides_[i % sides_.size()];
        return {s.x, s.y};
    }

    // The quarter (or smaller) arc of side i as control points (x, y) and the middle weight.
    void ArcNet(size_t i, double mid[2], double& w) const
    {
        const Side& s = sides_[i];
        const auto a = At(i), b = At(i + 1);
        const double r = std::hypot(a[0] - s.cx, a[1] - s.cy);
        const double a0 = std::atan2(a[1] - s.cy, a[0] - s.cx);
        double a1 = std::atan2(b[1] - s.cy, b[0] - s.cx);
        if (a1 < a0)
            a1 += 2 * M_PI;
        const double half = (a1 - a0) / 2;
        w = std::cos(half);
        mid[0] = s.cx + r / w * std::cos(a0 + half);
        mid[1] = s.cy + r / w * std::sin(a0 + half);
        if (s.weight > 0)
            w = s.weight;
    }

    KxrPTR<KxgeomBSPLcrv> SideCurve(size_t i, double z) const
    {
        const auto a = At(i), b = At(i + 1);
        if (!sides_[i].arc) {
            const double p[3] = {a[0], a[1], z}, q[3] = {b[0], b[1], z};
            return KxBsplLineSeg(p, q, 1, 3);
        }
        double m[2], w = 1.0;
        ArcNet(i, m, w);
        return KxrPTR<KxgeomBSPLcrv>(
            kxtest::MakeCrv(2, {0, 0, 0, 1, 1, 1},
                            {a[0], a[1], z, 1, m[0] * w, m[1] * w, z * w, w, b[0], b[1], z, 1}, false));
    }

    static KxrPTR<KxgeomBSPLcrv> Line2(double u0, double v0, double u1, double v1)
    {
        const double a[3] = {u0, v0, 0}, b[3] = {u1, v1, 0};
        return KxBsplLineSeg(a, b, 1, 2);
    }

    void Use(KxdbLOOP* loop, KxdbEDGE* e, bool along, KxrPTR<KxgeomBSPLcrv> pcurve)
    {
        (new KxdbEDGEuse(e, loop, e->RepEu(), along, T()))->AddPcurve(pcurve.get());
    }

    KxdbFACE* AddFace(KxgeomBSPLsrf* srf, KxdbLOOP* loop)
    {
        KxrPTR<KxdbFACE> f(new KxdbFACE(srf, T(), nullptr, loop));
        shell_->AddFace(f.get(), false);
        return f.get();
    }

    // Side i: u along the side, v up; the outward normal is u x v.
    KxdbFACE* SideFace(size_t i)
    {
        const auto a = At(i), b = At(i + 1);
        KxrPTR<KxgeomBSPLsrf> srf;
        double len = 1.0, H = 1.0;
        // The parameters of the point at s along the side and height z.
        using UV = std::array<double, 2>;
        std::function<UV(double, double)> map = [](double s, double z) { return UV{s, z}; };
        if (!sides_[i].arc) {
            len = std::hypot(b[0] - a[0], b[1] - a[1]);
            H = h_;
            const double U[3] = {(b[0] - a[0]) / len, (b[1] - a[1]) / len, 0};
            if (!sides_[i].skewed) {
                const double O[3] = {a[0], a[1], 0}, V[3] = {0, 0, 1};
                srf = KxgeomBSPLsrf::MakeRectangle(O, len, U, h_, V);
            } else {
                // u along (side + up), v along (up - side), from the corner of the turned box.
                const double r = std::sqrt(0.5), size = (len + h_) * r;
                const double Us[3] = {U[0] * r, U[1] * r, r}, Vs[3] = {-U[0] * r, -U[1] * r, r};
                const double O[3] = {a[0] + U[0] * len / 2, a[1] + U[1] * len / 2, -len / 2};
                srf = KxgeomBSPLsrf::MakeRectangle(O, size, Us, size, Vs);
                map = [r, len](double s, double z) { return UV{(s + z) * r, (z - s + len) * r}; };
            }
        } else {
            double m[2], w = 1.0;
            ArcNet(i, m, w);
            std::vector<double> net;
            for (double z : {0.0, h_})
                net.insert(net.end(), {a[0], a[1], z, 1, m[0] * w, m[1] * w, z * w, w, b[0], b[1], z, 1});
            srf.reset(kxtest::MakeSrf(2, 1, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1}, net, false));
        }
        const UV c00 = map(0, 0), c10 = map(len, 0), c11 = map(len, H), c01 = map(0, H);
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(T()));
        const size_t j = (i + 1) % sides_.size();
        Use(loop.get(), bottom_[i].get(), true, Line2(c00[0], c00[1], c10[0], c10[1]));
        Use(loop.get(), vertical_[j].get(), true, Line2(c10[0], c10[1], c11[0], c11[1]));
        Use(loop.get(), top_[i].get(), false, Line2(c11[0], c11[1], c01[0], c01[1]));
        Use(loop.get(), vertical_[i].get(), false, Line2(c01[0], c01[1], c00[0], c00[1]));
        return AddFace(srf.get(), loop.get());
    }

    // The bottom (normal -z, parameters (y, x) from the profile's low corner) or the top (normal
    // +z, parameters (x, y)); the loop runs counter-clockwise in the parameters.
    KxdbFACE* CapFace(bool top)
    {
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const Side& s : sides_) {
            x0 = std::min(x0, s.x);
            y0 = std::min(y0, s.y);
            x1 = std::max(x1, s.x);
            y1 = std::max(y1, s.y);
        }
        x0 -= 1;
        y0 -= 1;
        x1 += 1;
        y1 += 1;
        const double z = top ? h_ : 0.0;
        const double O[3] = {x0, y0, z}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
        KxrPTR<KxgeomBSPLsrf> srf = top ? KxgeomBSPLsrf::MakeRectangle(O, x1 - x0, X, y1 - y0, Y)
                                        : KxgeomBSPLsrf::MakeRectangle(O, y1 - y0, Y, x1 - x0, X);
        // (x, y) into the face's parameters.
        auto uv = [&](double x, double y) {
            return top ? std::array<double, 2>{x - x0, y - y0} : std::array<double, 2>{y - y0, x - x0};
        };
        auto pcurve = [&](size_t i) {
            const auto a = uv(At(i)[0], At(i)[1]), b = uv(At(i + 1)[0], At(i + 1)[1]);
            if (!sides_[i].arc)
                return Line2(a[0], a[1], b[0], b[1]);
            double m[2], w = 1.0;
            ArcNet(i, m, w);
            const auto c = uv(m[0], m[1]);
            return KxrPTR<KxgeomBSPLcrv>(kxtest::MakeCrv(
                2, {0, 0, 0, 1, 1, 1}, {a[0], a[1], 1, c[0] * w, c[1] * w, w, b[0], b[1], 1}, false, true));
        };
        KxrPTR<KxdbLOOP> loop(new KxdbLOOP(T()));
        const size_t n = sides_.size();
        for (size_t k = 0; k < n; ++k) {
            const size_t i = top ? k : n - 1 - k;
            KxrPTR<KxgeomBSPLcrv> pc = pcurve(i);
            if (!top)
                pc->Reverse();
            Use(loop.get(), top ? top_[i].get() : bottom_[i].get(), top, pc);
        }
        return AddFace(srf.get(), loop.get());
    }

    KxdbMODEL& model_;
    std::vector<Side> sides_;
    double h_;
    KxrPTR<KxdbSHELL> shell_;
    std::vector<KxrPTR<KxdbVERTEX>> lo_, hi_;
    std::vector<KxrPTR<KxdbEDGE>> bottom_, top_, vertical_;
};

// A body of one plane face (an open shell) over the parallelogram o, o + a, o + a + b, o + b,
// its normal a x b; its four edges are free.
inline KxdbFACE* Sheet(KxdbMODEL& model, const std::array<double, 3>& o, const std::array<double, 3>& a,
                       const std::array<double, 3>& b)
{
    KxnameTABLE* names = model.NameTable();
    auto* body = new KxdbBODY(&model); // the model's table holds it
    KxrPTR<KxdbSHELL> shell(new KxdbSHELL(names, nullptr, KxdbSHELL::kOpen));
    body->AddShell(shell.get());
    body->kind = KxdbBODY::kOpen;
    const double la = std::hypot(a[0], a[1], a[2]), lb = std::hypot(b[0], b[1], b[2]);
    const double U[3] = {a[0] / la, a[1] / la, a[2] / la}, V[3] = {b[0] / lb, b[1] / lb, b[2] / lb};
    KxrPTR<KxgeomBSPLsrf> srf = KxgeomBSPLsrf::MakeRectangle(o.data(), la, U, lb, V);
    // The corners counter-clockwise in the parameters.
    const double uv[4][2] = {{0, 0}, {la, 0}, {la, lb}, {0, lb}};
    std::vector<KxrPTR<KxdbVERTEX>> corners;
    for (const auto& c : uv) {
        double p[3];
        for (int i = 0; i < 3; ++i)
            p[i] = o[size_t(i)] + c[0] * U[i] + c[1] * V[i];
        corners.emplace_back(new KxdbVERTEX(p, names));
    }
    KxrPTR<KxdbLOOP> loop(new KxdbLOOP(names));
    for (int k = 0; k < 4; ++k) {
        KxdbVERTEX* from = corners[size_t(k)].get();
        KxdbVERTEX* to = corners[size_t((k + 1) % 4)].get();
        KxrPTR<KxdbEDGE> e(
            new KxdbEDGE(from, to, KxBsplLineSeg(from->Point(), to->Point(), 1, 3).get(), names));
        const double p0[3] = {uv[k][0], uv[k][1], 0}, p1[3] = {uv[(k + 1) % 4][0], uv[(k + 1) % 4][1], 0};
        (new KxdbEDGEuse(e.get(), loop.get(), nullptr, true, names))
            ->AddPcurve(KxBsplLineSeg(p0, p1, 1, 2).get());
    }
    KxrPTR<KxdbFACE> f(new KxdbFACE(srf.get(), names, nullptr, loop.get()));
    shell->AddFace(f.get(), false);
    return f.get();
}

} // namespace kxchamfertest
