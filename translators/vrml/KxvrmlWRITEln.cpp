/*
 * Builds VRML 1.0 or 2.0 text line by line and passes it to a stream. The Put calls add pieces to
 * cur_, WriteLine indents the finished line and moves it to out_, and Flush hands out_ to the
 * stream. stack_ holds what each Open call left open, so that the Close calls can write the
 * matching brackets, and pendingName_ keeps a node on the line of the field name or DEF before it.
 * WriteHeader comes first, on an empty writer, and leaves the outer nodes open; CloseAll ends
 * them. The DEF names given so far are kept in defs_ and used_, which keeps them unique in the
 * file.
 */
#include "translators/vrml/KxvrmlWRITEln.h"

#include "app/KxappINFO.h"
#include "display/KxviewPARAMS.h"
#include "platform/KxcNUMBERS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxanalyCRV.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxanalySRF.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxdbENTITY.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/Kxcolor.h"
#include "platform/KxwideTEXT.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <ostream>

namespace
{

// Gathered output goes out in pieces of about this size.
constexpr size_t kOutChunk = size_t(64) << 10;
// Significant digits of the reals written.
constexpr int kRealDigits = 10;

// Compared with case and as whole words, so "field" is refused as a name while "Field" and
// "field2" pass.
constexpr std::array<std::string_view, 14> kKeywords = {
    "DEF", "EXTERNPROTO", "FALSE", "IS",      "NULL",     "PROTO",        "ROUTE",
    "TO",  "TRUE",        "USE",   "eventIn", "eventOut", "exposedField", "field"};

// Bytes from 128 up are dropped too, so a letter outside ASCII vanishes with all its UTF-8 bytes
// instead of leaving half a character.
bool DroppedCharP(unsigned char c)
{
    if (c <= 32 || c >= 128)
        return true;
    switch (c) {
    case '\'':
    case '"':
    case '#':
    case '+':
    case ',':
    case '.':
    case '[':
    case ']':
    case '\\':
    case '{':
    case '}':
        return true;
    default:
        return false;
    }
}

// The real's text as the writer puts it.
std::string RealText(double v)
{
    char buf[40];
    return std::string(buf, KxShortRealChars(v, kRealDigits, buf));
}

std::string Utf8(std::u16string_view text)
{
    return KxU16ToUtf8(text);
}

} // namespace

// True only when the name could be taken unchanged; on false, result may still hold a cleaned form
// that the caller can use as a base. "Bolt" gives true, "12-bolt.a" gives false with "_bolta" in
// result, and an empty name or a keyword gives false with an empty result.
bool KxVrmlMakeName(std::string_view name, std::string& result)
{
    result.clear();
    if (name.empty())
        return false;
    bool changed = false;
    size_t i = 0;
    // Leading digits are skipped, as a VRML name may not begin with one.
    while (i < name.size() && name[i] >= '0' && name[i] <= '9')
        ++i;
    changed = i > 0;
    for (; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '-') {
            result.push_back('_');
            changed = true;
        } else if (DroppedCharP(c)) {
            changed = true;
        } else {
            result.push_back(char(c));
        }
    }
    // The test runs on the cleaned text, since dropping characters can produce a keyword: "T.O"
    // becomes "TO".
    if (std::find(kKeywords.begin(), kKeywords.end(), result) != kKeywords.end()) {
        result.clear();
        return false;
    }
    return !changed && !result.empty();
}

// Dropping the control characters takes out line breaks, which would end the comment and let the
// rest of the text be read as nodes. Bytes from 128 up stay, so UTF-8 text passes whole.
std::string KxVrmlCommentText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 32 && c != 127)
            out.push_back(c);
    return out;
}

KxvrmlLN::KxvrmlLN(std::ostream* output) : KxbasicLINE(nullptr, output) {}

KxvrmlLN::~KxvrmlLN()
{
    Flush();
}

// Only finished lines are written; text still in cur_ waits for the next WriteLine. Without a
// stream the gathered lines are discarded.
void KxvrmlLN::Flush()
{
    if (output && !out_.empty())
        output->write(out_.data(), std::streamsize(out_.size()));
    out_.clear();
}

// Flushes first, because a stream reports a failure only once the gathered text has been handed to
// it. A writer without a stream counts as failed.
bool KxvrmlLN::FailedP()
{
    Flush();
    return !output || !output->good();
}

void KxvrmlLN::WriteLine()
{
    // The indent is one blank for each stack entry. Openers write their line before they push and
    // closers after they pop, so both stand at the same depth.
    out_.append(stack_.size(), ' ');
    if (comment_)
        out_.append("# ");
    out_.append(cur_);
    out_.append("\r\n");
    cur_.clear();
    if (out_.size() >= kOutChunk)
        Flush();
}

