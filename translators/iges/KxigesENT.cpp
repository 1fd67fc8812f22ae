/*
 * Turns the records of an IGES file into entity objects. KxIgesEntityFactory picks a class by the
 * type number, and that class's constructor reads the first directory line; ReadDE2 then reads the
 * second, and ResolveDE swaps the DE numbers stored by both for entity links. ReadPDRecord checks
 * the type again, lets the class's ReadPD take its parameters, and after a good read collects the
 * back pointers. Many ReadPD methods depend on form, so ReadDE2 has to come before them. A ReadPD
 * that returns false or throws KxigesSKIPthrow does not get readOk set.
 */
#include "translators/iges/KxigesENT.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numbers>
#include <string>
#include <string_view>

#include "app/KxtransOPTIONS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "foundation/KxcodeTABLE.h"
#include "foundation/Kxtolerances.h"
#include "translators/iges/KxigesANNOT.h"
#include "translators/iges/KxigesCODES.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesLN.h"
#include "translators/iges/KxigesSTRINGS.h"
#include "platform/KxcodePAGE.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringTABLE.h"

namespace
{

// Replaces the contents of out with n values. The vector grows one value at a time instead of
// being sized from n, so a count far beyond the data costs no memory up front; the first missing
// value is reported through ListEndsEarly.
void Reals(KxigesLN& ln, std::vector<double>& out, int64_t n)
{
    out.clear();
    for (int64_t i = 0; i < n; ++i) {
        if (ln.AtRecordEnd())
            ln.ListEndsEarly();
        // Zero is what gets stored if GetReal leaves v untouched.
        double v = 0;
        ln.GetReal(v);
        out.push_back(v);
    }
}

// Fills a fixed array that must have room for n values. Unlike the vector form it makes no check
// for the end of the record.
void Reals(KxigesLN& ln, double* out, int n)
{
    for (int i = 0; i < n; ++i)
        ln.GetReal(out[i]);
}

// Appends to out without clearing it and leaves out null pointers, so out may gain fewer than n
// entries and positions in it need not match positions in the file. With counted false the
// reference is not recorded as a use of the target.
void Pointers(KxigesLN& ln, std::vector<KxigesAent*>& out, int64_t n, bool emptyAllowed, bool counted = true)
{
    for (int64_t i = 0; i < n; ++i) {
        if (ln.AtRecordEnd())
            ln.ListEndsEarly();
        if (KxigesAent* e = ln.GetPointer(emptyAllowed, counted))
            out.push_back(e);
    }
}

std::u16string Num(int64_t v)
{
    return KxUtf8ToU16(std::to_string(v));
}

// Knots that never decrease (and are numbers).
bool KnotsIncrease(const std::vector<double>& k)
{
    // The negated >= also fails when either value is not a number. Equal neighbours pass, as
    // repeated knots are legal: 0, 0, 1, 1 is accepted and 0, 1, 0.5 is not. An empty or one-value
    // list passes.
    for (size_t i = 1; i < k.size(); ++i)
        if (!(k[i] >= k[i - 1]))
            return false;
    return true;
}

// The product of two counts, refused when it is larger than the file could hold (the error
// names the product).
int64_t Product(KxigesLN& ln, int64_t a, int64_t b, std::u16string_view name)
{
    // Dividing the limit by b tests the size without multiplying, so the test itself can't
    // overflow. With b = 3 the largest a let through is 2^40 / 3, and any accepted product stays
    // at or below 2^40, well inside int64_t.
    const int64_t limit = int64_t{1} << 40;
    if (a < 0 || b < 0 || (b != 0 && a > limit / b))
        ln.CountTooLarge(name, KxUtf8ToU16(std::to_string(a) + " x " + std::to_string(b)));
    ln.CheckCount(name, a * b);
    return a * b;
}
// Appends count control points (x, y, z each) to a B-spline block, multiplied by their weights
// and followed by them unless polynomial; the block ends with size values.
void AppendHomogeneous(std::vector<double>& block, const std::vector<double>& pts,
                       const std::vector<double>& weights, int64_t count, bool polynomial, size_t size)
{
    // A point (1, 2, 3) with weight 2 becomes 2, 4, 6, 2; for a polynomial block it stays 1, 2, 3
    // with no fourth value. Values already in the block, the knots, stay in front of the points.
    for (int64_t i = 0; i < count; ++i) {
        const double w = polynomial ? 1.0 : weights[i];
        for (int c = 0; c < 3; ++c)
            block.push_back(pts[3 * i + c] * w);
        if (!polynomial)
            block.push_back(w);
    }
    // Brings the block to the exact length given by BlockSize, filling any remaining places with
    // zeros.
    block.resize(size, 0.0);
}
} // namespace

// ---------------------------------------------------------------------------------------
// Directory entry

KxigesAent::KxigesAent(KxigesLN& ln) : KxigesAobj(0)
{
    ln.SetCursor(0);
    int v = 0;
    ln.GetFixedInt(v, 8);
    type = v;
    ln.GetFixedInt(pdPointer, 8);
    ln.GetFixedInt(rawStructure, 8);
    ln.GetFixedInt(lineFont, 8);
    ln.GetFixedInt(level, 8);
    ln.GetFixedInt(rawView, 8);
    ln.GetFixedInt(rawXform, 8);
    ln.GetFixedInt(rawLabelDisplay, 8);
    ln.GetStatus(status);
    deNumber = ln.sequence;
}

// Makes an entity of another type that keeps the directory data of o, its label and its back
// pointers. Resolved links such as xform, view and colorDef are not copied; only the raw numbers
// are, and those are 0 once ResolveDE has run on o. readOk is set at once since no parameter
// record will be read for it.
KxigesAent::KxigesAent(const KxigesAent& o, int32_t newType) : KxigesAobj(newType)
{
    form = o.form;
    deNumber = o.deNumber;
    pdPointer = o.pdPointer;
    lineFont = o.lineFont;
    level = o.level;
    status = o.status;
    lineWeight = o.lineWeight;
    color = o.color;
    paramLineCount = o.paramLineCount;
    label = o.label;
    subscript = o.subscript;
    associativities = o.associativities;
    properties = o.properties;
    rawStructure = o.rawStructure;
    rawView = o.rawView;
    rawXform = o.rawXform;
    rawLabelDisplay = o.rawLabelDisplay;
    readOk = true;
}

KxigesAent::~KxigesAent() = default;

// Drops the counted references to other entities, so that entities which refer to each other in a
// ring can still be freed. Overrides call this base version first and then clear their own
// references.
void KxigesAent::ReleaseLinks()
{
    xform.reset();
    colorDef.reset();
}

// The base class reads no parameters and reports failure, so an entity becomes readOk through
// ReadPDRecord only if its class overrides this.
bool KxigesAent::ReadPD(KxigesLN&)
{
    return false;
}

