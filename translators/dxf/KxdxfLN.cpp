/*
 * Writes the free curves of a model as DXF text and holds the table that turns a colour into an
 * index. KxDxfSaveModel counts the curves, has KxDxfExportFile write them, then reports how many
 * went in and how many were left out. The export takes the extents first, then drives one KxdxfLN
 * through WriteHeader, KxDxfWriteEnt for each table entry, and WriteEnd. That order matters: the
 * header leaves the entities section open and WriteEnd closes it. KxDxfWriteEnt chooses between a
 * line and a spline from the curve's planarity.
 */
#include "translators/dxf/KxdxfLN.h"

#include "foundation/KxgeomBOX.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "app/KxfileTYPES.h"
#include "model/Kxcolor.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "resources/KxstringIDS.h"
#include "resources/KxstringTABLE.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace
{

constexpr int kStrCurvesWritten = 62848; // "%1個の曲線がファイル%2に書き込まれました"

// A curve whose ends are this close is closed.
constexpr double kClosedGap = 1e-7;
// The fit tolerance written with every spline.
constexpr double kFitTolerance = 1e-7;

// The colour index table: the seven named colours, two greys, 24 hues in
// steps of 15 degrees at five levels (each followed by its mix halfway to the
// level's grey), and six greys.
std::array<std::array<float, 3>, 256> MakeTable()
{
    // Worked out in double on a 0 to 255 scale; rounding waits until the whole table is filled, so
    // the halfway mixes are taken from unrounded values.
    std::array<std::array<double, 3>, 256> c{};
    const double named[10][3] = {{0, 0, 0},       {255, 0, 0},    {255, 255, 0}, {0, 255, 0},
                                 {0, 255, 255},   {0, 0, 255},    {255, 0, 255}, {255, 255, 255},
                                 {152, 152, 152}, {192, 192, 192}};
    for (int i = 0; i < 10; ++i)
        for (int k = 0; k < 3; ++k)
            c[size_t(i)][size_t(k)] = named[i][k];
    const double levels[5] = {1.0, 0.65, 0.5, 0.3, 0.15};
    for (int hue = 0; hue < 24; ++hue) {
        const double h = 15.0 * hue;
        // Full-saturation colour of value 1 at hue h.
        double rgb[3] = {0, 0, 0};
        // x is how far h lies into its 60 degree sector. Hue 5 is 75 degrees, so sector 1 with x =
        // 0.25, which gives (0.75, 1, 0).
        const double x = std::fmod(h, 60.0) / 60.0;
        switch (int(h / 60.0)) {
        case 0:
            rgb[0] = 1;
            rgb[1] = x;
            break;
        case 1:
            rgb[0] = 1 - x;
            rgb[1] = 1;
            break;
        case 2:
            rgb[1] = 1;
            rgb[2] = x;
            break;
        case 3:
            rgb[1] = 1 - x;
            rgb[2] = 1;
            break;
        case 4:
            rgb[0] = x;
            rgb[2] = 1;
            break;
        // Sector 5, from 300 to 345 degrees; h stops at 345, so no sector 6 arises.
        default:
            rgb[0] = 1;
            rgb[2] = 1 - x;
            break;
        }
        for (int l = 0; l < 5; ++l) {
            const double v = 255.0 * levels[l];
            // Ten entries a hue, two a level. The last pair, hue 23 at level 4, is 248 and 249, so
            // the greys can start at 250.
            const size_t i = size_t(10 + 10 * hue + 2 * l);
            for (int k = 0; k < 3; ++k) {
                c[i][size_t(k)] = v * rgb[k];
                // For red at level 0.5, v is 127.5: the pure entry is (127.5, 0, 0) and its mix
                // (127.5, 63.75, 63.75).
                c[i + 1][size_t(k)] = 0.5 * (v * rgb[k] + v);
            }
        }
    }
    const double greys[6] = {84, 118, 152, 187, 221, 255};
    for (int i = 0; i < 6; ++i)
        c[size_t(250 + i)] = {greys[i], greys[i], greys[i]};
    std::array<std::array<float, 3>, 256> out{};
    // Components are rounded to whole 255ths before scaling to 0..1: 0.65 of 255 is 165.75 and
    // becomes 166 / 255.
    for (size_t i = 0; i < 256; ++i)
        for (size_t k = 0; k < 3; ++k)
            out[i][k] = float(std::nearbyint(c[i][k]) / 255.0);
    return out;
}

const std::array<std::array<float, 3>, 256>& Table()
{
    // Built on the first call and kept until the program ends, so the pointers TableColor hands
    // out stay valid.
    static const std::array<std::array<float, 3>, 256> table = MakeTable();
    return table;
}

// The extents of a curve file: the box of every entity that is not a surface,
// a body or a polygon mesh (instances give the part of theirs that is not),
// enlarged by a fifth of its extent. The model's box of everything would also
// span the surfaces and bodies, which the file does not hold.
KxgeomBOX CurveExtents(const KxdbMODEL& model)
{
    KxgeomBOX box(3), surfaces(3);
    box.SetEmpty();
    surfaces.SetEmpty();
    for (int32_t i = 0; i < model.TableCount(); ++i) {
        // Slots of the entity table can be null and are skipped.
        KxdbTOPent* e = model.EntAt(i);
        if (!e)
            continue;
        const int32_t c = e->TypeCode();
        // An instance can mix curves with surfaces, so it splits its own extent between two boxes.
        // What lands in surfaces is dropped.
        if (c == KxdbTypeInstance)
            static_cast<const KxdbINSTANCE*>(e)->MergeBoxesInto(box, surfaces);
        else if (c != KxdbTypeSurface && c != KxdbTypeBody && c != KxdbTypePolygon)
            KxMergeEntBox(e, false, box);
    }
    // Enlarged before the test for emptiness, so the origin put in for a drawing without curves is
    // added afterwards and gets no margin.
    box.Enlarge(0.2);
    // A drawing without curves has no extents: the origin stands for them rather than the
    // largest numbers there are.
    if (box.EmptyP()) {
        const double origin[3] = {0, 0, 0};
        box.AddPt(origin);
    }
    return box;
}

} // namespace