// Counts cur_ alone: the indent and the comment mark come on top, so a written line can be longer
// than kOutputWidth. The result is negative when cur_ is already over the width.
int KxvrmlLN::Room() const
{
    return kOutputWidth - static_cast<int>(cur_.size());
}

void KxvrmlLN::EndLine()
{
    if (!cur_.empty())
        WriteLine();
}

// A piece that needs `need` characters of room goes on a new line when the current one has too
// little; a piece too long for any line is written whole on a line of its own.
void KxvrmlLN::Append(std::string_view text, int need)
{
    // The test for an empty cur_ keeps a piece longer than the line from writing a blank line
    // ahead of itself.
    if (need > Room() && !cur_.empty())
        WriteLine();
    cur_.append(text);
}

void KxvrmlLN::PutText(std::string_view text)
{
    // The extra character leaves room for the blank that callers often add straight to cur_.
    Append(text, static_cast<int>(text.size()) + 1);
}

// Sets pendingName_, so that an OpenNode straight after it continues this line. When a plain value
// follows instead, the flag has to be cleared before the next node, by the caller or by a bracket
// call.
void KxvrmlLN::PutName(std::string_view name)
{
    Append(name, static_cast<int>(name.size()) + 1);
    cur_.push_back(' ');
    pendingName_ = true;
}

void KxvrmlLN::PutReal(double value)
{
    char buf[40];
    const size_t n = KxShortRealChars(value, kRealDigits, buf);
    // The blank goes in right behind the digits, so buf needs one character more than the longest
    // number. Number and blank are appended as one piece and cannot be split over two lines.
    buf[n] = ' ';
    Append(std::string_view(buf, n + 1), static_cast<int>(n) + 2);
}

void KxvrmlLN::PutInt(int value)
{
    const std::string text = std::to_string(value) + ' ';
    Append(text, static_cast<int>(text.size()));
}

// VRML 1.0 lists get a comma after each index; 2.0 counts commas as blanks, so there the blank
// alone separates.
void KxvrmlLN::PutIndex(int value)
{
    PutInt(value);
    if (V1P())
        cur_.append(", ");
}

void KxvrmlLN::PutReals(const double* values, int count)
{
    for (int i = 0; i < count; ++i)
        PutReal(values[i]);
}

void KxvrmlLN::PutColor(const Kxcolor& color)
{
    for (int k = 0; k < 3; ++k)
        PutReal(color.rgba[k]);
}

void KxvrmlLN::PutPoints(const double* points, int64_t count, const KxviewMATRIX* m)
{
    for (int64_t i = 0; i < count; ++i) {
        double p[3] = {points[3 * i], points[3 * i + 1], points[3 * i + 2]};
        // The matrix works in model units, so the point is placed first and scaled to the file's
        // unit afterwards; the other order would leave the translation unscaled. With a factor of
        // 0.001, a placed x of 25 is written as 0.025.
        if (m)
            m->XformPts(p, 1, 3, true, true);
        for (double& c : p)
            PutReal(c * lengthFactor_);
        if (V1P())
            cur_.append(", ");
    }
}

// Directions have no length unit, so lengthFactor_ is not applied here as it is in PutPoints.
void KxvrmlLN::PutVectors(const double* vectors, int64_t count, const KxviewMATRIX* m)
{
    for (int64_t i = 0; i < count; ++i) {
        double v[3] = {vectors[3 * i], vectors[3 * i + 1], vectors[3 * i + 2]};
        if (m)
            m->XformNormal(v);
        PutReals(v, 3);
        if (V1P())
            cur_.append(", ");
    }
}

void KxvrmlLN::PutVectors(const float* vectors, int64_t count, const KxviewMATRIX* m)
{
    for (int64_t i = 0; i < count; ++i) {
        // Each vector is widened to double and sent through the other overload, which keeps the
        // placing and the separators the same for both.
        const double v[3] = {vectors[3 * i], vectors[3 * i + 1], vectors[3 * i + 2]};
        PutVectors(v, 1, m);
    }
}

void KxvrmlLN::PutPointParen(const double* p)
{
    PutText("(");
    PutReals(p, 3);
    PutText(")");
}

void KxvrmlLN::PutFormInfo(std::string_view kind, std::initializer_list<InfoFIELD> fields)
{
    // The kind is joined to the first label and goes out as one piece, for example " Circle ctr=
    // ". It is written only inside the loop, so fields must hold at least one entry.
    std::string text = " " + std::string(kind);
    for (const InfoFIELD& f : fields) {
        text += ' ';
        text += f.label;
        text += "= ";
        PutText(text);
        text.clear();
        // A field with a point is written as three reals in parentheses; a null point means that
        // the field's value counts.
        if (f.point)
            PutPointParen(f.point);
        else
            PutReal(f.value);
    }
}

