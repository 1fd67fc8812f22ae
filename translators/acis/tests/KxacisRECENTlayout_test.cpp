// Spline faces and intcurves as later writers save them (numbered subtypes, law intcurves), and
// loops whose coedges do not close: small files written here, each case a row.
#include "translators/acis/KxacisREAD.h"
#include "app/KxfileTYPES.h"
#include "foundation/Kxtolerances.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "import/KxdbIMPORT.h"
#include "kernel/KxacisAPI.h"
#include "kernel/KxacisDOC.h"
#include "model/KxdbBREP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/KxtopoWALK.h"
#include "platform/KxwideTEXT.h"
#include "platform/tests/KxcorpusDIR.h"
#include "translators/acis/tests/KxacisAREA.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr const char* kHead = "2600 0 1 0\n"
                              "14 Quorlin tests 12 ACIS 31.0 NT 24 Mon Sep 16 15:14:53 2024\n"
                              "1 9.9999999999999995e-07 1e-10\n";

// The edge from (1,1,0) to (0,1,0) on an exact intcurve of the given subtype that names the
// face's surface by its number. A law intcurve keeps its law text and sub-curves after the data.
std::string IntcurveRecord(const std::string& subtype)
{
    const std::string after =
        subtype == "lawintcur"
            ? "0 null_surface null_surface nullbs nullbs -1 -1 I I 0 1 0.5 0 -1 none F "
              "@24 MULTI_CUR(CUR(EDGE1)) 1 @4 EDGE intcurve forward { exactcur 2 full "
              "nubs 1 open 2 0 1 1 1 1 1 0 0 1 0 0 null_surface null_surface nullbs "
              "nullbs -1 -1 I I 0 0 0 -1 none F F 1 F 0 } F 0 F 1 "
            : "0 spline forward { ref 0 } I I I I null_surface nullbs nullbs -1 -1 I I 0 0 "
              "0 -1 none F F 1 F 0 ";
    return "intcurve-curve $-1 -1 -1 $-1 forward { " + subtype +
           " 1 full nubs 1 open 2\n"
           "\t0 1 1 1\n"
           "\t1 1 0\n"
           "\t0 1 0\n\t" +
           after + "} I I #\n";
}

struct SQUAREcase {
    const char* what;
    std::string intcurve = "exactcur"; // the subtype of the top edge's curve
    std::string c2Next = "$9";         // the third coedge's next: "$6" skips the fourth
    std::string c3Next = "$6";         // the fourth coedge's next
    std::string e2Curve = "$25";       // the top edge's curve
};

// A unit square in z = 0 as a spline face of the later layout: its surface is subtype 0, the
// top edge's intcurve subtype 1 (and 2 within a law intcurve); the first coedge has a pcurve,
// numbered next, that names the surface again.
std::string Square(const SQUAREcase& c)
{
    return std::string(kHead) +
           "-0 body $-1 -1 -1 $-1 $1 $-1 $-1 F #\n"
           "-1 lump $-1 -1 -1 $-1 $-1 $2 $0 F #\n"
           "-2 shell $-1 -1 -1 $-1 $-1 $-1 $3 $-1 $1 F #\n"
           "-3 face $-1 -1 -1 $-1 $-1 $4 $2 $-1 $5 forward double out F F #\n"
           "-4 loop $-1 -1 -1 $-1 $-1 $6 $3 F unknown #\n"
           "-5 spline-surface $-1 -1 -1 $-1 forward { exactsur 0 full nubs 1 1 open open none none 2 2\n"
           "\t0 1 1 1\n\t0 1 1 1\n"
           "\t0 0 0\n\t1 0 0\n\t0 1 0\n\t1 1 0\n"
           "\t0\n\t0\n\t0\n\t0\n\t0\n\t0\n\t0\n"
           "\tF 1 F 0 F 1 F 0 } I I I I #\n"
           "-6 coedge $-1 -1 -1 $-1 $7 $9 $-1 $10 forward $4 $26 #\n"
           "-7 coedge $-1 -1 -1 $-1 $8 $6 $-1 $11 forward $4 $-1 #\n"
           "-8 coedge $-1 -1 -1 $-1 " +
           c.c2Next +
           " $7 $-1 $12 forward $4 $-1 #\n"
           "-9 coedge $-1 -1 -1 $-1 " +
           c.c3Next +
           " $8 $-1 $13 forward $4 $-1 #\n"
           "-10 edge $-1 -1 -1 $-1 $14 0 $15 1 $6 $22 forward @7 unknown F #\n"
           "-11 edge $-1 -1 -1 $-1 $15 0 $16 1 $7 $23 forward @7 unknown F #\n"
           "-12 edge $-1 -1 -1 $-1 $16 0 $17 1 $8 " +
           c.e2Curve +
           " forward @7 unknown F #\n"
           "-13 edge $-1 -1 -1 $-1 $17 0 $14 1 $9 $24 forward @7 unknown F #\n"
           "-14 vertex $-1 -1 -1 $-1 $10 $18 #\n"
           "-15 vertex $-1 -1 -1 $-1 $11 $19 #\n"
           "-16 vertex $-1 -1 -1 $-1 $12 $20 #\n"
           "-17 vertex $-1 -1 -1 $-1 $13 $21 #\n"
           "-18 point $-1 -1 -1 $-1 0 0 0 #\n"
           "-19 point $-1 -1 -1 $-1 1 0 0 #\n"
           "-20 point $-1 -1 -1 $-1 1 1 0 #\n"
           "-21 point $-1 -1 -1 $-1 0 1 0 #\n"
           "-22 straight-curve $-1 -1 -1 $-1 0 0 0 1 0 0 I I #\n"
           "-23 straight-curve $-1 -1 -1 $-1 1 0 0 0 1 0 I I #\n"
           "-24 straight-curve $-1 -1 -1 $-1 0 1 0 0 -1 0 I I #\n"
           "-25 " +
           IntcurveRecord(c.intcurve) + "-26 pcurve $-1 -1 -1 $-1 0 forward { exppc " +
           std::string(c.intcurve == "lawintcur" ? "3" : "2") +
           " nubs 1 open 2\n"
           "\t0 1 1 1\n\t0 0\n\t1 0\n\t0\n\t-1\n"
           "\tspline forward { ref 0 } I I I I\n\t} 0 0 #\n"
           "End-of-ACIS-data\n";
}

} // namespace

