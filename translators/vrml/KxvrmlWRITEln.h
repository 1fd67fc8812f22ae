// The text layer of the VRML writer: the output line class KxvrmlLN with its indentation,
// bracket stack, line wrapping, number format and comment mode; the file frame (header comments,
// length unit, scene root, viewpoint, light, background); DEF and USE naming; the information
// comment of each entity; the placement nodes of assembly occurrences; and the small node
// operations (appearance, material, coordinates, normals, line and point shapes) that the entity
// writers of KxvrmlEXPORT assemble into nodes.
//
// Output: VRML 2.0 ("#VRML V2.0 utf8", the default) or VRML 1.0 ("#VRML V1.0 ascii"). Every line
// ends in CR LF and is indented by one blank per open bracket; the text of a line (indentation not
// counted) stays within 80 characters, a longer single piece is written whole on a line of its
// own. Reals are "%#.10G" shortened (3.000000000 becomes "3.", 2.5 stays "2.5") with an exponent
// of at least three digits ("1.5E-020"), each followed by a blank.
//
// Naming: DEF names are VRML identifiers made from the entity's name (KxVrmlMakeName); a name
// that is unusable, changed, already written, or missing (an unnamed entity) is replaced by a
// unique one made from the cleaned name or the entity type's name ("Body_2"). The names belong
// to the writer alone: the model's name table is not touched. Names written into comment lines
// lose their control characters, so a name can never end a comment line early.
#pragma once

#include "foundation/KxbasicLINE.h"

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class KxdbENTITY;
class KxdbINSTANCE;
class KxdbMODEL;
class KxgeomBOX;
class KxgeomBSPLcrv;
class KxgeomBSPLsrf;
class KxviewMATRIX;
class Kxcolor;
struct KxlenUNIT;

// Makes a VRML identifier of name: leading decimal digits dropped, '-' becomes '_', characters
// of code 32 or less or 128 or more and ' " # + , . [ ] \ { } dropped. A result that is a VRML
// keyword ("DEF", "USE", "TRUE", "field", ...) is emptied. True when name is usable unchanged.
bool KxVrmlMakeName(std::string_view name, std::string& result);

// text with every control character (below 32, and 127) removed: the form of a name in a comment.
std::string KxVrmlCommentText(std::string_view text);

class KxvrmlLN : public KxbasicLINE
{
  public:
    // Writes to output (opened by the caller); version 2, length factor 1, no model.
    explicit KxvrmlLN(std::ostream* output);
    // Writes out what is still gathered.
    ~KxvrmlLN() override;

    // One blank per open bracket, "# " in comment mode, the current line and CR LF.
    void WriteLine() override;
    // Characters still free in the current line (80 less those in it).
    int Room() const override;

    // ---- settings
    void SetVersion(int version) noexcept { version_ = version == 1 ? 1 : 2; }
    int Version() const noexcept { return version_; }
    bool V1P() const noexcept { return version_ == 1; }
    void SetLengthFactor(double f) noexcept { lengthFactor_ = f; }
    double LengthFactor() const noexcept { return lengthFactor_; }
    // Spline data of surfaces in the information comments ("-write_vrml_splinedata").
    void SetSplineData(bool on) noexcept { splineData_ = on; }
    // Whether the stream has failed so far (everything gathered is put out first).
    bool FailedP();
    void Flush();

    // ---- items (each written out first when it would not fit)
    // Text as it is (no blank after it).
    void PutText(std::string_view text);
    // The name and a blank; the next node opened continues this line.
    void PutName(std::string_view name);
    void PutReal(double value);
    void PutInt(int value);
    void PutReals(const double* values, int count);
    // Red, green and blue of the colour as three reals.
    void PutColor(const Kxcolor& color);
    // Each point through the matrix when given, times the length factor, as three reals (and ","
    // in VRML 1.0).
    void PutPoints(const double* points, int64_t count, const KxviewMATRIX* m);
    // Each vector through the matrix as a normal when given (not scaled), as three reals (and ","
    // in VRML 1.0).
    void PutVectors(const double* vectors, int64_t count, const KxviewMATRIX* m);
    void PutVectors(const float* vectors, int64_t count, const KxviewMATRIX* m);
    // "(" then three reals then ")".
    void PutPointParen(const double* p);
    // One labelled value of an information comment: a point (in parentheses) or a real.
    struct InfoFIELD {
        const char* label;
        const double* point;
        double value = 0;
    };
    // " <kind> <label>= <value> <label>= <value> ..." for an analytic curve or surface.
    void PutFormInfo(std::string_view kind, std::initializer_list<InfoFIELD> fields);
    // An index of a list (and "," in VRML 1.0).
    void PutIndex(int value);
    // Writes out the current line when it holds something.
    void EndLine();

