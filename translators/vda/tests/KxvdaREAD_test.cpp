// The VDA-FS reader on small files: lines and fields, records of every keyword, what each
// becomes in the model, the checks of untrusted counts and the entity processing summary.
#include <gtest/gtest.h>

#include "app/KxpendingNAMES.h"
#include "app/KxprogMETER.h"
#include "app/KxtransOPTIONS.h"
#include "translators/vda/KxvdaMODEL.h"
#include "translators/vda/KxvdaLN.h"
#include "translators/vda/KxvdaREAD.h"
#include "foundation/KxlenUNIT.h"
#include "foundation/Kxtolerances.h"
#include "foundation/tests/KxtestSUPPORT.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "geometry/KxgeomBSPLsrf.h"
#include "model/KxdbBREP.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbGROUP.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "model/Kxlayer.h"
#include "model/KxtopoWALK.h"
#include "platform/KxwideTEXT.h"

#include <cmath>
#include <memory>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Lines padded to 72 columns with a sequence field in columns 73-80.
std::string Padded(const std::vector<std::string>& lines)
{
    std::string out;
    int n = 0;
    for (const std::string& l : lines) {
        char seq[16];
        std::snprintf(seq, sizeof seq, "%08d", ++n);
        std::string text = l;
        // The resize pads a short line and also cuts one longer than 72, so test records must fit
        // their columns. With the 8 digits and the newline a line takes 81 bytes, which
        // StatusOfTheRead relies on to cut a file at a known place.
        text.resize(72, ' ');
        out += text + seq + "\n";
    }
    return out;
}

std::string File(const std::vector<std::string>& records, bool end = true)
{
    std::vector<std::string> lines = {"TEST = HEADER / 1", "ANY HEADER TEXT"};
    lines.insert(lines.end(), records.begin(), records.end());
    if (end)
        lines.push_back("TEST = END");
    return Padded(lines);
}

// Gives each test an empty model set as the global one, with tolerances, progress meter and
// options at their defaults. Tests set options before calling Read, then look at result, the model
// and the message lines in pane.
class VdaRead : public KxmsgCAPTUREtest
{
  protected:
    void SetUp() override
    {
        KxmsgCAPTUREtest::SetUp();
        KxResetTolerances();
        KxResetProgMeter();
        KxResetTransOptions();
        KxResetModelHolder(holder.get());
    }
    void TearDown() override
    {
        // The holder is cleared while the model still exists; the member itself goes later, with
        // the fixture object.
        KxResetModelHolder(nullptr);
        KxResetTransOptions();
        KxmsgCAPTUREtest::TearDown();
    }
    // Replaces result but keeps the model and the pending names, so a second file in the same test
    // needs Fresh first, or its entities join those of the first.
    bool Read(const std::string& text)
    {
        std::istringstream in(text);
        result = {};
        return KxVdaReadStream(KxGlobalIoContext(), M(), in, u"t.vda", static_cast<int64_t>(text.size()),
                               names, result);
    }
    // Counts among the new top-level entities of the last read, not in the whole model: a surface
    // or curve taken up by a face does not show here.
    int Count(int32_t type) const
    {
        int n = 0;
        for (const auto& e : result.newEnts)
            n += e->TypeCode() == type ? 1 : 0;
        return n;
    }
    // The text must lie within a single message line; a phrase that runs over two lines is not
    // found.
    bool Said(std::u16string_view text) const
    {
        for (const auto& l : pane.lines)
            if (l.find(text) != std::u16string::npos)
                return true;
        return false;
    }
    std::string Lines() const
    {
        std::string s;
        for (const auto& l : pane.lines)
            s += KxU16ToUtf8(l) + "\n";
        return s;
    }

    // A new empty model for the next case of a table.
    void Fresh()
    {
        // The holder lets go of the old model before the assignment destroys it. Options and
        // message lines are left as they are, so a case that depends on them sets or clears them
        // itself.
        KxResetModelHolder(nullptr);
        holder = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
        KxResetModelHolder(holder.get());
        names = KxpendingNAMES();
        result = {};
    }
    KxdbMODEL& M() { return *holder; }

    std::unique_ptr<KxdbMODEL> holder = std::make_unique<KxdbMODEL>(KxDefaultTypeNames());
    KxpendingNAMES names;
    KxvdaREADresult result;
};

