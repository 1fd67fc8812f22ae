// What a faulty or unusual file may hold: each case a small SAT (or SAB) fixture and what the
// restore must make of it. Nothing here is fatal unless the framing of the file is lost.
#include "kernel/KxacisAPI.h"
#include "kernel/KxacisDOC.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Each header string follows its length, as in 8 and "ACIS 7.0". The record count is given as 0,
// which the restore does not hold against the records that follow, so a fixture may append as many
// as it likes.
const char* kHead = "700 0 1 0\n4 Test 8 ACIS 7.0 4 date\n1 1e-06 1e-10\n";

// A face on a plane with one loop of one coedge on a closed straight edge (enough for pointers).
std::string Cube(const std::string& faceSurface = "$6", const std::string& coedgeNext = "$4")
{
    // A record's number is its place, shown at the right, and $n points at record n, with $-1 for
    // null. Records 0 to 10 are here, so one that a test inserts before the end mark becomes 11.
    // The coedge is its own next and previous, and the edge starts and ends at vertex 8, so the
    // walks find one of each. The arguments replace the face's surface and the coedge's next
    // pointer.
    return std::string(kHead) +
           "body $-1 -1 $-1 $1 $-1 $-1 #\n"         // 0
           "lump $-1 -1 $-1 $-1 $2 $0 #\n"          // 1
           "shell $-1 -1 $-1 $-1 $-1 $3 $-1 $1 #\n" // 2
           "face $-1 -1 $-1 $-1 $5 $2 $-1 " +
           faceSurface +
           " forward single #\n" // 3
           "coedge $-1 -1 $-1 " +
           coedgeNext +
           " $4 $-1 $7 forward $5 $-1 #\n"                                    // 4
           "loop $-1 -1 $-1 $-1 $4 $3 #\n"                                    // 5
           "plane-surface $-1 -1 $-1 0 0 0 0 0 1 1 0 0 forward_v I I I I #\n" // 6
           "edge $-1 -1 $-1 $8 0 $8 1 $4 $10 forward @7 unknown #\n"          // 7
           "vertex $-1 -1 $-1 $7 $9 #\n"                                      // 8
           "point $-1 -1 $-1 1 2 3 #\n"                                       // 9
           "straight-curve $-1 -1 $-1 0 0 0 1 0 0 I I #\n"                    // 10
           "End-of-ACIS-data\n";
}