// ---- brackets

void KxvrmlLN::OpenNode(std::string_view name)
{
    // After a field name or a DEF the node has to follow on, as in "geometry IndexedLineSet {";
    // otherwise it starts a line of its own.
    if (!pendingName_)
        EndLine();
    PutText(name);
    cur_.append(" {");
    WriteLine();
    // Stack entries: -2 is an open brace, -1 an open square bracket, and a positive number is that
    // many "Transform { children [" pairs opened on one line by OpenPlacement.
    stack_.push_back(-2);
    pendingName_ = false;
}

void KxvrmlLN::OpenField(std::string_view name)
{
    EndLine();
    PutText(name);
    cur_.append(" [");
    WriteLine();
    stack_.push_back(-1);
    pendingName_ = false;
}

void KxvrmlLN::CloseBracket()
{
    EndLine();
    // With nothing open, a surplus call writes an empty line and leaves the stack alone.
    if (stack_.empty()) {
        WriteLine();
        return;
    }
    const int32_t top = stack_.back();
    stack_.pop_back();
    if (top == -2)
        cur_ = "}";
    else if (top == -1)
        cur_ = "]";
    else
        for (int32_t i = 0; i < top; ++i)
            cur_.append("] } ");
    WriteLine();
    pendingName_ = false;
}

// Mirrors OpenGroup, which leaves one bracket open in VRML 1.0 (Separator) and two in 2.0 (Group
// and its children).
void KxvrmlLN::CloseGroup()
{
    if (V1P())
        CloseBracket();
    else
        CloseTwo();
}

// Closes from the innermost bracket outwards, including the ones WriteHeader left open, so nothing
// more can be added to the scene afterwards.
void KxvrmlLN::CloseAll()
{
    while (!stack_.empty())
        CloseBracket();
}

// ---- node operations

void KxvrmlLN::OpenGroup()
{
    if (V1P()) {
        OpenNode("Separator");
        return;
    }
    OpenNode("Group");
    OpenField("children");
}

// Leaves two brackets open in both versions, the node and its point list, so callers end it with
// CloseTwo.
void KxvrmlLN::OpenCoord()
{
    OpenNode(V1P() ? "Coordinate3" : "Coordinate");
    OpenField("point");
}

void KxvrmlLN::OpenNormal()
{
    OpenNode("Normal");
    OpenField("vector");
}

namespace
{

bool BlackP(const Kxcolor& color)
{
    return color.rgba[0] == 0.0f && color.rgba[1] == 0.0f && color.rgba[2] == 0.0f;
}

} // namespace

void KxvrmlLN::PutAppearance(const Kxcolor* color)
{
    PutAppearanceOf(color, false);
}

void KxvrmlLN::PutAppearanceAlpha(const Kxcolor* color)
{
    PutAppearanceOf(color, true);
}

// A null colour writes "appearance NULL", which opens no bracket. Otherwise Appearance and
// Material are both opened and closed here, so the caller's bracket depth is the same either way.
void KxvrmlLN::PutAppearanceOf(const Kxcolor* color, bool transparency)
{
    PutName("appearance");
    if (!color) {
        cur_.append(" NULL");
        WriteLine();
        pendingName_ = false;
        return;
    }
    OpenNode("Appearance");
    PutName("material");
    OpenNode("Material");
    PutName("emissiveColor");
    PutColor(*color);
    // An emissive colour of 0 0 0 reads as none: a reader takes the default diffuse grey instead.
    // Black says so in the diffuse colour too.
    if (BlackP(*color)) {
        EndLine();
        PutName("diffuseColor");
        PutColor(*color);
    }
    // VRML gives transparency where the colour holds opacity, hence the difference from 1: an
    // alpha of 0.25 is written as 0.75. From KxTranslucentBelow up the field is left out and the
    // reader's default of opaque holds.
    if (transparency && color->rgba[3] < KxTranslucentBelow) {
        EndLine();
        PutName("transparency");
        PutReal(1.0 - double(color->rgba[3]));
    }
    pendingName_ = false;
    CloseTwo();
}

// Writes the colour as diffuse only, so it is shaded by the lights, unlike the emissive colour of
// PutAppearanceOf.
void KxvrmlLN::PutAppearanceUnder(const Kxcolor& under)
{
    PutName("appearance");
    OpenNode("Appearance");
    PutName("material");
    OpenNode("Material");
    PutName("diffuseColor");
    PutColor(under);
    pendingName_ = false;
    CloseTwo();
}

