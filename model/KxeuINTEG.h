// An edge use as the triangle integration reads a triangle side: its chain of
// pcurves over one running parameter.
#pragma once

#include "geometry/KxtriINTEG.h"
#include "foundation/KxgenLIST.h"
#include "foundation/KxrCOUNT.h"

#include <memory>
#include <vector>

class KxdbEDGEuse;
class KxgeomBEZcrv;
class Kxtolerances;

class KxeuINTEGedge : public KxintegEDGE
{
  public:
    // Takes the use's pieces as they are now (the chain must not change while
    // the integration runs), or the pieces given in their stead over the same
    // chain parameters (never taken as straight); straightness of the use's own is
    // tested with tol. against:
    // the chain travelled from its end to its start, over the parameter
    // s = first + last - t (t the use's own chain parameter; see Mirror).
    KxeuINTEGedge(const KxdbEDGEuse& eu, const Kxtolerances& tol, bool against = false,
                  const KxrefLIST<KxgeomBSPLcrv*>* instead = nullptr);
    ~KxeuINTEGedge() override;

    int PcurveCount() const override { return static_cast<int>(pieces.size()); }
    const KxgeomBSPLcrv& Pcurve(int i) const override { return *pieces[static_cast<size_t>(i)]; }
    int PcurveAt(double t) const override;
    double StartParam() const override;
    double EndParam() const override;
    void PointAt(double t, double* uv) const override;
    bool StraightP() const override { return straight; }
    // The running parameter of the other direction of travel for t.
    double Mirror(double t) const { return StartParam() + EndParam() - t; }
    const KxgeomBEZcrv* BezierPieces(int i) const override { return bezier[static_cast<size_t>(i)].get(); }

  private:
    std::vector<KxrPTR<KxgeomBSPLcrv>> pieces;
    std::vector<std::unique_ptr<KxgeomBEZcrv>> bezier; // null for a single-span piece
    bool straight = false;
};