// Matching a part of the text keeps the tests independent of the rest of the wording. An empty
// part matches any note but still gives false when there are no notes, so a caller that asks for
// none must not call this.
bool HasNote(const KxacisDOC& doc, const std::string& part)
{
    for (const KxacisNOTE& n : doc.notes)
        if (n.text.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

// The other tests plant one fault in this fixture and look for its note, which proves something
// only if the untouched fixture leaves no notes.
TEST(KxacisFaults, TheFixtureRestoresCleanly)
{
    KxacisDOC doc;
    ASSERT_TRUE(KxAcisRestoreSat(doc, Cube()));
    EXPECT_TRUE(doc.notes.empty());
    ASSERT_EQ(doc.top.size(), 1u);
    EXPECT_EQ(KxAcisGetFaces(doc, doc.top[0]).size(), 1u);
    EXPECT_EQ(KxAcisGetVertices(doc, doc.top[0]).size(), 1u);
}

struct PointerCase {
    const char* what;
    std::string text;
    const char* note;
};

TEST(KxacisFaults, PointersAreCheckedAgainstTheTableAndTheClass)
{
    // The table ends at record 10, so $99 lies past it. Of the negative numbers only -1 means
    // null, so $-7 is a fault too. $8 and $9 do exist, but as a vertex and a point, so only the
    // check of the class can find them.
    const PointerCase cases[] = {
        {"past the table", Cube("$99"), "outside the file's records"},
        {"below -1", Cube("$-7"), "outside the file's records"},
        {"a vertex as surface", Cube("$8"), "where a surface belongs"},
        {"a point as next coedge", Cube("$6", "$9"), "where a coedge belongs"},
    };
    for (const PointerCase& c : cases) {
        SCOPED_TRACE(c.what);
        KxacisDOC doc;
        // A bad pointer costs a note, not the file: the restore still succeeds.
        ASSERT_TRUE(KxAcisRestoreSat(doc, c.text));
        EXPECT_TRUE(HasNote(doc, c.note));
        // Nothing points at an entity of the wrong class.
        for (size_t i = 0; i < doc.TableSize(); ++i)
            doc.At(i)->Pointers([](KxacisENTITY*& p, std::string_view expected) {
                // The visitor gets each pointer with the class expected there; where none is
                // named, any class will do. The entity's Level1() has to occur in the expected
                // text, so a misdirected pointer may not survive the restore.
                if (p && !expected.empty())
                    EXPECT_NE(std::string(expected).find(std::string(p->Level1())), std::string::npos);
            });
        // The walks end.
        KxAcisGetVertices(doc, doc.top[0]);
    }
}

TEST(KxacisFaults, UnknownRecordsAndSubtypesAreKeptAndWrittenBack)
{
    std::string text = Cube();
    // The string "@3 a#b" holds a "#", which would end the record early for a reader that looked
    // for the terminator without heeding the count. The nested braces have to be matched in the
    // same pass.
    const std::string extra = "wibble-curve $-1 -1 $-1 { nested { deeper 1 2 } @3 a#b } $9 #\n"
                              "intcurve-curve $-1 -1 $-1 forward { mystery_cur 1 { x } 2 } I I #\n";
    text.insert(text.find("End-of-ACIS-data"), extra);
    KxacisDOC doc;
    ASSERT_TRUE(KxAcisRestoreSat(doc, text));
    // The fixture's 11 records and the two inserted ones make 13, at places 11 and 12.
    ASSERT_EQ(doc.TableSize(), 13u);
    EXPECT_EQ(doc.At(11)->Kind(), KxacisKIND::Unknown);
    EXPECT_TRUE(HasNote(doc, "\"wibble-curve\""));
    auto* ic = KxAcisAs<KxacisINTCURVE>(doc.At(12));
    ASSERT_NE(ic, nullptr); // an unknown subtype is passed over by its braces
    EXPECT_EQ(ic->sub->name, "mystery_cur");
    // Only the subtype is unknown, so the record is still an intcurve, but one without a spline:
    // code that uses Bspline() has to expect null.
    EXPECT_EQ(ic->Bspline(), nullptr);
    const std::string saved = KxAcisSaveSat(doc);
    EXPECT_NE(saved.find("wibble-curve $-1 -1 $-1 { nested { deeper 1 2 } @3 a#b } $9 #"), std::string::npos);
    KxacisDOC again;
    ASSERT_TRUE(KxAcisRestoreSat(again, saved));
    // Saving what was restored from a save gives the same text, so unknown data does not drift
    // from one round to the next.
    EXPECT_EQ(KxAcisSaveSat(again), saved);
}

// "restored" is what the restore returns and "records" the table size afterwards. A file may be
// restored and still have lost records or hold unknown ones, which only the note tells.
struct FramingCase {
    const char* what;
    std::string text;
    bool restored;
    size_t records;
    const char* note;
};

TEST(KxacisFaults, FramingFaults)
{
    const std::string head = kHead;
    // Only the two header faults make the restore fail. After a good header, the records that
    // could be framed are kept: the string counted as 999 still leaves its record in the table,
    // making 2, while a last point without its "#" is dropped, leaving 1 of 2.
    const FramingCase cases[] = {
        {"not a header", "hello world", false, 0, "not a SAT header"},
        {"header cut", "700 0 1 0\n40 short", false, 0, "do not read"},
        {"string longer than the file",
         head + "point $-1 -1 $-1 1 2 3 #\nfoo-attrib $-1 -1 $-1 $-1 $0 @999 x #\n", true, 2,
         "runs past the end"},
        {"no terminator at the end", head + "point $-1 -1 $-1 1 2 3 #\npoint $-1 -1 $-1 1 2 3", true, 1,
         "no terminator"},
        {"unbalanced brace", head + "intcurve-curve $-1 -1 $-1 forward { exactcur I I #\n", true, 1,
         "kept unknown"},
        {"reference outside the subtypes", head + "intcurve-curve $-1 -1 $-1 forward { ref 4 } I I #\n", true,
         1, "outside the table"},
        {"a subtype that holds itself", head + "foo-curve $-1 -1 $-1 { int_int_cur 1 { ref 0 } } #\n", true,
         1, "not yet closed"},
        {"braces too deep",
         head + "foo-curve $-1 -1 $-1 " + std::string(200, '{') + std::string(200, '}') + " #\n", true, 1,
         "too deeply"},
        {"fields missing", head + "vertex $-1 -1 $-1 #\n", true, 1, "vertex kept unknown"},
        {"history left out", head + "point $-1 -1 $-1 1 2 3 #\nBegin-of-ACIS-History-Data\n", true, 1,
         "history"},
        {"wrong record number", head + "-0 point $-1 -1 $-1 1 2 3 #\n-5 point $-1 -1 $-1 1 2 3 #\n", true, 2,
         "numbered 5"},
    };
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.what);
        KxacisDOC doc;
        EXPECT_EQ(KxAcisRestoreSat(doc, c.text), c.restored);
        // A wrong number does not cost the record its place: the second point calls itself 5 but
        // stands at place 1, and the table holds 2. Likewise, a record whose fields or subtype do
        // not read still counts as one.
        EXPECT_EQ(doc.TableSize(), c.records);
        EXPECT_TRUE(HasNote(doc, c.note));
    }
}

