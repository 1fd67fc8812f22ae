/*
 * Tests the STL reader and the line writer KxstlLN with corpus files, files written to a temporary
 * directory and bytes held in memory. The fixture catches the global message stream in a string,
 * so a test can check both the mesh and the messages of one read. Small builders make text facets
 * and binary files whose count field may differ from the facets present, and the tests cut, damage
 * or extend those bytes. Other tests write facets and then check the bytes or read them back.
 * Caught text piles up, so loops clear it before each case they judge by it.
 */
#include "translators/stl/KxstlLN.h"
#include "translators/stl/KxstlREAD.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/KxmsgSTREAM.h"
#include "model/KxdbMODEL.h"
#include "model/KxdbTYPES.h"
#include "platform/KxwideTEXT.h"
#include "platform/tests/KxcorpusDIR.h"
#include "resources/KxstringTABLE.h"
#include "model/KxdbPOLYGON.h"

namespace
{

namespace fs = std::filesystem;

// Collects message lines as UTF-8, each closed with a newline, so that Japanese and English
// messages can both be searched with plain std::string calls.
class Capture : public KxmsgPANE
{
  public:
    void AppendText(std::u16string_view line) override { text += KxU16ToUtf8(line) + "\n"; }
    std::string text;
};

class StlTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The reset comes before the two calls below, because line mode and the pane have to be
        // set on the stream that the test goes on to use.
        KxResetMsgStream();
        KxGetMsgStream().SetLineMode(true);
        KxGetMsgStream().SetPane(&pane);
        // The process id keeps test programs that run at the same time apart. Tests within one
        // process get the same path, so TearDown has to remove the directory before the next one
        // starts.
        dir = fs::temp_directory_path() / ("stl_test_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // The global stream holds a pointer to a member of this fixture. It must be taken away
        // before the fixture is destroyed, or the next message would go to a dead object.
        KxGetMsgStream().SetPane(nullptr);
        KxResetMsgStream();
        fs::remove_all(dir);
    }
    std::u16string Path(const std::string& name) const { return KxUtf8ToU16((dir / name).string()); }
    std::u16string Write(const std::string& name, const std::string& bytes) const
    {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a caller reads it. An existing file of that name is replaced, so loops
        // can use one name for all their cases.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return Path(name);
    }
    // Passes no cut record. Tests that check where a file was cut call KxStlReadMesh themselves
    // with a KxstlCUT.
    KxdbPOLYGON* Read(const std::u16string& path, bool& empty)
    {
        return KxStlReadMesh(KxGlobalIoContext(), model, path, empty);
    }

    Capture pane;
    fs::path dir;
    // One model serves the whole test, so a later read adds its mesh beside the earlier ones.
    // RoundTrip relies on this when it compares the first mesh with the second.
    KxdbMODEL model{KxDefaultTypeNames()};
};

std::string Corpus(const std::string& name)
{
    return KxCorpusPath("stl/" + name).string();
}

std::string TextFacet(const std::string& a, const std::string& b, const std::string& c)
{
    return "facet normal 0 0 1\nouter loop\nvertex " + a + "\nvertex " + b + "\nvertex " + c +
           "\nendloop\nendfacet\n";
}

// Builds 80 header bytes, a 4-byte count and 50 bytes for each facet, so three facets give 84 +
// 150 = 234 bytes. countField is stored as given and need not match facets, which is how the tests
// make files with a wrong count. headerText must not be longer than 80 characters, since it is
// copied over the blanks without a check.
std::string BinaryStl(int32_t countField, int facets, const char* headerText = "binary test")
{
    std::string s(80, ' ');
    std::memcpy(s.data(), headerText, std::strlen(headerText));
    // The count and the floats are copied as they lie in memory. Binary STL is little-endian, so
    // this gives a proper file on a little-endian machine.
    s.append(reinterpret_cast<const char*>(&countField), 4);
    for (int i = 0; i < facets; ++i) {
        // The normal comes first, then the corners (i, 0, 0), (i + 1, 0, 0) and (i, 1, 0). Each
        // facet lies one unit further along x, so a test can tell from the first corner which
        // facet it has got.
        const float v[12] = {0, 0, 1, float(i), 0, 0, float(i) + 1, 0, 0, float(i), 1, 0};
        s.append(reinterpret_cast<const char*>(v), sizeof v);
        // The length is given because the literal consists of zero bytes; without it append would
        // stop at the first one and add nothing, leaving records of 48 bytes.
        s.append("\0\0", 2);
    }
    return s;
}

// Reads in binary mode so that line ends and byte offsets stay as they are in the file. A file
// that cannot be opened gives an empty string, which the size checks of the callers then catch.
std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct CorpusCase {
    const char* file;
    int facets;
};

TEST_F(StlTest, CorpusFilesReadWithTheirFacetCounts)
{
    const CorpusCase cases[] = {
        {"assimp_Spider_ascii.stl", 1368},
        {"assimp_Spider_binary.stl", 1368},
        {"assimp_sphereWithHole.stl", 285},
        {"assimp_triangle_with_two_solids.stl", 2},
        {"occt_shape.stl", 494},
        {"openscad_import_bin_solid.stl", 46},
    };
    KX_REQUIRE_CORPUS("stl");
    for (const CorpusCase& c : cases) {
        // Starts as true, so the check below shows that the reader cleared the flag and did not
        // merely leave it alone.
        bool empty = true;
        KxdbPOLYGON* mesh = Read(KxUtf8ToU16(Corpus(c.file)), empty);
        ASSERT_NE(mesh, nullptr) << c.file;
        EXPECT_FALSE(empty);
        EXPECT_EQ(mesh->Count(), c.facets) << c.file;
        EXPECT_FALSE(mesh->IndexedP());
        EXPECT_EQ(mesh->TypeCode(), KxdbTypePolygon);
    }
}

TEST_F(StlTest, CorpusEmptyAndMalformedFiles)
{
    KX_REQUIRE_CORPUS("stl/openscad_empty2.stl");
    bool empty = false;
    EXPECT_EQ(Read(KxUtf8ToU16(Corpus("openscad_empty2.stl")), empty), nullptr);
    EXPECT_TRUE(empty);
    // A vertex line with a coordinate broken by a very wide gap: read without crashing.
    Read(KxUtf8ToU16(Corpus("openscad_unparseable.stl")), empty);
}