// With colorPerVertex FALSE the index list is read per face, so the single colour is named once
// for each: three faces give "0 0 0". The count must match the faces of the set being written.
void KxvrmlLN::PutFaceColor(const Kxcolor& color, int32_t faces)
{
    PutName("color");
    OpenNode("Color");
    OpenField("color");
    PutColor(color);
    CloseTwo();
    PutName("colorPerVertex");
    PutText("FALSE");
    OpenField("colorIndex");
    for (int32_t i = 0; i < faces; ++i)
        PutIndex(0);
    CloseBracket();
}

// Writes the VRML 1.0 form, where the colours are bracketed lists. A null colour writes nothing,
// so the material already in force in the enclosing Separator applies.
void KxvrmlLN::PutMaterial(const Kxcolor* color)
{
    if (!color)
        return;
    OpenNode("Material");
    OpenField("emissiveColor");
    PutColor(*color);
    // As in VRML 2.0; a 1.0 reader adds the ambient colour (default 0.2 grey) to the diffuse one.
    if (BlackP(*color))
        for (const char* field : {"diffuseColor", "ambientColor"}) {
            // Each pass closes the previous list before opening the next, so Material and exactly
            // one list are open when CloseTwo runs, whether or not the colour is black.
            CloseBracket();
            OpenField(field);
            PutColor(*color);
        }
    CloseTwo();
}

void KxvrmlLN::OpenLineShape(const Kxcolor* color)
{
    OpenShapeOf(color, "IndexedLineSet");
}

void KxvrmlLN::OpenPointShape(const Kxcolor* color)
{
    OpenShapeOf(color, "PointSet");
}

// In VRML 2.0 the geometry node is opened here and the coordinates go inside it. In 1.0 the
// coordinates are a node ahead of the geometry, so only the Separator is opened and the caller
// opens the geometry after them.
void KxvrmlLN::OpenShapeOf(const Kxcolor* color, std::string_view geometry)
{
    if (V1P()) {
        OpenNode("Separator");
        PutMaterial(color);
        return;
    }
    OpenNode("Shape");
    PutAppearance(color);
    PutName("geometry");
    OpenNode(geometry);
}

void KxvrmlLN::PutPointShape(const Kxcolor* color, const double* point, const KxviewMATRIX* m)
{
    OpenPointShape(color);
    if (!V1P())
        PutName("coord");
    OpenCoord();
    PutPoints(point, 1, m);
    CloseTwo();
    if (V1P()) {
        OpenNode("PointSet");
        PutName("startIndex");
        PutInt(0);
        PutName("numPoints");
        PutInt(1);
        pendingName_ = false;
    }
    // Two brackets are open here in both versions: PointSet and Separator in 1.0, PointSet and
    // Shape in 2.0.
    CloseTwo();
}

// Expects the shape to be open already, by OpenLineShape, and leaves it and the IndexedLineSet
// open in both versions, so the caller has two brackets to close. Three points give the indices 0
// 1 2 -1.
void KxvrmlLN::PutPolylineSet(const double* points, int64_t count, const KxviewMATRIX* m)
{
    if (!V1P())
        PutName("coord");
    OpenCoord();
    PutPoints(points, count, m);
    CloseTwo();
    if (V1P())
        OpenNode("IndexedLineSet");
    OpenField("coordIndex");
    for (int64_t i = 0; i < count; ++i)
        PutIndex(static_cast<int>(i));
    PutIndex(-1);
    CloseBracket();
}

// Writes several polylines as one shape. A triple whose x is DBL_MAX separates two of them: it
// adds no point and becomes the index -1. The points A B, separator, C D give four coordinates and
// the indices 0 1 -1 2 3 -1.
void KxvrmlLN::PutPolylines(const Kxcolor* color, const std::vector<double>& points, const KxviewMATRIX* m)
{
    OpenLineShape(color);
    if (!V1P())
        PutName("coord");
    OpenCoord();
    for (size_t i = 0; i + 2 < points.size(); i += 3)
        if (points[i] != DBL_MAX)
            PutPoints(&points[i], 1, m);
    CloseTwo();
    if (V1P())
        OpenNode("IndexedLineSet");
    OpenField("coordIndex");
    int n = 0;
    // n advances only on real points, which keeps the indices in step with the list above, where
    // the separators were skipped.
    for (size_t i = 0; i + 2 < points.size(); i += 3)
        PutIndex(points[i] == DBL_MAX ? -1 : n++);
    // The last polyline gets its end mark here unless the data already ends in a separator, which
    // would give a second -1.
    if (points.size() >= 3 && points[points.size() - 3] != DBL_MAX)
        PutIndex(-1);
    CloseBracket();
    CloseTwo();
}