// ---- lines ----------------------------------------------------------------------------------

TEST(VdaLine, FieldsNumbersAndSequence)
{
    // The last real of the first line stands in column 72; the sequence field is no data.
    std::string first = "P1 = POINT / 1.5D+02, -2.5e-1,";
    // The text so far has 30 characters, so 72 - 30 - 3 = 39 blanks put the three characters of
    // 7.0 in columns 70 to 72. A reader that stopped a column early would lose the last digit, one
    // that went on would run into the sequence field.
    first += std::string(72 - first.size() - 3, ' ') + "7.0";
    std::istringstream in(Padded({first, "$$ a comment line", "   ", "  3.25 $ rest is comment"}));
    KxvdaLN ln(&in, nullptr);
    ln.ReadLine();
    EXPECT_EQ(ln.SequenceNumber(), 1);
    EXPECT_EQ(static_cast<int>(ln.Line().size()), 72);
    Kxstr w;
    ln.GetWord(w);
    EXPECT_EQ(std::string(w.View()), "P1");
    ASSERT_TRUE(ln.SkipTo('/'));
    double v = 0;
    const double want[] = {150.0, -0.25, 7.0, 3.25};
    for (double x : want) {
        ln.SkipComma();
        ASSERT_GT(ln.GetReal(v), 0) << x;
        EXPECT_DOUBLE_EQ(v, x);
    }
    // Blank data lines (a sequence field alone) are passed over.
    EXPECT_EQ(ln.SequenceNumber(), 4);
}

TEST(VdaLine, NumbersThatAreNoNumbers)
{
    // A field counts as a number when the whole of it is one: 1.5x must not be read as 1.5. 1e999
    // is well formed but too large for a double and is refused, while 2. without decimals is
    // accepted.
    struct Case {
        const char* text;
        bool read;
    } cases[] = {{"1.5x", false}, {"1e999", false}, {"abc", false}, {"-0.5", true}, {"2.", true}};
    for (const Case& c : cases) {
        std::istringstream in(std::string(c.text) + "\n");
        KxvdaLN ln(&in, nullptr);
        ln.ReadLine();
        double v = 0;
        EXPECT_EQ(ln.GetReal(v) > 0, c.read) << c.text;
    }
}

TEST(VdaLine, WrittenLinesHold80ColumnsAndTheirNumber)
{
    std::ostringstream out;
    KxvdaLN ln(nullptr, &out);
    // Thirty values do not fit into one line's data columns, so PutReal must break lines on its
    // own; WriteLine then puts out the last, partly filled one.
    for (int i = 0; i < 30; ++i)
        ln.PutReal(1.0 / 3.0);
    ln.WriteLine();
    std::istringstream back(out.str());
    std::string line;
    int n = 0;
    while (std::getline(back, line)) {
        ++n;
        ASSERT_EQ(line.size(), 80u) << line;
        EXPECT_EQ(std::stoi(line.substr(72)), n);
        // On a blank data field find_last_not_of gives npos, which is not below 72, so this checks
        // that no line was written with a sequence number alone.
        EXPECT_EQ(line.substr(0, 72).find_last_not_of(' ') < 72, true);
    }
    EXPECT_GT(n, 5);
}

TEST(VdaNames, HashModulusFollowsTheFileSize)
{
    // One bucket per 8000 bytes, at least 512: the table's chains stay short.
    KxvdaREADER small(KxGlobalIoContext(), u"a", 1000000), large(KxGlobalIoContext(), u"a", 10000000);
    // By that rule 1000000 bytes give 125 buckets, raised to 512, and 10000000 give 1250. The size
    // is what the constructor is told; the text read is the same small file for both, and a lookup
    // must find A1 and give null for A2 under either modulus.
    for (KxvdaREADER* r : {&small, &large}) {
        std::istringstream in(File({"A1 = POINT / 1, 2, 3"}));
        ASSERT_TRUE(r->ReadRecords(in));
        ASSERT_NE(r->FindEntity("A1"), nullptr);
        EXPECT_EQ(r->FindEntity("A2"), nullptr);
    }
}

// ---- records --------------------------------------------------------------------------------