// Reads a file, writes it as text and binary, reads both back and compares.
void RoundTrip(StlTest* t, KxdbMODEL& model, const std::u16string& src, const std::u16string& out,
               bool binary)
{
    (void)t;
    bool empty = false;
    KxdbPOLYGON* first = KxStlReadMesh(KxGlobalIoContext(), model, src, empty);
    // A failed ASSERT returns from this helper only; the loop in the calling test still goes on
    // with the next file.
    ASSERT_NE(first, nullptr);
    {
        // The inner block closes the stream before the file is read back. Without it the last
        // bytes could still be in the buffer and the second read would find a cut file.
        std::ofstream os(KxU16ToUtf8(out), std::ios::binary);
        KxstlLN w(KxGlobalIoContext(), nullptr, &os, binary);
        ASSERT_TRUE(w.WriteHeader(os, out));
        KxfacetITER it = first->Begin();
        while (const KxfacetREC* f = it.Next()) {
            double n[3];
            f->ShadingNormal(n);
            // Only the first three corners are written, and only three are compared below, so the
            // source files have to consist of triangles for this to be a full copy.
            w.WriteFacet(f->corner[0], f->corner[1], f->corner[2], n, n, n);
        }
        w.WriteEnd();
    }
    KxdbPOLYGON* second = KxStlReadMesh(KxGlobalIoContext(), model, out, empty);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->Count(), first->Count());
    for (int32_t i = 0; i < first->Count(); ++i) {
        KxfacetREC a, b;
        ASSERT_TRUE(first->FacetAt(i, a));
        ASSERT_TRUE(second->FacetAt(i, b));
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) {
                const double x = a.corner[c][k];
                // The bound is relative because both forms round. A float is off by at most about
                // 6e-8 of the value. The text form keeps seven significant digits, so a value just
                // above 1 can be off by 5e-7. The small added term keeps the bound above zero
                // where the coordinate is 0.
                const double tol = binary ? std::fabs(x) * 1e-7 + 1e-30 : std::fabs(x) * 6e-7 + 1e-30;
                ASSERT_NEAR(b.corner[c][k], x, tol) << "facet " << i;
            }
    }
}

TEST_F(StlTest, RoundTripTextAndBinary)
{
    const char* files[] = {"assimp_Spider_ascii.stl", "assimp_Spider_binary.stl", "occt_shape.stl"};
    KX_REQUIRE_CORPUS("stl");
    for (const char* f : files)
        for (bool binary : {false, true}) {
            SCOPED_TRACE(std::string(f) + (binary ? " binary" : " text"));
            RoundTrip(this, model, KxUtf8ToU16(Corpus(f)), Path("copy.stl"), binary);
        }
}

// The mesh does not say which form it was read from, so the merge tolerance is used as the sign.
// The text cases have whole-number coordinates, which give 2e-1 as in the TextFiles test, far from
// the 2e-6 of a binary file.
TEST_F(StlTest, DetectionTextOrBinary)
{
    struct Case {
        std::string bytes;
        bool text;
    } cases[] = {
        // Capitals at the start, "endsolid" at the end: text.
        {"SOLID x\n" + TextFacet("0 0 0", "1 0 0", "0 1 0") + "ENDSOLID x\n", true},
        // Trailing white space longer than one block: still text.
        {"solid x\n" + TextFacet("0 0 0", "1 0 0", "0 1 0") + "endsolid x\n" + std::string(120, ' ') + "\n",
         true},
        // "solid" header of a binary file without an end keyword: binary.
        {BinaryStl(1, 1, "solid but binary"), false},
    };
    for (const Case& c : cases) {
        bool empty = false;
        KxdbPOLYGON* m = Read(Write("d.stl", c.bytes), empty);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Count(), 1);
        // Text reading keeps the given digits; binary gives 2e-6.
        EXPECT_EQ(m->FacetRecs().MergeTol() == 2e-6, !c.text);
    }
}

