// Restore and save of SAT and SAB files: the corpus files by content, the round trips, and
// small fixtures of what a faulty file may hold.
#include "kernel/KxacisAPI.h"
#include "kernel/KxacisDOC.h"
#include "kernel/tests/KxacisCUBEsat.h"
#include "platform/tests/KxcorpusDIR.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string Notes(const KxacisDOC& doc)
{
    std::string s;
    for (const KxacisNOTE& n : doc.notes)
        s += std::to_string(n.record) + ": " + n.text + "\n";
    return s;
}

size_t CountKind(const KxacisDOC& doc, KxacisKIND k)
{
    size_t n = 0;
    for (size_t i = 0; i < doc.TableSize(); ++i)
        if (doc.At(i) && doc.At(i)->Kind() == k)
            ++n;
    return n;
}

struct CorpusRow {
    const char* file;
    int version;
    double unit;
    size_t records;
    size_t bodies;
    size_t faces; // through the bodies' lumps and shells
    size_t edges;
    size_t wires;
};

const CorpusRow kCorpus[] = {
    {"sat/inventorloader_Dice.sat", 700, 25.4, 766, 1, 47, 69, 0},
    {"sat/ansys_implant_rod.sat", 2800, 1, 32, 1, 3, 2, 0},
    {"sat/adapy_flat_plate_abaqus_1x1.sat", 2400, 1, 29, 1, 1, 4, 0},
    {"sat/adapy_curved_plate.sat", 2400, 1, 63, 1, 1, 10, 0},
    {"sat/adapy_single_beam_sesam.sat", 2000, 1000, 14, 1, 0, 1, 1},
    {"sat/cadex_transmissionhousing1.sat", 400, 1, 1812, 1, 108, 275, 0},
    {"sat/cubitcalculix_knuckle.sat", 500, -1, 954, 1, 23, 60, 0},
    {"sat/ezdxf_cube777.sat", 700, 1, 114, 1, 6, 12, 0},
};

} // namespace

TEST(KxacisRestore, CorpusFilesByContent)
{
    KX_REQUIRE_CORPUS("sat");
    for (const CorpusRow& row : kCorpus) {
        SCOPED_TRACE(row.file);
        KxacisDOC doc;
        ASSERT_TRUE(KxAcisRestoreSat(doc, ReadAll(KxCorpusPath(row.file)))) << Notes(doc);
        EXPECT_EQ(Notes(doc), "");
        EXPECT_EQ(doc.header.version, row.version);
        EXPECT_NEAR(doc.header.unit, row.unit, 1e-12);
        EXPECT_EQ(doc.TableSize(), row.records);
        EXPECT_EQ(CountKind(doc, KxacisKIND::Unknown), 0u);
        ASSERT_EQ(doc.top.size(), row.bodies);
        auto* body = KxAcisAs<KxacisBODY>(doc.top[0]);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(KxAcisGetFaces(doc, body).size(), row.faces);
        EXPECT_EQ(KxAcisGetEdges(doc, body).size(), row.edges);
        EXPECT_EQ(KxAcisWires(doc, body).size(), row.wires);
        EXPECT_EQ(KxAcisCountFaces(doc), row.faces);
        // Every face has a surface, every edge two vertices with points.
        for (KxacisFACE* f : KxAcisGetFaces(doc, body))
            EXPECT_NE(f->surface, nullptr);
        for (KxacisEDGE* e : KxAcisGetEdges(doc, body)) {
            auto* s = KxAcisAs<KxacisVERTEX>(e->start);
            ASSERT_NE(s, nullptr);
            EXPECT_NE(KxAcisAs<KxacisPOINT>(s->point), nullptr);
            EXPECT_NE(e->curve, nullptr);
        }
    }
}