KxdxfLN::KxdxfLN(std::ostream* out) : KxbasicLINE(nullptr, out) {}

const float* KxdxfLN::TableColor(int i)
{
    // The mask keeps the index inside the table for any i: 256 wraps to 0 and -1 to 255.
    return Table()[size_t(i & 255)].data();
}

void KxdxfLN::Group(const char* code, const char* value)
{
    PutText(code);
    WriteLine();
    PutText(value);
    WriteLine();
}

void KxdxfLN::Group(const char* code, double value)
{
    PutText(code);
    WriteLine();
    PutReal(value);
    WriteLine();
}

bool KxdxfLN::WriteHeader(std::ostream& out, std::u16string_view fileName, const KxgeomBOX& extents,
                          int unitCode)
{
    // From here on the groups go to this stream, whatever the constructor was given.
    output = &out;
    KxGetMsgStream().PutInfoTag().PutText(KxInsertArg(KxLoadString(KxstrWriting), fileName)).EndLine();
    char unit[16];
    // Right-aligned in six columns like the fixed integer values below, so unit code 1 becomes
    // five spaces and a 1.
    std::snprintf(unit, sizeof unit, "%6d", unitCode);
    Group("  0", "SECTION");
    Group("  2", "HEADER");
    Group("  9", "$ACADVER");
    Group("  1", "AC1006");
    Group("  9", "$ACADMAINTVER");
    Group(" 70", "     6");
    Group("  9", "$EXTMIN");
    Group(" 10", extents.min[0]);
    Group(" 20", extents.min[1]);
    Group(" 30", extents.min[2]);
    Group("  9", "$EXTMAX");
    Group(" 10", extents.max[0]);
    Group(" 20", extents.max[1]);
    Group(" 30", extents.max[2]);
    Group("  9", "$LUNITS");
    Group(" 70", unit);
    Group("  0", "ENDSEC");
    Group("  0", "SECTION");
    Group("  2", "TABLES");
    struct TableRow {
        const char* name;
        const char* handle;
        const char* count;
    };
    static const TableRow kTables[] = {{"VPORT", "8", "     1"},    {"LTYPE", "5", "     6"},
                                       {"LAYER", "2", "     2"},    {"STYLE", "3", "     1"},
                                       {"VIEW", "6", "     0"},     {"UCS", "7", "     0"},
                                       {"DIMSTYLE", "A", "     1"}, {"BLOCK_RECORD", "1", "     1"}};
    // The tables are fixed text and take nothing from the model. LAYER alone gets a record, layer
    // "0" with colour 7; its group 330 names the handle of the LAYER table, 2, as owner.
    for (const TableRow& t : kTables) {
        Group("  0", "TABLE");
        Group("  2", t.name);
        Group("  5", t.handle);
        Group("330", "0");
        Group("100", "AcDbSymbolTable");
        Group(" 70", t.count);
        if (std::string_view(t.name) == "LAYER") {
            Group("  0", "LAYER");
            Group("  5", "10");
            Group("330", "2");
            Group("100", "AcDbSymbolTableRecord");
            Group("100", "AcDbLayerTableRecord");
            Group("  2", "0");
            Group(" 70", "     0");
            Group(" 62", "     7");
            Group("  6", "Continuous");
            Group("370", "    -3");
            Group("390", "F");
        } else if (std::string_view(t.name) == "DIMSTYLE") {
            Group("100", "AcDbDimStyleTable");
        }
        Group("  0", "ENDTAB");
    }
    Group("  0", "ENDSEC");
    Group("  0", "SECTION");
    // The section stays open here: the entities follow directly, and WriteEnd writes its ENDSEC.
    Group("  2", "ENTITIES");
    return out.good();
}