TEST_F(VdaRead, PointsAndPointSets)
{
    KxGetTransOptions().VdaPsetNoGroup = 1;
    ASSERT_TRUE(Read(File({"P1 = POINT / 1, 2, 3", "S1 = PSET / 1, 4, 5, 6", "S2 = PSET / 2, 0, 0, 0,",
                           " 1, 1, 1", "M1 = MDI / 2, 0,0,0, 1,0,0, 5,0,0, 1,0,0"})))
        << Lines();
    // The second point is S1: a PSET of a single point becomes a point, as no curve can be laid
    // through it. The two curves come from S2 and from the MDI.
    EXPECT_EQ(Count(KxdbTypePoint), 2);
    EXPECT_EQ(Count(KxdbTypeCurve), 2);
    for (const auto& e : result.newEnts)
        if (e->TypeCode() == KxdbTypeCurve) {
            const KxgeomBSPLcrv* c = static_cast<KxdbTOPbsplCRV&>(*e).Crv();
            EXPECT_EQ(c->Degree(), 1);
            EXPECT_EQ(c->N(), 1); // one span: the MDI's vectors are dropped
        }
    EXPECT_EQ(result.counts[KxvdaPSETcode].inFile, 2u);
    EXPECT_EQ(result.counts[KxvdaMDIcode].converted, 1u);
    for (const auto& e : result.newEnts)
        if (e->FullName() == u"P1") {
            int32_t number = 0, node = 0;
            EXPECT_EQ(e->GetSourceTag(number, node), KxSourceVda);
            EXPECT_EQ(number, 3); // the record's sequence number
        }
}

TEST_F(VdaRead, PointSetsAsGroups)
{
    // With 0 a set of several points becomes separate points held in a group, where
    // PointsAndPointSets gets a curve through them.
    KxGetTransOptions().VdaPsetNoGroup = 0;
    ASSERT_TRUE(Read(File({"NAME = PSET / 3, 0,0,0, 1,0,0, 2,0,0"})));
    EXPECT_EQ(Count(KxdbTypePoint), 3);
    ASSERT_EQ(M().GetGroups().size(), 1u);
    const auto& g = static_cast<const KxdbGROUP&>(*M().GetGroups().front());
    EXPECT_EQ(g.FullName(), u"NAME");
    ASSERT_EQ(g.Members().Count(), 3);
    // Taken from the last point to the first, each named after the record and its index.
    EXPECT_EQ(static_cast<const KxdbTOPent*>(g.Members()[0])->FullName(), u"NAME2");
}

TEST_F(VdaRead, CircleWithEqualAnglesIsFull)
{
    // Centre, radius 2, the two axis directions, then start and end angle in degrees. A sweep from
    // 30 to 30 is taken as a full turn, so the curve must exist and begin and end at x = 2 cos 30
    // = 1.732.
    ASSERT_TRUE(Read(File({"C1 = CIRCLE / 0,0,0, 2, 1,0,0, 0,1,0, 30, 30"})));
    ASSERT_EQ(Count(KxdbTypeCurve), 1);
    const KxgeomBSPLcrv* c = static_cast<KxdbTOPbsplCRV&>(*result.newEnts.front()).Crv();
    double a[3], b[3];
    c->StartPt(a);
    c->EndPt(b);
    EXPECT_NEAR(std::hypot(a[0] - b[0], a[1] - b[1]), 0.0, 1e-9);
    EXPECT_NEAR(a[0], 2 * std::cos(std::numbers::pi / 6), 1e-9);
}

TEST_F(VdaRead, CurveSegmentsKeepTheirParameters)
{
    // Two straight segments (0,0,0)-(1,0,0)-(1,2,0) on [0, 1] and [1, 3]; a D exponent.
    ASSERT_TRUE(
        Read(File({"CV1 = CURVE / 2, 0., 1., 3.,", " 2, 0, 1, 0, 0, 0, 0,", " 2, 1, 0, 0, 2.0D0, 0, 0"})));
    ASSERT_EQ(Count(KxdbTypeCurve), 1);
    const KxgeomBSPLcrv* c = static_cast<KxdbTOPbsplCRV&>(*result.newEnts.front()).Crv();
    EXPECT_DOUBLE_EQ(c->RangeStart(), 0.0);
    EXPECT_DOUBLE_EQ(c->RangeEnd(), 3.0);
    double p[3];
    // Coefficients apply to a local parameter from 0 to 1 in each segment. The second segment
    // covers [1, 3], so t = 2 is the local value (2 - 1) / (3 - 1) = 0.5, and y = 2 * 0.5 = 1 at x
    // = 1.
    c->EvalDerivs(2.0, 0, p, false, false);
    ExpectVec(p, {1, 1, 0}, 1e-9);
}