TEST(KxacisRestore, DiceHeaderTransformAndAttributes)
{
    KX_REQUIRE_CORPUS("sat/inventorloader_Dice.sat");
    KxacisDOC doc;
    ASSERT_TRUE(KxAcisRestoreSat(doc, ReadAll(KxCorpusPath("sat/inventorloader_Dice.sat"))));
    EXPECT_EQ(doc.header.product, "Cobalt v4");
    EXPECT_EQ(doc.header.acisVersion, "ACIS 7.0 Unknown");
    EXPECT_TRUE(doc.header.sequenceNumbers);
    auto* body = KxAcisAs<KxacisBODY>(doc.top[0]);
    auto* tr = KxAcisAs<KxacisTRANSFORM>(body->transform);
    ASSERT_NE(tr, nullptr);
    EXPECT_NEAR(tr->scale, 1 / 25.4, 1e-15);
    EXPECT_FALSE(tr->rotate);
    std::vector<KxacisATTRIB*> attrs = KxAcisAttribs(doc, body);
    ASSERT_EQ(attrs.size(), 2u);
    double r = -1, g = -1, b = -1;
    EXPECT_TRUE(attrs[0]->Rgb(r, g, b));
    EXPECT_EQ(g, 1);
    // Faces carry an identity and a colour index.
    KxacisFACE* f = KxAcisGetFaces(doc, body).front();
    std::vector<KxacisATTRIB*> fa = KxAcisAttribs(doc, f);
    ASSERT_EQ(fa.size(), 2u);
    int64_t colour = 0;
    EXPECT_TRUE(fa[1]->ColourIndex(colour));
    EXPECT_EQ(colour, 7);
    EXPECT_TRUE(f->reversed);
    EXPECT_NE(KxAcisAs<KxacisSPHERE>(f->surface), nullptr);
}

TEST(KxacisRestore, SplineDataInKernelForm)
{
    KX_REQUIRE_CORPUS("sat/adapy_curved_plate.sat");
    KxacisDOC doc;
    ASSERT_TRUE(KxAcisRestoreSat(doc, ReadAll(KxCorpusPath("sat/adapy_curved_plate.sat"))));
    KxacisFACE* f = KxAcisGetFaces(doc, doc.top[0]).front();
    auto* spl = KxAcisAs<KxacisSPLINE>(f->surface);
    ASSERT_NE(spl, nullptr);
    const KxacisBSPLINE* bs = spl->Bspline();
    ASSERT_NE(bs, nullptr);
    EXPECT_TRUE(bs->surface);
    EXPECT_TRUE(bs->rational);
    EXPECT_EQ(bs->degU, 2);
    EXPECT_EQ(bs->degV, 3);
    EXPECT_EQ(bs->countU, 3);
    EXPECT_EQ(bs->countV, 4);
    // The file's two-times knots at each end become full clamped knot vectors.
    ASSERT_EQ(bs->knotsU.size(), 6u);
    EXPECT_EQ(bs->knotsU[0], bs->knotsU[2]);
    EXPECT_EQ(bs->knotsU[3], bs->knotsU[5]);
    ASSERT_EQ(bs->knotsV.size(), 8u);
    EXPECT_EQ(bs->knotsV[0], -3.0937246183638303);
    EXPECT_EQ(bs->knotsV[7], 0);
    EXPECT_EQ(bs->weights.size(), 12u);
    EXPECT_EQ(bs->Fault(), "");
    // Every pcurve and intcurve has its spline; "{ ref n }" shares the subtype it names.
    size_t pcurves = 0, shared = 0;
    const KxacisSUB* firstPc = nullptr;
    for (KxacisCOEDGE* c : KxAcisGetCoedges(doc, doc.top[0])) {
        auto* pc = KxAcisAs<KxacisPCURVE>(c->pcurve);
        ASSERT_NE(pc, nullptr);
        ASSERT_NE(pc->Bspline(), nullptr);
        EXPECT_EQ(pc->Bspline()->dim, 2);
        ++pcurves;
        if (!firstPc)
            firstPc = pc->sub.get();
        else if (pc->sub.get() == firstPc)
            ++shared;
        auto* ed = KxAcisAs<KxacisEDGE>(c->edge);
        if (auto* ic = KxAcisAs<KxacisINTCURVE>(ed->curve)) {
            ASSERT_NE(ic->Bspline(), nullptr);
            EXPECT_EQ(ic->Bspline()->dim, 3);
        }
    }
    EXPECT_EQ(pcurves, 10u);
    EXPECT_GE(shared, 1u);
}