std::string KxdxfLN::WriteColor(const Kxcolor* color)
{
    // Stays 7 when there is no colour to match.
    int best = 7;
    if (color) {
        float bestD = FLT_MAX;
        for (int i = 0; i < 256; ++i) {
            const float* e = TableColor(i);
            const float d = KxColorDistance(color->rgba[0], color->rgba[1], color->rgba[2], e[0], e[1], e[2]);
            // The strict comparison keeps the first of equal entries: pure red stands at 1 and
            // again at 10, and 1 is taken.
            if (d < bestD) {
                bestD = d;
                best = i;
            }
        }
    }
    char text[16];
    std::snprintf(text, sizeof text, "%6d", best);
    return text;
}

void KxdxfLN::WriteLine(const double* start, const double* end, const std::string& color)
{
    Group("  0", "LINE");
    Group("100", "AcDbEntity");
    Group("100", "AcDbLine");
    Group(" 62", color.c_str());
    Group(" 10", start[0]);
    Group(" 20", start[1]);
    Group(" 30", start[2]);
    Group(" 11", end[0]);
    Group(" 21", end[1]);
    Group(" 31", end[2]);
}

void KxdxfLN::WriteSpline(const KxgeomBSPLcrv& curve, const double* normal, const std::string& color)
{
    const KxbsplKNOTS& k = curve.Knots();
    const int n = k.n, p = k.degree;
    // n is the index of the last control point, so there are n + 1 points and n + p + 2 knots: a
    // cubic with four points has n = 3 and 8 knots.
    const int knotCount = p + n + 2;
    const double k0 = k.knots[0], k1 = k.knots[knotCount - 1];
    Group("  0", "SPLINE");
    Group("100", "AcDbEntity");
    Group("100", "AcDbSpline");
    if (normal) {
        // A zero component is written as 0, never as -0.
        Group("210", normal[0] + 0.0);
        Group("220", normal[1] + 0.0);
        Group("230", normal[2] + 0.0);
    }
    Group(" 62", color.c_str());
    double a[3], b[3];
    curve.EvalDerivs(curve.RangeStart(), 0, a, false, false);
    curve.EvalDerivs(curve.RangeEnd(), 0, b, false, false);
    const bool closed = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]) < kClosedGap;
    // Bit 4 marks the spline rational and is set for every curve, since a weight is written with
    // each point below; 8 means planar and 1 closed. A closed planar curve gives 13.
    const int flags = 4 + (normal ? 8 : 0) + (closed ? 1 : 0);
    auto putInt = [this](const char* code, int v) {
        PutText(code);
        WriteLine();
        PutInt(v);
        WriteLine();
    };
    putInt(" 70", flags);
    putInt(" 71", p);
    putInt(" 72", knotCount);
    putInt(" 73", n + 1);
    // The control point count, then zero fit points: the curve is given by its control points
    // alone.
    putInt(" 74", 0);
    Group(" 42", KxGetTolerances().SameKnotTolerance);
    Group(" 43", kFitTolerance);
    // Knots 2, 2, 4, 6, 6 come out as 0, 0, 0.5, 1, 1. When first and last knot are equal there is
    // no span to divide by, and zeros are written.
    for (int i = 0; i < knotCount; ++i)
        Group(" 40", k1 > k0 ? (k.knots[i] - k0) / (k1 - k0) : 0.0);
    // A 2D curve stores two coordinates a point, which puts its weight at index 2 instead of 3 and
    // leaves z at 0.
    const int dim = curve.Planar2DP() ? 2 : 3;
    for (int i = 0; i <= n; ++i) {
        const double* c = curve.Ctlpt(i);
        // Rational points are stored multiplied by their weight, so (2, 4, 6, 2) is written as the
        // point (1, 2, 3) with weight 2. The division needs a weight other than zero.
        const double w = curve.NonrationalP() ? 1.0 : c[dim];
        double xyz[3] = {0, 0, 0};
        for (int j = 0; j < dim; ++j)
            xyz[j] = curve.NonrationalP() ? c[j] : c[j] / w;
        Group(" 10", xyz[0]);
        Group(" 20", xyz[1]);
        Group(" 30", xyz[2]);
        Group(" 41", w);
    }
}