// Reads the second directory line, which repeats the type number. A mismatch is reported but
// reading goes on. It sets form, which many ReadPD methods branch on.
void KxigesAent::ReadDE2(KxigesLN& ln)
{
    ln.SetCursor(0);
    int t = 0;
    ln.GetFixedInt(t, 8);
    if (t != FileType())
        ln.Error(KxLoadString(igesstr::kStrTypeMismatch));
    ln.GetFixedInt(lineWeight, 8);
    ln.GetFixedInt(color, 8);
    // Colour numbers above 8 fall back to 0. Negative values are kept here because they are
    // pointers to a colour definition, looked up in ResolveDE.
    if (color > 8) {
        ln.Warning(KxLoadString(igesstr::kStrBadColor));
        color = 0;
    }
    colorDef.reset();
    ln.GetFixedInt(paramLineCount, 8);
    ln.GetFixedInt(form, 8);
    int reserved = 0;
    ln.GetFixedInt(reserved, 8);
    ln.GetFixedInt(reserved, 8);
    const std::string_view data = ln.Data();
    // The label sits in columns 57 to 64, that is offset 56 with length 8. A line with fewer than
    // 64 characters gives an empty label, since substr would throw if the offset lay beyond the
    // end.
    std::string_view lab = data.size() >= 64 ? data.substr(56, 8) : std::string_view();
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == 0; };
    while (!lab.empty() && blank(lab.front()))
        lab.remove_prefix(1);
    while (!lab.empty() && blank(lab.back()))
        lab.remove_suffix(1);
    label.assign(lab);
    ln.SetCursor(64);
    ln.GetFixedInt(subscript, 8);
}

// Turns stored DE numbers into entity links, so the target entities must already exist in the
// model. Structure, line font, level and colour are pointers when negative; view, transformation
// and label display when positive. A target that is absent or, where the type matters, of the
// wrong type gives a warning and leaves the link unset.
void KxigesAent::ResolveDE(KxigesMODEL& c)
{
    const auto bad = [&] { c.Warning(KxLoadString(igesstr::kStrInvalidInputPointer), *this); };
    if (rawStructure < 0) {
        // Widening before the minus sign matters: the smallest 32-bit integer has no positive
        // counterpart in 32 bits.
        structure = c.EntityByDE(-static_cast<int64_t>(rawStructure));
        if (!structure)
            bad();
    }
    if (lineFont < 0) {
        lineFontDef = c.EntityByDE(-static_cast<int64_t>(lineFont));
        if (!lineFontDef)
            bad();
    }
    if (level < 0) {
        // The type and form test is what makes the cast to KxigesPROPERTY valid. level itself
        // stays negative, and GetLevel uses that sign to turn to levelProperty.
        KxigesAent* e = c.EntityByDE(-static_cast<int64_t>(level));
        if (e && e->type == 406 && e->form == 1)
            levelProperty = static_cast<KxigesPROPERTY*>(e);
        else
            bad();
    }
    if (rawView > 0) {
        view = c.EntityByDE(rawView);
        if (!view)
            bad();
    }
    if (rawXform > 0) {
        KxigesAent* e = c.EntityByDE(rawXform);
        if (e && e->type == 124)
            xform.reset(static_cast<KxigesTRANSFORMATIONmatrix*>(e));
        else
            bad();
    }
    if (rawLabelDisplay > 0) {
        labelDisplay = c.EntityByDE(rawLabelDisplay);
        if (!labelDisplay)
            bad();
    }
    if (color < 0) {
        KxigesAent* e = c.EntityByDE(-static_cast<int64_t>(color));
        if (e && e->type == 314)
            colorDef.reset(static_cast<KxigesCOLORdefinition*>(e));
        else
            bad();
        // Cleared whether or not the definition was found, so from here on color is a plain number
        // and a custom colour is known only through colorDef.
        color = 0;
    }
    // The raw numbers have served their purpose; zero means that a further call does not look them
    // up again.
    rawStructure = rawView = rawXform = rawLabelDisplay = 0;
}

// The parameter record starts with the type number too. If it differs from the directory entry the
// record belongs to something else, so the entity is abandoned by exception rather than read with
// the wrong layout.
void KxigesAent::CheckType(int typeRead, KxigesLN& ln)
{
    if (typeRead != FileType()) {
        ln.Error(KxLoadString(igesstr::kStrTypeMismatch));
        throw KxigesSKIPthrow{};
    }
}

// Runs the reading of one parameter record. A KxigesSKIPthrow from CheckType or ReadPD passes on
// to the caller, whereas a false result from ReadPD still gets the rest of the record skipped
// here.
void KxigesAent::ReadPDRecord(KxigesLN& ln)
{
    int t = 0;
    ln.GetInt(t);
    CheckType(t, ln);
    if (ReadPD(ln))
        readOk = true;
    // Back pointers follow the entity's own parameters, so they can be found only if ReadPD
    // consumed its values to the end. Placeholders are left out because their parameter layout is
    // unknown.
    if (readOk && type < kIgesPlaceholderMark) {
        try {
            // Failure in the back pointers is swallowed: the entity's own data is already
            // complete, so it stays readOk.
            ReadBackPointers(ln);
        } catch (const KxigesSKIPthrow&) {
        }
    }
    ln.current = nullptr;
    ln.SkipRecord('T');
}

// Reports through the model when the entity belongs to one and is silent otherwise. It neither
// throws nor changes the entity; the caller decides whether to return false or skip.
void KxigesAent::RefuseData(std::u16string_view reason) const
{
    if (ctx)
        ctx->Error(KxLoadString(igesstr::kStrInvalidEntity) + u": " + std::u16string(reason), *this);
}

// Accepts a reference that is present, is not the entity itself and is of a fitting kind;
// otherwise it reports the reason under the name in role. kindOk is worked out before this call,
// so callers guard it themselves, as in surface && surface->SrfP().
bool KxigesAent::UsableRef(const KxigesAent* p, bool kindOk, std::u16string_view role) const
{
    if (p && p != this && kindOk)
        return true;
    std::u16string why(role);
    if (!p)
        why += u" is missing";
    else if (p == this)
        why += u" points at the entity itself";
    else
        why += u" is an entity of type " + KxUtf8ToU16(std::to_string(p->type)) + u" (DE# " +
               KxUtf8ToU16(std::to_string(p->deNumber)) + u") that cannot stand there";
    RefuseData(why);
    return false;
}

// Reads two counted lists in file order: associativities, then properties. Both are appended to
// what the entity already has, and null pointers are left out.
void KxigesAent::ReadBackPointers(KxigesLN& ln)
{
    int na = 0;
    ln.GetInt(na);
    if (na < 0)
        na = 0;
    for (int i = 0; i < na; ++i) {
        if (ln.AtRecordEnd())
            ln.ListEndsEarly();
        if (KxigesAent* e = ln.GetPointer(false)) {
            associativities.push_back(e);
            // Type 212 is a general note; one attached to an entity through this list is marked as
            // dependent on it.
            if (e->type == 212)
                e->SetSubordinateSwitch(1);
        }
    }
    int np = 0;
    ln.GetInt(np);
    for (int i = 0; i < np; ++i) {
        if (ln.AtRecordEnd())
            ln.ListEndsEarly();
        if (KxigesAent* e = ln.GetPointer(false))
            properties.push_back(e);
    }
    ln.ExpectRecordEnd();
}

// A name property (type 406, form 15) wins over the directory label. Otherwise the label gets its
// subscript added when that isn't 0: label PART with subscript 3 gives PART3, and with subscript 0
// just PART. Without a label the result is empty, whatever the subscript.
std::string KxigesAent::GetName() const
{
    for (KxigesAent* p : properties)
        if (p->type == 406 && p->form == 15)
            return static_cast<KxigesPROPERTY*>(p)->text;
    if (label.empty())
        return {};
    return subscript != 0 ? label + std::to_string(subscript) : label;
}

// A level of 0 or more is the answer itself. A negative one refers to a level list, of which the
// first entry counts; if the list wasn't resolved or is empty, the answer is 1.
int KxigesAent::GetLevel() const
{
    if (level >= 0)
        return level;
    if (levelProperty && !levelProperty->levels.empty())
        return levelProperty->levels.front();
    return 1;
}

