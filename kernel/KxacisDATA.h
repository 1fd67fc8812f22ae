// The values an ACIS record holds between its type name and its terminator: plain tokens, the
// B-spline data of a curve or surface, and subtype objects (the "{ ... }" groups), which several
// records may share through "{ ref n }".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KxacisENTITY;
struct KxacisSUB;

enum class KxacisTOK : uint8_t {
    Int,  // an integer
    Real, // a real
    Ptr,  // "$n": a record of the table (ent after the fix-up)
    Str,  // "@n text"
    Word, // a bare word ("forward", "I", "nurbs")
    Bool, // "T"/"F" of a text file, TRUE/FALSE of a binary one
    Enum, // an enumeration value of a binary file
    Sub,  // a subtype object
};

struct KxacisTOKEN {
    KxacisTOK kind = KxacisTOK::Int;
    int64_t i = 0; // Int, Ptr (record index while restoring), Bool, Enum
    double r = 0;  // Real
    std::string s; // Str, Word
    std::shared_ptr<KxacisSUB> sub;
    KxacisENTITY* ent = nullptr; // Ptr once resolved

    static KxacisTOKEN MakeInt(int64_t v);
    static KxacisTOKEN MakeReal(double v);
    static KxacisTOKEN MakeWord(std::string w);
    static KxacisTOKEN MakeStr(std::string w);
    static KxacisTOKEN MakeBool(bool v);
    static KxacisTOKEN MakePtr(KxacisENTITY* e);
};

// B-spline data as the kernel keeps it: full knot vectors (count + degree + 1 knots a
// direction), control points with the u index running fastest, weights when rational. The file
// form (distinct knots with multiplicities, one end knot fewer at each end) is converted when
// restoring and back when saving; nothing else evaluates it here.
struct KxacisBSPLINE {
    bool surface = false;
    bool rational = false;
    int dim = 3; // 2 for parameter-space curves
    int degU = 0, degV = 0;
    int countU = 0, countV = 0;  // control points in u (and v)
    std::string closeU = "open"; // "open", "closed" or "periodic"
    std::string closeV = "open"; // surfaces only
    std::string rationalForm;    // surfaces: the word after the degrees of a rational one
    std::string singU = "none";  // surfaces: singularity words
    std::string singV = "none";
    std::vector<double> knotsU, knotsV; // full knot vectors
    std::vector<double> ctrl;           // countU * countV * dim coordinates
    std::vector<double> weights;        // countU * countV when rational, else empty

    // Empty when the data is sound: degrees, counts, sorted knots, finite values, positive weights.
    std::string Fault() const;
    bool operator==(const KxacisBSPLINE&) const = default;
};

// A subtype object: its name, the words before its B-spline data ("full"), the approximating
// B-spline when the subtype holds one where it is known to, and everything after it (nested
// subtypes as Sub tokens). An unknown subtype keeps all of its contents in rest. Later writers
// put the subtype's own number (the one "{ ref n }" names) after the name; numbered says that
// the subtype came so, and saving numbers it again.
struct KxacisSUB {
    std::string name;
    bool numbered = false;
    std::vector<std::string> form;
    bool nullbs = false;
    std::optional<KxacisBSPLINE> bs;
    std::vector<KxacisTOKEN> rest;
};

// "I" (unbounded) or "F value".
struct KxacisLIMIT {
    bool finite = false;
    double v = 0;
};