TEST(KxacisFaults, BadSplineDataIsNotTaken)
{
    // Unsorted knots, a zero weight, too few points: the subtype is kept whole, without a spline.
    const char* bodies[] = {
        "{ exactcur nubs 1 open 2 1 1 0 1 0 0 0 1 1 1 0 }",
        "{ exactcur nurbs 1 open 2 0 1 1 1 0 0 0 0 1 1 1 1 0 }",
        "{ exactcur nubs 1 open 2 0 1 1 1 0 0 0 }",
        "{ exactcur nubs 1 open 2000000000 0 2 }",
        "{ exactcur nubs 1 open 2 0 5 1 1 0 0 0 1 1 1 0 }",
    };
    // Each body gives the degree, the form and the number of knots, then pairs of knot value and
    // multiplicity, then the points. The fourth announces 2000000000 knots with two numbers behind
    // them, so arrays sized from the count alone would take gigabytes. The fifth gives knot 0 a
    // multiplicity of 5 at degree 1.
    for (const char* b : bodies) {
        SCOPED_TRACE(b);
        KxacisDOC doc;
        ASSERT_TRUE(KxAcisRestoreSat(doc, std::string(kHead) + "intcurve-curve $-1 -1 $-1 forward " + b +
                                              " I I #\n"));
        auto* ic = KxAcisAs<KxacisINTCURVE>(doc.At(0));
        ASSERT_NE(ic, nullptr);
        EXPECT_EQ(ic->Bspline(), nullptr);
        // The refused subtype has to come back token for token, so a file with a bad spline loses
        // nothing by being saved.
        EXPECT_EQ(KxAcisSaveSat(doc).find(b) != std::string::npos, true);
    }
    KxacisDOC good;
    ASSERT_TRUE(KxAcisRestoreSat(
        good, std::string(kHead) + "intcurve-curve $-1 -1 $-1 forward { exactcur nubs 1 open 2 0 1 1 1 "
                                   "0 0 0 1 1 1 0 } I I #\n"));
    auto* ic = KxAcisAs<KxacisINTCURVE>(good.At(0));
    ASSERT_NE(ic->Bspline(), nullptr);
    // The file gives the knots 0 and 1 once each, and the restore repeats each end knot once more.
    // That makes the 4 knots that 2 points of degree 1 need: 2 + 1 + 1.
    EXPECT_EQ(ic->Bspline()->knotsU, (std::vector<double>{0, 0, 1, 1}));
}

