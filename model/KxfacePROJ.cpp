// Points projected across faces (see KxfacePROJ.h).
#include "model/KxfacePROJ.h"

#include "geometry/KxcrvCRVintsec.h"
#include "geometry/KxloopCROSS.h"
#include "geometry/KxpspaceCLASSIFY.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxgenLIST.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxvecMATH.h"
#include "model/KxdbBREP.h"

#include <cfloat>
#include <cmath>

KxfaceBDRY::KxfaceBDRY(KxdbFACE& face, Kxtolerances& t) : tol(t)
{
    face.GetPspaceChains(chains);
}

int KxfaceBDRY::InsideLoops(const double* uv, int& loop) const
{
    int status = 0;
    KxbdryPOS pos;
    const int r = KxClassifyPtInFace2D(chains, uv, status, pos, tol);
    loop = pos.loop;
    return r;
}

// A hit this close to the start of a step is where the step leaves the boundary it starts on.
constexpr double kStartHit = 1e-9;

bool KxfaceBDRY::StepCross(const double* from, const double* to, const double*, const double*, double* cut,
                           int& loop, int& edge, double& param) const
{
    double best = DBL_MAX;
    for (size_t k = 0; k < chains.size(); ++k) {
        if (!chains[k])
            continue;
        std::vector<KxcrvINTrec> recs;
        if (KxSegCrvIntersect2D(from, to, *chains[k], recs, tol) != 0)
            continue;
        for (const KxcrvINTrec& r : recs)
            if (r.t1 > kStartHit && r.t1 < best) {
                best = r.t1;
                loop = int(k);
                edge = r.j;
                param = r.t2;
            }
    }
    if (best == DBL_MAX)
        return false;
    cut[0] = from[0] + best * (to[0] - from[0]);
    cut[1] = from[1] + best * (to[1] - from[1]);
    return true;
}

namespace
{

struct KxfacePROJrec {
    KxdbFACE* face = nullptr;
    double uv[2] = {0, 0};
    double point[3] = {0, 0, 0};
    double dist = 0.0;
    double alignment = 0.0;
    KxsrfBDRYpos pos;
};

} // namespace

int KxProjectPtAcrossFaces(const double* target, double* uv, KxdbFACE*& face, double* point, double& dist,
                           Kxtolerances& tol, const double* poleDir, const double* rayFrame,
                           double* alignment)
{
    std::vector<KxfacePROJrec> recs;
    int status = 4;
    auto project = [&](KxdbFACE* f, const double* start) {
        KxfacePROJrec r;
        r.face = f;
        r.uv[0] = start[0];
        r.uv[1] = start[1];
        r.dist = dist;
        KxgeomBSPLsrf* srf = f ? f->GetSurface() : nullptr;
        if (!srf)
            return false;
        KxfaceBDRY bdry(*f, tol);
        KxsrfPROJopts opts;
        opts.poleDir = poleDir;
        opts.wrap = 1;
        opts.rayFrame = rayFrame;
        opts.alignment = &r.alignment;
        opts.face = &bdry;
        opts.bdryPos = &r.pos;
        status = KxProjectPtToSrfFrom(*srf, target, r.uv, r.point, r.dist, tol, opts);
        if (status != 0)
            return false;
        recs.push_back(r);
        return true;
    };
    auto nearDuplicate = [&]() {
        const KxfacePROJrec& n = recs.back();
        KxtolSIZEscope scope(tol, std::max(n.face->Size(), 1e-10));
        const double d = tol.AbsTol();
        for (size_t i = 0; i + 1 < recs.size(); ++i)
            if (recs[i].face == n.face && KxSqrDistance(recs[i].point, n.point, 3) <= d * d)
                return true;
        return false;
    };
    if (project(face, uv)) {
        // A walk of many faces stops at the latest when every face came twice.
        for (int guard = 0; guard < 10000 && recs.back().pos.loop != -1 && !nearDuplicate(); ++guard) {
            const KxfacePROJrec& cur = recs.back();
            const std::vector<KxdbLOOP*> loops = KxListItems<KxdbLOOP>(cur.face->Loops());
            if (cur.pos.loop >= int(loops.size()))
                break;
            KxdbEDGEuse* eu = loops[size_t(cur.pos.loop)]->EuOfPcurveIndex(cur.pos.edge);
            KxdbEDGEuse* partner = eu ? eu->GetPartner() : nullptr;
            if (!eu || eu->DegenerateP() || !partner || !partner->GetFace())
                break;
            if (cur.face->mark && !partner->GetFace()->mark)
                break;
            const double s = eu->MapParamToPartner(cur.pos.param);
            int32_t k = 0;
            const KxgeomBSPLcrv* pc = partner->PcurveAt(s, k);
            if (!pc)
                break;
            double p[3];
            if (pc->EvalDerivs(s, 0, p, false, false) != 0)
                break;
            if (!project(partner->GetFace(), p))
                break;
        }
    }
    if (recs.empty())
        return status == 0 ? 4 : status;
    size_t best = 0;
    if (!rayFrame) {
        for (size_t i = 1; i < recs.size(); ++i)
            if (recs[i].dist < recs[best].dist)
                best = i;
    } else {
        for (size_t i = 1; i < recs.size(); ++i)
            if (recs[i].alignment > recs[best].alignment)
                best = i;
        for (size_t i = 0; i < recs.size(); ++i) {
            const KxfacePROJrec& c = recs[best];
            const double diff = recs[i].alignment - c.alignment;
            const double close = (1.0 - std::fabs(diff)) * 4.0 * c.dist * c.dist;
            if (std::fabs(diff) >= 0.07 || KxSqrDistance(recs[i].point, c.point, 3) < close) {
                if (recs[i].alignment > c.alignment)
                    best = i;
            } else if (recs[i].dist < c.dist) {
                best = i;
            }
        }
    }
    const KxfacePROJrec& w = recs[best];
    face = w.face;
    uv[0] = w.uv[0];
    uv[1] = w.uv[1];
    std::copy(w.point, w.point + 3, point);
    dist = w.dist;
    if (rayFrame && alignment)
        *alignment = w.alignment;
    return 0;
}