TEST_F(StlTest, BadBinaryFilesGiveNoMesh)
{
    // The second case keeps 114 bytes, the header and count plus 30 of the 50 bytes of a facet, so
    // no whole facet is there to save. The fourth ends at byte 60, inside the header. The last one
    // is the only success: a count of 0 with no data is an empty solid.
    struct Case {
        const char* what;
        std::string bytes;
        bool empty;
    } cases[] = {
        {"count larger than the data, no facet", BinaryStl(1000000, 0), false},
        {"cut inside the first facet", BinaryStl(3, 3).substr(0, 84 + 30), false},
        {"negative count", BinaryStl(-5, 2), false},
        {"header only", BinaryStl(0, 0).substr(0, 60), false},
        {"count 0", BinaryStl(0, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pane.text.clear();
        // Starts as the opposite of what is expected, so the reader has to set the flag itself in
        // both directions.
        bool empty = !c.empty;
        EXPECT_EQ(Read(Write("b.stl", c.bytes), empty), nullptr);
        EXPECT_EQ(empty, c.empty);
        if (!c.empty) {
            EXPECT_NE(pane.text.find("ファイル・フォーマット・エラー"), std::string::npos) << pane.text;
        }
    }
    // None of the reads above may leave an entity in the model. Slot 1 is looked at only when the
    // table reaches that far; a shorter table counts as having nothing there.
    EXPECT_EQ(model.TableCount() > 1 ? model.EntAt(1) : nullptr, nullptr);
}

// A binary file that ends before its counted facets keeps the whole ones it holds and says
// where its data ends.
TEST_F(StlTest, CutBinaryFileKeepsTheWholeFacets)
{
    // The first case has 227 bytes: two whole facets end at byte 184 and 43 bytes of the third
    // follow. The other two have exactly 184 bytes, so their data stops at the end of a facet and
    // only the count shows that something is lacking.
    struct Case {
        const char* what;
        std::string bytes;
        int facets;
    } cases[] = {
        {"cut inside the last facet", BinaryStl(3, 3).substr(0, 84 + 50 * 3 - 7), 2},
        {"cut between facets", BinaryStl(3, 3).substr(0, 84 + 50 * 2), 2},
        {"count larger than the data", BinaryStl(1000000, 2), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pane.text.clear();
        bool empty = true;
        // A new record for each case; a cut flag left from the case before would let the check
        // below pass without the reader setting it.
        KxstlCUT place;
        KxdbPOLYGON* m = KxStlReadMesh(KxGlobalIoContext(), model, Write("b.stl", c.bytes), empty, &place);
        ASSERT_NE(m, nullptr) << pane.text;
        EXPECT_EQ(m->Count(), c.facets);
        EXPECT_FALSE(empty);
        EXPECT_TRUE(place.cut);
        // The place is the end of the data, not the end of the last whole facet: 227 in the first
        // case, although the facets kept end at 184.
        EXPECT_EQ(place.byte, static_cast<int64_t>(c.bytes.size()));
        EXPECT_NE(pane.text.find("ファイルの終了がライン後すぐです。"), std::string::npos) << pane.text;
    }
}

TEST_F(StlTest, BinaryValuesAndExtraBytes)
{
    // Thirteen bytes are less than the 50 of a facet, so they can neither be read as one nor
    // change the number of facets.
    std::string bytes = BinaryStl(2, 2) + std::string(13, 'x');
    bool empty = false;
    KxdbPOLYGON* m = Read(Write("part.stl", bytes), empty);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Count(), 2);
    KxfacetREC r;
    // Index 1 is the second facet, built with i = 1, so its first two corners have x = 1 and x =
    // 2. These numbers are exact in a float, which is why they can be compared without a
    // tolerance.
    ASSERT_TRUE(m->FacetAt(1, r));
    EXPECT_EQ(r.corner[0][0], 1.0);
    EXPECT_EQ(r.corner[1][0], 2.0);
    EXPECT_EQ(r.normal[2], 1.0);
    EXPECT_TRUE(r.TriangleP());
    // The folder and the extension are dropped from the name: "part.stl" gives "part".
    EXPECT_EQ(std::u16string(m->FullName()), u"part");
    EXPECT_NE(pane.text.find("解析完了。"), std::string::npos);
    // The number that begins this line is the count of facets read, 2 here.
    EXPECT_NE(pane.text.find("2個の変質したファセットがファイルから読み込まれました"), std::string::npos);
}

TEST_F(StlTest, TextFiles)
{
    // Two cases differ in small ways that matter. "2D1" with D as the exponent letter is taken as
    // a number, or its facet would be dropped. Facet keywords in capitals are not recognised,
    // although capitals in "SOLID" and "ENDSOLID" are accepted in the detection test.
    struct Case {
        const char* what;
        std::string bytes;
        int facets; // -1: no mesh
        bool empty;
        // The expected merge tolerance follows the digits of the coordinates: six decimals give
        // 2e-7 and whole numbers 2e-1, while a file with nothing but zeros gives 2.0. The value is
        // not checked for cases that expect no mesh, so those hold 0.
        double tol;
    } cases[] = {
        {"six decimals",
         "solid a\n" + TextFacet("1.500000 0 0", "0 1.000000 0", "0 0 2.000000") + "endsolid\n", 1, false,
         2e-7},
        {"all zeros", "solid a\n" + TextFacet("0 0 0", "0.0 0 0", "0 0 0") + "endsolid\n", 1, false, 2.0},
        {"upper-case keywords",
         "solid a\nFACET NORMAL 0 0 1\nOUTER LOOP\nVERTEX 0 0 0\nVERTEX 1 0 0\nVERTEX 0 1 "
         "0\nENDLOOP\nENDFACET\n"
         "endsolid\n",
         -1, false, 0},
        {"five corners dropped",
         "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nvertex 0 1 0\n"
         "vertex 0 0.5 0\nendloop\nendfacet\n" +
             TextFacet("0 0 0", "1 0 0", "0 1 0") + "endsolid\n",
         1, false, 2e-1},
        {"quad",
         "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nvertex 0 1 0\n"
         "endloop\nendfacet\nendsolid\n",
         1, false, 2e-1},
        {"empty solid", "solid a\nendsolid a\n", -1, true, 0},
        {"comments and CR LF",
         "solid a\r\n# note\r\n" + TextFacet("1e2 2D1 3", "0 0 0", "0 1 0") + "endsolid\r\n", 1, false, 2e-1},
        {"one line only", "solid a\n", -1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pane.text.clear();
        bool empty = !c.empty;
        KxdbPOLYGON* m = Read(Write("t.stl", c.bytes), empty);
        EXPECT_EQ(empty, c.empty);
        if (c.facets < 0) {
            EXPECT_EQ(m, nullptr);
            // A failed read says why; an empty solid is no failure.
            EXPECT_EQ(pane.text.find("ファイル・フォーマット・エラー") != std::string::npos, !c.empty)
                << pane.text;
            pane.text.clear();
            continue;
        }
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Count(), c.facets);
        EXPECT_DOUBLE_EQ(m->FacetRecs().MergeTol(), c.tol);
    }
}

// STL facets are triangles: a fourth corner is read (two triangles), with a warning naming the line
// of that corner; three corners and a faulty fifth say nothing of the kind.
TEST_F(StlTest, FourCornersAreNamed)
{
    const std::string quad = "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\n"
                             "vertex 0 1 0\nendloop\nendfacet\n";
    const char* const kWarning = "[警告]:A facet with four corners is kept as two triangles @ 直線 ";
    struct Case {
        std::string bytes;
        std::vector<int> lines; // the lines named, in order
    } cases[] = {
        {"solid a\n" + quad + "endsolid\n", {7}},
        {"solid a\n" + TextFacet("0 0 0", "1 0 0", "0 1 0") + quad + quad + "endsolid\n", {14, 22}},
        {"solid a\n" + TextFacet("0 0 0", "1 0 0", "0 1 0") + "endsolid\n", {}},
    };
    for (const Case& c : cases) {
        pane.text.clear();
        bool empty = false;
        ASSERT_NE(Read(Write("q.stl", c.bytes), empty), nullptr);
        // The search for each line goes on from where the last warning was found, so the warnings
        // must also appear in the order of the file.
        size_t at = 0;
        for (int line : c.lines) {
            const std::string w = kWarning + std::to_string(line) + " :";
            at = pane.text.find(w, at);
            EXPECT_NE(at, std::string::npos) << w << "\n" << pane.text;
        }
        // Counts all mentions in the pane, so a warning too many fails as well. For the file with
        // only a triangle the number must be 0.
        size_t count = 0;
        for (size_t p = pane.text.find("four corners"); p != std::string::npos;
             p = pane.text.find("four corners", p + 1))
            ++count;
        EXPECT_EQ(count, c.lines.size()) << pane.text;
    }
}

TEST_F(StlTest, TextFileCutInsideAFacetKeepsTheWholeFacets)
{
    const std::string whole =
        "solid a\n" + TextFacet("0 0 0", "1 0 0", "0 1 0") + TextFacet("0 0 1", "1 0 1", "0 1 1");
    // Cut points inside the second facet; the "endsolid" line is missing.
    const size_t second = whole.rfind("facet normal");
    // The cuts fall after the first number of the normal, inside the word "outer", after the first
    // coordinate of the second corner, right after the last corner without its line end, and just
    // before "endloop". In each the second facet lacks its end and only the first can be kept.
    for (size_t cut : {second + 15, whole.find("outer", second) + 3, whole.find("vertex 1 0 1") + 9,
                       whole.find("vertex 0 1 1") + 12, whole.rfind("endloop")}) {
        SCOPED_TRACE(cut);
        pane.text.clear();
        bool empty = true;
        // Made anew for each cut, so that the flag and line checked below come from this read.
        KxstlCUT place;
        const std::string text = whole.substr(0, cut);
        KxdbPOLYGON* m = KxStlReadMesh(KxGlobalIoContext(), model, Write("cut.stl", text), empty, &place);
        ASSERT_NE(m, nullptr) << pane.text;
        EXPECT_EQ(m->Count(), 1);
        EXPECT_FALSE(empty);
        EXPECT_TRUE(place.cut);
        // The last line the file holds, counted as the reader counts lines.
        EXPECT_EQ(place.line, std::count(text.begin(), text.end(), '\n') + (text.back() == '\n' ? 0 : 1));
        EXPECT_EQ(pane.text.find("ファイル・フォーマット・エラー"), std::string::npos) << pane.text;
    }
    // Cut inside the first facet: nothing whole is left, the read fails.
    bool empty = false;
    KxstlCUT place;
    // The 30 characters before the second facet are "vertex 0 1 0", "endloop" and "endfacet" with
    // their line ends (13 + 8 + 9). The first facet is therefore left with two corners.
    EXPECT_EQ(KxStlReadMesh(KxGlobalIoContext(), model, Write("cut.stl", whole.substr(0, second - 30)), empty,
                            &place),
              nullptr);
    // The pane still holds the text of the last loop turn, but that text was checked not to
    // contain this message, so a match here comes from the failed read.
    EXPECT_NE(pane.text.find("ファイル・フォーマット・エラー"), std::string::npos) << pane.text;
    // Cut after a whole facet: the facets read stay, and the read says it was cut short.
    KxdbPOLYGON* m = KxStlReadMesh(KxGlobalIoContext(), model, Write("cut.stl", whole), empty, &place);
    ASSERT_NE(m, nullptr);
    // Both facets are complete here, and the read still counts as cut because the "endsolid" line
    // has not come.
    EXPECT_EQ(m->Count(), 2);
    EXPECT_TRUE(place.cut);
    // The same facets with their "endsolid" line are whole.
    place = KxstlCUT{};
    ASSERT_NE(
        KxStlReadMesh(KxGlobalIoContext(), model, Write("whole.stl", whole + "endsolid a\n"), empty, &place),
        nullptr);
    EXPECT_FALSE(place.cut);
}

TEST_F(StlTest, FacetWithoutLoopBeforeEndsolidKeepsTheFacetsRead)
{
    // Not a cut file: the syntax error is a warning and the facets read before stay.
    const std::string text =
        "solid a\n" + TextFacet("0 0 0", "1 0 0", "0 1 0") + "facet normal 0 0 1\nendfacet\nendsolid a\n";
    bool empty = true;
    KxdbPOLYGON* m = Read(Write("syntax.stl", text), empty);
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(empty);
    EXPECT_EQ(m->Count(), 1);
    EXPECT_NE(pane.text.find("Syntax error"), std::string::npos) << pane.text;
    EXPECT_EQ(pane.text.find("ファイル・フォーマット・エラー"), std::string::npos) << pane.text;
    EXPECT_NE(pane.text.find("1個の変質したファセットがファイルから読み込まれました"), std::string::npos);
}

TEST_F(StlTest, EndKeywordAcrossABlockBoundaryIsNotSeen)
{
    // The last 48 bytes hold "olid" and blanks, the block before ends in "ends":
    // no block holds a whole keyword, but the first bytes are text with a facet: text.
    const std::string text = "solid a\n" + TextFacet("0 0 0", "1 0 0", "0 1 0") + "#" + std::string(60, 'x') +
                             "\nendsolid" + std::string(44, ' ');
    bool empty = true;
    KxdbPOLYGON* first = Read(Write("straddle.stl", text), empty);
    ASSERT_NE(first, nullptr) << pane.text;
    EXPECT_EQ(first->Count(), 1);
    EXPECT_FALSE(empty);
    // A binary file whose header begins with "solid" and names a facet stays binary: its size is
    // the one its count gives.
    bool empty3 = true;
    // Two facets need 84 + 100 = 184 bytes, which is just what the file has. That agreement has to
    // outweigh the text keywords in the header.
    KxdbPOLYGON* binary = Read(Write("named.stl", BinaryStl(2, 2, "solid facet normal outer loop")), empty3);
    ASSERT_NE(binary, nullptr) << pane.text;
    EXPECT_EQ(binary->Count(), 2);
    // The same file with the keyword inside the last block is text.
    bool empty2 = true;
    // Taking off ten blanks leaves 34 after the keyword. The last 48 bytes then hold the whole
    // "endsolid", with six bytes of the lines before it.
    KxdbPOLYGON* m = Read(Write("straddle2.stl", text.substr(0, text.size() - 10)), empty2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Count(), 1);
}

TEST_F(StlTest, EveryCutOfAFileReadsSafely)
{
    const std::string text = "solid a\n" + TextFacet("0 0 0", "1 0 0", "0 1 0") +
                             TextFacet("0 0 1", "1 0 1", "0 1 1") + "endsolid a\n";
    const std::string binary = BinaryStl(3, 3);
    for (const std::string* whole : {&text, &binary})
        for (size_t cut = 0; cut <= whole->size(); ++cut) {
            // Runs from the empty file up to and including the full length. A shortened file may
            // give a mesh or null, since the point is that the read comes back at all; only the
            // uncut file has to give a mesh. The bound of 3 is the facet count of the binary file;
            // the text file has two.
            bool empty = false;
            KxdbPOLYGON* m = Read(Write("c.stl", whole->substr(0, cut)), empty);
            if (cut == whole->size()) {
                ASSERT_NE(m, nullptr);
            }
            if (m) {
                EXPECT_LE(m->Count(), 3);
            }
        }
}

// Lines of a text file with one facet between two good ones; the facet's
// lines are given (each without its line end).
std::string TextWithMiddleFacet(const std::vector<std::string>& middle)
{
    // The good facets lie at z = 0 and z = 2, but in both the second corner has x = 1 and the
    // third has y = 1. A caller can thus check whichever facets were kept with the same two
    // comparisons.
    std::string s = "solid a\n" + TextFacet("0 0 0", "1 0 0", "0 1 0");
    for (const std::string& l : middle)
        s += l + "\n";
    return s + TextFacet("0 0 2", "1 0 2", "0 1 2") + "endsolid a\n";
}

// The warning form of the line reader: tag, message, " @ 直線 n :" and the line's text.
std::string LineWarning(int message, int line, const std::string& text)
{
    // The tag, the message and the place are taken from the string table by number, so a reworded
    // entry does not break the tests. Callers search for the result as part of the output, so text
    // may be just the beginning of the faulty line.
    return KxU16ToUtf8(KxLoadString(62499) + KxLoadString(message) +
                       KxInsertArg(KxLoadString(62493), KxUtf8ToU16(std::to_string(line)))) +
           text;
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1))
        ++n;
    return n;
}

