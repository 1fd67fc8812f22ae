// The ACIS writer on small models: meshes as faceted bodies (shared edges, one vertex per fan),
// curves as STRAIGHT, ELLIPSE and INTCURVE edges, colours, names, layers and blanking as the
// attributes the reader takes back, and every save version written, restored and read again.
#include "translators/acis/KxacisWRITE.h"
#include "translators/acis/KxacisREAD.h"
#include "app/KxfileTYPES.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/Kxtolerances.h"
#include "foundation/tests/KxtestSUPPORT.h"
#include "geometry/KxbsplARC.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxanalyFORMS.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "import/KxdbIMPORT.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbBREP.h"
#include "model/Kxcolor.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbPOLYGON.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "model/Kxlayer.h"
#include "platform/KxwideTEXT.h"
#include "kernel/KxacisAPI.h"
#include "kernel/KxacisDOC.h"
#include "translators/acis/tests/KxacisAREA.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace
{

std::unique_ptr<KxdbMODEL> NewModel()
{
    return std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
}

// A mesh of facets over points (three doubles each), facets separated by -1.
KxdbPOLYGON* IndexedMesh(KxdbMODEL& model, const std::vector<double>& pts, const std::vector<int>& corners)
{
    KxidxFACETS f;
    for (size_t i = 0; i * 3 < pts.size(); ++i)
        KxidxFACETS::SetPoint(f.Points(), 3, static_cast<int32_t>(i), pts.data() + 3 * i);
    for (int v : corners)
        f.Indices().Append(v);
    auto* m = new KxdbPOLYGON(&model, u"mesh");
    m->SetIndexed(f);
    return m;
}

struct DOCcounts {
    size_t bodies = 0, faces = 0, edges = 0, vertices = 0;
};

DOCcounts CountDoc(const KxacisDOC& doc)
{
    DOCcounts c;
    for (KxacisENTITY* e : doc.top)
        if (auto* b = KxAcisAs<KxacisBODY>(e)) {
            ++c.bodies;
            c.faces += KxAcisGetFaces(doc, b).size();
            c.edges += KxAcisGetEdges(doc, b).size();
            c.vertices += KxAcisGetVertices(doc, b).size();
        }
    return c;
}

// One body of these numbers of faces, edges and vertices in the document.
void ExpectOneBody(const KxacisDOC& doc, size_t faces, size_t edges, size_t vertices)
{
    const DOCcounts n = CountDoc(doc);
    EXPECT_EQ(n.bodies, 1u);
    EXPECT_EQ(n.faces, faces);
    EXPECT_EQ(n.edges, edges);
    EXPECT_EQ(n.vertices, vertices);
}

void Convert(KxacisDOC& doc, KxdbMODEL& model, int version = 2800, KxacisWRITTEN* out = nullptr)
{
    KxAcisStartExportDoc(KxGlobalIoContext(), doc, 1.0, version);
    KxacisWRITTEN written;
    KxDbToAcis(KxGlobalIoContext(), doc, model, nullptr, KxacisEXPORToptions{version, false},
               out ? *out : written);
}

const double kSquare[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};

TEST(AcisExportMesh, FacetsOfAnIndexedMeshShareTheirEdgesAndVertices)
{
    const struct {
        const char* name;
        std::vector<double> pts;
        std::vector<int> corners;
        size_t faces, edges, vertices;
    } cases[] = {
        // Two triangles on one side: five edges, four vertices.
        {"square", {kSquare, kSquare + 12}, {0, 1, 2, -1, 0, 2, 3, -1}, 2, 5, 4},
        // A quad is one face of four edges.
        {"quad", {kSquare, kSquare + 12}, {0, 1, 2, 3, -1}, 1, 4, 4},
        // Two triangles touching at one point: two fans there, two vertices.
        {"bowtie", {0, 0, 0, 1, 0, 0, 1, 1, 0, -1, 0, 0, -1, -1, 0}, {0, 1, 2, -1, 0, 3, 4, -1}, 2, 6, 6},
        // A closed tetrahedron: four faces, six edges, four vertices.
        {"tetra",
         {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},
         {0, 2, 1, -1, 0, 1, 3, -1, 1, 2, 3, -1, 0, 3, 2, -1},
         4,
         6,
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = NewModel();
        IndexedMesh(*model, c.pts, c.corners);
        KxacisDOC doc;
        Convert(doc, *model);
        ExpectOneBody(doc, c.faces, c.edges, c.vertices);
        // Every shared edge has one coedge each way.
        for (KxacisENTITY* e : doc.top)
            for (KxacisEDGE* edge : KxAcisGetEdges(doc, e)) {
                std::vector<KxacisCOEDGE*> ring;
                for (KxacisCOEDGE* ce : KxAcisGetCoedges(doc, e))
                    if (ce->edge == edge)
                        ring.push_back(ce);
                if (ring.size() == 2)
                    EXPECT_NE(ring[0]->reversed, ring[1]->reversed);
            }
        const bool closed = std::string(c.name) == "tetra";
        for (KxacisENTITY* e : doc.top)
            for (KxacisFACE* f : KxAcisGetFaces(doc, e))
                EXPECT_EQ(f->doubleSided, !closed);
    }
}

// An open mesh of facet records: each facet keeps edges and vertices of its own.
TEST(AcisExportMesh, FacetRecordsGetEdgesOfTheirOwn)
{
    auto model = NewModel();
    KxrecFACETS r;
    const double up[3] = {0, 0, 1};
    const double a[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    const double b[9] = {0, 0, 0, 1, 1, 0, 0, 1, 0};
    r.Store().AddFacet(a, 3, up);
    r.Store().AddFacet(b, 3, up);
    auto* m = new KxdbPOLYGON(model.get(), u"records");
    m->SetRecords(r);
    KxacisDOC doc;
    Convert(doc, *model);
    const DOCcounts n = CountDoc(doc);
    EXPECT_EQ(n.faces, 2u);
    EXPECT_EQ(n.edges, 6u);
    EXPECT_EQ(n.vertices, 6u);
}

TEST(AcisExportMesh, NoFacetsNoBody)
{
    auto model = NewModel();
    new KxdbPOLYGON(model.get(), u"empty");
    KxacisDOC doc;
    KxacisWRITTEN written;
    Convert(doc, *model, 2800, &written);
    EXPECT_TRUE(doc.top.empty());
    EXPECT_EQ(written.leftOut, 1);
}

TEST(AcisExportCurves, LinesCirclesAndSplinesBecomeTheirKernelCurves)
{
    const double o[3] = {0, 0, 0}, p[3] = {3, 4, 0};
    const double c[3] = {0, 0, 0}, s[3] = {2, 0, 0}, z[3] = {0, 0, 1};
    auto model = NewModel();
    std::vector<KxdbTOPbsplCRV*> made;
    KxrPTR<KxgeomBSPLcrv> wave = KxBsplLineSeg(o, p, 3, 3);
    const double bump[3] = {1, 1, 2};
    wave->SetCtlpt(1, bump);
    for (KxrPTR<KxgeomBSPLcrv> c3 :
         {KxBsplLineSeg(o, p, 3, 3), KxBsplCircArc(c, s, z, 1.5 * std::numbers::pi),
          KxBsplCircArc(c, s, z, 2 * std::numbers::pi), wave}) {
        ASSERT_TRUE(c3);
        made.push_back(new KxdbTOPbsplCRV(c3.get(), model.get()));
    }
    KxacisDOC doc;
    Convert(doc, *model);
    ASSERT_EQ(doc.top.size(), 4u);
    std::vector<KxacisEDGE*> e;
    for (KxacisENTITY* t : doc.top) {
        auto edges = KxAcisGetEdges(doc, t);
        ASSERT_EQ(edges.size(), 1u);
        e.push_back(edges[0]);
    }
    ASSERT_NE(KxAcisAs<KxacisSTRAIGHT>(e[0]->curve), nullptr);
    EXPECT_NEAR(e[0]->endParam - e[0]->startParam, 5.0, 1e-9);
    const auto* arc = KxAcisAs<KxacisELLIPSE>(e[1]->curve);
    ASSERT_NE(arc, nullptr);
    EXPECT_NEAR(arc->ratio, 1.0, 1e-12);
    EXPECT_NEAR(e[1]->startParam, 0.0, 1e-9);
    EXPECT_NEAR(e[1]->endParam, 1.5 * std::numbers::pi, 1e-6);
    // Counter-clockwise about its normal from the start: about +z for this arc.
    EXPECT_GT(arc->normal[2], 0.99);
    // A closed curve: one vertex at both ends, a full turn.
    ASSERT_NE(KxAcisAs<KxacisELLIPSE>(e[2]->curve), nullptr);
    EXPECT_EQ(e[2]->start, e[2]->end);
    EXPECT_NEAR(e[2]->endParam - e[2]->startParam, 2 * std::numbers::pi, 1e-9);
    EXPECT_NE(KxAcisAs<KxacisINTCURVE>(e[3]->curve), nullptr);

    // Read back: four curves with the same ends.
    KxacisIMPORTinfo info;
    auto back = NewModel();
    std::vector<KxrPTR<KxdbTOPent>> out;
    ASSERT_TRUE(KxAcisReadBytes(KxGlobalIoContext(), *back, KxAcisSaveSat(doc), out, info));
    ASSERT_EQ(out.size(), 4u);
    for (size_t i = 0; i < out.size(); ++i) {
        auto* crv = dynamic_cast<KxdbTOPbsplCRV*>(out[i].get());
        ASSERT_NE(crv, nullptr);
        KxdbTOPbsplCRV* was = made[i];
        double a[3], b[3];
        crv->Crv()->EndPt(a);
        was->Crv()->EndPt(b);
        ExpectVec(a, {b[0], b[1], b[2]}, 1e-9);
    }
}

class AcisExportAttribs : public KxmsgCAPTUREtest
{
};

TEST_F(AcisExportAttribs, ColoursNamesLayersAndBlankingComeBack)
{
    auto model = NewModel();
    const double o[3] = {0, 0, 0}, p[3] = {1, 0, 0};
    struct {
        Kxcolor* colour;
        const char* type; // the attribute written, empty for none
        int64_t index;
    } rows[] = {
        {KxPaletteColor(5), "colour-tsl-attrib", 5},
        {KxPaletteColor(2), "colour-tsl-attrib", 1},
        {KxPaletteColor(1), "colour-tsl-attrib", 0},
        {KxGetColorTable().FindOrAdd(0.2, 0.4, 0.6, 0.0001, 1.0), "rgb_color-st-attrib", -1},
        {KxGetColorTable().DefaultEntityColor(), "", -1},
    };
    for (auto& r : rows) {
        auto* pt = new KxdbTOPpt(1, 2, 3, model.get());
        pt->SetColor(r.colour);
    }
    auto* crv = new KxdbTOPbsplCRV(KxBsplLineSeg(o, p, 1, 3).get(), model.get());
    crv->SetName(model->NameTable(), u"Kante_1");
    model->GetLayer(u"L1", 20)->AddMember(crv);
    model->GetLayer(u"L2", 20)->AddMember(crv);
    crv->SetBlankFlag(true);

    for (int version : {700, 2800}) {
        SCOPED_TRACE(version);
        KxacisDOC doc;
        Convert(doc, *model, version);
        ASSERT_EQ(doc.top.size(), 6u);
        for (size_t i = 0; i < std::size(rows); ++i) {
            SCOPED_TRACE(i);
            std::vector<KxacisATTRIB*> attribs = KxAcisAttribs(doc, doc.top[i]);
            if (!*rows[i].type) {
                EXPECT_TRUE(attribs.empty());
                continue;
            }
            ASSERT_EQ(attribs.size(), 1u);
            EXPECT_EQ(attribs[0]->TypeName(), rows[i].type);
            int64_t index = -1;
            double r = 0, g = 0, b = 0;
            if (rows[i].index >= 0) {
                ASSERT_TRUE(attribs[0]->ColourIndex(index));
                EXPECT_EQ(index, rows[i].index);
            } else {
                ASSERT_TRUE(attribs[0]->Rgb(r, g, b));
                EXPECT_NEAR(r, 0.2, 1e-6);
                EXPECT_NEAR(b, 0.6, 1e-6);
            }
        }
        KxacisEDGE* edge = KxAcisGetEdges(doc, doc.top[5]).at(0);
        int layers = 0;
        for (KxacisATTRIB* a : KxAcisAttribs(doc, edge))
            layers += a->NamedP() && a->Name() == "Kx_Layer";
        EXPECT_EQ(layers, 2);

        for (bool binary : {false, true}) {
            auto back = NewModel();
            KxacisIMPORTinfo info;
            std::vector<KxrPTR<KxdbTOPent>> out;
            ASSERT_TRUE(KxAcisReadBytes(KxGlobalIoContext(), *back,
                                        binary ? KxAcisSaveSab(doc) : KxAcisSaveSat(doc), out, info));
            ASSERT_EQ(out.size(), 6u);
            for (size_t i = 0; i < std::size(rows); ++i) {
                const Kxcolor* c = out[i]->OwnColor();
                if (*rows[i].type && rows[i].index >= 0)
                    EXPECT_EQ(c, rows[i].colour);
                else if (*rows[i].type)
                    EXPECT_NEAR(c ? c->rgba[1] : -1.0f, 0.4f, 1e-5f);
            }
            EXPECT_EQ(out[5]->FullName(), u"Kante_1");
            EXPECT_EQ(out[5]->Layers().size(), 2u);
            EXPECT_TRUE(out[5]->BlankFlag());
        }
    }
}

TEST_F(AcisExportAttribs, EveryWritableVersionIsRestoredAndReadAgain)
{
    auto model = NewModel();
    IndexedMesh(*model, {kSquare, kSquare + 12}, {0, 1, 2, -1, 0, 2, 3, -1});
    const double o[3] = {0, 0, 0}, p[3] = {1, 2, 3};
    new KxdbTOPbsplCRV(KxBsplLineSeg(o, p, 1, 3).get(), model.get());
    new KxdbTOPpt(4, 5, 6, model.get());
    for (int version : {700, 2000, 2400, 2600, 2800}) {
        for (bool binary : {false, true}) {
            SCOPED_TRACE(std::to_string(version) + (binary ? " SAB" : " SAT"));
            KxacisDOC doc;
            Convert(doc, *model, version);
            EXPECT_EQ(doc.header.version, version);
            const std::string bytes = binary ? KxAcisSaveSab(doc) : KxAcisSaveSat(doc);
            KxacisDOC again;
            ASSERT_TRUE(KxAcisRestore(again, bytes));
            EXPECT_TRUE(again.notes.empty()) << (again.notes.empty() ? "" : again.notes[0].text);
            EXPECT_EQ(again.header.version, version);
            EXPECT_EQ(again.LiveCount(), doc.LiveCount());
            EXPECT_EQ(again.top.size(), doc.top.size());
            // Saved again, the restored document is the same file.
            EXPECT_EQ(binary ? KxAcisSaveSab(again) : KxAcisSaveSat(again), bytes);
            auto back = NewModel();
            KxacisIMPORTinfo info;
            std::vector<KxrPTR<KxdbTOPent>> out;
            ASSERT_TRUE(KxAcisReadBytes(KxGlobalIoContext(), *back, bytes, out, info));
            ASSERT_EQ(out.size(), 3u);
            EXPECT_EQ(out[0]->TypeCode(), KxdbTypeBody);
            EXPECT_EQ(out[1]->TypeCode(), KxdbTypeCurve);
            EXPECT_EQ(out[2]->TypeCode(), KxdbTypePoint);
        }
    }
    EXPECT_TRUE(pane.lines.empty());
}

TEST_F(AcisExportAttribs, AVersionTheLayerCannotWriteIsSavedInItsCurrentOne)
{
    KxacisDOC doc;
    // 9.0: no such version.
    EXPECT_FALSE(KxAcisStartExportDoc(KxGlobalIoContext(), doc, 1.0, 900));
    EXPECT_EQ(doc.header.version, 2800);
    ASSERT_EQ(pane.lines.size(), 1u);
    EXPECT_EQ(pane.lines[0], u"Acisは設定したバージョンでの保存に失敗しました");
    EXPECT_TRUE(KxAcisStartExportDoc(KxGlobalIoContext(), doc, 1.0, 700));
    EXPECT_EQ(pane.lines.size(), 1u);
}

// The header's millimetres per unit: a model whose unit is undetermined counts in inches, as the
// other writers and every length factor take it, so that it reads back at its size.
TEST(AcisExportUnit, HeaderTakesTheModelsUnitInMillimetres)
{
    struct {
        const char* what;
        KxlenUNIT unit;
        double mm;
    } const rows[] = {
        {"millimetres", KxlenUNIT(KxlenUNIT::kMilli, KxlenUNIT::kMeters), 1.0},
        {"metres", KxlenUNIT(KxlenUNIT::kMeters), 1000.0},
        {"inches", KxlenUNIT(KxlenUNIT::kInches), 25.4},
        {"undetermined", KxlenUNIT(), 25.4},
    };
    for (const auto& r : rows) {
        KxdbMODEL model;
        model.SetUnit(r.unit);
        EXPECT_NEAR(KxAcisModelMillimetres(model), r.mm, 1e-9 * r.mm) << r.what;
    }
}

// A sheet of one cone face between two circles about z, the cone given by its reference circle
// of radius 2 at the origin: with a positive sine the radius grows along +z and the face lies on
// the near side of the apex; with a negative sine it grows along -z, the apex at z = 2, and the
// face lies beyond the apex. The bottom circle runs with the face, the top one against it.
struct CONEsheetROW {
    const char* what;
    double sine;
    double zLow, rLow, zHigh, rHigh;
};

std::string ConeSheet(const CONEsheetROW& row)
{
    std::ostringstream s;
    s.precision(17);
    const double c = std::sqrt(0.5), twoPi = 2 * std::numbers::pi;
    s << "700 0 1 0\n9 Test case 8 ACIS 7.0 24 Thu Jul 18 22:12:55 2002\n1 1e-06 1e-10\n"
      << "body $-1 -1 $-1 $1 $-1 $-1 #\n"
      << "lump $-1 -1 $-1 $-1 $2 $0 #\n"
      << "shell $-1 -1 $-1 $-1 $-1 $3 $-1 $1 #\n"
      << "face $-1 -1 $-1 $-1 $4 $2 $-1 $14 forward single #\n"
      << "loop $-1 -1 $-1 $5 $6 $3 #\n"
      << "loop $-1 -1 $-1 $-1 $7 $3 #\n"
      << "coedge $-1 -1 $-1 $6 $6 $-1 $8 forward $4 $-1 #\n"
      << "coedge $-1 -1 $-1 $7 $7 $-1 $9 reversed $5 $-1 #\n"
      << "edge $-1 -1 $-1 $10 0 $10 " << twoPi << " $6 $12 forward @7 unknown #\n"
      << "edge $-1 -1 $-1 $11 0 $11 " << twoPi << " $7 $13 forward @7 unknown #\n"
      << "vertex $-1 -1 $-1 $8 $15 #\n"
      << "vertex $-1 -1 $-1 $9 $16 #\n"
      << "ellipse-curve $-1 -1 $-1 0 0 " << row.zLow << " 0 0 1 " << row.rLow << " 0 0 1 I I #\n"
      << "ellipse-curve $-1 -1 $-1 0 0 " << row.zHigh << " 0 0 1 " << row.rHigh << " 0 0 1 I I #\n"
      << "cone-surface $-1 -1 $-1 0 0 0 0 0 1 2 0 0 1 I I " << row.sine * c << " " << c
      << " 2 forward I I I I #\n"
      << "point $-1 -1 $-1 " << row.rLow << " 0 " << row.zLow << " #\n"
      << "point $-1 -1 $-1 " << row.rHigh << " 0 " << row.zHigh << " #\n"
      << "End-of-ACIS-data\n";
    return s.str();
}

// The entities read from the bytes, prepared as the program merges them.
std::vector<KxrPTR<KxdbTOPent>> ReadMerged(KxdbMODEL& model, const std::string& bytes)
{
    KxacisIMPORTinfo info;
    std::vector<KxrPTR<KxdbTOPent>> read, shown;
    if (!KxAcisReadBytes(KxGlobalIoContext(), model, bytes, read, info))
        return {};
    KxMergeImportedEnts(model, read, shown, false, KxFT_ACIS, KxGetTolerances());
    return read;
}

// The model written as SAT and as SAB and each read back as one entity of that area (to rel).
void ExpectAreaWrittenAndReadBack(KxdbMODEL& model, double area, double rel)
{
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "SAB" : "SAT");
        KxacisDOC doc;
        Convert(doc, model);
        const std::string bytes = binary ? KxAcisSaveSab(doc) : KxAcisSaveSat(doc);
        auto back = NewModel();
        const std::vector<KxrPTR<KxdbTOPent>> out = ReadMerged(*back, bytes);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(KxAcisTestArea(out), area, rel * area);
    }
}

// A closed mesh, held as facet records (corners listed again in every facet) or indexed, written
// as SAT and as SAB, reads back as one closed solid of the mesh's volume.
TEST(AcisExportMesh, AClosedMeshReadsBackAsAClosedSolid)
{
    const struct {
        const char* name;
        std::vector<double> pts;
        std::vector<int> corners;
        double volume;
        size_t faces, edges, vertices;
    } shapes[] = {
        {"tetrahedron",
         {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},
         {0, 2, 1, -1, 0, 1, 3, -1, 1, 2, 3, -1, 0, 3, 2, -1},
         1.0 / 6,
         4,
         6,
         4},
        {"cube of quads",
         {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 0, 0, 2, 2, 0, 2, 2, 2, 2, 0, 2, 2},
         {0, 3, 2, 1, -1, 4, 5, 6, 7, -1, 0, 1, 5, 4, -1, 3, 7, 6, 2, -1, 0, 4, 7, 3, -1, 1, 2, 6, 5, -1},
         8.0,
         6,
         12,
         8},
    };
    for (const auto& c : shapes)
        for (bool records : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (records ? " as records" : " indexed"));
            auto model = NewModel();
            if (records) {
                KxrecFACETS r;
                std::vector<double> corners;
                for (int k : c.corners) {
                    if (k >= 0) {
                        corners.insert(corners.end(), c.pts.begin() + 3 * k, c.pts.begin() + 3 * k + 3);
                        continue;
                    }
                    const double* p = corners.data();
                    const double u[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]};
                    const double v[3] = {p[6] - p[0], p[7] - p[1], p[8] - p[2]};
                    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                         u[0] * v[1] - u[1] * v[0]};
                    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    const double unit[3] = {n[0] / len, n[1] / len, n[2] / len};
                    ASSERT_TRUE(r.Store().AddFacet(p, static_cast<int>(corners.size() / 3), unit));
                    corners.clear();
                }
                auto* m = new KxdbPOLYGON(model.get(), u"records");
                m->SetRecords(r);
            } else {
                IndexedMesh(*model, c.pts, c.corners);
            }
            KxacisDOC doc;
            Convert(doc, *model);
            // One edge where two facets meet, with a coedge for each; single-sided faces.
            ExpectOneBody(doc, c.faces, c.edges, c.vertices);
            for (KxacisENTITY* e : doc.top)
                for (KxacisFACE* f : KxAcisGetFaces(doc, e))
                    EXPECT_FALSE(f->doubleSided);
            for (bool binary : {false, true}) {
                SCOPED_TRACE(binary ? "SAB" : "SAT");
                auto back = NewModel();
                const std::vector<KxrPTR<KxdbTOPent>> out =
                    ReadMerged(*back, binary ? KxAcisSaveSab(doc) : KxAcisSaveSat(doc));
                ASSERT_EQ(out.size(), 1u);
                ASSERT_EQ(out[0]->TypeCode(), KxdbTypeBody);
                auto& body = static_cast<KxdbBODY&>(*out[0]);
                EXPECT_TRUE(body.AllShellsClosedP());
                EXPECT_FALSE(body.HasFreeEdgesP());
                std::vector<double> volumes;
                ASSERT_TRUE(KxShellVolumes(body, volumes));
                ASSERT_EQ(volumes.size(), 1u);
                EXPECT_NEAR(volumes[0] / 3, c.volume, 1e-9 * c.volume);
            }
        }
}