// The restore reads the numbers after the subtypes' names, shares "{ ref n }" by them, takes the
// B-spline of a law intcurve and saves the file as it came.
TEST(AcisRecentLayout, NumberedSubtypesRestoreAndSaveAsTheyCame)
{
    for (const char* subtype : {"exactcur", "lawintcur"}) {
        SCOPED_TRACE(subtype);
        SQUAREcase c{"square"};
        c.intcurve = subtype;
        KxacisDOC doc;
        ASSERT_TRUE(KxAcisRestoreSat(doc, Square(c)));
        EXPECT_TRUE(doc.notes.empty()) << doc.notes.front().text;
        KxacisFACE* face = KxAcisGetFaces(doc, doc.top[0]).front();
        auto* spline = KxAcisAs<KxacisSPLINE>(face->surface);
        ASSERT_NE(spline, nullptr);
        ASSERT_NE(spline->Bspline(), nullptr);
        EXPECT_TRUE(spline->sub->numbered);
        EXPECT_EQ(spline->Bspline()->countU, 2);
        auto* ic = KxAcisAs<KxacisINTCURVE>(doc.At(25));
        ASSERT_NE(ic, nullptr);
        ASSERT_NE(ic->Bspline(), nullptr);
        EXPECT_EQ(ic->Bspline()->dim, 3);
        auto* pc = KxAcisAs<KxacisPCURVE>(doc.At(26));
        ASSERT_NE(pc, nullptr);
        ASSERT_NE(pc->Bspline(), nullptr);
        EXPECT_EQ(pc->Bspline()->dim, 2);
        // Saved again, the subtypes carry their numbers, and a second save gives the same text.
        const std::string sat = KxAcisSaveSat(doc);
        EXPECT_NE(sat.find("exactsur 0 full"), std::string::npos);
        EXPECT_NE(sat.find(std::string(subtype) + " 1 full"), std::string::npos);
        KxacisDOC again;
        ASSERT_TRUE(KxAcisRestoreSat(again, sat));
        EXPECT_EQ(KxAcisSaveSat(again), sat);
        KxacisDOC binary;
        ASSERT_TRUE(KxAcisRestore(binary, KxAcisSaveSab(doc)));
        ASSERT_NE(KxAcisAs<KxacisINTCURVE>(binary.At(25))->Bspline(), nullptr);
    }
}