TEST_F(StlTest, TextFaultsArePassedOverWithAWarningNamingTheLine)
{
    // "vertex 0 1 " has 11 characters; with 2033 blanks and "1.2" that makes 2047, so the final 5
    // lies beyond the cut. The padding has to be worked out again if the reader's line length
    // changes.
    const std::string longPad(2033, ' '); // the cut falls after "1.2"
    // The good facets take lines 2-8 and the bad one begins on line 9.
    struct Case {
        const char* what;
        std::vector<std::string> facet;
        // A bad corner or a wrong number of corners costs the whole facet, which leaves 2. A bad
        // normal does not, since it can be computed from the corners, so that case expects 3.
        int facets;       // facets read: 2 when the middle facet is left out
        int message;      // 62589 invalid value, 62539 syntax error, 62492 line too long
        int line;         // the line named
        std::string text; // the beginning of the text shown for it
    } cases[] = {
        {"word for a coordinate",
         {"facet normal 0 0 1", "outer loop", "vertex 0 0 1", "vertex 1 0 1", "vertex 0 0 blah", "endloop",
          "endfacet"},
         2,
         62589,
         13,
         "vertex 0 0 blah"},
        {"nan",
         {"facet normal 0 0 1", "outer loop", "vertex 0 0 1", "vertex nan 0 1", "vertex 0 1 1", "endloop",
          "endfacet"},
         2,
         62589,
         12,
         "vertex nan 0 1"},
        {"minus inf",
         {"facet normal 0 0 1", "outer loop", "vertex 0 0 1", "vertex 1 0 1", "vertex 0 -inf 1", "endloop",
          "endfacet"},
         2,
         62589,
         13,
         "vertex 0 -inf 1"},
        {"overflow",
         {"facet normal 0 0 1", "outer loop", "vertex 1e400 0 1", "vertex 1 0 1", "vertex 0 1 1", "endloop",
          "endfacet"},
         2,
         62589,
         11,
         "vertex 1e400 0 1"},
        {"letters after the number",
         {"facet normal 0 0 1", "outer loop", "vertex 0 0 1", "vertex 1 0 1", "vertex 0 1 1.5x", "endloop",
          "endfacet"},
         2,
         62589,
         13,
         "vertex 0 1 1.5x"},
        {"two points",
         {"facet normal 0 0 1", "outer loop", "vertex 0 0 1", "vertex 1.2.3 0 1", "vertex 0 1 1", "endloop",
          "endfacet"},
         2,
         62589,
         12,
         "vertex 1.2.3 0 1"},
        {"a sign alone",
         {"facet normal 0 0 1", "outer loop", "vertex - 0 1", "vertex 1 0 1", "vertex 0 1 1", "endloop",
          "endfacet"},
         2,
         62589,
         11,
         "vertex - 0 1"},
        {"fourth corner broken",
         {"facet normal 0 0 1", "outer loop", "vertex 0 0 1", "vertex 1 0 1", "vertex 1 1 1", "vertex 0 1 x",
          "endloop", "endfacet"},
         2,
         62589,
         14,
         "vertex 0 1 x"},
        {"a corner short of a number: named where the number is missing",
         {"facet normal 0 0 1", "outer loop", "vertex 0 0 1", "vertex 1 0 1", "vertex 0 1", "endloop",
          "endfacet"},
         2,
         62589,
         14,
         "endloop"},
        {"two corners",
         {"facet normal 0 0 1", "outer loop", "vertex 0 0 1", "vertex 1 0 1", "endloop", "endfacet"},
         2,
         62539,
         13,
         "endloop"},
        {"five corners",
         {"facet normal 0 0 1", "outer loop", "vertex 0 0 1", "vertex 1 0 1", "vertex 1 1 1", "vertex 0 1 1",
          "vertex 0 0.5 1", "endloop", "endfacet"},
         2,
         62539,
         15,
         "vertex 0 0.5 1"},
        {"no corner", {"facet normal 0 0 1", "outer loop", "endloop", "endfacet"}, 2, 62539, 11, "endloop"},
        // Cut at the buffer's length inside the last number: no piece of the
        // line is read as a number.
        {"overlong line",
         {"facet normal 0 0 1", "outer loop", "vertex 0 0 1", "vertex 1 0 1",
          "vertex 0 1 " + longPad + "1.25", "endloop", "endfacet"},
         2,
         62492,
         13,
         "vertex 0 1 "},
        // A normal that is no number is computed from the corners: the facet stays.
        {"normal not a number",
         {"facet normal 0 nan 1", "outer loop", "vertex 0 0 1", "vertex 1 0 1", "vertex 0 1 1", "endloop",
          "endfacet"},
         3,
         62589,
         9,
         "facet normal 0 nan 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pane.text.clear();
        bool empty = true;
        KxdbPOLYGON* m = Read(Write("f.stl", TextWithMiddleFacet(c.facet)), empty);
        ASSERT_NE(m, nullptr) << pane.text;
        EXPECT_FALSE(empty);
        EXPECT_EQ(m->Count(), c.facets) << pane.text;
        EXPECT_NE(pane.text.find(LineWarning(c.message, c.line, c.text)), std::string::npos) << pane.text;
        // One fault may give only one warning. The rest of the broken facet has to be skipped
        // quietly, without its remaining lines being reported as errors of their own.
        EXPECT_EQ(Occurrences(pane.text, "[警告]:"), 1u) << pane.text;
        // The facets kept are the good ones, read as written.
        for (int32_t i = 0; i < m->Count(); ++i) {
            KxfacetREC r;
            ASSERT_TRUE(m->FacetAt(i, r));
            EXPECT_TRUE(r.TriangleP());
            // These two values are the same in both good facets and in the middle one that is kept
            // when only its normal is bad, so the check holds for each case in the table.
            EXPECT_EQ(r.corner[1][0], 1.0);
            EXPECT_EQ(r.corner[2][1], 1.0);
        }
    }
}

TEST_F(StlTest, LinesAfterAnOverlongLineKeepTheirNumbers)
{
    // The rest of an overlong line is no line of its own: the fault after it
    // is named with the line number an editor shows.
    const std::string text = "solid a\n# " + std::string(3000, 'x') + "\n" +
                             TextFacet("0 0 0", "1 0 0", "0 1 0") + TextFacet("0 0 1", "1 0 1", "0 1 bad") +
                             "endsolid\n";
    bool empty = false;
    KxdbPOLYGON* m = Read(Write("long.stl", text), empty);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Count(), 1);
    EXPECT_NE(pane.text.find(LineWarning(62589, 14, "vertex 0 1 bad")), std::string::npos) << pane.text;
}