TEST(AcisExportCones, AConeFaceOnEitherSideOfItsApexComesBackWhole)
{
    const CONEsheetROW rows[] = {
        {"near side", 1.0, 1.0, 3.0, 2.0, 4.0},
        {"beyond the apex, narrower than the circle", -1.0, 3.0, 1.0, 4.0, 2.0},
        {"beyond the apex, wider than the circle", -1.0, 4.5, 2.5, 5.0, 3.0},
        {"beyond the apex, reaching it", -1.0, 2.5, 0.5, 6.5, 4.5},
        // The middle of the face on the reference circle, which lies on the cones of either apex:
        // the rest of the face tells which apex is the cone's.
        {"about its reference circle", 1.0, -1.0, 1.0, 1.0, 3.0},
        {"beyond the apex, about its reference circle", -1.0, -1.0, 3.0, 1.0, 1.0},
    };
    for (const CONEsheetROW& row : rows) {
        SCOPED_TRACE(row.what);
        // The frustum's side: pi (r1 + r2) times its slant height.
        const double area =
            std::numbers::pi * (row.rLow + row.rHigh) * std::sqrt(2.0) * (row.zHigh - row.zLow);
        auto model = NewModel();
        const std::vector<KxrPTR<KxdbTOPent>> read = ReadMerged(*model, ConeSheet(row));
        ASSERT_EQ(read.size(), 1u);
        EXPECT_NEAR(KxAcisTestArea(read), area, 1e-4 * area);
        // The face's cone as the file gives it, its reference circle at the origin whichever side
        // of the apex the face lies (as other readers keep it).
        for (KxdbFACE* f : KxBodyFaces(static_cast<KxdbBODY&>(*read[0]))) {
            KxrPTR<KxcirCONE> cone(new KxcirCONE);
            cone->radius = 2;
            cone->halfAngle = std::numbers::pi / 4;
            cone->axis[2] = row.sine > 0 ? -1.0 : 1.0;
            f->GetSurface()->SetAnalySrf(cone, true);
        }
        ExpectAreaWrittenAndReadBack(*model, area, 1e-4);
    }
}

