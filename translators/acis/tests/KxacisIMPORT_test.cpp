// The ACIS import: the corpus files as the program reads and merges them, and small files that
// pin the curve directions, names and the summary.
#include "translators/acis/KxacisREAD.h"
#include "app/KxfileTYPES.h"
#include "app/KxpendingNAMES.h"
#include "app/KxtransOPTIONS.h"
#include "foundation/KxgeomBOX.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "import/KxdbIMPORT.h"
#include "measure/KxfaceINTEG.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbINSTANCE.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/Kxlayer.h"
#include "model/KxtopoWALK.h"
#include "platform/KxwideTEXT.h"
#include "kernel/KxacisAPI.h"
#include "kernel/KxacisDOC.h"
#include "kernel/tests/KxacisCUBEsat.h"
#include "platform/tests/KxcorpusDIR.h"
#include "translators/acis/tests/KxacisAREA.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

struct KxacisREAD {
    std::unique_ptr<KxdbMODEL> model = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
    std::vector<KxrPTR<KxdbTOPent>> top;
    int32_t removed = 0;
    int facesMade = 0;     // faces of the bodies as the conversion made them
    int facesPrepared = 0; // and after the merge's preparation
    bool ok = false;
    KxioSTATUS status = KxioSTATUS::Whole; // how the read went
    std::vector<KxioCHECK> checks;
};

// The file read and merged as the program does it.
KxacisREAD ReadFile(const std::string& relative, const KxlenUNIT* modelUnit = nullptr)
{
    KxacisREAD r;
    if (modelUnit)
        r.model->SetUnit(*modelUnit);
    KxreadRESULT read;
    r.ok = KxReadGaveModelP(
        KxAcisReadFile(KxGlobalIoContext(), *r.model, KxUtf8ToU16(KxCorpusPath(relative).string()), read));
    r.status = read.io.status;
    r.checks = read.io.checks;
    for (const auto& e : read.newEnts)
        if (e->TypeCode() == 11)
            r.facesMade += static_cast<KxdbBODY*>(e.get())->FaceCount();
    std::vector<KxrPTR<KxdbTOPent>> shown;
    r.removed = KxMergeImportedEnts(*r.model, read.newEnts, shown, false, KxFT_ACIS, KxGetTolerances());
    r.top = read.newEnts;
    for (const auto& e : r.top)
        if (e->TypeCode() == 11)
            r.facesPrepared += static_cast<KxdbBODY*>(e.get())->FaceCount();
    return r;
}

KxacisREAD ReadText(const std::string& text, KxacisIMPORTinfo& info)
{
    KxacisREAD r;
    r.ok = KxAcisReadBytes(KxGlobalIoContext(), *r.model, text, r.top, info);
    return r;
}

std::vector<KxdbBODY*> BodiesOf(const std::vector<KxrPTR<KxdbTOPent>>& top)
{
    std::vector<KxdbBODY*> out;
    for (const auto& e : top)
        if (e->TypeCode() == 11)
            out.push_back(static_cast<KxdbBODY*>(e.get()));
    return out;
}

