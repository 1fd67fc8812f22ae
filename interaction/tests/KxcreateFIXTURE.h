// The fixture of the Create commands' tests: picks on curves and surfaces handed to an operation
// directly, the point entities made, and the lines written.
#pragma once

#include "interaction/tests/KxoperFIXTURE.h"

#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "interaction/KxpickPOINT.h"
#include "foundation/KxviewMATRIX.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxdrawPATH.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using P3 = std::array<double, 3>;

class Create : public KxoperTEST
{
  protected:
    static void PutReals(Kxoper& op, int arg, std::initializer_list<double> v)
    {
        for (double x : v)
            Put(op, arg, new KxdblARGitem(x));
    }
    // A point pick on a curve at parameter t (its point evaluated, placed by path).
    static KxpickENTpt* CrvPick(KxdbENTITY* e, const KxgeomBSPLcrv& c, double t,
                                const KxdrawPATH* path = nullptr)
    {
        double p[3];
        c.EvalDerivs(t, 0, p, false, false);
        return Placed(new KxpickENTpt(e, p, KxPICKED_CURVE), path, t, 0);
    }
    static KxpickENTpt* SrfPick(KxdbENTITY* e, const KxgeomBSPLsrf& s, double u, double v,
                                const KxdrawPATH* path = nullptr)
    {
        double d[3];
        s.EvalDerivs(u, v, 0, d, nullptr, false);
        return Placed(new KxpickENTpt(e, d, KxPICKED_SURFACE), path, u, v);
    }
    static KxpickENTpt* Placed(KxpickENTpt* item, const KxdrawPATH* path, double a, double b)
    {
        item->param[0] = a;
        item->param[1] = b;
        if (path) {
            item->path = KxrPTR<KxdrawPATH>(new KxdrawPATH);
            KxPathCopyTo(path, *item->path);
            if (std::unique_ptr<KxviewMATRIX> m = KxPathXform(path))
                m->XformPt(item->point);
        }
        return item;
    }
    KxdbTOPbsplSRF* Surface(KxgeomBSPLsrf* s) { return new KxdbTOPbsplSRF(s, &model); }
    KxdbTOPbsplCRV* Line(P3 a, P3 b) { return Curve(KxBsplLineSeg(a.data(), b.data(), 1, 3)); }
    // The point entities of the model, in the order made.
    std::vector<P3> Points() const
    {
        std::vector<P3> out;
        for (KxdbTOPent* e : model.Table().Items())
            if (e && e->TypeCode() == KxdbTypePoint) {
                const double* p = static_cast<const KxdbTOPpt*>(e)->Pt();
                out.push_back({p[0], p[1], p[2]});
            }
        return out;
    }
    bool Has(const char* part) const { return Out().find(part) != std::string::npos; }
};

inline ::testing::AssertionResult Near(const P3& a, const P3& b, double tol)
{
    if (std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a[0] << ", " << a[1] << ", " << a[2] << ") is not ("
                                         << b[0] << ", " << b[1] << ", " << b[2] << ")";
}