TEST_F(StlTest, BinaryFacetsWithValuesThatAreNoNumbers)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int value; // 0-2 normal, 3-11 corners
        float bad;
        int facets;
    } cases[] = {
        {3, inf, 2}, {7, -inf, 2}, {11, nan, 2}, {1, nan, 3}, {2, inf, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        pane.text.clear();
        std::string bytes = BinaryStl(3, 3);
        // Skips the header and count and the first record of 50 bytes, then goes to the chosen
        // float of the second. Value 7, for example, is at 84 + 50 + 28 = 162, the y of the second
        // corner.
        std::memcpy(bytes.data() + 84 + 50 + 4 * c.value, &c.bad, 4); // facet 2
        bool empty = false;
        KxdbPOLYGON* m = Read(Write("nf.stl", bytes), empty);
        ASSERT_NE(m, nullptr) << pane.text;
        EXPECT_EQ(m->Count(), c.facets);
        // The message counts facets from 1, so the record at index 1 is named as facet 2.
        EXPECT_NE(pane.text.find("[警告]:無効な値 @ ファセット 2 :"), std::string::npos) << pane.text;
        for (int32_t i = 0; i < m->Count(); ++i) {
            KxfacetREC r;
            ASSERT_TRUE(m->FacetAt(i, r));
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 3; ++j)
                    EXPECT_TRUE(std::isfinite(r.corner[k][j]));
            // A normal that is no number is left to be computed.
            EXPECT_TRUE(!r.HasNormalP() || std::isfinite(r.normal[0] + r.normal[1] + r.normal[2]));
        }
    }
    // Every facet left out: nothing read, and the run says why.
    pane.text.clear();
    std::string bytes = BinaryStl(1, 1);
    // Offset 12 in the record is just past the three floats of the normal, so this spoils x of the
    // first corner of the only facet.
    std::memcpy(bytes.data() + 84 + 12, &nan, 4);
    bool empty = true;
    EXPECT_EQ(Read(Write("nf.stl", bytes), empty), nullptr);
    // A file whose facets were all rejected is not an empty solid: the flag must come back false,
    // so that the caller sees a failure and not a success with nothing to add.
    EXPECT_FALSE(empty);
    EXPECT_NE(pane.text.find("ファイル・フォーマット・エラー"), std::string::npos) << pane.text;
}