// The box must already be in the file's length unit, as no factor is applied here. A side from 2
// to 10 gives the centre 6 and the size 8; an empty box writes nothing.
void KxvrmlLN::PutBBox(const KxgeomBOX& box)
{
    if (box.EmptyP())
        return;
    double c[3], s[3];
    for (int k = 0; k < 3; ++k) {
        c[k] = 0.5 * (box.min[k] + box.max[k]);
        s[k] = box.max[k] - box.min[k];
    }
    PutName("bboxCenter");
    PutReals(c, 3);
    EndLine();
    PutName("bboxSize");
    PutReals(s, 3);
    EndLine();
    pendingName_ = false;
}

// Leaves pendingName_ as it is, because a USE is complete in itself and no node body follows it.
void KxvrmlLN::PutUse(std::string_view name)
{
    PutText("USE ");
    PutText(name);
    cur_.push_back(' ');
}

// ---- frame

void KxvrmlLN::PutLight()
{
    OpenNode("DirectionalLight");
    // VRML 1.0 has no ambientIntensity field on this node, so it is written for 2.0 only.
    if (!V1P()) {
        PutText("ambientIntensity .4");
        EndLine();
    }
    for (const char* line : {"color 1 1 1", "direction 1 1 1", "intensity .6"}) {
        PutText(line);
        EndLine();
    }
    CloseBracket();
}

// Ground and sky get the same colour, which makes the background uniform; without a background
// colour both are black.
void KxvrmlLN::PutBackground()
{
    const Kxcolor* bg = KxGetColorTable().Background();
    OpenNode("Background");
    for (const char* field : {"groundColor", "skyColor"}) {
        PutName(field);
        if (bg)
            PutColor(*bg);
        else
            PutReals(std::array<double, 3>{0, 0, 0}.data(), 3);
        EndLine();
    }
    pendingName_ = false;
    CloseBracket();
}

void KxvrmlLN::PutViewpoint(const KxgeomBOX& box)
{
    OpenNode("Viewpoint");
    if (!box.EmptyP()) {
        double p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = 0.5 * (box.min[k] + box.max[k]);
        // The viewpoint stands above the box's centre, and VRML's default view looks down the z
        // axis at it. A box from 0 0 0 to 10 4 2 gives the position 5 2 11. For an empty box the
        // node is written without a position and the reader's default holds.
        p[2] += box.MaxSide();
        PutName("position");
        PutReals(p, 3);
        pendingName_ = false;
    }
    CloseBracket();
}

// Has to run before anything else is written: the version line must be the first in the file and
// unindented, and cur_ is assigned here, so text waiting in it would be lost.
void KxvrmlLN::WriteHeader(const KxlenUNIT& unit, KxdbMODEL* model)
{
    model_ = model;
    cur_ = V1P() ? "#VRML V1.0 ascii" : "#VRML V2.0 utf8";
    WriteLine();
    cur_ = "# File written by " + std::string(kKxProductWord) + "_v" + std::string(kKxVersionText);
    WriteLine();
    cur_ = "# Length Units = " + unit.Name();
    WriteLine();
    // An undetermined unit reads as inches, as the unit table names it.
    cur_ = "# Length Factor (multiples of milli meters) = " + RealText(unit.Size() / 0.001);
    WriteLine();
    if (V1P()) {
        OpenNode("Separator");
        PutLight();
        return;
    }
    OpenNode("Transform");
    KxgeomBOX box(3);
    KxViewBox(KxGetViewParams(), box);
    if (!box.EmptyP())
        for (int k = 0; k < 3; ++k) {
            // The view's box is in model units; it is scaled here once, for both PutBBox and
            // PutViewpoint, which write it as given.
            box.min[k] *= lengthFactor_;
            box.max[k] *= lengthFactor_;
        }
    PutBBox(box);
    OpenField("children");
    PutViewpoint(box);
    PutLight();
    PutBackground();
}

// ---- names

std::string KxvrmlLN::UniqueName(std::string base)
{
    // The counter is kept per base, so a later call goes on from the last number instead of trying
    // all from 1 again. The loop still skips numbers taken by entities that carry such a name
    // themselves. The caller enters the result in used_.
    int& next = nextNumber_[base];
    std::string name;
    do
        name = base + "_" + std::to_string(++next);
    while (used_.count(name) != 0);
    return name;
}

