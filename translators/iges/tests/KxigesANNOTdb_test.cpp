// IGES drafting entities into model annotations and back: note texts by font, leader records
// (straight, folded, on arcs), the flag note's outline, drawings with their views, every
// annotation kind written and read back, what the writer cannot carry named in a warning, and
// the batch run from IGES to IGES.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "app/KxpendingNAMES.h"
#include "app/KxtransOPTIONS.h"
#include "app/tests/KxrunPROGRAM.h"
#include "foundation/KxmsgSTREAM.h"
#include "foundation/KxviewMATRIX.h"
#include "geometry/KxbsplBUILD.h"
#include "geometry/KxgeomBSPLcrv.h"
#include "translators/iges/KxigesANNOT.h"
#include "translators/iges/KxigesMODEL.h"
#include "translators/iges/KxigesWRITE.h"
#include "translators/iges/KxigesWRITEln.h"
#include "translators/iges/tests/KxigesTEST.h"
#include "model/KxdbDIMENSION.h"
#include "model/KxdbDRAWING.h"
#include "model/KxdbFREEgeom.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbNOTE.h"
#include "model/KxdbTYPES.h"
#include "model/tests/KxtestANNOT.h"
#include "platform/tests/KxfixedCLOCK.h"

namespace
{

using igestest::DE;

// Builds the text of one IGES file from the given entities. Their order in the vector fixes the
// numbers by which parameter strings point at each other: entity i has directory number 2i + 1, so
// the third entity is 5. Inserting an entity in the middle shifts every later pointer, which then
// has to be changed by hand in the strings.
std::string Text(const std::vector<DE>& des)
{
    igestest::Builder b;
    b.entities = des;
    return b.Text();
}

// A note of one string at the origin (DE 2i + 1 for entity i).
std::string Note(const std::string& text, int font = 1001, double w = 10.0, double h = 2.0)
{
    // The size goes in twice, once as the character count of the string and once as the count
    // before the H, and both are counts of bytes. Note("20") gives 1,2,10,2,1001,... ending in
    // 2H20, while the encoded text 30213022 counts as 8 although it stands for two characters.
    std::ostringstream s;
    s << "1," << text.size() << "," << w << "," << h << "," << font << ",1.5707963267949,0.,0,0,0.,0.,0.,"
      << text.size() << "H" << text;
    return s.str();
}

// Marks an entity as belonging to another one: in the status number the second pair of digits, 01,
// says physically dependent and the third pair, 01, says annotation use. The entity is taken by
// value and handed back, so the call can wrap another one inside an initializer list.
DE Dependent(DE d)
{
    d.status = "00010100";
    return d;
}

// Collects the entities of one type code in table order, which is why callers may index the result
// by the order in which things were written. Empty table slots are skipped. The cast is unchecked:
// all dimension subtypes share KxdbTypeDimension, so asking for one subtype is right only where
// the fixture holds no other. Annotations that sit on a drawing are not found here, and the
// pointers are good only while the converted model lives.
template <class T> std::vector<T*> Annotations(const igestest::Converted& c, int32_t code)
{
    std::vector<T*> out;
    for (int32_t i = 0; i < c.model.TableCount(); ++i)
        if (KxdbTOPent* e = c.model.EntAt(i); e && e->TypeCode() == code)
            out.push_back(static_cast<T*>(e));
    return out;
}

// Compares three coordinates with an absolute tolerance of 1e-9. The checks are EXPECT, so a wrong
// point reports each bad coordinate and the calling test goes on. p must point at three doubles.
void ExpectPt(const double* p, double x, double y, double z, const std::string& where)
{
    EXPECT_NEAR(p[0], x, 1e-9) << where;
    EXPECT_NEAR(p[1], y, 1e-9) << where;
    EXPECT_NEAR(p[2], z, 1e-9) << where;
}

// ---- note texts by font

struct FONTcase {
    const char* name;
    // Font number as it stands in the note's parameters. It decides how the bytes are decoded.
    int font;
    // The string as the file holds it, before decoding.
    std::string bytes;
    std::u16string text;
    // Font code expected in the model's text block; it is a numbering of its own, not the IGES
    // one.
    int modelFont;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages in
// place of a dump of the object's bytes.
void PrintTo(const FONTcase& c, std::ostream* os)
{
    *os << c.name;
}

class IgesAnnotDbFont : public testing::TestWithParam<FONTcase>
{
};

// A free note has no entity above it, so it must turn into a label of its own with a single text.
// The counts are asserted before the text is indexed, and the log is searched as well, so that a
// note which converts but is also reported as not converted fails.
TEST_P(IgesAnnotDbFont, NoteBecomesALabelWithItsDecodedText)
{
    const FONTcase& c = GetParam();
    igestest::Converted conv(Text({DE(212, Note(c.bytes, c.font))}));
    const auto labels = Annotations<KxdbLABELandSYMBOL>(conv, KxdbTypeNoteSym);
    ASSERT_EQ(labels.size(), 1u) << conv.log;
    ASSERT_EQ(labels[0]->texts.Count(), 1);
    EXPECT_EQ(labels[0]->texts[0].text.Str(), c.text);
    EXPECT_EQ(labels[0]->texts[0].fontCode, c.modelFont);
    EXPECT_EQ(conv.log.find("not converted"), std::string::npos) << conv.log;
}

// Font 3001 takes the bytes in pairs: a space and A give A, and BC gives U+00C3, which is C (0x43)
// with the high bit set. Font 2001 takes four hexadecimal digits for each character, so 3021 and
// 3022 give two characters out of eight bytes.
INSTANTIATE_TEST_SUITE_P(Fonts, IgesAnnotDbFont,
                         testing::Values(FONTcase{"Bytes1001", 1001, "M10x1.5", u"M10x1.5", 1},
                                         FONTcase{"Pairs3001", 3001, " ABC", u"A\u00C3", 8},
                                         FONTcase{"Jis2001", 2001, "30213022", u"\u4E9C\u5516", 5}),
                         [](const testing::TestParamInfo<FONTcase>& p) { return std::string(p.param.name); });

TEST(IgesAnnotDb, NoteWithTwoStringsKeepsTheirStartsAndTheLabelCarriesTheRotation)
{
    // Two strings in one note, each with its own size, font and start point; the starts (1,2) and
    // (3,4) differ so that a mix-up of the two records shows.
    DE note(212, "2,1,1.,1.,1001,1.5707963267949,0.,0,0,1.,2.,0.,1HA,1,1.,1.,1001,1.5707963267949,0.,0,0,"
                 "3.,4.,0.,1HB");
    // Points at the matrix entity, the second one in the file and therefore number 3.
    note.xform = 3;
    igestest::Converted conv(Text({note, DE(124, "0.,-1.,0.,0.,1.,0.,0.,0.,0.,0.,1.,0.")}));
    const auto labels = Annotations<KxdbLABELandSYMBOL>(conv, KxdbTypeNoteSym);
    ASSERT_EQ(labels.size(), 1u) << conv.log;
    ASSERT_EQ(labels[0]->texts.Count(), 2);
    // The starts stay in the note's own coordinates. Had the quarter turn been applied to the
    // texts, the first would lie at (-2,1), and together with the placement it would then count
    // twice.
    ExpectPt(labels[0]->texts[0].frame.origin, 1, 2, 0, "first");
    ExpectPt(labels[0]->texts[1].frame.origin, 3, 4, 0, "second");
    // XformPt changes the point in place. The matrix rows 0,-1,0 and 1,0,0 take (1,0,0) to
    // (0,1,0), which shows that the rotation landed in the label's placement and was not
    // transposed on the way.
    double p[3] = {1, 0, 0};
    labels[0]->placement.XformPt(p);
    ExpectPt(p, 0, 1, 0, "placement");
}

// ---- leaders

struct LEADERcase {
    const char* name;
    // In order: number of segments, arrowhead height, arrowhead width, depth, the arrowhead's x
    // and y, then an x and y for each tail point.
    std::string params;
    // The points in the order of the model's record, which for a folded leader differs from the
    // order in the file.
    std::vector<std::array<double, 3>> points;
    // A value of -1 means no arrowhead at all; the test then checks only the empty record and its
    // flags.
    int arrowAt; // 0 first point, 1 second point
};

void PrintTo(const LEADERcase& c, std::ostream* os)
{
    *os << c.name;
}

class IgesAnnotDbLeader : public testing::TestWithParam<LEADERcase>
{
};

// Reads one leader of form 3 and checks the order of its record points and which end carries the
// arrowhead. The arrowhead's form must come from the entity's form number, its height and width
// from the second and third parameters.
TEST_P(IgesAnnotDbLeader, RecordPointsAndArrowhead)
{
    const LEADERcase& c = GetParam();
    igestest::Converted conv(Text({DE(214, c.params, 3)}));
    const auto leaders = Annotations<KxdbLINEARleader>(conv, KxdbTypeLeader);
    ASSERT_EQ(leaders.size(), 1u) << conv.log;
    const KxleaderREC& r = leaders[0]->leader;
    ASSERT_EQ(r.PointCount(), static_cast<int32_t>(c.points.size()));
    // This has to return before the code below, which uses arrowAt as an array index. A leader
    // with no segments still becomes an entity, but one without points or arrowheads.
    if (c.arrowAt < 0) {
        EXPECT_EQ(r.flags[0], 0);
        EXPECT_EQ(r.flags[1], 0);
        return;
    }
    for (size_t i = 0; i < c.points.size(); ++i)
        ExpectPt(r.Pt(static_cast<int32_t>(i)), c.points[i][0], c.points[i][1], c.points[i][2], c.name);
    EXPECT_EQ(r.flags[0], c.arrowAt == 0 ? 1 : 0);
    EXPECT_EQ(r.flags[1], c.arrowAt == 1 ? 1 : 0);
    // The third flag of a leader record stands for an arrowhead at the last point, which a leader
    // read from IGES does not get.
    EXPECT_EQ(r.flags[2], 0);
    EXPECT_EQ(r.arrows[c.arrowAt].form, 3);
    EXPECT_DOUBLE_EQ(r.arrows[c.arrowAt].height, 1.0);
    EXPECT_DOUBLE_EQ(r.arrows[c.arrowAt].width, 0.5);
}

// In OneTailPoint the single depth 2 becomes the z of both points. In Folded the file goes from
// the arrowhead at 0 to 10 and on to 20 along the same ray; the record puts 10 first and the
// arrowhead second. In FoldedAfterAPointBehind the tail visits 10, -4 and 20, and the record runs
// from -4 through the arrowhead to 20, with 10 dropped because the line already covers it.
INSTANTIATE_TEST_SUITE_P(
    Cases, IgesAnnotDbLeader,
    testing::Values(
        LEADERcase{"OneTailPoint", "1,1.,0.5,2.,10.,20.,30.,40.", {{10, 20, 2}, {30, 40, 2}}, 0},
        LEADERcase{"Bent", "2,1.,0.5,0.,0.,0.,5.,5.,10.,5.", {{0, 0, 0}, {5, 5, 0}, {10, 5, 0}}, 0},
        // The second tail point lies ahead on the ray through the first: folded.
        LEADERcase{"Folded", "2,1.,0.5,0.,0.,0.,10.,0.,20.,0.", {{10, 0, 0}, {0, 0, 0}, {20, 0, 0}}, 1},
        // A point behind the arrowhead is passed over before the fold.
        LEADERcase{"FoldedAfterAPointBehind",
                   "3,1.,0.5,0.,0.,0.,10.,0.,-4.,0.,20.,0.",
                   {{-4, 0, 0}, {0, 0, 0}, {20, 0, 0}},
                   1},
        LEADERcase{"NoSegmentsRefusedByCount", "0,1.,0.5,0.,0.,0.", {}, -1}),
    [](const testing::TestParamInfo<LEADERcase>& p) { return std::string(p.param.name); });

// ---- angular dimension with arc leaders

// The parameters of two leaders of an angular dimension about the origin, radius 10: arrowheads
// at 0 and 90 degrees, both tails at 45 degrees.
std::array<std::string, 2> ArcLeaderParams()
{
    // About 7.0711, so that the point (r, r) lies at 45 degrees on the circle of radius 10.
    const double r = 10.0 / std::sqrt(2.0);
    std::ostringstream l1, l2;
    // Seventeen significant digits bring a double back exactly. The stream's default of six would
    // write 7.07107, which misses the 1e-9 tolerance of the point checks.
    l1.precision(17);
    l2.precision(17);
    l1 << "1,1.,0.5,0.,10.,0.," << r << "," << r;
    l2 << "1,1.,0.5,0.,0.,10.," << r << "," << r;
    return {l1.str(), l2.str()};
}

// Reads a complete angular dimension. The 202 entity names its note (1), two witness lines (7 and
// 9), the vertex, the radius and two leaders (3 and 5), and the importer has to gather all of them
// into one model entity with two arcs about the vertex.
TEST(IgesAnnotDb, AngularDimensionTakesArcLeadersAboutItsVertex)
{
    const double r = 10.0 / std::sqrt(2.0);
    const auto [l1, l2] = ArcLeaderParams();
    const std::vector<DE> des = {
        Dependent(DE(212, Note("45"))),                      // 1
        Dependent(DE(214, l1, 2)),                           // 3
        Dependent(DE(214, l2, 2)),                           // 5
        Dependent(DE(106, "1,3,0.,0.,0.,12.,0.,1.,0.", 40)), // 7
        Dependent(DE(106, "1,3,0.,0.,0.,0.,12.,0.,1.", 40)), // 9
        DE(202, "1,7,9,0.,0.,10.,3,5"),                      // 11
    };
    igestest::Converted conv(Text(des));
    const auto dims = Annotations<KxdbANGULARdimension>(conv, KxdbTypeDimension);
    ASSERT_EQ(dims.size(), 1u) << conv.log;
    const KxdbANGULARdimension& d = *dims[0];
    EXPECT_EQ(d.Subtype(), KxdbDIMENSION::Angular);
    ASSERT_EQ(d.texts.Count(), 1);
    EXPECT_EQ(d.texts[0].text.Str(), u"45");
    EXPECT_DOUBLE_EQ(d.radius, 10.0);
    EXPECT_EQ(d.secondArc, 1);
    // First arc: from the arrowhead at 0 degrees to 45 degrees, the minor sense.
    const KxdimREC& a = d.arcs[0];
    // The count is checked before the points are read, here and for each record below.
    ASSERT_EQ(a.PointCount(), 2);
    ExpectPt(a.Pt(0), 10, 0, 0, "arc 1 head");
    ExpectPt(a.Pt(1), r, r, 0, "arc 1 tail");
    EXPECT_EQ(a.flags[0], 1);
    // In an arc record this flag is the sense of the arc, unlike a leader record, where it is an
    // arrowhead at the last point. Going from 0 up to 45 degrees gives 1; going from 90 down to 45
    // gives 0.
    EXPECT_EQ(a.flags[2], 1);
    // Second arc: from 90 degrees back to 45 degrees is the other sense in its frame.
    const KxdimREC& b = d.arcs[1];
    ASSERT_EQ(b.PointCount(), 2);
    ExpectPt(b.Pt(0), 0, 10, 0, "arc 2 head");
    EXPECT_EQ(b.flags[0], 1);
    EXPECT_EQ(b.flags[2], 0);
    ExpectPt(b.centre, 0, 0, 0, "centre");
    // Both witness pointers of the 202 entity are set, so both slots are filled, in the order in
    // which the entity names them.
    EXPECT_EQ(d.witnessCount, 2);
    ASSERT_EQ(d.witness[0].PointCount(), 3);
    ExpectPt(d.witness[0].Pt(1), 12, 0, 0, "witness");
    // The notes, leaders and witness lines went into the dimension only.
    int32_t inTable = 0;
    // Counts whatever is in the table, of any type, so a note, leader or witness line left behind
    // as an entity of its own would raise the count above 1.
    for (int32_t i = 0; i < conv.model.TableCount(); ++i)
        inTable += conv.model.EntAt(i) ? 1 : 0;
    EXPECT_EQ(inTable, 1) << conv.log;
}

// The first leader promises five segments but holds the coordinates of one, so it gives no arc.
// The second one then has to move into arcs[0] and not stay in arcs[1] behind an empty slot, since
// secondArc at 0 says that only the first slot is in use.
TEST(IgesAnnotDb, AngularDimensionWhoseFirstLeaderCannotBeReadTakesTheSecondAsItsFirstArc)
{
    const std::vector<DE> des = {
        Dependent(DE(212, Note("90"))),                      // 1
        Dependent(DE(214, "5,1.,0.5,0.,10.,0.,0.,10.", 2)),  // 3: five segments promised, one given
        Dependent(DE(214, "1,1.,0.5,0.,0.,10.,-10.,0.", 2)), // 5
        DE(202, "1,0,0,0.,0.,10.,3,5"),                      // 7
    };
    igestest::Converted conv(Text(des));
    const auto dims = Annotations<KxdbANGULARdimension>(conv, KxdbTypeDimension);
    ASSERT_EQ(dims.size(), 1u) << conv.log;
    const KxdbANGULARdimension& d = *dims[0];
    // Two leaders are named in the file, yet only one was readable; the flag follows what was
    // read. The two zero witness pointers mean none and give a witness count of 0.
    EXPECT_EQ(d.secondArc, 0);
    ASSERT_EQ(d.arcs[0].PointCount(), 2);
    ExpectPt(d.arcs[0].Pt(0), 0, 10, 0, "head");
    ExpectPt(d.arcs[0].Pt(1), -10, 0, 0, "tail");
    EXPECT_EQ(d.arcs[1].PointCount(), 0);
    EXPECT_EQ(d.witnessCount, 0);
}

// ---- flag note

TEST(IgesAnnotDb, FlagNoteOutlineAndTextPlace)
{
    const std::vector<DE> des = {
        Dependent(DE(212, Note("A", 1001, 10.0, 2.0))),
        DE(208, "5.,6.,0.,0.,1,0"),
    };
    igestest::Converted conv(Text(des));
    const auto labels = Annotations<KxdbLABELandSYMBOL>(conv, KxdbTypeNoteSym);
    ASSERT_EQ(labels.size(), 1u) << conv.log;
    const KxdbLABELandSYMBOL& l = *labels[0];
    ASSERT_EQ(l.texts.Count(), 1);
    // The text starts 0.4 to the right of the corner and 1.0 above it, which for a height of 2 are
    // 0.2 and 0.5 of the text height.
    ExpectPt(l.texts[0].frame.origin, 5.4, 7.0, 0, "text");
    ASSERT_EQ(l.curves.Count(), 1);
    const KxgeomBSPLcrv& c = *l.curves[0];
    // The straight part is 10.8 long, the text width of 10 with 0.4 on either side. The flag is 4
    // high, so the tip stands 2 above the base, and with 35 degrees at the tip's half angle it
    // reaches 2 / tan 35, about 2.856, further: x = 13.656 from the corner.
    const double tip = 10.8 + 2.0 / std::tan(35.0 * std::numbers::pi / 180.0);
    const double want[6][2] = {{0, 0}, {10.8, 0}, {tip, 2}, {10.8, 4}, {0, 4}, {0, 0}};
    // Six points, because the outline closes by repeating its first corner. The corner (5,6) is
    // added to each.
    for (int i = 0; i < 6; ++i)
        ExpectPt(c.Ctlpt(i), 5 + want[i][0], 6 + want[i][1], 0, "outline " + std::to_string(i));
}

// ---- sectioned area

TEST(IgesAnnotDb, SectionedAreaGivesItsBoundaryCurvesAndSaysTheHatchingIsLost)
{
    // The first three entities are circles, arcs whose start and end coincide. The 230 entity
    // names the first as the outer boundary and the other two, 3 and 5, as islands; pattern,
    // distance and angle of the hatching stand between them.
    const std::vector<DE> des = {
        DE(100, "0.,0.,0.,2.,0.,2.,0."),
        DE(100, "0.,0.,0.,0.5,0.,0.5,0."),
        DE(100, "0.,5.,5.,5.5,5.,5.5,5."),
        DE(230, "1,1,1.,2.,0.,0.25,0.5,2,3,5"),
    };
    igestest::Converted conv(Text(des));
    // The outer boundary and both islands survive as curves, three in all, while the hatching
    // itself is only mentioned in the log.
    EXPECT_EQ(conv.Count(KxdbTypeCurve), 3) << conv.log;
    EXPECT_NE(conv.log.find("hatching of a sectioned area is not kept"), std::string::npos) << conv.log;
}

// Each row is a small file of its own, with directory numbers starting again at 1, holding one
// thing the importer has to drop. The row passes when the log names the loss; what remains in the
// model is not looked at here.
TEST(IgesAnnotDb, ImportNamesWhatItCannotKeep)
{
    DE turned = Dependent(DE(212, Note("F")));
    // The note's own matrix is entity 3, so the matrix must stay second in the FlagNoteMatrix row
    // that uses this note.
    turned.xform = 3;
    struct ROW {
        const char* name;
        std::vector<DE> des;
        const char* warning;
    };
    // In SymbolPoint the symbol names a point (3) where only curves can be kept. In the ordinate
    // row the one leader is unreadable because it promises five segments and gives one. In
    // FlagNoteMatrix the note has a rotation of its own beside the flag's placement.
    const std::vector<ROW> rows = {
        {"SymbolPoint",
         {Dependent(DE(212, Note("S"))), Dependent(DE(116, "1.,2.,3.,0")), DE(228, "1,1,3,0")},
         "not a curve is not kept"},
        {"OrdinateWithoutUsableFirst",
         {Dependent(DE(212, Note("O"))), Dependent(DE(214, "5,1.,0.5,0.,10.,0.,0.,10.", 1)), DE(218, "1,3")},
         "ordinate dimension without a usable"},
        {"FlagNoteMatrix",
         {turned, DE(124, "0.,-1.,0.,0.,1.,0.,0.,0.,0.,0.,1.,0."), DE(208, "0.,0.,0.,0.,1,0")},
         "flag note's own note is not kept"},
    };
    for (const ROW& r : rows) {
        igestest::Converted conv(Text(r.des));
        EXPECT_NE(conv.log.find(r.warning), std::string::npos) << r.name << ": " << conv.log;
    }
}

// ---- drawings

TEST(IgesAnnotDb, DrawingWithTwoViewsHoldsItsDimensionOffTheModelTable)
{
    const std::vector<DE> des = {
        Dependent(DE(212, Note("20"))),                     // 1
        Dependent(DE(214, "1,1.,0.5,0.,0.,0.,5.,0.", 1)),   // 3
        Dependent(DE(214, "1,1.,0.5,0.,20.,0.,15.,0.", 1)), // 5
        DE(216, "1,3,5,0,0"),                               // 7
        DE(410, "1,1.,0,0,0,0,0,0"),                        // 9
        DE(410, "2,0.5,0,0,0,0,0,0"),                       // 11
        DE(404, "2,9,10.,20.,0.,11,30.,40.,1.5,1,7", 1),    // 13
        DE(110, "0.,0.,0.,1.,0.,0."),                       // 15
    };
    igestest::Converted conv(Text(des));
    ASSERT_EQ(conv.model.DrawingCount(), 1) << conv.log;
    auto* sheet = static_cast<KxdbDRAWING*>(conv.model.GetDrawings()[0].get());
    ASSERT_EQ(sheet->ViewCount(), 2);
    const double* pos = nullptr;
    double angle = 0;
    // The index counts from 0, so this is the second view, the one with the angle that is not
    // zero.
    ASSERT_NE(sheet->GetView(1, &pos, &angle), nullptr);
    ExpectPt(pos, 30, 40, 0, "view 2");
    EXPECT_DOUBLE_EQ(angle, 1.5);
    ASSERT_EQ(sheet->Entities().Count(), 1);
    EXPECT_EQ(sheet->Entities()[0]->TypeCode(), KxdbTypeDimension);
    // Besides lying in the sheet's list the entity must know that it belongs to a drawing.
    EXPECT_TRUE(sheet->Entities()[0]->DrawingEntP());
    // The model's table keeps the line only.
    EXPECT_EQ(Annotations<KxdbTOPent>(conv, KxdbTypeDimension).size(), 0u);
    EXPECT_EQ(conv.Count(KxdbTypeCurve), 1);
    EXPECT_EQ(conv.log.find("not converted"), std::string::npos) << conv.log;
}

// Brings a second file in other units into a model that already has its unit from a first import.
// The positions of views and the sizes of the dimension are multiplied by 25.4; a second scaling
// of the same value would turn 10 into 6451.6 instead of 254.
TEST(IgesAnnotDb, InchDrawingReadIntoAMillimetreModelIsScaledOnce)
{
    // The model and the pending names are shared by both imports, while each file gets a reading
    // context of its own.
    KxdbMODEL model;
    KxpendingNAMES names;
    std::ostringstream quiet;
    {
        // This context lives only in the inner block, so the first file's entities and units
        // cannot mix with those of the second.
        KxigesMODEL ctx{KxGlobalIoContext()};
        igestest::Read(Text({DE(110, "0.,0.,0.,1.,0.,0.")}), ctx);
        // Messages go to a local stream during the import. The reset has to follow before that
        // stream ends, or the global message stream would keep a pointer to a dead object.
        KxGetMsgStream() = KxmsgSTREAM(&quiet);
        std::vector<KxrPTR<KxdbTOPent>> imported;
        KxIgesImport(ctx.io, model, ctx, names, imported);
        KxResetMsgStream();
    }
    igestest::Builder b;
    b.entities = {
        Dependent(DE(212, Note("20"))),
        Dependent(DE(214, "1,1.,0.5,0.,0.,0.,5.,0.", 1)),
        Dependent(DE(214, "1,1.,0.5,0.,20.,0.,15.,0.", 1)),
        DE(216, "1,3,5,0,0"),
        DE(410, "1,1.,0,0,0,0,0,0"),
        DE(404, "1,9,10.,20.,0.,1,7", 1),
    };
    // The builder writes millimetres into the global section: unit flag 2 and the name MM. Flag 1
    // and the name IN replace it with the same six characters, so the length of the section does
    // not change. The assertion catches a builder whose default text has changed.
    const size_t at = b.global.find("2,2HMM");
    ASSERT_NE(at, std::string::npos);
    b.global.replace(at, 6, "1,2HIN");
    KxigesMODEL ctx{KxGlobalIoContext()};
    igestest::Read(b.Text(), ctx);
    KxGetMsgStream() = KxmsgSTREAM(&quiet);
    std::vector<KxrPTR<KxdbTOPent>> imported;
    KxIgesImport(ctx.io, model, ctx, names, imported);
    KxResetMsgStream();
    ASSERT_EQ(model.DrawingCount(), 1) << quiet.str();
    auto* sheet = static_cast<KxdbDRAWING*>(model.GetDrawings()[0].get());
    const double* pos = nullptr;
    ASSERT_NE(sheet->GetView(0, &pos), nullptr);
    // The view stands at (10,20) inches on the sheet, which is (254,508) millimetres.
    ExpectPt(pos, 254, 508, 0, "view place");
    ASSERT_EQ(sheet->Entities().Count(), 1);
    auto* dim = dynamic_cast<KxdbLINEARdimension*>(sheet->Entities()[0]);
    ASSERT_NE(dim, nullptr);
    // The tail at 5 inches comes to 127 millimetres and the text height of 2 inches to 50.8, so
    // the dimension's geometry and its text follow the same factor as the view.
    ExpectPt(dim->leaders[0].Pt(1), 5 * 25.4, 0, 0, "leader");
    EXPECT_NEAR(dim->texts[0].height, 2 * 25.4, 1e-9);
}

// ---- written and read back

std::string WriteModel(KxdbMODEL& model, std::string* log = nullptr)
{
    // Options are global state, so they go back to their defaults first; otherwise the written
    // file could depend on which test ran before.
    KxResetTransOptions();
    std::ostringstream messages;
    KxResetMsgStream();
    KxGetMsgStream() = KxmsgSTREAM(&messages);
    KxigesMODEL ctx{KxGlobalIoContext()};
    // Writing has two steps: the first fills the context with IGES entities made from the model,
    // the second turns the context into file text. The fixed clock keeps the date out of the
    // result, so that equal models give equal text.
    KxIgesBuildModel(ctx, model, u"annot.igs", KxFixedClock);
    std::ostringstream out;
    const int status = KxIgesWriteModel(ctx, out);
    // The stream must be reset before messages goes out of scope at the end of this function.
    KxResetMsgStream();
    // A failed status is reported with the messages but does not stop the caller, which still
    // receives whatever text was produced. Losses that only raise a warning must leave the status
    // at 0.
    EXPECT_EQ(status, 0) << messages.str();
    if (log)
        *log = messages.str();
    return out.str();
}

// A text block with its start at (x, y) in the plane z = 0 and its axes along those of the model.
// Tests that need a turned text change the frame afterwards.
KxtextBLOCK Block(std::u16string_view text, double x, double y, int font = 1)
{
    KxtextBLOCK b;
    b.text = Kxwstr(text);
    b.fontCode = font;
    b.frame = KxframeREC{{x, y, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    b.size = -1;
    b.height = 2;
    b.width = 8;
    return b;
}

// Builds a leader record with an arrowhead at its first point. Both arrow slots get the same form
// and size whether or not the second end is switched on, since the flags alone decide which
// arrowhead counts.
KxleaderREC Straight(std::initializer_list<std::array<double, 3>> pts, bool second = false)
{
    KxleaderREC r;
    for (const auto& p : pts)
        r.AppendPt(p[0], p[1], p[2]);
    r.flags[0] = 1;
    r.flags[1] = second ? 1 : 0;
    r.arrows[0] = r.arrows[1] = KxarrowREC{2, 1.0, 0.5};
    return r;
}

// a is the leader as written, b the one read back. Beyond the points it compares only the
// arrowhead at the first end; arrowhead sizes, line font and weight are left to other tests. A
// failed assertion here ends this helper, not the test that called it.
void ExpectSameLeader(const KxleaderREC& a, const KxleaderREC& b, const std::string& where)
{
    ASSERT_EQ(a.PointCount(), b.PointCount()) << where;
    for (int32_t i = 0; i < a.PointCount(); ++i)
        ExpectPt(b.Pt(i), a.Pt(i)[0], a.Pt(i)[1], a.Pt(i)[2], where);
    EXPECT_EQ(a.flags[0], b.flags[0]) << where;
    EXPECT_EQ(a.arrows[0].form, b.arrows[0].form) << where;
}

// Compares points only. firstPoint and the form number are not part of this check and are tested
// separately by the caller where they matter.
void ExpectSameWitness(const KxwitnessREC& a, const KxwitnessREC& b, const std::string& where)
{
    ASSERT_EQ(a.PointCount(), b.PointCount()) << where;
    for (int32_t i = 0; i < a.PointCount(); ++i)
        ExpectPt(b.Pt(i), a.Pt(i)[0], a.Pt(i)[1], a.Pt(i)[2], where);
}

// Compares the decoded text and its start. Fonts, sizes and axis directions are not compared, so a
// caller that cares about a font has to check it itself.
void ExpectSameTexts(const KxbasicARRAY<KxtextBLOCK>& a, const KxbasicARRAY<KxtextBLOCK>& b,
                     const std::string& where)
{
    ASSERT_EQ(a.Count(), b.Count()) << where;
    for (int32_t i = 0; i < a.Count(); ++i) {
        EXPECT_EQ(a[i].text.Str(), b[i].text.Str()) << where;
        ExpectPt(b[i].frame.origin, a[i].frame.origin[0], a[i].frame.origin[1], a[i].frame.origin[2], where);
    }
}

// One annotation of every kind, as written.
struct EveryKind {
    // The pointers serve as the expected values once the model has been written and read. Making
    // an entity with the model as its argument is what enters it there; no further call adds it.
    KxdbLABELandSYMBOL* note = nullptr;
    KxdbLABELandSYMBOL* label = nullptr;
    KxdbLABELandSYMBOL* symbol = nullptr;
    KxdbLINEARleader* leader = nullptr;
    KxdbWITNESSctrline* witness = nullptr;
    KxdbWITNESSctrline* centre = nullptr;
    KxdbEXPLICITsection* section = nullptr;
    KxdbANGULARdimension* angular = nullptr;
    KxdbDIAMETERdimension* diameter = nullptr;
    KxdbLINEARdimension* linear = nullptr;
    KxdbORDINATEdimension* ordinate = nullptr;
    KxdbPOINTdimension* point = nullptr;
    KxdbRADIUSdimension* radius = nullptr;
};

// Notes, a label and a symbol, a free leader, a witness and a centre line, a section.
void AddEveryNonDimension(KxdbMODEL& model, EveryKind& k)
{
    // The note, the label and the symbol all come back with the same type code, so the reading
    // test tells them apart by position. Their order here must stay as it is.
    k.note = new KxdbLABELandSYMBOL(&model);
    k.note->AddText(Block(u"NOTE", 1, 2));
    // The second text uses the Japanese font code 5, so this note needs two fonts in one entity,
    // and the code has to survive beside the text.
    k.note->AddText(Block(u"\u4E9C", 1, -1, 5));
    k.label = new KxdbLABELandSYMBOL(&model);
    k.label->AddText(Block(u"LABEL", 5, 5));
    // A label differs from the plain note by having a leader; this one bends at (4,4).
    k.label->leaders.Append(Straight({{0, 0, 0}, {4, 4, 0}, {5, 4, 0}}));
    k.symbol = new KxdbLABELandSYMBOL(&model);
    k.symbol->AddText(Block(u"SYM", 0, 0));
    {
        // A symbol is told from a note by the curve it carries, here one straight segment from the
        // origin to (3,1).
        const double a[3] = {0, 0, 0}, b[3] = {3, 1, 0};
        k.symbol->curves.AppendRef(KxBsplLineSeg(a, b, 1, 3).get());
    }
    k.leader = new KxdbLINEARleader(&model);
    k.leader->leader = Straight({{1, 1, 0}, {6, 3, 0}});
    k.witness = new KxdbWITNESSctrline(&model);
    // The form is left at its default, and the reading test expects it back as 40.
    k.witness->line.AppendPt(0, 0, 0);
    k.witness->line.AppendPt(0, 1, 0);
    k.witness->line.AppendPt(0, 9, 0);
    k.centre = new KxdbWITNESSctrline(&model);
    k.centre->form = 21;
    // Here the visible line begins at the second point or later by default, so the centre line
    // sets this explicitly to see whether the value returns along with form 21.
    k.centre->line.firstPoint = 1;
    // Both points lie at depth 1, since an entity of this kind stores one z for all its points.
    k.centre->line.AppendPt(-5, 0, 1);
    k.centre->line.AppendPt(5, 0, 1);
    k.section = new KxdbEXPLICITsection(&model, nullptr, 2);
    k.section->form = 33;
    // Gives the points (0,0) and (10,5), stored one after the other as rows of three.
    for (const double p : {0.0, 10.0}) {
        const double q[3] = {p, p / 2, 0};
        KxPolyAppendPt(k.section->points, q);
    }
}

// A dimension of every subtype, the radius one turned by a quarter.
void AddEveryDimension(KxdbMODEL& model, EveryKind& k)
{
    // The six dimensions are read back by index, so the order of creation in this function is the
    // order that ExpectDimensionsBack relies on.
    k.angular = new KxdbANGULARdimension(&model);
    k.angular->AddText(Block(u"45", 8, 4));
    k.angular->radius = 10;
    k.angular->arcs[0].flags[0] = 1;
    // Sense of the first arc. The second arc leaves it at 0, because it runs the other way, from
    // 90 degrees down towards the same end.
    k.angular->arcs[0].flags[2] = 1;
    k.angular->arcs[0].AppendPt(10, 0, 0);
    // This end is about 9.899 from the vertex and so not quite on the circle of radius 10. It must
    // come back as (7,7), which shows that ends are not pulled onto the arc.
    k.angular->arcs[0].AppendPt(7, 7, 0);
    k.angular->arcs[1].flags[0] = 1;
    k.angular->arcs[1].AppendPt(0, 10, 0);
    k.angular->arcs[1].AppendPt(7, 7, 0);
    k.angular->secondArc = 1;
    k.angular->witnessCount = 1;
    k.angular->witness[0].AppendPt(0, 0, 0);
    k.angular->witness[0].AppendPt(1, 0, 0);
    k.angular->witness[0].AppendPt(12, 0, 0);
    k.diameter = new KxdbDIAMETERdimension(&model);
    k.diameter->AddText(Block(u"D 20.000", 0, 12));
    k.diameter->centre[0] = 3;
    k.diameter->centre[1] = 4;
    // The arrowhead (13,4) lies 10 from the centre (3,4), in keeping with the text of diameter 20.
    k.diameter->leaders[0] = Straight({{13, 4, 0}, {20, 10, 0}});
    k.linear = new KxdbLINEARdimension(&model);
    k.linear->AddText(Block(u"20.000", 8, 1));
    k.linear->leaders[0] = Straight({{0, 0, 0}, {7, 0, 0}});
    k.linear->leaders[1] = Straight({{20, 0, 0}, {13, 0, 0}});
    k.linear->secondLeader = 1;
    k.linear->witnessCount = 2;
    // Two witness lines of three points each, at x = 0 and x = 20, the places of the two
    // arrowheads.
    for (int i = 0; i < 2; ++i) {
        k.linear->witness[i].AppendPt(20.0 * i, -5, 0);
        k.linear->witness[i].AppendPt(20.0 * i, -4, 0);
        k.linear->witness[i].AppendPt(20.0 * i, 1, 0);
    }
    k.ordinate = new KxdbORDINATEdimension(&model);
    k.ordinate->AddText(Block(u"30", 30, 12));
    k.ordinate->AddPart(1);
    k.ordinate->witness.AppendPt(30, 0, 0);
    k.ordinate->witness.AppendPt(30, 1, 0);
    k.ordinate->witness.AppendPt(30, 10, 0);
    k.point = new KxdbPOINTdimension(&model);
    k.point->AddText(Block(u"P1", 3, 3));
    k.point->leader = Straight({{0, 0, 0}, {3, 3, 0}});
    k.radius = new KxdbRADIUSdimension(&model);
    k.radius->AddText(Block(u"R 5.000", 6, 6));
    k.radius->centre[0] = 1;
    k.radius->leaders[0] = Straight({{4, 4, 0}, {6, 6, 0}});
    k.radius->leaders[1] = Straight({{-2, -2, 0}, {-6, -6, 0}});
    k.radius->secondLeader = 1;
    // A rotation by a quarter about the z axis. Transform has to collect it in the placement and
    // leave leaders and centre in the dimension's own coordinates.
    KxviewMATRIX turn(std::numbers::pi / 2, 2);
    k.radius->Transform(turn);
}

// The dimensions read back (in the order written) against those written.
void ExpectDimensionsBack(const EveryKind& k, const std::vector<KxdbDIMENSION*>& dims)
{
    // All subtypes share one type code, so the dynamic cast is what proves that the right kind
    // came back; the assertion then stops before a null pointer is used. The caller must already
    // have made sure that there are six dimensions with one text each, because nothing here checks
    // the indices.
    auto* a = dynamic_cast<KxdbANGULARdimension*>(dims[0]);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->texts[0].text.Str(), u"45");
    EXPECT_DOUBLE_EQ(a->radius, 10.0);
    EXPECT_EQ(a->secondArc, 1);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(a->arcs[i].PointCount(), 2) << i;
        ExpectPt(a->arcs[i].Pt(0), k.angular->arcs[i].Pt(0)[0], k.angular->arcs[i].Pt(0)[1], 0, "arc head");
        // The end point (7,7) is compared as written, off the circle.
        ExpectPt(a->arcs[i].Pt(1), 7, 7, 0, "arc end");
    }
    EXPECT_EQ(a->witnessCount, 1);
    ExpectSameWitness(k.angular->witness[0], a->witness[0], "angular witness");

    auto* dd = dynamic_cast<KxdbDIAMETERdimension*>(dims[1]);
    ASSERT_NE(dd, nullptr);
    EXPECT_EQ(dd->texts[0].text.Str(), u"D 20.000");
    ExpectPt(dd->centre, 3, 4, 0, "diameter centre");
    ExpectSameLeader(k.diameter->leaders[0], dd->leaders[0], "diameter leader");

    auto* ld = dynamic_cast<KxdbLINEARdimension*>(dims[2]);
    ASSERT_NE(ld, nullptr);
    EXPECT_EQ(ld->secondLeader, 1);
    ExpectSameLeader(k.linear->leaders[0], ld->leaders[0], "linear leader 1");
    ExpectSameLeader(k.linear->leaders[1], ld->leaders[1], "linear leader 2");
    EXPECT_EQ(ld->witnessCount, 2);
    // The second witness line is the one compared, as it stands at x = 20 and would differ if the
    // first had been read twice.
    ExpectSameWitness(k.linear->witness[1], ld->witness[1], "linear witness 2");

    auto* od = dynamic_cast<KxdbORDINATEdimension*>(dims[3]);
    ASSERT_NE(od, nullptr);
    EXPECT_EQ(od->parts, 1);
    ExpectSameWitness(k.ordinate->witness, od->witness, "ordinate witness");

    auto* pd = dynamic_cast<KxdbPOINTdimension*>(dims[4]);
    ASSERT_NE(pd, nullptr);
    EXPECT_EQ(pd->texts[0].text.Str(), u"P1");
    ExpectSameLeader(k.point->leader, pd->leader, "point leader");

    auto* rd = dynamic_cast<KxdbRADIUSdimension*>(dims[5]);
    ASSERT_NE(rd, nullptr);
    EXPECT_EQ(rd->secondLeader, 1);
    ExpectSameLeader(k.radius->leaders[0], rd->leaders[0], "radius leader 1");
    ExpectSameLeader(k.radius->leaders[1], rd->leaders[1], "radius leader 2");
    // The centre is still (1,0,0). If the turn had been worked into the points it would be
    // (0,1,0), and the placement below would turn it once more.
    ExpectPt(rd->centre, 1, 0, 0, "radius centre");
    // The placement came back as the dimension's matrix.
    double p[3] = {1, 0, 0};
    rd->placement.XformPt(p);
    ExpectPt(p, 0, 1, 0, "radius placement");
}

TEST(IgesAnnotDb, EveryAnnotationKindWrittenAndReadBackKeepsKindTextAndPoints)
{
    KxdbMODEL model;
    // Filled by both Add functions before the write and then compared with what the reader makes
    // of the text. The model stays alive to the end because the expected values are read from its
    // entities.
    EveryKind k;
    AddEveryNonDimension(model, k);
    AddEveryDimension(model, k);

    std::string log;
    const std::string text = WriteModel(model, &log);
    igestest::Converted back(text);
    EXPECT_EQ(back.log.find("left out"), std::string::npos) << back.log;

    const auto labels = Annotations<KxdbLABELandSYMBOL>(back, KxdbTypeNoteSym);
    // Three entities with the same type code come back in the order of creation: note, label,
    // symbol.
    ASSERT_EQ(labels.size(), 3u) << back.log;
    ExpectSameTexts(k.note->texts, labels[0]->texts, "note");
    EXPECT_EQ(labels[0]->texts[1].fontCode, 5);
    ExpectSameTexts(k.label->texts, labels[1]->texts, "label");
    ASSERT_EQ(labels[1]->leaders.Count(), 1);
    ExpectSameLeader(k.label->leaders[0], labels[1]->leaders[0], "label leader");
    ExpectSameTexts(k.symbol->texts, labels[2]->texts, "symbol");
    ASSERT_EQ(labels[2]->curves.Count(), 1);
    // The second control point of the straight segment is its end.
    ExpectPt(labels[2]->curves[0]->Ctlpt(1), 3, 1, 0, "symbol curve");

    const auto leaders = Annotations<KxdbLINEARleader>(back, KxdbTypeLeader);
    ASSERT_EQ(leaders.size(), 1u);
    ExpectSameLeader(k.leader->leader, leaders[0]->leader, "leader");

    const auto lines = Annotations<KxdbWITNESSctrline>(back, KxdbTypeWitnessLine);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->form, 40);
    ExpectSameWitness(k.witness->line, lines[0]->line, "witness");
    EXPECT_EQ(lines[1]->form, 21);
    EXPECT_EQ(lines[1]->line.firstPoint, 1);
    ExpectSameWitness(k.centre->line, lines[1]->line, "centre");