TEST_F(VdaRead, DecreasingKnotsDropTheCurve)
{
    // The knots 0, 2, 1 make the second segment run backwards. The curve is dropped with a message
    // about the invalid knot sequence, but the read as a whole still succeeds.
    ASSERT_TRUE(
        Read(File({"CV1 = CURVE / 2, 0., 2., 1.,", " 2, 0, 1, 0, 0, 0, 0,", " 2, 1, 0, 0, 2, 0, 0"})));
    EXPECT_EQ(Count(KxdbTypeCurve), 0);
    EXPECT_TRUE(Said(u"無効なノット・シーケンス")) << Lines();
}

// Each coordinate has four coefficients in the order 1, s, t, st: 0, 10, 0, 0 gives x = 10 s and
// 0, 0, 10, 0 gives y = 10 t.
const std::vector<std::string> kPlane = {
    // A plane patch over [0, 10] x [0, 10]: x = 10 s, y = 10 t, z = 0 (orders 2 x 2).
    "SF1 = SURF / 1, 1, 0., 1., 0., 1.,", " 2, 2, 0, 10, 0, 0,", " 0, 0, 10, 0,", " 0, 0, 0, 0"};

// The square [2, 8] x [2, 8] as four CONS on SF1 (u, v in [0, 1]).
std::vector<std::string> SquareCons()
{
    // Each L curve is a side in model space and the K of the same number is that side in parameter
    // space, a tenth of the size because the plane is 10 wide: L1 runs x = 2 + 6 s at y = 2, K1
    // runs u = .2 + .6 s at v = .2. A side starts where the one before it ends, round through
    // (2,2), (8,2), (8,8) and (2,8), so the four close a loop.
    return {"L1 = CURVE / 1, 0., 1., 2, 2, 6, 2, 0, 0, 0",
            "L2 = CURVE / 1, 0., 1., 2, 8, 0, 2, 6, 0, 0",
            "L3 = CURVE / 1, 0., 1., 2, 8, -6, 8, 0, 0, 0",
            "L4 = CURVE / 1, 0., 1., 2, 2, 0, 8, -6, 0, 0",
            "K1 = CONS / SF1, L1, 0., 1., 1, 0., 1., 2, .2, .6, .2, 0",
            "K2 = CONS / SF1, L2, 0., 1., 1, 0., 1., 2, .8, 0, .2, .6",
            "K3 = CONS / SF1, L3, 0., 1., 1, 0., 1., 2, .8, -.6, .8, 0",
            "K4 = CONS / SF1, L4, 0., 1., 1, 0., 1., 2, .2, 0, .8, -.6"};
}

TEST_F(VdaRead, FaceWithConsIsOneTrimmedFace)
{
    // The structure built must be the same whichever boundary curves TrimPrimary prefers. The
    // option is set anew in each pass and Fresh supplies an empty model.
    for (int pref : {0, 1, 2}) {
        SCOPED_TRACE(pref);
        KxGetTransOptions().TrimPrimary = pref;
        std::vector<std::string> recs = kPlane;
        for (const std::string& r : SquareCons())
            recs.push_back(r);
        // One boundary of four CONS, each followed by the part of its parameter range that is
        // used, here the whole of it.
        recs.push_back("FC1 = FACE / SF1, 1, 4, K1, 0., 1., K2, 0., 1., K3, 0., 1., K4, 0., 1.");
        ASSERT_TRUE(Read(File(recs))) << Lines();
        // The surface and curves a face uses are no free entities.
        ASSERT_EQ(result.newEnts.size(), 1u) << Lines();
        ASSERT_EQ(result.newEnts.front()->TypeCode(), KxdbTypeBody);
        const auto& body = static_cast<const KxdbBODY&>(*result.newEnts.front());
        EXPECT_EQ(body.FullName(), u"FC1");
        const auto shells = KxBodyShells(body);
        ASSERT_EQ(shells.size(), 1u);
        const auto faces = KxShellFaces(*shells.front());
        ASSERT_EQ(faces.size(), 1u);
        const auto loops = KxFaceLoops(*faces.front());
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_EQ(KxLoopUses(*loops.front()).size(), 4u);
        EXPECT_EQ(result.counts[KxvdaFACEcode].converted, 1u);
        EXPECT_EQ(result.counts[KxvdaSURFcode].topLevel, 0u);
        Fresh();
    }
}

