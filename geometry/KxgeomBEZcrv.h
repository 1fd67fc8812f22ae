// Bezier forms of B-spline curves.
//
// KxgeomBSPLcrv::ToBezierChain gives a plain curve over the same range whose
// interior breakpoints are repeated degree times: a C0 chain of Bezier pieces
// sharing their end control points.
//
// KxgeomBEZcrv holds every piece separately (each breakpoint degree + 1 times)
// and shows one piece at a time: while piece k is shown the inherited fields
// describe that piece alone (n = degree, the knots and control points point at
// the piece inside the object's own storage), so every curve operation sees one
// Bezier piece. Selecting another piece drops the caches, so a cached box or
// mesh never describes another piece. A Bezier form is a work object of one
// thread; copying it with the curve's copy constructor copies the shown piece.
//
// A source whose ends are not clamped is clamped first (over its parameter
// range). The source is only read (its breakpoint cache is neither built nor
// changed); one that fails KxgeomBSPLcrv::ValidP is refused
// (std::invalid_argument).
#pragma once

#include "geometry/KxgeomBSPLcrv.h"

class KxgeomBEZcrv : public KxgeomBSPLcrv
{
  public:
    // Builds every piece of the source and shows piece 0.
    explicit KxgeomBEZcrv(const KxgeomBSPLcrv& source);
    ~KxgeomBEZcrv() override;
    KxgeomBEZcrv(const KxgeomBEZcrv&) = delete;
    KxgeomBEZcrv& operator=(const KxgeomBEZcrv&) = delete;

    int PieceCount() const noexcept { return pieceCount; }
    int ShownPiece() const noexcept { return shown; }
    // Shows piece k (0 <= k < PieceCount()); false, nothing changed, for another k.
    bool SelectPiece(int k) noexcept;

    int32_t pieceCount = 0;
    // Views into the curve's block (all knots followed by all control points):
    double* allCtlpts = nullptr; // every piece's control points, piece after piece
    double* allKnots = nullptr;  // every piece's knots: each breakpoint degree + 1 times

  private:
    int shown = 0;
};