// A sheet of one drill point: a cone face bounded by its rim circle (one closed edge, or arcs) and
// a point loop at its apex. The cone grows from its apex at z = 0 along +z (or along -z), its rim
// at height 3 from the apex; the record's reference circle lies at refHeight from the apex, its
// normal along the growth or against it with a negative sine.
struct DRILLpointROW {
    const char* what;
    double degrees;   // half angle
    bool down;        // the cone grows along -z
    double refHeight; // of the record's reference circle
    bool against;     // the record's normal against the growth, its sine negative
    int arcs;         // edges of the rim
    bool pointFirst;  // the point loop before the rim's
};

std::string DrillPoint(const DRILLpointROW& row)
{
    std::vector<std::string> records;
    const auto reserve = [&records]() {
        records.emplace_back();
        return static_cast<int>(records.size() - 1);
    };
    const auto ref = [](int i) { return " $" + std::to_string(i); };
    const auto num = [](double v) {
        std::ostringstream o;
        o.precision(17);
        o << " " << v;
        return o.str();
    };
    const double half = row.degrees * std::numbers::pi / 180, t = std::tan(half);
    const double g = row.down ? -1.0 : 1.0, h = 3.0, rim = h * t, twoPi = 2 * std::numbers::pi;
    const double n = row.against ? -g : g;
    const double sine = row.against ? -std::sin(half) : std::sin(half);
    const int body = reserve(), lump = reserve(), shell = reserve(), face = reserve();
    const int rimLoop = reserve(), pointLoop = reserve(), cone = reserve();
    records[body] = "body $-1 -1 $-1" + ref(lump) + " $-1 $-1";
    records[lump] = "lump $-1 -1 $-1 $-1" + ref(shell) + ref(body);
    records[shell] = "shell $-1 -1 $-1 $-1 $-1" + ref(face) + " $-1" + ref(lump);
    const int first = row.pointFirst ? pointLoop : rimLoop, second = row.pointFirst ? rimLoop : pointLoop;
    records[face] = "face $-1 -1 $-1 $-1" + ref(first) + ref(shell) + " $-1" + ref(cone) + " forward single";
    records[cone] = "cone-surface $-1 -1 $-1 0 0" + num(g * row.refHeight) + " 0 0" + num(n) +
                    num(row.refHeight * t) + " 0 0 1 I I" + num(sine) + num(std::cos(half)) +
                    num(row.refHeight * t) + " forward I I I I";
    // The rim: arcs of one circle, each an edge between vertices at its ends.
    std::vector<int> coedges, vertices, points;
    for (int k = 0; k < row.arcs; ++k) {
        coedges.push_back(reserve());
        vertices.push_back(reserve());
        points.push_back(reserve());
        const double a = twoPi * k / row.arcs;
        records[points[k]] =
            "point $-1 -1 $-1" + num(rim * std::cos(a)) + num(rim * std::sin(a)) + num(g * h);
    }
    for (int k = 0; k < row.arcs; ++k) {
        const int edge = reserve(), curve = reserve();
        records[vertices[k]] = "vertex $-1 -1 $-1" + ref(edge) + ref(points[k]);
        records[edge] = "edge $-1 -1 $-1" + ref(vertices[k]) + num(twoPi * k / row.arcs) +
                        ref(vertices[(k + 1) % row.arcs]) + num(twoPi * (k + 1) / row.arcs) +
                        ref(coedges[k]) + ref(curve) + " forward @7 unknown";
        records[curve] = "ellipse-curve $-1 -1 $-1 0 0" + num(g * h) + " 0 0 1" + num(rim) + " 0 0 1 I I";
        records[coedges[k]] = "coedge $-1 -1 $-1" + ref(coedges[(k + 1) % row.arcs]) +
                              ref(coedges[(k + row.arcs - 1) % row.arcs]) + " $-1" + ref(edge) + " forward" +
                              ref(rimLoop) + " $-1";
    }
    // The apex: a loop of one edge without a curve whose ends are one vertex.
    const int apexCoedge = reserve(), apexEdge = reserve(), apex = reserve(), apexPoint = reserve();
    records[apexPoint] = "point $-1 -1 $-1 0 0 0";
    records[apex] = "vertex $-1 -1 $-1" + ref(apexEdge) + ref(apexPoint);
    records[apexEdge] =
        "edge $-1 -1 $-1" + ref(apex) + " 0" + ref(apex) + " 0" + ref(apexCoedge) + " $-1 forward @7 unknown";
    records[apexCoedge] = "coedge $-1 -1 $-1" + ref(apexCoedge) + ref(apexCoedge) + " $-1" + ref(apexEdge) +
                          " forward" + ref(pointLoop) + " $-1";
    records[rimLoop] = "loop $-1 -1 $-1" + (first == rimLoop ? ref(second) : std::string(" $-1")) +
                       ref(coedges[0]) + ref(face);
    records[pointLoop] = "loop $-1 -1 $-1" + (first == pointLoop ? ref(second) : std::string(" $-1")) +
                         ref(apexCoedge) + ref(face);
    std::string text = "700 0 1 0\n9 Test case 8 ACIS 7.0 24 Thu Jul 18 22:12:55 2002\n1 1e-06 1e-10\n";
    for (const std::string& r : records)
        text += r + " #\n";
    return text + "End-of-ACIS-data\n";
}