TEST(KxacisRestore, RoundTripsAsSatAndSab)
{
    KX_REQUIRE_CORPUS("sat");
    for (const CorpusRow& row : kCorpus) {
        SCOPED_TRACE(row.file);
        KxacisDOC a;
        ASSERT_TRUE(KxAcisRestoreSat(a, ReadAll(KxCorpusPath(row.file))));
        const std::string sat = KxAcisSaveSat(a);
        const std::string sab = KxAcisSaveSab(a);
        KxacisDOC b;
        ASSERT_TRUE(KxAcisRestoreSat(b, sat)) << Notes(b);
        EXPECT_EQ(Notes(b), "");
        EXPECT_EQ(b.TableSize(), a.TableSize());
        EXPECT_EQ(b.top.size(), a.top.size());
        EXPECT_EQ(KxAcisSaveSat(b), sat);
        KxacisDOC c;
        ASSERT_TRUE(KxAcisRestore(c, sab)) << Notes(c);
        // A binary file has no record numbers; the text is compared as the first one was written.
        EXPECT_FALSE(c.header.sequenceNumbers);
        c.header.sequenceNumbers = a.header.sequenceNumbers;
        EXPECT_EQ(Notes(c), "");
        EXPECT_EQ(c.TableSize(), a.TableSize());
        EXPECT_EQ(KxAcisSaveSat(c), sat);
        EXPECT_EQ(KxAcisSaveSab(c), sab);
        EXPECT_EQ(KxAcisCountFaces(c), row.faces);
    }
}

// The same cube in the record layouts of saves 4.0, 5.0 and 7.0: the header's version decides
// the fields (no identifier and no pattern holder before 7.0, so that a point at the origin
// keeps its integer coordinates), strings may be "@"-counted in the header and in records, and a
// save writes the layout of the document's version, as text and as binary.
TEST(KxacisRestore, OlderSaveLayoutsReadByTheirVersion)
{
    const struct {
        int version;
        bool atHeader;
        const char* name;
        const char* bodyRecord; // as the save writes it
    } cases[] = {
        {400, false, "", "body $-1 $1 $-1 $-1 #"},
        {500, false, "", "body $-1 $1 $-1 $-1 #"},
        {700, false, "", "body $-1 -1 $-1 $1 $-1 $-1 #"},
        {700, true, "cube # { 1 } @3 $0", "body $85 -1 $-1 $1 $-1 $-1 #"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + (c.atHeader ? " with \"@\" strings" : ""));
        KxacisCUBEsat cube;
        cube.version = c.version;
        cube.atHeader = c.atHeader;
        cube.name = c.name;
        KxacisDOC doc;
        ASSERT_TRUE(KxAcisRestoreSat(doc, cube.Text())) << Notes(doc);
        EXPECT_EQ(Notes(doc), "");
        EXPECT_EQ(doc.header.version, c.version);
        EXPECT_EQ(doc.header.product, "Test case");
        EXPECT_EQ(doc.header.date, "Thu Jul 18 22:12:55 2002");
        EXPECT_EQ(doc.TableSize(), *c.name ? 86u : 85u);
        EXPECT_EQ(CountKind(doc, KxacisKIND::Unknown), 0u);
        ASSERT_EQ(doc.top.size(), 1u);
        KxacisENTITY* body = doc.top[0];
        EXPECT_EQ(KxAcisGetFaces(doc, body).size(), 6u);
        for (KxacisFACE* f : KxAcisGetFaces(doc, body))
            EXPECT_NE(KxAcisAs<KxacisPLANE>(f->surface), nullptr);
        ASSERT_EQ(KxAcisGetEdges(doc, body).size(), 12u);
        for (KxacisEDGE* e : KxAcisGetEdges(doc, body)) {
            // Without parameters in the record, those of the vertices on the line.
            EXPECT_EQ(e->paramsInFile, c.version >= 500);
            EXPECT_TRUE(e->hasParams);
            EXPECT_EQ(e->startParam, 0);
            EXPECT_EQ(e->endParam, 10);
            EXPECT_NE(KxAcisAs<KxacisSTRAIGHT>(e->curve), nullptr);
            for (KxacisENTITY* v : {e->start, e->end}) {
                auto* vertex = KxAcisAs<KxacisVERTEX>(v);
                ASSERT_NE(vertex, nullptr);
                EXPECT_NE(KxAcisAs<KxacisPOINT>(vertex->point), nullptr);
            }
        }
        auto* origin = KxAcisAs<KxacisPOINT>(doc.At(59));
        ASSERT_NE(origin, nullptr);
        EXPECT_EQ(origin->p, (KxacisVEC{0, 0, 0}));
        if (*c.name) {
            std::vector<KxacisATTRIB*> attrs = KxAcisAttribs(doc, body);
            ASSERT_EQ(attrs.size(), 1u);
            std::string v;
            EXPECT_EQ(attrs[0]->Name(), "Kx_Name");
            EXPECT_TRUE(attrs[0]->StrValue(v));
            EXPECT_EQ(v, c.name);
        }
        const std::string sat = KxAcisSaveSat(doc);
        EXPECT_NE(sat.find(std::string("\n") + c.bodyRecord + "\n"), std::string::npos) << sat.substr(0, 200);
        KxacisDOC again;
        ASSERT_TRUE(KxAcisRestoreSat(again, sat)) << Notes(again);
        EXPECT_EQ(Notes(again), "");
        EXPECT_EQ(KxAcisSaveSat(again), sat);
        KxacisDOC binary;
        ASSERT_TRUE(KxAcisRestore(binary, KxAcisSaveSab(doc))) << Notes(binary);
        EXPECT_EQ(Notes(binary), "");
        EXPECT_EQ(KxAcisSaveSat(binary), sat);
    }
}