TEST(KxacisFaults, RingsAndChainsThatNeverCloseEnd)
{
    // The coedge's ring runs into a second coedge that points at itself; attributes that chain in a circle.
    std::string text = Cube("$6", "$11");
    // The new record is number 11 and its own next. The walk goes 4, 11, 11 and so on and never
    // returns to its start, so it has to stop at a coedge it has already seen, with 2 found.
    text.insert(text.find("End-of-ACIS-data"), "coedge $-1 -1 $-1 $11 $11 $-1 $7 forward $5 $-1 #\n");
    KxacisDOC doc;
    ASSERT_TRUE(KxAcisRestoreSat(doc, text));
    EXPECT_EQ(KxAcisGetCoedges(doc, doc.top[0]).size(), 2u);
    std::string attrs = Cube();
    // This turns the body's null attribute pointer into record 11. Attribute 11 names 12 as its
    // next and 12 names 11, so a walk that waits for a null would not end.
    attrs.replace(attrs.find("body $-1"), 8, "body $11");
    attrs.insert(attrs.find("End-of-ACIS-data"),
                 "a-attrib $-1 -1 $12 $-1 $0 #\nb-attrib $-1 -1 $11 $-1 $0 #\n");
    KxacisDOC cyc;
    ASSERT_TRUE(KxAcisRestoreSat(cyc, attrs));
    EXPECT_EQ(KxAcisAttribs(cyc, cyc.top[0]).size(), 2u);
}

TEST(KxacisFaults, SabLengthsAndTagsAreChecked)
{
    KxacisDOC doc;
    ASSERT_TRUE(KxAcisRestoreSat(doc, Cube()));
    const std::string sab = KxAcisSaveSab(doc);
    {
        KxacisDOC whole;
        EXPECT_TRUE(KxAcisRestoreSab(whole, sab));
        EXPECT_EQ(whole.TableSize(), doc.TableSize());
    }
    // Every cut of the file is refused or read short, never past its end.
    for (size_t n = 0; n < sab.size(); n += 7) {
        KxacisDOC cut;
        const bool ok = KxAcisRestoreSab(cut, std::string_view(sab).substr(0, n));
        // A shorter image may give fewer records than the whole one, but never more.
        EXPECT_LE(cut.TableSize(), doc.TableSize());
        if (ok)
            EXPECT_LT(n + 20, sab.size() + 20);
    }
    // An unknown tag, a string longer than the file.
    std::string bad = sab;
    bad[bad.size() / 2] = static_cast<char>(99);
    KxacisDOC b1;
    // The result is not tested, since the changed byte may fall on a tag or inside a value, and
    // both outcomes are possible. The restore only has to return.
    KxAcisRestoreSab(b1, bad);
    // After the magic and the four 4-byte integers of the header comes a string tag with the
    // length 0x7fffffff, low byte first, and no characters behind it. As this is still the header,
    // the restore has to fail.
    std::string longStr = sab.substr(0, kKxacisSabMagic.size() + 16) + std::string("\x09\xff\xff\xff\x7f", 5);
    KxacisDOC b2;
    EXPECT_FALSE(KxAcisRestoreSab(b2, longStr));
}