    const auto sections = Annotations<KxdbEXPLICITsection>(back, KxdbTypeSection);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0]->form, 33);
    ASSERT_EQ(KxPolyRows(sections[0]->points), 2);
    // Rows are three doubles wide, so an offset of 3 reaches the second point.
    ExpectPt(sections[0]->points.Data() + 3, 10, 5, 0, "section");

    const auto dims = Annotations<KxdbDIMENSION>(back, KxdbTypeDimension);
    ASSERT_EQ(dims.size(), 6u) << back.log;
    // Must run before ExpectDimensionsBack, which takes texts[0] from several of them without
    // asking for the count.
    for (KxdbDIMENSION* d : dims)
        ASSERT_EQ(d->texts.Count(), 1) << d->Subtype();

    ExpectDimensionsBack(k, dims);
}

TEST(IgesAnnotDb, ModelWithEveryAnnotationClassComesBackByKindNameAndSheet)
{
    // A shared model with a named entity of each class and one sheet. This test looks at names,
    // kinds and the sheet, where the previous one looks at points.
    kxtest::AnnotModel m;
    std::string log;
    const std::string text = WriteModel(m.model, &log);
    igestest::Converted back(text);
    struct ROW {
        int32_t code;
        std::vector<std::u16string> names;
    };
    // The markup comes back as a note; the ordinate dimension with a further witness record as
    // one ordinate dimension a witness line (the second one waits for its name, which is taken).
    const std::vector<ROW> rows = {
        {KxdbTypeNoteSym, {u"Note", u"Mark"}},
        {KxdbTypeDimension, {u"Ang", u"Dia", u"Lin", u"Ord", u"", u"PtDim", u"Rad"}},
        {KxdbTypeLeader, {u"Ldr"}},
        {KxdbTypeWitnessLine, {u"Wit", u"Ctr"}},
        {KxdbTypeSection, {u"Sec"}},
    };
    for (const ROW& r : rows) {
        const auto got = Annotations<KxdbTOPent>(back, r.code);
        ASSERT_EQ(got.size(), r.names.size()) << r.code << "\n" << back.log;
        // Only the beginning of the name is compared, so an ending added to keep names apart does
        // no harm. An empty expected name accepts any name, which is how the second ordinate
        // dimension passes.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i]->FullName().substr(0, r.names[i].size()), r.names[i]) << r.code;
    }
    const auto notes = Annotations<KxdbLABELandSYMBOL>(back, KxdbTypeNoteSym);
    ExpectSameTexts(m.note->texts, notes[0]->texts, "note");
    EXPECT_EQ(notes[0]->leaders.Count(), 1);
    EXPECT_EQ(notes[0]->curves.Count(), 1);
    // Sending the origin through the placement gives its translation, here (1,2,3).
    double o[3] = {0, 0, 0};
    notes[0]->placement.XformPt(o);
    ExpectPt(o, 1, 2, 3, "note placement");
    // Two losses are accepted on this way and must be in the writer's log: the place of the markup
    // on the screen, and the leader of an ordinate dimension that had to be split over several
    // witness lines.
    EXPECT_NE(log.find("screen placement of a markup"), std::string::npos) << log;
    EXPECT_NE(log.find("leader of an ordinate dimension with several witness lines"), std::string::npos)
        << log;

    ASSERT_EQ(back.model.DrawingCount(), 1);
    auto* sheet = static_cast<KxdbDRAWING*>(back.model.GetDrawings()[0].get());
    EXPECT_EQ(sheet->FullName(), u"Sheet");
    ASSERT_EQ(sheet->ViewCount(), 1);
    const double* pos = nullptr;
    double angle = 0;
    sheet->GetView(0, &pos, &angle);
    ExpectPt(pos, 100, 50, 0, "sheet view");
    EXPECT_DOUBLE_EQ(angle, 0.5);
    ASSERT_EQ(sheet->Entities().Count(), 1);
    // The text on the sheet is reached through the drawing, as it does not stand in the model's
    // table with the other two notes.
    auto* onSheet = dynamic_cast<KxdbLABELandSYMBOL*>(sheet->Entities()[0]);
    ASSERT_NE(onSheet, nullptr);
    EXPECT_EQ(onSheet->texts[0].text.Str(), u"ON SHEET");
}

