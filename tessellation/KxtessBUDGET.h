// The finest chord a model can be meshed to. A chord accuracy asks the refinement for facets
// whose number grows as the surfaces' curvature says: about as 1/chord where a surface bends both
// ways (a sphere), as 1/sqrt(chord) where it bends one way (a cylinder), and along every curved
// edge as 1/sqrt(chord). A chord far below the model's size therefore asks for more facets than
// memory holds, and one below what double precision resolves at the model's size asks for
// nothing the numbers can show. Such a chord is raised, with a warning that names the chord
// asked and the chord used, to the finest that stays within both limits.
//
// The count is estimated from the sample grids the export starts from: each cell of a surface's
// grid (and each span of an edge curve's samples) is cut into as many pieces along each side as
// the sag at the side's middle needs at the chord (sag shrinks with the square of the length),
// two facets a cell: the fewest facets that hold the chord. Surfaces are taken whole, without
// their trimming. The refinement makes several times that many (on a sphere about four, on
// cylinders, where it cuts needles along the straight direction, up to some tens), so the budget
// is counted in the estimate's units and kept well below what memory holds.
#pragma once

#include <cstddef>
#include <vector>

class KxdbMODEL;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class KxmsgSTREAM;
struct KxtessACCURACY;

// The facets (the estimate above) a model may be meshed into at the finest chord it is given: a
// few hundred thousand to a few million facets written, some seconds of work.
inline constexpr double kKxTessFacetBudget = 5.0e4;
// The budget raises no chord past this part of the model's size.
inline constexpr double kKxTessBudgetCeiling = 1e-4;
// The finest chord relative to the model's size that double precision resolves with room to
// spare: coordinates of that size carry rounding errors some 1e-16 of it.
inline constexpr double kKxTessRelativeFloor = 1e-12;

// The sags of a model's sample grids at which the facet count changes: per cell (or edge span)
// the sag of each of its sides and how many times the mesh is written.
class KxtessEFFORT
{
  public:
    // Adds a surface's grid at its sample parameters (chord bound `tolerance`), `times` times.
    void AddSurface(KxgeomBSPLsrf& srf, double tolerance, double times = 1.0);
    // Adds an edge curve's spans at its sample parameters.
    void AddCurve(KxgeomBSPLcrv& crv, double tolerance, double times = 1.0);
    // Every body (its faces' surfaces and its edges' curves) and free surface of the model, each
    // as often as the model places it.
    void AddModel(KxdbMODEL& model);

    // The estimated facet count at the chord (0 or less: the sample grids alone).
    double Facets(double chord) const;
    // The finest chord at or above `asked` whose estimate stays within `budget` (asked itself
    // when it does), never below floor.
    double FinestChord(double asked, double budget, double floor) const;
    size_t CellCount() const noexcept { return cells_.size(); }

  private:
    struct CELL {
        double sag[2]; // the sag at the middle of a side along each direction (0: none)
        double times;
    };
    std::vector<CELL> cells_;
};

// The accuracy an export of the model meshes at: `asked` with its chord raised to the finest the
// model can use (KxtessEFFORT::FinestChord with the facet budget and the relative floor times the
// model's size), with a warning on ms naming the chord asked and the chord used when it was
// raised. An accuracy without a chord is given back as it is.
KxtessACCURACY KxUsableAccuracy(KxdbMODEL& model, const KxtessACCURACY& asked, KxmsgSTREAM& ms,
                                double budget = kKxTessFacetBudget);