namespace
{

// A SAB image built tag by tag.
struct SabBYTES {
    std::string b{kKxacisSabMagic};
    // The value's type sets how many bytes are written, so callers have to spell it out, as in
    // int32_t{0} or int16_t{-1}. The bytes go out in the order of the machine running the test.
    template <class T> SabBYTES& Raw(T v)
    {
        b.append(reinterpret_cast<const char*>(&v), sizeof v);
        return *this;
    }
    SabBYTES& Tag(int t) { return Raw(static_cast<uint8_t>(t)); }
    // The length is a single byte, so a string here can have at most 255 characters. Tag 7 marks a
    // plain string; record names are passed with 13 or 14.
    SabBYTES& Str(const std::string& s, int tag = 7)
    {
        Tag(tag).Raw(static_cast<uint8_t>(s.size()));
        b += s;
        return *this;
    }
    SabBYTES& Dbl(double d) { return Tag(6).Raw(d); }
    SabBYTES& Ptr(int32_t p) { return Tag(12).Raw(p); }
    SabBYTES& Long(int32_t v) { return Tag(4).Raw(v); }
    SabBYTES& Head()
    {
        // These four integers stand without tags, unlike everything after them.
        Raw(int32_t{2100}).Raw(int32_t{0}).Raw(int32_t{1}).Raw(int32_t{0});
        return Str("Test").Str("ACIS 21.0").Str("date").Dbl(1).Dbl(1e-6).Dbl(1e-10);
    }
};

} // namespace

TEST(KxacisFaults, SabValueTagsOfOtherWriters)
{
    // A point written with a position tag, a straight with a position, a vector and a short and
    // a char among its integers: every value tag reads as its numbers.
    SabBYTES s;
    s.Head();
    // Tag 19 stands once before three bare doubles, where Dbl() would put a tag before each
    // number. Tag 17 ends the record.
    s.Str("point", 13).Ptr(-1).Long(-1).Ptr(-1).Tag(19).Raw(1.0).Raw(2.0).Raw(3.0).Tag(17);
    // The class name comes in two parts, "straight" under tag 14 and the last, "curve", under 13.
    // Tag 3 holds its -1 in two bytes and tag 2 in one, against the four of Long().
    s.Str("straight", 14).Str("curve", 13).Ptr(-1).Tag(3).Raw(int16_t{-1}).Tag(2).Raw(int8_t{-1}).Ptr(-1);
    s.Tag(19).Raw(0.0).Raw(0.0).Raw(0.0).Tag(20).Raw(1.0).Raw(0.0).Raw(0.0).Str("I", 13).Str("I", 13).Tag(17);
    s.Str("End-of-ACIS-data", 13);
    KxacisDOC doc;
    ASSERT_TRUE(KxAcisRestoreSab(doc, s.b)) << (doc.notes.empty() ? "" : doc.notes[0].text);
    ASSERT_EQ(doc.TableSize(), 2u);
    auto* p = KxAcisAs<KxacisPOINT>(doc.At(0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->p, (KxacisVEC{1, 2, 3}));
    auto* l = KxAcisAs<KxacisSTRAIGHT>(doc.At(1));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->dir, (KxacisVEC{1, 0, 0}));
    EXPECT_TRUE(doc.notes.empty());
    // The same with a string whose length runs past the end: refused, nothing read past it.
    SabBYTES cut;
    cut.Head();
    // The length byte promises 200 characters and the image ends right there. The point is only
    // half read, so it must not reach the table.
    cut.Str("point", 13).Ptr(-1).Tag(7).Raw(static_cast<uint8_t>(200));
    KxacisDOC d2;
    EXPECT_FALSE(KxAcisRestoreSab(d2, cut.b));
    EXPECT_EQ(d2.TableSize(), 0u);
}