// A drill point reads with the whole of its cone from its rim to its apex, whichever way its
// record places the cone, and so it comes back written as SAT and SAB: the point loop is the
// only sign of how far the cone goes, and the far corner of a box round the rim and the apex
// together is no point of the cone.
TEST(AcisExportCones, ADrillPointReachesItsApex)
{
    const DRILLpointROW rows[] = {
        {"drill point of 118 degrees", 59.0, false, 3.0, false, 1, false},
        {"the point loop first", 59.0, false, 3.0, false, 1, true},
        {"growing along -z", 59.0, true, 3.0, false, 1, false},
        {"reference circle halfway", 59.0, false, 1.5, false, 1, false},
        {"normal against the growth", 59.0, false, 1.5, true, 1, false},
        {"growing along -z, normal against it", 59.0, true, 2.0, true, 1, true},
        {"rim of eight arcs", 59.0, false, 1.5, false, 8, false},
        {"rim of three arcs, growing along -z", 59.0, true, 3.0, false, 3, true},
        {"slender", 20.0, false, 1.0, false, 1, false},
        {"flat", 80.0, true, 3.0, false, 4, false},
    };
    for (const DRILLpointROW& row : rows) {
        SCOPED_TRACE(row.what);
        // Its side: pi times the rim's radius times the slant height.
        const double half = row.degrees * std::numbers::pi / 180, rim = 3.0 * std::tan(half);
        const double area = std::numbers::pi * rim * rim / std::sin(half);
        auto model = NewModel();
        const std::vector<KxrPTR<KxdbTOPent>> read = ReadMerged(*model, DrillPoint(row));
        ASSERT_EQ(read.size(), 1u);
        EXPECT_NEAR(KxAcisTestArea(read), area, 1e-4 * area);
        ExpectAreaWrittenAndReadBack(*model, area, 1e-4);
    }
}