// An entity keeps the name of its first DEF, looked up by its address. If "Bolt" is free it is
// used as it stands; a second entity called "Bolt" gets "Bolt_1".
void KxvrmlLN::PutDef(const KxdbENTITY& entity)
{
    std::string name;
    if (const auto it = defs_.find(&entity); it != defs_.end()) {
        name = it->second;
    } else {
        // An unnamed entity has no name of its own here (its name reads as asterisks).
        const std::string own = entity.NameRef() ? Utf8(entity.FullName()) : std::string();
        std::string clean;
        const bool usable = KxVrmlMakeName(own, clean);
        if (usable && used_.count(clean) == 0) {
            name = clean;
        } else {
            // A changed or unusable name: the cleaned name, or the type's name when too little of
            // it is left, numbered when the file holds it already.
            if (clean.size() < 2 && !KxVrmlMakeName(Utf8(KxTypeName(entity.TypeCode())), clean))
                clean = "Entity";
            name = used_.count(clean) == 0 ? clean : UniqueName(clean);
        }
        used_.insert(name);
        defs_.emplace(&entity, name);
    }
    PutText("DEF ");
    PutText(name);
    cur_.push_back(' ');
    pendingName_ = true;
}

// Takes back a DEF that no node followed. It acts only while the whole "DEF name " is still the
// end of cur_; once text has come after it or its line has been written, the entry and the name
// stay.
void KxvrmlLN::DropUnusedDef(const KxdbENTITY& entity)
{
    const auto it = defs_.find(&entity);
    if (it == defs_.end() || !pendingName_)
        return;
    const std::string text = "DEF " + it->second + " ";
    if (cur_.size() < text.size() || cur_.compare(cur_.size() - text.size(), text.size(), text) != 0)
        return;
    cur_.resize(cur_.size() - text.size());
    pendingName_ = false;
    // used_ goes first, because it->second is gone once the entry is erased from defs_. The
    // counter of UniqueName is not turned back, so a dropped number is not given out again.
    used_.erase(it->second);
    defs_.erase(it);
}

// Null means that the entity has no DEF in the file yet.
const std::string* KxvrmlLN::DefName(const KxdbENTITY* entity) const
{
    const auto it = defs_.find(entity);
    return it == defs_.end() ? nullptr : &it->second;
}

// ---- information comments

void KxvrmlLN::PutCrvInfo(const KxgeomBSPLcrv& crv, const KxviewMATRIX* m)
{
    PutText(" CrvType=");
    KxrPTR<KxanalyCRV> form = crv.GetAnalyCrv(KxGetTolerances(), false);
    if (!form) {
        PutText(" Spline ");
        return;
    }
    if (m)
        form->Transform(*m);
    switch (form->kind) {
    case KxanalyCRV::KIND_POINT:
        PutFormInfo("Point", {{"pt", static_cast<const KxpointCRV&>(*form).point}});
        break;
    case KxanalyCRV::KIND_LINE: {
        const auto& l = static_cast<const Kxline&>(*form);
        PutFormInfo("Line", {{"pt", l.point}, {"dir", l.dir}});
        break;
    }
    case KxanalyCRV::KIND_CIRCLE: {
        const auto& c = static_cast<const Kxcircle&>(*form);
        PutFormInfo("Circle", {{"ctr", c.centre}, {"normal", c.normal}, {"radius", nullptr, c.radius}});
        break;
    }
    case KxanalyCRV::KIND_ELLIPSE: {
        const auto& e = static_cast<const Kxellipse&>(*form);
        PutFormInfo("Ellipse", {{"ctr", e.centre},
                                {"majdir", e.majorDir},
                                {"normal", e.normal},
                                {"majrad", nullptr, e.majorRadius},
                                {"minrad", nullptr, e.minorRadius}});
        break;
    }
    default:
        PutText(" Spline ");
        break;
    }
}

void KxvrmlLN::PutSplineSrfInfo(const KxgeomBSPLsrf& srf, const KxviewMATRIX* m)
{
    const bool offset = srf.GetKind() == KxgeomBSPLsrf::KIND_OFFSET;
    if (offset) {
        PutText(" SrfType= Offset OffsetDist= ");
        PutReal(srf.OffsetDistance());
    } else {
        PutText(" SrfType= Spline ");
    }
    if (!splineData_)
        return;
    KxrPTR<KxgeomBSPLsrf> copy;
    const KxgeomBSPLsrf* s = &srf;
    // The surface is copied only when the matrix really moves it, so the model's own surface is
    // never transformed.
    if (m && !(m->LinearIdentityP() && m->NoTranslationP())) {
        copy = srf.Clone();
        copy->Transform(*m);
        s = copy.get();
    }
    const KxbsplKNOTS& ku = s->Knots(0);
    const KxbsplKNOTS& kv = s->Knots(1);
    // The order of the values is orders, pole counts, rational flag, knots, poles, with u before
    // v. n is the last pole index, so one is added: a nonrational bicubic surface of 5 by 4 poles
    // begins 4 4 5 4 0.
    PutInt(ku.degree + 1);
    PutInt(kv.degree + 1);
    PutInt(ku.n + 1);
    PutInt(kv.n + 1);
    PutInt(s->NonrationalP() ? 0 : 1);
    PutReals(ku.knots, ku.KnotCount());
    PutReals(kv.knots, kv.KnotCount());
    const int64_t n = int64_t(ku.n + 1) * (kv.n + 1) * s->Stride();
    for (int64_t i = 0; i < n; ++i)
        PutReal(s->Net()[i]);
}