TEST_F(VdaRead, FreeConsGivesItsCutCurveAndTheSurfaceStaysFree)
{
    // L1 runs x = 8 s with s = t / 4 on [0, 4]. K1 takes the part from t = 1 to t = 3, so its own
    // curve starts at x = 8 * 1 / 4 = 2, which the check below expects.
    std::vector<std::string> recs = kPlane;
    recs.push_back("L1 = CURVE / 1, 0., 4., 2, 0, 8, 0, 0, 0, 0");
    recs.push_back("K1 = CONS / SF1, L1, 1., 3., 1, 0., 1., 2, 0, 1, 0, 0");
    recs.push_back("K2 = CONS / SF1, L1, 3., 1., 1, 0., 1., 2, 0, 1, 0, 0"); // s1 > s2: nothing
    ASSERT_TRUE(Read(File(recs)));
    // No FACE takes up SF1, and being named by a CONS does not make it a used surface, so it stays
    // an entity of its own.
    EXPECT_EQ(Count(KxdbTypeSurface), 1);
    ASSERT_EQ(Count(KxdbTypeCurve), 2); // the CURVE itself and K1's part of it
    for (const auto& e : result.newEnts)
        if (e->FullName() == u"K1") {
            const KxgeomBSPLcrv* c = static_cast<KxdbTOPbsplCRV&>(*e).Crv();
            double a[3];
            c->StartPt(a);
            ExpectVec(a, {2, 0, 0}, 1e-9);
        }
}

TEST_F(VdaRead, ConsWithoutModelCurveIsReported)
{
    std::vector<std::string> recs = kPlane;
    // NONE is the name of no record here, so the CONS has no curve in model space. The message
    // gives the name of the CONS, and the read still succeeds.
    recs.push_back("K1 = CONS / SF1, NONE, 0., 1., 1, 0., 1., 2, 0, 1, 0, 0");
    ASSERT_TRUE(Read(File(recs)));
    EXPECT_TRUE(Said(u"無効なモデル空間曲線。 (K1)")) << Lines();
}

TEST_F(VdaRead, GroupsAndSets)
{
    // P3 stands after ENDSET and so goes on no layer, and none is made for it. The group names
    // three elements, one of which does not exist; it is still made, with the two that were found.
    ASSERT_TRUE(Read(File({"LAY1 = BEGINSET", "P1 = POINT / 1, 2, 3", "P2 = POINT / 4, 5, 6", "LAY1 = ENDSET",
                           "P3 = POINT / 7, 8, 9", "G1 = GROUP / 3, P1, MISSING, P3"})));
    EXPECT_EQ(Count(KxdbTypePoint), 3);
    ASSERT_EQ(M().GetLayers().size(), 1u);
    EXPECT_EQ(M().GetLayers().front()->Name(), u"LAY1");
    EXPECT_EQ(M().GetLayers().front()->Members().size(), 2u);
    ASSERT_EQ(M().GetGroups().size(), 1u);
    EXPECT_EQ(static_cast<const KxdbGROUP&>(*M().GetGroups().front()).Members().Count(), 2);
}

TEST_F(VdaRead, GroupsNamingGroupsCloseNoRing)
{
    // G1 names G2 before that record appears, and G2 names back G1 and itself; taking up all these
    // members would make a group contain itself. Both groups are still made, and a message tells
    // that a member was left out.
    ASSERT_TRUE(Read(File({"P1 = POINT / 1, 2, 3", "G1 = GROUP / 2, G2, P1", "G2 = GROUP / 2, G1, G2"})));
    EXPECT_EQ(M().GetGroups().size(), 2u);
    EXPECT_TRUE(Said(u"left out")) << Lines();
}