TEST(AcisImportCorpus, BodiesComeOutAsTheFilesHoldThem)
{
    KX_REQUIRE_CORPUS("sat");
    const struct {
        const char* file;
        int solids;  // closed bodies without free edges
        int sheets;  // open bodies
        int faces;   // faces of all bodies, as converted and as prepared (no seam cuts a face)
        int curves;  // free curves (wire edges)
        double side; // largest side of the box of everything, in the model's unit
        // What is short of the whole model today (nullptr: the file reads whole); then the row
        // holds what the file gives today, and whether it reads at all.
        const char* partial = nullptr;
        bool reads = true;
        // The volume of the solids (0: not checked), against the plausible figure: the exact
        // one of a cube, else Open CASCADE's of a STEP export of ours.
        double volume = 0;
        // The exact area of the faces (0: not compared), within 1 %, and how the read went.
        double area = 0;
        KxioSTATUS status = KxioSTATUS::Whole;
        bool checkStatus = false;
    } cases[] = {
        {"inventorloader_Dice.sat", 1, 0, 47, 0, 100},
        {"ansys_implant_rod.sat", 1, 0, 3, 0, 100},
        {"adapy_flat_plate_abaqus_1x1.sat", 0, 1, 1, 0, 1},
        {"adapy_curved_plate.sat", 0, 1, 1, 0, 0},
        {"adapy_single_beam_sesam.sat", 0, 0, 0, 1, 1000}, // a file of metres
        // The files below came later: what they hold whole is in the corpus README.
        {"cadex_transmissionhousing1.sat", 1, 0, 108, 0, 50.94, nullptr, true, 23286.7}, // save 4.0
        {"cubitcalculix_knuckle.sat", 1, 0, 23, 0, 64.95, nullptr, true, 11973.5},       // save 5.0
        {"ezdxf_cube777.sat", 1, 0, 6, 0, 777, nullptr, true, 777.0 * 777 * 777},        // "@" strings
        // Numbered subtypes of later writers; the areas of the STEP twins (Open CASCADE).
        {"adapy_hullskin_face_0.sat", 0, 1, 1, 0, 0, nullptr, true, 0, 1.82036, KxioSTATUS::Whole, true},
        {"adapy_plate_2_curved_complex.sat", 0, 1, 1, 0, 0, nullptr, true, 0, 4.52240, KxioSTATUS::Whole,
         true},
        // Law intcurves, in metres: a plane of 3.33833 x 1.95 m, the face of the plate above and
        // a face of 3.33833 m along an arc of about 0.763 m: 13.578 m2 read into millimetres.
        {"adapy_3_plates_ellipse.sat", 0, 1, 3, 0, 0, nullptr, true, 0, 13.578e6, KxioSTATUS::Whole, true},
        // Tolerant vertices, edges and coedges (tvertex, tedge, tcoedge records), read as the
        // vertices, edges and coedges they derive from, with nothing passed over.
        {"cubitcalculix_Door_Lock_Assembly.sat", 3, 0, 205, 0, 80, nullptr, true, 0, 0, KxioSTATUS::Whole,
         true},
    };
    for (const auto& entry : std::filesystem::directory_iterator(KxCorpusPath("sat"))) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(
            std::any_of(std::begin(cases), std::end(cases), [&](const auto& c) { return name == c.file; }))
            << name << " has no row in the table of corpus files";
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) +
                     (c.partial ? std::string(" (partial today: ") + c.partial + ")" : ""));
        const KxlenUNIT mm(KxlenUNIT::kMilli, KxlenUNIT::kMeters);
        KxacisREAD r = ReadFile(std::string("sat/") + c.file, &mm);
        if (c.partial && !c.reads) {
            EXPECT_FALSE(r.ok) << "it reads now";
            continue;
        }
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.removed, 0);
        int solids = 0, sheets = 0, curves = 0;
        KxgeomBOX box;
        for (const auto& e : r.top) {
            KxBoxMergeInto(box, e->GetBox(false, nullptr));
            if (e->TypeCode() == 11) {
                auto* b = static_cast<KxdbBODY*>(e.get());
                if (b->kind == KxdbBODY::kClosed && b->AllShellsClosedP() && !b->HasFreeEdgesP())
                    ++solids;
                else if (b->kind == KxdbBODY::kOpen)
                    ++sheets;
            } else {
                ++curves;
            }
            int32_t number = -1, node = -1;
            EXPECT_EQ(e->GetSourceTag(number, node), KxSourceAcis)
                << "every entity carries its source number";
        }
        EXPECT_EQ(solids, c.solids);
        EXPECT_EQ(sheets, c.sheets);
        EXPECT_EQ(r.facesMade, c.faces);
        EXPECT_EQ(r.facesPrepared, c.faces);
        EXPECT_EQ(curves, c.curves);
        if (c.side > 0)
            EXPECT_NEAR(box.MaxSide(), c.side, c.side * 0.15) << "the file's unit is applied";
        if (c.volume > 0) {
            double volume = 0;
            for (KxdbBODY* b : BodiesOf(r.top)) {
                std::vector<double> shells;
                ASSERT_TRUE(KxShellVolumes(*b, shells));
                for (double v : shells)
                    volume += v / 3;
            }
            EXPECT_NEAR(volume, c.volume, 0.002 * c.volume);
        }
        if (c.area > 0)
            EXPECT_NEAR(KxAcisTestArea(r.top), c.area, c.area * 0.01);
        if (c.checkStatus) {
            EXPECT_EQ(r.status, c.status) << KxU16ToUtf8(KxIoStatusText(r.status));
            for (const KxioCHECK& k : r.checks)
                ADD_FAILURE() << KxU16ToUtf8(k.where) << ": " << KxU16ToUtf8(k.what);
        }
    }
}

// The die's geometry is written in millimetres under a transform of 1/25.4 in a file of inches:
// baked, it is a die of 100 mm in a model of millimetres, and a model without a unit takes the
// file's inches.
TEST(AcisImportCorpus, DiceKeepsItsSizeThroughTransformAndUnit)
{
    KX_REQUIRE_CORPUS("sat/inventorloader_Dice.sat");
    const KxlenUNIT mm(KxlenUNIT::kMilli, KxlenUNIT::kMeters);
    for (const bool unitless : {false, true}) {
        SCOPED_TRACE(unitless ? "model without unit" : "model in millimetres");
        KxacisREAD r = ReadFile("sat/inventorloader_Dice.sat", unitless ? nullptr : &mm);
        KxgeomBOX box;
        for (const auto& e : r.top)
            KxBoxMergeInto(box, e->GetBox(false, nullptr));
        EXPECT_NEAR(box.MaxSide(), unitless ? 100 / 25.4 : 100.0, unitless ? 0.01 : 0.2);
        EXPECT_EQ(r.model->Unit().base, unitless ? KxlenUNIT::kInches : KxlenUNIT::kMeters);
    }
}

// The die: a cube of 100 mm with edges rounded at 5 mm and 21 spherical dimples of radius 20
// and depth 5: 90^3 + 6 90^2 5 + 3 pi 5^2 90 + 4/3 pi 5^3 - 21 pi 5^2 (3 20 - 5) / 3 mm^3. Every
// corner stays one face through the preparation.
TEST(AcisImportCorpus, DiceIsOneClosedSolidOfItsVolume)
{
    KX_REQUIRE_CORPUS("sat/inventorloader_Dice.sat");
    const KxlenUNIT mm(KxlenUNIT::kMilli, KxlenUNIT::kMeters);
    KxacisREAD r = ReadFile("sat/inventorloader_Dice.sat", &mm);
    ASSERT_TRUE(r.ok);
    const std::vector<KxdbBODY*> bodies = BodiesOf(r.top);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]->FaceCount(), 47);
    EXPECT_TRUE(bodies[0]->AllShellsClosedP());
    EXPECT_FALSE(bodies[0]->HasFreeEdgesP());
    std::vector<double> volumes;
    ASSERT_TRUE(KxShellVolumes(*bodies[0], volumes));
    ASSERT_EQ(volumes.size(), 1u);
    const double pi = std::numbers::pi;
    const double exact = 90.0 * 90 * 90 + 6.0 * 90 * 90 * 5 + 3 * pi * 25 * 90 + 4.0 / 3 * pi * 125 -
                         21 * pi * 25 * (60.0 - 5) / 3;
    EXPECT_NEAR(volumes[0] / 3, exact, 0.001 * exact);
}