void KxvrmlLN::PutSrfInfo(const KxgeomBSPLsrf& srf, const KxviewMATRIX* m)
{
    if (srf.GetKind() == KxgeomBSPLsrf::KIND_OFFSET) {
        PutSplineSrfInfo(srf, m);
        return;
    }
    KxrPTR<KxanalySRF> form = srf.GetAnalySrf(KxGetTolerances(), 0);
    // Kind 1 and the revolved and extruded forms have no case in the switch below; they are
    // described as splines, with the spline data when it is switched on.
    if (!form || form->kind == 1 || form->kind == KxanalySRF::KIND_REVOLVE ||
        form->kind == KxanalySRF::KIND_EXTRUDE) {
        PutSplineSrfInfo(srf, m);
        return;
    }
    // The placement is applied to a clone, so the form obtained from the surface stays unplaced.
    KxrPTR<KxanalySRF> placed = form->Clone();
    if (m)
        placed->Transform(*m);
    PutText(" SrfType=");
    switch (placed->kind) {
    case KxanalySRF::KIND_PLANE: {
        const auto& f = static_cast<const Kxplane&>(*placed);
        PutFormInfo("Plane", {{"pt", f.origin}, {"normal", f.normal}});
        break;
    }
    case KxanalySRF::KIND_SPHERE: {
        const auto& f = static_cast<const Kxsphere&>(*placed);
        PutFormInfo("Sphere", {{"ctr", f.centre}, {"radius", nullptr, f.radius}});
        break;
    }
    case KxanalySRF::KIND_TORUS: {
        const auto& f = static_cast<const Kxtorus&>(*placed);
        PutFormInfo("Torus", {{"ctr", f.centre},
                              {"axis", f.axis},
                              {"majrad", nullptr, f.majorRadius},
                              {"minrad", nullptr, f.minorRadius}});
        break;
    }
    case KxanalySRF::KIND_CIR_CYLINDER: {
        const auto& f = static_cast<const KxcirCYLINDER&>(*placed);
        PutFormInfo("CirCyl", {{"axispt", f.axisPt}, {"axis", f.axis}, {"radius", nullptr, f.radius}});
        break;
    }
    case KxanalySRF::KIND_ELL_CYLINDER: {
        const auto& f = static_cast<const KxellCYLINDER&>(*placed);
        PutFormInfo("EllCyl", {{"axispt", f.axisPt},
                               {"axis", f.axis},
                               {"majdir", f.majorDir},
                               {"majrad", nullptr, f.majorRadius},
                               {"minrad", nullptr, f.minorRadius}});
        break;
    }
    case KxanalySRF::KIND_CIR_CONE: {
        const auto& f = static_cast<const KxcirCONE&>(*placed);
        PutFormInfo("CirCone", {{"basept", f.basePt},
                                {"axis", f.axis},
                                {"baseradius", nullptr, f.radius},
                                {"angle", nullptr, f.halfAngle}});
        break;
    }
    case KxanalySRF::KIND_ELL_CONE: {
        const auto& f = static_cast<const KxellCONE&>(*placed);
        PutFormInfo("EllCone", {{"basept", f.basePt},
                                {"axis", f.axis},
                                {"majdir", f.majorDir},
                                {"majrad", nullptr, f.majorRadius},
                                {"minrad", nullptr, f.minorRadius},
                                {"majangle", nullptr, f.majorHalfAngle},
                                {"minangle", nullptr, f.minorHalfAngle}});
        break;
    }
    default:
        PutText(" Spline ");
        break;
    }
}