TEST_F(VdaRead, DuplicateNamesResolveToTheFirstRecord)
{
    // Both points are made in spite of the shared name; the name alone is settled, in favour of
    // the first. The member's x of 1.0 rather than 4.0 shows which record the group got.
    ASSERT_TRUE(Read(File({"P1 = POINT / 1, 2, 3", "P1 = POINT / 4, 5, 6", "G1 = GROUP / 1, P1"})));
    EXPECT_TRUE(Said(u"エンティティP1は既にファイル中にあります")) << Lines();
    EXPECT_EQ(Count(KxdbTypePoint), 2);
    const auto& g = static_cast<const KxdbGROUP&>(*M().GetGroups().front());
    ASSERT_EQ(g.Members().Count(), 1);
    EXPECT_DOUBLE_EQ(static_cast<const KxdbTOPpt*>(g.Members()[0])->Pt()[0], 1.0);
}

TEST_F(VdaRead, RefusedRecordsAreLeftOutAndReadingGoesOn)
{
    // Each refused record names its line; the point after it is read.
    struct Case {
        const char* name;
        std::vector<std::string> records;
    } cases[] = {
        {"zero points", {"S1 = PSET / 0"}},
        {"negative points", {"S1 = PSET / -3, 1, 2, 3"}},
        {"points missing", {"S1 = PSET / 5, 1, 2, 3"}},
        {"no segments", {"CV1 = CURVE / 0, 0."}},
        {"negative order", {"CV1 = CURVE / 1, 0., 1., -2, 0, 0, 0"}},
        {"order too high", {"CV1 = CURVE / 1, 0., 1., 999999, 0, 0, 0"}},
        {"patches beyond the cap", {"SF1 = SURF / 100000, 100000, 0., 1."}},
        {"patch order 0", {"SF1 = SURF / 1, 1, 0., 1., 0., 1., 0, 1"}},
        {"negative boundaries", {"FC1 = FACE / SF1, -1"}},
        {"empty group", {"G1 = GROUP / 0"}},
        {"letters for a number", {"P9 = POINT / 1, two, 3"}},
        {"top", {"T1 = TOP / 1, 2, 3"}},
    };
    // The good point follows the refused record directly, so exactly one new entity shows two
    // things: the bad record left nothing behind, and it did not swallow the next one while
    // looking for missing values, as the set that announces 5 points but holds one might. The
    // surface case asks for 10000000000 patches, more than a 32-bit count can hold.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> recs = c.records;
        recs.push_back("P1 = POINT / 1, 2, 3");
        ASSERT_TRUE(Read(File(recs))) << Lines();
        EXPECT_EQ(result.newEnts.size(), 1u) << Lines();
        EXPECT_EQ(Count(KxdbTypePoint), 1);
        Fresh();
        pane.lines.clear();
    }
}

