// DXF files of curves: the line writer that puts out the header, the tables,
// and one LINE or SPLINE entity at a time, each group code and each value on
// a line of its own (KxdxfWRITE.h writes a model with it).
#pragma once

#include "foundation/KxbasicLINE.h"

#include <iosfwd>
#include <string>
#include <string_view>

class KxdbMODEL;
class KxdbTOPent;
class KxgeomBOX;
class KxgeomBSPLcrv;
class Kxcolor;

class KxdxfLN : public KxbasicLINE
{
  public:
    explicit KxdxfLN(std::ostream* output);

    // The header section (the extents and the unit code), the tables and the
    // start of the entities.
    bool WriteHeader(std::ostream& out, const KxgeomBOX& extents, int unitCode);
    // The colour index nearest the colour (by weighted distance; the lowest
    // index among equals), as "%6d" text; white (7) for no colour.
    static std::string WriteColor(const Kxcolor* color);
    void WriteLine(const double* start, const double* end, const std::string& color);
    // The curve with its knots mapped onto [0, 1]; normal: the plane's, or null.
    void WriteSpline(const KxgeomBSPLcrv& curve, const double* normal, const std::string& color);
    void WriteEnd();

    // The red, green and blue (0..1) of colour index i (0..255).
    static const float* TableColor(int i);

    using KxbasicLINE::WriteLine;

  private:
    // One group: its code line and its value line.
    void Group(const char* code, const char* value);
    void Group(const char* code, double value);
};