// A cube of 10 in the record layouts of saves 4.0, 5.0 and 7.0 (the last also with its
// header's strings "@"-counted): one closed solid of 6 faces and 1000 mm^3 each time, with
// nothing passed over.
TEST(AcisImportLayouts, OlderSavesGiveTheSameSolid)
{
    const struct {
        int version;
        bool atHeader;
    } cases[] = {{400, false}, {500, false}, {700, false}, {700, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + (c.atHeader ? " with \"@\" strings" : ""));
        KxacisCUBEsat cube;
        cube.version = c.version;
        cube.atHeader = c.atHeader;
        KxacisIMPORTinfo info;
        KxacisREAD r = ReadText(cube.Text(), info);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(info.io.status, KxioSTATUS::Whole);
        EXPECT_TRUE(info.io.checks.empty());
        std::vector<KxrPTR<KxdbTOPent>> shown;
        EXPECT_EQ(KxMergeImportedEnts(*r.model, r.top, shown, false, KxFT_ACIS, KxGetTolerances()), 0);
        const std::vector<KxdbBODY*> bodies = BodiesOf(r.top);
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_EQ(bodies[0]->FaceCount(), 6);
        EXPECT_EQ(bodies[0]->kind, KxdbBODY::kClosed);
        EXPECT_TRUE(bodies[0]->AllShellsClosedP());
        EXPECT_FALSE(bodies[0]->HasFreeEdgesP());
        std::vector<double> volumes;
        ASSERT_TRUE(KxShellVolumes(*bodies[0], volumes));
        ASSERT_EQ(volumes.size(), 1u);
        EXPECT_NEAR(volumes[0] / 3, 1000, 0.001);
    }
}

// The cube with a tolerant corner (its vertex, three edges and six coedges are tvertex, tedge
// and tcoedge records; a loop starts at a tolerant coedge) is the same closed solid, as SAT and as
// SAB; a loop whose first coedge is a record the reader does not know leaves its face out with a
// warning that says so, never a face without its loop.
TEST(AcisImportLayouts, TolerantTopologyGivesTheSameSolid)
{
    KxacisCUBEsat cube;
    cube.tolerant = true;
    std::string unread = cube.Text();
    // Face 0's loop starts at coedge record 15, the sixteenth record.
    const size_t at = unread.find("tcoedge-coedge", unread.find("\nloop "));
    ASSERT_NE(at, std::string::npos);
    unread.replace(at, std::string("tcoedge-coedge").size(), "zcoedge");
    KxacisDOC text;
    ASSERT_TRUE(KxAcisRestoreSat(text, cube.Text()));
    const struct {
        const char* what;
        std::string bytes;
        int faces;
        const char* warning; // the first line the import warns with, or null for none
    } cases[] = {
        {"SAT", cube.Text(), 6, nullptr},
        {"SAB", KxAcisSaveSab(text), 6, nullptr},
        {"a loop of an unknown coedge", unread, 5,
         "ACIS record 9: the loop bounds nothing: it has no coedge; the face (record 3) is left out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxacisIMPORTinfo info;
        KxacisREAD r = ReadText(c.bytes, info);
        ASSERT_TRUE(r.ok);
        std::vector<KxrPTR<KxdbTOPent>> shown;
        EXPECT_EQ(KxMergeImportedEnts(*r.model, r.top, shown, false, KxFT_ACIS, KxGetTolerances()), 0);
        const std::vector<KxdbBODY*> bodies = BodiesOf(r.top);
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_EQ(bodies[0]->FaceCount(), c.faces);
        std::string checks;
        for (const KxioCHECK& k : info.io.checks)
            checks += KxU16ToUtf8(k.where) + ": " + KxU16ToUtf8(k.what) + "\n";
        if (!c.warning) {
            EXPECT_EQ(checks, "");
            EXPECT_EQ(info.io.status, KxioSTATUS::Whole);
            EXPECT_TRUE(bodies[0]->AllShellsClosedP());
            EXPECT_FALSE(bodies[0]->HasFreeEdgesP());
            std::vector<double> volumes;
            ASSERT_TRUE(KxShellVolumes(*bodies[0], volumes));
            ASSERT_EQ(volumes.size(), 1u);
            EXPECT_NEAR(volumes[0] / 3, 1000, 0.001);
        } else {
            EXPECT_NE(checks.find(c.warning), std::string::npos) << checks;
        }
    }
}

constexpr const char* kHead = "700 0 1 0\n"
                              "9 Test case 8 ACIS 7.0 24 Thu Jul 18 22:12:55 2002\n"
                              "1 9.999999999999999547e-07 1.000000000000000036e-10\n";

// A free edge on a quarter of the unit circle about z, from (1,0,0) to (0,1,0), once forward
// and once reversed (then its parameters run against the curve's: from -pi/2 to 0 it goes from
// (0,1,0) to (1,0,0)). The vertices name no edge, so that the edge stands at the top level.
std::string QuarterEdge(bool reversed)
{
    const std::string range = reversed ? "-1.5707963267948966 $2 0" : "0 $2 1.5707963267948966";
    return std::string(kHead) + "edge $-1 -1 $-1 $1 " + range + " $-1 $3 " +
           (reversed ? "reversed" : "forward") +
           " @7 unknown #\n"
           "vertex $-1 -1 $-1 $-1 $4 #\n"
           "vertex $-1 -1 $-1 $-1 $5 #\n"
           "ellipse-curve $-1 -1 $-1 0 0 0 0 0 1 1 0 0 1 I I #\n" +
           (reversed ? "point $-1 -1 $-1 0 1 0 #\npoint $-1 -1 $-1 1 0 0 #\n"
                     : "point $-1 -1 $-1 1 0 0 #\npoint $-1 -1 $-1 0 1 0 #\n") +
           "End-of-ACIS-data\n";
}

TEST(AcisImportCurves, EllipseArcsRunCounterClockwiseAboutTheirNormal)
{
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "forward");
        KxacisIMPORTinfo info;
        KxacisREAD r = ReadText(QuarterEdge(reversed), info);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.top.size(), 1u);
        auto* c = dynamic_cast<KxdbTOPbsplCRV*>(r.top[0].get());
        ASSERT_NE(c, nullptr);
        const KxgeomBSPLcrv& crv = *c->Crv();
        double p[3];
        crv.EvalDerivs(0.5 * (crv.RangeStart() + crv.RangeEnd()), 0, p, false, false);
        // The middle of the quarter in the first quadrant, not of the other three quarters.
        EXPECT_NEAR(p[0], std::sqrt(0.5), 1e-6);
        EXPECT_NEAR(p[1], std::sqrt(0.5), 1e-6);
        double s[3];
        crv.StartPt(s);
        EXPECT_NEAR(s[0], reversed ? 0.0 : 1.0, 1e-9);
        EXPECT_NEAR(s[1], reversed ? 1.0 : 0.0, 1e-9);
    }
}