// Edges of a save 4.0 on the unit circle about z and on a straight intcurve from the origin to
// (5, 0, 0): the parameters of their vertices as the edge runs (on a reversed edge the negated ones
// of the curve), a closed edge one turn long, and a save that keeps the layout it read. An edge
// whose curve does not give them is noted.
TEST(KxacisRestore, EdgeParametersOfOldSavesComeFromTheirCurves)
{
    const double pi = 3.14159265358979323846;
    const char* circle = "ellipse-curve $-1 0 0 0 0 0 1 1 0 0 1 I I";
    const char* spline = "intcurve-curve $-1 forward { exactcur full nubs 1 open 2 0 1 5 1 0 0 0 5 0 0 0 }";
    const struct {
        const char* curve;
        const char* sense;
        const char* start;
        const char* end;
        bool found;
        double t0, t1;
    } cases[] = {
        {circle, "forward", "0 1 0", "-1 0 0", true, pi / 2, pi},
        {circle, "reversed", "0 1 0", "-1 0 0", true, -pi / 2, pi},
        {circle, "forward", "1 0 0", "1 0 0", true, 0, 2 * pi},
        {circle, "reversed", "0 -1 0", "0 -1 0", true, pi / 2, 5 * pi / 2},
        {spline, "forward", "0 0 0", "5 0 0", true, 0, 5},
        {spline, "reversed", "5 0 0", "0 0 0", true, -5, 0},
        {spline, "forward", "0 0 0", "3 0 0", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.curve) + " " + c.sense + " from " + c.start + " to " + c.end);
        const std::string text = std::string("400 0 1 0\n4 Test 8 ACIS 6.0 4 date\n1 1e-06 1e-10\n") +
                                 "edge $-1 $1 $2 $-1 $3 " + c.sense + " #\nvertex $-1 $0 $4 #\n" +
                                 "vertex $-1 $0 $5 #\n" + c.curve + " #\npoint $-1 " + c.start +
                                 " #\npoint $-1 " + c.end + " #\nEnd-of-ACIS-data\n";
        KxacisDOC doc;
        ASSERT_TRUE(KxAcisRestoreSat(doc, text)) << Notes(doc);
        EXPECT_EQ(Notes(doc), c.found ? ""
                                      : "0: the edge's record holds no parameters and its curve does "
                                        "not give them\n");
        auto* edge = KxAcisAs<KxacisEDGE>(doc.At(0));
        ASSERT_NE(edge, nullptr);
        EXPECT_FALSE(edge->paramsInFile);
        EXPECT_EQ(edge->hasParams, c.found);
        if (c.found) {
            EXPECT_NEAR(edge->startParam, c.t0, 1e-12);
            EXPECT_NEAR(edge->endParam, c.t1, 1e-12);
        }
        EXPECT_NE(KxAcisSaveSat(doc).find(std::string("\nedge $-1 $1 $2 $-1 $3 ") + c.sense + " #\n"),
                  std::string::npos);
    }
}