TEST(IgesAnnotDb, WhatIgesCannotCarryIsNamedInAWarning)
{
    struct ROW {
        const char* name;
        std::function<void(KxdbMODEL&)> make;
        const char* warning;
    };
    // Each row builds a model with a single feature that has no place in the file. SecondFrame
    // turns the second text by a quarter against the first. DimensionDepth puts the centre at z =
    // 4 with its leader at z = 0, while a diameter dimension stores only x and y of its centre.
    const std::vector<ROW> rows = {
        {"Markup",
         [](KxdbMODEL& m) {
             auto* k = new KxdbMARKUP(&m);
             k->AddText(Block(u"M", 0, 0));
         },
         "screen placement of a markup"},
        {"LastArrowhead",
         [](KxdbMODEL& m) {
             auto* l = new KxdbLINEARleader(&m);
             l->leader = Straight({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
             l->leader.flags[2] = 1;
         },
         "arrowhead at the last point"},
        {"SecondFrame",
         [](KxdbMODEL& m) {
             auto* n = new KxdbLABELandSYMBOL(&m);
             n->AddText(Block(u"A", 0, 0));
             KxtextBLOCK b = Block(u"B", 0, 0);
             b.frame.xAxis[0] = 0, b.frame.xAxis[1] = 1;
             b.frame.yAxis[0] = -1, b.frame.yAxis[1] = 0;
             n->AddText(b);
         },
         "second frame"},
        {"DimensionDepth",
         [](KxdbMODEL& m) {
             auto* d = new KxdbDIAMETERdimension(&m);
             d->centre[2] = 4;
             d->leaders[0] = Straight({{0, 0, 0}, {1, 0, 0}});
         },
         "depth of a dimension's centre"},
    };
    // A fresh model for each row keeps one warning from covering for another. The written text is
    // not needed, but WriteModel still checks the status, so a loss has to be a warning and not a
    // failure.
    for (const ROW& r : rows) {
        KxdbMODEL model;
        r.make(model);
        std::string log;
        WriteModel(model, &log);
        EXPECT_NE(log.find(r.warning), std::string::npos) << r.name << ": " << log;
    }
}

TEST(IgesAnnotDb, DrawingWrittenAndReadBackKeepsItsViewsAndDimension)
{
    const std::vector<DE> des = {
        Dependent(DE(212, Note("20"))),
        Dependent(DE(214, "1,1.,0.5,0.,0.,0.,5.,0.", 1)),
        Dependent(DE(214, "1,1.,0.5,0.,20.,0.,15.,0.", 1)),
        DE(216, "1,3,5,0,0"),
        DE(410, "1,1.,0,0,0,0,0,0"),
        DE(410, "2,0.5,0,0,0,0,0,0"),
        DE(404, "2,9,10.,20.,0.,11,30.,40.,1.5,1,7", 1),
        DE(110, "0.,0.,0.,1.,0.,0."),
    };
    // The model to be written is itself read from a file, so the sheet, its views and its
    // dimension go through reading twice and through writing once.
    igestest::Converted first(Text(des));
    ASSERT_EQ(first.model.DrawingCount(), 1) << first.log;
    const std::string text = WriteModel(first.model);
    igestest::Converted back(text);
    ASSERT_EQ(back.model.DrawingCount(), 1) << back.log;
    auto* sheet = static_cast<KxdbDRAWING*>(back.model.GetDrawings()[0].get());
    ASSERT_EQ(sheet->ViewCount(), 2);
    const double* pos = nullptr;
    double angle = 0;
    sheet->GetView(0, &pos, &angle);
    ExpectPt(pos, 10, 20, 0, "view 1");
    sheet->GetView(1, &pos, &angle);
    ExpectPt(pos, 30, 40, 0, "view 2");
    // The angle goes with the second view; the first one has 0, which an angle lost in writing
    // would also give.
    EXPECT_DOUBLE_EQ(angle, 1.5);
    ASSERT_EQ(sheet->Entities().Count(), 1);
    auto* dim = dynamic_cast<KxdbLINEARdimension*>(sheet->Entities()[0]);
    ASSERT_NE(dim, nullptr);
    ASSERT_EQ(dim->texts.Count(), 1);
    EXPECT_EQ(dim->texts[0].text.Str(), u"20");
    EXPECT_EQ(dim->secondLeader, 1);
    // The line must still be the only curve in the model's table, so writing the sheet did not add
    // its contents there.
    EXPECT_EQ(back.Count(KxdbTypeCurve), 1);
}

// ---- the batch run

TEST(IgesAnnotDbCli, IgesToIgesKeepsAnnotationsAndDrawings)
{
    KX_REQUIRE_PROGRAM();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qr_iges_annot_cli";
    // A failed assertion leaves the test before the clean-up at its end, so files of an earlier
    // run may still lie here. Removing them first keeps an old y.igs from being taken for a new
    // result.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::vector<DE> des = {
        Dependent(DE(212, Note("20"))),
        Dependent(DE(214, "1,1.,0.5,0.,0.,0.,5.,0.", 1)),
        Dependent(DE(214, "1,1.,0.5,0.,20.,0.,15.,0.", 1)),
        DE(216, "1,3,5,0,0"),
        DE(410, "1,1.,0,0,0,0,0,0"),
        DE(410, "2,0.5,0,0,0,0,0,0"),
        DE(404, "2,9,10.,20.,0.,11,30.,40.,1.5,1,7", 1),
        DE(110, "0.,0.,0.,1.,0.,0."),
        DE(212, Note("FREE NOTE")),
    };
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the program starts. Binary mode keeps the bytes as the builder made them.
    std::ofstream(dir / "x.igs", std::ios::binary) << Text(des);
    KxrunOPTIONS o;
    // The file names given to the program are relative and are looked up in this directory.
    o.workDir = dir;
    const KxrunRESULT run = KxRunProgram({"-console", "-i", "x.igs", "-o", "y.igs"}, o);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::ifstream in(dir / "y.igs", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    igestest::Converted back(text);
    ASSERT_EQ(back.model.DrawingCount(), 1) << back.log;
    auto* sheet = static_cast<KxdbDRAWING*>(back.model.GetDrawings()[0].get());
    EXPECT_EQ(sheet->ViewCount(), 2);
    ASSERT_EQ(sheet->Entities().Count(), 1);
    EXPECT_EQ(sheet->Entities()[0]->TypeCode(), KxdbTypeDimension);
    const auto labels = Annotations<KxdbLABELandSYMBOL>(back, KxdbTypeNoteSym);
    // One label only: FREE NOTE. The other note, 20, belongs to the dimension and must not turn up
    // as a label after the run.
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->texts[0].text.Str(), u"FREE NOTE");
    std::filesystem::remove_all(dir);
}

// ---- line font and weight of leaders

struct LINESTYLEcase {
    const char* name;
    // The weight is expected unchanged in the record after reading, while the font may be mapped
    // to recordFont.
    int font, weight; // in the leader's directory entry
    int recordFont;   // in the model's records
};

void PrintTo(const LINESTYLEcase& c, std::ostream* os)
{
    *os << c.name;
}

class IgesAnnotDbLineStyle : public testing::TestWithParam<LINESTYLEcase>
{
};

// A lone leader (DE 1) and an angular dimension (DE 9) whose arc leaders (DE 5, 7) have the
// given line font and weight.
std::string LineStyleFixture(int font, int weight)
{
    // Works on a copy, so it can be put around any entity, including one already marked as
    // dependent.
    const auto styled = [&](DE d) {
        d.lineFont = font;
        d.lineWeight = weight;
        return d;
    };
    const auto [l1, l2] = ArcLeaderParams();
    // The dimension entity itself gets no font or weight. What its arcs show after reading can
    // therefore come only from the two leader entities 5 and 7.
    return Text({
        styled(DE(214, "1,1.,0.5,0.,0.,0.,5.,0.", 3)), // 1
        Dependent(DE(212, Note("45"))),                // 3
        styled(Dependent(DE(214, l1, 2))),             // 5
        styled(Dependent(DE(214, l2, 2))),             // 7
        DE(202, "3,0,0,0.,0.,10.,5,7"),                // 9
    });
}

// A lone leader and the arc leaders of an angular dimension take the font and weight of their
// leader entities; written back, the leaders carry the record's font, while the weight is the
// annotation's own (a record's weight does not reach IGES).
TEST_P(IgesAnnotDbLineStyle, LeaderRecordsTakeTheFontAndWeightAndWriteTheFontBack)
{
    const LINESTYLEcase& c = GetParam();
    igestest::Converted conv(LineStyleFixture(c.font, c.weight));
    const auto leaders = Annotations<KxdbLINEARleader>(conv, KxdbTypeLeader);
    const auto dims = Annotations<KxdbANGULARdimension>(conv, KxdbTypeDimension);
    ASSERT_EQ(leaders.size(), 1u) << conv.log;
    ASSERT_EQ(dims.size(), 1u) << conv.log;
    EXPECT_EQ(leaders[0]->leader.lineFont, c.recordFont);
    EXPECT_EQ(leaders[0]->leader.lineWeight, c.weight);
    // Both arcs are checked, since each takes its style from its own leader entity.
    for (const KxdimREC& arc : dims[0]->arcs) {
        EXPECT_EQ(arc.lineFont, c.recordFont);
        EXPECT_EQ(arc.lineWeight, c.weight);
    }

    igestest::Converted back(WriteModel(conv.model));
    const auto leaders2 = Annotations<KxdbLINEARleader>(back, KxdbTypeLeader);
    const auto dims2 = Annotations<KxdbANGULARdimension>(back, KxdbTypeDimension);
    ASSERT_EQ(leaders2.size(), 1u) << back.log;
    ASSERT_EQ(dims2.size(), 1u) << back.log;
    EXPECT_EQ(leaders2[0]->leader.lineFont, c.recordFont);
    // Whatever weight went in, 0 comes back: the writer takes the weight of the annotation, which
    // the records' value did not set. A change that begins to write the record's weight has to
    // change this expectation and the one for the arcs.
    EXPECT_EQ(leaders2[0]->leader.lineWeight, 0);
    for (const KxdimREC& arc : dims2[0]->arcs) {
        EXPECT_EQ(arc.lineFont, c.recordFont);
        EXPECT_EQ(arc.lineWeight, 0);
    }
}

// Fonts 1 to 5 keep their number. From Dashed on the weight differs from the font, so that
// exchanging the two fields would be noticed.
INSTANTIATE_TEST_SUITE_P(Styles, IgesAnnotDbLineStyle,
                         testing::Values(LINESTYLEcase{"NoPattern", 0, 0, 0}, LINESTYLEcase{"Solid", 1, 1, 1},
                                         LINESTYLEcase{"Dashed", 2, 5, 2}, LINESTYLEcase{"Phantom", 3, 9, 3},
                                         LINESTYLEcase{"Centreline", 4, 12, 4},
                                         LINESTYLEcase{"Dotted", 5, 3, 5},
                                         // A pattern IGES does not define reads as none.
                                         LINESTYLEcase{"Unknown", 7, 2, 0}),
                         [](const testing::TestParamInfo<LINESTYLEcase>& p) {
                             return std::string(p.param.name);
                         });

// The dashed fixture is a seed of the IGES fuzz targets; QUORLIN_WRITE_IGES_SEEDS=1 writes it.
TEST(IgesAnnotDb, LineStyleFixtureIsAFuzzSeed)
{
    // The text must be the same on every run for this comparison, so any change to the fixture or
    // to the builder's output makes the test fail until the stored seeds are written again.
    const std::string text = LineStyleFixture(2, 5);
    const std::filesystem::path seeds =
        std::filesystem::path(QUORLIN_SOURCE_DIR) / "translators/iges/fuzz/seeds";
    for (const char* target : {"iges_import", "iges_reader"}) {
        const std::filesystem::path file = seeds / target / "annotations_linestyle.igs";
        // Only the presence of the variable counts, so a value of 0 also turns writing on. The
        // file is then replaced just before it is read back. ofstream makes no directories, so the
        // target's seed directory has to exist.
        if (std::getenv("QUORLIN_WRITE_IGES_SEEDS"))
            std::ofstream(file, std::ios::binary) << text;
        // A file that cannot be opened reads as an empty string, and the comparison below then
        // fails with the path in its message.
        std::ifstream in(file, std::ios::binary);
        const std::string seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(seed, text) << file;
    }
}

// The batch program carries a leader's line font from IGES through the native file back to IGES.
TEST(IgesAnnotDbCli, LeaderLineFontThroughTheNativeFile)
{
    KX_REQUIRE_PROGRAM();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qr_iges_annot_font_cli";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "x.igs", std::ios::binary) << LineStyleFixture(3, 7);
    KxrunOPTIONS o;
    o.workDir = dir;
    // Two runs in a fixed order, the output of the first being the input of the second. A failure
    // in the first stops the test, since the second would have nothing to read.
    for (const auto& [from, to] : {std::pair{"x.igs", "y.qrn"}, std::pair{"y.qrn", "z.igs"}}) {
        const KxrunRESULT run = KxRunProgram({"-console", "-i", from, "-o", to}, o);
        ASSERT_EQ(run.status, 0) << from << " -> " << to << run.out << run.err;
    }
    std::ifstream in(dir / "z.igs", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    igestest::Converted back(text);
    const auto leaders = Annotations<KxdbLINEARleader>(back, KxdbTypeLeader);
    const auto dims = Annotations<KxdbANGULARdimension>(back, KxdbTypeDimension);
    ASSERT_EQ(leaders.size(), 1u) << back.log;
    ASSERT_EQ(dims.size(), 1u) << back.log;
    // Font 3 has survived both conversions. The weight 7 of the fixture is not checked, because a
    // record's weight is not written to IGES.
    EXPECT_EQ(leaders[0]->leader.lineFont, 3);
    EXPECT_EQ(dims[0]->arcs[1].lineFont, 3);
    std::filesystem::remove_all(dir);
}

// ---- leaders with an arrowhead at their second point, written and read back

struct SECONDENDcase {
    const char* name;
    // The record as it is put into the model, with the arrowhead at the second of these points.
    std::vector<std::array<double, 3>> points;
    bool first; // arrowhead at the first point too
    // The leaders read back, in order: their record points.
    std::vector<std::vector<std::array<double, 3>>> back;
};

void PrintTo(const SECONDENDcase& c, std::ostream* os)
{
    *os << c.name;
}

class IgesAnnotDbSecondEnd : public testing::TestWithParam<SECONDENDcase>
{
};

// The leader of the second end goes back through its arrowhead point when the leader bends
// there, so the file draws the same lines as the record; on a straight line it need not.
TEST_P(IgesAnnotDbSecondEnd, WrittenLeaderDrawsTheRecordsLines)
{
    // Writes one leader whose arrowhead sits at its second point and compares the points of what
    // comes back. An IGES leader starts at its arrowhead, so the writer has to reorder the points,
    // and a record with arrowheads at both ends needs two leaders.
    const SECONDENDcase& c = GetParam();
    KxdbMODEL model;
    auto* leader = new KxdbLINEARleader(&model);
    for (const auto& p : c.points)
        leader->leader.AppendPt(p[0], p[1], p[2]);
    leader->leader.flags[0] = c.first ? 1 : 0;
    leader->leader.flags[1] = 1;
    // Both slots hold the same arrowhead; the two flags above decide which of them are drawn.
    leader->leader.arrows[0] = leader->leader.arrows[1] = KxarrowREC{3, 1.0, 0.5};
    igestest::Converted back(WriteModel(model));
    const auto leaders = Annotations<KxdbLINEARleader>(back, KxdbTypeLeader);
    // The number of leaders is part of the result: two when the first point has an arrowhead too,
    // otherwise one. The flags of the leaders read back are not compared.
    ASSERT_EQ(leaders.size(), c.back.size()) << back.log;
    for (size_t k = 0; k < leaders.size(); ++k) {
        const KxleaderREC& r = leaders[k]->leader;
        ASSERT_EQ(r.PointCount(), static_cast<int32_t>(c.back[k].size())) << c.name << " leader " << k;
        for (int32_t i = 0; i < r.PointCount(); ++i) {
            const auto& e = c.back[k][static_cast<size_t>(i)];
            ExpectPt(r.Pt(i), e[0], e[1], e[2], std::string(c.name) + " leader " + std::to_string(k));
        }
    }
}

// Bent starts at the arrowhead (10,0), goes to (0,0), returns through (10,0) and ends at (10,5),
// so both lines of the record are drawn. BothEndsBent divides the first segment at its middle: one
// leader runs from (0,0) to (5,0), the other from (10,0) to (5,0), back through (10,0) and on to
// (10,5).
INSTANTIATE_TEST_SUITE_P(
    Cases, IgesAnnotDbSecondEnd,
    testing::Values(
        // Read from a folded IGES leader: it comes back as it was.
        SECONDENDcase{
            "Folded", {{10, 0, 0}, {0, 0, 0}, {20, 0, 0}}, false, {{{10, 0, 0}, {0, 0, 0}, {20, 0, 0}}}},
        SECONDENDcase{"Bent",
                      {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}},
                      false,
                      {{{10, 0, 0}, {0, 0, 0}, {10, 0, 0}, {10, 5, 0}}}},
        SECONDENDcase{"TwoPoints", {{0, 0, 0}, {10, 0, 0}}, false, {{{10, 0, 0}, {0, 0, 0}}}},
        SECONDENDcase{"BothEndsBent",
                      {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}},
                      true,
                      {{{0, 0, 0}, {5, 0, 0}}, {{10, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 5, 0}}}}),
    [](const testing::TestParamInfo<SECONDENDcase>& p) { return std::string(p.param.name); });

} // namespace
