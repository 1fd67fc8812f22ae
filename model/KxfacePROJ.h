// A picked point placed exactly on a face: projected onto the face's surface
// inside its trimming loops and, when the projection stops on a boundary edge,
// carried on across that edge to the neighbouring faces; the best of all faces
// visited wins.
#pragma once

#include "geometry/KxsrfPROJECT.h"

#include <vector>

class KxcrvCRVintsec;
class KxdbFACE;
class Kxtolerances;

// A face's trimmed domain as the surface projection asks it, over the face's
// parameter-space chains (the outer loop first).
class KxfaceBDRY : public KxsrfFACEbdry
{
  public:
    KxfaceBDRY(KxdbFACE& face, Kxtolerances& tol);
    int InsideLoops(const double* uv, int& loop) const override;
    bool StepCross(const double* from, const double* to, const double* stepLimits, const double* paramTol,
                   double* cut, int& loop, int& edge, double& param) const override;

  private:
    std::vector<KxcrvCRVintsec*> chains;
    Kxtolerances& tol;
};

// From (uv, face) towards the target: 0 with the best face, its (u, v), the
// point, the distance and, in ray mode (rayFrame given), the alignment when
// asked; the projection's failure status when no face could be projected onto.
// dist: in, a distance already known (the largest double for none).
int KxProjectPtAcrossFaces(const double* target, double* uv, KxdbFACE*& face, double* point, double& dist,
                           Kxtolerances& tol, const double* poleDir = nullptr,
                           const double* rayFrame = nullptr, double* alignment = nullptr);