TEST(AcisImportAttributes, PropertyKeysNeverBecomeNames)
{
    const struct {
        const char* key;
        const char* name; // what the entity is called
    } cases[] = {
        {"Kx_AGroup", ""},
        {"Kx_Layer", ""},
        {"Kx_Blanked", ""},
        {"m_frmEntityId", ""},
        {"Part7", "Part7"},
        {"Kx_Name", "wheel"},
        // Another system's name attribute names the entity by its text, not by its key.
        {"ATTRIB_XACIS_NAME", "wheel"},
        {"HKS_PART_NAME", "wheel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        KxacisDOC doc;
        KxacisENTITY* body = doc.Create("body");
        ASSERT_NE(body, nullptr);
        ASSERT_NE(KxAcisAddNamedStr(doc, body, c.key, "wheel"), nullptr);
        EXPECT_EQ(KxU16ToUtf8(KxAcisNameOf(doc, body)), c.name);
        // Beside another system's name attribute, that one names the entity whatever the order.
        ASSERT_NE(KxAcisAddNamedStr(doc, body, "Part9", "x"), nullptr);
        EXPECT_EQ(KxU16ToUtf8(KxAcisNameOf(doc, body)), std::string(c.name).empty() ? "Part9" : c.name);
    }
}

TEST(AcisImportSummary, CountsWhatTheFileHolds)
{
    KX_REQUIRE_CORPUS("sat/ansys_implant_rod.sat");
    KxacisREAD r;
    KxreadRESULT read;
    KxacisIMPORTinfo info;
    std::string bytes;
    {
        std::ifstream in(KxCorpusPath("sat/ansys_implant_rod.sat"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_TRUE(KxAcisReadBytes(KxGlobalIoContext(), *r.model, bytes, r.top, info));
    const auto& rows = info.summary.rows;
    EXPECT_EQ(rows[KxAcisRowBody].total, 1u);
    EXPECT_EQ(rows[KxAcisRowBody].topLevel, 1u);
    EXPECT_EQ(rows[KxAcisRowBody].converted, 1u);
    EXPECT_EQ(rows[KxAcisRowFace].total, 3u);
    EXPECT_EQ(rows[KxAcisRowFace].converted, 3u);
    EXPECT_EQ(rows[KxAcisRowPlane].total, 2u);
    EXPECT_EQ(rows[KxAcisRowCirCylinder].converted, 1u);
    const std::string text = info.summary.Text(u"rod.sat");
    EXPECT_NE(text.find("File: rod.sat Entity Processing Summary:"), std::string::npos);
    EXPECT_NE(text.find("CirCylinder                          1                0                1"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Sphere"), std::string::npos) << "rows without entities are not printed";
}

} // namespace

namespace
{

// The same file saved by the kernel as SAB converts to the same model.
TEST(AcisImportCorpus, SabGivesWhatSatGives)
{
    KX_REQUIRE_CORPUS("sat");
    for (const char* file : {"inventorloader_Dice.sat", "ansys_implant_rod.sat", "adapy_curved_plate.sat",
                             "adapy_single_beam_sesam.sat"}) {
        SCOPED_TRACE(file);
        std::ifstream in(KxCorpusPath(std::string("sat/") + file), std::ios::binary);
        const std::string sat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string sab;
        {
            KxacisDOC doc;
            ASSERT_TRUE(KxAcisRestoreSat(doc, sat));
            sab = KxAcisSaveSab(doc);
        }
        KxacisIMPORTinfo a, b;
        KxacisREAD fromSat = ReadText(sat, a);
        KxacisREAD fromSab = ReadText(sab, b);
        ASSERT_TRUE(fromSat.ok);
        ASSERT_TRUE(fromSab.ok);
        ASSERT_EQ(fromSat.top.size(), fromSab.top.size());
        for (int row = 0; row < KxAcisRowCount; ++row) {
            EXPECT_EQ(a.summary.rows[row].total, b.summary.rows[row].total) << row;
            EXPECT_EQ(a.summary.rows[row].converted, b.summary.rows[row].converted) << row;
        }
        for (size_t i = 0; i < fromSat.top.size(); ++i) {
            const KxgeomBOX p = fromSat.top[i]->GetBox(false, nullptr);
            const KxgeomBOX q = fromSab.top[i]->GetBox(false, nullptr);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(p.min[k], q.min[k], 1e-9);
                EXPECT_NEAR(p.max[k], q.max[k], 1e-9);
            }
        }
    }
}

// Every face a body's conversion makes carries its source number: the lump's base and its
// place, or the number the file gives it.
TEST(AcisImportNumbers, FacesAndBodiesCarryTheirSourceNumbers)
{
    KX_REQUIRE_CORPUS("sat/ansys_implant_rod.sat");
    std::ifstream in(KxCorpusPath("sat/ansys_implant_rod.sat"), std::ios::binary);
    const std::string sat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    KxacisIMPORTinfo info;
    KxacisREAD r = ReadText(sat, info);
    ASSERT_EQ(r.top.size(), 1u);
    int32_t number = -1, node = -1;
    EXPECT_EQ(r.top[0]->GetSourceTag(number, node), KxSourceAcis);
    EXPECT_EQ(number, 1) << "the first lump of the file's first body";
    std::vector<int32_t> faces;
    for (KxdbSHELL* s : KxBodyShells(*static_cast<KxdbBODY*>(r.top[0].get())))
        for (KxdbFACE* f : KxShellFaces(*s)) {
            f->GetSourceTag(number, node);
            faces.push_back(number);
        }
    EXPECT_EQ(faces, (std::vector<int32_t>{10001, 10002, 10003}));
}

} // namespace

namespace
{

// The program's own attributes on a body: its name, layers and blanked state reach the model
// body; none of their keys becomes a name.
TEST(AcisImportAttributes, BodyNameLayersAndBlanking)
{
    KX_REQUIRE_CORPUS("sat/adapy_flat_plate_abaqus_1x1.sat");
    std::ifstream in(KxCorpusPath("sat/adapy_flat_plate_abaqus_1x1.sat"), std::ios::binary);
    const std::string sat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        KxacisDOC doc;
        ASSERT_TRUE(KxAcisRestoreSat(doc, sat));
        auto* body = KxAcisAs<KxacisBODY>(doc.top.at(0));
        ASSERT_NE(body, nullptr);
        // Its own attributes come first in the chain, before the file's.
        for (KxacisATTRIB* a : KxAcisAttribs(doc, body))
            ASSERT_TRUE(KxAcisRemoveAttrib(doc, a));
        ASSERT_NE(KxAcisAddNamedStr(doc, body, "Kx_Layer", "L1"), nullptr);
        ASSERT_NE(KxAcisAddNamedStr(doc, body, "Kx_Layer", "L2"), nullptr);
        ASSERT_NE(KxAcisAddNamedInt(doc, body, "Kx_Blanked", 1), nullptr);
        if (named)
            ASSERT_NE(KxAcisAddNamedStr(doc, body, "Kx_Name", "plate"), nullptr);
        KxdbMODEL model(KxDefaultTypeNames());
        KxacisIMPORTinfo info;
        std::vector<KxrPTR<KxdbTOPent>> made;
        KxAcisImport(KxGlobalIoContext(), model, doc, made, info);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0]->BlankFlag(), true);
        for (const char16_t* layer : {u"L1", u"L2"}) {
            Kxlayer* l = model.GetLayer(layer);
            ASSERT_NE(l, nullptr);
            EXPECT_TRUE(l->MemberP(made[0].get()));
        }
        const std::u16string name = made[0]->FullName();
        EXPECT_EQ(name.find(u"Kx_"), std::u16string::npos) << KxU16ToUtf8(name);
        if (named)
            EXPECT_EQ(name.substr(0, 5), u"plate") << KxU16ToUtf8(name);
    }
}

} // namespace

namespace
{

// A SAT 7.0 file of flat polygon faces: one body, one lump, shells of faces given by their
// corners (counter-clockwise seen from outside), planes and straight edges; an edge of several
// faces is one edge with a coedge per face, its coedges partnered in a ring.
struct KxpolySAT {
    std::vector<std::array<double, 3>> pts;
    std::vector<std::vector<std::vector<int>>> shells; // shells of faces of corner indices
    std::string head = "700 0 1 0\n4 Test 8 ACIS 7.0 4 date\n1 1e-06 1e-10\n";

    std::string Text() const
    {
        std::map<int, std::string> rec;
        int next = 2;
        auto ref = [](int i) { return "$" + std::to_string(i); };
        std::map<int, int> vertexOf, pointOf;
        for (const auto& shell : shells)
            for (const auto& face : shell)
                for (int p : face)
                    if (!vertexOf.count(p)) {
                        vertexOf[p] = next++;
                        pointOf[p] = next++;
                    }
        struct EDGE {
            int index, curve, a, b;
            std::vector<int> coedges;
        };
        std::map<std::pair<int, int>, EDGE> edges;
        std::vector<int> shellIdx;
        for (size_t s = 0; s < shells.size(); ++s)
            shellIdx.push_back(next++);
        std::string shellText;
        for (size_t s = 0; s < shells.size(); ++s) {
            std::vector<int> faceIdx;
            for (size_t f = 0; f < shells[s].size(); ++f)
                faceIdx.push_back(next++);
            for (size_t f = 0; f < shells[s].size(); ++f) {
                const std::vector<int>& c = shells[s][f];
                const int loop = next++, plane = next++;
                std::vector<int> co;
                for (size_t k = 0; k < c.size(); ++k)
                    co.push_back(next++);
                for (size_t k = 0; k < c.size(); ++k) {
                    const int a = c[k], b = c[(k + 1) % c.size()];
                    const auto key = std::minmax(a, b);
                    auto it = edges.find(key);
                    if (it == edges.end()) {
                        EDGE e{next, next + 1, key.first, key.second, {}};
                        next += 2;
                        it = edges.emplace(key, e).first;
                    }
                    it->second.coedges.push_back(co[k]);
                    const bool forward = a == it->second.a;
                    rec[co[k]] = "coedge $-1 -1 $-1 " + ref(co[(k + 1) % c.size()]) + " " +
                                 ref(co[(k + c.size() - 1) % c.size()]) + " PARTNER " +
                                 ref(it->second.index) + (forward ? " forward " : " reversed ") + ref(loop) +
                                 " $-1 #";
                }
                const auto& p0 = pts[c[0]];
                const auto& p1 = pts[c[1]];
                double n[3] = {0, 0, 0};
                for (size_t k = 0; k < c.size(); ++k) {
                    const auto& p = pts[c[k]];
                    const auto& q = pts[c[(k + 1) % c.size()]];
                    n[0] += (p[1] - q[1]) * (p[2] + q[2]);
                    n[1] += (p[2] - q[2]) * (p[0] + q[0]);
                    n[2] += (p[0] - q[0]) * (p[1] + q[1]);
                }
                rec[faceIdx[f]] = "face $-1 -1 $-1 " +
                                  (f + 1 < faceIdx.size() ? ref(faceIdx[f + 1]) : "$-1") + " " + ref(loop) +
                                  " " + ref(shellIdx[s]) + " $-1 " + ref(plane) + " forward single #";
                rec[loop] = "loop $-1 -1 $-1 $-1 " + ref(co[0]) + " " + ref(faceIdx[f]) + " #";
                rec[plane] = "plane-surface $-1 -1 $-1 " + Nums(p0) + " " + Nums({n[0], n[1], n[2]}) + " " +
                             Nums({p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]}) + " forward_v I I I I #";
            }
            rec[shellIdx[s]] = "shell $-1 -1 $-1 " + (s + 1 < shells.size() ? ref(shellIdx[s + 1]) : "$-1") +
                               " $-1 " + (faceIdx.empty() ? "$-1" : ref(faceIdx[0])) + " $-1 $1 #";
        }
        for (auto& [key, e] : edges) {
            const auto& a = pts[e.a];
            const auto& b = pts[e.b];
            const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            rec[e.index] = "edge $-1 -1 $-1 " + ref(vertexOf[e.a]) + " 0 " + ref(vertexOf[e.b]) + " " +
                           std::to_string(len) + " " + ref(e.coedges[0]) + " " + ref(e.curve) +
                           " forward @7 unknown #";
            rec[e.curve] = "straight-curve $-1 -1 $-1 " + Nums(a) + " " +
                           Nums({d[0] / len, d[1] / len, d[2] / len}) + " I I #";
            for (size_t k = 0; k < e.coedges.size(); ++k) {
                std::string& r = rec[e.coedges[k]];
                const std::string partner =
                    e.coedges.size() < 2 ? "$-1" : ref(e.coedges[(k + 1) % e.coedges.size()]);
                r.replace(r.find("PARTNER"), 7, partner);
            }
        }
        for (auto& [p, v] : vertexOf) {
            int edge = -1;
            for (auto& [key, e] : edges)
                if (edge < 0 && (e.a == p || e.b == p))
                    edge = e.index;
            rec[v] = "vertex $-1 -1 $-1 " + ref(edge) + " " + ref(pointOf[p]) + " #";
            rec[pointOf[p]] = "point $-1 -1 $-1 " + Nums(pts[p]) + " #";
        }
        rec[0] = "body $-1 -1 $-1 $1 $-1 $-1 #";
        rec[1] = "lump $-1 -1 $-1 $-1 " + ref(shellIdx.empty() ? -1 : shellIdx[0]) + " $0 #";
        std::string text = head;
        for (int i = 0; i < next; ++i)
            text += rec.at(i) + "\n";
        return text + "End-of-ACIS-data\n";
    }

    static std::string Nums(const std::array<double, 3>& v)
    {
        std::string s;
        for (double x : v)
            s += (s.empty() ? "" : " ") + std::to_string(x);
        return s;
    }
};

// A tetrahedron's four faces on the corners from first on.
std::vector<std::vector<int>> Tetra(int first)
{
    const int a = first, b = first + 1, c = first + 2, d = first + 3;
    return {{a, c, b}, {a, b, d}, {b, c, d}, {c, a, d}};
}

// Three faces on one edge: the shell parts there before bodies are made (a pair of the faces
// and the third), so that no body keeps an edge of three faces.
TEST(AcisImportBodies, AShellPartsAtAnEdgeOfThreeFaces)
{
    KxpolySAT sat;
    sat.pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
    sat.shells = {{{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}};
    KxacisIMPORTinfo info;
    KxacisREAD r = ReadText(sat.Text(), info);
    ASSERT_TRUE(r.ok);
    const std::vector<KxdbBODY*> bodies = BodiesOf(r.top);
    ASSERT_EQ(bodies.size(), 2u);
    std::vector<int> faces;
    for (KxdbBODY* b : bodies) {
        EXPECT_EQ(b->kind, KxdbBODY::kOpen);
        faces.push_back(b->FaceCount());
        KxtopoWALK walk(*b);
        while (KxdbEDGEuse* eu = walk.NextEu()) {
            int uses = 0;
            for (KxdbEDGEuse* u = eu;;) {
                ++uses;
                u = u->GetPartner();
                if (!u || u == eu || uses > 3)
                    break;
            }
            EXPECT_LE(uses, 2) << "an edge of more than two faces is left";
        }
    }
    std::sort(faces.begin(), faces.end());
    EXPECT_EQ(faces, (std::vector<int>{1, 2}));
}

// AutoCAD's modeller keeps a solid in each shell of one body: each shell becomes a body there,
// while elsewhere a second closed shell is an inner shell of the first one's solid.
TEST(AcisImportBodies, AutoCadShellsBecomeBodiesOfTheirOwn)
{
    const struct {
        const char* head;
        size_t bodies;
    } cases[] = {
        {"700 0 1 0\n4 Test 8 ACIS 7.0 4 date\n1 1e-06 1e-10\n", 1},
        {"700 0 1 0\n16 Autodesk AutoCAD 19 ASM 219.0.0.5600 NT 4 date\n1 1e-06 1e-10\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        KxpolySAT sat;
        sat.head = c.head;
        sat.pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {5, 0, 1}};
        sat.shells = {Tetra(0), Tetra(4)};
        KxacisIMPORTinfo info;
        KxacisREAD r = ReadText(sat.Text(), info);
        ASSERT_TRUE(r.ok);
        const std::vector<KxdbBODY*> bodies = BodiesOf(r.top);
        ASSERT_EQ(bodies.size(), c.bodies);
        int shells = 0;
        for (KxdbBODY* b : bodies) {
            EXPECT_EQ(b->kind, KxdbBODY::kClosed);
            EXPECT_GT(b->ShellCount(), 0) << "no emptied body reaches the list";
            shells += b->ShellCount();
        }
        EXPECT_EQ(shells, 2);
    }
}

// A free edge whose vertices name it converts like one whose vertices name nothing.
TEST(AcisImportCurves, AFreeEdgeNamedByItsVerticesIsConverted)
{
    std::string text = QuarterEdge(false);
    for (size_t at = text.find("vertex $-1 -1 $-1 $-1"); at != std::string::npos;
         at = text.find("vertex $-1 -1 $-1 $-1", at))
        text.replace(at, 21, "vertex $-1 -1 $-1 $0");
    KxacisIMPORTinfo info;
    KxacisREAD r = ReadText(text, info);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.top.size(), 1u);
    EXPECT_NE(dynamic_cast<KxdbTOPbsplCRV*>(r.top[0].get()), nullptr);
}

// A unit square on a flat bilinear spline surface, bounded by four straight edges whose pcurves
// run along the sides of the parameter square; tolerant, its vertices, edges and coedges are
// tvertex, tedge and tcoedge records, the coedges with their own pcurves and ranges.
std::string PcurveSquare(bool tolerant = false)
{
    std::string s = "2400 0 1 0\n5 Tests 14 ACIS 24.0.1 NT 4 date\n1 1e-06 1e-10\n"
                    "body $-1 -1 -1 $-1 $1 $-1 $-1 F #\n"
                    "lump $-1 -1 -1 $-1 $-1 $2 $0 F #\n"
                    "shell $-1 -1 -1 $-1 $-1 $-1 $3 $-1 $1 F #\n"
                    "face $-1 -1 -1 $-1 $-1 $4 $2 $-1 $5 forward single F F #\n"
                    "loop $-1 -1 -1 $-1 $-1 $6 $3 F unknown #\n"
                    "spline-surface $-1 -1 -1 $-1 forward { exactsur full nubs 1 1 open open none none 2 2\n"
                    "0 1 1 1\n0 1 1 1\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 F 1 F 0 F 1 F 0 } I I I I #\n";
    const int corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    auto ref = [](int i) { return "$" + std::to_string(i); };
    for (int k = 0; k < 4; ++k) // coedges 6..9
        s += (tolerant ? "tcoedge-coedge" : "coedge") + std::string(" $-1 -1 -1 $-1 ") +
             ref(6 + (k + 1) % 4) + " " + ref(6 + (k + 3) % 4) + " $-1 " + ref(10 + k) + " forward $4 " +
             ref(26 + k) + (tolerant ? " 0 1" : "") + " #\n";
    for (int k = 0; k < 4; ++k) // edges 10..13
        s += (tolerant ? "tedge-edge" : "edge") + std::string(" $-1 -1 -1 $-1 ") + ref(14 + k) + " 0 " +
             ref(14 + (k + 1) % 4) + " 1 " + ref(6 + k) + " " + ref(22 + k) + " forward @7 unknown F" +
             (tolerant ? " 0.0002" : "") + " #\n";
    for (int k = 0; k < 4; ++k) // vertices 14..17
        s += (tolerant ? "tvertex-vertex" : "vertex") + std::string(" $-1 -1 -1 $-1 ") + ref(10 + k) + " " +
             ref(18 + k) + (tolerant ? " 0.0001" : "") + " #\n";
    for (int k = 0; k < 4; ++k) // points 18..21
        s += "point $-1 -1 -1 $-1 " + std::to_string(corner[k][0]) + " " + std::to_string(corner[k][1]) +
             " 0 #\n";
    for (int k = 0; k < 4; ++k) { // straight curves 22..25
        const int* a = corner[k];
        const int* b = corner[(k + 1) % 4];
        s += "straight-curve $-1 -1 -1 $-1 " + std::to_string(a[0]) + " " + std::to_string(a[1]) + " 0 " +
             std::to_string(b[0] - a[0]) + " " + std::to_string(b[1] - a[1]) + " 0 I I #\n";
    }
    for (int k = 0; k < 4; ++k) { // pcurves 26..29
        const int* a = corner[k];
        const int* b = corner[(k + 1) % 4];
        s += "pcurve $-1 -1 -1 $-1 0 forward { exppc nubs 1 open 2\n0 1 1 1\n" + std::to_string(a[0]) + " " +
             std::to_string(a[1]) + "\n" + std::to_string(b[0]) + " " + std::to_string(b[1]) +
             "\n0\n-1\nspline forward { ref 0 } I I I I\n} 0 0 #\n";
    }
    return s + "End-of-ACIS-data\n";
}

// With "-use_psc" the uses of a spline face take the file's pcurves where they follow their
// edges on the surface at the edges' own parameters (the square's); the curved plate's straight
// pcurves of its arcs lie on them but run at another speed, and the loop is left to the
// preparation; without it none are taken.
TEST(AcisImportPcurves, UsePscTakesTheFilesPcurvesThatFollowTheirEdges)
{
    KX_REQUIRE_CORPUS("sat/adapy_curved_plate.sat");
    std::ifstream in(KxCorpusPath("sat/adapy_curved_plate.sat"), std::ios::binary);
    const std::string plate((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const struct {
        const char* what;
        std::string text;
        int32_t mode;
        bool taken;
    } cases[] = {
        {"square, -use_psc", PcurveSquare(), 2, true},
        {"square, -use_msc", PcurveSquare(), 1, false},
        {"tolerant square, -use_psc", PcurveSquare(true), 2, true},
        {"curved plate, -use_psc", plate, 2, false},
    };
    const int32_t saved = KxGetTransOptions().TrimPrimary;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxGetTransOptions().TrimPrimary = c.mode;
        KxacisIMPORTinfo info;
        KxacisREAD r = ReadText(c.text, info);
        ASSERT_TRUE(r.ok);
        const std::vector<KxdbBODY*> bodies = BodiesOf(r.top);
        ASSERT_EQ(bodies.size(), 1u);
        int uses = 0, withPcurves = 0;
        for (KxdbSHELL* s : KxBodyShells(*bodies[0]))
            for (KxdbFACE* f : KxShellFaces(*s)) {
                const KxgeomBSPLsrf& srf = *f->GetSurface();
                for (KxdbLOOP* l : KxFaceLoops(*f))
                    for (KxdbEDGEuse* eu : KxLoopUses(*l)) {
                        ++uses;
                        if (!eu->HasPcurvesP())
                            continue;
                        ++withPcurves;
                        const KxgeomBSPLcrv& crv = *eu->GetEdge()->Crv();
                        // Every point of the pcurve's image lies on the edge (nearest of a fine
                        // run of the edge's points), its ends on the use's ends.
                        std::vector<std::array<double, 3>> along;
                        for (int k = 0; k <= 2000; ++k) {
                            std::array<double, 3> q;
                            crv.EvalDerivs(crv.RangeStart() + k * (crv.RangeEnd() - crv.RangeStart()) / 2000,
                                           0, q.data(), false, false);
                            along.push_back(q);
                        }
                        for (const double s : {0.0, 0.3, 0.5, 0.8, 1.0}) {
                            const double a =
                                eu->PcurveStartParam() + s * (eu->PcurveEndParam() - eu->PcurveStartParam());
                            double uv[3], p[3];
                            eu->PcrvPoint(a, uv);
                            srf.EvalDerivs(uv[0], uv[1], 0, p, nullptr, false);
                            double nearest = HUGE_VAL;
                            for (const auto& q : along)
                                nearest =
                                    std::min(nearest, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
                            EXPECT_LT(nearest, 2e-3);
                            if (s == 0.0 || s == 1.0) {
                                const auto& end =
                                    (s == 0.0) == (eu->Sense() == 0) ? along.front() : along.back();
                                EXPECT_NEAR(std::hypot(p[0] - end[0], p[1] - end[1], p[2] - end[2]), 0.0,
                                            1e-6);
                            }
                        }
                    }
            }
        EXPECT_GT(uses, 0);
        EXPECT_EQ(withPcurves, c.taken ? uses : 0);
    }
    KxGetTransOptions().TrimPrimary = saved;
}

} // namespace

namespace
{

// The corpus bodies are named by their systems' name attributes' texts.
TEST(AcisImportCorpus, BodiesTakeTheNamesTheirSystemsGaveThem)
{
    KX_REQUIRE_CORPUS("sat");
    const struct {
        const char* file;
        const char16_t* name;
    } cases[] = {
        {"ansys_implant_rod.sat", u"rod"},
        {"adapy_flat_plate_abaqus_1x1.sat", u"Part-1"},
        {"adapy_curved_plate.sat", u"curved_plates"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        KxacisREAD r = ReadFile(std::string("sat/") + c.file);
        ASSERT_TRUE(r.ok);
        const std::vector<KxdbBODY*> bodies = BodiesOf(r.top);
        ASSERT_EQ(bodies.size(), 1u);
        const std::u16string name = bodies[0]->FullName();
        EXPECT_EQ(name.substr(0, std::u16string(c.name).size()), c.name) << KxU16ToUtf8(name);
    }
}

} // namespace

namespace
{

namespace fs = std::filesystem;

struct StatusCase {
    const char* what;
    std::string text;
    bool ok;                // the reader's answer
    KxioSTATUS status;      // the read's status
    size_t made;            // top-level entities made
    const char* checkWhere; // a check item's place (empty: none asked)
};

} // namespace

// The status of a read: whole, cut short when the file ends before its data does (what came
// before is kept), nothing converted when it held records and none became an entity; records
// passed over with a warning are check items.
TEST(AcisImportStatus, EachFileGetsTheStatusOfHowItWent)
{
    const std::string whole = QuarterEdge(false);
    const std::string records = whole.substr(0, whole.find("End-of-ACIS-data"));
    KxacisDOC source;
    ASSERT_TRUE(KxAcisRestoreSat(source, whole));
    const std::string sab = KxAcisSaveSab(source);
    const StatusCase cases[] = {
        {"whole", whole, true, KxioSTATUS::Whole, 1, ""},
        {"SAB whole", sab, true, KxioSTATUS::Whole, 1, ""},
        {"no end mark", records, true, KxioSTATUS::CutShort, 1, "ACIS file"},
        {"SAB cut after its last record", sab.substr(0, sab.size() - 17), true, KxioSTATUS::CutShort, 1, ""},
        {"cut inside the curve", whole.substr(0, whole.find("ellipse") + 20), false,
         KxioSTATUS::NothingConverted, 0, "ACIS record 3"},
        // Nothing of the file could be restored: the read fails.
        {"cut inside the header", whole.substr(0, 30), false, KxioSTATUS::Failed, 0, ""},
        {"records of a layout not read",
         "400 0 1 0\n4 Test 8 ACIS 4.0 4 date\n1 1e-06 1e-10\nbody $-1 #\n"
         "End-of-ACIS-data\n",
         false, KxioSTATUS::NothingConverted, 0, "ACIS record 0"},
    };
    const fs::path dir = fs::temp_directory_path() / ("qr_acis_status_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "status.sat";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        KxdbMODEL model(KxDefaultTypeNames());
        KxreadRESULT read;
        const KxioRESULT answer =
            KxAcisReadFile(KxGlobalIoContext(), model, KxUtf8ToU16(file.string()), read);
        EXPECT_EQ(KxReadGaveModelP(answer), c.ok);
        EXPECT_EQ(answer.status, c.status) << KxU16ToUtf8(KxIoStatusText(answer.status));
        EXPECT_EQ(read.newEnts.size(), c.made);
        if (*c.checkWhere)
            EXPECT_TRUE(std::any_of(answer.checks.begin(), answer.checks.end(), [&](const KxioCHECK& k) {
                return k.where == KxUtf8ToU16(c.checkWhere);
            }));
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