void KxigesAent::SetXform(KxigesTRANSFORMATIONmatrix* m)
{
    xform.reset(m);
}

// ---------------------------------------------------------------------------------------
// Factory

namespace
{

// Gives each entity class a creator with the same signature, so that the table below can hold them
// as plain function pointers. Making the object also reads the first directory line.
template <class T> KxrPTR<KxigesAent> New(KxigesLN& ln)
{
    return KxMakeRef<T>(ln);
}

// What the factory makes of a type number: the class that reads the entity's directory entry
// and parameter data.
struct KxigesMAKErow {
    int type;
    KxrPTR<KxigesAent> (*make)(KxigesLN& ln);
};

constexpr KxigesMAKErow kMakers[] = {
    {kIgesCircularArc, &New<KxigesCIRCULARarc>},
    {kIgesCompositeCurve, &New<KxigesCOMPOSITEcurve>},
    {kIgesConicArc, &New<KxigesCONICarc>},
    {kIgesCopiousData, &New<KxigesCOPIOUSdata>},
    {kIgesLine, &New<KxigesLINE>},
    {kIgesParametricSplineCurve, &New<KxigesPARAMsplineCRV>},
    {kIgesBsplineCurve, &New<KxigesBSPLcrv>},
    {kIgesOffsetCurve, &New<KxigesOFFSETcurve>},
    {kIgesCurveOnSurface, &New<KxigesCURVEonPARAMETRICsurface>},
    {kIgesPlane, &New<KxigesPLANE>},
    {kIgesParametricSplineSurface, &New<KxigesPARAMsplineSRF>},
    {kIgesRuledSurface, &New<KxigesRULEDsurface>},
    {kIgesSurfaceOfRevolution, &New<KxigesSURFACEofREVOLUTION>},
    {kIgesTabulatedCylinder, &New<KxigesTABULATEDcylinder>},
    {kIgesBsplineSurface, &New<KxigesBSPLsrf>},
    {kIgesOffsetSurface, &New<KxigesOFFSETsurface>},
    {kIgesBoundedSurface, &New<KxigesBOUNDEDsurface>},
    {kIgesTrimmedSurface, &New<KxigesTRIMMEDparametricSURFACE>},
    {kIgesPlaneSurface, &New<KxigesPLANEsrf>},
    {kIgesCylinderSurface, &New<KxigesRIGHTcylSRF>},
    {kIgesConeSurface, &New<KxigesRIGHTconicSRF>},
    {kIgesSphereSurface, &New<KxigesSPHEREsrf>},
    {kIgesTorusSurface, &New<KxigesTORUSsrf>},
    {kIgesPoint, &New<KxigesPOINT>},
    {kIgesDirection, &New<KxigesDIRECTION>},
    {kIgesBoundary, &New<KxigesBOUNDARY>},
    {kIgesTransformationMatrix, &New<KxigesTRANSFORMATIONmatrix>},
    {kIgesSubfigureDefinition, &New<KxigesSUBFIGUREdefinition>},
    {kIgesColorDefinition, &New<KxigesCOLORdefinition>},
    {kIgesAssociativity, &New<KxigesASSOCIATIVITYinstance>},
    {kIgesProperty, &New<KxigesPROPERTY>},
    {kIgesSubfigureInstance, &New<KxigesSUBFIGUREinstance>},
    {kIgesView, &New<KxigesVIEW>},
    {kIgesExternalReference, &New<KxigesXTERNref>},
    {kIgesAngularDimension, &New<KxigesANGULARdimension>},
    {kIgesDiameterDimension, &New<KxigesDIAMETERdimension>},
    {kIgesFlagNote, &New<KxigesFLAGnote>},
    {kIgesGeneralLabel, &New<KxigesGENERALlabel>},
    {kIgesGeneralNote, &New<KxigesGENERALnote>},
    {kIgesLeader, &New<KxigesLEADER>},
    {kIgesLinearDimension, &New<KxigesLINEARdimension>},
    {kIgesOrdinateDimension, &New<KxigesORDINATEdimension>},
    {kIgesPointDimension, &New<KxigesPOINTdimension>},
    {kIgesRadiusDimension, &New<KxigesRADIUSdimension>},
    {kIgesGeneralSymbol, &New<KxigesGENERALsymbol>},
    {kIgesSectionedArea, &New<KxigesSECTIONEDarea>},
    {kIgesDrawing, &New<KxigesDRAWING>},
    {kIgesSolidBrep, &New<KxigesMSBO>},
    {kIgesVertexList, &New<KxigesVERTEXlst>},
    {kIgesEdgeList, &New<KxigesEDGElst>},
    {kIgesLoop, &New<KxigesLOOP>},
    {kIgesFace, &New<KxigesFACE>},
    {kIgesShell, &New<KxigesSHELL>},
};

// Table from type number to row in kMakers, built at compile time, with a negative value where a
// type has no row. The entries are int8_t, so kMakers must not grow past 128 rows.
constexpr auto kMakerOfType = KxRowsByCode<int8_t, kIgesLastClassType>(kMakers, &KxigesMAKErow::type);

} // namespace

// Reads just the type number to choose the class. The constructor sets the cursor back to 0 and
// reads the same line from its start, so the peek here costs nothing.
KxrPTR<KxigesAent> KxIgesEntityFactory(KxigesLN& ln)
{
    int t = 0;
    ln.SetCursor(0);
    ln.GetFixedInt(t, 8);
    // The range test has to come before the lookup, since the type number comes straight from the
    // file and may be negative or larger than the table.
    const int row = t >= 0 && t <= kIgesLastClassType ? kMakerOfType[static_cast<size_t>(t)] : -1;
    if (row >= 0)
        return kMakers[row].make(ln);
    // A placeholder keeps the type read.
    auto e = KxMakeRef<KxigesUNKNOWN>(ln);
    // Adding the mark keeps the number recoverable while preventing type tests against known
    // entity types from matching, so no caller casts a placeholder to a real class.
    e->type = t + kIgesPlaceholderMark;
    return e;
}

// ---------------------------------------------------------------------------------------
// Structure entities

KxigesTRANSFORMATIONmatrix::KxigesTRANSFORMATIONmatrix(KxigesLN& ln) : KxigesAstruct(ln) {}

// The twelve values are a 3 x 4 matrix stored row by row: elements 0 to 2 of each row rotate or
// scale, and element 3 is the translation.
bool KxigesTRANSFORMATIONmatrix::ReadPD(KxigesLN& ln)
{
    Reals(ln, m.data(), 12);
    return true;
}

// Folds the chain of parent matrices into m, so that m alone maps to the outermost space. The link
// is dropped, which means that a second call finds no parent and changes nothing.
void KxigesTRANSFORMATIONmatrix::Flatten()
{
    KxigesTRANSFORMATIONmatrix* parent = xform.get();
    if (!parent || parent == this || folding) {
        xform.reset();
        return;
    }
    // The extra reference keeps the parent alive after xform is cleared. Clearing it before the
    // recursion also ends a ring of matrices: when the chain comes back here, there is no parent
    // left to follow.
    KxrPTR<KxigesTRANSFORMATIONmatrix> hold = xform;
    xform.reset();
    folding = true;
    parent->Flatten();
    folding = false;
    // (parent) x (this): this acts first.
    std::array<double, 12> r{};
    // Row i, column j of the product, with the missing fourth row taken as 0 0 0 1; hence the
    // parent's own translation is added for j = 3 only. A parent that shifts x by 10 over a matrix
    // that doubles gives a row of 2, 0, 0, 10, so x = 1 ends at 12. The result goes into r because
    // m is still being read.
    const auto& a = parent->m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k)
                s += a[4 * i + k] * m[4 * k + j];
            if (j == 3)
                s += a[4 * i + 3];
            r[4 * i + j] = s;
        }
    }
    m = r;
}