// The square as the reader makes it: one face of area 1 whose top edge follows its intcurve, or
// no face, with a warning naming the loop, when the loop does not close.
TEST(AcisRecentLayout, SplineFacesAndLoopsThatDoNotClose)
{
    const struct {
        SQUAREcase square;
        int faces;
        const char* where; // the check item's place ("": none)
        const char* says;  // a part of its text
    } cases[] = {
        {{"exact intcurve"}, 1, "", ""},
        {{"law intcurve", "lawintcur"}, 1, "", ""},
        {{"a coedge skipped", "exactcur", "$6"}, 0, "ACIS record 4", "do not close after coedge record 8"},
        {{"a ring that stops", "exactcur", "$9", "$-1"},
         0,
         "ACIS record 4",
         "do not close after coedge record 9"},
        {{"an edge without a curve", "exactcur", "$9", "$6", "$-1"},
         0,
         "ACIS record 3",
         "the loop (record 4) does not close without edge record 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.square.what);
        KxdbMODEL model(KxDefaultTypeNames());
        std::vector<KxrPTR<KxdbTOPent>> out;
        KxacisIMPORTinfo info;
        ASSERT_TRUE(KxAcisReadBytes(KxGlobalIoContext(), model, Square(c.square), out, info));
        int faces = 0;
        for (const auto& e : out)
            if (e->TypeCode() == 11)
                faces += static_cast<KxdbBODY*>(e.get())->FaceCount();
        EXPECT_EQ(faces, c.faces);
        if (!*c.where) {
            EXPECT_EQ(info.io.status, KxioSTATUS::Whole);
            for (const KxioCHECK& k : info.io.checks)
                ADD_FAILURE() << KxU16ToUtf8(k.where) << ": " << KxU16ToUtf8(k.what);
            ASSERT_EQ(out.size(), 1u);
            // Prepared as the program merges what it read.
            std::vector<KxrPTR<KxdbTOPent>> shown;
            EXPECT_EQ(KxMergeImportedEnts(model, out, shown, false, KxFT_ACIS, KxGetTolerances()), 0);
            auto* body = static_cast<KxdbBODY*>(out[0].get());
            EXPECT_NEAR(KxAcisTestArea(out), 1.0, 1e-6);
            // The top edge runs from (1,1,0) to (0,1,0) through (0.5,1,0).
            bool top = false;
            KxtopoWALK walk(*body);
            while (KxdbEDGE* e = walk.NextEdge()) {
                const KxgeomBSPLcrv* crv = e->Crv();
                double p[3];
                crv->EvalDerivs(0.5 * (crv->RangeStart() + crv->RangeEnd()), 0, p, false, false);
                top = top ||
                      (std::fabs(p[0] - 0.5) < 1e-9 && std::fabs(p[1] - 1) < 1e-9 && std::fabs(p[2]) < 1e-9);
            }
            EXPECT_TRUE(top);
            continue;
        }
        // Not whole: the check item names the record and the face is left out.
        EXPECT_EQ(info.io.status, KxioSTATUS::WholeWithWarnings);
        EXPECT_TRUE(std::any_of(info.io.checks.begin(), info.io.checks.end(), [&](const KxioCHECK& k) {
            return k.where == KxUtf8ToU16(c.where) && KxU16ToUtf8(k.what).find(c.says) != std::string::npos;
        }));
    }
}

// The files of later writers restore without a note and save again as they restored, SAT and
// SAB; numbered subtypes stay numbered.
TEST(AcisRecentLayout, TheirFilesSaveAsTheyRestore)
{
    KX_REQUIRE_CORPUS("sat");
    const struct {
        const char* file;
        bool numbered;
    } cases[] = {
        {"sat/adapy_hullskin_face_0.sat", true},
        {"sat/adapy_plate_2_curved_complex.sat", true},
        {"sat/adapy_3_plates_ellipse.sat", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::ifstream in(KxCorpusPath(c.file), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        KxacisDOC doc;
        ASSERT_TRUE(KxAcisRestoreSat(doc, bytes));
        for (const KxacisNOTE& n : doc.notes)
            ADD_FAILURE() << n.record << ": " << n.text;
        for (KxacisEDGE* e : KxAcisGetEdges(doc, doc.top[0]))
            if (auto* ic = KxAcisAs<KxacisINTCURVE>(e->curve))
                EXPECT_NE(ic->Bspline(), nullptr) << "record " << doc.SlotOf(e);
        const std::string sat = KxAcisSaveSat(doc);
        EXPECT_EQ(sat.find("exactsur 0 full") != std::string::npos, c.numbered);
        KxacisDOC again;
        ASSERT_TRUE(KxAcisRestoreSat(again, sat));
        EXPECT_EQ(KxAcisSaveSat(again), sat);
        KxacisDOC binary;
        ASSERT_TRUE(KxAcisRestore(binary, KxAcisSaveSab(doc)));
        binary.header.sequenceNumbers = doc.header.sequenceNumbers;
        EXPECT_EQ(KxAcisSaveSat(binary), sat);
    }
}