void KxdxfLN::WriteEnd()
{
    Group("  0", "ENDSEC");
    Group("  0", "EOF");
}

// False means nothing was written for this entry: it is null, no free curve, has no B-spline
// behind it, or its planarity could not be decided. The tests all come before the first group, so
// a refused curve leaves no partial entity in the file.
bool KxDxfWriteEnt(KxdxfLN& writer, KxdbTOPent* ent)
{
    if (!ent || ent->TypeCode() != KxdbTypeCurve)
        return false;
    auto* ce = dynamic_cast<KxdbTOPbsplCRV*>(ent);
    if (!ce || !ce->Crv())
        return false;
    const KxgeomBSPLcrv& c = *ce->Crv();
    double v[3] = {0, 0, 0};
    int code = 0;
    if (!c.PlanarityType(v, code, KxGetTolerances().PlanarityTolerance))
        return false;
    const std::string color = KxdxfLN::WriteColor(ent->GetColor());
    // Code 4 is a straight curve, for which the two end points are enough. Code 16 is a planar
    // one, with its normal in v; for other codes v is not passed on.
    if (code == 4) {
        double a[3], b[3];
        c.EvalDerivs(c.RangeStart(), 0, a, false, false);
        c.EvalDerivs(c.RangeEnd(), 0, b, false, false);
        writer.WriteLine(a, b, color);
    } else {
        writer.WriteSpline(c, code == 16 ? v : nullptr, color);
    }
    return true;
}

bool KxDxfExportFile(KxdbMODEL& model, const std::u16string& path, int* written)
{
    int count = 0;
    const KxgeomBOX all = CurveExtents(model);
    const auto write = [&](std::ostream& out) {
        KxdxfLN writer(&out);
        if (!writer.WriteHeader(out, path, all, model.Unit().DxfUnitCode()))
            return KxOutcome(false);
        for (int32_t i = 0; i < model.TableCount(); ++i)
            count += KxDxfWriteEnt(writer, model.EntAt(i)) ? 1 : 0;
        writer.WriteEnd();
        return KxioRESULT{};
    };
    // Every failure is the file's: none is reported by the writer itself.
    if (!KxWriteOutputFile(path, write).OkP())
        return false;
    // Set on success alone; after a failure the caller's number is untouched. Null is allowed.
    if (written)
        *written = count;
    return true;
}

bool KxDxfSaveModel(KxdbMODEL& model, const std::u16string& path)
{
    KxmsgSTREAM& ms = KxGetMsgStream();
    int curves = 0;
    // Counted by type code, a looser test than KxDxfWriteEnt applies, so this number can exceed
    // the number written; the difference feeds the warning at the end.
    for (int32_t i = 0; i < model.TableCount(); ++i)
        if (const KxdbTOPent* e = model.EntAt(i); e && e->TypeCode() == KxdbTypeCurve)
            ++curves;
    // The writer writes free curves only: a model without any still gives a complete drawing,
    // with no entities, and the user is told why it is empty.
    if (curves == 0)
        ms.PutWarningTag()
            .PutText(u"The model holds no free curves; the DXF file holds no entities: ")
            .PutText(path)
            .EndLine();
    int written = 0;
    if (!KxDxfExportFile(model, path, &written))
        return false;
    // KxInsertArg puts in the count; the path then replaces the first "%2" by hand, and a text
    // without that mark is shown as it is.
    std::u16string text = KxInsertArg(KxLoadString(kStrCurvesWritten), KxUtf8ToU16(std::to_string(written)));
    if (const size_t at = text.find(u"%2"); at != std::u16string::npos)
        text.replace(at, 2, path);
    ms.PutInfoTag().PutText(text).EndLine();
    if (written < curves)
        ms.PutWarningTag()
            .PutInt(curves - written)
            .PutText(u" free curves left out of ")
            .PutText(path)
            .PutText(u": their control points decide no shape (line, plane or space curve)")
            .EndLine();
    return true;
}