// Transforms count points in place, three doubles each. Flattening first takes the parents into
// account and alters this matrix lastingly.
void KxigesTRANSFORMATIONmatrix::XformPts(double* pts, int count)
{
    Flatten();
    for (int i = 0; i < count; ++i) {
        double* p = pts + 3 * i;
        // Saved before the loop because p is overwritten one coordinate at a time, while each row
        // needs all three old values.
        const double x = p[0], y = p[1], z = p[2];
        for (int r = 0; r < 3; ++r)
            p[r] = m[4 * r] * x + m[4 * r + 1] * y + m[4 * r + 2] * z + m[4 * r + 3];
    }
}

// Colour components are percentages, so values outside 0 to 100 are pulled to the nearest end: 120
// becomes 100.
bool KxigesCOLORdefinition::ReadPD(KxigesLN& ln)
{
    for (double& c : rgb) {
        ln.GetReal(c);
        c = std::clamp(c, 0.0, 100.0);
    }
    ln.GetString(name);
    return true;
}

bool KxigesASSOCIATIVITYinstance::UnsupportedFormP() const
{
    switch (form) {
    case 1:
    case 3:
    case 4:
    case 7:
    case 9:
    case 14:
    case 15:
    case 16:
        return false;
    default:
        return true;
    }
}

// The layout depends on the form. Forms 3 and 4 hold N view entries followed by M entities, forms
// 9 and 16 hold a second count and one extra pointer before the members, and the other forms are a
// plain list. Pointers are read uncounted, as belonging to a group is not a use of the entity.
bool KxigesASSOCIATIVITYinstance::ReadPD(KxigesLN& ln)
{
    int64_t n = ln.GetCount(u"N (entries)");
    if (form == 3 || form == 4) {
        const int64_t mcount = ln.GetCount(u"M (entries)");
        for (int64_t i = 0; i < n; ++i) {
            if (ln.AtRecordEnd())
                ln.ListEndsEarly();
            if (KxigesAent* v = ln.GetPointer(true, false))
                members.push_back(v);
            // In form 4 each view carries four more values: an integer, a pointer and two
            // integers. They are read and dropped so that the next view starts at the right place.
            if (form == 4) {
                int dummy = 0;
                ln.GetInt(dummy);
                ln.GetPointer(true, false);
                ln.GetInt(dummy);
                ln.GetInt(dummy);
            }
        }
        // The M entities are not kept, but must be consumed so that the back pointers behind them
        // can be read.
        std::vector<KxigesAent*> dropped;
        Pointers(ln, dropped, mcount, true, false);
    } else if (form == 9 || form == 16) {
        // The member count is the second number here and replaces the first one. The pointer after
        // it is read past, as it is not one of the members.
        n = ln.GetCount(u"N (entries)");
        ln.GetPointer(true, false);
        Pointers(ln, members, n, true, false);
    } else {
        Pointers(ln, members, n, true, false);
        if (ctx)
            ctx->groups.push_back(this);
    }
    return true;
}

void KxigesASSOCIATIVITYinstance::AddMember(KxigesAent* e)
{
    if (std::find(members.begin(), members.end(), e) == members.end())
        members.push_back(e);
}

// Makes each member list this instance among its associativities. A link that is already there
// isn't added again, so repeated calls do no harm. Members must not be null: reading leaves nulls
// out, and callers of AddMember have to do the same.
void KxigesASSOCIATIVITYinstance::SetBackPointers()
{
    for (KxigesAent* m : members)
        if (std::find(m->associativities.begin(), m->associativities.end(), this) == m->associativities.end())
            m->associativities.push_back(this);
}

// np is the number of property values. For the level list (form 1) it sets how many levels follow,
// with a negative count taken as none; forms 3 and 15 have a fixed layout and don't use it.
bool KxigesPROPERTY::ReadPD(KxigesLN& ln)
{
    ln.GetInt(np);
    if (form == 1) {
        const int n = std::max(np, 0);
        ln.CheckCount(u"NP (levels)", n);
        for (int i = 0; i < n; ++i) {
            if (ln.AtRecordEnd())
                ln.ListEndsEarly();
            int l = 0;
            ln.GetInt(l);
            levels.push_back(l);
        }
    } else if (form == 3) {
        int code = 0;
        ln.GetInt(code);
        ln.GetString(text);
        // Level functions are gathered in the model only when the option asks for them.
        if (KxGetTransOptions().IgesLevelFunction && ctx)
            ctx->AddLevelFunction(this);
    } else if (form == 15) {
        ln.GetString(text);
    }
    return true;
}

// Keeps np in step with the size of levels and holds each level once.
void KxigesPROPERTY::AddLevel(int l)
{
    if (std::find(levels.begin(), levels.end(), l) == levels.end()) {
        levels.push_back(l);
        ++np;
    }
}

bool KxigesVIEW::ReadPD(KxigesLN& ln)
{
    ln.GetInt(viewNumber);
    ln.GetReal(scale);
    // Each plane keeps its own slot: an empty pointer or one that isn't a plane (type 108) becomes
    // null instead of being removed, so the later planes don't move up.
    for (auto& p : planes) {
        KxigesAent* e = ln.GetPointer(true);
        p.reset(e && e->type == 108 ? e : nullptr);
    }
    if (ctx)
        ctx->views.push_back(this);
    return true;
}

void KxigesVIEW::ReleaseLinks()
{
    KxigesAent::ReleaseLinks();
    for (auto& p : planes)
        p.reset();
}

// Pointers go into a plain list first and are then moved to counted references without repeats: a
// list of A, B, A gives members A, B. Each one kept is marked as a dependent entity.
bool KxigesSUBFIGUREdefinition::ReadPD(KxigesLN& ln)
{
    ln.GetInt(depth);
    ln.GetString(name);
    const int64_t n = ln.GetCount(u"N (members)");
    std::vector<KxigesAent*> list;
    // Membership is not use: a member's users stay the entities whose geometry takes it in.
    Pointers(ln, list, n, true, false);
    // A member listed twice is held once; every member depends on the definition.
    for (KxigesAent* e : list) {
        if (!e || std::any_of(members.begin(), members.end(), [e](const auto& m) { return m.get() == e; }))
            continue;
        e->SetSubordinateSwitch(1);
        members.emplace_back(e);
    }
    return true;
}

void KxigesSUBFIGUREdefinition::ReleaseLinks()
{
    KxigesAent::ReleaseLinks();
    members.clear();
}

// With an unusable definition the position and scale are still read, but the result is false and
// definition stays unset. Only a type 308 target may be cast.
bool KxigesSUBFIGUREinstance::ReadPD(KxigesLN& ln)
{
    KxigesAent* d = ln.GetPointer(false);
    bool ok = true;
    if (!d || d->type != 308) {
        if (d)
            ln.ParseWarning(KxLoadString(igesstr::kStrInvalidPointer));
        ok = false;
    } else {
        definition.reset(static_cast<KxigesSUBFIGUREdefinition*>(d));
    }
    ln.GetReal(x);
    ln.GetReal(y);
    ln.GetReal(z);
    ln.GetReal(s);
    return ok;
}