// A sheet of one long, narrow patch of a cone about z (a cylinder for a zero half angle) between
// the angles a0 and a1 round the axis, from its reference circle of radius r at z = 0 up to z =
// length: two rulings and two circular arcs. The surface's parameters run in radians round the
// axis and in millimetres along it.
struct AXIALpatchROW {
    const char* what;
    double radius, halfAngle, a0, a1, length;
};

std::string AxialPatch(const AXIALpatchROW& row)
{
    std::ostringstream s;
    s.precision(17);
    const double top = row.radius + row.length * std::tan(row.halfAngle);
    const double slant = row.length / std::cos(row.halfAngle);
    const double c0 = std::cos(row.a0), s0 = std::sin(row.a0), c1 = std::cos(row.a1), s1 = std::sin(row.a1);
    const double sa = std::sin(row.halfAngle), ca = std::cos(row.halfAngle);
    // The rulings' directions from the bottom circle up to the top one.
    const auto ruling = [&](double c, double n) {
        s << "straight-curve $-1 -1 $-1 " << row.radius * c << " " << row.radius * n << " 0 " << sa * c << " "
          << sa * n << " " << ca << " I I #\n";
    };
    s << "700 0 1 0\n9 Test case 8 ACIS 7.0 24 Thu Jul 18 22:12:55 2002\n1 1e-06 1e-10\n"
      << "body $-1 -1 $-1 $1 $-1 $-1 #\n"
      << "lump $-1 -1 $-1 $-1 $2 $0 #\n"
      << "shell $-1 -1 $-1 $-1 $-1 $3 $-1 $1 #\n"
      << "face $-1 -1 $-1 $-1 $4 $2 $-1 $25 forward single #\n"
      << "loop $-1 -1 $-1 $-1 $5 $3 #\n"
      // bottom arc a0 -> a1, ruling at a1 up, top arc a1 -> a0, ruling at a0 down
      << "coedge $-1 -1 $-1 $6 $8 $-1 $9 forward $4 $-1 #\n"
      << "coedge $-1 -1 $-1 $7 $5 $-1 $10 forward $4 $-1 #\n"
      << "coedge $-1 -1 $-1 $8 $6 $-1 $11 reversed $4 $-1 #\n"
      << "coedge $-1 -1 $-1 $5 $7 $-1 $12 reversed $4 $-1 #\n"
      << "edge $-1 -1 $-1 $13 " << row.a0 << " $14 " << row.a1 << " $5 $21 forward @7 unknown #\n"
      << "edge $-1 -1 $-1 $14 0 $15 " << slant << " $6 $22 forward @7 unknown #\n"
      << "edge $-1 -1 $-1 $16 " << row.a0 << " $15 " << row.a1 << " $7 $23 forward @7 unknown #\n"
      << "edge $-1 -1 $-1 $13 0 $16 " << slant << " $8 $24 forward @7 unknown #\n"
      << "vertex $-1 -1 $-1 $9 $17 #\n"
      << "vertex $-1 -1 $-1 $9 $18 #\n"
      << "vertex $-1 -1 $-1 $10 $19 #\n"
      << "vertex $-1 -1 $-1 $11 $20 #\n"
      << "point $-1 -1 $-1 " << row.radius * c0 << " " << row.radius * s0 << " 0 #\n"
      << "point $-1 -1 $-1 " << row.radius * c1 << " " << row.radius * s1 << " 0 #\n"
      << "point $-1 -1 $-1 " << top * c1 << " " << top * s1 << " " << row.length << " #\n"
      << "point $-1 -1 $-1 " << top * c0 << " " << top * s0 << " " << row.length << " #\n"
      << "ellipse-curve $-1 -1 $-1 0 0 0 0 0 1 " << row.radius << " 0 0 1 I I #\n";
    ruling(c1, s1);
    s << "ellipse-curve $-1 -1 $-1 0 0 " << row.length << " 0 0 1 " << top << " 0 0 1 I I #\n";
    ruling(c0, s0);
    s << "cone-surface $-1 -1 $-1 0 0 0 0 0 1 " << row.radius << " 0 0 1 I I " << sa << " " << ca << " "
      << row.radius << " forward I I I I #\n"
      << "End-of-ACIS-data\n";
    return s.str();
}

