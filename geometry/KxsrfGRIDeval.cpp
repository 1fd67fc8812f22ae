#include "geometry/KxsrfGRIDeval.h"

#include "geometry/KxbsplCRVeval.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"

#include <algorithm>

KxsrfGRIDeval::KxsrfGRIDeval(const KxgeomBSPLsrf* srf) : srf_(srf)
{
    if (srf_ && srf_->Knots(0).ShapeP() && srf_->Knots(1).ShapeP()) {
        tables_[0] = srf_->Knots(0).InvDiffTable();
        tables_[1] = srf_->Knots(1).InvDiffTable();
    }
    work_ = KxMakeRef<KxgeomBSPLcrv>(srf_ ? srf_->NonrationalP() : true, false);
}

KxsrfGRIDeval::~KxsrfGRIDeval()
{
    eval_.reset();
}

void KxsrfGRIDeval::SetIso(int dir, double x)
{
    if (!tables_[0])
        return;
    dir = dir == 0 ? 0 : 1;
    const int o = 1 - dir;
    const KxbsplKNOTS& kd = srf_->Knots(dir);
    const KxbsplKNOTS& ko = srf_->Knots(o);
    x = ko.ClampParam(x);
    if (dir != dir_) {
        dir_ = dir;
        eval_.reset();
        ctl_.assign(static_cast<size_t>(kd.n + 1) * srf_->Stride(), 0.0);
        basis_.assign(static_cast<size_t>(ko.degree) + 1, 0.0);
        work_->LendKnots(kd);
        work_->LendCtlpts(ctl_.data());
        eval_ = std::make_unique<KxbsplCRVeval>(work_.get(), tables_[dir].get(), 0, false);
    }
    x_ = x;
    const int span = ko.FindSpan(x, false);
    ko.BasisFuncsTab(x, span, tables_[o].get(), ko.degree, ko.degree, basis_.data());
    srf_->IsoCtlpts(span, basis_.data(), dir, ctl_.data());
    work_->ClearCaches(true);
}

void KxsrfGRIDeval::EvalGrid(const int lines[2], const int pointsPerLine[2],
                             const double* const lineParams[2], const double* const pointParams[2],
                             double* out)
{
    if (!srf_)
        return;
    const bool usable = tables_[0] != nullptr;
    for (int d = 0; d < 2; ++d) {
        const int o = 1 - d;
        const int nLines = std::max(0, lines[o]);
        const int nPts = std::max(0, pointsPerLine[d]);
        const KxbsplKNOTS& kd = srf_->Knots(d);
        const bool byIso =
            usable && (kd.degree + 1) * nPts - 3 >= kd.n && srf_->GetKind() != KxgeomBSPLsrf::KIND_OFFSET;
        for (int j = 0; j < nLines; ++j) {
            const double lp = lineParams[o][j];
            if (byIso) {
                SetIso(d, lp);
                int hint = kd.degree;
                for (int k = 0; k < nPts; ++k) {
                    const double x = kd.ClampParam(pointParams[d][k]);
                    eval_->EvalDerivs(x, work_->Knots().FindSpan(x, false, hint), out);
                    out += 3;
                }
            } else {
                for (int k = 0; k < nPts; ++k) {
                    double uv[2];
                    uv[d] = pointParams[d][k];
                    uv[o] = lp;
                    srf_->EvalDerivsUV(uv, 0, out, nullptr, false);
                    out += 3;
                }
            }
        }
    }
}