void KxigesSUBFIGUREinstance::ReleaseLinks()
{
    KxigesAent::ReleaseLinks();
    definition.reset();
}

// The file name is converted from the code page to UTF-16. Only form 0 has a second string, the
// name of the entity within that file.
bool KxigesXTERNref::ReadPD(KxigesLN& ln)
{
    std::string name;
    ln.GetString(name);
    fileName = KxCodePageToU16(name);
    if (form == 0)
        ln.GetString(entityName);
    return true;
}

// ---------------------------------------------------------------------------------------
// Points, directions, boundaries

bool KxigesPOINT::ReadPD(KxigesLN& ln)
{
    Reals(ln, p, 3);
    symbol = ln.GetPointer(true);
    return true;
}

bool KxigesDIRECTION::ReadPD(KxigesLN& ln)
{
    Reals(ln, d, 3);
    return true;
}

// Reads a surface and its boundary curves, each with a sense and a list of parameter-space curves.
// Bad references are reported and reading goes on, so that one pass reports several problems; any
// of them makes the result false.
bool KxigesBOUNDARY::ReadPD(KxigesLN& ln)
{
    ln.GetInt(boundaryType);
    ln.GetInt(preference);
    surface = ln.GetPointer(false);
    bool ok = UsableRef(surface, surface && surface->SrfP(), u"the surface");
    int n = 0;
    ln.GetInt(n);
    if (n < 1) {
        ln.ParseWarning(KxLoadString(igesstr::kStrNoCurves));
        return false;
    }
    ln.CheckCount(u"N (curves)", n);
    for (int i = 0; i < n; ++i) {
        if (ln.AtRecordEnd())
            ln.ListEndsEarly();
        Element el;
        el.curve = ln.GetPointer(false);
        if (!UsableRef(el.curve, el.curve && el.curve->CrvP(), u"model-space curve " + Num(i + 1))) {
            // The element stays in the list with a null curve, so its sense and parameter curves
            // are still read and the elements after it keep their positions.
            el.curve = nullptr;
            ok = false;
        }
        ln.GetInt(el.sense);
        const int64_t k = ln.GetCount(u"K (parameter-space curves)");
        for (int64_t j = 0; j < k; ++j) {
            if (ln.AtRecordEnd())
                ln.ListEndsEarly();
            el.paramCurves.push_back(ln.GetPointer(false));
        }
        elements.push_back(std::move(el));
    }
    return ok;
}

// ---------------------------------------------------------------------------------------
// Curves

bool KxigesCIRCULARarc::ReadPD(KxigesLN& ln)
{
    double zt = 0;
    ln.GetReal(zt);
    ln.GetReal(centre[0]);
    ln.GetReal(centre[1]);
    ln.GetReal(start[0]);
    ln.GetReal(start[1]);
    ln.GetReal(end[0]);
    ln.GetReal(end[1]);
    centre[2] = start[2] = end[2] = zt;
    return true;
}

// Without members there is no curve at all, so the entity is abandoned. Members are held by
// counted references in file order, and a null pointer keeps its place in the list.
bool KxigesCOMPOSITEcurve::ReadPD(KxigesLN& ln)
{
    int n = 0;
    ln.GetInt(n);
    if (n <= 0) {
        ln.ParseWarning(KxLoadString(igesstr::kStrCompositeEmpty));
        throw KxigesSKIPthrow{};
    }
    ln.CheckCount(u"N (members)", n);
    for (int i = 0; i < n; ++i) {
        if (ln.AtRecordEnd())
            ln.ListEndsEarly();
        members.emplace_back(ln.GetPointer(false));
    }
    return true;
}

void KxigesCOMPOSITEcurve::ReleaseLinks()
{
    KxigesAent::ReleaseLinks();
    members.clear();
}

bool KxigesCONICarc::ReadPD(KxigesLN& ln)
{
    Reals(ln, coef, 6);
    double zt = 0;
    ln.GetReal(zt);
    ln.GetReal(start[0]);
    ln.GetReal(start[1]);
    ln.GetReal(end[0]);
    ln.GetReal(end[1]);
    start[2] = end[2] = zt;
    return true;
}

// ip sets the tuple size: 1 gives x, y with one common height zt, 2 gives x, y, z, and 3 gives six
// values per tuple. With ip = 3 and n = 4, 24 values are read. A count of 0 is accepted and leaves
// data empty.
bool KxigesCOPIOUSdata::ReadPD(KxigesLN& ln)
{
    ln.GetInt(ip);
    ln.GetInt(n);
    if (n < 0) {
        ln.ParseWarning(KxLoadString(igesstr::kStrNegativeTuples));
        throw KxigesSKIPthrow{};
    }
    if (ip < 1 || ip > 3)
        throw KxigesSKIPthrow{};
    ln.CheckCount(u"N (tuples)", n);
    if (ip == 1)
        ln.GetReal(zt);
    const int tuple = ip == 1 ? 2 : ip == 2 ? 3 : 6;
    Reals(ln, data, Product(ln, n, tuple, u"N x tuple size (copious data)"));
    return true;
}

bool KxigesLINE::ReadPD(KxigesLN& ln)
{
    Reals(ln, start, 3);
    Reals(ln, end, 3);
    return true;
}

// N segments need N + 1 break points and 12 coefficients each (four for each coordinate), plus a
// closing group of 12 for the end of the curve. N = 2 therefore reads 3 breaks and 36
// coefficients.
bool KxigesPARAMsplineCRV::ReadPD(KxigesLN& ln)
{
    ln.GetInt(ctype);
    ln.GetInt(h);
    ln.GetInt(ndim);
    ln.GetInt(n);
    if (n < 1) {
        ln.ParseError(KxLoadString(igesstr::kStrSplineSegments));
        throw KxigesSKIPthrow{};
    }
    ln.CheckCount(u"N (segments)", n);
    for (int i = 0; i <= n; ++i) {
        if (ln.AtRecordEnd())
            ln.ListEndsEarly();
        double t = 0;
        ln.GetReal(t);
        // Breaks must rise strictly, because two equal ones would make a segment of zero length:
        // 0, 1, 1 is refused.
        if (!breaks.empty() && t <= breaks.back()) {
            ln.ParseWarning(KxLoadString(igesstr::kStrSplineBreaks));
            throw KxigesSKIPthrow{};
        }
        breaks.push_back(t);
    }
    Reals(ln, coefficients, Product(ln, int64_t{n} + 1, 12, u"(N + 1) x 12 (coefficients)"));
    return true;
}

