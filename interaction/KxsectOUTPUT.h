// Section points and curves made from plane sections (measure/KxplaneSECT.h) at one plane
// position after another: points are kept in sets, one per press, curves in one list; they are
// added to the model as point and curve entities, or written to a file: points as XYZ text, IGES
// or VRML, curves as VRML, DXF or IGES. Every file goes through a temporary file renamed over the
// target when all is written. With a local coordinate system the output transform brings points
// and curves onto its XY plane in its own coordinates (DXF then gets the curves' 2D forms there).
#pragma once

#include "foundation/KxrCOUNT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "measure/KxplaneSECT.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KxdbENTITY;
class KxdbMODEL;
class KxviewMATRIX;
struct KxframeREC;

// The points one piece of a section gave.
struct KxsecENTRY {
    std::u16string pathText; // empty when the piece is placed as the one before it
    KxdbENTITY* entity = nullptr;
    std::vector<std::vector<std::array<double, 3>>> chains; // model coordinates
};

// The points of one press at one plane position.
struct KxsecPOINTset {
    std::vector<KxsecENTRY> entries;
    // The last point of the last chain that holds points; false when the set has none.
    bool LastPoint(double* p) const;
    size_t PointCount() const;
};

// The names along a piece's placement: every instance's name and its group's, then the
// top-level entity's, each followed by "||".
std::u16string KxSectionPathText(const KxsecPIECE& piece);

class KxsectionOUTPUT
{
  public:
    // The plane's origin and unit normal (the sets are sorted along it; positions compare on it).
    KxsectionOUTPUT(const double* origin, const double* normal, double rangeLength);

    // A new point set from the pieces (chains refined within 1e-6 x size): the number of points
    // made, with "%1個の点が作成されました。"; -1, with the message box of 63044, when a set
    // already lies at this position (centre: the plane's current centre).
    int CreatePoints(const std::vector<KxsecPIECE>& pieces, const KxsecPLANE& plane, const double* centre,
                     double size);
    // Curves of the pieces in the frame of the plane at centre: the number made; -1, with 63045,
    // when curves already start at this position.
    int CreateCurves(const std::vector<KxsecPIECE>& pieces, const KxsecPLANE& plane, const double* centre,
                     double size);
    void DeleteAllPoints() { sets_.clear(); }
    void DeleteAllCurves() { curves_.clear(); }

    const std::vector<KxsecPOINTset>& PointSets() const { return sets_; }
    const std::vector<KxrPTR<KxgeomBSPLcrv>>& Curves() const { return curves_; }

    // The points as XYZ text in the unit of the model; the number of points written, -1 (with
    // "出力にファイル%1を開けません") when the file cannot be written. xf (or null) maps every point.
    int WritePointsXYZ(const std::u16string& path, const KxdbMODEL& model, const KxviewMATRIX* xf) const;
    // The points to path by its extension: IGES and VRML through a model of point entities, any
    // other name as XYZ text. Writes "%1個の点がファイル%2に書き込まれました" on success.
    bool WritePoints(const std::u16string& path, const KxdbMODEL& model, const KxviewMATRIX* xf) const;
    // The curves to path by its extension (DXF, VRML, IGES): with lcs and a transform onto its XY
    // plane, DXF gets the curves' 2D forms in it. Writes "%1個の曲線がファイル%2に書き込まれました".
    bool WriteCurves(const std::u16string& path, const KxdbMODEL& model, const KxviewMATRIX* xf,
                     const KxframeREC* lcs) const;
    // Points and curves as entities of the model (mapped by xf or null: DoneTransform); the number
    // added.
    int AddToModel(KxdbMODEL& model, const KxviewMATRIX* xf) const;

    // The transform of the output: with a local system and project, model coordinates into its
    // frame with the z row zeroed (every point on its XY plane); otherwise none.
    static std::unique_ptr<KxviewMATRIX> OutputTransform(const KxframeREC* lcs, bool project);
    // The transform of Done: with a local system and project, every point moved onto its XY plane
    // and left in model space (the entities stay where the system's plane is; only files take
    // the system's own coordinates); otherwise none.
    static std::unique_ptr<KxviewMATRIX> DoneTransform(const KxframeREC* lcs, bool project);

  private:
    bool AtOffsetP(const double* p, const double* centre) const;
    double Offset(const double* p) const;

    double origin_[3];
    double normal_[3];
    double range_;
    std::vector<KxsecPOINTset> sets_;
    std::vector<KxrPTR<KxgeomBSPLcrv>> curves_;
};
