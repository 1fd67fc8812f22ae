// The chamfer and fillet dimension: from one picked point on a blend face, the section across the
// face finds the two boundary edges where it meets its neighbours, the neighbouring faces beyond
// them and the virtual sharp corner where those faces' sections meet. Each leg from the corner
// to a boundary edge is dimensioned along itself, a face curved across gets a radius dimension
// as well, and a cosmetic leader shows the corner. The dimensions are placed from the geometry
// and the view direction; no screen position is asked for.
//
// The searches work with the size-scaled tolerance eps: the current accuracy times the face's
// size (the largest side of its surface's control-point box).
#pragma once

#include <cstdint>
#include <vector>

#include "inspection/KxdimLAYOUT.h"
#include "interaction/Kxoper.h"

class KxdbFACE;
class KxdbMODEL;
class KxdbTOPent;
class KxdrawPATH;
class KxgeomBSPLsrf;
class KxpickENTpt;
class KxviewMATRIX;

// One place where a line across a face meets the parameter-space curves of its first loop.
struct KxchamferCROSSING {
    static constexpr uint8_t kAtCurveEnd = 1;
    static constexpr uint8_t kTouching = 2;

    double segParam = 0.0; // along the search segment, 0 at its start and 1 at its end
    double crvParam = 0.0; // on the crossed parameter-space curve
    double uv[2] = {0, 0};
    int32_t index = 0; // of the curve among the loop's parameter-space curves, in loop order
    uint8_t flags = 0;
};

// The section across a blend: the leg ends on the neighbouring faces, the virtual corner and the
// parameter direction of the face that runs across the blend.
struct KxchamferSECTION {
    double E1[3] = {0, 0, 0};
    double E2[3] = {0, 0, 0};
    double K[3] = {0, 0, 0};
    int32_t side = 0;
};

// The corner of two faces met at E1 and E2 with unit normals G1 and G2: where the lines across
// the faces (perpendicular to the corner line) meet. False when the normals lie within 15
// degrees of parallel or of opposite, when the lines pass farther apart than 5 eps, or when the
// corner lies farther than reach along either line.
bool KxChamferCorner(const double* E1, const double* G1, const double* E2, const double* G2, double eps,
                     double reach, double* K);

// The face nearest to P within 2 eps among the faces of the bodies of the model (through its
// assemblies) or of the list, self left out: its surface and the (u, v) of the nearest point.
bool KxNearestFaceInModel(const KxdbMODEL& model, const KxdbFACE* self, const double* P, double eps,
                          KxgeomBSPLsrf*& srf, double* uv);
bool KxNearestFaceInList(const std::vector<KxdbTOPent*>& entities, const KxdbFACE* self, const double* P,
                         double eps, KxgeomBSPLsrf*& srf, double* uv);

// 63000 "丸めまたは面取りの寸法付け": one face pick; Execute makes the leg and radius
// dimensions and returns false.
class KxchamferDIM : public Kxoper
{
  public:
    KxchamferDIM();
    ~KxchamferDIM() override;
    bool Execute() override;

    // The section from the iso-lines of the face through (u, v); the face's own coordinates.
    static bool SectionByIsoLines(KxdbFACE& face, const KxdrawPATH* path, const double* uv,
                                  KxchamferSECTION& section);
    // The section from the two nearest edges of a planar face that are not neighbours in its loop.
    static bool SectionByNearestEdges(KxdbFACE& face, const KxdrawPATH* path, const double* uv,
                                      KxchamferSECTION& section);
    // The crossings of the iso-lines through (u, v) nearest on either side, in the direction
    // whose iso-curve between them is shorter: that direction (0 along u, 1 along v), or -1.
    static int IsoCrossings(KxdbFACE& face, const double* uv, KxchamferCROSSING out[2]);
    // The nearest two edges of the face's first loop to its point at (u, v), where a line through
    // that point crosses them.
    static bool NearestLoopEdges(KxdbFACE& face, const double* uv, KxchamferCROSSING out[2]);
    // The face beyond the crossed edge, its surface and the (u, v) of the crossing on it.
    static bool NeighbourFace(KxdbFACE& face, const KxdrawPATH* path, const KxchamferCROSSING& crossing,
                              double eps, double* uv, KxgeomBSPLsrf*& srf);
    // The radius dimension of a face curved across direction side at the pick; null for a face
    // straight across.
    static KxdbRADIUSdimension* FilletRadiusDim(const KxpickENTpt& item, int32_t side, const KxviewMATRIX* xf,
                                                const KxscreenRAY& view);
};