// K is the index of the last control point, so there are K + 1 of them and K + M + 2 knots. A
// cubic with K = 3, M = 3 has 8 knots, 4 weights and 12 coordinates. Weights and knots that fail
// their checks are noted while reading continues, and the geometry is built only when both are
// good.
bool KxigesBSPLcrv::ReadPD(KxigesLN& ln)
{
    ln.GetInt(k);
    ln.GetInt(degree);
    int flag = 0;
    ln.GetInt(flag);
    planar = flag != 0;
    ln.GetInt(flag);
    closed = flag != 0;
    ln.GetInt(flag);
    polynomial = flag != 0;
    ln.GetInt(flag);
    periodic = flag != 0;
    if (k <= 0 || degree <= 0 || ln.AtRecordEnd()) {
        RefuseData(k <= 0        ? u"upper index K = " + Num(k) + u": fewer than two control points"
                   : degree <= 0 ? u"degree M = " + Num(degree) + u": at least 1 is needed"
                                 : u"no knots, weights or control points follow");
        throw KxigesSKIPthrow{};
    }
    // Widening K before the addition keeps sums such as K + M from overflowing int when the file
    // holds very large numbers.
    ln.CheckCount(u"K + M (knots)", int64_t{k} + degree);
    Reals(ln, knots, int64_t{k} + degree + 2);
    Reals(ln, weights, int64_t{k} + 1);
    bool ok = true;
    // For a polynomial curve the weights in the file are replaced by 1, so they aren't checked.
    // For a rational one each weight must reach the tolerance; the negated comparison also refuses
    // a value that is not a number.
    if (polynomial) {
        std::fill(weights.begin(), weights.end(), 1.0);
    } else {
        const double tol = KxGetTolerances().SameWeightTolerance;
        for (double w : weights)
            if (!(w >= tol)) {
                ln.ParseWarning(KxLoadString(igesstr::kStrWeight));
                ok = false;
            }
    }
    Reals(ln, ctlpts, Product(ln, int64_t{k} + 1, 3, u"(K + 1) x 3 (control points)"));
    ln.GetReal(v0);
    ln.GetReal(v1);
    Reals(ln, normal, 3);
    if (!KnotsIncrease(knots)) {
        ln.ParseWarning(KxLoadString(igesstr::kStrBadKnots));
        ok = false;
    }
    if (!ok)
        return false;
    // The curve in homogeneous form: 3D, weights from the file.
    const size_t size = KxgeomBSPLcrv::BlockSize(k, degree, polynomial ? 3 : 4);
    // A size of 0 means that no block can be laid out for these values, so nothing is allocated.
    if (size == 0) {
        ln.ParseWarning(KxLoadString(igesstr::kStrInvalidEntity));
        return false;
    }
    // The block starts with the knots and continues with the control points, three values each for
    // a polynomial curve and four for a rational one. A form outside 0 to 5 is passed on as 0.
    std::vector<double> block(knots);
    AppendHomogeneous(block, ctlpts, weights, int64_t{k} + 1, polynomial, size);
    bspl = KxMakeRef<KxgeomBSPLcrv>(k, degree, polynomial, false, std::move(block),
                                    form >= 0 && form <= 5 ? form : 0);
    return CheckBspl();
}

// Reads the record through to its end even when a reference is unusable, and reports that by
// returning false. The distance function is required only when flag is 3, and it must then be a
// curve.
bool KxigesOFFSETcurve::ReadPD(KxigesLN& ln)
{
    bool ok = true;
    base = ln.GetPointer(false);
    if (!base || !base->CrvP()) {
        ln.ParseWarning(KxLoadString(igesstr::kStrOffsetBase));
        ok = false;
    }
    ln.GetInt(flag);
    distanceFn = ln.GetPointer(true);
    if (flag == 3 && !distanceFn) {
        ln.ParseWarning(KxLoadString(igesstr::kStrOffsetDistance));
        ok = false;
    } else if (flag == 3 && !distanceFn->CrvP()) {
        ln.ParseWarning(KxLoadString(igesstr::kStrOffsetDistanceCurve));
        ok = false;
    }
    ln.GetInt(tt);
    ln.GetReal(tf);
    ln.GetReal(d1);
    ln.GetReal(td1);
    ln.GetReal(d2);
    ln.GetReal(td2);
    Reals(ln, vec, 3);
    ln.GetReal(tt1);
    ln.GetReal(tt2);
    return ok;
}

// The surface is required, but one of the two curves is enough. A curve that is present but
// unusable is reported and dropped; an empty pointer is accepted without a message. Only when both
// are gone is the entity skipped.
bool KxigesCURVEonPARAMETRICsurface::ReadPD(KxigesLN& ln)
{
    ln.GetInt(creation);
    surface = ln.GetPointer(false);
    if (!UsableRef(surface, surface && surface->SrfP(), u"the surface S"))
        throw KxigesSKIPthrow{};
    paramCurve = ln.GetPointer(true);
    modelCurve = ln.GetPointer(true);
    if (paramCurve && !UsableRef(paramCurve, paramCurve->CrvP(), u"the parameter-space curve B"))
        paramCurve = nullptr;
    if (modelCurve && !UsableRef(modelCurve, modelCurve->CrvP(), u"the model-space curve C"))
        modelCurve = nullptr;
    if (!paramCurve && !modelCurve) {
        RefuseData(u"neither a parameter-space curve B nor a model-space curve C");
        throw KxigesSKIPthrow{};
    }
    ln.GetInt(preference);
    return true;
}

// The bounding curve is optional: a pointer to something that isn't a curve is dropped without
// failing, which leaves an unbounded plane.
bool KxigesPLANE::ReadPD(KxigesLN& ln)
{
    Reals(ln, coef, 4);
    boundary = ln.GetPointer(true);
    if (boundary && !boundary->CrvP())
        boundary = nullptr;
    Reals(ln, symbolPt, 3);
    ln.GetReal(symbolSize);
    return true;
}

// Each patch has 48 coefficients, 16 for each coordinate, and the file holds (M + 1) x (N + 1)
// patches. M = 2, N = 1 gives 6 patches and 288 values. The inner Product is checked before the
// outer one multiplies it by 48.
bool KxigesPARAMsplineSRF::ReadPD(KxigesLN& ln)
{
    ln.GetInt(ctype);
    ln.GetInt(ptype);
    ln.GetInt(m);
    ln.GetInt(n);
    if (m < 1 || n < 1) {
        ln.ParseError(KxLoadString(igesstr::kStrSplineSegments));
        throw KxigesSKIPthrow{};
    }
    Reals(ln, uBreaks, int64_t{m} + 1);
    Reals(ln, vBreaks, int64_t{n} + 1);
    Reals(ln, coefficients,
          Product(ln, Product(ln, int64_t{m} + 1, int64_t{n} + 1, u"(M + 1) x (N + 1) (patches)"), 48,
                  u"(M + 1) x (N + 1) x 48 (coefficients)"));
    return true;
}

bool KxigesRULEDsurface::ReadPD(KxigesLN& ln)
{
    curve1 = ln.GetPointer(false);
    curve2 = ln.GetPointer(false);
    ln.GetInt(dirFlag);
    ln.GetInt(devFlag);
    // A rail may be a curve or a single point (type 116), which gives a surface that runs to a
    // tip. Two points would span only a line, so that case is refused below.
    const auto rail = [](KxigesAent* e) { return e && (e->CrvP() || e->type == 116); };
    if (!UsableRef(curve1, rail(curve1), u"the first curve") ||
        !UsableRef(curve2, rail(curve2), u"the second curve"))
        return false;
    if (curve1->type == 116 && curve2->type == 116) {
        RefuseData(u"both curves are points");
        return false;
    }
    return true;
}

// Both angles are read before the references are judged, so the record is consumed in either case.
// The generatrix is judged only if the axis is usable.
bool KxigesSURFACEofREVOLUTION::ReadPD(KxigesLN& ln)
{
    axis = ln.GetPointer(false);
    generatrix = ln.GetPointer(false);
    ln.GetReal(startAngle);
    ln.GetReal(endAngle);
    return UsableRef(axis, axis && axis->CrvP(), u"the axis") &&
           UsableRef(generatrix, generatrix && generatrix->CrvP(), u"the generatrix");
}

bool KxigesTABULATEDcylinder::ReadPD(KxigesLN& ln)
{
    directrix = ln.GetPointer(false);
    Reals(ln, end, 3);
    return UsableRef(directrix, directrix && directrix->CrvP(), u"the directrix");
}