TEST_F(StlTest, BinaryDataBeyondTheCountIsReported)
{
    // Stray bytes are reported just as whole extra facets are. With a count of 0 the warning comes
    // together with the empty flag: the three facets behind it are not read, and the read is still
    // no failure.
    struct Case {
        const char* what;
        std::string bytes;
        int facets; // -1: no mesh, the empty flag set
        bool warned;
    } cases[] = {
        {"count 0 before facets", BinaryStl(0, 3), -1, true},
        {"count below the facets", BinaryStl(2, 3), 2, true},
        {"bytes after the last facet", BinaryStl(2, 2) + std::string(13, 'x'), 2, true},
        {"count as the data", BinaryStl(3, 3), 3, false},
        {"count 0 and no data", BinaryStl(0, 0), -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pane.text.clear();
        bool empty = false;
        KxdbPOLYGON* m = Read(Write("count.stl", c.bytes), empty);
        if (c.facets < 0) {
            EXPECT_EQ(m, nullptr);
            EXPECT_TRUE(empty);
        } else {
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->Count(), c.facets);
        }
        // The number in the warning is the count from the header, not the number of facets left
        // unread. Three facets behind a count of 2 give 2.
        const std::string warning = "[警告]:ファセット数" + std::to_string(c.facets < 0 ? 0 : c.facets) +
                                    "を超えるデータは読み込まれませんでした";
        EXPECT_EQ(pane.text.find(warning) != std::string::npos, c.warned) << pane.text;
    }
}