TEST_F(VdaRead, FileLevelOutcomes)
{
    struct Case {
        const char* name;
        std::string text;
        // False is expected where there is no header at all. A missing END, an unknown keyword or
        // a second HEADER does not fail the read, and neither do lines without padding and
        // sequence numbers.
        bool ok;
        const char16_t* message;
    } cases[] = {
        {"no header", Padded({"P1 = POINT / 1, 2, 3", "X = END"}), false, u"不正なファイル"},
        {"empty", "", false, u"不正なファイル"},
        {"no END", File({"P1 = POINT / 1, 2, 3"}, false), true, u"ファイルの終了がライン後すぐです。"},
        {"unknown keyword and a second HEADER",
         File({"Q1 = WHATEVER / 1, 2", "H2 = HEADER / 1", "P1 = POINT / 1,2,3"}), true, u"解析完了。"},
        {"free-form lines", "X = HEADER / 0\nP1 = POINT / 1,\n  2, 3\nX = END\n", true, u"解析完了。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the read, as a message left by an earlier case would satisfy the check
        // below.
        pane.lines.clear();
        EXPECT_EQ(Read(c.text), c.ok) << Lines();
        EXPECT_TRUE(Said(c.message)) << Lines();
        if (c.ok)
            EXPECT_EQ(Count(KxdbTypePoint), 1);
        Fresh();
    }
}

TEST_F(VdaRead, StatusOfTheRead)
{
    // Cut short when the file ends inside a record, a line or its header; a missing END after
    // whole records and a refused record are check items of a whole read.
    const std::string twoPoints = File({"P1 = POINT / 1, 2, 3", "P2 = POINT / 4, 5, 6"}, false);
    // The status is a separate answer from ok: a file cut inside a later record is read with
    // success yet CutShort, and the empty file fails with the status Whole.
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        KxioSTATUS status;
        // In the cut files with a header, the whole record before the cut is kept and the broken
        // one makes nothing, hence 1.
        size_t made;
        const char16_t* checkWhere; // a check item's place (null: none asked)
    } cases[] = {
        {"whole", File({"P1 = POINT / 1, 2, 3"}), true, KxioSTATUS::Whole, 1, nullptr},
        {"no END after whole records", File({"P1 = POINT / 1, 2, 3"}, false), true,
         KxioSTATUS::WholeWithWarnings, 1, u"END"},
        {"a refused record before others", File({"S1 = PSET / 0", "P1 = POINT / 1, 2, 3"}), true,
         KxioSTATUS::WholeWithWarnings, 1, u"S1"},
        {"cut inside a record", File({"P1 = POINT / 1, 2, 3", "S2 = PSET / 2, 0, 0, 0,"}, false), true,
         KxioSTATUS::CutShort, 1, u"S2"},
        {"cut inside the last line's fields", twoPoints.substr(0, twoPoints.find("5, 6") + 3), true,
         KxioSTATUS::CutShort, 1, u"P2"},
        {"cut inside the END record", File({"P1 = POINT / 1, 2, 3"}).substr(0, 81 * 3 + 8), true,
         KxioSTATUS::CutShort, 1, nullptr},
        {"cut inside the header", "TEST = HEADER / 3\nA LINE\n", false, KxioSTATUS::CutShort, 0, nullptr},
        {"empty", "", false, KxioSTATUS::Whole, 0, nullptr},
    };
    // Where the cuts fall: twoPoints ends after "4, 5, ", so P2 lacks its last coordinate. Three
    // lines of 81 bytes and 8 more characters leave "TEST = E" of the END record. The cut header
    // announces three lines of text and has one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pane.lines.clear();
        EXPECT_EQ(Read(c.text), c.ok) << Lines();
        EXPECT_EQ(result.io.status, c.status) << KxU16ToUtf8(KxIoStatusText(result.io.status)) << Lines();
        EXPECT_EQ(result.newEnts.size(), c.made) << Lines();
        if (c.checkWhere) {
            bool found = false;
            // Looks for one check item at the expected place; further items beside it are allowed.
            for (const KxioCHECK& k : result.io.checks)
                found = found || k.where == c.checkWhere;
            EXPECT_TRUE(found) << Lines();
        }
        Fresh();
    }
}

TEST_F(VdaRead, SummaryRows)
{
    // Both options are needed here: the first asks for the summary, the second sends it to the
    // message stream, where pane can catch it. TearDown puts them back.
    KxGetTransOptions().ReportOn = 1;
    KxGetTransOptions().ReportToStream = 1;
    ASSERT_TRUE(Read(File({"P1 = POINT / 1, 2, 3", "C1 = CIRCLE / 0,0,0, 2, 1,0,0, 0,1,0, 0, 90"})));
    EXPECT_TRUE(Said(u"File: t.vda Entity Processing Summary:")) << Lines();
    // The match includes the blanks between the columns, so a change to the widths of the summary
    // table must be made here as well.
    EXPECT_TRUE(Said(u"POINT                 1                1                1")) << Lines();
    EXPECT_TRUE(Said(u"CIRCLE                1                1                1")) << Lines();
    // A keyword that does not occur in the file gets no row.
    EXPECT_FALSE(Said(u"FACE  "));
}

TEST_F(VdaRead, InchModelGetsItsEntitiesScaled)
{
    // Set before the read, because coordinates are converted from the file's millimetres to the
    // model's unit as the entities are made: 25.4 mm become 1 inch.
    M().SetUnit(KxlenUNIT(KxlenUNIT::kInches));
    ASSERT_TRUE(Read(File({"P1 = POINT / 25.4, 0, 0"})));
    ASSERT_EQ(Count(KxdbTypePoint), 1);
    EXPECT_NEAR(static_cast<KxdbTOPpt&>(*result.newEnts.front()).Pt()[0], 1.0, 1e-12);
}

} // namespace