// Surface counterpart of the B-spline curve: K1 and K2 are last indices, M1 and M2 degrees. K1 =
// 3, K2 = 2, M1 = 3, M2 = 2 gives 4 x 3 = 12 points, 8 u knots, 6 v knots, 12 weights and 36
// coordinates.
bool KxigesBSPLsrf::ReadPD(KxigesLN& ln)
{
    ln.GetInt(k1);
    ln.GetInt(k2);
    ln.GetInt(m1);
    ln.GetInt(m2);
    // The five flags are read in file order: closed in u, closed in v, polynomial, periodic in u,
    // periodic in v.
    bool flags[5] = {};
    for (bool& f : flags)
        ln.GetLogical(f);
    closedU = flags[0];
    closedV = flags[1];
    polynomial = flags[2];
    periodicU = flags[3];
    periodicV = flags[4];
    if (k1 <= 0 || k2 <= 0 || m1 <= 0 || m2 <= 0 || ln.AtRecordEnd()) {
        RefuseData(k1 <= 0 || k2 <= 0 ? u"upper indices K1 = " + Num(k1) + u", K2 = " + Num(k2) +
                                            u": fewer than two control points in a direction"
                   : m1 <= 0 || m2 <= 0
                       ? u"degrees M1 = " + Num(m1) + u", M2 = " + Num(m2) + u": at least 1 is needed"
                       : u"no knots, weights or control points follow");
        throw KxigesSKIPthrow{};
    }
    const int64_t nPts =
        Product(ln, int64_t{k1} + 1, int64_t{k2} + 1, u"(K1 + 1) x (K2 + 1) (control points)");
    ln.CheckCount(u"(K1 + 1) x (K2 + 1) (control points)", nPts);
    Reals(ln, uKnots, int64_t{k1} + m1 + 2);
    Reals(ln, vKnots, int64_t{k2} + m2 + 2);
    Reals(ln, weights, nPts);
    bool ok = true;
    if (polynomial) {
        std::fill(weights.begin(), weights.end(), 1.0);
    } else {
        const double tol = KxGetTolerances().SameWeightTolerance;
        for (double w : weights)
            if (!(w >= tol)) {
                ln.ParseWarning(KxLoadString(igesstr::kStrWeight));
                ok = false;
            }
    }
    Reals(ln, ctlpts, Product(ln, nPts, 3, u"(K1 + 1) x (K2 + 1) x 3 (control points)"));
    ln.GetReal(u0);
    ln.GetReal(u1);
    ln.GetReal(v0);
    ln.GetReal(v1);
    if (!KnotsIncrease(uKnots) || !KnotsIncrease(vKnots)) {
        ln.ParseWarning(KxLoadString(igesstr::kStrBadKnots));
        ok = false;
    }
    if (!ok)
        return false;
    const size_t size = KxgeomBSPLsrf::BlockSize(k1, k2, m1, m2, polynomial ? 3 : 4);
    if (size == 0) {
        ln.ParseWarning(KxLoadString(igesstr::kStrInvalidEntity));
        return false;
    }
    // Block order is u knots, v knots, control points. Weights and points are in the same file
    // order, so weight i belongs to the three coordinates starting at 3 * i.
    std::vector<double> block(uKnots);
    block.insert(block.end(), vKnots.begin(), vKnots.end());
    AppendHomogeneous(block, ctlpts, weights, nPts, polynomial, size);
    bspl = KxMakeRef<KxgeomBSPLsrf>(k1, k2, m1, m2, polynomial, std::move(block), closedU, closedV,
                                    form >= 0 && form <= 9 ? form : 0);
    return CheckBspl();
}

bool KxigesOFFSETsurface::ReadPD(KxigesLN& ln)
{
    Reals(ln, normal, 3);
    ln.GetReal(distance);
    base = ln.GetPointer(false);
    if (!base || !base->SrfP()) {
        ln.Warning(KxLoadString(igesstr::kStrOffsetNoBase));
        return false;
    }
    return true;
}

// Boundaries are gathered without checking their kind, and null pointers are left out, so there
// may be fewer than n.
bool KxigesBOUNDEDsurface::ReadPD(KxigesLN& ln)
{
    ln.GetInt(boundaryType);
    surface = ln.GetPointer(false);
    bool ok = UsableRef(surface, surface && surface->SrfP(), u"the surface");
    int n = 0;
    ln.GetInt(n);
    if (n < 1) {
        ln.ParseWarning(KxLoadString(igesstr::kStrBoundedNoBoundary));
        return false;
    }
    ln.CheckCount(u"N (boundaries)", n);
    Pointers(ln, boundaries, n, false);
    return ok;
}

// n1 = 1 means that an explicit outer boundary follows and must be a curve on a surface (type
// 142); with other values the pointer may be empty. Faulty inner boundaries are reported by their
// number counted from 1 and left out, while the good ones are kept though the result is false.
bool KxigesTRIMMEDparametricSURFACE::ReadPD(KxigesLN& ln)
{
    surface = ln.GetPointer(false);
    bool ok = UsableRef(surface, surface && surface->SrfP(), u"the surface");
    ln.GetInt(n1);
    const int64_t n2 = ln.GetCount(u"N2 (inner boundaries)");
    outer = ln.GetPointer(n1 != 1);
    if (n1 == 1 && !UsableRef(outer, outer && outer->type == 142, u"the outer boundary")) {
        outer = nullptr;
        ok = false;
    }
    std::vector<KxigesAent*> list;
    for (int64_t i = 0; i < n2; ++i) {
        if (ln.AtRecordEnd())
            ln.ListEndsEarly();
        KxigesAent* e = ln.GetPointer(false);
        if (UsableRef(e, e && e->type == 142, u"inner boundary " + Num(i + 1)))
            inner.push_back(e);
        else
            ok = false;
    }
    return ok;
}