// A patch whose angle round the axis is small beside its length: the face read has the patch's
// area (its rulings keep their places in the surface's parameters, not moved onto the ends of the
// surface's angle range), and so has the face written to SAT and SAB and read back.
TEST(AcisExportCones, ALongNarrowPatchOfACylinderOrConeKeepsItsArea)
{
    const AXIALpatchROW rows[] = {
        {"cylinder", 3513.69, 0.0, 3.14159, 3.78509, 2813.0},
        {"near-cylindrical cone", 1368.17, 0.022, 1.0, 1.3, 2400.0},
        {"cone", 50.0, 0.3, -0.2, 0.1, 900.0},
    };
    for (const AXIALpatchROW& row : rows) {
        SCOPED_TRACE(row.what);
        // The patch's share of the frustum's side: the angle times the mean radius times the slant.
        const double top = row.radius + row.length * std::tan(row.halfAngle);
        const double area =
            (row.a1 - row.a0) * 0.5 * (row.radius + top) * row.length / std::cos(row.halfAngle);
        auto model = NewModel();
        const std::vector<KxrPTR<KxdbTOPent>> read = ReadMerged(*model, AxialPatch(row));
        ASSERT_EQ(read.size(), 1u);
        EXPECT_NEAR(KxAcisTestArea(read), area, 1e-5 * area);
        ExpectAreaWrittenAndReadBack(*model, area, 1e-5);
    }
}

} // namespace