// Records of kinds derived from the ones this layer reads (a tolerant vertex, edge and coedge of
// the cube, and a vertex derived twice) restore as those kinds, with what the derived kind adds:
// the tolerances and the coedges' ranges; a derived kind of an unknown one stays unknown. The
// same from the SAT text and from its SAB; saving writes the records back as they came.
TEST(KxacisRestore, DerivedKindsRestoreAsTheKindTheyDeriveFrom)
{
    KxacisCUBEsat cube;
    cube.tolerant = true;
    const std::string text = cube.Text();
    KxacisDOC fromText;
    ASSERT_TRUE(KxAcisRestoreSat(fromText, text)) << Notes(fromText);
    const std::string sab = KxAcisSaveSab(fromText);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {{"SAT", text}, {"SAB", sab}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxacisDOC doc;
        ASSERT_TRUE(KxAcisRestore(doc, c.bytes)) << Notes(doc);
        EXPECT_EQ(Notes(doc), "");
        EXPECT_EQ(CountKind(doc, KxacisKIND::Unknown), 0u);
        ASSERT_EQ(doc.top.size(), 1u);
        EXPECT_EQ(KxAcisGetFaces(doc, doc.top[0]).size(), 6u);
        size_t tvertices = 0, tedges = 0, tcoedges = 0;
        for (size_t i = 0; i < doc.TableSize(); ++i) {
            KxacisENTITY* e = doc.At(i);
            if (auto* v = KxAcisAs<KxacisVERTEX>(e)) {
                EXPECT_EQ(v->derived, v->TypeName() == "tvertex-vertex");
                EXPECT_NEAR(v->Tolerance(), v->derived ? 1e-4 : 0.0, 1e-18);
                EXPECT_NE(KxAcisAs<KxacisPOINT>(v->point), nullptr);
                tvertices += v->derived;
            } else if (auto* ed = KxAcisAs<KxacisEDGE>(e)) {
                EXPECT_EQ(ed->derived, ed->TypeName() == "tedge-edge");
                EXPECT_NEAR(ed->Tolerance(), ed->derived ? 2e-4 : 0.0, 1e-18);
                EXPECT_NE(KxAcisAs<KxacisVERTEX>(ed->start), nullptr);
                EXPECT_NE(KxAcisAs<KxacisVERTEX>(ed->end), nullptr);
                EXPECT_EQ(ed->derived, ed->start == doc.At(51)) << "the tolerant edges meet at the origin";
                tedges += ed->derived;
            } else if (auto* ce = KxAcisAs<KxacisCOEDGE>(e)) {
                EXPECT_EQ(ce->derived, ce->TypeName() == "tcoedge-coedge");
                double t0 = 0, t1 = 0;
                EXPECT_EQ(ce->OwnRange(t0, t1), ce->derived);
                if (ce->derived) {
                    EXPECT_EQ(t0, ce->reversed ? -10.0 : 0.0);
                    EXPECT_EQ(t1, ce->reversed ? 0.0 : 10.0);
                }
                EXPECT_EQ(ce->OwnCurve(), nullptr);
                EXPECT_NE(KxAcisAs<KxacisLOOP>(ce->owner), nullptr);
                tcoedges += ce->derived;
            }
        }
        EXPECT_EQ(tvertices, 1u);
        EXPECT_EQ(tedges, 3u);
        EXPECT_EQ(tcoedges, 6u);
        EXPECT_EQ(KxAcisSaveSat(doc), KxAcisSaveSat(fromText));
        EXPECT_EQ(KxAcisSaveSab(doc), sab);
    }
    const std::string saved = KxAcisSaveSat(fromText);
    EXPECT_NE(saved.find("\ntvertex-vertex $-1 -1 $-1 $39 $59 1e-04 #\n"), std::string::npos) << saved;

    // Twice derived, and derived from a kind this layer does not know.
    const std::string more = "700 0 1 0\n4 Test 8 ACIS 7.0 4 date\n1 1e-06 1e-10\n"
                             "xvertex-tvertex-vertex $-1 -1 $-1 $-1 $2 0.5 #\n"
                             "xcurve-helix-curve $-1 -1 $-1 1 2 3 #\n"
                             "point $-1 -1 $-1 1 2 3 #\nEnd-of-ACIS-data\n";
    KxacisDOC doc;
    ASSERT_TRUE(KxAcisRestoreSat(doc, more)) << Notes(doc);
    auto* v = KxAcisAs<KxacisVERTEX>(doc.At(0));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Tolerance(), 0.5);
    EXPECT_NE(KxAcisAs<KxacisPOINT>(v->point), nullptr);
    EXPECT_EQ(doc.At(1)->Kind(), KxacisKIND::Unknown);
    EXPECT_EQ(Notes(doc), "1: records of type \"xcurve-helix-curve\" are kept but not read\n");
}