// Writes the entity's description as comment lines. While comment_ is set, each line that is
// written starts with the comment mark, so long spline data may wrap over many lines.
void KxvrmlLN::PutEntityInfo(const KxviewMATRIX* m, const KxdbENTITY& entity)
{
    // Text already waiting must go out before comment_ is set, or it would be turned into a
    // comment; the EndLine at the end does the same for the description.
    EndLine();
    comment_ = true;
    int32_t number = -1, node = 0;
    // An entity without a source tag is written with the number -1.
    if (entity.GetSourceTag(number, node) == KxSourceNone)
        number = -1;
    PutText("SourceId= ");
    PutInt(number);
    PutText("Type= ");
    PutText(KxVrmlCommentText(Utf8(KxTypeName(entity.TypeCode()))));
    switch (entity.TypeCode()) {
    case KxdbTypeCurve:
        if (const KxgeomBSPLcrv* c = static_cast<const KxdbTOPbsplCRV&>(entity).Crv())
            PutCrvInfo(*c, m);
        break;
    case KxdbTypeEdge:
        if (const KxgeomBSPLcrv* c = static_cast<const KxdbEDGE&>(entity).Crv())
            PutCrvInfo(*c, m);
        break;
    case KxdbTypeSurface:
        if (const KxgeomBSPLsrf* s = static_cast<const KxdbTOPbsplSRF&>(entity).Srf())
            PutSrfInfo(*s, m);
        break;
    case KxdbTypeFace:
        if (const KxgeomBSPLsrf* s = static_cast<const KxdbFACE&>(entity).GetSurface())
            PutSrfInfo(*s, m);
        break;
    case KxdbTypeInstance:
        if (const KxdbINSTgroup* g = static_cast<const KxdbINSTANCE&>(entity).Group()) {
            PutText(" IGroupName= ");
            PutText(KxVrmlCommentText(Utf8(g->FullName())));
        }
        break;
    case KxdbTypeComposite:
        PutText(" CrvType= Composite ");
        break;
    default:
        break;
    }
    EndLine();
    comment_ = false;
}

// ---- placements

void KxvrmlLN::OpenPlacement(const KxdbINSTANCE& occurrence)
{
    EndLine();
    const KxviewMATRIX* m = occurrence.Xform();
    // Every Transform of the placement goes on one line, however long.
    std::string line;
    const auto reals = [&line](const double* v, double f) {
        for (int k = 0; k < 3; ++k)
            line += RealText(v[k] * f) + ' ';
    };
    int opened = 0;
    if (m && !occurrence.IdentityXformP()) {
        double parts[16] = {};
        const int flags = m->Decompose(parts, 0.001, 0.001, 0.001 * std::numbers::pi / 180.0);
        const double tol = KxGetTolerances().ComputationalAccuracy;
        if (flags > 0) {
            if ((flags & KxviewMATRIX::DEC_TRANSLATION) &&
                (std::abs(parts[9]) > tol || std::abs(parts[10]) > tol || std::abs(parts[11]) > tol)) {
                line += "Transform { translation ";
                reals(parts + 9, lengthFactor_);
                line += " children [ ";
                ++opened;
            }
            if (flags & KxviewMATRIX::DEC_ROTATION) {
                static constexpr const char* kAxes[3] = {"1 0 0 ", "0 1 0 ", "0 0 1 "};
                // Outer nodes apply last, so with translation outside, then z, y and x, and scale
                // innermost, a point is scaled, turned about x, y and z, and then moved. Changing
                // the nesting changes the placement.
                for (int k = 2; k >= 0; --k)
                    if (std::abs(parts[6 + k]) > tol) {
                        line += "Transform { rotation ";
                        line += kAxes[k];
                        line += RealText(parts[6 + k]) + ' ';
                        line += " children [ ";
                        ++opened;
                    }
            }
            if ((flags & KxviewMATRIX::DEC_SCALE) &&
                (std::abs(parts[0] - 1) > tol || std::abs(parts[1] - 1) > tol ||
                 std::abs(parts[2] - 1) > tol)) {
                line += "Transform { scale ";
                // Scale factors are plain ratios, so they get 1.0 where the translation gets
                // lengthFactor_.
                reals(parts, 1.0);
                line += " children [ ";
                ++opened;
            }
        }
    }
    // With nothing to write, one plain Transform is still opened, so the caller's closing bracket
    // always has an entry to match.
    if (opened == 0) {
        line = "Transform { children [ ";
        opened = 1;
    }
    cur_ = line;
    WriteLine();
    // The whole placement is one stack entry, so a single CloseBracket ends it: translation and
    // one rotation push 2.
    stack_.push_back(opened);
    pendingName_ = false;
}

// The VRML 1.0 placement: the matrix acts on what follows it in the Separator. The Separator stays
// open on both paths, so the caller closes one bracket whether or not a matrix was written.
void KxvrmlLN::OpenPlacementMatrix(const KxdbINSTANCE& occurrence)
{
    EndLine();
    OpenNode("Separator");
    const KxviewMATRIX* m = occurrence.Xform();
    if (!m || occurrence.IdentityXformP())
        return;
    OpenNode("MatrixTransform");
    PutName("matrix");
    // Elements 12 to 14 are the translation and are scaled like the coordinates written inside;
    // the others have no length unit and go out as they are.
    for (int i = 0; i < 16; ++i)
        PutReal(i >= 12 && i < 15 ? m->m[i] * lengthFactor_ : m->m[i]);
    EndLine();
    pendingName_ = false;
    CloseBracket();
}