TEST_F(StlTest, WritersLeaveOutCornersThatAreNoNumbers)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    // The value 1e39 is finite as a double but larger than a float can hold (about 3.4e38), so the
    // binary writer has to test the value after narrowing it.
    struct Case {
        bool binary;
        double bad[3];
        bool written; // the triangle with the bad corner goes into the file
    } cases[] = {
        {false, {inf, 0, 0}, false},
        {false, {0, nan, 0}, false},
        {false, {0, 0, -inf}, false},
        {true, {inf, 0, 0}, false},
        {true, {0, nan, 0}, false},
        {true, {1e39, 0, 0}, false},
        // Finite but too large for the cross product: the given normal.
        {false, {1e300, 1e300, 0}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.bad[0]) + " " + std::to_string(k.bad[1]) + " " +
                     std::to_string(k.bad[2]) + (k.binary ? " binary" : " text"));
        pane.text.clear();
        {
            std::ofstream os(dir / "nf_out.stl", std::ios::binary);
            KxstlLN w(KxGlobalIoContext(), nullptr, &os, k.binary);
            ASSERT_TRUE(w.WriteHeader(os, Path("nf_out.stl")));
            w.WriteFacet(a, b, c, z, z, z);
            // The bad triangle stands between two good ones, so the test also shows that writing
            // goes on after it. As the second triangle handed over it is named "facet 2", a number
            // that counts the triangles passed in and not those written.
            w.WriteFacet(a, k.bad, c, z, z, z);
            w.WriteFacet(a, b, c, z, z, z);
            w.WriteEnd();
            EXPECT_EQ(w.FacetCount(), k.written ? 3u : 2u);
            // A triangle left out is a check item that names it.
            ASSERT_EQ(w.Checks().size(), k.written ? 0u : 1u);
            if (!k.written)
                EXPECT_EQ(w.Checks().front().where, u"facet 2");
        }
        const std::string s = Slurp(dir / "nf_out.stl");
        EXPECT_EQ(pane.text.find("[警告]:無効な値 @ ファセット 2 :") != std::string::npos, !k.written)
            << pane.text;
        if (k.binary) {
            // In each of the binary cases the bad triangle is left out, so two records remain and
            // the file has 184 bytes. A record begun and then given up would show here as extra
            // length.
            ASSERT_EQ(s.size(), 84u + 50u * 2);
            // Visits the twelve floats of each record; the step of 50 passes over the two bytes
            // that follow them.
            for (size_t i = 84; i + 50 <= s.size(); i += 50)
                for (int v = 0; v < 12; ++v) {
                    float f;
                    std::memcpy(&f, s.data() + i + 4 * size_t(v), 4);
                    EXPECT_TRUE(std::isfinite(f)) << i << " " << v;
                }
        } else {
            // These are spellings that C libraries use when they print such values, so none of
            // them may appear in the file.
            for (const char* word : {"INF", "NAN", "IND", "inf", "nan"})
                EXPECT_EQ(s.find(word), std::string::npos) << word << "\n" << s;
            EXPECT_EQ(Occurrences(s, "endfacet"), k.written ? 3u : 2u);
        }
    }
}

TEST_F(StlTest, StreamReadsAsTheFile)
{
    // The fuzz seeds and a few faulty files read the same from memory as from a file.
    std::vector<std::string> inputs;
    const fs::path seeds = fs::path(QUORLIN_SOURCE_DIR) / "translators/stl/fuzz/seeds/stl_reader";
    for (const auto& e : fs::directory_iterator(seeds))
        inputs.push_back(Slurp(e.path()));
    // An empty seed folder would otherwise go unnoticed, and the comparison would shrink to the
    // four strings added below.
    ASSERT_FALSE(inputs.empty());
    inputs.push_back(BinaryStl(0, 2));
    inputs.push_back(BinaryStl(4, 2));
    inputs.push_back(TextWithMiddleFacet({"facet normal 0 0 1", "outer loop", "vertex 0 0 x", "endloop"}));
    inputs.push_back("sol");
    for (const std::string& bytes : inputs) {
        pane.text.clear();
        bool emptyFile = false;
        KxdbPOLYGON* fromFile = Read(Write("same.stl", bytes), emptyFile);
        const std::string fileText = pane.text;
        pane.text.clear();
        std::istringstream in(bytes);
        bool emptyStream = false;
        // Gets the path of the file just written, because messages contain the file name and the
        // two texts are compared in full.
        KxdbPOLYGON* fromStream =
            KxStlReadStream(KxGlobalIoContext(), model, in, Path("same.stl"), emptyStream);
        EXPECT_EQ(emptyStream, emptyFile);
        ASSERT_EQ(fromStream != nullptr, fromFile != nullptr) << fileText;
        EXPECT_EQ(pane.text, fileText);
        if (fromFile) {
            ASSERT_EQ(fromStream->Count(), fromFile->Count());
            for (int32_t i = 0; i < fromFile->Count(); ++i) {
                KxfacetREC a, b;
                ASSERT_TRUE(fromFile->FacetAt(i, a));
                ASSERT_TRUE(fromStream->FacetAt(i, b));
                // Compares the records byte for byte, which is stricter than comparing
                // coordinates: 0 and -0 count as different, and parts a triangle does not use have
                // to match too.
                EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
            }
        }
    }
}

TEST_F(StlTest, MissingFileMessages)
{
    bool empty = true;
    // The flag starts as true and has to be cleared even though no stream was opened; otherwise a
    // missing file would look like an empty solid.
    EXPECT_EQ(Read(Path("nothing.stl"), empty), nullptr);
    EXPECT_FALSE(empty);
    EXPECT_NE(pane.text.find("入力にファイル"), std::string::npos);
    // A file too short for any STL file: an error line that says why, then the read-failed line.
    const struct {
        const char* name;
        const char* bytes;
        const char* why;
    } cases[] = {
        {"zero.stl", "", "[エラー]:The file is empty: "},
        {"tiny.stl", "sol", "[エラー]:The file is too short for an STL file (3 bytes): "},
    };
    for (const auto& c : cases) {
        pane.text.clear();
        const auto path = Write(c.name, c.bytes);
        EXPECT_EQ(Read(path, empty), nullptr) << c.name;
        EXPECT_FALSE(empty) << c.name;
        const std::string file = KxU16ToUtf8(path);
        // The whole pane is compared instead of being searched, so an extra line, a missing one or
        // a changed order fails the test.
        EXPECT_EQ(pane.text, c.why + file + "\nファイルの読込みに失敗しました。 " + file + "\n") << c.name;
    }
}