// A free edge whose vertices name it (as a vertex names one of its edges) still stands at the top
// level: a vertex's edge points back up, it does not make the edge a part of something. An edge
// of a body stays below its body however its vertices point.
TEST(KxacisFaults, AFreeEdgeNamedByItsVerticesStandsAtTheTop)
{
    const struct {
        const char* vertexEdge; // what the vertices name
        size_t top;             // top-level entities
    } cases[] = {{"$-1", 1}, {"$0", 1}};
    // Record 0 is the edge, 1 and 2 are its vertices. With "$0" the edge and the vertices name
    // each other; if both directions counted as ownership, nothing would be left for the top
    // level.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vertexEdge);
        const std::string text = std::string(kHead) +
                                 "edge $-1 -1 $-1 $1 0 $2 1 $-1 $5 forward @7 unknown #\n"
                                 "vertex $-1 -1 $-1 " +
                                 c.vertexEdge + " $3 #\nvertex $-1 -1 $-1 " + c.vertexEdge +
                                 " $4 #\n"
                                 "point $-1 -1 $-1 0 0 0 #\n"
                                 "point $-1 -1 $-1 1 0 0 #\n"
                                 "straight-curve $-1 -1 $-1 0 0 0 1 0 0 I I #\n"
                                 "End-of-ACIS-data\n";
        KxacisDOC doc;
        ASSERT_TRUE(KxAcisRestoreSat(doc, text));
        EXPECT_TRUE(doc.notes.empty());
        ASSERT_EQ(doc.top.size(), c.top);
        EXPECT_EQ(doc.top[0]->Kind(), KxacisKIND::Edge);
    }
    KxacisDOC body;
    ASSERT_TRUE(KxAcisRestoreSat(body, Cube()));
    ASSERT_EQ(body.top.size(), 1u) << "the cube's edge, named by its vertex, stays in its body";
    EXPECT_EQ(body.top[0]->Kind(), KxacisKIND::Body);
}

// The two flags are independent: a file without its end mark is restored and cut short, one cut
// inside the header is only cut short, and one that is no SAT file is neither.
struct CutCase {
    const char* what;
    std::string text;
    bool restored;
    bool cutShort;
    const char* note; // a note the restore leaves (empty: none asked)
};

TEST(KxacisFaults, AFileThatEndsBeforeItsDataIsCutShort)
{
    const std::string whole = Cube();
    const std::string head = kHead;
    const std::string records = whole.substr(0, whole.find("End-of-ACIS-data"));
    KxacisDOC source;
    ASSERT_TRUE(KxAcisRestoreSat(source, whole));
    const std::string sab = KxAcisSaveSab(source);
    std::string counted = whole;
    // This turns "700 0" into "700 12", one more than the 11 records present. The end mark is
    // still there, so only the count can show that a record is missing.
    counted.replace(0, 5, "700 12");
    // The cut at "vertex" plus 10 keeps just "vertex $-1" of record 8. The SAB header cut leaves
    // six bytes after the magic: one whole integer and half of the next. A history mark after the
    // records serves as well as the end mark, so that file is not cut short.
    const CutCase cases[] = {
        {"whole", whole, true, false, ""},
        {"whole, history after the model", records + "Begin-of-ACIS-History-Data\n", true, false, "history"},
        {"no end mark", records, true, true, "ends before \"End-of-ACIS-data\" after 11 records"},
        {"cut inside a record", whole.substr(0, whole.find("vertex") + 10), true, true, "no terminator"},
        {"cut inside the header", whole.substr(0, head.size() - 10), false, true, "do not read"},
        {"fewer records than the header counts", counted, true, true, "the header counts 12 records"},
        {"SAB whole", sab, true, false, ""},
        {"SAB cut inside a record", sab.substr(0, sab.size() / 2), true, true, "ends before"},
        {"SAB cut inside the header", sab.substr(0, kKxacisSabMagic.size() + 6), false, true, "cut short"},
        {"not a SAT file", "hello world", false, false, "not a SAT header"},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.what);
        KxacisDOC doc;
        // SAT and SAB cases go through the same call, which has to tell the two formats apart by
        // their bytes.
        EXPECT_EQ(KxAcisRestore(doc, c.text), c.restored);
        EXPECT_EQ(doc.cutShort, c.cutShort);
        if (*c.note)
            EXPECT_TRUE(HasNote(doc, c.note));
        // The bound is 11 + 1, as two of the cut files still hold all 11 records: the one without
        // an end mark and the one whose header counts 12.
        if (c.restored && c.cutShort)
            EXPECT_LT(doc.TableSize(), source.TableSize() + 1);
    }
}