    // ---- brackets
    void OpenNode(std::string_view name);
    void OpenField(std::string_view name);
    void PushBracket(int32_t entry) { stack_.push_back(entry); }
    void CloseBracket();
    void CloseTwo()
    {
        CloseBracket();
        CloseBracket();
    }
    void CloseN(int n)
    {
        for (int i = 0; i < n; ++i)
            CloseBracket();
    }
    // Two closes in VRML 2.0 (children and node), one in VRML 1.0.
    void CloseGroup();
    void CloseAll();
    size_t Depth() const noexcept { return stack_.size(); }

    // ---- node operations
    void OpenGroup();
    void OpenCoord();
    void OpenNormal();
    // VRML 2.0 appearance field: a Material with the colour as emissive colour, or NULL.
    void PutAppearance(const Kxcolor* color);
    // As PutAppearance, with the transparency of a translucent colour.
    void PutAppearanceAlpha(const Kxcolor* color);
    // VRML 1.0: a Material node with the colour; nothing without one.
    void PutMaterial(const Kxcolor* color);
    // VRML 2.0: an appearance whose material's diffuse colour is the colour under a face set's
    // own colours, and the Color node that gives each of its faces the one colour.
    void PutAppearanceUnder(const Kxcolor& under);
    void PutFaceColor(const Kxcolor& color, int32_t faces);
    // The shape of a line set (VRML 2.0: Shape with its appearance and an IndexedLineSet geometry
    // opened; VRML 1.0: Separator with its material).
    void OpenLineShape(const Kxcolor* color);
    void OpenPointShape(const Kxcolor* color);
    void PutPointShape(const Kxcolor* color, const double* point, const KxviewMATRIX* m);
    // One line shape of the polylines of points (3 doubles a point), separated by rows whose x is
    // DBL_MAX.
    void PutPolylines(const Kxcolor* color, const std::vector<double>& points, const KxviewMATRIX* m);
    // The coordinates and the index list of one polyline of an open line shape, and the line set's
    // close.
    void PutPolylineSet(const double* points, int64_t count, const KxviewMATRIX* m);
    void PutBBox(const KxgeomBOX& box);
    void PutUse(std::string_view name);

    // ---- file frame, naming, comments, placements
    // The header lines and the open scene root; the unit is the model's, or meters when the
    // length factor is not 1 (the caller set it from the in-meters switch).
    void WriteHeader(const KxlenUNIT& unit, KxdbMODEL* model);
    // "DEF ", the entity's name and a blank; the name is remembered for PutUse.
    void PutDef(const KxdbENTITY& entity);
    // Takes back the DEF of the entity when nothing was written after it (the entity turned out
    // to write nothing), so that no later USE names it and no other node takes its name.
    void DropUnusedDef(const KxdbENTITY& entity);
    // The DEF name given to the entity, or empty.
    const std::string* DefName(const KxdbENTITY* entity) const;
    // The information comment: source number, type and, by type, a description of the geometry.
    void PutEntityInfo(const KxviewMATRIX* m, const KxdbENTITY& entity);
    // The Transform nodes of an occurrence's placement on one line (VRML 2.0).
    void OpenPlacement(const KxdbINSTANCE& occurrence);
    // A Separator with a MatrixTransform for a placement other than the identity (VRML 1.0).
    void OpenPlacementMatrix(const KxdbINSTANCE& occurrence);
    void PutLight();
    void PutBackground();
    void PutViewpoint(const KxgeomBOX& box);
    void PutCrvInfo(const KxgeomBSPLcrv& crv, const KxviewMATRIX* m);
    void PutSrfInfo(const KxgeomBSPLsrf& srf, const KxviewMATRIX* m);

  private:
    // The appearance with the emissive colour, and with transparency when asked and translucent.
    void PutAppearanceOf(const Kxcolor* color, bool transparency);
    // A shape (a separator with the material in VRML 1.0) opened down to its geometry node.
    void OpenShapeOf(const Kxcolor* color, std::string_view geometry);
    void Append(std::string_view text, int need);
    void PutSplineSrfInfo(const KxgeomBSPLsrf& srf, const KxviewMATRIX* m);
    std::string UniqueName(std::string base);

    std::vector<int32_t> stack_;
    std::string cur_;
    std::string out_;
    int version_ = 2;
    double lengthFactor_ = 1.0;
    bool pendingName_ = false;
    bool comment_ = false;
    bool splineData_ = false;
    KxdbMODEL* model_ = nullptr;
    std::unordered_set<std::string> used_;
    std::unordered_map<const KxdbENTITY*, std::string> defs_;
    std::unordered_map<std::string, int> nextNumber_;
};