TEST(StlWriter, NumberText)
{
    // Numbers are rounded to seven significant digits, so 1234567.8 becomes 1234568. Trailing
    // zeros go but the point stays, as in "1.", and the exponent has a sign and three digits, as
    // in "1.E+010".
    const std::pair<double, const char*> cases[] = {
        {1.0, "1."}, {0.5, "0.5"},     {1234567.8, "1234568."}, {1e10, "1.E+010"},
        {0.0, "0."}, {-2.25, "-2.25"}, {1.5e-7, "1.5E-007"},
    };
    for (auto [v, text] : cases)
        EXPECT_EQ(KxStlRealText(v), text) << v;
}

TEST_F(StlTest, BinaryWriterHeaderCountAndNormals)
{
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
    const double z[3] = {0, 0, 0}, up[3] = {0, 0, 2};
    const fs::path old = fs::current_path();
    // A short name goes into the header as it is passed. Working inside the directory allows a
    // bare name that begins with "solid"; with a full path the folder would come first.
    fs::current_path(dir);
    {
        std::ofstream os("solidpart.stl", std::ios::binary);
        KxstlLN w(KxGlobalIoContext(), nullptr, &os, true);
        ASSERT_TRUE(w.WriteHeader(os, u"solidpart.stl"));
        // All three normals are zero, so the writer computes one from the corners. These turn
        // counter-clockwise in the xy plane, which gives (0, 0, 1).
        w.WriteFacet(a, b, c, z, z, z);
        w.WriteFacet(a, a, a, up, z, z); // degenerate: the given normals
        w.WriteFacet(a, a, a, z, z, z);  // degenerate without normals: zero
        w.WriteEnd();
    }
    // The working directory belongs to the whole process, and TearDown removes dir, so the old one
    // is put back before anything else runs.
    fs::current_path(old);
    const std::string s = Slurp(dir / "solidpart.stl");
    ASSERT_EQ(s.size(), 84u + 150u);
    // The first letter is changed so that the header does not begin with "solid", the word that
    // starts a text file. The 13 characters of the name and 67 blanks fill the 80 bytes.
    EXPECT_EQ(s.substr(0, 13), "folidpart.stl");
    EXPECT_EQ(s.substr(13, 67), std::string(67, ' '));
    int32_t n = 0;
    std::memcpy(&n, s.data() + 80, 4);
    EXPECT_EQ(n, 3);
    float f[3];
    std::memcpy(f, s.data() + 84, 12);
    EXPECT_EQ(f[2], 1.f);
    std::memcpy(f, s.data() + 134, 12);
    // The normal was given as (0, 0, 2) and is written with length 1.
    EXPECT_EQ(f[2], 1.f);
    std::memcpy(f, s.data() + 184, 12);
    EXPECT_EQ(f[0], 0.f);
    EXPECT_EQ(f[2], 0.f);
    // Offset 132 is 84 + 48, the two bytes after the floats of the first record. The writer fills
    // them with blanks, not zeros.
    EXPECT_EQ(s.substr(132, 2), "  ");
}

TEST_F(StlTest, BinaryHeaderOfALongPathHoldsTheBaseName)
{
    // Ninety characters in one folder name make the path longer than the 80 bytes of the header,
    // so the full path cannot be stored and the writer falls back to the base name without its
    // extension.
    const fs::path deep = dir / std::string(90, 'd');
    fs::create_directories(deep);
    const std::u16string path = KxUtf8ToU16((deep / "longname.stl").string());
    {
        std::ofstream os(KxU16ToUtf8(path), std::ios::binary);
        KxstlLN w(KxGlobalIoContext(), nullptr, &os, true);
        ASSERT_TRUE(w.WriteHeader(os, path));
        w.WriteEnd();
    }
    const std::string s = Slurp(deep / "longname.stl");
    // With no facets written, the file is still complete: 80 header bytes and the count.
    ASSERT_EQ(s.size(), 84u);
    EXPECT_EQ(s.substr(0, 9), "longname ");
}

TEST_F(StlTest, TextWriterLines)
{
    const double a[3] = {0, 0, 0}, b[3] = {1.5, 0, 0}, c[3] = {0, 1e10, 0};
    const std::u16string path = Path("t.stl");
    {
        std::ofstream os(KxU16ToUtf8(path), std::ios::binary);
        KxstlLN w(KxGlobalIoContext(), nullptr, &os, false);
        // A fixed clock makes the date in the first line predictable. The time is midnight UTC, so
        // local time can fall on this day or the one before. The expected text below therefore
        // stops at "Dec 0", which both have in common.
        w.SetClock([] { return std::time_t(1796428800); }); // 2026-12-05
        ASSERT_TRUE(w.WriteHeader(os, path));
        // The point a is all zeros and also serves as the three normals, so the "0. 0. 1."
        // expected below is computed from the corners.
        w.WriteFacet(a, b, c, a, a, a);
        w.WriteEnd();
    }
    const std::string s = Slurp(dir / "t.stl");
    const std::string head = "solid " + (dir / "t.stl").string() + " created by Quorlin_v18.0 on Dec 0";
    EXPECT_EQ(s.substr(0, head.size()), head);
    const std::string body = "facet normal 0. 0. 1.\r\nouter loop\r\nvertex 0. 0. 0.\r\nvertex 1.5 0. 0.\r\n"
                             "vertex 0. 1.E+010 0.\r\nendloop\r\nendfacet\r\nendsolid\r\n";
    ASSERT_GE(s.size(), body.size());
    // Only the end of the file is compared, since the first line also carries the rest of the
    // date. The expected text has CR LF line ends, so the stream must be opened in binary mode to
    // keep them unchanged on each platform.
    EXPECT_EQ(s.substr(s.size() - body.size()), body);
    EXPECT_NE(pane.text.find("1個のファセットが書き込みされました。"), std::string::npos);
}

TEST_F(StlTest, FailedStreamFailsTheHeader)
{
    std::ofstream os; // never opened
    // Constructing the writer on a stream that is not open reports nothing; the failure shows in
    // WriteHeader, so callers have to check its answer before they write facets.
    KxstlLN w(KxGlobalIoContext(), nullptr, &os, true);
    EXPECT_FALSE(w.WriteHeader(os, Path("x.stl")));
}

} // namespace