// Shared reader for the plane, cylinder, cone, sphere and torus (types 190 to 198), which all
// begin with a location point. Form 1 adds a reference direction. A missing location or required
// axis abandons the entity, while an unsuitable optional direction merely becomes null.
bool KxigesANALYTICsrf::ReadPD(KxigesLN& ln)
{
    const auto require = [&](KxigesAent* e, int t) {
        if (!e || e->type != t)
            throw KxigesSKIPthrow{};
        return e;
    };
    const auto keepDirection = [](KxigesAent* e) { return e && e->type == 123 ? e : nullptr; };
    const auto badRadius = [&](bool atPosition) {
        if (atPosition)
            ln.ParseError(KxLoadString(igesstr::kStrZeroRadius));
        else
            ln.Error(KxLoadString(igesstr::kStrZeroRadius));
        throw KxigesSKIPthrow{};
    };
    location = require(ln.GetPointer(false), 116);
    switch (FileType()) {
    case 190:
        axis = require(ln.GetPointer(false), 123);
        if (form == 1)
            refDir = keepDirection(ln.GetPointer(false));
        break;
    case 192:
        axis = require(ln.GetPointer(false), 123);
        ln.GetReal(radius);
        if (radius <= 0)
            badRadius(true);
        if (form == 1)
            refDir = keepDirection(ln.GetPointer(true));
        break;
    case 194:
        axis = require(ln.GetPointer(false), 123);
        // A cone's radius is measured at the location point, so 0 is valid and puts the apex
        // there. The cylinder above needs a radius larger than 0.
        ln.GetReal(radius);
        if (radius < 0)
            badRadius(false);
        ln.GetReal(angle);
        if (angle <= 0 || angle >= 90) {
            ln.Error(KxLoadString(igesstr::kStrConeAngle));
            throw KxigesSKIPthrow{};
        }
        // Converted only after the range test, which is in degrees: 45 is stored as about 0.785
        // radians. At 0 the cone would be a cylinder, at 90 a plane.
        angle *= std::numbers::pi / 180.0;
        if (form == 1)
            refDir = keepDirection(ln.GetPointer(true));
        break;
    case 196:
        ln.GetReal(radius);
        if (radius < 0)
            badRadius(false);
        // A sphere needs no axis to be defined, so both directions are optional and are present
        // only in form 1.
        if (form == 1) {
            axis = keepDirection(ln.GetPointer(true));
            refDir = keepDirection(ln.GetPointer(true));
        }
        break;
    case 198:
        axis = require(ln.GetPointer(false), 123);
        ln.GetReal(radius);
        // A major radius of 0 or less gives only a warning, whereas the minor radius must be
        // positive or the entity is skipped.
        if (radius <= 0)
            ln.Warning(KxLoadString(igesstr::kStrZeroRadius));
        ln.GetReal(minorRadius);
        if (minorRadius <= 0)
            badRadius(false);
        if (form == 1)
            refDir = keepDirection(ln.GetPointer(true));
        break;
    default:
        break;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// B-rep entities

bool KxigesMSBO::ReadPD(KxigesLN& ln)
{
    // A pointer one entry too far is taken back to the shell of the entry before it.
    const auto shellOf = [&](KxigesAent* e) -> KxigesAent* {
        if (e && e->type != 514) {
            ln.ParseWarning(KxLoadString(igesstr::kStrNoShell));
            // Directory entries take two lines each, so DE numbers run 1, 3, 5, 7. For DE 7, the
            // fourth entity, 7 / 2 gives 3, the third one counted from 1. The warning is given
            // even when this finds a shell.
            KxigesAent* before = ctx ? ctx->At(e->deNumber / 2) : nullptr;
            e = before && before->type == 514 ? before : nullptr;
        } else if (!e) {
            ln.ParseWarning(KxLoadString(igesstr::kStrNoShell));
        }
        return e;
    };
    shell = shellOf(ln.GetPointer(false));
    if (!shell)
        throw KxigesSKIPthrow{};
    ln.GetLogical(orientation);
    const int64_t n = ln.GetCount(u"N (shells)");
    for (int64_t i = 0; i < n; ++i) {
        if (ln.AtRecordEnd())
            ln.ListEndsEarly();
        KxigesAent* v = shellOf(ln.GetPointer(false));
        bool o = true;
        // The flag is read before v is tested, so the cursor moves on for a dropped void as well.
        // voids and voidOrientations grow together and share their indices.
        ln.GetLogical(o);
        if (v) {
            voids.push_back(v);
            voidOrientations.push_back(o);
        }
    }
    return true;
}

bool KxigesVERTEXlst::ReadPD(KxigesLN& ln)
{
    const int64_t n = ln.GetCount(u"N (vertices)");
    Reals(ln, vertices, Product(ln, n, 3, u"N x 3 (vertices)"));
    return true;
}

// One unusable reference abandons the whole list. Loops name an edge by its index here, so leaving
// one out would shift the edges after it.
bool KxigesEDGElst::ReadPD(KxigesLN& ln)
{
    const int64_t n = ln.GetCount(u"N (edges)");
    const auto vertexList = [this](KxigesAent* e, std::u16string_view role) {
        if (!UsableRef(e, e && e->type == 502, role))
            throw KxigesSKIPthrow{};
        return e;
    };
    for (int64_t i = 0; i < n; ++i) {
        if (ln.AtRecordEnd())
            ln.ListEndsEarly();
        Edge e;
        e.curve = ln.GetPointer(false);
        // An edge may rest on a point (type 116) as well as on a curve.
        if (!UsableRef(e.curve, e.curve && (e.curve->CrvP() || e.curve->type == 116),
                       u"the curve of edge " + Num(i + 1)))
            throw KxigesSKIPthrow{};
        e.startList = vertexList(ln.GetPointer(false), u"the start vertex list of edge " + Num(i + 1));
        ln.GetInt(e.startIndex);
        e.endList = vertexList(ln.GetPointer(false), u"the end vertex list of edge " + Num(i + 1));
        ln.GetInt(e.endIndex);
        edges.push_back(e);
    }
    return true;
}

// Each entry is either an edge or a vertex, and its list must match: type 504 for edges, 502 for
// vertices. A mismatch abandons the loop, since a gap would break the chain of edges. Parameter
// curves that are empty or aren't curves are just left out.
bool KxigesLOOP::ReadPD(KxigesLN& ln)
{
    const int64_t n = ln.GetCount(u"N (edges)");
    for (int64_t i = 0; i < n; ++i) {
        if (ln.AtRecordEnd())
            ln.ListEndsEarly();
        Edge e;
        bool vertex = false;
        ln.GetLogical(vertex);
        e.kind = vertex ? 1 : 0;
        e.list = ln.GetPointer(false);
        if (!e.list || e.list->type != (vertex ? 502 : 504))
            throw KxigesSKIPthrow{};
        ln.GetInt(e.index);
        ln.GetLogical(e.orientation);
        const int64_t k = ln.GetCount(u"K (parameter-space curves)");
        for (int64_t j = 0; j < k; ++j) {
            if (ln.AtRecordEnd())
                ln.ListEndsEarly();
            ParamCurve pc;
            ln.GetLogical(pc.isoparametric);
            pc.curve = ln.GetPointer(true);
            if (pc.curve && pc.curve->CrvP())
                e.paramCurves.push_back(pc);
        }
        edges.push_back(std::move(e));
    }
    return true;
}

// A face needs a usable surface and at least one loop. Every loop must be of type 508; dropping
// one would change the outline of the face, so the entity is skipped instead. outerFirst tells
// whether the first loop is the outer one, which makes the order of loops matter.
bool KxigesFACE::ReadPD(KxigesLN& ln)
{
    surface = ln.GetPointer(false);
    int n = 0;
    ln.GetInt(n);
    if (!surface || !surface->SrfP() || n <= 0) {
        ln.ParseError(KxLoadString(igesstr::kStrInvalidEntity));
        return false;
    }
    ln.CheckCount(u"N (loops)", n);
    ln.GetLogical(outerFirst);
    for (int i = 0; i < n; ++i) {
        if (ln.AtRecordEnd())
            ln.ListEndsEarly();
        KxigesAent* loop = ln.GetPointer(false);
        if (!loop || loop->type != 508)
            throw KxigesSKIPthrow{};
        loops.push_back(loop);
    }
    return true;
}

// A shell without faces is refused. Entries that aren't faces (type 510) are left out together
// with their flag, so faces and orientations stay parallel but may be shorter than n.
bool KxigesSHELL::ReadPD(KxigesLN& ln)
{
    int n = 0;
    ln.GetInt(n);
    if (n <= 0) {
        ln.ParseWarning(KxLoadString(igesstr::kStrShellNoFaces));
        return false;
    }
    ln.CheckCount(u"N (faces)", n);
    for (int i = 0; i < n; ++i) {
        if (ln.AtRecordEnd())
            ln.ListEndsEarly();
        KxigesAent* face = ln.GetPointer(false);
        bool o = true;
        ln.GetLogical(o);
        if (face && face->type == 510) {
            faces.push_back(face);
            orientations.push_back(o);
        }
    }
    return true;
}
